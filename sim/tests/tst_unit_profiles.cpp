// Units of each Android generation (UnitProfiles.h) through a real adb server of the test's own
// and the real adb client, as the installer reaches a car: the development APK installed, its
// service switched on and read back, the app started, refused when unsigned, signed by another
// key or older than the installed one, and removed with its service dropped from the list; and
// a unit that is still starting until it is ready.
#include "TestApk.h"

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using headunit_sim::RealAdbServer;
using headunit_sim::SimulatorProcess;
using headunit_sim_tests::makeTestApk;
using headunit_sim_tests::TestApkRecipe;

namespace {

// Milliseconds that QTRY_COMPARE_WITH_TIMEOUT waits for each connected unit to reach the device
// state.
constexpr int kServerMs = 15000;
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kOtherService = QStringLiteral("com.other/.OtherService");

// The simulator's unit list gives a serial and an Android profile per unit. STARTING begins not
// ready and answers as if its services were missing until the ready command is sent.
const QByteArray kUnits = R"({"units": [
    {"serial": "A6", "profile": "android6"},
    {"serial": "H81", "profile": "android8.1-headunit"},
    {"serial": "A10", "profile": "android10"},
    {"serial": "A11", "profile": "android11"},
    {"serial": "A13", "profile": "android13"},
    {"serial": "STARTING", "profile": "android11", "starting": true}
]})";

// Must name every serial in kUnits, because initTestCase connects only these and waits for each
// one to become a device.
const char *const kSerials[] = {"A6", "H81", "A10", "A11", "A13", "STARTING"};

} // namespace

// One simulator, one adb server and one directory of APKs are shared by every test. Each lifecycle
// row works on its own unit, and startingUnit uses STARTING, so the rows do not see each other's
// installs.
class TestUnitProfiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lifecycle_data();
    void lifecycle();
    void startingUnit();
    void cleanupTestCase();

private:
    // Selects one unit with -s and the address the simulator gives for that serial. The real adb
    // client therefore reaches that unit through the test's own server.
    RealAdbServer::Result adb(const QString &unit, const QStringList &arguments) const
    {
        return m_server->adb(QStringList{QStringLiteral("-s"), m_sim->unitAddress(unit)} + arguments);
    }
    // install -r replaces an installed package. The file is taken from the temporary directory
    // where initTestCase built the APKs.
    RealAdbServer::Result install(const QString &unit, const QString &file) const
    {
        return adb(unit, {QStringLiteral("install"), QStringLiteral("-r"), m_dir.filePath(file)});
    }

    // Holds the APKs built by initTestCase; the directory is removed along with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<RealAdbServer> m_server;
};

void TestUnitProfiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // Four recipes are built: the default one (the development APK), an unsigned one, one signed
    // by another key, and one that differs only in the manifest version code.
    TestApkRecipe development, unsignedApk, other, version2;
    unsignedApk.signer = TestApkRecipe::Signer::Unsigned;
    other.signer = TestApkRecipe::Signer::Other;
    // version2 gets version code 2 against the default's 1. Lifecycle needs both: first to update,
    // then to be refused the downgrade.
    version2.manifestEdits = {{QStringLiteral("android:versionCode=\"1\""), QStringLiteral("android:versionCode=\"2\"")}};
    const QList<std::pair<QString, TestApkRecipe>> apks{{QStringLiteral("development"), development},
                                                        {QStringLiteral("unsigned"), unsignedApk},
                                                        {QStringLiteral("other-signer"), other},
                                                        {QStringLiteral("version2"), version2}};
    // An empty path from makeTestApk counts as failure, and error becomes the message. A failure
    // here stops the whole test case.
    for (const auto &[name, recipe] : apks)
        QVERIFY2(!makeTestApk(m_dir.path(), name, recipe, &error).isEmpty(), qPrintable(error));

    // Units are enabled and the simulator is limited to 300 seconds; only then is the private adb
    // server started.
    SimulatorProcess::Options options;
    options.units = true;
    options.timeLimitSeconds = 300;
    m_sim = std::make_unique<SimulatorProcess>(QStringLiteral(HEADUNIT_SIM_EXE), kUnits, options);
    QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
    m_server = std::make_unique<RealAdbServer>(QStringLiteral(HEADUNIT_SIM_ADB));
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // Each connect is followed by a wait for the device state. So every unit, STARTING included,
    // is reachable at the transport level before any row runs.
    for (const char *unit : kSerials) {
        const QString serial = m_sim->unitAddress(QLatin1String(unit));
        m_server->adb({QStringLiteral("connect"), serial});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stateOf(serial), QStringLiteral("device"), kServerMs);
    }
}

void TestUnitProfiles::cleanupTestCase()
{
    // stop is checked only if the server was created, since initTestCase may have failed before
    // that.
    if (m_server)
        QVERIFY(m_server->stop());
}

void TestUnitProfiles::lifecycle_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("pushed");  // no cmd: push install, v1 shell (CR LF, status 0)
    QTest::addColumn<bool>("keyless"); // monkey needs --pct-syskeys 0
    // What the unit says inside "Failure [...]", patterns: unsigned, another signer, a downgrade.
    QTest::addColumn<QString>("noCertificates");
    QTest::addColumn<QString>("otherSigner");
    QTest::addColumn<QString>("downgrade");

    // These are patterns, not literal text. The unit stages an upload under a numbered directory,
    // so \d+ matches any number, and the dots are escaped.
    const QString staged = QStringLiteral("/data/app/vmdl\\d+\\.tmp/base\\.apk");
    const QString collect = QStringLiteral("Failed to collect certificates from ") + staged
        + QStringLiteral(": Attempt to get length of null array");
    const QString oldWords = QStringLiteral(": Package ru\\.pelmar\\.vazodudaz signatures do not match "
                                            "the previously installed version; ignoring!");
    const QString downgrade = QStringLiteral(": Downgrade detected: Update version code 1 is older than current 2");
    // With empty patterns, the Android 6 refusal reads just Failure [CODE], with no detail after
    // the code.
    QTest::newRow("Android 6: push install, codes alone")
        << "A6" << true << false << QString() << QString() << QString();
    QTest::newRow("Android 8.1 head unit without keys")
        << "H81" << false << true
        << QStringLiteral(": Package ") + staged + QStringLiteral(" has no certificates at entry AndroidManifest\\.xml")
        << oldWords << downgrade;
    QTest::newRow("Android 10") << "A10" << false << false << QStringLiteral(": ") + collect << oldWords
                                << downgrade;
    QTest::newRow("Android 11, the Li Auto unit")
        << "A11" << false << false
        << QStringLiteral(": Failed collecting certificates for ") + staged + QStringLiteral(": ") + collect
        << oldWords << downgrade;
    // Android 13 words the other-signer refusal differently from the older profiles; its other
    // patterns match Android 11.
    QTest::newRow("Android 13")
        << "A13" << false << false
        << QStringLiteral(": Failed collecting certificates for ") + staged + QStringLiteral(": ") + collect
        << QStringLiteral(": Existing package ru\\.pelmar\\.vazodudaz signatures do not match newer version; ignoring!")
        << downgrade;
}

void TestUnitProfiles::lifecycle()
{
    QFETCH(QString, unit);
    QFETCH(bool, pushed);
    QFETCH(bool, keyless);
    QFETCH(QString, noCertificates);
    QFETCH(QString, otherSigner);
    QFETCH(QString, downgrade);
    // eol ends every expected output line on this unit: CR LF on the push-install unit and LF on
    // the others.
    const QByteArray eol = pushed ? "\r\n" : "\n";
    const int failed = pushed ? 0 : 1; // what the client exits with on a refusal
    // Reads the package's entry from the simulator's record of the unit. When the package is not
    // installed, this is an empty object.
    const auto package = [&] {
        return m_sim->unitRecord(unit).value(QStringLiteral("packages")).toObject().value(kPackage).toObject();
    };
    // A refused install: the unit's words where the client puts them, and nothing installed.
    const auto refused = [&](const QString &file, const QString &code, const QString &detail) {
        const QJsonObject before = package();
        const RealAdbServer::Result r = install(unit, file);
        QCOMPARE(r.exitCode, failed);
        // The local path is escaped because the temporary directory's path may hold regex
        // metacharacters.
        const QString path = QRegularExpression::escape(m_dir.filePath(file));
        const QString failure = QStringLiteral("Failure \\[") + code + detail + QStringLiteral("\\]");
        // The pattern is anchored, so the whole output must match. A push install prints its
        // progress, the staged path under /data/local/tmp and the failure, all on stdout with CR
        // LF. The streamed path prints a single stderr line naming the local file.
        const QRegularExpression re(QRegularExpression::anchoredPattern(
            pushed ? QStringLiteral("Performing Push Install\n\\S+: 1 file pushed[^\n]*\n\tpkg: /data/local/tmp/")
                    + QRegularExpression::escape(file) + QStringLiteral("\r\n") + failure + QStringLiteral("\r\n")
                   : QStringLiteral("adb: failed to install ") + path + QStringLiteral(": ") + failure
                    + QStringLiteral("\n")));
        const QByteArray said = pushed ? r.out : r.err;
        QVERIFY2(re.match(QString::fromUtf8(said)).hasMatch(), said.constData());
        // The record must be unchanged, so a refused install leaves any earlier version and signer
        // in place.
        QCOMPARE(package(), before);
    };
    const auto shell = [&](const QStringList &words) {
        return adb(unit, QStringList{QStringLiteral("shell")} + words);
    };

    // Unsigned: refused before anything else.
    refused(QStringLiteral("unsigned.apk"), QStringLiteral("INSTALL_PARSE_FAILED_NO_CERTIFICATES"), noCertificates);
    // A failed check inside the refused lambda returns only from the lambda, so this test ends the
    // row instead of going on.
    if (QTest::currentTestFailed())
        return;

    // The development APK: installed with its signer and version.
    RealAdbServer::Result r = install(unit, QStringLiteral("development.apk"));
    QCOMPARE(r.exitCode, 0);
    // Success must be the last line of output, whatever progress lines come before it.
    QVERIFY2(r.out.endsWith("Success" + eol), r.out.constData());
    QCOMPARE(package().value(QStringLiteral("version_code")).toInt(), 1);
    // The simulator records a non-empty signer for the installed package.
    QVERIFY(!package().value(QStringLiteral("signer")).toString().isEmpty());

    // Activation: the list written beside another app's service, switched on, read back.
    const QString list = kOtherService + u':' + kService;
    r = shell({QStringLiteral("settings"), QStringLiteral("put"), QStringLiteral("secure"),
               QStringLiteral("enabled_accessibility_services"), list});
    QCOMPARE(r.exitCode, 0);
    // A successful put prints nothing on either stream.
    QCOMPARE(r.out + r.err, QByteArray());
    r = shell({QStringLiteral("settings"), QStringLiteral("put"), QStringLiteral("secure"),
               QStringLiteral("accessibility_enabled"), QStringLiteral("1")});
    QCOMPARE(r.exitCode, 0);
    r = shell({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("secure"),
               QStringLiteral("enabled_accessibility_services")});
    // The value reads back exactly as written, followed by the unit's line ending.
    QCOMPARE(r.out, list.toUtf8() + eol);

    // The launch: a unit without keys starts nothing unless system keys are left out.
    const QStringList launch{QStringLiteral("monkey"), QStringLiteral("-p"), kPackage, QStringLiteral("-c"),
                             QStringLiteral("android.intent.category.LAUNCHER"), QStringLiteral("1")};
    r = shell(launch);
    const QByteArray said = r.out + r.err;
    // With the default options, a keyless unit prints the SYS_KEYS notice and injects nothing;
    // every other unit injects one event.
    QCOMPARE(said.contains("** SYS_KEYS has no physical keys but with factor 2.0%." + eol), keyless);
    QCOMPARE(said.contains("Events injected: 1"), !keyless);
    // The exit code is checked only on units that are not pushed, because the pushed unit's shell
    // reports status 0.
    if (!pushed)
        QCOMPARE(r.exitCode, keyless ? 251 : 0);
    // The simulator logs each launch, so a keyless unit has none at this point.
    QCOMPARE(m_sim->unitRecord(unit).value(QStringLiteral("launches")).toArray().size(), keyless ? 0 : 1);
    // The retry with --pct-syskeys 0 must launch on every unit, and the newest logged launch must
    // be this package.
    r = shell(QStringList{QStringLiteral("monkey"), QStringLiteral("--pct-syskeys"), QStringLiteral("0")}
              + launch.mid(1));
    QVERIFY2(r.out.contains("Events injected: 1"), r.out.constData());
    QCOMPARE(m_sim->unitRecord(unit).value(QStringLiteral("launches")).toArray().last().toString(), kPackage);

    // Another signer, then an older version over a newer one: refused, the installed one kept.
    refused(QStringLiteral("other-signer.apk"), QStringLiteral("INSTALL_FAILED_UPDATE_INCOMPATIBLE"), otherSigner);
    if (QTest::currentTestFailed())
        return;
    // version2 is accepted over version 1 from the same signer. development.apk, at version 1, is
    // then refused as a downgrade.
    r = install(unit, QStringLiteral("version2.apk"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(package().value(QStringLiteral("version_code")).toInt(), 2);
    refused(QStringLiteral("development.apk"), QStringLiteral("INSTALL_FAILED_VERSION_DOWNGRADE"), downgrade);
    if (QTest::currentTestFailed())
        return;

    // The removal: the app and its service go, the other app's service stays.
    r = adb(unit, {QStringLiteral("uninstall"), kPackage});
    QCOMPARE(r.out, "Success" + eol);
    QCOMPARE(r.exitCode, 0);
    const QJsonObject record = m_sim->unitRecord(unit);
    QVERIFY(!record.value(QStringLiteral("packages")).toObject().contains(kPackage));
    QCOMPARE(record.value(QStringLiteral("settings")).toObject().value(QStringLiteral("secure")).toObject()
                 .value(QStringLiteral("enabled_accessibility_services")).toString(),
             kOtherService);
    // Removed again: the words of every generation for an app that is not there.
    r = adb(unit, {QStringLiteral("uninstall"), kPackage});
    // Every profile returns the same failure text; only the line ending and the exit code differ.
    QCOMPARE(r.out, "Failure [DELETE_FAILED_INTERNAL_ERROR]" + eol);
    QCOMPARE(r.exitCode, failed);
}

// A unit that is still starting answers as its services are missing, until it is ready.
void TestUnitProfiles::startingUnit()
{
    // Touches only the STARTING unit, so it is independent of the lifecycle rows.
    const QString unit = QStringLiteral("STARTING");
    const QStringList get{QStringLiteral("shell"), QStringLiteral("settings"), QStringLiteral("get"),
                          QStringLiteral("secure"), QStringLiteral("enabled_accessibility_services")};
    RealAdbServer::Result r = adb(unit, get);
    // While the unit is starting, settings fails with a missing-service message and exit code 20.
    QCOMPARE(r.err, QByteArray("cmd: Can't find service: settings\n"));
    QCOMPARE(r.exitCode, 20);
    r = adb(unit, {QStringLiteral("shell"), QStringLiteral("getprop"), QStringLiteral("sys.boot_completed")});
    // sys.boot_completed reads empty until the unit is ready and 1 afterwards.
    QCOMPARE(r.out, QByteArray("\n"));
    r = install(unit, QStringLiteral("development.apk"));
    QCOMPARE(r.err, "adb: failed to install " + m_dir.filePath(QStringLiteral("development.apk")).toUtf8()
                        + ": cmd: Can't find service: package\n");
    QCOMPARE(r.exitCode, 1);
    // Nothing is installed: the package entry is undefined, not just empty.
    QVERIFY(m_sim->unitRecord(unit).value(QStringLiteral("packages")).toObject().value(kPackage).isUndefined());

    QString error;
    // ready STARTING is a command sent to the simulator process, not an adb call.
    QVERIFY2(m_sim->command(QStringLiteral("ready STARTING"), &error), qPrintable(error));
    r = adb(unit, get);
    // Once services exist, an unset setting reads null.
    QCOMPARE(r.out, QByteArray("null\n"));
    QCOMPARE(r.exitCode, 0);
    r = adb(unit, {QStringLiteral("shell"), QStringLiteral("getprop"), QStringLiteral("sys.boot_completed")});
    QCOMPARE(r.out, QByteArray("1\n"));
    r = install(unit, QStringLiteral("development.apk"));
    // STARTING uses the android11 profile, so after ready it installs by streaming, with LF line
    // endings.
    QCOMPARE(r.out, QByteArray("Performing Streamed Install\nSuccess\n"));
    QCOMPARE(r.exitCode, 0);
    // Ready twice is refused: the unit is not starting any more.
    QVERIFY(!m_sim->command(QStringLiteral("ready STARTING"), &error));
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestUnitProfiles)
#include "tst_unit_profiles.moc"
