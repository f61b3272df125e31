/*
 * Runs the unit's side of adb's pairing exchange on a socket that is already accepted, and reports
 * the outcome as a PairingServed value. servePairing does each step in turn and returns at the
 * first one that fails: a TLS 1.3 handshake with a fresh self-signed certificate, then a SPAKE2
 * password built from the code and the session's exported keying material, then an exchange of
 * SPAKE2 messages, then an HKDF-derived AES-128-GCM key that seals and opens one PeerInfo record
 * each way. The anonymous helpers frame packets with a six-byte header and repeat SSL reads and
 * writes until every byte has moved.
 */
#include "PairingServer.h"

#include <openssl/aead.h>
#include <openssl/curve25519.h>
#include <openssl/digest.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/hkdf.h>
#include <openssl/nid.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace headunit_sim::pairing {
namespace {

using Bytes = std::vector<uint8_t>;

// As adbd has them: sizeof of C strings, so the names and the label carry their zero; the HKDF
// info does not (adb passes sizeof - 1).
constexpr uint8_t kHostName[] = "adb pair client";
constexpr uint8_t kUnitName[] = "adb pair server";
constexpr char kExportLabel[] = "adb-label";
constexpr size_t kExportSize = 64;
constexpr uint8_t kCipherInfo[] = "adb pairing_auth aes-128-gcm key";
// Fixed size of a PeerInfo record: a type byte, then data padded with zeros. An opened record must
// be exactly this size, and incoming packets may be at most twice this size.
constexpr size_t kPeerInfoBytes = 8192;
constexpr uint8_t kSpakePacket = 0;
constexpr uint8_t kPeerInfoPacket = 1;
// kGuidInfo marks the record the unit sends; kRsaKeyInfo is the only type accepted in the host's
// record.
constexpr uint8_t kGuidInfo = 1;
constexpr uint8_t kRsaKeyInfo = 0;

// SSL_write may take only part of the buffer, so the loop resends the rest; the first result of
// zero or less ends it with false and no retry.
bool sendAll(SSL *ssl, const Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + done, int(bytes.size() - done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool receiveAll(SSL *ssl, uint8_t *out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const int n = SSL_read(ssl, out + done, int(size - done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Header layout: version, type, then the payload size big-endian. For example, a 100-byte payload
// gives bytes 2 to 5 of 00 00 00 64.
bool sendPacket(SSL *ssl, uint8_t type, const Bytes &payload)
{
    const auto size = uint32_t(payload.size());
    Bytes bytes(6 + payload.size());
    bytes[0] = 1;  // the packet header's version
    bytes[1] = type;
    bytes[2] = uint8_t(size >> 24);
    bytes[3] = uint8_t(size >> 16);
    bytes[4] = uint8_t(size >> 8);
    bytes[5] = uint8_t(size);
    std::memcpy(bytes.data() + 6, payload.data(), payload.size());
    return sendAll(ssl, bytes);
}

// Drops the packet on a wrong version or type, on a zero size, or on a size over 16384, before it
// allocates anything. A sealed PeerInfo of 8192 bytes plus its tag fits under that limit.
std::optional<Bytes> receivePacket(SSL *ssl, uint8_t type)
{
    uint8_t header[6];
    if (!receiveAll(ssl, header, sizeof header) || header[0] != 1 || header[1] != type)
        return std::nullopt;
    const uint32_t size = uint32_t(header[2]) << 24 | uint32_t(header[3]) << 16
                          | uint32_t(header[4]) << 8 | uint32_t(header[5]);
    if (size == 0 || size > 2 * kPeerInfoBytes)
        return std::nullopt;
    Bytes payload(size);
    if (!receiveAll(ssl, payload.data(), size))
        return std::nullopt;
    return payload;
}

// Puts the counter little-endian in the first 8 bytes and leaves the last 4 at zero; counter 1
// gives 01 followed by eleven zero bytes. Both directions here use counter 0, one message each.
std::array<uint8_t, 12> nonceOf(uint64_t counter)
{
    std::array<uint8_t, 12> nonce{};
    for (size_t i = 0; i < 8; ++i)
        nonce[i] = uint8_t(counter >> (8 * i));
    return nonce;
}

// The unit's own certificate: a fresh self-signed P-256 one, as each adbd has its own.
bool useFreshCertificate(SSL_CTX *context)
{
    // Makes a P-256 key and a certificate with serial 1 and CN headunit-sim, valid from now for 24
    // hours, self-issued and signed with SHA-256. After EVP_PKEY_assign_EC_KEY succeeds, key owns
    // the EC key that ec released.
    bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
    bssl::UniquePtr<X509> cert(X509_new());
    if (!ec || !key || !cert || !EC_KEY_generate_key(ec.get())
        || !EVP_PKEY_assign_EC_KEY(key.get(), ec.release()))
        return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const uint8_t *>("headunit-sim"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    return X509_sign(cert.get(), key.get(), EVP_sha256())
           && SSL_CTX_use_certificate(context, cert.get())
           && SSL_CTX_use_PrivateKey(context, key.get());
}

// Leaves paired false, so callers only need to read failure.
PairingServed failure(std::string why)
{
    PairingServed served;
    served.failure = std::move(why);
    return served;
}

} // namespace

PairingServed servePairing(int fd, const std::string &code, const std::string &guid,
                           ScreenBehaviour behaviour)
{
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    if (!context || !SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION)
        || !useFreshCertificate(context.get()))
        return failure("cannot set up TLS");
    // A client certificate is required, but any certificate is accepted. The code's proof comes
    // from SPAKE2, which uses the exported keying material of this very session.
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    if (!ssl || !SSL_set_fd(ssl.get(), fd) || SSL_accept(ssl.get()) != 1)
        return failure("no TLS handshake");

    Bytes password(code.begin(), code.end());
    Bytes exported(kExportSize);
    // The label goes in with its trailing zero and no context. Both ends export the same 64 bytes,
    // so the password is bound to this TLS session.
    if (!SSL_export_keying_material(ssl.get(), exported.data(), exported.size(), kExportLabel,
                                    sizeof kExportLabel, nullptr, 0, 0))
        return failure("cannot export keying material");
    // For example, a 6-digit code gives a 70-byte password: the 6 code bytes, then the 64 exported
    // bytes.
    password.insert(password.end(), exported.begin(), exported.end());

    bssl::UniquePtr<SPAKE2_CTX> spake(
        SPAKE2_CTX_new(spake2_role_bob, kUnitName, sizeof kUnitName, kHostName, sizeof kHostName));
    Bytes ours(SPAKE2_MAX_MSG_SIZE);
    size_t oursSize = 0;
    if (!spake
        || !SPAKE2_generate_msg(spake.get(), ours.data(), &oursSize, ours.size(), password.data(),
                                password.size()))
        return failure("SPAKE2 could not start");
    ours.resize(oursSize);
    // The unit sends its SPAKE2 message before it reads the host's.
    if (!sendPacket(ssl.get(), kSpakePacket, ours))
        return failure("the host went away");
    const std::optional<Bytes> theirs = receivePacket(ssl.get(), kSpakePacket);
    if (!theirs)
        return failure("no SPAKE2 message from the host");
    // Returns once the host's message has arrived, before any key is derived or any PeerInfo is
    // sent.
    if (behaviour == ScreenBehaviour::ClosesMidway)
        return failure("the pairing dialog closed mid-way");
    Bytes key(SPAKE2_MAX_KEY_SIZE);
    size_t keySize = 0;
    // A wrong code does not fail here: SPAKE2 just yields a different key. The mismatch shows only
    // when the host's PeerInfo fails to open.
    if (!SPAKE2_process_msg(spake.get(), key.data(), &keySize, key.size(), theirs->data(),
                            theirs->size()))
        return failure("the host's SPAKE2 message is not valid");

    uint8_t aesKey[16];
    bssl::ScopedEVP_AEAD_CTX aead;
    // HKDF runs with no salt and gives a 16-byte key.
    if (!HKDF(aesKey, sizeof aesKey, EVP_sha256(), key.data(), keySize, nullptr, 0, kCipherInfo,
              sizeof kCipherInfo - 1)
        || !EVP_AEAD_CTX_init(aead.get(), EVP_aead_aes_128_gcm(), aesKey, sizeof aesKey,
                              EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr))
        return failure("the cipher could not start");

    // The GUID is cut to 8190 bytes, so at least one zero byte always follows it. For example, a
    // 10-byte GUID fills bytes 1 to 10 and the rest stay zero.
    Bytes info(kPeerInfoBytes, 0);
    info[0] = kGuidInfo;
    std::memcpy(info.data() + 1, guid.data(), std::min(guid.size(), kPeerInfoBytes - 2));
    // Room for the plaintext plus the cipher's largest overhead, which is the GCM tag.
    Bytes sealed(info.size() + EVP_AEAD_max_overhead(EVP_aead_aes_128_gcm()));
    size_t sealedSize = 0;
    const auto sendNonce = nonceOf(0);
    if (!EVP_AEAD_CTX_seal(aead.get(), sealed.data(), &sealedSize, sealed.size(), sendNonce.data(),
                           sendNonce.size(), info.data(), info.size(), nullptr, 0))
        return failure("cannot seal the unit's PeerInfo");
    sealed.resize(sealedSize);
    if (!sendPacket(ssl.get(), kPeerInfoPacket, sealed))
        return failure("the host went away");
    const std::optional<Bytes> theirSealed = receivePacket(ssl.get(), kPeerInfoPacket);
    if (!theirSealed)
        return failure("no PeerInfo from the host");
    // The ciphertext length is always at least the plaintext length, so this buffer is large
    // enough.
    Bytes opened(theirSealed->size());
    size_t openedSize = 0;
    const auto receiveNonce = nonceOf(0);
    if (!EVP_AEAD_CTX_open(aead.get(), opened.data(), &openedSize, opened.size(),
                           receiveNonce.data(), receiveNonce.size(), theirSealed->data(),
                           theirSealed->size(), nullptr, 0))
        return failure("the host's PeerInfo does not open: a wrong code");
    if (openedSize != kPeerInfoBytes || opened[0] != kRsaKeyInfo)
        return failure("the host's PeerInfo carries no public key");
    PairingServed served;
    served.paired = true;
    const auto *line = reinterpret_cast<const char *>(opened.data() + 1);
    // strnlen stops at the end of the buffer even when the host's line has no zero byte.
    served.hostKeyLine.assign(line, strnlen(line, kPeerInfoBytes - 1));
    // Sends TLS close_notify. The fd itself is left to the caller.
    SSL_shutdown(ssl.get());
    return served;
}

} // namespace headunit_sim::pairing
