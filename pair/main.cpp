// pelmar-pair: pairs the installer's own adb key with a unit in «Отладка по Wi-Fi» by the
// six-digit code it shows, as adb's `pair` does. A program of its own because it links Android's
// BoringSSL (for its SPAKE2), whose symbols clash with the OpenSSL the installer links.
//
//   pelmar-pair pair --key KEYFILE HOST:PORT CODE
//     CODE "-": the code is read from the first line of standard input (how the installer
//     gives it: no other user of the computer can read it there).
//     Prints what went wrong (if anything) on standard error, then one last line on standard
//     output: "paired GUID", or the word of what happened (PairingOutcomeWord.h); exits with
//     that outcome's status.
//   pelmar-pair shell --key KEYFILE HOST:PORT COMMAND
//     Runs "shell:COMMAND" on a paired unit over adb's TLS transport (AdbTlsLink.h): its output
//     on standard output and status 0; or what went wrong on standard error and the word of
//     what happened (LinkOutcomeWord.h) as the last line, with that outcome's status.
//   pelmar-pair link --key KEYFILE --server-version N HOST:PORT
//     Holds one TLS link to the paired unit at HOST:PORT (its «Отладка по Wi-Fi» address) and
//     is an adb server for that unit alone, on a port of 127.0.0.1 the system picks
//     (LinkServer.h): the carried adb client, pointed at it with
//     ADB_SERVER_SOCKET=tcp:127.0.0.1:PORT, lists the unit as HOST:PORT while the link is up
//     and runs its commands over the link, each as one adb stream, many at once. The first line
//     on standard output is "PORT <n>"; then "linked" and "down WORD" (LinkOutcomeWord.h), one
//     line per change; while down it tries again every 500 ms. host:version answers N. Ends,
//     closing the link, at EOF on standard input, at SIGTERM or SIGINT, or after host:kill.

#include "AdbKeyFile.h"
#include "AdbTlsLink.h"
#include "LinkServer.h"
#include "PairingClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

using namespace pelmar::pair;

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kExchangeTimeoutSeconds = 15;

int finish(const PairingAttempt &attempt)
{
    if (!attempt.detail.empty())
        std::fprintf(stderr, "%s\n", attempt.detail.c_str());
    std::fflush(stderr);
    if (attempt.result == PairingResult::Paired)
        std::printf("%s %s\n", wordOf(attempt.result), attempt.unitGuid.c_str());
    else
        std::printf("%s\n", wordOf(attempt.result));
    std::fflush(stdout);
    return static_cast<int>(attempt.result);
}

PairingAttempt failure(PairingResult result, std::string detail)
{
    PairingAttempt attempt;
    attempt.result = result;
    attempt.detail = std::move(detail);
    return attempt;
}

// Splits HOST:PORT or [HOST]:PORT.
bool splitAddress(const std::string &address, std::string &host, std::string &port)
{
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
        return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty();
}

enum class ConnectFailure { None, Refused, Unreachable };

// A connected socket, or -1 with why in failure and detail.
int connectTo(const std::string &host, const std::string &port, ConnectFailure &failure,
              std::string &detail)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses); error != 0) {
        failure = ConnectFailure::Unreachable;
        detail = "cannot resolve " + host + ": " + gai_strerror(error);
        return -1;
    }
    int lastError = 0;
    int connected = -1;
    for (addrinfo *address = addresses; address != nullptr && connected < 0;
         address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                              address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int error = 0;
        if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd waiting{fd, POLLOUT, 0};
                const int ready = poll(&waiting, 1, kConnectTimeoutMs);
                socklen_t length = sizeof(error);
                if (ready <= 0)
                    error = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error != 0) {
            lastError = error;
            close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval timeout{kExchangeTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        connected = fd;
    }
    freeaddrinfo(addresses);
    if (connected < 0) {
        failure = lastError == ECONNREFUSED ? ConnectFailure::Refused : ConnectFailure::Unreachable;
        detail = "cannot connect to " + host + ":" + port + ": " + std::strerror(lastError);
    }
    return connected;
}


int finishLink(const LinkRun &run)
{
    if (run.result == LinkResult::Done) {
        std::fwrite(run.output.data(), 1, run.output.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (!run.detail.empty())
        std::fprintf(stderr, "%s\n", run.detail.c_str());
    std::fflush(stderr);
    std::printf("%s\n", wordOf(run.result));
    std::fflush(stdout);
    return static_cast<int>(run.result);
}

LinkRun linkFailure(LinkResult result, std::string detail)
{
    LinkRun run;
    run.result = result;
    run.detail = std::move(detail);
    return run;
}

int runShell(const std::string &keyPath, const std::string &address, const std::string &command)
{
    std::string host, port;
    if (!splitAddress(address, host, port))
        return finishLink(linkFailure(LinkResult::Usage, "not an address HOST:PORT: " + address));
    std::string keyError;
    AdbKey key = loadOrCreateAdbKey(keyPath, keyError);
    if (!key.key)
        return finishLink(linkFailure(LinkResult::KeyError, keyError));
    return finishLink(
        runServiceOverTls(host, port, "shell:" + command, key.key.get(), key.certificatePem));
}

int runLink(const std::string &keyPath, const std::string &version, const std::string &address)
{
    LinkServerSetup setup;
    setup.serial = address;
    char *end = nullptr;
    const unsigned long number = std::strtoul(version.c_str(), &end, 10);
    if (version.empty() || *end != '\0' || number > 0xffff || !splitAddress(address, setup.host, setup.port))
        return finishLink(linkFailure(LinkResult::Usage,
                                      "usage: pelmar-pair link --key KEYFILE --server-version N "
                                      "HOST:PORT"));
    setup.serverVersion = static_cast<unsigned>(number);
    std::string keyError;
    AdbKey key = loadOrCreateAdbKey(keyPath, keyError);
    if (!key.key)
        return finishLink(linkFailure(LinkResult::KeyError, keyError));
    return serveLink(setup, key.key.get(), key.certificatePem);
}

}  // namespace

int main(int argc, char **argv)
{
    // A unit that closes the connection must give an error to read, not end the helper.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 6 && std::string(argv[1]) == "shell" && std::string(argv[2]) == "--key")
        return runShell(argv[3], argv[4], argv[5]);
    if (argc == 7 && std::string(argv[1]) == "link" && std::string(argv[2]) == "--key"
        && std::string(argv[4]) == "--server-version")
        return runLink(argv[3], argv[5], argv[6]);
    if (argc != 6 || std::string(argv[1]) != "pair" || std::string(argv[2]) != "--key")
        return finish(failure(PairingResult::Usage,
                              "usage: pelmar-pair pair --key KEYFILE HOST:PORT CODE\n"
                              "       pelmar-pair shell --key KEYFILE HOST:PORT COMMAND\n"
                              "       pelmar-pair link --key KEYFILE --server-version N HOST:PORT"));
    const std::string keyPath = argv[3];
    const std::string address = argv[4];
    // "-": the code is the first line of standard input, where no other user of the computer
    // can read it (an argument can be read by all while the helper runs).
    std::string code = argv[5];
    if (code == "-") {
        char line[64] = {};
        code = std::fgets(line, sizeof line, stdin) ? std::string(line) : std::string();
        if (!code.empty() && code.back() == '\n')
            code.pop_back();
    }

    // A code that is not six digits is never sent, and no connection is opened for it.
    if (!isPairingCode(code))
        return finish(failure(PairingResult::BadCode, "the code is not six digits"));
    std::string host, port;
    if (!splitAddress(address, host, port))
        return finish(failure(PairingResult::Usage, "not an address HOST:PORT: " + address));

    std::string keyError;
    AdbKey key = loadOrCreateAdbKey(keyPath, keyError);
    if (!key.key)
        return finish(failure(PairingResult::KeyError, keyError));

    ConnectFailure connectFailure = ConnectFailure::None;
    std::string detail;
    const int fd = connectTo(host, port, connectFailure, detail);
    if (fd < 0)
        return finish(failure(connectFailure == ConnectFailure::Refused ? PairingResult::Refused
                                                                        : PairingResult::Unreachable,
                              detail));
    const PairingAttempt attempt = pairOverSocket(fd, code, key.key.get(), key.certificatePem, key.publicKeyLine);
    close(fd);
    return finish(attempt);
}
