// Simulated units in unit mode behind a real adb server of the test's own: how the server is let
// in (keys stored, asked about, revoked), and the services that reach a unit through it.
#include "TestApk.h"
#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using headunit_sim::RealAdbServer;
using headunit_sim::SimulatorProcess;

namespace {

// How long a server may take to reach a unit, by itself or after a command: it tries a dropped
// network unit again about every 10 s.
constexpr int kServerMs = 15000;

SimulatorProcess::Options unitMode()
{
    SimulatorProcess::Options o;
    o.timeLimitSeconds = 120;
    o.units = true;
    return o;
}

QByteArray config(const QByteArray &units)
{
    return R"({"units": [)" + units + "]}";
}

const QByteArray kHeadUnit = R"({"serial": "HU1",
    "properties": {"ro.product.model": "HU SS2MAX", "ro.product.name": "ss2max",
                   "ro.product.device": "ss2max"},
    "packages": ["com.liauto.launcher"], "install_package": "ru.pelmar.vazodudaz"})";

// Fields that make kHeadUnit another kind of unit: an old one (no shell protocol, no cmd),
// and one announcing what Android 11's adbd announces, less what the simulator does not serve
// (apex, remount_shell, track_app, sendrecv_v2 and sendrecv_v2_brotli).
const QByteArray kOldUnit = R"("legacy": true,)";
const QByteArray kAndroid11 = R"("features": ["shell_v2", "cmd", "stat_v2", "ls_v2", "fixed_push_mkdir", "abb",
    "fixed_push_symlink_timestamp", "abb_exec"],)";

QByteArray headUnitWith(const QByteArray &fields)
{
    return QByteArray(kHeadUnit).replace(R"("serial": "HU1",)", R"("serial": "HU1", )" + fields);
}

// Starts the server and has it connect to the unit at address, as `adb connect` does; checks
// with QVERIFY that it then lists the unit ready. The caller goes on unless the test failed.
void connectReady(RealAdbServer &server, const QString &address)
{
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    server.adb({QStringLiteral("connect"), address});
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(address), QStringLiteral("device"), kServerMs);
}

} // namespace

class TestUnitsBehindServer : public QObject
{
    Q_OBJECT
private slots:
    void serverPortIsNoClientsSource();
    void authorization();
    void anotherServersKeyIsAsked();
    void services_data();
    void services();
    void fileTransfer_data();
    void fileTransfer();
    void install_data();
    void install();
    void offlineUnit();
    void unitLife();
    void vanishFault();
};

// A test server's port is never one the kernel may hand to a client as the source of its
// connection: a client that connects to it before the server listens would otherwise, now and
// then, be given that very port and talk to itself ("protocol fault (status 30 30 30 63?!)").
void TestUnitsBehindServer::serverPortIsNoClientsSource()
{
    QFile rangeFile(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!rangeFile.open(QIODevice::ReadOnly))
        QSKIP("the kernel's range of client ports is read from /proc (Linux)");
    const QList<QByteArray> range = rangeFile.readAll().simplified().split(' ');
    QCOMPARE(range.size(), 2);
    const int low = range[0].toInt();
    const int high = range[1].toInt();
    QVERIFY(low > 0 && high >= low);
    for (int i = 0; i < 100; ++i) {
        const int port = RealAdbServer::freePort();
        QVERIFY2(port >= 1024 && port <= 65535, qPrintable(QString::number(port)));
        QVERIFY2(port < low || port > high,
                 qPrintable(QStringLiteral("%1 is within %2-%3").arg(port).arg(low).arg(high)));
        QVERIFY(!RealAdbServer::listensOn(port));
    }
}

void TestUnitsBehindServer::authorization()
{
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"({"serial": "HU1", "state": "unauthorized"})"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));

    QTemporaryDir home;
    QString error;
    {
        RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB), home.path());
        QVERIFY2(server.start(&error), qPrintable(error));
        const RealAdbServer::Result connect = server.adb({QStringLiteral("connect"), serial});
        QCOMPARE(connect.out.trimmed(), "failed to authenticate to " + serial.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("unauthorized"), kServerMs);
        const RealAdbServer::Result refused =
            server.adb({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("true")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.startsWith("error: device unauthorized."), refused.err.constData());

        QVERIFY2(sim.command(QStringLiteral("authorize HU1"), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);
        QVERIFY(server.stop());
    }
    // The same key again: the unit verifies the server's signature with the key it stored.
    {
        RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB), home.path());
        QVERIFY2(server.start(&error), qPrintable(error));
        const RealAdbServer::Result connect = server.adb({QStringLiteral("connect"), serial});
        QCOMPARE(connect.out.trimmed(), "connected to " + serial.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);
        const RealAdbServer::Result shell = server.adb(
            {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("echo"), QStringLiteral("in")});
        QCOMPARE(shell.out, QByteArray("in\n"));

        // Revoked, the unit drops the server, which comes back by itself and is asked again.
        QVERIFY2(sim.command(QStringLiteral("revoke HU1"), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("unauthorized"), kServerMs);
        QVERIFY(server.stop());
    }
    QVERIFY2(!sim.command(QStringLiteral("authorize HU2"), &error), "no such unit");
}

// Two servers at once, each with its own key, as a unit's adbd keeps them: the second is asked
// about its key while the first stays connected.
void TestUnitsBehindServer::anotherServersKeyIsAsked()
{
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"({"serial": "HU1", "state": "unauthorized"})"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    QString error;
    RealAdbServer first(QStringLiteral(HEADUNIT_SIM_ADB));
    QVERIFY2(first.start(&error), qPrintable(error));
    first.adb({QStringLiteral("connect"), serial});
    QTRY_COMPARE_WITH_TIMEOUT(first.stateOf(serial), QStringLiteral("unauthorized"), kServerMs);
    QVERIFY2(sim.command(QStringLiteral("authorize HU1"), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(first.stateOf(serial), QStringLiteral("device"), kServerMs);

    RealAdbServer second(QStringLiteral(HEADUNIT_SIM_ADB));
    QVERIFY2(second.start(&error), qPrintable(error));
    const RealAdbServer::Result connect = second.adb({QStringLiteral("connect"), serial});
    QCOMPARE(connect.out.trimmed(), "failed to authenticate to " + serial.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(second.stateOf(serial), QStringLiteral("unauthorized"), kServerMs);
    QCOMPARE(first.stateOf(serial), QStringLiteral("device"));

    QVERIFY2(sim.command(QStringLiteral("authorize HU1"), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(second.stateOf(serial), QStringLiteral("device"), kServerMs);
    // Nothing more to accept; both servers reach the unit.
    QVERIFY(!sim.command(QStringLiteral("authorize HU1"), &error));
    for (const RealAdbServer *server : {&first, &second}) {
        const RealAdbServer::Result shell = server->adb(
            {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("echo"), QStringLiteral("in")});
        QCOMPARE(shell.out, QByteArray("in\n"));
    }
    QVERIFY(second.stop());
    QVERIFY(first.stop());
}

void TestUnitsBehindServer::services_data()
{
    QTest::addColumn<QByteArray>("unitFields");
    QTest::addColumn<QStringList>("arguments"); // after -s SERIAL
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("service"); // as the unit received it

    const QStringList shell{QStringLiteral("shell")};
    QTest::newRow("shell v2: stdout, stderr and the exit status apart")
        << QByteArray() << shell + QStringList{QStringLiteral("echo out; nosuchtool")} << QByteArray("out\n")
        << QByteArray("/system/bin/sh: nosuchtool: inaccessible or not found\n") << 127
        << QStringLiteral("shell,v2,raw:echo out; nosuchtool");
    QTest::newRow("shell v2: a property from the unit's configuration")
        << QByteArray() << shell + QStringList{QStringLiteral("getprop"), QStringLiteral("ro.product.model")}
        << QByteArray("HU SS2MAX\n") << QByteArray() << 0
        << QStringLiteral("shell,v2,raw:getprop ro.product.model");
    QTest::newRow("shell v1 of an old unit: one stream, CR LF, status 0")
        << kOldUnit << shell + QStringList{QStringLiteral("echo out; nosuchtool")}
        << QByteArray("out\r\n/system/bin/sh: nosuchtool: not found\r\n") << QByteArray() << 0
        << QStringLiteral("shell:echo out; nosuchtool");
    // adbd of the shell protocol runs a command of shell: without a terminal.
    QTest::newRow("shell: on a unit of the shell protocol: one stream, line ends as written, status 0")
        << QByteArray() << shell + QStringList{QStringLiteral("-x"), QStringLiteral("echo out; nosuchtool")}
        << QByteArray("out\n/system/bin/sh: nosuchtool: inaccessible or not found\n") << QByteArray() << 0
        << QStringLiteral("shell:echo out; nosuchtool");
    QTest::newRow("abb of an Android 11 unit: cmd's answer and status")
        << kAndroid11
        << QStringList{QStringLiteral("abb"), QStringLiteral("package"), QStringLiteral("list"), QStringLiteral("packages")}
        << QByteArray("package:com.liauto.launcher\n") << QByteArray() << 0
        << QStringLiteral("abb:package") + QChar(0) + QStringLiteral("list") + QChar(0) + QStringLiteral("packages");
    // adb ls: sync's LIST on the unit; LIS2 of ls_v2 on an Android 11 unit.
    for (const auto &[unitName, fields] : {std::pair{"a unit", QByteArray()}, std::pair{"an Android 11 unit", kAndroid11}})
        QTest::addRow("ls of a folder of %s", unitName)
            << fields << QStringList{QStringLiteral("ls"), QStringLiteral("/data/local")}
            << QByteArray("000041f9 00001000 00000000 .\n000041f9 00001000 00000000 ..\n"
                          "000041f9 00001000 00000000 tmp\n")
            << QByteArray() << 0 << QStringLiteral("sync:");
}

void TestUnitsBehindServer::services()
{
    QFETCH(QByteArray, unitFields);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QString, service);

    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(headUnitWith(unitFields)), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    QCOMPARE(server.adb({QStringLiteral("connect"), serial}).out.trimmed(), "connected to " + serial.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);

    const RealAdbServer::Result r =
        server.adb(QStringList{QStringLiteral("-s"), serial} + arguments);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(sim.requestServices(QStringLiteral("HU1")).contains(service),
             qPrintable(sim.requestServices(QStringLiteral("HU1")).join(u'\n')));

    // The listing shows the unit's banner.
    const QByteArray listing = server.adb({QStringLiteral("devices"), QStringLiteral("-l")}).out;
    QVERIFY2(listing.contains("product:ss2max model:HU_SS2MAX device:ss2max"), listing.constData());
    QVERIFY(server.stop());
    QVERIFY(!RealAdbServer::listensOn(server.port()));
}

// adb push into a folder that is not there yet, adb ls of it, adb pull back. The client asks
// with STAT or, when the unit announces stat_v2, with STA2 and LST2, and aborts ("protocol
// fault: failed to read stat response") when they go unanswered; it lists with LIST, or LIS2
// with ls_v2.
void TestUnitsBehindServer::fileTransfer_data()
{
    QTest::addColumn<QByteArray>("unitFields");
    QTest::newRow("a unit with shell_v2 and cmd") << QByteArray();
    QTest::newRow("an Android 11 unit: stat_v2, ls_v2, fixed_push_mkdir") << kAndroid11;
}

void TestUnitsBehindServer::fileTransfer()
{
    QFETCH(QByteArray, unitFields);
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(headUnitWith(unitFields)), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    connectReady(server, serial);
    if (QTest::currentTestFailed())
        return;

    QTemporaryDir dir;
    QByteArray data(100000, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 31) >> 2);
    QFile file(dir.filePath(QStringLiteral("f.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();
    const QStringList device{QStringLiteral("-s"), serial};
    const RealAdbServer::Result push = server.adb(
        device + QStringList{QStringLiteral("push"), file.fileName(), QStringLiteral("/data/local/tmp/sub/f.bin")});
    QVERIFY2(push.exitCode == 0, push.out + push.err);
    const RealAdbServer::Result list = server.adb(device + QStringList{QStringLiteral("ls"), QStringLiteral("/data/local/tmp/sub")});
    QVERIFY2(list.exitCode == 0, list.out + list.err);
    // mode, size and time in hex: a regular file of 100000 bytes (0x186a0).
    QVERIFY2(list.out.contains("000081a4 000186a0 ") && list.out.endsWith(" f.bin\n"), list.out.constData());
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    const RealAdbServer::Result pull = server.adb(
        device + QStringList{QStringLiteral("pull"), QStringLiteral("/data/local/tmp/sub/f.bin"), back});
    QVERIFY2(pull.exitCode == 0, pull.out + pull.err);
    QFile pulled(back);
    QVERIFY(pulled.open(QIODevice::ReadOnly));
    QCOMPARE(pulled.readAll(), data);
    QVERIFY(server.stop());
}

void TestUnitsBehindServer::install_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<qint64>("assetBytes");
    QTest::addColumn<QString>("service"); // %1: the APK's size
    // An APK larger than the server's maximum payload, so that it crosses in several WRTE
    // messages: the development APK with a large stored asset.
    QTest::newRow("streamed through exec: cmd package install")
        << false << qint64(3 * 1024 * 1024 + 17) << QStringLiteral("exec:cmd package 'install' '-r' -S %1");
    QTest::newRow("pushed with sync: to an old unit, then pm install")
        << true << qint64(300 * 1024 + 5) << QStringLiteral("sync:");
}

void TestUnitsBehindServer::install()
{
    QFETCH(bool, legacy);
    QFETCH(qint64, assetBytes);
    QFETCH(QString, service);

    QByteArray unit = kHeadUnit;
    if (legacy)
        unit.replace(R"("serial": "HU1",)", R"("serial": "HU1", "legacy": true,)");
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(unit), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    connectReady(server, serial);
    if (QTest::currentTestFailed())
        return;
    QString error;

    QTemporaryDir dir;
    const QByteArray apk = headunit_sim_tests::makeTestApk(dir.path(), QStringLiteral("app"),
                                                           {{}, assetBytes}, &error);
    QVERIFY2(apk.size() > assetBytes, qPrintable(error));
    QFile file(dir.filePath(QStringLiteral("app.apk")));
    if (service.contains(u"%1"))
        service = service.arg(apk.size());

    const RealAdbServer::Result r = server.adb(
        {QStringLiteral("-s"), serial, QStringLiteral("install"), QStringLiteral("-r"), file.fileName()});
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.out.contains("Success"), r.out.constData());
    const QJsonObject package = sim.unitRecord(QStringLiteral("HU1"))
                                    .value(QStringLiteral("packages")).toObject()
                                    .value(QStringLiteral("ru.pelmar.vazodudaz")).toObject();
    QCOMPARE(package.value(QStringLiteral("sha256")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(apk, QCryptographicHash::Sha256).toHex()));
    QVERIFY2(sim.requestServices(QStringLiteral("HU1")).contains(service),
             qPrintable(sim.requestServices(QStringLiteral("HU1")).join(u'\n')));
    QVERIFY(server.stop());
}

void TestUnitsBehindServer::offlineUnit()
{
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"({"serial": "HU1", "state": "offline"}, )" + QByteArray(kHeadUnit).replace("HU1", "HU2")),
                         unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString offline = sim.unitAddress(QStringLiteral("HU1"));
    const QString online = sim.unitAddress(QStringLiteral("HU2"));
    server.adb({QStringLiteral("connect"), offline});
    server.adb({QStringLiteral("connect"), online});
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(online), QStringLiteral("device"), kServerMs);
    QCOMPARE(server.stateOf(offline), QStringLiteral("offline"));

    // Taken offline while connected, the unit is dropped and never answers again.
    QVERIFY2(sim.command(QStringLiteral("offline HU2"), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(online), QStringLiteral("offline"), kServerMs);
    QVERIFY(server.stop());
}

// unplug, plug and reboot, seen on the unit's port and by the server.
void TestUnitsBehindServer::unitLife()
{
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(kHeadUnit + R"(, {"serial": "HU2", "plugged": false})"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    const int port = sim.unitPort(QStringLiteral("HU1"));
    QVERIFY(RealAdbServer::listensOn(port));
    // A unit configured unplugged has its port, and does not listen on it.
    QVERIFY(sim.unitPort(QStringLiteral("HU2")) > 0);
    QVERIFY(!RealAdbServer::listensOn(sim.unitPort(QStringLiteral("HU2"))));

    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    connectReady(server, serial);
    if (QTest::currentTestFailed())
        return;
    QString error;

    // Once unplug is answered, nothing listens, even with the server trying again.
    QVERIFY2(sim.command(QStringLiteral("unplug HU1"), &error), qPrintable(error));
    QVERIFY(!RealAdbServer::listensOn(port));
    QCOMPARE(server.stateOf(serial), QStringLiteral("offline"));
    QVERIFY(!sim.command(QStringLiteral("unplug HU1"), &error));
    QVERIFY2(sim.command(QStringLiteral("plug HU1"), &error), qPrintable(error));
    QVERIFY(RealAdbServer::listensOn(port));
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);

    // A reboot: the connection ends, the port is closed for the time given, then the server
    // finds the unit again by itself, with what was installed before.
    QVERIFY2(sim.command(QStringLiteral("reboot HU1 3000"), &error), qPrintable(error));
    QVERIFY(!RealAdbServer::listensOn(port));
    QTRY_VERIFY_WITH_TIMEOUT(RealAdbServer::listensOn(port), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);
    const RealAdbServer::Result path = server.adb(
        {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("pm"), QStringLiteral("path"),
         QStringLiteral("com.liauto.launcher")});
    QCOMPARE(path.exitCode, 0);
    QVERIFY(server.stop());
}

// A unit whose vanish fault strikes serves the command that counted last, then drops its
// connection and stops listening, as if unplugged.
void TestUnitsBehindServer::vanishFault()
{
    QByteArray unit = kHeadUnit;
    unit.replace(R"("serial": "HU1",)", R"("serial": "HU1", "faults": {"vanish_after_commands": 2},)");
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(unit), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RealAdbServer server(QStringLiteral(HEADUNIT_SIM_ADB));
    const QString serial = sim.unitAddress(QStringLiteral("HU1"));
    connectReady(server, serial);
    if (QTest::currentTestFailed())
        return;
    QString error;

    const QStringList echo{QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("echo")};
    QCOMPARE(server.adb(echo + QStringList{QStringLiteral("one")}).out, QByteArray("one\n"));
    QVERIFY(RealAdbServer::listensOn(sim.unitPort(QStringLiteral("HU1"))));
    QCOMPARE(server.adb(echo + QStringList{QStringLiteral("two")}).out, QByteArray("two\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!RealAdbServer::listensOn(sim.unitPort(QStringLiteral("HU1"))), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("offline"), kServerMs);
    QCOMPARE(sim.unitRecord(QStringLiteral("HU1")).value(QStringLiteral("present")).toBool(), false);

    // Plugged in again, it counts its commands afresh.
    QVERIFY2(sim.command(QStringLiteral("plug HU1"), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(server.stateOf(serial), QStringLiteral("device"), kServerMs);
    QCOMPARE(server.adb(echo + QStringList{QStringLiteral("three")}).out, QByteArray("three\n"));
    QVERIFY(server.stop());
}

QTEST_GUILESS_MAIN(TestUnitsBehindServer)
#include "tst_units_behind_server.moc"
