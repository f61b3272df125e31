// The simulated device tools, run directly on a unit without any adb traffic.
#include "DeviceShell.h"
#include "HeadUnit.h"
#include "TestApk.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace headunit_sim;

namespace {

HeadUnit makeUnit(const QByteArray &faultsJson = "{}", bool legacy = false)
{
    const QByteArray json = R"({
        "serial": "HU1",
        "legacy": )" + QByteArray(legacy ? "true" : "false") + R"(,
        "properties": {"ro.product.model": "HU_SS2MAX", "ro.build.version.sdk": "30"},
        "wm_size": "Physical size: 1920x720",
        "wm_density": "Physical density: 160",
        "packages": ["com.present.app"],
        "settings": {"secure": {"accessibility_enabled": "0"}},
        "install_package": "ru.pelmar.vazodudaz",
        "faults": )" + faultsJson + "}";
    HeadUnit u;
    QString error;
    const bool ok = HeadUnit::fromJson(QJsonDocument::fromJson(json).object(), &u, &error);
    if (!ok)
        qFatal("bad test unit: %s", qPrintable(error));
    return u;
}

} // namespace

class TestDeviceShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void settingsPutStoresParsedValue_data();
    void settingsPutStoresParsedValue();
    void settingsPutFault_data();
    void settingsPutFault();
    void installFromPushedFile_data();
    void installFromPushedFile();
    void installFailsOnlyConfiguredTimes();
    void launches_data();
    void launches();
    void vanishesAfterConfiguredCommands();
    void configErrors_data();
    void configErrors();

private:
    QTemporaryDir m_dir;
    QByteArray m_apk; // the development APK

};

void TestDeviceShell::commands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("getprop key") << u"getprop ro.product.model"_qs << QByteArray("HU_SS2MAX\n")
                                 << QByteArray() << 0;
    QTest::newRow("getprop missing key") << u"getprop ro.nothing"_qs << QByteArray("\n")
                                         << QByteArray() << 0;
    QTest::newRow("getprop default") << u"getprop ro.nothing fallback"_qs
                                     << QByteArray("fallback\n") << QByteArray() << 0;
    QTest::newRow("getprop listing")
        << u"getprop"_qs << QByteArray("[ro.build.version.sdk]: [30]\n[ro.product.model]: [HU_SS2MAX]\n")
        << QByteArray() << 0;
    QTest::newRow("quoted key") << u"getprop 'ro.product.model'"_qs << QByteArray("HU_SS2MAX\n")
                                << QByteArray() << 0;
    QTest::newRow("wm size") << u"wm size"_qs << QByteArray("Physical size: 1920x720\n")
                             << QByteArray() << 0;
    QTest::newRow("wm density") << u"wm density"_qs << QByteArray("Physical density: 160\n")
                                << QByteArray() << 0;
    QTest::newRow("pm path installed")
        << u"pm path com.present.app"_qs
        << QByteArray("package:/data/app/com.present.app-1/base.apk\n") << QByteArray() << 0;
    QTest::newRow("pm path absent") << u"pm path com.absent"_qs << QByteArray() << QByteArray() << 1;
    QTest::newRow("pm list packages filter") << u"pm list packages present"_qs
                                             << QByteArray("package:com.present.app\n")
                                             << QByteArray() << 0;
    QTest::newRow("settings get stored") << u"settings get secure accessibility_enabled"_qs
                                         << QByteArray("0\n") << QByteArray() << 0;
    QTest::newRow("settings get unknown") << u"settings get secure nothing_here"_qs
                                          << QByteArray("null\n") << QByteArray() << 0;
    QTest::newRow("settings bad namespace") << u"settings get bogus x"_qs << QByteArray()
                                            << QByteArray("Invalid namespace 'bogus'\n") << 255;
    QTest::newRow("cmd settings") << u"cmd settings get secure accessibility_enabled"_qs
                                  << QByteArray("0\n") << QByteArray() << 0;
    QTest::newRow("echo joins words") << u"echo 'a  b' c"_qs << QByteArray("a  b c\n")
                                      << QByteArray() << 0;
    QTest::newRow("exit status") << u"exit 3"_qs << QByteArray() << QByteArray() << 3;
    QTest::newRow("exit status wraps") << u"exit 300"_qs << QByteArray() << QByteArray() << 44;
    QTest::newRow("unknown command") << u"frobnicate now"_qs << QByteArray()
                                     << QByteArray("/system/bin/sh: frobnicate: not found\n") << 127;
    QTest::newRow("unterminated quote")
        << u"echo 'oops"_qs << QByteArray()
        << QByteArray("/system/bin/sh: syntax error: unterminated quoted string\n") << 1;
    QTest::newRow("stdin redirect ignored") << u"echo hi </dev/null"_qs << QByteArray("hi\n")
                                            << QByteArray() << 0;
    QTest::newRow("stderr discarded") << u"frobnicate 2>/dev/null"_qs << QByteArray()
                                      << QByteArray() << 127;
    QTest::newRow("stderr into stdout") << u"frobnicate 2>&1"_qs
                                        << QByteArray("/system/bin/sh: frobnicate: not found\n")
                                        << QByteArray() << 127;
    QTest::newRow("sequence") << u"echo a; echo b"_qs << QByteArray("a\nb\n") << QByteArray() << 0;
    QTest::newRow("newline separates commands") << u"echo a\necho b"_qs << QByteArray("a\nb\n")
                                                << QByteArray() << 0;
    QTest::newRow("and stops after failure") << u"false && echo x"_qs << QByteArray()
                                             << QByteArray() << 1;
    QTest::newRow("and continues after success") << u"true && echo x"_qs << QByteArray("x\n")
                                                 << QByteArray() << 0;
    QTest::newRow("or runs after failure") << u"false || echo y"_qs << QByteArray("y\n")
                                           << QByteArray() << 0;
    QTest::newRow("or skipped after success") << u"true || echo y; exit 4"_qs << QByteArray()
                                              << QByteArray() << 4;
    QTest::newRow("quoted separators are text") << u"echo 'a;b' \"c&&d\" e\\;f"_qs
                                                << QByteArray("a;b c&&d e;f\n") << QByteArray() << 0;
    QTest::newRow("comment hides quote") << u"echo a # it's"_qs << QByteArray("a\n")
                                         << QByteArray() << 0;
    QTest::newRow("pipeline refused") << u"getprop | grep x"_qs << QByteArray()
                                      << QByteArray("/system/bin/sh: pipelines are not simulated\n")
                                      << 2;
    QTest::newRow("dangling and") << u"echo a &&"_qs << QByteArray("a\n")
                                  << QByteArray("/system/bin/sh: syntax error: unexpected '&&'\n") << 1;
    QTest::newRow("stdout to file with separate word") << u"echo hi > /dev/null"_qs
                                                       << QByteArray() << QByteArray() << 0;
}

void TestDeviceShell::commands()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    HeadUnit unit = makeUnit();
    const ShellResult r = DeviceShell::run(unit, line);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
}

void TestDeviceShell::settingsPutStoresParsedValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");
    QTest::newRow("unquoted dollar expands") << u"settings put secure k a:b$c"_qs << u"a:b"_qs;
    QTest::newRow("single-quoted dollar kept") << u"settings put secure k 'a:b$c'"_qs
                                               << u"a:b$c"_qs;
    QTest::newRow("double-quoted dollar expands") << u"settings put secure k \"a:b$c\""_qs
                                                  << u"a:b"_qs;
    QTest::newRow("escaped dollar kept") << u"settings put secure k a:b\\$c"_qs << u"a:b$c"_qs;
    QTest::newRow("braced name expands") << u"settings put secure k x${y}z"_qs << u"xz"_qs;
    QTest::newRow("unquoted blank splits") << u"settings put secure k two words"_qs << u"two"_qs;
    QTest::newRow("quoted blank kept") << u"settings put secure k 'two words'"_qs
                                       << u"two words"_qs;
    QTest::newRow("empty value") << u"settings put secure k ''"_qs << QString();
}

void TestDeviceShell::settingsPutStoresParsedValue()
{
    QFETCH(QString, line);
    QFETCH(QString, stored);
    HeadUnit unit = makeUnit();
    const ShellResult put = DeviceShell::run(unit, line);
    QCOMPARE(put.exitCode, 0);
    QVERIFY(put.changedState);
    QCOMPARE(unit.settings.value(u"secure"_qs).value(u"k"_qs, u"<unset>"_qs), stored);
    const ShellResult get = DeviceShell::run(unit, u"settings get secure k"_qs);
    QCOMPARE(get.out, stored.toUtf8() + '\n');
}

void TestDeviceShell::settingsPutFault_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    const QByteArray all = R"({"settings_put_error": "Permission denial"})";
    const QByteArray one
        = R"({"settings_put_error": "Permission denial", "settings_put_error_keys": ["blocked"]})";
    QTest::newRow("every name refused") << all << u"anything"_qs << true;
    QTest::newRow("listed name refused") << one << u"blocked"_qs << true;
    QTest::newRow("other name accepted") << one << u"allowed"_qs << false;
    QTest::newRow("no fault") << QByteArray("{}") << u"blocked"_qs << false;
}

void TestDeviceShell::settingsPutFault()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    HeadUnit unit = makeUnit(faults);
    const ShellResult r = DeviceShell::run(unit, u"settings put secure "_qs + name + u" v"_qs);
    QCOMPARE(r.exitCode != 0, refused);
    QCOMPARE(r.err, refused ? QByteArray("Permission denial\n") : QByteArray());
    QCOMPARE(unit.settings.value(u"secure"_qs).contains(name), !refused);
}

void TestDeviceShell::initTestCase()
{
    QString error;
    m_apk = headunit_sim_tests::makeTestApk(m_dir.path(), u"development"_qs, {}, &error);
    QVERIFY2(!m_apk.isEmpty(), qPrintable(error));
}

void TestDeviceShell::installFromPushedFile_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    const QByteArray downgrade = R"({"install_failure": "INSTALL_FAILED_VERSION_DOWNGRADE"})";
    QTest::newRow("legacy success") << true << QByteArray("{}")
                                    << QByteArray("\tpkg: /data/local/tmp/a.apk\nSuccess\n") << 0;
    QTest::newRow("legacy failure")
        << true << downgrade
        << QByteArray("\tpkg: /data/local/tmp/a.apk\nFailure [INSTALL_FAILED_VERSION_DOWNGRADE]\n")
        << 1;
    QTest::newRow("modern success") << false << QByteArray("{}") << QByteArray("Success\n") << 0;
}

void TestDeviceShell::installFromPushedFile()
{
    QFETCH(bool, legacy);
    QFETCH(QByteArray, faults);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    HeadUnit unit = makeUnit(faults, legacy);
    const QByteArray apk = m_apk;
    unit.files.insert(u"/data/local/tmp/a.apk"_qs, PushedFile{apk, 0100644, 0});

    const ShellResult r = DeviceShell::run(unit, u"pm 'install' '-r' '/data/local/tmp/a.apk'"_qs);
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
    const bool installed = exitCode == 0;
    QCOMPARE(unit.packages.contains(u"ru.pelmar.vazodudaz"_qs), installed);
    if (installed)
        QCOMPARE(unit.packages.value(u"ru.pelmar.vazodudaz"_qs).sha256,
                 QString::fromLatin1(QCryptographicHash::hash(apk, QCryptographicHash::Sha256).toHex()));

    const ShellResult rm = DeviceShell::run(unit, u"rm '/data/local/tmp/a.apk' </dev/null"_qs);
    QCOMPARE(rm.out + rm.err, QByteArray());
    QVERIFY(unit.files.isEmpty());
}

void TestDeviceShell::installFailsOnlyConfiguredTimes()
{
    HeadUnit unit = makeUnit(R"({"install_failure": "INSTALL_FAILED_X", "install_failure_count": 2})");
    QCOMPARE(unit.install(m_apk).line, u"Failure [INSTALL_FAILED_X]"_qs);
    QCOMPARE(unit.install(m_apk).line, u"Failure [INSTALL_FAILED_X]"_qs);
    QVERIFY(!unit.packages.contains(u"ru.pelmar.vazodudaz"_qs));
    const InstallOutcome third = unit.install(m_apk);
    QCOMPARE(third.line, u"Success"_qs);
    QVERIFY(third.success);
    QCOMPARE(unit.packages.value(u"ru.pelmar.vazodudaz"_qs).installs, 1);
}

void TestDeviceShell::launches_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("launches");
    QTest::newRow("monkey installed")
        << u"monkey -p com.present.app -c android.intent.category.LAUNCHER 1"_qs << 0
        << QStringList{u"com.present.app"_qs};
    QTest::newRow("monkey absent")
        << u"monkey -p com.absent -c android.intent.category.LAUNCHER 1"_qs << 252 << QStringList{};
    QTest::newRow("am start installed") << u"am start -n com.present.app/.Main"_qs << 0
                                        << QStringList{u"com.present.app"_qs};
    QTest::newRow("am start absent") << u"am start -n com.absent/.Main"_qs << 1 << QStringList{};
}

void TestDeviceShell::launches()
{
    QFETCH(QString, line);
    QFETCH(int, exitCode);
    QFETCH(QStringList, launches);
    HeadUnit unit = makeUnit();
    const ShellResult r = DeviceShell::run(unit, line);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(unit.launches, launches);
    if (exitCode == 0 && line.startsWith(u"monkey"))
        QVERIFY(r.out.contains("Events injected: 1"));
}

void TestDeviceShell::vanishesAfterConfiguredCommands()
{
    HeadUnit unit = makeUnit(R"({"vanish_after_commands": 3})");
    unit.countCommand();
    unit.countCommand();
    QVERIFY(unit.present);
    unit.countCommand();
    QVERIFY(!unit.present);
    // Plugged in again, it counts its commands afresh.
    unit.plugIn(7);
    QVERIFY(unit.present);
    QCOMPARE(unit.transportId, 7u);
    unit.countCommand();
    unit.countCommand();
    QVERIFY(unit.present);
    unit.countCommand();
    QVERIFY(!unit.present);
}

void TestDeviceShell::configErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missing serial") << QByteArray(R"({"state": "device"})") << u"serial"_qs;
    QTest::newRow("bad state") << QByteArray(R"({"serial": "A", "state": "sleepy"})")
                               << u"unknown state"_qs;
    QTest::newRow("features not array") << QByteArray(R"({"serial": "A", "features": "cmd"})")
                                        << u"features"_qs;
    // A client that is told stat_v2 or delayed_ack uses them, and a unit that does not answer
    // them makes it abort or hang.
    QTest::newRow("a feature the simulator does not serve")
        << QByteArray(R"({"serial": "A", "features": ["shell_v2", "stat_v2", "delayed_ack", "cmd", "sendrecv_v2"]})")
        << u"features not simulated: delayed_ack,sendrecv_v2"_qs;
    QTest::newRow("bad namespace") << QByteArray(R"({"serial": "A", "settings": {"nope": {}}})")
                                   << u"namespace"_qs;
    QTest::newRow("negative delay") << QByteArray(R"({"serial": "A", "faults": {"delay_ms": -1}})")
                                    << u"delay_ms"_qs;
}

void TestDeviceShell::configErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, errorPart);
    HeadUnit u;
    QString error;
    QVERIFY(!HeadUnit::fromJson(QJsonDocument::fromJson(json).object(), &u, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestDeviceShell)
#include "tst_device_shell.moc"

using namespace headunit_sim;
