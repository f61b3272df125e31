#include "BenchWindow.h"
#include "Log.h"
#include "Options.h"
#include "Product.h"
#include "Report.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "bridge/DeviceDiscovery.h"

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"
#include "ui/MainWindow.h"
#include "ui/WifiConnectDialog.h"
#include "view/WindowTexts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace bench {

#ifdef BENCH_PAIR_PATH
namespace {

const QString kSerial = QStringLiteral("HU1BENCH");
// What the unit holds (SimulatedUnits.cpp), as the card shows it once read.
const QString kAndroidRow = QStringLiteral("Android 11  ·  API 30");
const QString kBuildRow = QStringLiteral("LI-OS 5.2.1");

QString quoted(const QString &word)
{
    QString text = word;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The unit in «Отладка по Wi-Fi», played by the simulator on ports of its own (its pairing
// dialog and its TLS debugging port), and a real adb server of the bench's own as the
// computer's server, with no unit on it: the owner's computer with nothing on its cable.
class WirelessUnit
{
public:
    explicit WirelessUnit(const QString &tool)
        : m_process(QStringLiteral(BENCH_SIM_PATH), configuration(), options()), m_server(tool)
    {
        if (!m_process.isRunning())
            fail(QStringLiteral("headunit-sim (pairing): %1").arg(m_process.startError()));
        QString error;
        if (!m_server.start(&error))
            fail(QStringLiteral("adb server (pairing): %1").arg(error));
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_server.port()));
    }
    ~WirelessUnit()
    {
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        if (!m_server.stop())
            fail(QStringLiteral("the bench's adb server still listens on port %1").arg(m_server.port()));
        m_process.stop();
    }
    WirelessUnit(const WirelessUnit &) = delete;
    WirelessUnit &operator=(const WirelessUnit &) = delete;

    QString unitAddress() const { return m_process.wirelessAddress(kSerial); }

    // The unit as the owner finds it before a pairing: no key kept («Отменить авторизацию»),
    // its dialog «Подключить устройство с помощью кода подключения» opened anew. Answers the
    // dialog's address and code.
    std::pair<QString, QString> openPairingDialog()
    {
        command(QStringLiteral("forget-pairing ") + kSerial);
        command(QStringLiteral("pairing-open ") + kSerial);
        QString shown, error;
        if (!m_process.query(QStringLiteral("pairing-code ") + kSerial, &shown, &error))
            fail(QStringLiteral("headunit-sim shows no pairing code: ") + error);
        const QStringList words = shown.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2)
            fail(QStringLiteral("headunit-sim's pairing code: \"%1\"").arg(shown));
        return {words.at(0), words.at(1)};
    }
    int pairedKeys()
    {
        QString keys, error;
        if (!m_process.query(QStringLiteral("paired-keys ") + kSerial, &keys, &error))
            fail(QStringLiteral("headunit-sim's paired keys: ") + error);
        return keys.toInt();
    }

private:
    void command(const QString &line)
    {
        QString error;
        if (!m_process.command(line, &error))
            fail(QStringLiteral("headunit-sim refused \"%1\": %2").arg(line, error));
    }
    static QByteArray configuration()
    {
        QJsonArray units = headUnits(1);
        QJsonObject unit = units.at(0).toObject();
        // No fixed code: the dialog shows six new digits each time it opens, as a unit does.
        unit.insert(QStringLiteral("wireless_debugging"), true);
        units.replace(0, unit);
        return QJsonDocument(QJsonObject{{QStringLiteral("units"), units}}).toJson();
    }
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

QString nextLine(QProcess &process)
{
    const QDeadlineTimer deadline(20000);
    while (!process.canReadLine() && !deadline.hasExpired()
           && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return QString::fromUtf8(process.readLine()).trimmed();
}

// The command lines of one scan of the unit over a link of the helper's, recorded once with a
// key of the bench's own (the lines name the unit by its address, the same at every link).
QList<QStringList> recordScanOverLink(const Options &options, const QString &helper,
                                      WirelessUnit &unit)
{
    const auto [pairingAddress, code] = unit.openPairingDialog();
    QTemporaryDir keyHome;
    const QString key = keyHome.filePath(QStringLiteral("adbkey"));
    QProcess pair;
    pair.start(helper,
               {QStringLiteral("pair"), QStringLiteral("--key"), key, pairingAddress, code});
    if (!pair.waitForFinished(30000) || pair.exitCode() != 0)
        fail(QStringLiteral("pelmar-pair pair: ") + QString::fromUtf8(pair.readAll()));
    QProcess link;
    link.start(helper,
               {QStringLiteral("link"), QStringLiteral("--key"), key,
                QStringLiteral("--server-version"), QStringLiteral("41"), unit.unitAddress()});
    const QString portLine = nextLine(link);
    if (!portLine.startsWith(QLatin1String("PORT ")) || nextLine(link) != u"linked")
        fail(QStringLiteral("pelmar-pair link did not link: ") + portLine);
    qputenv("ADB_SERVER_SOCKET", QStringLiteral("tcp:127.0.0.1:%1").arg(portLine.mid(5)).toLatin1());
    RecordingRunner recorder(options.tool());
    const ScanResult recorded = scanDevices(recorder, kPackage, kService);
    qunsetenv("ADB_SERVER_SOCKET");
    if (recorded.ready.size() != 1)
        fail(QStringLiteral("the scan over the link found %1 devices").arg(recorded.ready.size()));
    link.closeWriteChannel(); // the link ends at the end of its input
    if (!link.waitForFinished(10000))
        fail(QStringLiteral("pelmar-pair link did not end at the end of its input"));
    return recorder.calls;
}

// The baseline of one round: bash pairs with the helper (the code on its standard input, a key
// it makes in a folder of the round's own), starts the helper's link and reads its "linked",
// then runs the scan's command lines through it. Its clock stops after the last one.
QString writePairingScript(const QString &path, const QString &tool, const QString &helperPath,
                           const QString &key,
                           const QString &pairingAddress, const QString &code,
                           const QString &unitAddress, const QList<QStringList> &scan)
{
    const QString helper = quoted(helperPath);
    QString text = QStringLiteral("#!/usr/bin/env bash\n# Generated by pelmar_bench.\nunset TERM\n"
                                  "unset ANDROID_ADB_SERVER_PORT\nt0=$EPOCHREALTIME\n");
    text += QStringLiteral("printf '%s\\n' %1 | %2 pair --key %3 %4 - >/dev/null 2>&1 || exit 3\n")
                .arg(quoted(code), helper, quoted(key), quoted(pairingAddress));
    text += QStringLiteral("coproc LINK { exec %1 link --key %2 --server-version 41 %3 2>/dev/null; }\n"
                           "lin=${LINK[0]} lout=${LINK[1]} lpid=$LINK_PID\n"
                           "read -r port <&$lin || exit 4\nread -r said <&$lin || exit 4\n"
                           "[ \"$said\" = linked ] || exit 5\n"
                           "export ADB_SERVER_SOCKET=\"tcp:127.0.0.1:${port#PORT }\"\n")
                .arg(helper, quoted(key), quoted(unitAddress));
    for (const QStringList &call : scan) {
        text += quoted(tool);
        for (const QString &word : call)
            text += QLatin1Char(' ') + quoted(word);
        text += QStringLiteral(" </dev/null >/dev/null 2>&1\n");
    }
    text += QStringLiteral("t1=$EPOCHREALTIME\nexec {lout}>&-\nwait $lpid\necho \"$t0 $t1\"\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + path);
    file.write(text.toUtf8());
    return path;
}

// A user of the installer who never paired: settings and data folders of their own (the
// installer's key is made anew in the latter), the user's own put back at the end.
class FreshUser
{
public:
    explicit FreshUser(const QString &originalConfig) : m_originalConfig(originalConfig)
    {
        if (!m_home.isValid())
            fail(QStringLiteral("no folder for a fresh user"));
        m_originalData = qgetenv("XDG_DATA_HOME");
        m_hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_home.filePath(QStringLiteral("config")));
    }
    ~FreshUser()
    {
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_originalData);
        else
            qunsetenv("XDG_DATA_HOME");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_originalConfig);
    }
    FreshUser(const FreshUser &) = delete;
    FreshUser &operator=(const FreshUser &) = delete;

    QString keyPath() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("adbkey"));
    }

private:
    QTemporaryDir m_home;
    QString m_originalConfig;
    QByteArray m_originalData;
    bool m_hadData = false;
};

// The window shows the unit read over the link: the badge says it is ready, the popup lists
// it, and the card holds what the unit holds.
bool unitShown(BenchWindow &window, const QString &unitAddress)
{
    const auto row = [&](const char *key) {
        QLabel *label = window.probe.infoLabels().value(QString::fromLatin1(key));
        return label ? label->text() : QString();
    };
    return window.probe.statusBadge()->text() == WindowTexts::kHeadUnitReadyBadge
           && window.probe.popupItems().filter(unitAddress).size() == 1
           && row("android") == kAndroidRow && row("build") == kBuildRow;
}

// One round in the window, from the owner's "Подключить" to the unit shown, and where its time
// went: to the pairing's report, then to the link's "linked", then to the unit shown.
struct WindowRound
{
    double totalMs = 0;
    double pairedMs = 0;
    double linkedMs = 0;
    double shownMs = 0;
};

// One round in the window: the owner's "Подключить" in the Wi-Fi dialog's way by code, with
// the dialog's address and code and the unit's address, to the window showing the unit.
WindowRound pairInTheWindow(BenchWindow &window, const QString &pairingAddress, const QString &code,
                       const QString &unitAddress)
{
    Moment asked, paired, linked;
    const QMetaObject::Connection pairedSeen =
        QObject::connect(&window.delegate, &AppDelegate::pairingReported, [&] {
            if (!paired.isSet())
                paired = Moment::now();
        });
    const QMetaObject::Connection linkedSeen =
        QObject::connect(&window.delegate, &AppDelegate::linkStateReported, [&] {
            if (!linked.isSet())
                linked = Moment::now();
        });
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<WifiConnectDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        dialog->codeWayButton()->click();
        dialog->pairingAddressField()->setText(pairingAddress);
        dialog->codeField()->setText(code);
        dialog->unitAddressField()->setText(unitAddress);
        asked = Moment::now();
        dialog->connectButton()->click();
    });
    window.probe.window()->wifiConnectButton()->click();
    if (!dialogSeen || !asked.isSet())
        fail(QStringLiteral("the Wi-Fi dialog did not open"));
    QElapsedTimer clock;
    clock.start();
    while (!unitShown(window, unitAddress)) {
        if (clock.hasExpired(30000))
            fail(QStringLiteral("the window did not show the paired unit; the badge: \"%1\"; "
                                "the popup: \"%2\"; the log: \"%3\"")
                     .arg(window.probe.statusBadge()->text(),
                          window.probe.popupItems().join(QStringLiteral(", ")),
                          window.probe.logView()->toPlainText()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const Moment shown = Moment::now();
    while (window.probe.isBusy()) {
        if (clock.hasExpired(30000))
            fail(QStringLiteral("the window stayed busy"));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QObject::disconnect(pairedSeen);
    QObject::disconnect(linkedSeen);
    if (!paired.isSet() || !linked.isSet())
        fail(QStringLiteral("the unit was shown without the pairing's report or the link's word"));
    return {ms(shown.wallNs - asked.wallNs), ms(paired.wallNs - asked.wallNs),
            ms(linked.wallNs - paired.wallNs), ms(shown.wallNs - linked.wallNs)};
}

} // namespace
#endif

void benchPairing(const Options &options, Report &report)
{
#ifdef BENCH_PAIR_PATH
    progress(QStringLiteral("pairing by code to the unit shown over the installer's link"));
    const QString originalConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The helper the installer runs, where it runs it from; the bash rounds run the same file.
    const QString helper = QDir(options.resources).filePath(QStringLiteral("pelmar-pair"));
    if (!QFileInfo(helper).isExecutable())
        fail(QStringLiteral("no pelmar-pair in the resource directory: ") + helper);
    WirelessUnit unit(options.tool());
    const QString unitAddress = unit.unitAddress();
    const QList<QStringList> scan = recordScanOverLink(options, helper, unit);

    QList<double> windowed, baselines, pairedParts, linkedParts, shownParts;
    for (int rep = 0; rep < options.reps; ++rep) {
        {
            // The baseline first, with no window following anything.
            QTemporaryDir keyHome;
            const auto [pairingAddress, code] = unit.openPairingDialog();
            const QString script = writePairingScript(
                QDir(options.work).filePath(QStringLiteral("pair-link-scan.sh")), options.tool(), helper,
                keyHome.filePath(QStringLiteral("adbkey")), pairingAddress, code, unitAddress, scan);
            baselines.append(runScriptMs(script));
            if (unit.pairedKeys() != 1)
                fail(QStringLiteral("the script's pairing left no key on the unit"));
        }
        const auto [pairingAddress, code] = unit.openPairingDialog();
        const FreshUser user(originalConfig);
        if (QFile::exists(user.keyPath()))
            fail(QStringLiteral("the fresh user already has a key: ") + user.keyPath());
        BenchWindow window(options.resources, BenchWindow::Launch::AsInstaller);
        const WindowRound round = pairInTheWindow(window, pairingAddress, code, unitAddress);
        windowed.append(round.totalMs);
        pairedParts.append(round.pairedMs);
        linkedParts.append(round.linkedMs);
        shownParts.append(round.shownMs);
        if (unit.pairedKeys() != 1 || !QFile::exists(user.keyPath()))
            fail(QStringLiteral("the window's pairing left no key of its own on the unit"));
        if (!window.unexpectedAlerts.isEmpty())
            fail(QStringLiteral("the window asked: ") + window.unexpectedAlerts.first().message);
    }

    const Stats w = stats(windowed), b = stats(baselines);
    const double ratio = w.median / b.median;
    report.add({QStringLiteral("Pairing by code: the owner's \"Подключить\" to the window showing "
                               "the unit read over the link (a new key each time), against "
                               "pelmar-pair pair, its link and the same scan (%1 adb runs) by bash")
                    .arg(scan.size()),
                fmtStats(w, QStringLiteral("ms")), fmtStats(b, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(w.min / b.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.2"), ratio <= 1.2});
    const auto part = [&](const QString &what, const QList<double> &times) {
        report.add({QStringLiteral("Pairing by code: of it, ") + what,
                    fmtStats(stats(times), QStringLiteral("ms")), QStringLiteral("—"),
                    QStringLiteral("—"), QStringLiteral("(shown only)"), true});
    };
    part(QStringLiteral("\"Подключить\" to the pairing's report (the key made, the pairing)"),
         pairedParts);
    part(QStringLiteral("the pairing's report to the link's \"linked\""), linkedParts);
    part(QStringLiteral("the link's \"linked\" to the unit shown (its listing followed, the scan)"),
         shownParts);
#else
    Q_UNUSED(options);
    Q_UNUSED(report);
    progress(QStringLiteral("no pelmar-pair in this build: no pairing by code"));
#endif
}

} // namespace bench
