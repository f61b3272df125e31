/*
 * Reads adb's binary RSA public key from the base64 text a client offers, and checks signatures
 * over random tokens against it. parsePublicKey checks only the blob's size and its first word.
 * toEvpKey then builds an OpenSSL public key from the modulus and exponent alone, which verify
 * uses for a PKCS#1 v1.5 check with SHA-1.
 */
#include "AdbKey.h"

#include "SocketIo.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

namespace headunit_sim {

namespace {

// adb's RSAPublicKey: words of the modulus (64), n0inv, the modulus and R^2 mod n as 64
// little-endian words each, the exponent.
constexpr int kModulusWords = 64;
constexpr int kModulusBytes = kModulusWords * 4;
// 4 + 4 + 256 + 256 + 4 = 524 bytes: word count, n0inv, modulus, R^2, exponent.
constexpr int kKeySize = 4 + 4 + kModulusBytes + kModulusBytes + 4;

// One deleter for each OpenSSL type, so Owned<T> frees the object on every early return.
struct Freer
{
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
template<typename T>
using Owned = std::unique_ptr<T, Freer>;

Owned<EVP_PKEY> toEvpKey(const QByteArray &key)
{
    if (key.size() != kKeySize)
        return nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(key.constData());
    // The little-endian modulus starts at byte 8, after the word count and n0inv. The exponent is
    // read at byte 8 + 512 = 520, past the modulus and R^2.
    Owned<BIGNUM> n(BN_lebin2bn(bytes + 8, kModulusBytes, nullptr));
    Owned<BIGNUM> e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), SocketIo::readU32le(key.constData() + 8 + 2 * kModulusBytes)))
        return nullptr;
    Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *made = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Owned<EVP_PKEY>(made);
}

} // namespace

QByteArray AdbKey::parsePublicKey(const QByteArray &offered)
{
    QByteArray text = offered;
    // Cut at the first NUL and then at the first space, so any name after the base64 is dropped. A
    // decoding error, a size other than 524, or a first word other than 64 gives an empty result.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const qsizetype space = text.indexOf(' ');
    if (space >= 0)
        text.truncate(space);
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeySize
        || SocketIo::readU32le(decoded.decoded.constData()) != quint32(kModulusWords))
        return {};
    return decoded.decoded;
}

bool AdbKey::verify(const QByteArray &key, const QByteArray &token, const QByteArray &signature)
{
    const Owned<EVP_PKEY> pkey = toEvpKey(key);
    if (!pkey)
        return false;
    // With SHA-1 set as the digest, token is checked as the digest itself, so it must be 20 bytes
    // long. Any result other than 1, errors included, gives false.
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0)
        return false;
    return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                           size_t(signature.size()),
                           reinterpret_cast<const unsigned char *>(token.constData()),
                           size_t(token.size()))
        == 1;
}

QByteArray AdbKey::newToken()
{
    // Twenty bytes, the length of a SHA-1 digest, which verify expects.
    QByteArray token(20, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(token.data()), int(token.size()));
    return token;
}

} // namespace headunit_sim
