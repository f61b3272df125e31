#include "AdbTlsLink.h"

#include "UnitLink.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pelmar::pair {
namespace {

using namespace packet;

constexpr uint32_t kLocalId = 1;
// What this one-shot client offers: it speaks none of the services that go with features
// (shell_v2 and the like), so it offers none.
constexpr char kShellBanner[] = "host::features=";

LinkRun failed(LinkResult result, std::string detail)
{
    LinkRun run;
    run.result = result;
    run.detail = std::move(detail);
    return run;
}

// Waits for the link's socket (or its deadline) and moves it on.
bool step(UnitLink &link, std::vector<Message> &received)
{
    if (!link.hasBufferedInput()) {
        pollfd waiting{link.fd(), link.pollEvents(), 0};
        const auto left = link.deadline() - UnitLink::Clock::now();
        const int timeout =
            link.deadline() == UnitLink::Clock::time_point::max()
                ? -1
                : static_cast<int>(std::clamp<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 0,
                      60000));
        if (::poll(&waiting, 1, timeout) < 0 && errno != EINTR)
            return false;
    }
    link.advance(received);
    return link.phase() != UnitLink::Phase::Failed;
}

}  // namespace

LinkRun runServiceOverTls(const std::string &host, const std::string &port,
                          const std::string &service, EVP_PKEY *key,
                          const std::string &certificatePem)
{
    UnitLink link(key, certificatePem, kShellBanner);
    link.start(host, port);
    std::vector<Message> received;
    while (link.phase() != UnitLink::Phase::Up) {
        if (link.phase() == UnitLink::Phase::Failed || !step(link, received))
            return failed(link.failure(), link.detail());
    }
    LinkRun run;
    run.banner = link.banner();
    link.send({kOpen, kLocalId, 0, service + '\0'});

    uint32_t remoteId = 0;
    for (;;) {
        for (const Message &message : received) {
            if (message.arg1 != kLocalId)
                continue;  // not our stream
            if (message.command == kOkay) {
                remoteId = message.arg0;
            } else if (message.command == kWrte) {
                run.output += message.payload;
                link.send({kOkay, kLocalId, message.arg0, {}});
            } else if (message.command == kClse) {
                if (remoteId == 0)
                    return failed(LinkResult::ServiceRefused, "the unit refused " + service);
                link.send({kClse, kLocalId, message.arg0, {}});
                // The CLSE goes out before the close.
                std::vector<Message> rest;
                while (link.pendingOutput() > 0 && step(link, rest)) {
                }
                link.close();
                run.result = LinkResult::Done;
                return run;
            }
        }
        received.clear();
        // Checked after the messages: the unit's last WRTE and CLSE may come with its close.
        if (link.phase() == UnitLink::Phase::Failed)
            return failed(LinkResult::Dropped,
                          "the connection ended inside the stream: " + link.detail());
        if (!step(link, received) && link.phase() != UnitLink::Phase::Failed)
            return failed(LinkResult::Dropped, "cannot wait for the unit");
    }
}

}  // namespace pelmar::pair
