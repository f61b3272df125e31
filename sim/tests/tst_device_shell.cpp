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

// A unit of a profile, with one app installed (launchable, as a preinstalled one is) and other
// fields of the configuration given as JSON members.
HeadUnit profileUnit(const QString &profile, const QByteArray &extra = {})
{
    const QByteArray json = R"({"serial": "HU1", "profile": ")" + profile.toUtf8()
        + R"(", "packages": ["com.present.app"])" + (extra.isEmpty() ? QByteArray() : ", " + extra)
        + "}";
    HeadUnit u;
    QString error;
    if (!HeadUnit::fromJson(QJsonDocument::fromJson(json).object(), &u, &error))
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
    void dialects_data();
    void dialects();
    void removalDropsTheServices();
    void packageManagerChecks_data();
    void packageManagerChecks();
    void profiles();

private:
    QTemporaryDir m_dir;
    QByteArray m_apk; // the development APK
    QByteArray m_unsigned;     // the same, signed by nobody
    QByteArray m_otherSigner;  // the same, signed with another key
    QByteArray m_version2;     // versionCode 2, the development key
    QByteArray m_noLauncher;   // without its launcher activity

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
                                     << QByteArray("/system/bin/sh: frobnicate: inaccessible or not found\n") << 127;
    QTest::newRow("unterminated quote")
        << u"echo 'oops"_qs << QByteArray()
        << QByteArray("/system/bin/sh: syntax error: unterminated quoted string\n") << 1;
    QTest::newRow("stdin redirect ignored") << u"echo hi </dev/null"_qs << QByteArray("hi\n")
                                            << QByteArray() << 0;
    QTest::newRow("stderr discarded") << u"frobnicate 2>/dev/null"_qs << QByteArray()
                                      << QByteArray() << 127;
    QTest::newRow("stderr into stdout") << u"frobnicate 2>&1"_qs
                                        << QByteArray("/system/bin/sh: frobnicate: inaccessible or not found\n")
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
    using Recipe = headunit_sim_tests::TestApkRecipe;
    Recipe unsignedRecipe;
    unsignedRecipe.signer = Recipe::Signer::Unsigned;
    m_unsigned = headunit_sim_tests::makeTestApk(m_dir.path(), u"unsigned"_qs, unsignedRecipe, &error);
    QVERIFY2(!m_unsigned.isEmpty(), qPrintable(error));
    Recipe other;
    other.signer = Recipe::Signer::Other;
    m_otherSigner = headunit_sim_tests::makeTestApk(m_dir.path(), u"other-signer"_qs, other, &error);
    QVERIFY2(!m_otherSigner.isEmpty(), qPrintable(error));
    Recipe version2;
    version2.manifestEdits = {{u"android:versionCode=\"1\""_qs, u"android:versionCode=\"2\""_qs}};
    m_version2 = headunit_sim_tests::makeTestApk(m_dir.path(), u"version2"_qs, version2, &error);
    QVERIFY2(!m_version2.isEmpty(), qPrintable(error));
    Recipe noLauncher;
    noLauncher.manifestEdits = {{u"android.intent.category.LAUNCHER"_qs, u"android.intent.category.DEFAULT"_qs}};
    m_noLauncher = headunit_sim_tests::makeTestApk(m_dir.path(), u"no-launcher"_qs, noLauncher, &error);
    QVERIFY2(!m_noLauncher.isEmpty(), qPrintable(error));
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
    unit.files.insert(u"/data/local/tmp/a.apk"_qs, PushedFile::make(apk, 0100644, 0));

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

// What units of each generation answer, each row as real-outputs of such units show it.
void TestDeviceShell::dialects_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    const QByteArray none;
    const QString a11 = u"android11"_qs, a6 = u"android6"_qs, a81 = u"android8.1-headunit"_qs;
    const QByteArray starting = R"("starting": true)";
    const QString launch = u"monkey -p com.present.app -c android.intent.category.LAUNCHER 1"_qs;

    QTest::newRow("a tool that is not there, Android 7 and later")
        << a11 << none << u"frobnicate"_qs << QByteArray()
        << QByteArray("/system/bin/sh: frobnicate: inaccessible or not found\n") << 127;
    QTest::newRow("a tool that is not there, Android 6")
        << a6 << none << u"frobnicate"_qs << QByteArray()
        << QByteArray("/system/bin/sh: frobnicate: not found\n") << 127;
    QTest::newRow("$? is the status of the command before")
        << a11 << none << u"false; echo $?; true; echo \"$?\""_qs << QByteArray("1\n0\n") << QByteArray() << 0;
    QTest::newRow("$? after a tool that is not there")
        << a11 << none << u"frobnicate 2>/dev/null; echo ${?}"_qs << QByteArray("127\n") << QByteArray() << 0;
    QTest::newRow("an unquoted * is matched against the names in /")
        << a11 << none << u"echo s*"_qs << QByteArray("sbin sdcard storage sys system\n") << QByteArray() << 0;
    QTest::newRow("an unquoted ? and [ too")
        << a11 << none << u"echo ?ev [dp]ata"_qs << QByteArray("dev data\n") << QByteArray() << 0;
    QTest::newRow("a quoted pattern stays as it is")
        << a11 << none << u"echo 's*' \"s?s\" \\*"_qs << QByteArray("s* s?s *\n") << QByteArray() << 0;
    QTest::newRow("a pattern that matches nothing stays as it is")
        << a11 << none << u"echo ru.pelmar.*"_qs << QByteArray("ru.pelmar.*\n") << QByteArray() << 0;
    QTest::newRow("settings get: a word too many")
        << a11 << none << u"settings get secure enabled_accessibility_services extra"_qs << QByteArray()
        << QByteArray("Too many arguments\n") << 255;
    QTest::newRow("settings put: a value cut in two is a value and a tag on Android 8 and later")
        << a11 << none << u"settings put secure some_list a b"_qs << QByteArray() << QByteArray() << 0;
    QTest::newRow("settings put: a value cut in three")
        << a11 << none << u"settings put secure some_list a b c"_qs << QByteArray()
        << QByteArray("Too many arguments\n") << 255;
    QTest::newRow("settings put: a value cut in two on Android 6")
        << a6 << none << u"settings put secure some_list a b"_qs << QByteArray()
        << QByteArray("Too many arguments\n") << 255;
    QTest::newRow("uninstall of an app that is not there")
        << a11 << none << u"pm uninstall com.absent"_qs
        << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << QByteArray() << 1;
    QTest::newRow("uninstall of an app that is not there, Android 6")
        << a6 << none << u"pm uninstall com.absent"_qs
        << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << QByteArray() << 1;
    QTest::newRow("monkey on a unit without keys")
        << a81 << none << launch << QByteArray()
        << QByteArray("** SYS_KEYS has no physical keys but with factor 2.0%.\n") << 251;
    QTest::newRow("monkey on a unit without keys, system keys off")
        << a81 << none << u"monkey --pct-syskeys 0 -p com.present.app -c android.intent.category.LAUNCHER 1"_qs
        << QByteArray("Events injected: 1\n## Network stats: elapsed time=12ms (0ms mobile, 0ms wifi, 12ms not connected)\n")
        << QByteArray() << 0;
    QTest::newRow("a unit still starting: settings")
        << a11 << starting << u"settings get secure enabled_accessibility_services"_qs << QByteArray()
        << QByteArray("cmd: Can't find service: settings\n") << 20;
    QTest::newRow("a unit still starting: pm of Android 9 and later")
        << a11 << starting << u"pm path com.present.app"_qs << QByteArray()
        << QByteArray("cmd: Can't find service: package\n") << 20;
    QTest::newRow("a unit still starting: pm before Android 9")
        << a81 << starting << u"pm path com.present.app"_qs << QByteArray()
        << QByteArray("Error: Could not access the Package Manager.  Is the system running?\n") << 1;
    QTest::newRow("a unit still starting: cmd package")
        << a81 << starting << u"cmd package list packages"_qs << QByteArray()
        << QByteArray("cmd: Can't find service: package\n") << 20;
    QTest::newRow("a unit still starting: not booted")
        << a11 << starting << u"getprop sys.boot_completed"_qs << QByteArray("\n") << QByteArray() << 0;
    QTest::newRow("a started unit: booted")
        << a11 << none << u"getprop sys.boot_completed"_qs << QByteArray("1\n") << QByteArray() << 0;
}

void TestDeviceShell::dialects()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, extra);
    QFETCH(QString, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    HeadUnit unit = profileUnit(profile, extra);
    const ShellResult r = DeviceShell::run(unit, line);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
}

// Android drops a removed package's services from the list, in either form of their names.
void TestDeviceShell::removalDropsTheServices()
{
    HeadUnit unit = profileUnit(u"android11"_qs,
                                R"("settings": {"secure": {"enabled_accessibility_services":
                                   "com.present.app/.Svc:com.other/.Other:com.present.app/com.present.app.Svc2",
                                   "accessibility_enabled": "1"}})");
    const ShellResult r = DeviceShell::run(unit, u"cmd package uninstall com.present.app"_qs);
    QCOMPARE(r.out, QByteArray("Success\n"));
    QCOMPARE(unit.settings.value(u"secure"_qs).value(u"enabled_accessibility_services"_qs),
             u"com.other/.Other"_qs);
    QCOMPARE(unit.settings.value(u"secure"_qs).value(u"accessibility_enabled"_qs), u"1"_qs);
}

// What the package manager checks once it read the manifest: a signature first, then no
// downgrade and the installed package's signer; and monkey finds no launcher activity in an app
// without one.
void TestDeviceShell::packageManagerChecks_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("first");  // installed before: "", "development", "version2"
    QTest::addColumn<QString>("second"); // then: "development", "unsigned", "other", "no-launcher"
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("launchStatus");
    const QString staged = u"/data/app/vmdl1304245002.tmp/base.apk"_qs;
    QTest::newRow("unsigned, Android 11")
        << u"android11"_qs << QString() << u"unsigned"_qs
        << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed collecting certificates for "_qs
               + u"/data/app/vmdl1304245001.tmp/base.apk: Failed to collect certificates from "_qs
               + u"/data/app/vmdl1304245001.tmp/base.apk: Attempt to get length of null array]"_qs
        << 252;
    QTest::newRow("unsigned, Android 10")
        << u"android10"_qs << QString() << u"unsigned"_qs
        << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed to collect certificates from "_qs
               + u"/data/app/vmdl1304245001.tmp/base.apk: Attempt to get length of null array]"_qs
        << 252;
    QTest::newRow("unsigned, Android 8.1")
        << u"android8.1-headunit"_qs << QString() << u"unsigned"_qs
        << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Package "_qs
               + u"/data/app/vmdl1304245001.tmp/base.apk has no certificates at entry AndroidManifest.xml]"_qs
        << 252;
    QTest::newRow("unsigned, Android 6") << u"android6"_qs << QString() << u"unsigned"_qs
                                         << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES]"_qs << 252;
    QTest::newRow("another signer over the installed one, Android 11")
        << u"android11"_qs << u"development"_qs << u"other"_qs
        << u"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package ru.pelmar.vazodudaz signatures do "_qs
               + u"not match the previously installed version; ignoring!]"_qs
        << 0;
    QTest::newRow("another signer over the installed one, Android 13")
        << u"android13"_qs << u"development"_qs << u"other"_qs
        << u"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Existing package ru.pelmar.vazodudaz "_qs
               + u"signatures do not match newer version; ignoring!]"_qs
        << 0;
    QTest::newRow("another signer, Android 6")
        << u"android6"_qs << u"development"_qs << u"other"_qs
        << u"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE]"_qs << 0;
    QTest::newRow("a downgrade, Android 11")
        << u"android11"_qs << u"version2"_qs << u"development"_qs
        << u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 1 "_qs
               + u"is older than current 2]"_qs
        << 0;
    QTest::newRow("a downgrade, Android 6") << u"android6"_qs << u"version2"_qs << u"development"_qs
                                           << u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_qs << 0;
    QTest::newRow("the same version again, the same signer")
        << u"android11"_qs << u"development"_qs << u"development"_qs << u"Success"_qs << 0;
    QTest::newRow("an app without a launcher activity installs, and monkey finds nothing to run")
        << u"android11"_qs << QString() << u"no-launcher"_qs << u"Success"_qs << 252;
    Q_UNUSED(staged);
}

void TestDeviceShell::packageManagerChecks()
{
    QFETCH(QString, profile);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, line);
    QFETCH(int, launchStatus);
    const QMap<QString, QByteArray> apks{{u"development"_qs, m_apk}, {u"unsigned"_qs, m_unsigned},
                                         {u"other"_qs, m_otherSigner}, {u"version2"_qs, m_version2},
                                         {u"no-launcher"_qs, m_noLauncher}};
    HeadUnit unit = profileUnit(profile);
    if (!first.isEmpty())
        QCOMPARE(unit.install(apks.value(first)).line, u"Success"_qs);
    const InstalledPackage before = unit.packages.value(u"ru.pelmar.vazodudaz"_qs);
    const InstallOutcome o = unit.install(apks.value(second));
    QCOMPARE(o.line, line);
    QCOMPARE(o.success, line == u"Success");
    if (!o.success) {
        // Refused: what was installed stays as it was.
        QCOMPARE(unit.packages.contains(u"ru.pelmar.vazodudaz"_qs), !first.isEmpty());
        QCOMPARE(unit.packages.value(u"ru.pelmar.vazodudaz"_qs).sha256, before.sha256);
    }
    const ShellResult launch = DeviceShell::run(
        unit, u"monkey --pct-syskeys 0 -p ru.pelmar.vazodudaz -c android.intent.category.LAUNCHER 1"_qs);
    QCOMPARE(launch.exitCode, launchStatus);
}

void TestDeviceShell::profiles()
{
    // The reference board's serial and its made-up release come with the 8.1 head unit's
    // profile; the configuration's own fields win over the profile's.
    HeadUnit u;
    QString error;
    QVERIFY(HeadUnit::fromJson(QJsonDocument::fromJson(R"({"profile": "android8.1-headunit",
        "properties": {"ro.product.model": "MINE"}})").object(), &u, &error));
    QCOMPARE(u.serial, u"0123456789ABCDEF"_qs);
    QCOMPARE(u.properties.value(u"ro.build.version.release"_qs), u"9.1"_qs);
    QCOMPARE(u.apiLevel(), std::optional<int>(27));
    QCOMPARE(u.properties.value(u"ro.product.model"_qs), u"MINE"_qs);
    QVERIFY(!u.hardwareKeys);
    QVERIFY(HeadUnit::fromJson(QJsonDocument::fromJson(R"({"serial": "X", "profile": "android6"})").object(),
                               &u, &error));
    QVERIFY(u.features.isEmpty());
    QVERIFY(u.hardwareKeys);
    QVERIFY(!HeadUnit::fromJson(QJsonDocument::fromJson(R"({"serial": "X", "profile": "android99"})").object(),
                                &u, &error));
    QVERIFY2(error.contains(u"unknown profile"_qs), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestDeviceShell)
#include "tst_device_shell.moc"

using namespace headunit_sim;
