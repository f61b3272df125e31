#include "app/AnnouncedUnitFinder.h"

#include "app/WorkerThreads.h"
#include "bridge/AdbProcessRunner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>

#include <utility>

QString browseAnnouncements(const AnnouncedUnitFinder::Launcher &launcher, const WorkStopFlag &stop,
                            const QString &serviceType)
{
    std::unique_ptr<CommandRunner> runner = launcher ? launcher(stop) : nullptr;
    if (!runner)
        return {};
    // A browse stopped at the deadline answers with no output of its own; what it had printed
    // by then comes through the observer.
    QByteArray seen;
    runner->observeOutput([&seen](const QByteArray &soFar) { seen = soFar; });
    const CommandResult result = runner->run(avahiBrowseArguments(serviceType));
    QString printed = seen.isEmpty() ? result.output : QString::fromUtf8(seen);
    // A line cut by the stop must not run into the next browse's first line.
    if (!printed.isEmpty() && !printed.endsWith(QLatin1Char('\n')))
        printed += QLatin1Char('\n');
    return printed;
}

AnnouncedUnitFinder::AnnouncedUnitFinder(WorkerThreads &workers, Launcher launcher,
                                         std::chrono::milliseconds lookTime, QObject *parent)
    : QObject(parent), m_workers(workers), m_launcher(std::move(launcher)), m_lookTime(lookTime)
{
}

AnnouncedUnitFinder::~AnnouncedUnitFinder()
{
    stop();
}

void AnnouncedUnitFinder::stop()
{
    for (const WorkStopFlag &stop : m_stops) {
        if (stop)
            stop->quit();
    }
}

AnnouncedUnitFinder::Launcher AnnouncedUnitFinder::avahiLauncher(const QStringList &folders)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("avahi-browse"), folders);
    if (tool.isEmpty())
        return [](WorkStopFlag) { return std::unique_ptr<CommandRunner>(); };
    return [tool](WorkStopFlag stop) -> std::unique_ptr<CommandRunner> {
        return std::make_unique<AdbProcessRunner>(tool, std::move(stop));
    };
}

void AnnouncedUnitFinder::look()
{
    if (m_looking)
        return;
    m_looking = true;
    m_browsesRunning = kBrowses;
    const WorkStop::Clock::time_point deadline = WorkStop::Clock::now() + m_lookTime;
    const char *const types[kBrowses] = {kPairingServiceType, kConnectServiceType};
    for (int i = 0; i < kBrowses; ++i) {
        m_printed[i].clear();
        m_stops[i] = std::make_shared<WorkStop>(deadline);
        // The report goes to the application, which outlives every worker, and reaches the
        // finder only if it still exists: a finder that goes (the dialog closed) does not wait
        // for its browses, which its stops end within the runner's wait slice.
        m_workers.run(
            QCoreApplication::instance(),
            [launcher = m_launcher, stop = m_stops[i], type = QString::fromLatin1(types[i])] {
                return browseAnnouncements(launcher, stop, type);
            },
            [finder = QPointer<AnnouncedUnitFinder>(this), i](QString printed) {
                if (finder)
                    finder->browseEnded(i, std::move(printed));
            });
    }
}

void AnnouncedUnitFinder::browseEnded(int browse, QString printed)
{
    m_printed[browse] = std::move(printed);
    m_stops[browse].reset();
    if (--m_browsesRunning > 0)
        return;
    m_looking = false;
    // Read in one order whichever browse ended first, so that the units come in the same
    // order for the same network.
    emit found(announcedUnits(m_printed[0] + m_printed[1]));
}
