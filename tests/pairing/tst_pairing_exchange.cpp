// The pairing helper (pelmar-pair) against a pairing port written here, directly on BoringSSL's
// TLS 1.3, SPAKE2, HKDF and AES-128-GCM, as adb's pairing server (pairing_connection.cpp,
// pairing_auth.cpp, aes_128_gcm.cpp, tls_connection.cpp) speaks them; and its link to a paired
// unit against a debugging port written here as adbd serves it (adb.cpp's A_STLS, transport). Nothing here comes from the
// helper's sources: its names, label, packet layout and nonces are spelled out again, so the
// helper passes only if it speaks the protocol as adb's own server expects, not merely as the
// simulated unit (written by the same hands) does.
//
// Links Android's BoringSSL and Qt Core/Test only, never OpenSSL.

#include "launcher/RealAdbServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/aead.h>
#include <openssl/base64.h>
#include <openssl/bn.h>
#include <openssl/curve25519.h>
#include <openssl/digest.h>
#include <openssl/ec_key.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hkdf.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// adb's constants, from its source: sizeof of the char arrays, so the zero is included.
constexpr uint8_t kClientName[] = "adb pair client";
constexpr uint8_t kServerName[] = "adb pair server";
constexpr char kLabel[] = "adb-label";
constexpr uint8_t kHkdfInfo[] = "adb pairing_auth aes-128-gcm key";
constexpr size_t kPeerInfoSize = 8192;
constexpr char kUnitGuid[] = "adb-R52N70ABCDE-x8Bz1Q";

// How the port behaves.
enum class PortBehaviour {
    Pairs,            // adb's pairing server, with its own code
    DropsAfterSpake,  // reads the host's SPAKE2 message, then closes: the screen was closed
    PlainAdb,         // not TLS: answers the hello with an adb CNXN packet, as a plain port does
};

struct ServerOutcome
{
    bool connected = false;
    bool tlsDone = false;
    bool peerInfoOpened = false;
    uint8_t peerInfoType = 0xff;
    std::string peerKeyLine;
    Bytes clientCertificateModulus;  // big-endian, from the TLS client certificate
};

bool writeAll(SSL *ssl, const Bytes &data)
{
    return SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
}

bool readExactly(SSL *ssl, uint8_t *out, size_t size)
{
    while (size > 0) {
        const int got = SSL_read(ssl, out, int(size));
        if (got <= 0)
            return false;
        out += got;
        size -= size_t(got);
    }
    return true;
}

Bytes packet(uint8_t type, const Bytes &payload)
{
    const auto size = uint32_t(payload.size());
    Bytes out(6 + payload.size());
    out[0] = 1;
    out[1] = type;
    for (int i = 0; i < 4; ++i)
        out[size_t(2 + i)] = uint8_t(size >> (8 * (3 - i)));
    std::copy(payload.begin(), payload.end(), out.begin() + 6);
    return out;
}

std::optional<Bytes> readPacket(SSL *ssl, uint8_t type)
{
    std::array<uint8_t, 6> header{};
    if (!readExactly(ssl, header.data(), header.size()) || header[0] != 1 || header[1] != type)
        return std::nullopt;
    const uint32_t size = uint32_t(header[2]) << 24 | uint32_t(header[3]) << 16
                          | uint32_t(header[4]) << 8 | header[5];
    if (size == 0 || size > 2 * kPeerInfoSize)
        return std::nullopt;
    Bytes payload(size);
    if (!readExactly(ssl, payload.data(), size))
        return std::nullopt;
    return payload;
}

std::array<uint8_t, 12> nonce(uint64_t sequence)
{
    std::array<uint8_t, 12> out{};
    std::memcpy(out.data(), &sequence, sizeof sequence);  // little-endian, as adb's memcpy on
    return out;                                           // its (little-endian) targets
}

// A self-signed P-256 certificate for the port, as a unit has one of its own.
struct ServerIdentity
{
    bssl::UniquePtr<EVP_PKEY> key;
    bssl::UniquePtr<X509> certificate;
};

ServerIdentity makeIdentity()
{
    ServerIdentity identity;
    bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    EC_KEY_generate_key(ec.get());
    identity.key.reset(EVP_PKEY_new());
    EVP_PKEY_assign_EC_KEY(identity.key.get(), ec.release());
    identity.certificate.reset(X509_new());
    X509 *cert = identity.certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, identity.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const uint8_t *>("unit"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, identity.key.get(), EVP_sha256());
    return identity;
}

// adb's pairing server on one accepted connection.
void servePairing(int fd, const std::string &code, const ServerIdentity &identity,
                  ServerOutcome &outcome)
{
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
    SSL_CTX_use_certificate(context.get(), identity.certificate.get());
    SSL_CTX_use_PrivateKey(context.get(), identity.key.get());
    // adb's server asks for the client's certificate and takes any.
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1)
        return;
    outcome.tlsDone = true;
    if (bssl::UniquePtr<X509> peer{SSL_get_peer_certificate(ssl.get())}) {
        bssl::UniquePtr<EVP_PKEY> peerKey(X509_get_pubkey(peer.get()));
        if (const RSA *rsa = peerKey ? EVP_PKEY_get0_RSA(peerKey.get()) : nullptr) {
            outcome.clientCertificateModulus.resize(BN_num_bytes(RSA_get0_n(rsa)));
            BN_bn2bin(RSA_get0_n(rsa), outcome.clientCertificateModulus.data());
        }
    }

    Bytes password(code.begin(), code.end());
    Bytes exported(64);
    SSL_export_keying_material(ssl.get(), exported.data(), exported.size(), kLabel, sizeof kLabel,
                               nullptr, 0, 0);
    password.insert(password.end(), exported.begin(), exported.end());

    bssl::UniquePtr<SPAKE2_CTX> spake(SPAKE2_CTX_new(spake2_role_bob, kServerName,
                                                     sizeof kServerName, kClientName,
                                                     sizeof kClientName));
    Bytes ours(SPAKE2_MAX_MSG_SIZE);
    size_t oursSize = 0;
    SPAKE2_generate_msg(spake.get(), ours.data(), &oursSize, ours.size(), password.data(),
                        password.size());
    ours.resize(oursSize);
    if (!writeAll(ssl.get(), packet(0, ours)))
        return;
    const std::optional<Bytes> theirs = readPacket(ssl.get(), 0);
    if (!theirs)
        return;
    Bytes key(SPAKE2_MAX_KEY_SIZE);
    size_t keySize = 0;
    if (!SPAKE2_process_msg(spake.get(), key.data(), &keySize, key.size(), theirs->data(),
                            theirs->size()))
        return;
    std::array<uint8_t, 16> aesKey{};
    HKDF(aesKey.data(), aesKey.size(), EVP_sha256(), key.data(), keySize, nullptr, 0, kHkdfInfo,
         sizeof kHkdfInfo - 1);
    bssl::ScopedEVP_AEAD_CTX aead;
    EVP_AEAD_CTX_init(aead.get(), EVP_aead_aes_128_gcm(), aesKey.data(), aesKey.size(),
                      EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr);

    // Both sides write their PeerInfo before reading the other's.
    Bytes info(kPeerInfoSize, 0);
    info[0] = 1;  // ADB_DEVICE_GUID
    std::memcpy(info.data() + 1, kUnitGuid, sizeof kUnitGuid - 1);
    Bytes sealed(info.size() + EVP_AEAD_max_overhead(EVP_aead_aes_128_gcm()));
    size_t sealedSize = 0;
    const auto sealNonce = nonce(0);
    EVP_AEAD_CTX_seal(aead.get(), sealed.data(), &sealedSize, sealed.size(), sealNonce.data(),
                      sealNonce.size(), info.data(), info.size(), nullptr, 0);
    sealed.resize(sealedSize);
    if (!writeAll(ssl.get(), packet(1, sealed)))
        return;
    const std::optional<Bytes> theirSealed = readPacket(ssl.get(), 1);
    if (!theirSealed)
        return;
    Bytes opened(theirSealed->size());
    size_t openedSize = 0;
    const auto openNonce = nonce(0);
    if (!EVP_AEAD_CTX_open(aead.get(), opened.data(), &openedSize, opened.size(),
                           openNonce.data(), openNonce.size(), theirSealed->data(),
                           theirSealed->size(), nullptr, 0)
        || openedSize != kPeerInfoSize)
        return;
    outcome.peerInfoOpened = true;
    outcome.peerInfoType = opened[0];
    outcome.peerKeyLine.assign(reinterpret_cast<const char *>(opened.data() + 1),
                               strnlen(reinterpret_cast<const char *>(opened.data() + 1),
                                       kPeerInfoSize - 1));
    SSL_shutdown(ssl.get());
}

void dropAfterSpake(int fd, const ServerIdentity &identity)
{
    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
    SSL_CTX_use_certificate(context.get(), identity.certificate.get());
    SSL_CTX_use_PrivateKey(context.get(), identity.key.get());
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) == 1)
        readPacket(ssl.get(), 0);
    // The pairing screen closes: the daemon drops the connection without a word.
}

void answerPlainAdb(int fd)
{
    // What a port of plain adb does with a TLS hello: reads a 24-byte header's worth, and
    // answers with its own CNXN (the command word "CNXN", little-endian).
    std::array<char, 24> hello{};
    (void)::recv(fd, hello.data(), hello.size(), MSG_WAITALL);
    const std::array<uint8_t, 24> cnxn{'C', 'N', 'X', 'N', 0x01, 0, 0, 0x01, 0, 0x10, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0xbc, 0xb1, 0xa7, 0xb1};
    (void)::send(fd, cnxn.data(), cnxn.size(), MSG_NOSIGNAL);
}

// A listening socket on the loopback at a port outside the range of client source ports.
int listenOnLoopback(quint16 &port)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        port = quint16(headunit_sim::RealAdbServer::freePort());
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(fd, 4) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

// adb's transport messages: six little-endian words, then the payload.
constexpr uint32_t kCnxn = 0x4e584e43, kStls = 0x534c5453, kOpen = 0x4e45504f,
                   kOkay = 0x59414b4f, kWrte = 0x45545257, kClse = 0x45534c43;

Bytes adbMessage(uint32_t command, uint32_t arg0, uint32_t arg1, const std::string &payload)
{
    Bytes out;
    const uint32_t words[6] = {command, arg0, arg1, uint32_t(payload.size()), 0,
                               command ^ 0xffffffffu};
    for (const uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(word >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct AdbMessage
{
    uint32_t command = 0, arg0 = 0, arg1 = 0;
    std::string payload;
};

// Reads one message from the plain socket (ssl null) or over TLS.
std::optional<AdbMessage> readAdbMessage(int fd, SSL *ssl)
{
    const auto readBytes = [fd, ssl](uint8_t *out, size_t size) {
        if (ssl)
            return readExactly(ssl, out, size);
        return size == 0 || ::recv(fd, out, size, MSG_WAITALL) == ssize_t(size);
    };
    std::array<uint8_t, 24> header{};
    if (!readBytes(header.data(), header.size()))
        return std::nullopt;
    const auto word = [&header](size_t at) {
        return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8
               | uint32_t(header[at + 2]) << 16 | uint32_t(header[at + 3]) << 24;
    };
    AdbMessage message{word(0), word(4), word(8), {}};
    message.payload.resize(word(12));
    if (!readBytes(reinterpret_cast<uint8_t *>(message.payload.data()), message.payload.size()))
        return std::nullopt;
    return message;
}

enum class DebuggingPort {
    Tls,       // «Отладка по Wi-Fi»: STLS, then TLS 1.3 letting in the paired key only
    PlainAdb,  // the old «ADB по сети»: CNXN answered with CNXN
};

struct UnitSaw
{
    bool letIn = false;
    std::string service;
};

// adbd's debugging port for one connection; the paired key is pairedModulus (big-endian).
void serveDebuggingPort(int fd, DebuggingPort mode, const Bytes &pairedModulus,
                        const ServerIdentity &identity, UnitSaw &saw)
{
    const std::optional<AdbMessage> hello = readAdbMessage(fd, nullptr);
    if (!hello || hello->command != kCnxn || hello->arg0 != 0x01000001)
        return;
    if (mode == DebuggingPort::PlainAdb) {
        const Bytes cnxn = adbMessage(kCnxn, 0x01000001, 4096, "device::features=shell_v2");
        (void)::send(fd, cnxn.data(), cnxn.size(), MSG_NOSIGNAL);
        return;
    }
    const Bytes stls = adbMessage(kStls, 0x01000000, 0, {});
    (void)::send(fd, stls.data(), stls.size(), MSG_NOSIGNAL);
    const std::optional<AdbMessage> reply = readAdbMessage(fd, nullptr);
    if (!reply || reply->command != kStls || reply->arg0 != 0x01000000)
        return;

    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
    SSL_CTX_use_certificate(context.get(), identity.certificate.get());
    SSL_CTX_use_PrivateKey(context.get(), identity.key.get());
    SSL_CTX_set_custom_verify(
        context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
        [](SSL *ssl, uint8_t *alert) {
            const auto *paired = static_cast<const Bytes *>(SSL_get_app_data(ssl));
            bssl::UniquePtr<X509> peer(X509_parse_from_buffer(
                sk_CRYPTO_BUFFER_value(SSL_get0_peer_certificates(ssl), 0)));
            bssl::UniquePtr<EVP_PKEY> key(peer ? X509_get_pubkey(peer.get()) : nullptr);
            const RSA *rsa = key ? EVP_PKEY_get0_RSA(key.get()) : nullptr;
            Bytes modulus(rsa ? BN_num_bytes(RSA_get0_n(rsa)) : 0);
            if (rsa)
                BN_bn2bin(RSA_get0_n(rsa), modulus.data());
            *alert = SSL_AD_CERTIFICATE_UNKNOWN;
            return rsa && modulus == *paired ? ssl_verify_ok : ssl_verify_invalid;
        });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    SSL_set_app_data(ssl.get(), const_cast<Bytes *>(&pairedModulus));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1)
        return;
    saw.letIn = true;
    // Over TLS: the unit's CNXN, then one stream.
    const auto sendOver = [&ssl](const Bytes &bytes) { return writeAll(ssl.get(), bytes); };
    if (!sendOver(adbMessage(kCnxn, 0x01000001, 1024 * 1024,
                             "device::ro.product.name=li;ro.product.model=Li OS;features=")))
        return;
    const std::optional<AdbMessage> open = readAdbMessage(fd, ssl.get());
    if (!open || open->command != kOpen)
        return;
    saw.service = open->payload;
    const uint32_t host = open->arg0, unit = 7;
    sendOver(adbMessage(kOkay, unit, host, {}));
    sendOver(adbMessage(kWrte, unit, host, "Li OS\n"));
    const std::optional<AdbMessage> acknowledged = readAdbMessage(fd, ssl.get());
    if (!acknowledged || acknowledged->command != kOkay || acknowledged->arg0 != host)
        return;
    sendOver(adbMessage(kClse, unit, host, {}));
    readAdbMessage(fd, ssl.get());  // the host's CLSE
    SSL_shutdown(ssl.get());
}

struct HelperRun
{
    int status = -1;
    QString lastLine;
    QString everything;
};

HelperRun runHelper(const QString &keyPath, const QString &address, const QString &code,
                    const QString &verb = QStringLiteral("pair"))
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(PELMAR_PAIR_EXE),
                 {verb, QStringLiteral("--key"), keyPath, address, code});
    HelperRun run;
    if (!helper.waitForFinished(60000))
        return run;
    run.status = helper.exitCode();
    run.everything = QString::fromUtf8(helper.readAll());
    const QStringList lines = run.everything.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.lastLine = lines.isEmpty() ? QString() : lines.last();
    return run;
}

// The modulus held in adb's public-key blob, big-endian; checks the blob's other fields as a
// unit's verifier reads them (RSA-2048, n0inv * n = -1 mod 2^32, rr = 2^4096 mod n, e = 65537).
Bytes modulusOfAdbKeyLine(const std::string &line)
{
    const std::string base64 = line.substr(0, line.find(' '));
    Bytes blob(base64.size());
    size_t blobSize = 0;
    if (!EVP_DecodeBase64(blob.data(), &blobSize, blob.size(),
                          reinterpret_cast<const uint8_t *>(base64.data()), base64.size())
        || blobSize != 524)
        return {};
    const auto word = [&blob](size_t at) {
        return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16
               | uint32_t(blob[at + 3]) << 24;
    };
    if (word(0) != 64 || word(520) != 65537)
        return {};
    if (uint32_t(word(4) * word(8)) != 0xffffffffu)
        return {};
    bssl::UniquePtr<BIGNUM> n(BN_le2bn(blob.data() + 8, 256, nullptr));
    bssl::UniquePtr<BIGNUM> rr(BN_le2bn(blob.data() + 264, 256, nullptr));
    bssl::UniquePtr<BIGNUM> expected(BN_new());
    bssl::UniquePtr<BN_CTX> context(BN_CTX_new());
    BN_set_bit(expected.get(), 4096);
    BN_mod(expected.get(), expected.get(), n.get(), context.get());
    if (BN_cmp(expected.get(), rr.get()) != 0)
        return {};
    Bytes modulus(256);
    BN_bn2bin_padded(modulus.data(), modulus.size(), n.get());
    return modulus;
}

} // namespace

class PairingExchangeTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_keyPath = m_home.filePath(QStringLiteral("adbkey"));
    }

    void pairing_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("unitCode");
        QTest::addColumn<QString>("typedCode");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<bool>("unitKeepsKey");

        const int pairs = int(PortBehaviour::Pairs);
        QTest::newRow("the right code") << pairs << "482913" << "482913" << 0
                                        << QStringLiteral("paired ") + QLatin1String(kUnitGuid)
                                        << true;
        QTest::newRow("a wrong code") << pairs << "482913" << "482914" << 8 << "wrong-code"
                                      << false;
        QTest::newRow("the pairing screen closed mid-way")
            << int(PortBehaviour::DropsAfterSpake) << "482913" << "482913" << 7 << "dropped"
            << false;
        QTest::newRow("a port of plain adb, not of pairing")
            << int(PortBehaviour::PlainAdb) << "482913" << "482913" << 6 << "not-pairing-port"
            << false;
    }

    void pairing()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, unitCode);
        QFETCH(QString, typedCode);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedLine);
        QFETCH(bool, unitKeepsKey);

        quint16 port = 0;
        const int listener = listenOnLoopback(port);
        QVERIFY(listener >= 0);
        const ServerIdentity identity = makeIdentity();
        ServerOutcome outcome;
        std::thread unit([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            outcome.connected = true;
            switch (PortBehaviour(behaviour)) {
            case PortBehaviour::Pairs:
                servePairing(fd, unitCode.toStdString(), identity, outcome);
                break;
            case PortBehaviour::DropsAfterSpake:
                dropAfterSpake(fd, identity);
                break;
            case PortBehaviour::PlainAdb:
                answerPlainAdb(fd);
                break;
            }
            ::close(fd);
        });
        const HelperRun run = runHelper(m_keyPath, QStringLiteral("127.0.0.1:%1").arg(port),
                                        typedCode);
        // The helper has ended, so the unit's side has its connection; unblock it otherwise.
        ::shutdown(listener, SHUT_RDWR);
        unit.join();
        ::close(listener);

        QVERIFY2(outcome.connected, qPrintable(run.everything));
        QCOMPARE(run.lastLine, expectedLine);
        QCOMPARE(run.status, expectedStatus);
        QCOMPARE(outcome.peerInfoOpened, unitKeepsKey);
        if (!unitKeepsKey)
            return;
        // What the unit keeps: adb's public-key line of the installer's own key (as written
        // beside it), over the very key whose certificate the TLS connection carried.
        QCOMPARE(outcome.peerInfoType, uint8_t(0));  // ADB_RSA_PUB_KEY
        QFile publicKey(m_keyPath + QStringLiteral(".pub"));
        QVERIFY(publicKey.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromStdString(outcome.peerKeyLine),
                 QString::fromUtf8(publicKey.readAll()).trimmed());
        const Bytes modulus = modulusOfAdbKeyLine(outcome.peerKeyLine);
        QVERIFY2(!modulus.empty(), "not a key blob as adb's verifier reads it");
        QVERIFY(modulus == outcome.clientCertificateModulus);
    }

    // Nothing listens on the pairing port: the screen was closed, or the unit is not in
    // «Отладка по Wi-Fi».
    void nothingListening()
    {
        const QString address =
            QStringLiteral("127.0.0.1:%1").arg(headunit_sim::RealAdbServer::freePort());
        const HelperRun run = runHelper(m_keyPath, address, QStringLiteral("482913"));
        QCOMPARE(run.lastLine, QStringLiteral("refused"));
        QCOMPARE(run.status, 4);
    }

    void malformedCodeNeverSent_data()
    {
        QTest::addColumn<QString>("typedCode");
        QTest::newRow("a space inside") << "482 913";
        QTest::newRow("a space after") << "482913 ";
        QTest::newRow("a letter") << "48291O";
        QTest::newRow("five digits") << "48291";
        QTest::newRow("seven digits") << "4829130";
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("٤٨٢٩١٣");
        QTest::newRow("empty") << "";
    }

    void malformedCodeNeverSent()
    {
        QFETCH(QString, typedCode);
        quint16 port = 0;
        const int listener = listenOnLoopback(port);
        QVERIFY(listener >= 0);
        const HelperRun run = runHelper(m_keyPath, QStringLiteral("127.0.0.1:%1").arg(port),
                                        typedCode);
        // The helper has ended: a connection it made would be waiting in the backlog.
        pollfd waiting{listener, POLLIN, 0};
        const int pending = ::poll(&waiting, 1, 0);
        ::close(listener);
        QCOMPARE(run.lastLine, QStringLiteral("bad-code"));
        QCOMPARE(run.status, 3);
        QCOMPARE(pending, 0);
    }

    // The link to a paired unit's debugging port: the key paired above is let in and a shell
    // command answered; a key the unit does not know is refused in the handshake; a port of
    // plain adb is told apart.
    void link_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("pairedKey");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedOutput");
        QTest::newRow("the paired key") << int(DebuggingPort::Tls) << true << 0 << "Li OS\n";
        QTest::newRow("a key the unit does not know")
            << int(DebuggingPort::Tls) << false << 10 << "not-paired\n";
        QTest::newRow("a port of plain adb") << int(DebuggingPort::PlainAdb) << true << 11
                                             << "not-tls\n";
    }

    void link()
    {
        QFETCH(int, mode);
        QFETCH(bool, pairedKey);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedOutput);

        QFile publicKey(m_keyPath + QStringLiteral(".pub"));
        QVERIFY2(publicKey.open(QIODevice::ReadOnly), "the pairing rows made the key");
        const Bytes paired = modulusOfAdbKeyLine(publicKey.readAll().trimmed().toStdString());
        QVERIFY(!paired.empty());
        quint16 port = 0;
        const int listener = listenOnLoopback(port);
        QVERIFY(listener >= 0);
        const ServerIdentity identity = makeIdentity();
        UnitSaw saw;
        std::thread unit([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            serveDebuggingPort(fd, DebuggingPort(mode), paired, identity, saw);
            ::close(fd);
        });
        const QString key = pairedKey ? m_keyPath : m_home.filePath(QStringLiteral("stranger"));
        QProcess helper;
        helper.start(QStringLiteral(PELMAR_PAIR_EXE),
                     {QStringLiteral("shell"), QStringLiteral("--key"), key,
                      QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("getprop ro.product.model")});
        QVERIFY(helper.waitForFinished(60000));
        ::shutdown(listener, SHUT_RDWR);
        unit.join();
        ::close(listener);
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()), expectedOutput);
        QCOMPARE(helper.exitCode(), expectedStatus);
        QCOMPARE(saw.letIn, expectedStatus == 0);
        if (expectedStatus == 0)
            QCOMPARE(QString::fromStdString(saw.service),
                     QStringLiteral("shell:getprop ro.product.model") + QChar(0));
    }

private:
    QTemporaryDir m_home;
    QString m_keyPath;
};

QTEST_GUILESS_MAIN(PairingExchangeTest)
#include "tst_pairing_exchange.moc"
