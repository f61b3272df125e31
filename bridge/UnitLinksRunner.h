#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/TrackedDevice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// The runner a road gets when units are served by links of the installer's own (a paired unit
// in «Отладка по Wi-Fi», which the carried server cannot carry): each link is a server of its
// own, for exactly one unit, reached through a gate of its own. This one decides by the unit:
//   -s SERIAL …        of a linked unit: that link's runner; of any other unit: the main one
//   devices [-l]       both: the main runner's listing, with every linked unit's line taken
//                      from its link instead (a main server that names the same address, a
//                      plain connect of another program's, is not asked for it: commands for
//                      that serial go to the link); a link that cannot list (down, or its gate
//                      refused) lists nothing, so its unit is not there
//   anything else      the main runner (start-server, connect, disconnect, kill-server)
// A main listing that failed stays the answer as it is, with its status: the road reads that
// failure (another program's server, no server) as it always does.
class UnitLinksRunner final : public CommandRunner
{
public:
    struct Link
    {
        // The unit's serial on its link: the address it was linked at (HOST:PORT).
        QString serial;
        std::shared_ptr<CommandRunner> runner;
    };

    UnitLinksRunner(std::shared_ptr<CommandRunner> main, QList<Link> links);

    CommandResult run(const QStringList &arguments) override;

private:
    CommandResult listing(const QStringList &arguments);

    std::shared_ptr<CommandRunner> m_main;
    QList<Link> m_links;
};

// The same rule for the listings that trackers follow: the main server's listing without the
// serials that links serve, then each link's own unit, from that link's listing alone.
using LinkListing = std::pair<QString, QList<TrackedDevice>>;
QList<TrackedDevice> listingWithLinks(const QList<TrackedDevice> &main,
                                      const QList<LinkListing> &links);
