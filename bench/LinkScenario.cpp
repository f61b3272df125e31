#include "Log.h"
#include "Options.h"
#include "Product.h"
#include "Report.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "bridge/DeviceDiscovery.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace bench {

#ifdef BENCH_PAIR_PATH
namespace {

// The unit's scan run through the adb client whose server the process environment names:
// the command lines it ran, checked to have found the one unit.
QList<QStringList> recordScan(const Options &options, const QString &route)
{
    RecordingRunner recorder(options.tool());
    const ScanResult recorded = scanDevices(recorder, kPackage, kService);
    if (recorded.ready.size() != 1)
        fail(QStringLiteral("the scan %1 found %2 devices").arg(route).arg(recorded.ready.size()));
    return recorder.calls;
}

QString nextLine(QProcess &process)
{
    const QDeadlineTimer deadline(20000);
    while (!process.canReadLine() && !deadline.hasExpired()
           && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return QString::fromUtf8(process.readLine()).trimmed();
}

} // namespace
#endif

void benchLinkScan(const Options &options, Report &report)
{
#ifdef BENCH_PAIR_PATH
    progress(QStringLiteral("scan over the installer's link, and over the real adb server"));
    // One unit in «Отладка по Wi-Fi»: its TLS port for the link, and its plain port, which the
    // real server of the bench connects to as to a unit of «ADB по сети».
    QJsonArray units = headUnits(1);
    QJsonObject unit = units.at(0).toObject();
    unit.insert(QStringLiteral("wireless_debugging"), true);
    unit.insert(QStringLiteral("pairing_code"), QStringLiteral("482913"));
    units.replace(0, unit);
    Simulator sim(QStringLiteral("link-scan"), units, true, options.tool());
    const QString serial = QStringLiteral("HU1BENCH");

    QTemporaryDir keyHome;
    const QString key = keyHome.filePath(QStringLiteral("adbkey"));
    QProcess pair;
    pair.start(QStringLiteral(BENCH_PAIR_PATH),
               {QStringLiteral("pair"), QStringLiteral("--key"), key,
                sim.process().pairingAddress(serial), sim.process().pairingCode(serial)});
    if (!pair.waitForFinished(30000) || pair.exitCode() != 0)
        fail(QStringLiteral("pelmar-pair pair: ") + QString::fromUtf8(pair.readAll()));

    QProcess link;
    link.start(QStringLiteral(BENCH_PAIR_PATH),
               {QStringLiteral("link"), QStringLiteral("--key"), key,
                QStringLiteral("--server-version"), QStringLiteral("41"),
                sim.process().wirelessAddress(serial)});
    const QString portLine = nextLine(link);
    if (!portLine.startsWith(QLatin1String("PORT ")) || nextLine(link) != u"linked")
        fail(QStringLiteral("pelmar-pair link did not link: ") + portLine);
    const QString linkSocket = QStringLiteral("tcp:127.0.0.1:") + portLine.mid(5);

    const QList<QStringList> serverCalls = recordScan(options, QStringLiteral("through the server"));
    const QString serverScript = writeScript(
        QDir(options.work).filePath(QStringLiteral("scan-plain-tcp-server.sh")), options.tool(),
        sim.scriptEnvironment, serverCalls);
    // ADB_SERVER_SOCKET goes before ANDROID_ADB_SERVER_PORT in the client.
    qputenv("ADB_SERVER_SOCKET", linkSocket.toLatin1());
    const QList<QStringList> linkCalls = recordScan(options, QStringLiteral("over the link"));
    qunsetenv("ADB_SERVER_SOCKET");
    const QString linkScript = writeScript(
        QDir(options.work).filePath(QStringLiteral("scan-link.sh")), options.tool(),
        QStringLiteral("unset ANDROID_ADB_SERVER_PORT\nexport ADB_SERVER_SOCKET='%1'\n")
            .arg(linkSocket),
        linkCalls);

    runScriptMs(linkScript);  // warm-up, unmeasured
    runScriptMs(serverScript);
    QList<double> overLink, overServer;
    for (int i = 0; i < options.reps; ++i) {
        overLink.append(runScriptMs(linkScript));
        overServer.append(runScriptMs(serverScript));
    }

    link.closeWriteChannel();  // the link ends at the end of its input
    if (!link.waitForFinished(10000))
        fail(QStringLiteral("pelmar-pair link did not end at the end of its input"));

    const Stats l = stats(overLink), s = stats(overServer);
    const double ratio = l.median / s.median;
    report.add({QStringLiteral("Scan of 1 head unit (%1 adb runs) over the installer's TLS link, "
                               "against the real server to the unit over plain TCP")
                    .arg(linkCalls.size()),
                fmtStats(l, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(l.min / s.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.1"), ratio <= 1.1});
#else
    Q_UNUSED(options);
    Q_UNUSED(report);
    progress(QStringLiteral("no pelmar-pair in this build: no scan over the link"));
#endif
}

} // namespace bench
