/*
 * Loads the installer's RSA-2048 key from a PEM file, or creates it there, and derives what a unit
 * needs from it: adb's base64 public-key blob and a self-signed certificate. loadOrCreateAdbKey
 * drives the path through the helpers, each of which returns null or empty on failure; the loader
 * turns that into an error text and an empty AdbKey.
 */
#include "AdbKeyFile.h"

#include <openssl/base64.h>
#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace pelmar::pair {
namespace {

constexpr size_t kModulusBytes = 256;  // RSA-2048, the only size adb's key format holds
constexpr uint32_t kModulusWords = kModulusBytes / 4;

// Writes the low byte first, so 64 becomes 40 00 00 00; every 32-bit field of the blob is stored
// this way.
void putLittleEndian32(uint8_t *out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string hostName()
{
    std::array<char, 256> name{};
    // The array starts zeroed and gethostname may fill one byte less than it holds, so the name
    // keeps a NUL even when truncated; an empty name counts as failure.
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "unknown";
    return name.data();
}

bssl::UniquePtr<EVP_PKEY> readPrivateKey(const std::string &path)
{
    // Null both when the file cannot be opened and when it holds no PEM private key;
    // loadOrCreateAdbKey tells these two cases apart with stat.
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    bssl::UniquePtr<EVP_PKEY> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

bssl::UniquePtr<EVP_PKEY> generateKey()
{
    bssl::UniquePtr<RSA> rsa(RSA_new());
    bssl::UniquePtr<BIGNUM> exponent(BN_new());
    if (!rsa || !exponent || !BN_set_word(exponent.get(), RSA_F4)
        || !RSA_generate_key_ex(rsa.get(), 2048, exponent.get(), nullptr))
        return nullptr;
    bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
    if (!key || !EVP_PKEY_assign_RSA(key.get(), rsa.release()))
        return nullptr;
    return key;
}

bool writePrivateKey(const std::string &path, EVP_PKEY *key)
{
    // Readable by its owner alone, like adb's own key file.
    const mode_t previous = umask(077);
    FILE *file = std::fopen(path.c_str(), "w");
    // The old mask is put back at once, so only this one new file is made owner-only; an existing
    // file keeps its own mode.
    umask(previous);
    if (file == nullptr)
        return false;
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    return std::fclose(file) == 0 && written;
}

std::string certificateOf(EVP_PKEY *key)
{
    bssl::UniquePtr<X509> certificate(X509_new());
    if (!certificate)
        return {};
    // A self-signed version-3 certificate valid for ten years, named as adb names its own.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 60 * 60);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const auto addEntry = [name](const char *field, const char *value) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                   reinterpret_cast<const uint8_t *>(value), -1, -1, 0);
    };
    addEntry("C", "US");
    addEntry("O", "Android");
    addEntry("CN", "Adb");
    // Setting the issuer to the subject's own name and signing with the same key make the
    // certificate self-signed.
    X509_set_issuer_name(certificate.get(), name);
    if (!X509_sign(certificate.get(), key, EVP_sha256()))
        return {};
    bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), certificate.get()))
        return {};
    const uint8_t *contents = nullptr;
    size_t length = 0;
    // contents points into the BIO's own memory, so it is copied into the string before the BIO is
    // freed.
    BIO_mem_contents(bio.get(), &contents, &length);
    return std::string(reinterpret_cast<const char *>(contents), length);
}

}  // namespace

std::string adbPublicKeyBase64(const EVP_PKEY *key)
{
    const RSA *rsa = EVP_PKEY_get0_RSA(key);
    // RSA_size counts bytes, so only a 256-byte (2048-bit) modulus passes; a key that is not RSA
    // gives a null rsa.
    if (rsa == nullptr || RSA_size(rsa) != kModulusBytes)
        return {};
    const BIGNUM *modulus = RSA_get0_n(rsa);
    const BIGNUM *exponent = RSA_get0_e(rsa);

    bssl::UniquePtr<BN_CTX> context(BN_CTX_new());
    bssl::UniquePtr<BIGNUM> r32(BN_new()), n0inv(BN_new()), rr(BN_new());
    if (!context || !r32 || !n0inv || !rr)
        return {};
    // n0inv = -(n^-1) mod 2^32, the Montgomery constant the device's verifier uses.
    if (!BN_set_bit(r32.get(), 32) || !BN_mod(n0inv.get(), modulus, r32.get(), context.get())
        || !BN_mod_inverse(n0inv.get(), n0inv.get(), r32.get(), context.get())
        || !BN_sub(n0inv.get(), r32.get(), n0inv.get()))
        return {};
    // rr = (2^2048)^2 mod n.
    if (!BN_set_bit(rr.get(), kModulusBytes * 8 * 2)
        || !BN_mod(rr.get(), rr.get(), modulus, context.get()))
        return {};

    // 4 + 4 + 256 + 256 + 4 = 524 bytes, holding the word count, n0inv, the modulus, rr and the
    // exponent, in that order.
    std::array<uint8_t, 4 + 4 + kModulusBytes + kModulusBytes + 4> blob{};
    uint8_t *out = blob.data();
    putLittleEndian32(out, kModulusWords);
    // n0inv was reduced below 2^32, so the cast keeps all of it; the inverse exists because an RSA
    // modulus is odd.
    putLittleEndian32(out + 4, static_cast<uint32_t>(BN_get_word(n0inv.get())));
    // Each number is padded with zero high bytes to exactly 256 bytes; the call fails if a number
    // does not fit.
    if (!BN_bn2le_padded(out + 8, kModulusBytes, modulus)
        || !BN_bn2le_padded(out + 8 + kModulusBytes, kModulusBytes, rr.get()))
        return {};
    putLittleEndian32(out + 8 + 2 * kModulusBytes, static_cast<uint32_t>(BN_get_word(exponent)));

    size_t encodedLength = 0;
    // For 524 bytes this is 4 × 175 + 1 = 701, the extra byte being the NUL that EVP_EncodeBlock
    // writes.
    if (!EVP_EncodedLength(&encodedLength, blob.size()))
        return {};
    std::string encoded(encodedLength, '\0');
    const size_t written = EVP_EncodeBlock(reinterpret_cast<uint8_t *>(encoded.data()),
                                           blob.data(), blob.size());
    // EVP_EncodeBlock returns 700, the length without the NUL, so the string keeps only the base64
    // text.
    encoded.resize(written);
    return encoded;
}

AdbKey loadOrCreateAdbKey(const std::string &path, std::string &error)
{
    AdbKey result;
    bssl::UniquePtr<EVP_PKEY> key = readPrivateKey(path);
    if (!key) {
        struct stat existing{};
        // A file that exists but yields no key is never overwritten: only a missing path leads to
        // a new key.
        if (stat(path.c_str(), &existing) == 0) {
            error = "the key file " + path + " holds no private key";
            return {};
        }
        key = generateKey();
        if (!key || !writePrivateKey(path, key.get())) {
            error = "cannot write the key file " + path;
            return {};
        }
    }
    const std::string base64 = adbPublicKeyBase64(key.get());
    if (base64.empty()) {
        error = "the key in " + path + " is not a 2048-bit RSA key";
        return {};
    }
    result.publicKeyLine = base64 + " pelmar@" + hostName();
    result.certificatePem = certificateOf(key.get());
    if (result.certificatePem.empty()) {
        error = "cannot make a certificate for the key in " + path;
        return {};
    }
    // The public half beside the key, as adb keeps adbkey.pub: for the owner to see which key
    // the unit lists.
    std::ofstream(path + ".pub") << result.publicKeyLine << '\n';
    result.key = std::move(key);
    return result;
}

}  // namespace pelmar::pair
