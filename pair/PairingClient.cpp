/*
 * Runs the host side of adb's pairing exchange on one already-connected socket and reports how far
 * it got as a PairingAttempt. pairOverSocket does the steps strictly in order: a TLS 1.3
 * handshake, a password made of the code plus exported keying material, one SPAKE2 message each
 * way, an AES-128-GCM key derived by HKDF, and then one sealed PeerInfo each way. The helpers
 * frame packets as a 6-byte header followed by the payload. They keep calling SSL_read and
 * SSL_write until every byte has moved, so a short transfer never splits a packet. Every failure
 * returns at once with a result and a detail string.
 */
#include "PairingClient.h"

#include "PairingWire.h"
#include "TlsErrorText.h"

#include <openssl/aead.h>
#include <openssl/bio.h>
#include <openssl/curve25519.h>
#include <openssl/digest.h>
#include <openssl/err.h>
#include <openssl/hkdf.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace pelmar::pair {
namespace {

using Bytes = std::vector<uint8_t>;

// Every early return in pairOverSocket goes through here, so a result other than Paired always
// comes with a detail and an empty unitGuid.
PairingAttempt failed(PairingResult result, std::string detail)
{
    PairingAttempt attempt;
    attempt.result = result;
    attempt.detail = std::move(detail);
    return attempt;
}

// Reads the PEM text through a read-only memory BIO. If the text holds no certificate the result
// is null, and pairOverSocket reports that as KeyError.
bssl::UniquePtr<X509> certificateFromPem(const std::string &pem)
{
    bssl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return bssl::UniquePtr<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// SSL_write takes an int length, so each call is capped at INT_MAX and the loop sends the rest. A
// zero or negative return stops with false and leaves BoringSSL's error for sslErrorText.
bool writeAll(SSL *ssl, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
        const int written = SSL_write(ssl, data, chunk);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// One SSL_read may return fewer bytes than asked, so this loops until size bytes have arrived. It
// returns false on end or error, and the buffer may then be only partly filled.
bool readAll(SSL *ssl, uint8_t *data, size_t size)
{
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
        const int got = SSL_read(ssl, data, chunk);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writePacket(SSL *ssl, uint8_t type, const Bytes &payload)
{
    std::array<uint8_t, wire::kHeaderSize> header{};
    header[0] = wire::kHeaderVersion;
    header[1] = type;
    const auto size = static_cast<uint32_t>(payload.size());
    // Writes the size big-endian into header bytes 2 to 5, where i=0 takes bits 24 to 31. For
    // example, a payload of 300 bytes (0x12C) gives 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        header[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(size >> (8 * (3 - i)));
    // The && stops after a failed header, so no payload follows a header that did not go out.
    return writeAll(ssl, header.data(), header.size())
           && writeAll(ssl, payload.data(), payload.size());
}

// Reads one packet of the expected type. Dropped when the connection ends; NotPairingPort when
// what came is not a pairing packet.
PairingResult readPacket(SSL *ssl, uint8_t expectedType, Bytes &payload, std::string &detail)
{
    std::array<uint8_t, wire::kHeaderSize> header{};
    if (!readAll(ssl, header.data(), header.size())) {
        detail = "the connection ended before a packet came: " + sslErrorText();
        return PairingResult::Dropped;
    }
    // Rebuilds the big-endian size that writePacket encodes.
    const uint32_t size = (uint32_t{header[2]} << 24) | (uint32_t{header[3]} << 16)
                          | (uint32_t{header[4]} << 8) | uint32_t{header[5]};
    // A wrong version, an unexpected type, an empty payload or a payload above kMaxPayload (16384)
    // means the port speaks something else. In that case nothing more is read, and the size limit
    // also bounds the allocation below.
    if (header[0] != wire::kHeaderVersion || header[1] != expectedType || size == 0
        || size > wire::kMaxPayload) {
        detail = "not a pairing packet (version " + std::to_string(header[0]) + ", type "
                 + std::to_string(header[1]) + ", size " + std::to_string(size) + ")";
        return PairingResult::NotPairingPort;
    }
    payload.assign(size, 0);
    if (!readAll(ssl, payload.data(), payload.size())) {
        detail = "the connection ended in the middle of a packet: " + sslErrorText();
        return PairingResult::Dropped;
    }
    // Paired here only means that one whole packet arrived. Callers compare against it and pass
    // any other result on unchanged.
    return PairingResult::Paired;
}

// The nth message's nonce: n in the first 8 bytes, little-endian, the rest zero.
std::array<uint8_t, 12> nonceFor(uint64_t sequence)
{
    // Bytes 8 to 11 stay zero. For example, sequence 1 gives 01 followed by eleven zero bytes.
    std::array<uint8_t, 12> nonce{};
    for (size_t i = 0; i < 8; ++i)
        nonce[i] = static_cast<uint8_t>(sequence >> (8 * i));
    return nonce;
}

}  // namespace

bool isPairingCode(const std::string &code)
{
    // Needs exactly six chars, each from '0' to '9'. An empty string, "12345a" or "1234567" all
    // fail.
    return code.size() == 6
           && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

PairingAttempt pairOverSocket(int socket, const std::string &code, EVP_PKEY *key,
                              const std::string &certificatePem,
                              const std::string &publicKeyLine)
{
    // Both checks run before any socket I/O, so BadCode and an over-long key line send nothing.
    if (!isPairingCode(code))
        return failed(PairingResult::BadCode, "the code is not six digits");
    // The line must fit after the type byte and still leave at least one zero byte. It may be at
    // most 8190 bytes, so the padded block always ends the line with a zero.
    if (publicKeyLine.size() > wire::kPeerInfoSize - 2)
        return failed(PairingResult::KeyError, "the public-key line is too long");

    // 1. TLS 1.3 with our certificate; the unit's self-signed one is accepted as adb accepts
    // it: the code, not a certificate authority, proves who the peer is.
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    bssl::UniquePtr<X509> certificate = certificateFromPem(certificatePem);
    // The context allows only TLS 1.3 and carries our certificate and key. A failure at any of
    // these points to the installer's own material, hence KeyError.
    if (!context || !certificate || !SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_use_certificate(context.get(), certificate.get())
        || !SSL_CTX_use_PrivateKey(context.get(), key))
        return failed(PairingResult::KeyError, "cannot set up TLS: " + sslErrorText());
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    if (!ssl || !SSL_set_fd(ssl.get(), socket))
        return failed(PairingResult::KeyError, "cannot set up TLS: " + sslErrorText());
    // SSL_connect runs the whole handshake on the socket. A peer that cannot complete TLS 1.3 is
    // reported as NotPairingPort rather than Dropped.
    if (SSL_connect(ssl.get()) != 1)
        return failed(PairingResult::NotPairingPort,
                      "no TLS 1.3 handshake on this port: " + sslErrorText());

    // 2. The password binds the exchange to this TLS connection.
    Bytes password(code.begin(), code.end());
    std::array<uint8_t, wire::kExportedKeySize> exported{};
    // Exports 64 bytes under the label, including its terminating zero, with no context (the final
    // 0). Both ends get the same bytes only if they share this TLS session.
    if (!SSL_export_keying_material(ssl.get(), exported.data(), exported.size(),
                                    wire::kExportedKeyLabel, sizeof(wire::kExportedKeyLabel),
                                    nullptr, 0, 0))
        return failed(PairingResult::Dropped, "cannot export keying material: " + sslErrorText());
    // The password is the six code bytes followed by the 64 exported bytes, 70 bytes in all.
    password.insert(password.end(), exported.begin(), exported.end());

    // 3. SPAKE2: ours out, theirs in.
    bssl::UniquePtr<SPAKE2_CTX> spake(SPAKE2_CTX_new(
        spake2_role_alice, reinterpret_cast<const uint8_t *>(wire::kClientName),
        sizeof(wire::kClientName), reinterpret_cast<const uint8_t *>(wire::kServerName),
        sizeof(wire::kServerName)));
    Bytes ourMessage(SPAKE2_MAX_MSG_SIZE);
    size_t ourMessageSize = 0;
    // SPAKE2_generate_msg writes at most SPAKE2_MAX_MSG_SIZE bytes and reports the real length.
    // The vector is trimmed to that length before it is sent.
    if (!spake
        || !SPAKE2_generate_msg(spake.get(), ourMessage.data(), &ourMessageSize,
                                ourMessage.size(), password.data(), password.size()))
        return failed(PairingResult::KeyError, "SPAKE2 could not start");
    ourMessage.resize(ourMessageSize);
    if (!writePacket(ssl.get(), wire::kSpake2Message, ourMessage))
        return failed(PairingResult::Dropped, "the unit closed the connection: " + sslErrorText());
    Bytes theirMessage;
    std::string detail;
    // Our message goes out before theirs is read. A read result other than Paired (Dropped or
    // NotPairingPort) is passed through as is.
    if (const PairingResult read = readPacket(ssl.get(), wire::kSpake2Message, theirMessage, detail);
        read != PairingResult::Paired)
        return failed(read, detail);
    std::array<uint8_t, SPAKE2_MAX_KEY_SIZE> spakeKey{};
    size_t spakeKeySize = 0;
    // spakeKeySize receives the key's real length, which HKDF uses below. A message BoringSSL
    // rejects is reported as NotPairingPort, not as a wrong code.
    if (!SPAKE2_process_msg(spake.get(), spakeKey.data(), &spakeKeySize, spakeKey.size(),
                            theirMessage.data(), theirMessage.size()))
        return failed(PairingResult::NotPairingPort, "the unit's SPAKE2 message is not valid");

    // 4. The cipher of the PeerInfo exchange.
    std::array<uint8_t, wire::kAesKeySize> aesKey{};
    // HKDF-SHA256 with no salt turns the SPAKE2 key into the 16-byte AES key. The info length
    // leaves out the string's terminating zero.
    if (!HKDF(aesKey.data(), aesKey.size(), EVP_sha256(), spakeKey.data(), spakeKeySize, nullptr,
              0, reinterpret_cast<const uint8_t *>(wire::kHkdfInfo), sizeof(wire::kHkdfInfo) - 1))
        return failed(PairingResult::KeyError, "HKDF failed");
    bssl::ScopedEVP_AEAD_CTX aead;
    // EVP_AEAD_DEFAULT_TAG_LENGTH selects GCM's full tag, so sealing adds at most
    // EVP_AEAD_max_overhead bytes.
    if (!EVP_AEAD_CTX_init(aead.get(), EVP_aead_aes_128_gcm(), aesKey.data(), aesKey.size(),
                           EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr))
        return failed(PairingResult::KeyError, "AES-128-GCM could not start");

    // 5. Our PeerInfo, sealed, then theirs, opened.
    Bytes peerInfo(wire::kPeerInfoSize, 0);
    // The PeerInfo layout is type byte 0 (RSA public key), then the line from byte 1, then zeros
    // up to 8192 bytes.
    peerInfo[0] = wire::kPeerRsaPublicKey;
    std::memcpy(peerInfo.data() + 1, publicKeyLine.data(), publicKeyLine.size());
    // The buffer is sized for the plaintext plus the AEAD overhead. sealedSize gives the actual
    // length, and the vector is cut to it.
    Bytes sealed(peerInfo.size() + EVP_AEAD_max_overhead(EVP_aead_aes_128_gcm()));
    size_t sealedSize = 0;
    // Our one sealed message is our first, so it uses sequence 0.
    const auto sendNonce = nonceFor(0);
    if (!EVP_AEAD_CTX_seal(aead.get(), sealed.data(), &sealedSize, sealed.size(), sendNonce.data(),
                           sendNonce.size(), peerInfo.data(), peerInfo.size(), nullptr, 0))
        return failed(PairingResult::KeyError, "cannot seal our PeerInfo");
    sealed.resize(sealedSize);
    if (!writePacket(ssl.get(), wire::kPeerInfoMessage, sealed))
        return failed(PairingResult::Dropped, "the unit closed the connection: " + sslErrorText());
    Bytes theirSealed;
    if (const PairingResult read = readPacket(ssl.get(), wire::kPeerInfoMessage, theirSealed, detail);
        read != PairingResult::Paired)
        return failed(read, detail);
    // An opened plaintext is never longer than its ciphertext, so theirSealed.size() bytes are
    // enough.
    Bytes theirInfo(theirSealed.size());
    size_t theirInfoSize = 0;
    // The unit's message is its own first one, so it also uses sequence 0, because each side
    // counts its own messages.
    const auto receiveNonce = nonceFor(0);
    // SPAKE2 with different passwords gives each side a different key: the unit's PeerInfo
    // does not open with ours. This, and only this, is the sign of a wrong code.
    if (!EVP_AEAD_CTX_open(aead.get(), theirInfo.data(), &theirInfoSize, theirInfo.size(),
                           receiveNonce.data(), receiveNonce.size(), theirSealed.data(),
                           theirSealed.size(), nullptr, 0))
        return failed(PairingResult::WrongCode, "the unit's PeerInfo does not open: wrong code");
    // A PeerInfo that opens but is not exactly 8192 bytes came under the right key with the wrong
    // layout.
    if (theirInfoSize != wire::kPeerInfoSize)
        return failed(PairingResult::NotPairingPort,
                      "the unit's PeerInfo has " + std::to_string(theirInfoSize) + " bytes");

    PairingAttempt attempt;
    attempt.result = PairingResult::Paired;
    // A GUID is taken only from a type-1 PeerInfo. Any other type still counts as Paired, with an
    // empty unitGuid.
    if (theirInfo[0] == wire::kPeerDeviceGuid) {
        const auto *data = reinterpret_cast<const char *>(theirInfo.data() + 1);
        // strnlen stops at the first zero padding byte or after 8191 bytes, so the GUID never
        // reads past the block.
        attempt.unitGuid.assign(data, strnlen(data, wire::kPeerInfoSize - 1));
    }
    // Sends close_notify. Its result does not affect the outcome, because pairing has already
    // succeeded.
    SSL_shutdown(ssl.get());
    return attempt;
}

}  // namespace pelmar::pair
