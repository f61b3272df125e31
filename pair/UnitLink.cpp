/*
 * Keeps one non-blocking adb link to a unit over TCP and TLS 1.3, driven by the caller's poll
 * loop. pollEvents says what to wait for, hasBufferedInput reports bytes TLS already holds, and
 * advance performs one step of the current phase. The phases run Connecting (each resolved address
 * in turn), Greeting (plain CNXN, the unit's STLS, then ours), Handshaking, AwaitingCnxn (the
 * unit's CNXN over TLS) and Up. In Up, send queues encoded messages in m_out and exchange writes
 * them and reads the unit's. Every failure goes through fail, which frees everything and records a
 * LinkResult and a detail.
 */
#include "UnitLink.h"
#include "TlsErrorText.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace pelmar::pair {
namespace {

using namespace packet;

// The connect deadline is set once in start, so it covers all addresses together rather than each
// one.
constexpr auto kConnectTime = std::chrono::seconds(10);
// From the TCP connection to the unit's CNXN over TLS.
constexpr auto kHandshakeTime = std::chrono::seconds(15);

// A handshake the unit ended with an alert about our certificate: it does not know the key.
bool rejectedOurCertificate()
{
    // Only the most recent queued error is examined, which is why callers clear the queue before
    // their TLS call.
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

UnitLink::UnitLink(EVP_PKEY *key, std::string certificatePem, std::string hostBanner)
    : m_key(key), m_certificatePem(std::move(certificatePem)), m_hostBanner(std::move(hostBanner))
{
}

UnitLink::~UnitLink()
{
    // Closes the link and frees the address list, the socket and the TLS objects.
    close();
}

void UnitLink::start(const std::string &host, const std::string &port)
{
    // start may be called on a used link. The old connection is closed and every per-link field is
    // reset before resolving.
    close();
    m_failure = LinkResult::Dropped;
    m_detail.clear();
    m_banner.clear();
    m_maxPayload = kMaxPayload;
    m_reader = MessageReader();
    m_out.clear();
    m_tlsWantsWrite = false;
    m_lastConnectError = 0;
    m_deadline = Clock::now() + kConnectTime;
    m_phase = Phase::Connecting;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &m_addresses);
        error != 0) {
        // On failure the list is not valid, and nulling it keeps release from freeing it.
        m_addresses = nullptr;
        fail(LinkResult::Unreachable, "cannot resolve " + host + ": " + gai_strerror(error));
        return;
    }
    m_nextAddress = m_addresses;
    tryNextAddress();
}

void UnitLink::close()
{
    if (m_ssl && m_phase == Phase::Up) {
        // A courtesy: the unit learns that the host ended the link, not the network.
        ERR_clear_error();
        SSL_shutdown(m_ssl.get());
    }
    release();
    // A Failed phase survives close, so the caller can still read the failure and its detail.
    if (m_phase != Phase::Failed)
        m_phase = Phase::Idle;
}

void UnitLink::release()
{
    m_ssl.reset();
    m_context.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_addresses)
        freeaddrinfo(m_addresses);
    m_addresses = nullptr;
    m_nextAddress = nullptr;
    m_out.clear();
    // A max() deadline means no timeout.
    m_deadline = Clock::time_point::max();
}

void UnitLink::fail(LinkResult result, std::string detail)
{
    // release leaves m_failure alone, and fail sets it afterwards. Failed makes pollEvents ask for
    // nothing.
    release();
    m_failure = result;
    m_detail = std::move(detail);
    m_phase = Phase::Failed;
}

void UnitLink::tryNextAddress()
{
    // Tries each address until one connects at once or reports EINPROGRESS. Failures from socket
    // or connect move on and keep only the last errno.
    while (m_nextAddress) {
        const addrinfo *address = m_nextAddress;
        m_nextAddress = m_nextAddress->ai_next;
        m_fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address->ai_protocol);
        if (m_fd < 0) {
            m_lastConnectError = errno;
            continue;
        }
        // adb's messages are small and answered one by one (OKAY for each WRTE): Nagle's
        // wait for the peer's delayed ACK would add tens of milliseconds to each (adb's
        // disable_tcp_nagle does the same for its network transports).
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A unit switched off closes nothing: a keepalive probe every second after a second of
        // quiet lets the kernel end the connection, so the link goes down and says so (adb's
        // set_tcp_keepalive(fd, 1) for the units it connects to over the network).
        ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &one, sizeof one);
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &one, sizeof one);
        // The socket is non-blocking, so connect usually returns EINPROGRESS and finishConnect
        // learns the outcome later.
        if (::connect(m_fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS)
            return;  // finishConnect() once writable
        m_lastConnectError = errno;
        ::close(m_fd);
        m_fd = -1;
    }
    // Only the last error decides the outcome: ECONNREFUSED gives Refused, and anything else gives
    // Unreachable.
    fail(m_lastConnectError == ECONNREFUSED ? LinkResult::Refused : LinkResult::Unreachable,
         std::string("cannot connect: ") + std::strerror(m_lastConnectError));
}

short UnitLink::pollEvents() const
{
    switch (m_phase) {
    case Phase::Connecting:
        return POLLOUT;
    case Phase::Greeting:
        // Greeting waits for writability only while its CNXN or STLS is still queued.
        return static_cast<short>(POLLIN | (m_out.empty() ? 0 : POLLOUT));
    case Phase::Handshaking:
    case Phase::AwaitingCnxn:
    case Phase::Up:
        // The TLS phases also need POLLOUT after BoringSSL reports WANT_WRITE, even when nothing
        // is queued.
        return static_cast<short>(POLLIN | (m_out.empty() && !m_tlsWantsWrite ? 0 : POLLOUT));
    case Phase::Idle:
    case Phase::Failed:
        break;
    }
    return 0;
}

bool UnitLink::hasBufferedInput() const
{
    // SSL_pending counts decrypted bytes that poll cannot see, so these call for advance without
    // waiting.
    return m_ssl && (m_phase == Phase::Up || m_phase == Phase::AwaitingCnxn)
           && SSL_pending(m_ssl.get()) > 0;
}

void UnitLink::send(const Message &message)
{
    // Messages passed in before Up or after a failure are dropped.
    if (m_phase == Phase::Up)
        m_out += encode(message);
}

void UnitLink::advance(std::vector<Message> &received)
{
    // Deadlines apply only to Connecting, Greeting, Handshaking and AwaitingCnxn. The 15-second
    // one runs from the TCP connection to the unit's CNXN.
    if (m_phase != Phase::Up && m_phase != Phase::Idle && m_phase != Phase::Failed
        && Clock::now() >= m_deadline) {
        if (m_phase == Phase::Connecting)
            fail(LinkResult::Unreachable, "no answer to the connection in time");
        else
            fail(LinkResult::Dropped, "the unit did not finish the handshake in time");
        return;
    }
    switch (m_phase) {
    case Phase::Connecting:
        finishConnect();
        break;
    case Phase::Greeting:
        greet();
        break;
    case Phase::Handshaking:
        handshake();
        break;
    case Phase::AwaitingCnxn:
    case Phase::Up:
        exchange(received);
        break;
    case Phase::Idle:
    case Phase::Failed:
        break;
    }
}

void UnitLink::finishConnect()
{
    // A zero-timeout poll checks whether the non-blocking connect has finished, and SO_ERROR then
    // gives its result.
    pollfd probe{m_fd, POLLOUT, 0};
    if (::poll(&probe, 1, 0) <= 0)
        return;  // not yet
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // A failed address has its socket closed, and the next address is tried under the same
    // deadline.
    if (error != 0) {
        m_lastConnectError = error;
        ::close(m_fd);
        m_fd = -1;
        tryNextAddress();
        return;
    }
    freeaddrinfo(m_addresses);
    m_addresses = nullptr;
    m_nextAddress = nullptr;
    m_deadline = Clock::now() + kHandshakeTime;
    m_phase = Phase::Greeting;
    // The CNXN carries our version, our maximum payload and our banner. greet sends it straight
    // away.
    m_out = encode({kCnxn, kVersion, kMaxPayload, m_hostBanner});
    greet();
}

bool UnitLink::flushPlain()
{
    while (!m_out.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. EINTR retries, and EAGAIN leaves
        // the rest queued for the next POLLOUT.
        const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A send that takes zero bytes also counts as a closed connection.
        if (n <= 0) {
            fail(LinkResult::Dropped, "the unit closed the connection at once");
            return false;
        }
        m_out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

bool UnitLink::readPlain()
{
    std::array<char, 4096> buffer{};
    // Drains the socket until EAGAIN. It returns true if the connection is still open, and false
    // on close or error after feeding whatever arrived.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        m_reader.feed(buffer.data(), static_cast<size_t>(n));
    }
}

void UnitLink::greet()
{
    if (!flushPlain())
        return;
    // An answer followed by the close (a plain port's CNXN) is read before the close counts.
    const bool open = readPlain();
    Message answer;
    if (!m_reader.next(answer)) {
        if (m_reader.failed())
            fail(LinkResult::Dropped, "the unit's answer to CNXN is not an adb message");
        else if (!open)
            fail(LinkResult::Dropped, "no answer to CNXN");
        return;
    }
    // CNXN or AUTH means the unit speaks adb without TLS, which is reported as NotTls rather than
    // as a drop.
    if (answer.command == kCnxn || answer.command == kAuth) {
        fail(LinkResult::NotTls, "the unit answered in plain adb: it is not in wireless debugging");
        return;
    }
    if (answer.command != kStls) {
        fail(LinkResult::Dropped, "an answer to CNXN that is neither CNXN nor STLS");
        return;
    }
    // Our STLS is 24 bytes on a fresh connection: the socket takes it whole.
    m_out = encode({kStls, kStlsVersion, 0, {}});
    if (!flushPlain())
        return;
    // flushPlain returns true on EAGAIN with bytes still queued. Here that case fails instead of
    // waiting.
    if (!m_out.empty()) {
        fail(LinkResult::Dropped, "the unit did not take our STLS");
        return;
    }

    m_context.reset(SSL_CTX_new(TLS_method()));
    bssl::UniquePtr<BIO> pem(
        BIO_new_mem_buf(m_certificatePem.data(), static_cast<int>(m_certificatePem.size())));
    bssl::UniquePtr<X509> certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
    // Allows only TLS 1.3 and uses our certificate and key. A setup failure is KeyError.
    if (!m_context || !certificate
        || !SSL_CTX_set_min_proto_version(m_context.get(), TLS1_3_VERSION)
        || !SSL_CTX_set_max_proto_version(m_context.get(), TLS1_3_VERSION)
        || !SSL_CTX_use_certificate(m_context.get(), certificate.get())
        || !SSL_CTX_use_PrivateKey(m_context.get(), m_key)) {
        fail(LinkResult::KeyError, "cannot set up TLS: " + sslErrorText());
        return;
    }
    // The unit's certificate is its own, self-signed; the pairing is what makes it trusted.
    SSL_CTX_set_custom_verify(m_context.get(), SSL_VERIFY_PEER,
                              [](SSL *, uint8_t *) { return ssl_verify_ok; });
    // Writes go out as far as the socket takes them, and a retry may come from a moved buffer.
    SSL_CTX_set_mode(m_context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    m_ssl.reset(SSL_new(m_context.get()));
    if (!m_ssl || !SSL_set_fd(m_ssl.get(), m_fd)) {
        fail(LinkResult::KeyError, "cannot set up TLS: " + sslErrorText());
        return;
    }
    // Takes the client role. SSL_do_handshake then advances the handshake as far as the socket
    // allows.
    SSL_set_connect_state(m_ssl.get());
    m_phase = Phase::Handshaking;
    handshake();
}

void UnitLink::handshake()
{
    ERR_clear_error();
    // Because the socket is non-blocking, WANT_READ or WANT_WRITE leaves the phase unchanged for
    // the next advance.
    const int result = SSL_do_handshake(m_ssl.get());
    if (result == 1) {
        m_tlsWantsWrite = false;
        // exchange runs at once, because the unit's CNXN may already be readable.
        m_phase = Phase::AwaitingCnxn;
        std::vector<Message> none;
        exchange(none);
        return;
    }
    const int error = SSL_get_error(m_ssl.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        m_tlsWantsWrite = error == SSL_ERROR_WANT_WRITE;
        return;
    }
    // An alert about our certificate means the unit does not know our key, which is NotPaired. Any
    // other failure is Dropped.
    fail(rejectedOurCertificate() ? LinkResult::NotPaired : LinkResult::Dropped,
         "the TLS handshake failed: " + sslErrorText());
}

bool UnitLink::flushTls()
{
    // The WANT_WRITE flag is reset on each flush and set again only if SSL_write asks for it.
    m_tlsWantsWrite = false;
    while (!m_out.empty()) {
        ERR_clear_error();
        // Each SSL_write is capped at 64 KiB. With partial writes enabled, n may be smaller and
        // the rest stays queued.
        const int chunk = static_cast<int>(std::min<size_t>(m_out.size(), 1 << 16));
        const int n = SSL_write(m_ssl.get(), m_out.data(), chunk);
        if (n > 0) {
            m_out.erase(0, static_cast<size_t>(n));
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), n);
        if (error == SSL_ERROR_WANT_WRITE) {
            m_tlsWantsWrite = true;
            return true;
        }
        // WANT_READ leaves the rest queued until the socket becomes readable.
        if (error == SSL_ERROR_WANT_READ)
            return true;
        fail(LinkResult::Dropped, "the connection ended: " + sslErrorText());
        return false;
    }
    return true;
}

bool UnitLink::readTls(LinkResult &ended, std::string &why)
{
    std::array<char, 16384> buffer{};
    for (;;) {
        ERR_clear_error();
        // Keeps reading until BoringSSL has nothing more, feeding each chunk to the message
        // reader.
        const int n = SSL_read(m_ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) {
            m_reader.feed(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), n);
        if (error == SSL_ERROR_WANT_READ)
            return true;
        if (error == SSL_ERROR_WANT_WRITE) {
            m_tlsWantsWrite = true;
            return true;
        }
        // In TLS 1.3 the unit judges our certificate after our side of the handshake is done:
        // a refusal arrives as an alert on the first read.
        const bool refused = m_phase == Phase::AwaitingCnxn && rejectedOurCertificate();
        // A certificate alert means NotPaired only during AwaitingCnxn. Once Up, every end is
        // Dropped.
        ended = refused ? LinkResult::NotPaired : LinkResult::Dropped;
        why = (m_phase == Phase::AwaitingCnxn ? "no CNXN over TLS: " : "the unit ended the link: ")
              + sslErrorText();
        return false;
    }
}

void UnitLink::takeMessages(std::vector<Message> &received)
{
    Message message;
    while (m_reader.next(message)) {
        if (m_phase == Phase::AwaitingCnxn) {
            if (message.command != kCnxn) {
                fail(LinkResult::Dropped, "the unit's first message over TLS is not CNXN");
                return;
            }
            m_banner = message.payload;
            // The unit's maximum payload is clamped to between 1 and kMaxPayload. For example, an
            // arg1 of 0 becomes 1, and anything above kMaxPayload becomes kMaxPayload.
            m_maxPayload = std::clamp<uint32_t>(message.arg1, 1, kMaxPayload);
            // Up has no deadline. The keepalive probes end a connection that has gone silent.
            m_deadline = Clock::time_point::max();
            m_phase = Phase::Up;
            continue;
        }
        // Only messages after the unit's CNXN reach the caller.
        received.push_back(std::move(message));
    }
    // A reader failure ends the link even after valid messages have been handed on.
    if (m_reader.failed())
        fail(LinkResult::Dropped, "the unit sent something that is not an adb message");
}

void UnitLink::exchange(std::vector<Message> &received)
{
    if (!flushTls())
        return;
    LinkResult ended = LinkResult::Dropped;
    std::string why;
    const bool open = readTls(ended, why);
    // What came before the end is still the unit's word (a stream's last WRTE and its CLSE):
    // handed on before the failure.
    takeMessages(received);
    // takeMessages may already have failed the link over a bad message, and that cause takes
    // precedence over the read's.
    if (m_phase == Phase::Failed)
        return;
    if (!open) {
        fail(ended, why);
        return;
    }
    // A second flush retries the queue, since reading may have unblocked TLS.
    flushTls();
}

}  // namespace pelmar::pair
