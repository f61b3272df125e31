// headunit-sim-pairing: one opening of a simulated unit's pairing dialog («Подключить
// устройство с помощью кода подключения»), started by headunit-sim for a unit in «Отладка по
// Wi-Fi». A program of its own because it links Android's BoringSSL (its SPAKE2 is the one adbd
// pairs with) and headunit-sim links OpenSSL, whose symbols BoringSSL shares.
//
//   headunit-sim-pairing --code CODE --guid GUID [--closes-midway]
//   headunit-sim-pairing --connect-port UNITPORT --keys FILE
//
// The second form serves the unit's debugging port in this mode (TlsConnectPort.h) and prints
// "CONNECT <port>".
//
// Listens on a free port of 127.0.0.1 and prints "PAIRING <port>"; serves one attempt, as the
// dialog closes after one; prints "PAIRED <host's adb public-key line>" or "FAILED <why>", and
// exits (0 paired, 1 not). Ends without an attempt on SIGTERM.

#include "PairingServer.h"
#include "TlsConnectPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace headunit_sim::pairing;

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--connect-port" && std::string(argv[3]) == "--keys")
        return serveConnectPort(static_cast<unsigned short>(std::stoul(argv[2])), argv[4]);
    std::string code, guid;
    ScreenBehaviour behaviour = ScreenBehaviour::Pairs;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--code" && i + 1 < argc)
            code = argv[++i];
        else if (option == "--guid" && i + 1 < argc)
            guid = argv[++i];
        else if (option == "--closes-midway")
            behaviour = ScreenBehaviour::ClosesMidway;
        else {
            std::fprintf(stderr, "usage: headunit-sim-pairing --code CODE --guid GUID "
                                 "[--closes-midway]\n");
            return 2;
        }
    }
    if (code.empty() || guid.empty()) {
        std::fprintf(stderr, "headunit-sim-pairing: --code and --guid are required\n");
        return 2;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "headunit-sim-pairing: cannot listen: %s\n", std::strerror(errno));
        return 2;
    }
    std::printf("PAIRING %u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);

    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // One attempt: the dialog is gone, nothing listens any more.
    ::close(listener);
    if (fd < 0)
        return 1;
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const PairingServed served = servePairing(fd, code, guid, behaviour);
    ::close(fd);
    if (served.paired)
        std::printf("PAIRED %s\n", served.hostKeyLine.c_str());
    else
        std::printf("FAILED %s\n", served.failure.c_str());
    std::fflush(stdout);
    return served.paired ? 0 : 1;
}
