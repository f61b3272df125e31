#include "BenchWindow.h"
#include "Log.h"
#include "Options.h"
#include "Product.h"
#include "Report.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceDiscovery.h"

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"
#include "view/WindowTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QThread>

namespace bench {

namespace {

const QString kSerial = QStringLiteral("HU1BENCH");

// The unit on a port of its own on the device side of the transport, as a car on the network,
// behind a real adb server of the bench's own that has not connected to it: the installer
// connects, as the owner's "Подключить" does. The adb client of this process and of its
// children is pointed at that server while it lives.
class NetworkUnit
{
public:
    explicit NetworkUnit(const QString &tool)
        : m_process(QStringLiteral(BENCH_SIM_PATH),
                    QJsonDocument(QJsonObject{{QStringLiteral("units"), headUnits(1)}}).toJson(),
                    options()),
          m_server(tool)
    {
        if (!m_process.isRunning())
            fail(QStringLiteral("headunit-sim (wifi): %1").arg(m_process.startError()));
        QString error;
        if (!m_server.start(&error))
            fail(QStringLiteral("adb server (wifi): %1").arg(error));
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_server.port()));
    }
    ~NetworkUnit()
    {
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        if (!m_server.stop())
            fail(QStringLiteral("the bench's adb server still listens on port %1").arg(m_server.port()));
        m_process.stop();
    }
    NetworkUnit(const NetworkUnit &) = delete;
    NetworkUnit &operator=(const NetworkUnit &) = delete;

    QString address() const { return m_process.unitAddress(kSerial); }
    void command(const QString &line)
    {
        QString error;
        if (!m_process.command(line, &error))
            fail(QStringLiteral("headunit-sim refused \"%1\": %2").arg(line, error));
    }
    // Another program connects the unit, and waits until the server lists it ready.
    void connectAsAnotherProgram()
    {
        m_server.adb({QStringLiteral("connect"), address()});
        waitForState(QStringLiteral("device"));
    }
    // Another program ends the server's connection to the unit.
    void disconnect() { m_server.adb({QStringLiteral("disconnect"), address()}); }
    // Waits until the server lists the unit in state (empty: not at all); fails after 30 s.
    void waitForState(const QString &state) const
    {
        QElapsedTimer clock;
        clock.start();
        while (m_server.stateOf(address()) != state) {
            if (clock.hasExpired(30000))
                fail(QStringLiteral("the server does not list %1 %2: \"%3\"")
                         .arg(address(), state.isEmpty() ? QStringLiteral("gone") : state, listing()));
            QThread::msleep(20);
        }
    }
    // The bash lines that point the script's adb at the same server.
    QString scriptEnvironment() const
    {
        return QStringLiteral("unset ADB_SERVER_SOCKET\nexport ANDROID_ADB_SERVER_PORT=%1\n")
            .arg(m_server.port());
    }
    // The server's own listing, as `adb devices` prints it, for a failure's diagnosis.
    QString listing() const
    {
        return QString::fromUtf8(m_server.adb({QStringLiteral("devices")}).out).trimmed();
    }

private:
    static headunit_sim::SimulatorProcess::Options options()
    {
        headunit_sim::SimulatorProcess::Options o;
        o.timeLimitSeconds = 0;
        o.record = false;
        o.units = true;
        return o;
    }

    headunit_sim::SimulatorProcess m_process;
    headunit_sim::RealAdbServer m_server;
};

// Runs the event loop until the badge reads text (or, with reads false, no longer does) and
// the window is idle; answers the moment the badge changed. Fails the bench after 30 s, saying
// what the window showed and what the server listed then.
Moment waitForBadge(BenchWindow &window, const NetworkUnit &unit, const QString &text,
                    bool reads = true)
{
    QElapsedTimer clock;
    clock.start();
    const auto shown = [&] { return (window.probe.statusBadge()->text() == text) == reads; };
    while (!shown()) {
        if (clock.hasExpired(30000))
            fail(QStringLiteral("the badge did not %1 \"%2\"; the badge: \"%3\"; the log: \"%4\"; "
                                "the server's listing: \"%5\"")
                     .arg(reads ? QStringLiteral("come to") : QStringLiteral("leave"), text,
                          window.probe.statusBadge()->text(),
                          window.probe.logView()->toPlainText(), unit.listing()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const Moment at = Moment::now();
    while (window.probe.operations().isBusy()) {
        if (clock.hasExpired(30000))
            fail(QStringLiteral("the window stayed busy"));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return at;
}

} // namespace

void benchWifi(const Options &options, Report &report)
{
    const int rounds = options.smoke ? 2 : 10;
    progress(QStringLiteral("Wi-Fi, %1 rounds per repetition").arg(rounds));
    const QString tool = QStringLiteral(BENCH_RESOURCE_DIR "/adb");
    NetworkUnit unit(tool);
    const QString ready = WindowTexts::kHeadUnitReadyBadge;

    // The baseline: the same `adb connect` and then one scan of the unit, its command lines run
    // by bash (recorded with the unit connected by the bench, as another program would).
    unit.connectAsAnotherProgram();
    RecordingRunner recorder(tool);
    if (scanDevices(recorder, kPackage, kService).ready.size() != 1)
        fail(QStringLiteral("the recorded scan of the network unit did not find it ready"));
    unit.disconnect();
    unit.waitForState(QString());
    const QString script =
        writeScript(QDir(options.work).filePath(QStringLiteral("wifi-connect-scan.sh")), tool,
                    unit.scriptEnvironment(),
                    QList<QStringList>{AdbCommands::connectUnit(unit.address())} + recorder.calls);

    QList<double> connects, baselines, drops, returns;
    for (int rep = 0; rep < options.reps; ++rep) {
        // The script's rounds come first, while no window follows the server: the window
        // would scan what the script connects, and the two would share the cores.
        for (int round = 0; round < rounds; ++round) {
            baselines.append(runScriptMs(script));
            unit.waitForState(QStringLiteral("device"));
            unit.disconnect();
            unit.waitForState(QString());
        }
        BenchWindow window(options.resources, BenchWindow::Launch::AsInstaller);
        for (int round = 0; round < rounds; ++round) {
            // The owner's "Подключить" to the badge saying the unit is ready.
            const Moment asked = Moment::now();
            window.delegate.connectOverWifi(unit.address());
            connects.append(ms(waitForBadge(window, unit, ready).wallNs - asked.wallNs));
            // Its connection dropped, and back.
            unit.command(QStringLiteral("unplug ") + kSerial);
            const Moment dropped = Moment::now();
            drops.append(ms(waitForBadge(window, unit, ready, false).wallNs - dropped.wallNs));
            unit.command(QStringLiteral("plug ") + kSerial);
            const Moment back = Moment::now();
            returns.append(ms(waitForBadge(window, unit, ready).wallNs - back.wallNs));
            // Ended by another program, so that the next round connects afresh.
            unit.disconnect();
            waitForBadge(window, unit, WindowTexts::kConnectCarBadge);
        }
    }
    const Stats connect = stats(connects), baseline = stats(baselines);
    const double ratio = connect.median / baseline.median;
    report.add({QStringLiteral("Wi-Fi: the owner's connect to the badge showing the unit, "
                               "against the same adb connect and one scan of the unit (%1 adb runs)")
                    .arg(recorder.calls.size() + 1),
                fmtStats(connect, QStringLiteral("ms")), fmtStats(baseline, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(connect.min / baseline.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.2"), ratio <= 1.2});
    const Stats drop = stats(drops), back = stats(returns);
    report.add({QStringLiteral("Wi-Fi: the unit's connection dropped to the badge no longer "
                               "showing it ready"),
                fmtStats(drop, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("every one within 2 s"), drop.max <= 2000});
    report.add({QStringLiteral("Wi-Fi: the unit back on the network to the badge showing it "
                               "ready"),
                fmtStats(back, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("every one within 2 s"), back.max <= 2000});
}

} // namespace bench
