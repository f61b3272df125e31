// Runs the real adb client against headunit-sim and checks what the client
// prints and returns, and what the simulator records.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "TestApk.h"
#include "launcher/SimulatorProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The multi-line text the adb client prints when a unit is unauthorized. It serves as the expected
// stderr of shell commands, as part of the expected stdout of a failed install, and as the FAIL
// text in the simulator's record. It is a QString, so byte comparisons convert it with toUtf8().
const QString kUnauthorized = QStringLiteral(
    "device unauthorized.\n"
    "This adb server's $ADB_VENDOR_KEYS is not set\n"
    "Try 'adb kill-server' if that seems wrong.\n"
    "Otherwise check for a confirmation dialog on your device.");

// The defaults describe a client that never finished within the time limit: exit code -1, no
// output and zero elapsed time. A comparison against them then fails instead of hanging.
struct AdbResult
{
    // -1 is also used when the client crashed, so that a crash cannot pass as a successful exit.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

// The environment of an adb client pointed at server: nothing of the caller's adb settings,
// no terminal type, a home of its own.
QProcessEnvironment adbEnvironment(const QString &serverSocket, const QString &home)
{
    // Starts from the caller's whole environment and takes out only the variables that would steer
    // the client somewhere other than the simulator.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any of these left set could send the client to another server, another device or another key
    // set. TERM is removed as well, because the expected shell service strings depend on the
    // client seeing no terminal type.
    for (const char *name : {"TERM", "ANDROID_SERIAL", "ANDROID_ADB_SERVER_PORT",
                             "ANDROID_ADB_SERVER_ADDRESS", "ADB_VENDOR_KEYS"})
        env.remove(QLatin1String(name));
    // The client connects to whatever ADB_SERVER_SOCKET names, here the socket that the simulator
    // reported.
    env.insert(QStringLiteral("ADB_SERVER_SOCKET"), serverSocket);
    // Whatever the client writes below HOME ends up in the simulator's own directory, not in the
    // user's home, and is gone with that directory.
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// One simulator process on its own free port, stopped when destroyed, and the real adb client
// pointed at it.
class Sim : public headunit_sim::SimulatorProcess
{
public:
    // Starts the simulator with the given JSON configuration, adding extraArgs after its own
    // options. Callers must check isRunning() through START_SIM before they use the port or the
    // socket.
    explicit Sim(const QByteArray &configJson, const QStringList &extraArgs = {})
        : SimulatorProcess(QStringLiteral(HEADUNIT_SIM_EXE), configJson,
                           Options{60, true, extraArgs})
    {
    }

    // Runs one adb client to completion, synchronously, and collects its exit code, output and
    // duration. If the client takes more than 8 s, it is killed and the default AdbResult comes
    // back, so the test fails on its comparisons.
    AdbResult adb(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(adbEnvironment(serverSocket(), filePath(QStringLiteral("."))));
        // The client reads standard input from the null device, so it gets end of input at once
        // and never waits for input from the test runner.
        p.setStandardInputFile(QProcess::nullDevice());
        // The timer starts before the process does, so elapsedMs includes the client's start-up.
        // slowAnswer relies on the injected delay being far larger than that start-up time.
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(HEADUNIT_SIM_ADB), args);
        AdbResult r;
        if (!p.waitForFinished(8000)) {
            p.kill();
            // Waits for the killed client to exit before p goes out of scope.
            p.waitForFinished();
            return r;
        }
        r.elapsedMs = t.elapsed();
        // A crash yields -1, never a stale or zero exit code.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Both streams are read only after the client has exited; QProcess buffers them until
        // then.
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
};

// `adb track-devices` pointed at a simulator, its standard output collected as it comes.
class TrackingClient
{
public:
    // Starts `adb track-devices` without waiting for it. Output is collected only while
    // outputAsLongAs runs.
    explicit TrackingClient(Sim &sim)
    {
        m_process.setProcessEnvironment(adbEnvironment(sim.serverSocket(), sim.filePath(QStringLiteral("."))));
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(HEADUNIT_SIM_ADB), {QStringLiteral("track-devices")});
    }
    // The client keeps running for as long as the server keeps the connection open, so it has to
    // be killed and reaped here.
    ~TrackingClient()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Everything printed so far, once it is at least as long as expected (or 8 s have passed).
    QByteArray outputAsLongAs(const QByteArray &expected)
    {
        // Each call gets its own 8 s deadline; the deadline does not carry over between calls.
        QDeadlineTimer deadline(8000);
        // Only lengths are compared here; the caller compares the content. If more bytes arrive
        // than expected, the longer output is returned and the caller's QCOMPARE fails. For
        // example, the first listing "001f…" is 4 + 0x1f = 35 bytes, so the loop stops once 35
        // bytes have arrived.
        while (m_output.size() < expected.size() && !deadline.hasExpired()) {
            // Each wait lasts at most 100 ms, so the loop checks the deadline often even when
            // nothing is printed.
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
            // m_output keeps growing across calls, so every call expects the whole history printed
            // since the client started, not only the latest frame.
            m_output += m_process.readAllStandardOutput();
        }
        return m_output;
    }

    // Lets a test wait for the client's exit and read its exit status.
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    // Everything the tracking client has printed so far, with nothing dropped between calls.
    QByteArray m_output;
};

// Three units, one in each state: HU1 is a usable device with properties, a screen and settings;
// PHONE1 is unauthorized; OFF1 is offline. Transport ids follow this order, 1 to 3.
const QByteArray kConfig = R"({"units": [
  {"serial": "HU1", "state": "device",
   "properties": {"ro.product.model": "HU_SS2MAX", "ro.product.name": "ss2max",
                  "ro.product.device": "ss2max", "ro.build.version.sdk": "30"},
   "wm_size": "Physical size: 1920x720", "wm_density": "Physical density: 160",
   "packages": ["com.present.app"],
   "settings": {"secure": {"enabled_accessibility_services": "com.other/.Svc",
                           "accessibility_enabled": "0"}},
   "install_package": "com.example.translator"},
  {"serial": "PHONE1", "state": "unauthorized"},
  {"serial": "OFF1", "state": "offline"}
]})";

// For the commands that change the units while the simulator runs: HU2 starts unplugged.
const QByteArray kChangingUnits = R"({"units": [
  {"serial": "HU1"}, {"serial": "PHONE1", "state": "unauthorized"},
  {"serial": "HU2", "plugged": false}
]})";
// The first tracking frame for kChangingUnits. The body is 0x1f = 31 bytes: "HU1\tdevice\n" is 11
// and "PHONE1\tunauthorized\n" is 20. HU1 appears as "device" although the configuration gives it
// no state. HU2 is missing because it starts unplugged.
const QByteArray kChangingUnitsFirstListing = "001fHU1\tdevice\nPHONE1\tunauthorized\n";

// unitFields is spliced in raw, after a comma, as further members of the single unit's object. It
// must therefore be one or more valid JSON members. For example, R"("legacy": true)" gives a unit
// HU1 with its model property and legacy set.
QByteArray singleUnit(const QByteArray &unitFields)
{
    return R"({"units": [{"serial": "HU1", "install_package": "ru.pelmar.vazodudaz",
        "properties": {"ro.product.model": "HU_SS2MAX"}, )"
        + unitFields + "}]}";
}

// Lowercase hex from toHex(), in the form the record's "sha256" field is compared against.
QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// QVERIFY2 returns from the calling function on failure, so this macro works only in void test
// functions. It stops a test before it uses a port the simulator never reported.
#define START_SIM(sim)                                                                             \
    QVERIFY2((sim).isRunning(), "headunit-sim did not report its port")

// Each test function builds its own Sim, so no simulator state carries over between tests. Only
// the temporary directory and the APK built in initTestCase are shared.
class TestHeadunitSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void devices_data();
    void devices();
    void shellCommands_data();
    void shellCommands();
    void settingsQuoting_data();
    void settingsQuoting();
    void install_data();
    void install();
    void uninstall_data();
    void uninstall();
    void deviceErrors_data();
    void deviceErrors();
    void recordsFailures_data();
    void recordsFailures();
    void vanishAfterCommands();
    void settingsWriteFails();
    void slowAnswer();
    void oldUnitShell_data();
    void oldUnitShell();
    void launch();
    void requestCostDoesNotGrowWithPushedBytes();
    void twoUnitsOfOneSerial();
    void killServer_data();
    void killServer();
    void trackDevices_data();
    void trackDevices();
    void trackingEnds_data();
    void trackingEnds();
    void commandsChangeDeviceRequests();
    void commandErrors_data();
    void commandErrors();
    void stopsOnTimeLimit();
    void listensOnlyOnLoopbackAddress();

private:
    // Holds the test APK for the whole run; its lifetime is that of the test object.
    QTemporaryDir m_dir;
    QByteArray m_apk; // the development APK
};

// Qt runs this before any other test function or _data function. A failure here therefore stops
// the whole run, and install_data can rely on m_apk being filled.
void TestHeadunitSim::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(HEADUNIT_SIM_ADB)), "adb client not found");
    QVERIFY(QFile::exists(QStringLiteral(HEADUNIT_SIM_EXE)));
    QString error;
    // An empty result means that building the APK failed; the reason is then in error.
    m_apk = headunit_sim_tests::makeTestApk(m_dir.path(), u"development"_qs, {}, &error);
    QVERIFY2(!m_apk.isEmpty(), qPrintable(error));
}

// Both rows list the units in configuration order. The long form pads the serial to a fixed width
// and adds usb, product, model, device and transport_id fields where the configuration has them.
void TestHeadunitSim::devices_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("listService");
    QTest::newRow("plain") << QStringList{u"devices"_qs}
                           << QByteArray("List of devices attached\nHU1\tdevice\nPHONE1\tunauthorized\n"
                                         "OFF1\toffline\n\n")
                           << u"host:devices"_qs;
    QTest::newRow("long")
        << QStringList{u"devices"_qs, u"-l"_qs}
        << QByteArray("List of devices attached\n"
                      "HU1                    device usb:1-1 product:ss2max model:HU_SS2MAX device:ss2max transport_id:1\n"
                      "PHONE1                 unauthorized usb:1-1 transport_id:2\n"
                      "OFF1                   offline usb:1-1 transport_id:3\n\n")
        << u"host:devices-l"_qs;
}

void TestHeadunitSim::devices()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QString, listService);
    Sim sim(kConfig);
    START_SIM(sim);
    const AdbResult r = sim.adb(args);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, 0);
    // An empty serial selects the host requests that name no unit. The list is compared in order:
    // the client asks for the server version before it asks for the device list.
    QCOMPARE(sim.requestServices(QString()), (QStringList{u"host:version"_qs, listService}));
}

// Each row gives the shell words, the expected stdout and stderr, and the exit status carried back
// by the shell protocol. A missing property prints an empty line with status 0. An unset setting
// prints "null". An unknown command gives status 127.
void TestHeadunitSim::shellCommands_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("getprop model") << QStringList{u"getprop"_qs, u"ro.product.model"_qs}
                                   << QByteArray("HU_SS2MAX\n") << QByteArray() << 0;
    QTest::newRow("getprop missing") << QStringList{u"getprop"_qs, u"ro.none"_qs}
                                     << QByteArray("\n") << QByteArray() << 0;
    QTest::newRow("wm size") << QStringList{u"wm"_qs, u"size"_qs}
                             << QByteArray("Physical size: 1920x720\n") << QByteArray() << 0;
    QTest::newRow("wm density") << QStringList{u"wm"_qs, u"density"_qs}
                                << QByteArray("Physical density: 160\n") << QByteArray() << 0;
    QTest::newRow("pm path present")
        << QStringList{u"pm"_qs, u"path"_qs, u"com.present.app"_qs}
        << QByteArray("package:/data/app/com.present.app-1/base.apk\n") << QByteArray() << 0;
    QTest::newRow("pm path absent") << QStringList{u"pm"_qs, u"path"_qs, u"com.example.translator"_qs}
                                    << QByteArray() << QByteArray() << 1;
    // The whole command is a single word. Because the client joins the words with blanks, it
    // reaches the unit exactly as separate words would.
    QTest::newRow("settings get") << QStringList{u"settings get secure accessibility_enabled"_qs}
                                  << QByteArray("0\n") << QByteArray() << 0;
    QTest::newRow("settings get unset") << QStringList{u"settings get secure no_such"_qs}
                                        << QByteArray("null\n") << QByteArray() << 0;
    QTest::newRow("exit status passes through") << QStringList{u"exit"_qs, u"3"_qs} << QByteArray()
                                                << QByteArray() << 3;
    QTest::newRow("command not found") << QStringList{u"nosuchtool"_qs} << QByteArray()
                                       << QByteArray("/system/bin/sh: nosuchtool: inaccessible or not found\n") << 127;
}

void TestHeadunitSim::shellCommands()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    Sim sim(kConfig);
    START_SIM(sim);
    // The row's words follow "-s HU1 shell", so the service string ends with the words joined by
    // single blanks.
    const AdbResult r = sim.adb(QStringList{u"-s"_qs, u"HU1"_qs, u"shell"_qs} + words);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
    // Without TERM and without a terminal the client asks for a raw v2 shell.
    QCOMPARE(sim.requestServices(u"HU1"_qs),
             (QStringList{u"host-serial:HU1:features"_qs, u"host:tport:serial:HU1"_qs,
                          u"shell,v2,raw:"_qs + words.join(u' ')}));
}

// The device shell parses the joined command again. An unquoted or double-quoted $c expands to
// nothing, single quotes and a backslash keep it, and a blank splits the value. For example, the
// row "a:b$c" sends "settings put secure enabled_accessibility_services a:b$c", and the unit
// stores "a:b".
void TestHeadunitSim::settingsQuoting_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("stored");
    const QStringList put{u"settings"_qs, u"put"_qs, u"secure"_qs, u"enabled_accessibility_services"_qs};
    QTest::newRow("separate unquoted word loses $c") << put + QStringList{u"a:b$c"_qs} << u"a:b"_qs;
    QTest::newRow("single-quoted for the device shell")
        << QStringList{u"settings put secure enabled_accessibility_services 'a:b$c'"_qs}
        << u"a:b$c"_qs;
    QTest::newRow("double-quoted still expands")
        << QStringList{u"settings put secure enabled_accessibility_services \"a:b$c\""_qs}
        << u"a:b"_qs;
    QTest::newRow("escaped dollar") << put + QStringList{u"a:b\\$c"_qs} << u"a:b$c"_qs;
    QTest::newRow("value with blank split by device") << put + QStringList{u"x y"_qs} << u"x"_qs;
}

// Checks the stored value twice, through the unit's shell and in the record. accessibility_enabled
// keeping "0" shows that only the named setting was written.
void TestHeadunitSim::settingsQuoting()
{
    QFETCH(QStringList, words);
    QFETCH(QString, stored);
    Sim sim(kConfig);
    START_SIM(sim);
    const AdbResult put = sim.adb(QStringList{u"-s"_qs, u"HU1"_qs, u"shell"_qs} + words);
    QCOMPARE(put.exitCode, 0);
    QCOMPARE(put.err, QByteArray());
    const AdbResult get = sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs,
                                   u"settings get secure enabled_accessibility_services"_qs});
    // The shell answer is the stored value followed by a newline.
    QCOMPARE(get.out, stored.toUtf8() + '\n');
    const QJsonObject secure
        = sim.unitRecord(u"HU1"_qs)[u"settings"_qs][u"secure"_qs].toObject();
    QCOMPARE(secure[u"enabled_accessibility_services"_qs].toString(), stored);
    QCOMPARE(secure[u"accessibility_enabled"_qs].toString(), u"0"_qs);
}

// The rows cover streamed and push installs, each succeeding and failing. outPattern is a regular
// expression that must match the whole stdout.
void TestHeadunitSim::install_data()
{
    QTest::addColumn<QByteArray>("unitFields");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outPattern"); // full match, %1 = local APK path
    QTest::addColumn<QString>("err");        // %1 = local APK path
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("installService");

    // The expected streamed request carries the APK's size, which is known only after
    // initTestCase. For example, a 12345-byte APK gives "exec:cmd package 'install' '-r' -S
    // 12345".
    const QString streamed = u"exec:cmd package 'install' '-r' -S "_qs + QString::number(m_apk.size());
    const QString pushed = u"shell:pm 'install' '-r' '/data/local/tmp/app.apk'"_qs;
    // The failure row below names no features and still expects the streamed service, so a unit's
    // defaults also lead the client to stream.
    QTest::newRow("streamed success") << QByteArray(R"("features": ["shell_v2", "cmd"])") << 0
                                      << u"Performing Streamed Install\nSuccess\n"_qs << QString()
                                      << true << streamed;
    QTest::newRow("streamed failure")
        << QByteArray(R"("faults": {"install_failure": "INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected"})")
        << 1 << u"Performing Streamed Install\n"_qs
        << u"adb: failed to install %1: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]\n"_qs
        << false << streamed;
    // A legacy unit makes the client push the file and run pm. In the pattern, \S+ matches the
    // local path and [^\n]* matches the transfer figures. The CR LF line ends come from a unit
    // without the shell protocol.
    QTest::newRow("old unit success")
        << QByteArray(R"("legacy": true)") << 0
        << u"Performing Push Install\n\\S+: 1 file pushed[^\n]*\n\tpkg: /data/local/tmp/app.apk\r\nSuccess\r\n"_qs
        << QString() << true << pushed;
    // An old unit has no shell protocol, so adb exits 0 and only the text
    // tells that the install failed.
    QTest::newRow("old unit failure")
        << QByteArray(R"("legacy": true, "faults": {"install_failure": "INSTALL_FAILED_INSUFFICIENT_STORAGE"})")
        << 0
        << u"Performing Push Install\n\\S+: 1 file pushed[^\n]*\n\tpkg: /data/local/tmp/app.apk\r\nFailure \\[INSTALL_FAILED_INSUFFICIENT_STORAGE\\]\r\n"_qs
        << QString() << false << pushed;
}

void TestHeadunitSim::install()
{
    QFETCH(QByteArray, unitFields);
    QFETCH(int, exitCode);
    QFETCH(QString, outPattern);
    QFETCH(QString, err);
    QFETCH(bool, installed);
    QFETCH(QString, installService);
    Sim sim(singleUnit(unitFields));
    START_SIM(sim);

    const QByteArray apk = m_apk;
    // The APK lies in the simulator's directory, which is also the client's HOME. Its path appears
    // in the expected output and error text.
    const QString apkPath = sim.filePath(u"app.apk"_qs);
    QFile f(apkPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(apk);
    f.close();

    const AdbResult r = sim.adb({u"-s"_qs, u"HU1"_qs, u"install"_qs, u"-r"_qs, apkPath});
    // The path is regex-escaped before it goes into the pattern, so its dots match only dots.
    // anchoredPattern makes the match cover the whole output.
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        outPattern.contains(u"%1") ? outPattern.arg(QRegularExpression::escape(apkPath)) : outPattern));
    QVERIFY2(re.match(QString::fromUtf8(r.out)).hasMatch(), r.out.constData());
    // The error text is compared literally, so here the path is inserted without escaping.
    QCOMPARE(QString::fromUtf8(r.err), err.contains(u"%1") ? err.arg(apkPath) : err);
    QCOMPARE(r.exitCode, exitCode);

    // contains() is used because an install makes several requests for the unit, not only the
    // install command.
    QVERIFY(sim.requestServices(u"HU1"_qs).contains(installService));
    const QJsonObject unit = sim.unitRecord(u"HU1"_qs);
    // The record holds packages as an object keyed by package name, although the configuration
    // lists them as an array. An absent key gives an empty object, which is what installed ==
    // false expects.
    const QJsonObject pkg = unit[u"packages"_qs][u"ru.pelmar.vazodudaz"_qs].toObject();
    QCOMPARE(!pkg.isEmpty(), installed);
    if (installed) {
        QCOMPARE(pkg[u"sha256"_qs].toString(), sha256Hex(apk));
        QCOMPARE(pkg[u"size"_qs].toInt(), apk.size());
    }
    // The push install removes its temporary copy again.
    QCOMPARE(unit[u"files"_qs].toObject().size(), 0);

    // A later `pm path` shows that the unit's shell agrees with the record about what is
    // installed.
    const AdbResult path = sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"pm"_qs, u"path"_qs,
                                    u"ru.pelmar.vazodudaz"_qs});
    QCOMPARE(path.out.contains("package:/data/app/ru.pelmar.vazodudaz-1/base.apk"), installed);
}

// `adb uninstall` as the real client runs it and as 29.0.6 was seen answering: the package
// manager's line on stdout, its status with the shell protocol v2, 0 without it.
void TestHeadunitSim::uninstall_data()
{
    QTest::addColumn<QByteArray>("unitFields");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("packageLeft");

    // With the shell protocol the client runs `cmd package` over shell,v2; without it, it runs
    // `pm` over plain shell. In both cases the arguments are single-quoted.
    const QString cmd = u"shell,v2:cmd package 'uninstall' 'com.example.translator'"_qs;
    const QString pm = u"shell:pm 'uninstall' 'com.example.translator'"_qs;
    const QByteArray installed = R"("packages": ["com.example.translator", "com.other"])";
    QTest::newRow("removed") << installed << QByteArray("Success\n") << 0 << cmd << false;
    // A package that is not installed fails with DELETE_FAILED_INTERNAL_ERROR and status 1.
    QTest::newRow("not there") << QByteArray(R"("packages": ["com.other"])")
                               << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << 1 << cmd << false;
    QTest::newRow("device administrator")
        << installed + R"(, "faults": {"uninstall_failure": "DELETE_FAILED_DEVICE_POLICY_MANAGER"})"
        << QByteArray("Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n") << 1 << cmd << true;
    QTest::newRow("user restriction")
        << installed + R"(, "faults": {"uninstall_failure": "DELETE_FAILED_USER_RESTRICTED"})"
        << QByteArray("Failure [DELETE_FAILED_USER_RESTRICTED]\n") << 1 << cmd << true;
    // Without the shell protocol the status is always 0, and success or failure shows only in the
    // CR LF text.
    QTest::newRow("old unit, removed") << installed + R"(, "legacy": true)"
                                       << QByteArray("Success\r\n") << 0 << pm << false;
    QTest::newRow("old unit, refused: status 0")
        << installed + R"(, "legacy": true, "faults": {"uninstall_failure": "DELETE_FAILED_DEVICE_POLICY_MANAGER"})"
        << QByteArray("Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\r\n") << 0 << pm << true;
    QTest::newRow("old unit, not there: status 0")
        << QByteArray(R"("packages": ["com.other"], "legacy": true)")
        << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\r\n") << 0 << pm << false;
}

// Only stdout carries the package manager's answer; stderr stays empty in every row.
void TestHeadunitSim::uninstall()
{
    QFETCH(QByteArray, unitFields);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QString, service);
    QFETCH(bool, packageLeft);
    Sim sim(singleUnit(unitFields));
    START_SIM(sim);

    const AdbResult r = sim.adb({u"-s"_qs, u"HU1"_qs, u"uninstall"_qs, u"com.example.translator"_qs});
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(sim.requestServices(u"HU1"_qs).contains(service));
    const QJsonObject packages = sim.unitRecord(u"HU1"_qs)[u"packages"_qs].toObject();
    QCOMPARE(packages.contains(u"com.example.translator"_qs), packageLeft);
    // com.other stays in every row, so an uninstall removes only the package it names.
    QVERIFY(packages.contains(u"com.other"_qs));
}

// deviceServices lists, in order, the requests made for the named serial. The row without a serial
// checks the host requests instead.
void TestHeadunitSim::deviceErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("deviceServices");

    const QString notFound = u"device 'NOPE' not found"_qs;
    QTest::newRow("unknown serial shell")
        << QStringList{u"-s"_qs, u"NOPE"_qs, u"shell"_qs, u"getprop"_qs} << 1 << QString()
        << u"error: "_qs + notFound + u'\n' << QStringList{u"host-serial:NOPE:features"_qs};
    QTest::newRow("unauthorized shell")
        << QStringList{u"-s"_qs, u"PHONE1"_qs, u"shell"_qs, u"getprop"_qs} << 1 << QString()
        << u"error: "_qs + kUnauthorized + u'\n' << QStringList{u"host-serial:PHONE1:features"_qs};
    QTest::newRow("offline shell")
        << QStringList{u"-s"_qs, u"OFF1"_qs, u"shell"_qs, u"getprop"_qs} << 1 << QString()
        << u"error: device offline\n"_qs << QStringList{u"host-serial:OFF1:features"_qs};
    // An install to an unauthorized unit asks for the features twice. It prints the failure on
    // stdout after the install banner, repeats the error on stderr and exits 255.
    QTest::newRow("unauthorized install")
        << QStringList{u"-s"_qs, u"PHONE1"_qs, u"install"_qs, u"-r"_qs, u"/tmp/x.apk"_qs} << 255
        << u"Performing Push Install\nadb: error: failed to get feature set: "_qs + kUnauthorized + u'\n'
        << u"error: "_qs + kUnauthorized + u'\n'
        << QStringList{u"host-serial:PHONE1:features"_qs, u"host-serial:PHONE1:features"_qs};
    QTest::newRow("unauthorized get-state")
        << QStringList{u"-s"_qs, u"PHONE1"_qs, u"get-state"_qs} << 0 << u"unauthorized\n"_qs
        << QString() << QStringList{u"host-serial:PHONE1:get-state"_qs};
    QTest::newRow("unknown get-state")
        << QStringList{u"-s"_qs, u"NOPE"_qs, u"get-state"_qs} << 1 << QString()
        << u"error: "_qs + notFound + u'\n' << QStringList{u"host-serial:NOPE:get-state"_qs};
    // With several devices and no serial, the client makes no per-device request, so the list is
    // empty.
    QTest::newRow("no serial with several devices")
        << QStringList{u"shell"_qs, u"getprop"_qs} << 1 << QString()
        << u"error: more than one device/emulator\n"_qs << QStringList{};
}

void TestHeadunitSim::deviceErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, deviceServices);
    Sim sim(kConfig);
    START_SIM(sim);
    const AdbResult r = sim.adb(args);
    QCOMPARE(QString::fromUtf8(r.out), out);
    QCOMPARE(QString::fromUtf8(r.err), err);
    QCOMPARE(r.exitCode, exitCode);
    // Takes the serial only when the arguments start with "-s". {"-s","PHONE1",…} gives "PHONE1",
    // while {"shell","getprop"} gives an empty string and the host branch.
    const QString serial = args.value(0) == u"-s" ? args.value(1) : QString();
    if (!serial.isEmpty())
        QCOMPARE(sim.requestServices(serial), deviceServices);
    else
        QVERIFY(sim.requestServices(QString()).contains(u"host:features"_qs));
}

void TestHeadunitSim::recordsFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("fail"); // empty: answered with OKAY, no "fail" in the record

    QTest::newRow("answered") << QStringList{u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"true"_qs}
                              << u"HU1"_qs << u"host-serial:HU1:features"_qs << QString();
    QTest::newRow("unauthorized") << QStringList{u"-s"_qs, u"PHONE1"_qs, u"shell"_qs, u"true"_qs}
                                  << u"PHONE1"_qs << u"host-serial:PHONE1:features"_qs
                                  << kUnauthorized;
    QTest::newRow("unknown serial") << QStringList{u"-s"_qs, u"NOPE"_qs, u"shell"_qs, u"true"_qs}
                                    << u"NOPE"_qs << u"host-serial:NOPE:features"_qs
                                    << u"device 'NOPE' not found"_qs;
    QTest::newRow("device path") << QStringList{u"-s"_qs, u"HU1"_qs, u"get-devpath"_qs}
                                 << u"HU1"_qs << u"host-serial:HU1:get-devpath"_qs << QString();
}

// The record names the FAIL text of every request that was refused, and only of those.
void TestHeadunitSim::recordsFailures()
{
    QFETCH(QStringList, args);
    QFETCH(QString, serial);
    QFETCH(QString, service);
    QFETCH(QString, fail);
    Sim sim(kConfig);
    START_SIM(sim);
    // The client's result is ignored; only the record matters here.
    sim.adb(args);
    QJsonObject logged;
    // Takes the first entry that matches on both serial and service. Where a request repeats, as
    // with the feature query, that is the earliest one.
    for (const QJsonValue &v : sim.record()[u"requests"_qs].toArray()) {
        if (v[u"serial"_qs].toString() == serial && v[u"service"_qs].toString() == service) {
            logged = v.toObject();
            break;
        }
    }
    QVERIFY2(!logged.isEmpty(), qPrintable(service + u" is not in the record"_qs));
    // Checking for the key apart from its text catches a "fail" entry that is present but empty on
    // a request that was answered.
    QCOMPARE(logged.contains(u"fail"_qs), !fail.isEmpty());
    QCOMPARE(logged[u"fail"_qs].toString(), fail);
}

void TestHeadunitSim::vanishAfterCommands()
{
    // HU1 answers two commands and then disappears. HU2 shows that only HU1 disappears and that
    // the listing still works.
    Sim sim(R"({"units": [{"serial": "HU1", "faults": {"vanish_after_commands": 2}},
                          {"serial": "HU2"}]})");
    START_SIM(sim);
    const QStringList echo{u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"echo"_qs, u"alive"_qs};
    // Exactly as many commands as vanish_after_commands allows succeed.
    for (int i = 0; i < 2; ++i) {
        const AdbResult r = sim.adb(echo);
        QCOMPARE(r.out, QByteArray("alive\n"));
        QCOMPARE(r.exitCode, 0);
    }
    const AdbResult gone = sim.adb(echo);
    QCOMPARE(gone.out, QByteArray());
    QCOMPARE(gone.err, QByteArray("error: device 'HU1' not found\n"));
    QCOMPARE(gone.exitCode, 1);

    const AdbResult list = sim.adb({u"devices"_qs});
    // The listing no longer shows HU1 at all, not even in another state.
    QCOMPARE(list.out, QByteArray("List of devices attached\nHU2\tdevice\n\n"));
    const AdbResult state = sim.adb({u"-s"_qs, u"HU1"_qs, u"get-state"_qs});
    QCOMPARE(state.exitCode, 1);
    // The record keeps the vanished unit and marks it as not present.
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"present"_qs].toBool(), false);
    QCOMPARE(sim.unitRecord(u"HU2"_qs)[u"present"_qs].toBool(), true);
}

void TestHeadunitSim::settingsWriteFails()
{
    // The write error applies only to the keys named in settings_put_error_keys; other keys are
    // written as usual.
    Sim sim(singleUnit(R"("settings": {"secure": {"enabled_accessibility_services": "old"}},
        "faults": {"settings_put_error": "java.lang.SecurityException: Permission denial: writing to settings requires:android.permission.WRITE_SECURE_SETTINGS",
                   "settings_put_error_keys": ["enabled_accessibility_services"]})"));
    START_SIM(sim);
    const AdbResult refused = sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs,
                                       u"settings put secure enabled_accessibility_services 'new'"_qs});
    // The refused write gives status 255 and the exception text on stderr, with nothing on stdout.
    QCOMPARE(refused.exitCode, 255);
    QVERIFY2(refused.err.startsWith("java.lang.SecurityException: Permission denial"),
             refused.err.constData());
    QCOMPARE(refused.out, QByteArray());

    const AdbResult other = sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs,
                                     u"settings put secure accessibility_enabled 1"_qs});
    QCOMPARE(other.exitCode, 0);
    const QJsonObject secure = sim.unitRecord(u"HU1"_qs)[u"settings"_qs][u"secure"_qs].toObject();
    // The refused key keeps its configured value, while the other key was changed.
    QCOMPARE(secure[u"enabled_accessibility_services"_qs].toString(), u"old"_qs);
    QCOMPARE(secure[u"accessibility_enabled"_qs].toString(), u"1"_qs);
}

void TestHeadunitSim::slowAnswer()
{
    // A delay far above what starting an adb client costs, so that a loaded machine cannot
    // blur the difference between a delayed device command and an undelayed host request.
    Sim sim(singleUnit(R"("faults": {"delay_ms": 2000})"));
    START_SIM(sim);
    const AdbResult r = sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"getprop"_qs, u"ro.product.model"_qs});
    QCOMPARE(r.out, QByteArray("HU_SS2MAX\n"));
    QCOMPARE(r.exitCode, 0);
    // The command took at least as long as the injected delay.
    QVERIFY2(r.elapsedMs >= 2000, qPrintable(QString::number(r.elapsedMs)));
    // Host requests are not delayed; only device commands are.
    const AdbResult list = sim.adb({u"devices"_qs});
    QVERIFY2(list.elapsedMs < 2000, qPrintable(QString::number(list.elapsedMs)));
}

// A legacy unit has no shell protocol. Its output ends lines with CR LF, every command yields
// status 0, and stderr arrives merged into stdout. Its "not found" text also differs from the one
// the v2 shell gives.
void TestHeadunitSim::oldUnitShell_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("output uses CR LF") << QStringList{u"getprop"_qs, u"ro.product.model"_qs}
                                       << QByteArray("HU_SS2MAX\r\n");
    QTest::newRow("failing command still exits 0") << QStringList{u"exit"_qs, u"5"_qs} << QByteArray();
    QTest::newRow("stderr merged into output")
        << QStringList{u"nosuchtool"_qs} << QByteArray("/system/bin/sh: nosuchtool: not found\r\n");
}

void TestHeadunitSim::oldUnitShell()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, out);
    Sim sim(singleUnit(R"("legacy": true)"));
    START_SIM(sim);
    const AdbResult r = sim.adb(QStringList{u"-s"_qs, u"HU1"_qs, u"shell"_qs} + words);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    // The legacy request is plain "shell:" followed by the joined words, without the v2 or raw
    // options.
    QVERIFY(sim.requestServices(u"HU1"_qs).contains(u"shell:"_qs + words.join(u' ')));
}

// monkey with an installed package reports one injected event. With an unknown package it fails,
// and the record's launches lists only the successful launch.
void TestHeadunitSim::launch()
{
    Sim sim(singleUnit(R"("packages": ["com.example.translator"])"));
    START_SIM(sim);
    const QStringList monkey{u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"monkey"_qs, u"-p"_qs};
    const QStringList rest{u"-c"_qs, u"android.intent.category.LAUNCHER"_qs, u"1"_qs};
    const AdbResult ok = sim.adb(monkey + QStringList{u"com.example.translator"_qs} + rest);
    QCOMPARE(ok.exitCode, 0);
    QVERIFY(ok.out.contains("Events injected: 1"));
    const AdbResult missing = sim.adb(monkey + QStringList{u"com.not.there"_qs} + rest);
    QVERIFY(missing.exitCode != 0);
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"launches"_qs].toArray(),
             QJsonArray{u"com.example.translator"_qs});
}

namespace {

// The processor time a process has used so far, in milliseconds (utime + stime of /proc).
qint64 cpuMs(qint64 pid)
{
    // Returns -1 once the process has gone, which costOfRequests passes on.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses, which may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    // Converts clock ticks to milliseconds. For example, 250 ticks at 100 ticks per second give
    // 2500 ms.
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

} // namespace

// What a request costs the simulator does not grow with what was pushed to the unit before:
// each request rewrites the record, which once digested every pushed file again.
void TestHeadunitSim::requestCostDoesNotGrowWithPushedBytes()
{
    Sim sim(singleUnit(R"("packages": [])"));
    START_SIM(sim);
    // The time measured is the simulator's own processor time, not that of the adb clients.
    const qint64 pid = sim.process().processId();
    const QStringList request{u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"true"_qs};
    constexpr int requests = 5;
    // Runs the same five shell requests and returns the simulator's processor time for them. If
    // any request fails, it returns -1 so that the QVERIFY below catches it.
    const auto costOfRequests = [&] {
        const qint64 before = cpuMs(pid);
        for (int i = 0; i < requests; ++i)
            if (sim.adb(request).exitCode != 0)
                return qint64(-1);
        return cpuMs(pid) - before;
    };
    const qint64 atStart = costOfRequests();
    QVERIFY(atStart >= 0);

    QFile big(sim.filePath(u"big.bin"_qs));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // A 1 MiB chunk filled with a computed byte pattern rather than left all zero.
    QByteArray chunk(1024 * 1024, '\0');
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 7919) >> 5);
    // Writes the chunk 64 times, so the file holds 64 MiB.
    for (int mib = 0; mib < 64; ++mib)
        QVERIFY(big.write(chunk) == chunk.size());
    big.close();
    for (int i = 0; i < 3; ++i) { // 192 MiB held by the unit
        const AdbResult push = sim.adb({u"-s"_qs, u"HU1"_qs, u"push"_qs, big.fileName(),
                                        u"/data/local/tmp/big%1.bin"_qs.arg(i)});
        QVERIFY2(push.exitCode == 0, push.err.constData());
    }
    // Three pushes to distinct target names leave three files in the unit's record.
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"files"_qs].toObject().size(), 3);

    const qint64 afterPushing = costOfRequests();
    QVERIFY(afterPushing >= 0);
    // Digesting 192 MiB takes far more than the margin on any machine that runs the tests.
    QVERIFY2(afterPushing < atStart + 400,
             qPrintable(QStringLiteral("%1 requests: %2 ms of processor time at the start, %3 ms after "
                                       "192 MiB were pushed")
                            .arg(requests).arg(atStart).arg(afterPushing)));
}

// Reference-board firmwares share a serial: the server cannot tell two such units apart, and
// every request naming that serial fails, while both are listed.
void TestHeadunitSim::twoUnitsOfOneSerial()
{
    // Both units take their serial from the profile; shares_serial lets the second one reuse it.
    // The listing shows that serial as 0123456789ABCDEF.
    Sim sim(R"({"units": [{"profile": "android8.1-headunit"},
                          {"profile": "android8.1-headunit", "shares_serial": true}]})");
    START_SIM(sim);
    const AdbResult list = sim.adb({u"devices"_qs});
    QCOMPARE(list.out, QByteArray("List of devices attached\n0123456789ABCDEF\tdevice\n"
                                  "0123456789ABCDEF\tdevice\n\n"));
    const AdbResult shell = sim.adb({u"-s"_qs, u"0123456789ABCDEF"_qs, u"shell"_qs, u"getprop"_qs,
                                     u"ro.product.model"_qs});
    // Naming the shared serial gives "more than one device". Naming no serial gives the text
    // ending in "/emulator".
    QCOMPARE(shell.err, QByteArray("error: more than one device\n"));
    QCOMPARE(shell.exitCode, 1);
    const AdbResult any = sim.adb({u"shell"_qs, u"true"_qs});
    QCOMPARE(any.err, QByteArray("error: more than one device/emulator\n"));
    // Without the word that it is meant, a second unit of one serial is a configuration error.
    Sim refused(R"({"units": [{"profile": "android8.1-headunit"}, {"profile": "android8.1-headunit"}]})");
    // A configuration that gives one serial twice without shares_serial means the simulator never
    // reports a port.
    QVERIFY(!refused.isRunning());
}

void TestHeadunitSim::killServer_data()
{
    QTest::addColumn<bool>("exitOnKill");
    QTest::newRow("keeps serving") << false;
    QTest::newRow("exits when asked") << true;
}

void TestHeadunitSim::killServer()
{
    QFETCH(bool, exitOnKill);
    // --exit-on-kill is added only for the row that expects the simulator to exit.
    Sim sim(kConfig, exitOnKill ? QStringList{u"--exit-on-kill"_qs} : QStringList{});
    START_SIM(sim);
    const AdbResult kill = sim.adb({u"kill-server"_qs});
    QCOMPARE(kill.exitCode, 0);
    // The kill request is recorded in both rows.
    QVERIFY(sim.requestServices(QString()).contains(u"host:kill"_qs));
    if (exitOnKill) {
        QVERIFY(sim.process().waitForFinished(5000));
        QCOMPARE(sim.process().exitCode(), 0);
    } else {
        // The simulator is still running after 300 ms and answers a new client, so kill-server
        // alone did not stop it.
        QVERIFY(!sim.process().waitForFinished(300));
        QCOMPARE(sim.adb({u"devices"_qs}).exitCode, 0);
    }
}

// `adb track-devices` prints the listing at once, then again after every command, each framed
// with four hex digits of length and nothing between them; `adb devices` agrees.
void TestHeadunitSim::trackDevices_data()
{
    QTest::addColumn<QStringList>("commands");
    // The list holds one frame per command, with the four hex digits of length first. For example,
    // "0014PHONE1\tunauthorized\n" has a body of 0x14 = 20 bytes, and "0000" is the frame for no
    // units.
    QTest::addColumn<QList<QByteArray>>("frames"); // printed after each command

    QTest::newRow("plug") << QStringList{u"plug HU2"_qs}
                          << QList<QByteArray>{"002aHU1\tdevice\nPHONE1\tunauthorized\nHU2\tdevice\n"};
    QTest::newRow("plug in a state")
        << QStringList{u"plug HU2 unauthorized"_qs}
        << QList<QByteArray>{"0030HU1\tdevice\nPHONE1\tunauthorized\nHU2\tunauthorized\n"};
    QTest::newRow("unplug") << QStringList{u"unplug HU1"_qs}
                            << QList<QByteArray>{"0014PHONE1\tunauthorized\n"};
    QTest::newRow("authorize") << QStringList{u"authorize PHONE1"_qs}
                               << QList<QByteArray>{"0019HU1\tdevice\nPHONE1\tdevice\n"};
    QTest::newRow("revoke") << QStringList{u"revoke HU1"_qs}
                            << QList<QByteArray>{"0025HU1\tunauthorized\nPHONE1\tunauthorized\n"};
    QTest::newRow("offline") << QStringList{u"offline HU1"_qs}
                             << QList<QByteArray>{"0020HU1\toffline\nPHONE1\tunauthorized\n"};
    QTest::newRow("state") << QStringList{u"state HU1 authorizing"_qs}
                           << QList<QByteArray>{"0024HU1\tauthorizing\nPHONE1\tunauthorized\n"};
    QTest::newRow("unplug all")
        << QStringList{u"unplug HU1"_qs, u"unplug PHONE1"_qs}
        << QList<QByteArray>{"0014PHONE1\tunauthorized\n", "0000"};
    // Plugged back in, HU1 is listed before PHONE1 again, so the listing follows configuration
    // order and not the order of plugging.
    QTest::newRow("unplug and plug back")
        << QStringList{u"unplug HU1"_qs, u"plug HU1"_qs}
        << QList<QByteArray>{"0014PHONE1\tunauthorized\n", kChangingUnitsFirstListing};
}

void TestHeadunitSim::trackDevices()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<QByteArray>, frames);
    Sim sim(kChangingUnits);
    START_SIM(sim);
    TrackingClient tracker(sim);
    // expected grows with each frame because the tracker's output is cumulative.
    QByteArray expected = kChangingUnitsFirstListing;
    QCOMPARE(tracker.outputAsLongAs(expected), expected);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        QString error;
        QVERIFY2(sim.command(commands.at(i), &error), qPrintable(error));
        expected += frames.at(i);
        QCOMPARE(tracker.outputAsLongAs(expected), expected);
    }
    // Drops the length digits of the last frame. `adb devices` must print the same body, so "0000"
    // gives "List of devices attached\n\n".
    const QByteArray last = frames.constLast().mid(4);
    QCOMPARE(sim.adb({u"devices"_qs}).out, "List of devices attached\n" + last + '\n');
    QVERIFY(sim.requestServices(QString()).contains(u"host:track-devices"_qs));
}

// The tracking connection ends when the server goes, and the client exits with 0.
void TestHeadunitSim::trackingEnds_data()
{
    QTest::addColumn<bool>("killServer"); // else the simulator is stopped
    QTest::newRow("adb kill-server") << true;
    QTest::newRow("simulator stops") << false;
}

void TestHeadunitSim::trackingEnds()
{
    QFETCH(bool, killServer);
    Sim sim(kChangingUnits);
    START_SIM(sim);
    TrackingClient tracker(sim);
    QCOMPARE(tracker.outputAsLongAs(kChangingUnitsFirstListing), kChangingUnitsFirstListing);
    if (killServer)
        QCOMPARE(sim.adb({u"kill-server"_qs}).exitCode, 0);
    else
        QCOMPARE(sim.stop(), 0);
    // The tracking client exits by itself once the server closes the connection.
    QVERIFY(tracker.process().waitForFinished(8000));
    QCOMPARE(tracker.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tracker.process().exitCode(), 0);
    // The length is already reached, so this returns at once. The comparison proves that nothing
    // was printed after the first listing.
    QCOMPARE(tracker.outputAsLongAs(kChangingUnitsFirstListing), kChangingUnitsFirstListing);
    if (killServer) {
        // Without --exit-on-kill the simulator goes on serving, and a new tracker is served.
        TrackingClient again(sim);
        QCOMPARE(again.outputAsLongAs(kChangingUnitsFirstListing), kChangingUnitsFirstListing);
    }
}

// A command changes what the device requests answer, and the record.
void TestHeadunitSim::commandsChangeDeviceRequests()
{
    Sim sim(kChangingUnits);
    START_SIM(sim);
    const QStringList echoOn1{u"-s"_qs, u"PHONE1"_qs, u"shell"_qs, u"echo"_qs, u"hi"_qs};
    const QStringList echoOnHu1{u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"echo"_qs, u"hi"_qs};
    // PHONE1 starts unauthorized, so the shell request is refused with the standard text.
    QCOMPARE(sim.adb(echoOn1).err, u"error: "_qs.toUtf8() + kUnauthorized.toUtf8() + '\n');

    QVERIFY(sim.command(u"authorize PHONE1"_qs));
    QCOMPARE(sim.adb(echoOn1).out, QByteArray("hi\n"));
    QCOMPARE(sim.unitRecord(u"PHONE1"_qs)[u"state"_qs].toString(), u"device"_qs);
    QVERIFY(sim.command(u"revoke PHONE1"_qs));
    // Revoking makes PHONE1 refuse shell requests again, with status 1.
    QCOMPARE(sim.adb(echoOn1).exitCode, 1);

    QVERIFY(sim.command(u"unplug HU1"_qs));
    QCOMPARE(sim.adb(echoOnHu1).err, QByteArray("error: device 'HU1' not found\n"));
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"present"_qs].toBool(), false);
    // Unplugging HU1 does not affect HU2, which was never plugged in and stays absent.
    QCOMPARE(sim.unitRecord(u"HU2"_qs)[u"present"_qs].toBool(), false);
    QVERIFY(sim.command(u"plug HU1"_qs));
    QCOMPARE(sim.adb(echoOnHu1).out, QByteArray("hi\n"));
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"present"_qs].toBool(), true);
    // A setting changed at the unit is what its shell reads afterwards, and what the record holds.
    QVERIFY(sim.command(u"setting HU1 secure accessibility_enabled 0"_qs));
    QCOMPARE(sim.adb({u"-s"_qs, u"HU1"_qs, u"shell"_qs, u"settings"_qs, u"get"_qs, u"secure"_qs,
                      u"accessibility_enabled"_qs}).out,
             QByteArray("0\n"));
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"settings"_qs].toObject()[u"secure"_qs].toObject()
                 [u"accessibility_enabled"_qs].toString(),
             u"0"_qs);
    // Plugged in again, the unit has a new transport id; HU2, never plugged in, took none.
    QVERIFY(sim.command(u"plug HU2"_qs));
    // HU1 originally had id 1 and PHONE1 id 2. Plugging HU1 back in gives it 3, and HU2 gets 4
    // when it is plugged in. These units have no properties, so no product or model fields appear.
    QCOMPARE(sim.adb({u"devices"_qs, u"-l"_qs}).out,
             QByteArray("List of devices attached\n"
                        "HU1                    device usb:1-1 transport_id:3\n"
                        "PHONE1                 unauthorized usb:1-1 transport_id:2\n"
                        "HU2                    device usb:1-1 transport_id:4\n\n"));
}

void TestHeadunitSim::commandErrors_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    // Each row pairs a command with the exact error text it must return; the errors cover unknown
    // units, wrong plug states, unknown states or commands, and too few or too many words.
    QTest::newRow("unknown serial") << u"plug NOPE"_qs << u"no unit NOPE in the configuration"_qs;
    QTest::newRow("plugged in already") << u"plug HU1"_qs << u"HU1 is plugged in already"_qs;
    QTest::newRow("unplug an unplugged unit") << u"unplug HU2"_qs << u"HU2 is not plugged in"_qs;
    QTest::newRow("authorize an unplugged unit") << u"authorize HU2"_qs << u"HU2 is not plugged in"_qs;
    QTest::newRow("unknown state") << u"state HU1 sleeping"_qs << u"unknown state \"sleeping\""_qs;
    QTest::newRow("plug in an unknown state") << u"plug HU2 asleep"_qs << u"unknown state \"asleep\""_qs;
    QTest::newRow("unknown command") << u"reboot HU1"_qs << u"unknown command \"reboot\""_qs;
    QTest::newRow("no serial") << u"unplug"_qs << u"usage: unplug SERIAL"_qs;
    QTest::newRow("a word too many") << u"authorize HU1 now"_qs << u"usage: authorize SERIAL"_qs;
    QTest::newRow("state without a state") << u"state HU1"_qs << u"usage: state SERIAL STATE"_qs;
    QTest::newRow("setting without a value")
        << u"setting HU1 secure accessibility_enabled"_qs << u"usage: setting SERIAL NAMESPACE NAME VALUE"_qs;
    QTest::newRow("setting of an unknown unit")
        << u"setting NOPE secure accessibility_enabled 1"_qs << u"no unit NOPE in the configuration"_qs;
}

// A refused command changes nothing, and the simulator goes on taking commands.
void TestHeadunitSim::commandErrors()
{
    QFETCH(QString, command);
    QFETCH(QString, error);
    Sim sim(kChangingUnits);
    START_SIM(sim);
    QString answered;
    // command() returns false for a refused command and puts the simulator's error text into
    // answered.
    QVERIFY(!sim.command(command, &answered));
    QCOMPARE(answered, error);
    // The listing is still the starting one, so the refused command changed nothing.
    QCOMPARE(sim.adb({u"devices"_qs}).out,
             "List of devices attached\n" + kChangingUnitsFirstListing.mid(4) + '\n');
    // A valid command after the refusal still works and reaches the record.
    QVERIFY(sim.command(u"offline HU1"_qs));
    QCOMPARE(sim.unitRecord(u"HU1"_qs)[u"state"_qs].toString(), u"offline"_qs);
}

void TestHeadunitSim::stopsOnTimeLimit()
{
    Sim sim(kConfig, {u"--time-limit"_qs, u"1"_qs}); // the later option wins
    START_SIM(sim);
    QElapsedTimer t;
    t.start();
    // The simulator exits by itself, normally and with status 0, well within the wait.
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    // The timer starts only after the simulator has reported its port, so this bounds the time
    // from then to its exit.
    QVERIFY(t.elapsed() < 3000);
    // The record can still be read after the simulator has exited.
    QVERIFY(!sim.record().isEmpty());
}

void TestHeadunitSim::listensOnlyOnLoopbackAddress()
{
    Sim sim(kConfig);
    START_SIM(sim);
    // Opens a TCP socket to the simulator's port on the given address and reports whether connect
    // succeeds. The socket is closed in both cases.
    auto canConnect = [&](const char *address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port is converted to network byte order, as sockaddr_in requires.
        a.sin_port = htons(quint16(sim.port()));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    };
    QVERIFY(canConnect("127.0.0.1"));
    // A wildcard listener would accept here too; a 127.0.0.1 one refuses.
    QVERIFY(!canConnect("127.0.0.2"));
    // The simulator stops with status 0 after the refused connection attempt.
    QCOMPARE(sim.stop(), 0);
}

// Builds a main() without a GUI application object and runs every private slot of TestHeadunitSim,
// with initTestCase first.
QTEST_GUILESS_MAIN(TestHeadunitSim)
#include "tst_headunit_sim.moc"
