#include "install/ApkDigest.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

QString lowercaseHex(const unsigned char *bytes, unsigned int length)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex());
}

} // namespace

std::optional<QString> fileSha256(const QString &path)
{
    // The path is the resource directory's own APK; nothing from a device names a file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    // Read in pieces until the end: a read error gives no digest at all, never the digest of a
    // part. Pieces of a few megabytes keep the hashing at the processor's speed.
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(got)) != 1)
            return std::nullopt;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return lowercaseHex(digest, length);
}
