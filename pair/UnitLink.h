#pragma once

// The host side of adb's transport to a unit in «Отладка по Wi-Fi», on a non-blocking socket that
// a poll() loop drives (adb's transport.cpp, adb.cpp, tls/):
//   host  CNXN(0x01000001, max payload, host banner)
//   unit  STLS(0x01000000, 0)        the unit speaks TLS only
//   host  STLS(0x01000000, 0)
//   TLS 1.3, the unit the server, the host's certificate over its adb key: the unit lets in
//   only keys paired with it, and otherwise fails the handshake
//   unit  CNXN(0x01000001, max payload, "device::...") over TLS
// then the streams' messages (AdbPacket.h) both ways over TLS.
// Linked against Android's BoringSSL only.

#include "AdbPacket.h"
#include "LinkOutcomeWord.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <chrono>
#include <string>
#include <vector>

struct addrinfo;

namespace pelmar::pair {

class UnitLink
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Phase {
        Idle,          // nothing yet, or closed
        Connecting,    // TCP connect under way
        Greeting,      // our CNXN sent, the unit's STLS awaited
        Handshaking,   // TLS handshake
        AwaitingCnxn,  // let in by TLS, the unit's CNXN awaited
        Up,
        Failed,
    };

    // What adb 29.0.6's server offers in its CNXN: its features, so that the unit offers the
    // same services to the clients a link serves.
    static constexpr char kServerBanner[] =
        "host::features=remount_shell,abb_exec,abb,apex,fixed_push_mkdir,ls_v2,stat_v2,"
        "fixed_push_symlink_timestamp,cmd,shell_v2";

    // key and certificatePem: the installer's adb key and its self-signed certificate; key must
    // outlive the link.
    UnitLink(EVP_PKEY *key, std::string certificatePem, std::string hostBanner);
    ~UnitLink();
    UnitLink(const UnitLink &) = delete;
    UnitLink &operator=(const UnitLink &) = delete;

    // Begins a connection to host:port (a host name is resolved here, blocking); the rest is
    // driven by advance(). Ends an earlier connection first.
    void start(const std::string &host, const std::string &port);
    // Ends the connection (a TLS close_notify when up) and returns to Idle.
    void close();

    Phase phase() const { return m_phase; }
    int fd() const { return m_fd; }
    // The poll() events to wait for, and the latest moment to call advance() without any.
    short pollEvents() const;
    Clock::time_point deadline() const { return m_deadline; }
    // Whether TLS holds decrypted bytes that poll() cannot see: advance() without waiting.
    bool hasBufferedInput() const;

    // Moves on after poll(): reads, writes, and hands the unit's messages (once up) to received.
    // On failure the phase is Failed, with failure() and detail() saying why.
    void advance(std::vector<packet::Message> &received);

    // Queues a message to the unit (once up).
    void send(const packet::Message &message);
    // Bytes queued for the unit and not yet taken by TLS.
    size_t pendingOutput() const { return m_out.size(); }

    LinkResult failure() const { return m_failure; }
    const std::string &detail() const { return m_detail; }
    // The unit's CNXN banner and the largest payload it takes (the smaller of the two offers).
    const std::string &banner() const { return m_banner; }
    uint32_t maxPayload() const { return m_maxPayload; }

private:
    // Lets go of the TLS session, the socket and the addresses, and drops what was not sent.
    void release();
    void fail(LinkResult result, std::string detail);
    void tryNextAddress();
    void finishConnect();
    void greet();
    void handshake();
    void exchange(std::vector<packet::Message> &received);
    bool flushPlain();
    bool flushTls();
    bool readPlain();
    bool readTls(LinkResult &ended, std::string &why);
    void takeMessages(std::vector<packet::Message> &received);

    EVP_PKEY *m_key;
    std::string m_certificatePem;
    std::string m_hostBanner;

    Phase m_phase = Phase::Idle;
    int m_fd = -1;
    addrinfo *m_addresses = nullptr;
    addrinfo *m_nextAddress = nullptr;
    int m_lastConnectError = 0;
    Clock::time_point m_deadline = Clock::time_point::max();
    bssl::UniquePtr<SSL_CTX> m_context;
    bssl::UniquePtr<SSL> m_ssl;
    bool m_tlsWantsWrite = false;
    std::string m_out;
    packet::MessageReader m_reader;

    LinkResult m_failure = LinkResult::Dropped;
    std::string m_detail;
    std::string m_banner;
    uint32_t m_maxPayload = packet::kMaxPayload;
};

}  // namespace pelmar::pair
