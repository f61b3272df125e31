#include "bridge/UnitLinksRunner.h"

#include "bridge/DeviceListing.h"

#include <algorithm>
#include <utility>

namespace {

bool isListing(const QStringList &arguments)
{
    return arguments == QStringList{QStringLiteral("devices")}
           || arguments == QStringList{QStringLiteral("devices"), QStringLiteral("-l")};
}

// The serial a listing's line names: its first word (`devices` puts a tab after it, `devices -l`
// pads it with spaces).
QString serialOfLine(const QString &line)
{
    return line.simplified().section(QLatin1Char(' '), 0, 0);
}

} // namespace

UnitLinksRunner::UnitLinksRunner(std::shared_ptr<CommandRunner> main, QList<Link> links)
    : m_main(std::move(main)), m_links(std::move(links))
{
}

CommandResult UnitLinksRunner::run(const QStringList &arguments)
{
    if (arguments.size() >= 2 && arguments.at(0) == QLatin1String("-s")) {
        for (const Link &link : std::as_const(m_links)) {
            if (link.serial == arguments.at(1))
                return link.runner->run(arguments);
        }
        return m_main->run(arguments);
    }
    if (isListing(arguments) && !m_links.isEmpty())
        return listing(arguments);
    return m_main->run(arguments);
}

CommandResult UnitLinksRunner::listing(const QStringList &arguments)
{
    CommandResult merged = m_main->run(arguments);
    if (merged.status != 0 || !merged.textValid)
        return merged;
    const auto linked = [this](const QString &serial) {
        return std::any_of(m_links.begin(), m_links.end(),
                           [&serial](const Link &link) { return link.serial == serial; });
    };
    // The main listing as it came (the server's start-up notice and the heading among it),
    // less the lines of linked serials; the links' lines after its last unit.
    QStringList lines;
    bool headingSeen = false;
    for (const QString &line : merged.output.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        if (headingSeen && linked(serialOfLine(line)))
            continue;
        if (line.startsWith(QLatin1String("List of devices attached")))
            headingSeen = true;
        lines.append(line);
    }
    for (const Link &link : std::as_const(m_links)) {
        const CommandResult own = link.runner->run(arguments);
        if (own.status != 0 || !own.textValid)
            continue;
        bool ownHeadingSeen = false;
        for (const QString &line : own.output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("List of devices attached"))) {
                ownHeadingSeen = true;
                continue;
            }
            // Only the link's own unit: a link serves exactly one.
            if (ownHeadingSeen && serialOfLine(line) == link.serial)
                lines.append(line);
        }
    }
    merged.output = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    return merged;
}

QList<TrackedDevice> listingWithLinks(const QList<TrackedDevice> &main,
                                      const QList<LinkListing> &links)
{
    QList<TrackedDevice> merged;
    for (const TrackedDevice &device : main) {
        const bool linked = std::any_of(links.begin(), links.end(), [&device](const LinkListing &link) {
            return link.first == device.serial;
        });
        if (!linked)
            merged.append(device);
    }
    for (const auto &[serial, listing] : links) {
        for (const TrackedDevice &device : listing) {
            if (device.serial == serial)
                merged.append(device);
        }
    }
    return merged;
}
