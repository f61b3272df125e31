#include "AdbTlsLink.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace pelmar::pair {
namespace {

constexpr uint32_t kCnxn = 0x4e584e43;
constexpr uint32_t kStls = 0x534c5453;
constexpr uint32_t kAuth = 0x48545541;
constexpr uint32_t kOpen = 0x4e45504f;
constexpr uint32_t kOkay = 0x59414b4f;
constexpr uint32_t kWrte = 0x45545257;
constexpr uint32_t kClse = 0x45534c43;
constexpr uint32_t kVersion = 0x01000001;
constexpr uint32_t kStlsVersion = 0x01000000;
constexpr uint32_t kMaxPayload = 1024 * 1024;
constexpr uint32_t kLocalId = 1;
// What adb 29.0.6 offers; the features of shell_v2 and the like go with services this link
// does not speak yet, so it offers none of them.
constexpr char kHostBanner[] = "host::features=";

struct Message
{
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::vector<uint8_t> payload;
};

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t get32(const uint8_t *in)
{
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

std::vector<uint8_t> encode(const Message &message)
{
    std::vector<uint8_t> out;
    uint32_t checksum = 0;
    for (const uint8_t byte : message.payload)
        checksum += byte;
    put32(out, message.command);
    put32(out, message.arg0);
    put32(out, message.arg1);
    put32(out, static_cast<uint32_t>(message.payload.size()));
    put32(out, checksum);
    put32(out, message.command ^ 0xffffffffu);
    out.insert(out.end(), message.payload.begin(), message.payload.end());
    return out;
}

// The plain socket before TLS, the TLS connection after it.
class Channel
{
public:
    explicit Channel(int socket) : m_socket(socket) {}
    void useTls(SSL *ssl) { m_ssl = ssl; }

    bool write(const Message &message)
    {
        const std::vector<uint8_t> bytes = encode(message);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                m_ssl ? SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                      : ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && !m_ssl && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool read(Message &message)
    {
        std::array<uint8_t, 24> header{};
        if (!readExactly(header.data(), header.size()))
            return false;
        message.command = get32(header.data());
        message.arg0 = get32(header.data() + 4);
        message.arg1 = get32(header.data() + 8);
        const uint32_t length = get32(header.data() + 12);
        if (get32(header.data() + 20) != (message.command ^ 0xffffffffu) || length > kMaxPayload)
            return false;
        message.payload.assign(length, 0);
        return length == 0 || readExactly(message.payload.data(), length);
    }

private:
    bool readExactly(uint8_t *out, size_t size)
    {
        while (size > 0) {
            const ssize_t n = m_ssl ? SSL_read(m_ssl, out, static_cast<int>(size))
                                    : ::recv(m_socket, out, size, 0);
            if (n < 0 && !m_ssl && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int m_socket;
    SSL *m_ssl = nullptr;
};

LinkRun failed(LinkResult result, std::string detail)
{
    LinkRun run;
    run.result = result;
    run.detail = std::move(detail);
    return run;
}

std::string sslErrorText()
{
    const uint32_t error = ERR_peek_last_error();
    if (error == 0)
        return "no TLS error recorded";
    std::array<char, 256> text{};
    ERR_error_string_n(error, text.data(), text.size());
    return text.data();
}

// A handshake the unit ended with an alert about our certificate: it does not know the key.
bool rejectedOurCertificate()
{
    const uint32_t error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return false;
    switch (ERR_GET_REASON(error)) {
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_TLSV1_CERTIFICATE_REQUIRED:
        return true;
    default:
        return false;
    }
}

}  // namespace

LinkRun runServiceOverTls(int socket, const std::string &service, EVP_PKEY *key,
                          const std::string &certificatePem)
{
    Channel channel(socket);
    Message hello{kCnxn, kVersion, kMaxPayload, {}};
    hello.payload.assign(kHostBanner, kHostBanner + sizeof kHostBanner - 1);
    if (!channel.write(hello))
        return failed(LinkResult::Dropped, "the unit closed the connection at once");
    Message answer;
    if (!channel.read(answer))
        return failed(LinkResult::Dropped, "no answer to CNXN");
    if (answer.command == kCnxn || answer.command == kAuth)
        return failed(LinkResult::NotTls,
                      "the unit answered in plain adb: it is not in wireless debugging");
    if (answer.command != kStls)
        return failed(LinkResult::Dropped, "an answer to CNXN that is neither CNXN nor STLS");
    if (!channel.write({kStls, kStlsVersion, 0, {}}))
        return failed(LinkResult::Dropped, "the unit closed the connection after STLS");

    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    bssl::UniquePtr<BIO> pem(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    bssl::UniquePtr<X509> certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
    if (!context || !certificate || !SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_use_certificate(context.get(), certificate.get())
        || !SSL_CTX_use_PrivateKey(context.get(), key))
        return failed(LinkResult::KeyError, "cannot set up TLS: " + sslErrorText());
    // The unit's certificate is its own, self-signed; the pairing is what makes it trusted.
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    if (!ssl || !SSL_set_fd(ssl.get(), socket))
        return failed(LinkResult::KeyError, "cannot set up TLS: " + sslErrorText());
    if (SSL_connect(ssl.get()) != 1)
        return failed(rejectedOurCertificate() ? LinkResult::NotPaired : LinkResult::Dropped,
                      "the TLS handshake failed: " + sslErrorText());
    channel.useTls(ssl.get());
    // In TLS 1.3 the unit judges our certificate after our side of the handshake is done: a
    // refusal arrives as an alert on the first read.
    Message connected;
    if (!channel.read(connected))
        return failed(rejectedOurCertificate() ? LinkResult::NotPaired : LinkResult::Dropped,
                      "no CNXN over TLS: " + sslErrorText());
    if (connected.command != kCnxn)
        return failed(LinkResult::Dropped, "the unit's first message over TLS is not CNXN");
    LinkRun run;
    run.banner.assign(connected.payload.begin(), connected.payload.end());

    Message open{kOpen, kLocalId, 0, {}};
    open.payload.assign(service.begin(), service.end());
    open.payload.push_back(0);
    if (!channel.write(open))
        return failed(LinkResult::Dropped, "the unit closed the connection");
    uint32_t remoteId = 0;
    for (;;) {
        Message message;
        if (!channel.read(message))
            return failed(LinkResult::Dropped, "the connection ended inside the stream");
        if (message.arg1 != kLocalId)
            continue;  // not our stream
        if (message.command == kOkay) {
            remoteId = message.arg0;
        } else if (message.command == kWrte) {
            run.output.append(message.payload.begin(), message.payload.end());
            if (!channel.write({kOkay, kLocalId, message.arg0, {}}))
                return failed(LinkResult::Dropped, "the unit closed the connection");
        } else if (message.command == kClse) {
            if (remoteId == 0)
                return failed(LinkResult::ServiceRefused, "the unit refused " + service);
            channel.write({kClse, kLocalId, message.arg0, {}});
            break;
        }
    }
    SSL_shutdown(ssl.get());
    run.result = LinkResult::Done;
    return run;
}

}  // namespace pelmar::pair
