/*
 * Runs a single-threaded poll() loop that keeps one TLS link to the unit up, retrying after each
 * failure, and serves local adb clients over loopback TCP. Each client connection moves through
 * modes: its length-prefixed requests are parsed and answered here, or, once a transport is
 * selected, a service request opens a StreamRelay whose messages travel over the link. Changes of
 * the link go to standard output through reportState and to tracking and waiting clients through
 * unitChanged. Clients are kept under a private id and erased only at the end of each loop pass,
 * so closing one mid-pass leaves references and poll indices valid.
 */
#include "LinkServer.h"

#include "ClientRequest.h"
#include "StreamRelay.h"
#include "UnitLink.h"
#include "UnitListing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelmar::pair {
namespace {

using namespace packet;
using Clock = std::chrono::steady_clock;

// Pause between a failed link attempt and the next start(); linkDown sets m_nextAttempt to now
// plus this.
constexpr auto kRetryPause = std::chrono::milliseconds(500);
// adb's smart socket takes requests up to its MAX_PAYLOAD; four hex digits hold less anyway.
constexpr size_t kMaxRequest = 0xffff;

// Self-pipe for signals: the handler writes one byte to the write end, and run() polls the read
// end as fds[1], leaving the loop when it becomes readable.
int g_signalPipe[2] = {-1, -1};

// Only write(), which a signal handler may call, is used; the pipe is non-blocking, so a full pipe
// drops the byte instead of blocking the handler.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Flushed at once so each line reaches the reading process as soon as it is printed, even when
// standard output is a fully buffered pipe.
void printLine(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One accepted connection: in holds received bytes not yet consumed, out holds bytes queued for
// the client, which flush() drains whenever the socket takes them.
struct Client
{
    enum class Mode {
        Request,   // reading a request
        Selected,  // a transport selected: the next request is for the unit
        Tracking,  // host:track-devices: a listing at every change
        Waiting,   // host:wait-for-*: a second OKAY when the state is reached
        Relaying,  // one stream over the link
        Closing,   // its answer delivered, then closed
    };

    int fd = -1;
    Mode mode = Mode::Request;
    std::string in;
    std::string out;
    // Set for Tracking clients: whether their listings use the long form.
    bool longForm = false;
    // The last listing sent to a tracker, so unitChanged writes only when the listing differs.
    std::string lastListing;
    // The wait-for request of a Waiting client, checked again at every unitChanged.
    ClientRequest waiting;
    // The key of its StreamRelay in m_streams while Relaying.
    uint32_t streamId = 0;
    // Set once Closing has shut the write side; from then on the client is polled for input to see
    // its close.
    bool writeShut = false;
};

class LinkServer
{
public:
    LinkServer(const LinkServerSetup &setup, EVP_PKEY *key, const std::string &certificatePem)
        : m_setup(setup), m_link(key, certificatePem, UnitLink::kServerBanner)
    {
    }

    int run();

private:
    // Null while no link is up, which targetRefusal and listingOf take as no transport; otherwise
    // points into m_unit.
    const UnitDescription *unit() const { return m_unit ? &*m_unit : nullptr; }
    bool listen();
    void attemptIfDue(Clock::time_point now);
    void advanceLink();
    void linkUp();
    void linkDown();
    void reportState(const std::string &line);
    void unitMessage(const Message &message);
    void unitChanged();

    void acceptClients();
    void serviceClient(Client &client, short revents);
    void readRequests(Client &client);
    void handleRequest(Client &client, const ClientRequest &request);
    void openStream(Client &client, const std::string &service);
    void relayInput(Client &client);
    void apply(Client *client, RelayOutput &out);
    void flush(Client &client);
    void closeClient(Client &client);
    // Only marks it: the queued answer still goes out in flush(), which then shuts the write side;
    // the socket is closed when the client's own end is read.
    void finishClient(Client &client) { client.mode = Client::Mode::Closing; }
    bool waitSatisfied(const ClientRequest &request) const;
    Client *clientOfStream(uint32_t streamId);

    LinkServerSetup m_setup;
    UnitLink m_link;
    std::optional<UnitDescription> m_unit;
    // The last line printed by reportState, so repeats are suppressed.
    std::string m_lastState;
    // Starts at now, so the first attemptIfDue starts the link immediately.
    Clock::time_point m_nextAttempt = Clock::now();
    int m_listener = -1;
    // Set by host:kill; ends run()'s loop after the current client pass.
    bool m_ending = false;

    // By a number of their own, never reused: a socket's number comes back with the next
    // connection once closed.
    std::map<uint64_t, Client> m_clients;
    uint64_t m_nextClientId = 1;
    std::map<uint32_t, StreamRelay> m_streams;  // by local id
    // Starts at 1; openStream skips 0 when the counter wraps.
    uint32_t m_nextStreamId = 1;
};

bool LinkServer::listen()
{
    // The zero-initialized port lets the kernel choose one; getsockname reads the chosen port back
    // into address for the PORT line.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1: %s\n", std::strerror(errno));
        return false;
    }
    printLine("PORT " + std::to_string(ntohs(address.sin_port)));
    return true;
}

void LinkServer::reportState(const std::string &line)
{
    // Repeated failures with the same word, such as a refused attempt every 500 ms, print a single
    // "down" line.
    if (line == m_lastState)
        return;
    m_lastState = line;
    // Why, for the log: once per change, not at every try.
    if (line != "linked" && !m_link.detail().empty()) {
        std::fprintf(stderr, "%s\n", m_link.detail().c_str());
        std::fflush(stderr);
    }
    printLine(line);
}

void LinkServer::attemptIfDue(Clock::time_point now)
{
    const UnitLink::Phase phase = m_link.phase();
    // Starts an attempt only from Idle or Failed and only once the retry pause has passed; an
    // attempt in progress is left to advanceLink.
    if ((phase == UnitLink::Phase::Idle || phase == UnitLink::Phase::Failed) && now >= m_nextAttempt)
        m_link.start(m_setup.host, m_setup.port);
    // A failure found at once (a refused connection) is reported in advanceLink().
}

void LinkServer::advanceLink()
{
    std::vector<Message> received;
    // A failed link is not advanced; it stays Failed until attemptIfDue starts it again.
    if (m_link.phase() != UnitLink::Phase::Failed)
        m_link.advance(received);
    // An empty m_unit marks a link whose coming up has not been announced, so linkUp runs once per
    // link.
    if (!m_unit && m_link.phase() == UnitLink::Phase::Up)
        linkUp();
    for (const Message &message : received)
        unitMessage(message);
    // Reports the failure once: linkDown moves m_nextAttempt 500 ms ahead, so this stays false
    // until the next attempt is due, and run() calls attemptIfDue before advanceLink in each pass.
    if (m_link.phase() == UnitLink::Phase::Failed && m_nextAttempt <= Clock::now()) {
        linkDown();
    }
}

void LinkServer::linkUp()
{
    // The unit's description is derived from the banner the link holds.
    m_unit = describeUnit(m_link.banner());
    reportState("linked");
    unitChanged();
}

void LinkServer::linkDown()
{
    // If the link never came up, no client can be bound to it and nothing else changed.
    const bool wasUp = m_unit.has_value();
    m_unit.reset();
    m_nextAttempt = Clock::now() + kRetryPause;
    reportState(std::string("down ") + wordOf(m_link.failure()));
    if (!wasUp)
        return;
    // The transport is gone, and every connection bound to it with it (adb's
    // close_all_sockets on a kicked transport): each gets what it was sent, then its close.
    m_streams.clear();
    // Waiting and Tracking clients stay open: unitChanged below gives trackers the new listing and
    // lets a wait-for-disconnect finish.
    for (auto &[id, client] : m_clients)
        if (client.mode == Client::Mode::Relaying || client.mode == Client::Mode::Selected)
            finishClient(client);
    unitChanged();
}

// The listing or the unit's state changed: the followers and the waiters hear of it.
void LinkServer::unitChanged()
{
    for (auto &[id, client] : m_clients) {
        if (client.mode == Client::Mode::Tracking) {
            // Framed as four hex digits of length plus the listing, the same as the first listing
            // that went with the OKAY.
            const std::string listing = listingOf(m_setup.serial, unit(), client.longForm);
            if (listing != client.lastListing) {
                client.lastListing = listing;
                client.out += hex4(listing.size()) + listing;
            }
        } else if (client.mode == Client::Mode::Waiting && waitSatisfied(client.waiting)) {
            client.out += okay();
            finishClient(client);
        }
    }
}

bool LinkServer::waitSatisfied(const ClientRequest &request) const
{
    // found means the target reaches the unit now. For example wait-for-device is satisfied once
    // the target is linked and the unit's state is "device"; wait-for-disconnect once the target
    // no longer reaches it.
    const bool found = targetRefusal(request.target, m_setup.serial, unit()).empty();
    if (request.waitState == "disconnect")
        return !found;
    if (request.waitState == "any")
        return found;
    return found && m_unit->state == request.waitState;
}

Client *LinkServer::clientOfStream(uint32_t streamId)
{
    // Only a Relaying client is bound to a stream; with none found, apply sends only to the unit.
    for (auto &[id, client] : m_clients)
        if (client.mode == Client::Mode::Relaying && client.streamId == streamId)
            return &client;
    return nullptr;
}

void LinkServer::unitMessage(const Message &message)
{
    // Answered with a CLSE whose local id is 0 and whose remote id is the unit's own, refusing the
    // stream.
    if (message.command == kOpen) {
        // The unit opening a stream to the host (reverse forwarding): nothing here serves one.
        m_link.send({kClse, 0, message.arg0, {}});
        return;
    }
    // In the unit's OKAY, WRTE and CLSE, arg1 is this side's id, the key of m_streams, and arg0
    // the unit's.
    const auto it = m_streams.find(message.arg1);
    if (it == m_streams.end())
        return;  // a stream already forgotten: the unit's answer to our CLSE, or a late ack
    RelayOutput out;
    switch (message.command) {
    case kOkay:
        it->second.unitOkay(message.arg0, out);
        break;
    case kWrte:
        it->second.unitWrite(message.arg0, message.payload, out);
        break;
    case kClse:
        it->second.unitClose(out);
        break;
    default:
        return;
    }
    Client *client = clientOfStream(message.arg1);
    apply(client, out);
    // Flow control: the relay hears the client has the data only once out is empty, here at once
    // or later in flush(), so the unit is acknowledged only after delivery.
    if (client && client->out.empty()) {
        // Nothing was waiting to be delivered: acknowledge at once (flush() does it otherwise).
        RelayOutput delivered;
        it->second.clientDelivered(delivered);
        apply(client, delivered);
    }
    // Once the relay reports itself finished it is dropped, and any later message for this id is
    // ignored at the lookup above.
    if (it->second.finished())
        m_streams.erase(it);
}

// Messages for the unit go out even with no client; with one, its bytes are queued and a requested
// close becomes Closing, so the bytes are still delivered first.
void LinkServer::apply(Client *client, RelayOutput &out)
{
    for (const Message &message : out.toUnit)
        m_link.send(message);
    if (!client)
        return;
    client->out += out.toClient;
    if (out.closeClient)
        finishClient(*client);
}

void LinkServer::acceptClients()
{
    for (;;) {
        // Accepts until the non-blocking listener has no pending connection; each new client
        // starts in Request mode.
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        Client client;
        client.fd = fd;
        m_clients.emplace(m_nextClientId++, std::move(client));
    }
}

void LinkServer::readRequests(Client &client)
{
    // Loops because one read may hold several requests: after host:transport:S the client is
    // Selected and the next request in the buffer is parsed too, while a service that opens a
    // stream switches to Relaying and leaves the bytes behind it in in for relayInput.
    while (client.mode == Client::Mode::Request || client.mode == Client::Mode::Selected) {
        if (client.in.size() < 4)
            return;
        size_t length = 0;
        // The four characters are the request's length in hex, either case: "000c" gives 12, so
        // "000chost:version" yields host:version. Any other character, or a length of 0, closes
        // the connection with no answer.
        for (size_t i = 0; i < 4; ++i) {
            const char c = client.in[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                closeClient(client);
                return;
            }
            length = length * 16 + static_cast<size_t>(digit);
        }
        if (length == 0 || length > kMaxRequest) {
            closeClient(client);
            return;
        }
        // A partial request waits for more bytes; nothing is consumed until all of it has arrived.
        if (client.in.size() < 4 + length)
            return;
        const std::string text = client.in.substr(4, length);
        client.in.erase(0, 4 + length);
        handleRequest(client, parseClientRequest(text));
    }
}

void LinkServer::handleRequest(Client &client, const ClientRequest &request)
{
    const UnitDescription *linked = unit();
    // Queues a single answer and marks the connection to close after it.
    const auto answer = [&client, this](std::string bytes) {
        client.out += bytes;
        finishClient(client);
    };
    switch (request.kind) {
    case RequestKind::Version: {
        char digits[16];
        // serverVersion 41 gives "0029", sent as OKAY, then 0004 for its length, then 0029.
        std::snprintf(digits, sizeof digits, "%04x", m_setup.serverVersion);
        answer(okayWith(digits));
        return;
    }
    case RequestKind::Kill:
        // adb's server answers and exits; the answer goes out before the end.
        client.out += okay();
        // flush() sends what the socket takes now; the loop then ends after this pass and only
        // closes the remaining clients.
        flush(client);
        m_ending = true;
        return;
    case RequestKind::Devices:
        answer(okayWith(listingOf(m_setup.serial, linked, request.longForm)));
        return;
    case RequestKind::Track:
        client.mode = Client::Mode::Tracking;
        client.longForm = request.longForm;
        client.lastListing = listingOf(m_setup.serial, linked, request.longForm);
        // The first listing goes with the OKAY; later ones follow from unitChanged only when they
        // differ, and the connection stays open.
        client.out += okay() + hex4(client.lastListing.size()) + client.lastListing;
        return;
    case RequestKind::HostFeatures:
        // The features of adb 29.0.6's server, as its host:host-features lists them.
        answer(okayWith("shell_v2,cmd,stat_v2,ls_v2,fixed_push_mkdir,apex,abb,"
                        "fixed_push_symlink_timestamp,abb_exec,remount_shell,push_sync"));
        return;
    case RequestKind::Features:
    case RequestKind::GetState:
    case RequestKind::GetSerialNo:
    case RequestKind::GetDevpath: {
        // Each of these answers needs the target to reach the unit; with a refusal, linked may be
        // null and is not dereferenced.
        const std::string refusal = targetRefusal(request.target, m_setup.serial, linked);
        if (!refusal.empty())
            answer(failWith(refusal));
        else if (request.kind == RequestKind::Features)
            answer(okayWith(linked->features));
        else if (request.kind == RequestKind::GetState)
            answer(okayWith(linked->state));
        else if (request.kind == RequestKind::GetSerialNo)
            answer(okayWith(m_setup.serial));
        else
            answer(okayWith("unknown"));  // a network unit has no device path
        return;
    }
    case RequestKind::WaitFor:
        // The first OKAY acknowledges the request at once; a second follows when the state is
        // reached, here at once or later from unitChanged.
        client.out += okay();
        if (waitSatisfied(request)) {
            answer(okay());
            return;
        }
        client.mode = Client::Mode::Waiting;
        client.waiting = request;
        return;
    case RequestKind::Select: {
        const std::string refusal = targetRefusal(request.target, m_setup.serial, linked);
        if (!refusal.empty()) {
            answer(failWith(refusal));
            return;
        }
        client.out += okay();
        if (request.answersTransportId) {
            const uint64_t id = kLinkTransportId;
            // Eight bytes, least significant first: the transport id in little-endian order after
            // the OKAY.
            for (int i = 0; i < 8; ++i)
                client.out.push_back(static_cast<char>(static_cast<uint8_t>(id >> (8 * i))));
        }
        // The connection stays open; its next request goes to the unit as a service.
        client.mode = Client::Mode::Selected;
        return;
    }
    case RequestKind::UnitService:
        // A service is accepted only after a transport selection on the same connection, and is
        // refused as offline while no link is up.
        if (client.mode != Client::Mode::Selected)
            answer(failWith("device offline (no transport)"));
        else if (!linked)
            answer(failWith("device offline (transport offline)"));
        else
            openStream(client, request.service);
        return;
    case RequestKind::BadTransportId:
        answer(failWith("invalid transport id"));
        return;
    case RequestKind::Unknown:
        answer(failWith("unknown host service"));
        return;
    }
}

void LinkServer::openStream(Client &client, const std::string &service)
{
    // Ids wrap around skipping 0, and the relay is built with the link's maximum payload.
    const uint32_t id = m_nextStreamId++;
    if (m_nextStreamId == 0)
        m_nextStreamId = 1;
    const auto [it, added] = m_streams.emplace(id, StreamRelay(id, m_link.maxPayload()));
    client.mode = Client::Mode::Relaying;
    client.streamId = id;
    // The stream's OPEN goes to the unit; from then on the relay decides whether client input is
    // wanted.
    m_link.send(it->second.open(service));
}

// Reads one WRTE's worth from the client when the stream may send one.
void LinkServer::relayInput(Client &client)
{
    const auto it = m_streams.find(client.streamId);
    if (it == m_streams.end() || !it->second.wantsClientInput())
        return;
    // No more than the relay allows per write is taken, whether from leftover bytes or from the
    // socket.
    const size_t limit = it->second.inputLimit();
    std::string data;
    // What came behind the request before the stream opened goes first.
    if (!client.in.empty()) {
        data = client.in.substr(0, limit);
        client.in.erase(0, data.size());
    } else {
        data.resize(limit);
        ssize_t n;
        do {
            n = ::recv(client.fd, data.data(), data.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            RelayOutput out;
            it->second.clientEnded(out);
            apply(nullptr, out);
            if (it->second.finished())
                m_streams.erase(it);
            closeClient(client);
            return;
        }
        data.resize(static_cast<size_t>(n));
    }
    RelayOutput out;
    it->second.clientWrote(std::move(data), out);
    apply(&client, out);
}

void LinkServer::flush(Client &client)
{
    while (!client.out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE,
        // which would end the process; a partial send leaves the rest for the next POLLOUT.
        const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            closeClient(client);
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
    if (client.mode == Client::Mode::Relaying) {
        // The client has every byte the unit wrote: the unit may send the next.
        const auto it = m_streams.find(client.streamId);
        if (it != m_streams.end()) {
            RelayOutput out;
            it->second.clientDelivered(out);
            apply(&client, out);
        }
    }
    if (client.mode == Client::Mode::Closing && !client.writeShut) {
        // Shut our side, then read until the client closes, so that the close never becomes a
        // reset that loses the answer on the client's side.
        ::shutdown(client.fd, SHUT_WR);
        client.writeShut = true;
    }
}

void LinkServer::closeClient(Client &client)
{
    // A Relaying client's relay is told the client ended, so the unit hears of the close. The mode
    // stays, and the Client is erased at the end of the loop pass because its fd is -1.
    if (client.mode == Client::Mode::Relaying) {
        const auto it = m_streams.find(client.streamId);
        if (it != m_streams.end()) {
            RelayOutput out;
            it->second.clientEnded(out);
            apply(nullptr, out);
            if (it->second.finished())
                m_streams.erase(it);
        }
    }
    if (client.fd >= 0)
        ::close(client.fd);
    client.fd = -1;
}

void LinkServer::serviceClient(Client &client, short revents)
{
    // POLLNVAL means the descriptor is not open; nothing can be read or written on it.
    if (revents & POLLNVAL) {
        closeClient(client);
        return;
    }
    // Errors and hangups go through flush too, where a failing send closes the client.
    if (revents & (POLLOUT | POLLERR | POLLHUP))
        flush(client);
    // flush may have closed it.
    if (client.fd < 0)
        return;
    if (!(revents & (POLLIN | POLLERR | POLLHUP)))
        return;
    switch (client.mode) {
    case Client::Mode::Request:
    case Client::Mode::Selected: {
        // Reads up to 4096 bytes and parses whatever complete requests the buffer now holds.
        std::array<char, 4096> buffer{};
        const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            closeClient(client);
            return;
        }
        client.in.append(buffer.data(), static_cast<size_t>(n));
        readRequests(client);
        return;
    }
    case Client::Mode::Relaying: {
        const auto it = m_streams.find(client.streamId);
        // Reads only when the relay wants input, as run() asked for POLLIN only then; otherwise
        // the data stays in the socket, holding the client back.
        if (it != m_streams.end() && it->second.wantsClientInput())
            relayInput(client);
        else if (revents & (POLLERR | POLLHUP))
            closeClient(client);  // gone while its last write is in flight
        return;
    }
    case Client::Mode::Tracking:
    case Client::Mode::Waiting:
    case Client::Mode::Closing: {
        // Nothing is read from these but their end (a tracker that is written to closes, as
        // adb's device_tracker_enqueue does).
        std::array<char, 4096> buffer{};
        const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // Data from a Waiting or Closing client is discarded; only its EOF or error closes it.
        if (n <= 0 || client.mode == Client::Mode::Tracking)
            closeClient(client);
        return;
    }
    }
}

int LinkServer::run()
{
    // Non-blocking so the handler never blocks on a full pipe; close-on-exec so the ends are not
    // inherited.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    // No SA_RESTART: a signal interrupts poll with EINTR, which the loop does not treat as an
    // error, and the byte is then found in the pipe.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    if (!listen())
        return 2;

    // Rebuilt each pass: fds[0] standard input, fds[1] the signal pipe, fds[2] the listener,
    // fds[3] the link, then fds[4 + i] for clientIds[i].
    std::vector<pollfd> fds;
    std::vector<uint64_t> clientIds;
    while (!m_ending) {
        attemptIfDue(Clock::now());
        // A start() that failed at once leaves the phase Failed with m_nextAttempt already past,
        // so advanceLink reports it and schedules the next try.
        if (m_link.phase() == UnitLink::Phase::Failed && m_nextAttempt <= Clock::now())
            advanceLink();  // failed at once: reported, and the next try scheduled

        fds.clear();
        clientIds.clear();
        fds.push_back({0, POLLIN, 0});
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        fds.push_back({m_link.fd(), m_link.pollEvents(), 0});
        for (auto &[id, client] : m_clients) {
            // POLLOUT only while bytes are queued; a Relaying client is read only when its relay
            // wants input, a Closing one only after its write side is shut, the others always.
            short events = client.out.empty() ? 0 : POLLOUT;
            switch (client.mode) {
            case Client::Mode::Relaying: {
                const auto it = m_streams.find(client.streamId);
                if (it != m_streams.end() && it->second.wantsClientInput())
                    events |= POLLIN;
                break;
            }
            case Client::Mode::Closing:
                if (client.writeShut)
                    events |= POLLIN;
                break;
            default:
                events |= POLLIN;
                break;
            }
            fds.push_back({client.fd, events, 0});
            clientIds.push_back(id);
        }

        int timeout = -1;
        const auto now = Clock::now();
        // The timeout runs to the link's deadline or, while Idle or Failed, the next attempt if
        // sooner, plus 1 ms because duration_cast rounds down: 12.7 ms ahead gives 12 + 1 = 13,
        // clamped to 0..60000. It is -1 with no wake time, and 0 when the link holds input poll
        // cannot see.
        Clock::time_point wake = m_link.deadline();
        if (m_link.phase() == UnitLink::Phase::Idle || m_link.phase() == UnitLink::Phase::Failed)
            wake = std::min(wake, m_nextAttempt);
        if (m_link.hasBufferedInput())
            timeout = 0;
        else if (wake != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1, 0,
                60000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            std::fprintf(stderr, "poll: %s\n", std::strerror(errno));
            break;
        }

        if (fds[0].revents) {
            std::array<char, 256> discarded{};
            // Standard input is read and discarded; only its end matters.
            const ssize_t n = ::read(0, discarded.data(), discarded.size());
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || (fds[0].revents & POLLNVAL))
                break;  // the installer closed our input, or is gone
        }
        if (fds[1].revents)
            break;  // SIGTERM or SIGINT

        // The link is advanced on socket events, on buffered input, or when, while not Up, its
        // deadline has passed.
        if (fds[3].revents || m_link.hasBufferedInput()
            || (m_link.phase() != UnitLink::Phase::Up && Clock::now() >= m_link.deadline()))
            advanceLink();

        // Stops early once host:kill has set m_ending, so the remaining clients are only closed.
        for (size_t i = 0; i < clientIds.size() && !m_ending; ++i) {
            const auto it = m_clients.find(clientIds[i]);
            if (it != m_clients.end() && it->second.fd >= 0 && fds[4 + i].revents)
                serviceClient(it->second, fds[4 + i].revents);
        }
        // Accepted after the client pass, because fds and clientIds cover only the clients present
        // when the poll set was built.
        if (fds[2].revents)
            acceptClients();

        // What the loop queued: out to the clients that can take it now, then to the unit.
        for (auto &[id, client] : m_clients) {
            // Bytes that arrived behind a stream's request sit in in with no poll event to
            // announce them, so they are relayed here.
            if (client.fd >= 0 && client.mode == Client::Mode::Relaying && !client.in.empty())
                relayInput(client);
            if (client.fd >= 0
                && (!client.out.empty()
                    || (client.mode == Client::Mode::Closing && !client.writeShut)))
                flush(client);
        }
        // Messages queued for the unit during this pass get a chance to go out now rather than
        // after the next poll.
        if (m_link.phase() == UnitLink::Phase::Up && m_link.pendingOutput() > 0)
            advanceLink();
        // Closed clients are removed only here, after every use of references and fds indices in
        // this pass.
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (it->second.fd < 0)
                it = m_clients.erase(it);
            else
                ++it;
        }
    }

    // At the end the TLS link and every remaining socket are closed; queued output is not flushed.
    m_link.close();
    for (auto &[id, client] : m_clients)
        if (client.fd >= 0)
            ::close(client.fd);
    m_clients.clear();
    ::close(m_listener);
    return 0;
}

}  // namespace

// Runs the server until it ends: 2 if the signal pipe or the listener cannot be set up, 0
// otherwise.
int serveLink(const LinkServerSetup &setup, EVP_PKEY *key, const std::string &certificatePem)
{
    LinkServer server(setup, key, certificatePem);
    return server.run();
}

}  // namespace pelmar::pair
