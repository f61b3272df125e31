/*
 * Serves a loopback port where an adb host speaks TLS, and forwards each admitted connection to a
 * simulated unit's plain adb port. serveConnectPort binds the port, prints it, and accepts on a
 * detached thread, and each connection runs serveConnection on a detached thread of its own.
 * serveConnection answers the host's kCnxn message with an STLS message and waits for the host's
 * kStls. It then runs a TLS 1.3 handshake whose client check, verifyPaired, compares the
 * certificate's RSA modulus with those in the keys file, and finally connects to the unit and
 * relays bytes both ways. g_connections, guarded by g_connectionsMutex, holds every live socket so
 * the standard-input loop can shut them all down. g_verifyIndex must be assigned before any
 * handshake starts.
 */
#include "TlsConnectPort.h"

#include <openssl/base64.h>
#include <openssl/bn.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/pool.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace headunit_sim::pairing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCnxn = 0x4e584e43;
constexpr uint32_t kStls = 0x534c5453;
constexpr uint32_t kStlsVersion = 0x01000000;

// Holds both host and unit descriptors. Each one is erased from the set before it is closed, so a
// "drop" never shuts down a descriptor number that another socket has reused.
std::mutex g_connectionsMutex;
std::set<int> g_connections;

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Retries on EINTR and moves past partial reads. A zero result, meaning the peer closed, counts as
// failure just as an error does.
bool receiveExactly(int fd, uint8_t *out, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE that would
// end the process.
bool sendAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One plain adb message, header and payload as they came.
bool receiveMessage(int fd, Bytes &message)
{
    // Reads the header as six little-endian words: word 5 must be word 0 XOR all ones, and word 3
    // gives the payload length, capped at 1 MiB. Header and payload stay together so the message
    // can be forwarded unchanged.
    message.assign(24, 0);
    if (!receiveExactly(fd, message.data(), 24) || le32(&message[20]) != (le32(&message[0]) ^ 0xffffffffu))
        return false;
    const uint32_t length = le32(&message[12]);
    if (length > 1024 * 1024)
        return false;
    message.resize(24 + length);
    return length == 0 || receiveExactly(fd, message.data() + 24, length);
}

// Each word is written little-endian. There is no payload, so the length and checksum words stay
// 0.
Bytes stlsMessage()
{
    Bytes out(24, 0);
    const uint32_t words[6] = {kStls, kStlsVersion, 0, 0, 0, kStls ^ 0xffffffffu};
    for (size_t w = 0; w < 6; ++w)
        for (size_t i = 0; i < 4; ++i)
            out[w * 4 + i] = uint8_t(words[w] >> (8 * i));
    return out;
}

// The moduli (big-endian) of the paired keys: each line's 524-byte blob holds the modulus
// little-endian at bytes 8 to 263.
std::vector<Bytes> pairedModuli(const std::string &keysFile)
{
    // A missing file yields no moduli, so every key is rejected. The blob buffer is the size of
    // the base64 text, which is always more than the decoded length. Lines that do not decode to
    // exactly 524 bytes are skipped. The 256 bytes are reversed so they compare directly with
    // BN_bn2bin's big-endian output.
    std::vector<Bytes> moduli;
    std::ifstream file(keysFile);
    std::string line;
    while (std::getline(file, line)) {
        const std::string base64 = line.substr(0, line.find(' '));
        Bytes blob(base64.size());
        size_t size = 0;
        if (!EVP_DecodeBase64(blob.data(), &size, blob.size(),
                              reinterpret_cast<const uint8_t *>(base64.data()), base64.size())
            || size != 524)
            continue;
        Bytes modulus(blob.begin() + 8, blob.begin() + 264);
        std::reverse(modulus.begin(), modulus.end());
        moduli.push_back(modulus);
    }
    return moduli;
}

// Lives on serveConnection's stack; its address is stored as ex data and stays valid through
// SSL_accept.
struct VerifyContext
{
    std::string keysFile;
};

// Stays -1 until serveConnectPort assigns it. verifyPaired reads ex data at this index.
int g_verifyIndex = -1;

// Lets in a client certificate whose RSA key is a paired one.
ssl_verify_result_t verifyPaired(SSL *ssl, uint8_t *alert)
{
    // The alert is set first, so every rejection below sends certificate_unknown. Only the modulus
    // is compared, not the exponent.
    const auto *context = static_cast<const VerifyContext *>(SSL_get_ex_data(ssl, g_verifyIndex));
    const STACK_OF(CRYPTO_BUFFER) *chain = SSL_get0_peer_certificates(ssl);
    *alert = SSL_AD_CERTIFICATE_UNKNOWN;
    if (!context || !chain || sk_CRYPTO_BUFFER_num(chain) == 0)
        return ssl_verify_invalid;
    bssl::UniquePtr<X509> certificate(X509_parse_from_buffer(sk_CRYPTO_BUFFER_value(chain, 0)));
    bssl::UniquePtr<EVP_PKEY> key(certificate ? X509_get_pubkey(certificate.get()) : nullptr);
    const RSA *rsa = key ? EVP_PKEY_get0_RSA(key.get()) : nullptr;
    if (!rsa)
        return ssl_verify_invalid;
    // BN_bn2bin writes the minimal big-endian form, so a 2048-bit key gives 256 bytes, the same
    // length as a paired modulus.
    Bytes modulus(BN_num_bytes(RSA_get0_n(rsa)));
    BN_bn2bin(RSA_get0_n(rsa), modulus.data());
    for (const Bytes &paired : pairedModuli(context->keysFile))
        if (paired == modulus)
            return ssl_verify_ok;
    return ssl_verify_invalid;
}

bool useFreshCertificate(SSL_CTX *context)
{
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

// As adbd does for its TCP transport, and the unit's plain port here: the transport's small
// messages (an OKAY for each WRTE) would otherwise wait for the peer's delayed acknowledgement,
// some 40 ms a command. Both of the relay's sockets carry them.
void sendAtOnce(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectToUnit(unsigned short unitPort)
{
    // Any failure closes the socket it opened and returns -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
        sendAtOnce(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(unitPort);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Every byte both ways between the host's TLS and the unit's plain port, until either ends.
void relay(SSL *ssl, int hostFd, int unitFd)
{
    // SSL_pending counts decrypted bytes that are already buffered, which poll on hostFd would
    // never report. While any are pending, the loop skips poll and calls SSL_read directly. poll
    // waits with no timeout, and a "drop" shutdown wakes it. The relay ends when either side
    // reaches end of file, an error, or a short SSL_write.
    std::array<uint8_t, 16384> buffer{};
    for (;;) {
        if (SSL_pending(ssl) == 0) {
            pollfd fds[2] = {{hostFd, POLLIN, 0}, {unitFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(unitFd, buffer.data(), buffer.size(), 0);
                if (n <= 0 || SSL_write(ssl, buffer.data(), int(n)) != int(n))
                    return;
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
        }
        const int n = SSL_read(ssl, buffer.data(), int(buffer.size()));
        if (n <= 0 || !sendAll(unitFd, buffer.data(), size_t(n)))
            return;
    }
}

void serveConnection(int hostFd, unsigned short unitPort, const std::string &keysFile)
{
    Bytes hello;
    // Anything other than a valid kCnxn message as the first message ends the connection. The
    // message is kept in hello so the unit can get it later.
    if (!receiveMessage(hostFd, hello) || le32(hello.data()) != kCnxn)
        return;
    const Bytes stls = stlsMessage();
    Bytes answer;
    // TLS starts only once the host has answered with kStls.
    if (!sendAll(hostFd, stls.data(), stls.size()) || !receiveMessage(hostFd, answer)
        || le32(answer.data()) != kStls)
        return;

    bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    if (!context || !SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION)
        || !SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION)
        || !useFreshCertificate(context.get()))
        return;
    SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                              verifyPaired);
    bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
    VerifyContext verify{keysFile};
    SSL_set_ex_data(ssl.get(), g_verifyIndex, &verify);
    // A key that is not paired fails here, with the alert certificate_unknown.
    if (!SSL_set_fd(ssl.get(), hostFd) || SSL_accept(ssl.get()) != 1)
        return;
    // The unit is reached only after the handshake succeeds, so a key that is not paired never
    // gets to the unit.
    const int unitFd = connectToUnit(unitPort);
    if (unitFd < 0)
        return;
    {
        std::lock_guard lock(g_connectionsMutex);
        // Registered so that a "drop" cuts the unit side as well.
        g_connections.insert(unitFd);
    }
    // The unit's transport greets the host's CNXN with its own: handed on over TLS.
    if (sendAll(unitFd, hello.data(), hello.size()))
        relay(ssl.get(), hostFd, unitFd);
    {
        std::lock_guard lock(g_connectionsMutex);
        g_connections.erase(unitFd);
    }
    ::close(unitFd);
    // The host fd is closed afterwards by the thread that called this function.
    SSL_shutdown(ssl.get());
}

} // namespace

int serveConnectPort(unsigned short unitPort, const std::string &keysFile)
{
    // Assigned before the listener and threads exist, so every handshake sees a valid index.
    g_verifyIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is zero, so the kernel picks the port and getsockname reads it back. Any failure
    // here returns 2 before anything is printed.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 8) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 2;
    // The one line that tells the launcher which port to use; the flush sends it at once even when
    // stdout is a pipe.
    std::printf("CONNECT %u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);

    std::thread accepting([listener, unitPort, keysFile] {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Other accept errors end only the accepting thread; the standard-input loop keeps
                // running.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // The host fd is registered before its thread starts, so a "drop" can reach it at
            // once.
            sendAtOnce(fd);
            {
                std::lock_guard lock(g_connectionsMutex);
                g_connections.insert(fd);
            }
            std::thread([fd, unitPort, keysFile] {
                serveConnection(fd, unitPort, keysFile);
                {
                    std::lock_guard lock(g_connectionsMutex);
                    g_connections.erase(fd);
                }
                ::close(fd);
            }).detach();
        }
    });
    accepting.detach();

    // Standard input: "drop" ends every connection; its end ends the program.
    char line[64];
    // Reads lines of up to 63 characters and matches on the "drop" prefix. shutdown, not close,
    // makes each thread's recv or poll return, and that thread then erases and closes its own
    // descriptors.
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::string(line).rfind("drop", 0) == 0) {
            std::lock_guard lock(g_connectionsMutex);
            for (const int fd : g_connections)
                ::shutdown(fd, SHUT_RDWR);
        }
    }
    return 0;
}

} // namespace headunit_sim::pairing
