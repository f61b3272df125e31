// What a unit does with the file it is sent, through a real adb server of the test's own and
// the real adb client: an APK is installed under the package its manifest names; a file that is
// not a zip, a zip without a binary manifest, and an APK that needs a newer Android than the
// unit's are refused with the words a unit prints for each.
#include "TestApk.h"

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using headunit_sim::RealAdbServer;
using headunit_sim::SimulatorProcess;
using headunit_sim_tests::makeTestApk;
using headunit_sim_tests::storedZip;
using headunit_sim_tests::TestApkRecipe;

namespace {

constexpr int kServerMs = 15000;

// Units of Android 11 and 10 (the words of a file that is not an APK differ), of Android 4.4
// (older than the development APK's minSdkVersion 21), and an old unit without "cmd" that takes
// its APK by push and pm install, whose pm prints the code alone. Each expects the translation
// app to be installed.
const QByteArray kUnits = R"({"units": [
    {"serial": "API30", "properties": {"ro.build.version.sdk": "30"}, "install_package": "ru.pelmar.vazodudaz"},
    {"serial": "API29", "properties": {"ro.build.version.sdk": "29"}, "install_package": "ru.pelmar.vazodudaz"},
    {"serial": "API19", "properties": {"ro.build.version.sdk": "19"}, "install_package": "ru.pelmar.vazodudaz"},
    {"serial": "OLD", "legacy": true, "properties": {"ro.build.version.sdk": "22"}, "install_package": "ru.pelmar.vazodudaz"}
]})";

// The line of <uses-sdk> in the development APK's manifest, which the binary manifest keeps and
// a unit names when it refuses the APK for its API level.
int usesSdkLine()
{
    QFile f(QStringLiteral(TEST_APK_SOURCES "/AndroidManifest.xml"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains("<uses-sdk"))
            return int(i + 1);
    return -1;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestApkRefusals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void install_data();
    void install();
    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<RealAdbServer> m_server;
};

void TestApkRefusals::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(!makeTestApk(m_dir.path(), QStringLiteral("development"), {}, &error).isEmpty(),
             qPrintable(error));
    QVERIFY2(!makeTestApk(m_dir.path(), QStringLiteral("other-package"),
                          {{{QStringLiteral("package=\"ru.pelmar.vazodudaz\""),
                             QStringLiteral("package=\"com.example.other\"")}}},
                          &error)
                  .isEmpty(),
             qPrintable(error));
    QFile random(m_dir.filePath(QStringLiteral("random.apk")));
    QByteArray noise(4096, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) & 0xff);
    QVERIFY(random.open(QIODevice::WriteOnly) && random.write(noise) == noise.size());
    random.close();
    QFile noManifest(m_dir.filePath(QStringLiteral("no-manifest.apk")));
    QVERIFY(noManifest.open(QIODevice::WriteOnly));
    noManifest.write(storedZip({{"classes.dex", "dex\n035"}, {"res/raw/a.txt", "a"}}));
    noManifest.close();
    QFile textManifest(m_dir.filePath(QStringLiteral("text-manifest.apk")));
    QVERIFY(textManifest.open(QIODevice::WriteOnly));
    textManifest.write(storedZip({{"AndroidManifest.xml",
                                   "<manifest package=\"ru.pelmar.vazodudaz\"/>\n"}}));
    textManifest.close();

    SimulatorProcess::Options options;
    options.units = true;
    options.timeLimitSeconds = 120;
    m_sim = std::make_unique<SimulatorProcess>(QStringLiteral(HEADUNIT_SIM_EXE), kUnits, options);
    QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
    m_server = std::make_unique<RealAdbServer>(QStringLiteral(HEADUNIT_SIM_ADB));
    QVERIFY2(m_server->start(&error), qPrintable(error));
    for (const char *unit : {"API30", "API29", "API19", "OLD"}) {
        const QString serial = m_sim->unitAddress(QLatin1String(unit));
        m_server->adb({QStringLiteral("connect"), serial});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stateOf(serial), QStringLiteral("device"), kServerMs);
    }
}

void TestApkRefusals::cleanupTestCase()
{
    if (m_server)
        QVERIFY(m_server->stop());
}

void TestApkRefusals::install_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    // The whole stderr (streamed) or stdout (pushed) of the client, a pattern: %1 the local
    // file's path, vmdlN the unit's session folder, whose number a unit draws.
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("registered"); // the package installed, or empty: nothing

    const QString staged = QStringLiteral("/data/app/vmdl\\d+\\.tmp/base\\.apk");
    QTest::newRow("the development APK")
        << "API30" << "development.apk" << 0 << QString() << "ru.pelmar.vazodudaz";
    QTest::newRow("another package: installed as the manifest names it")
        << "API30" << "other-package.apk" << 0 << QString() << "com.example.other";
    QTest::newRow("not a zip, Android 11")
        << "API30" << "random.apk" << 1
        << "adb: failed to install %1: Failure \\[INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
               + staged + ": Failed to load asset path " + staged + "\\]\n"
        << QString();
    QTest::newRow("not a zip, Android 10")
        << "API29" << "random.apk" << 1
        << "adb: failed to install %1: Failure \\[INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
               + staged + "\\]\n"
        << QString();
    QTest::newRow("a zip without a manifest")
        << "API30" << "no-manifest.apk" << 1
        << "adb: failed to install %1: Failure \\[INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION: "
               "Failed to parse " + staged + ": AndroidManifest.xml\\]\n"
        << QString();
    QTest::newRow("a zip with a text manifest")
        << "API30" << "text-manifest.apk" << 1
        << "adb: failed to install %1: Failure \\[INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION: "
               "Failed to parse " + staged + ": Corrupt XML binary file\\]\n"
        << QString();
    QTest::newRow("API too low: the development APK on Android 4.4")
        << "API19" << "development.apk" << 1
        << "adb: failed to install %1: Failure \\[INSTALL_FAILED_OLDER_SDK: Failed parse during "
               "installPackageLI: " + staged + " \\(at Binary XML file line #"
               + QString::number(usesSdkLine())
               + "\\): Requires newer sdk version #21 \\(current version is #19\\)\\]\n"
        << QString();
    // An old unit's pm prints the code alone, and the client exits 0 whatever it printed.
    QTest::newRow("not a zip, pushed to an old unit")
        << "OLD" << "random.apk" << 0
        << "Performing Push Install\n\\S+: 1 file pushed[^\n]*\n\tpkg: /data/local/tmp/random\\.apk\r\n"
           "Failure \\[INSTALL_PARSE_FAILED_NOT_APK\\]\r\n"
        << QString();
    QTest::newRow("the development APK, pushed to an old unit")
        << "OLD" << "development.apk" << 0
        << "Performing Push Install\n\\S+: 1 file pushed[^\n]*\n\tpkg: /data/local/tmp/development\\.apk\r\n"
           "Success\r\n"
        << "ru.pelmar.vazodudaz";
}

void TestApkRefusals::install()
{
    QFETCH(QString, unit);
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, words);
    QFETCH(QString, registered);

    const QString path = m_dir.filePath(file);
    QFile apkFile(path);
    QVERIFY(apkFile.open(QIODevice::ReadOnly));
    const QByteArray apk = apkFile.readAll();
    const QJsonObject before = m_sim->unitRecord(unit).value(QStringLiteral("packages")).toObject();

    const RealAdbServer::Result r = m_server->adb(
        {QStringLiteral("-s"), m_sim->unitAddress(unit), QStringLiteral("install"),
         QStringLiteral("-r"), path});
    QCOMPARE(r.exitCode, exitCode);
    const bool pushed = unit == u"OLD";
    if (words.isEmpty()) {
        QCOMPARE(r.out, QByteArray("Performing Streamed Install\nSuccess\n"));
        QCOMPARE(r.err, QByteArray());
    } else {
        const QByteArray said = pushed ? r.out : r.err;
        const QRegularExpression re(QRegularExpression::anchoredPattern(
            words.contains(u"%1") ? words.arg(QRegularExpression::escape(path)) : words));
        QVERIFY2(re.match(QString::fromUtf8(said)).hasMatch(), said.constData());
    }

    const QJsonObject unitRecord = m_sim->unitRecord(unit);
    const QJsonObject after = unitRecord.value(QStringLiteral("packages")).toObject();
    if (registered.isEmpty()) {
        QCOMPARE(after, before);
    } else {
        const QJsonObject package = after.value(registered).toObject();
        QCOMPARE(package.value(QStringLiteral("sha256")).toString(), sha256Hex(apk));
        QCOMPARE(package.value(QStringLiteral("installs")).toInt(),
                 before.value(registered).toObject().value(QStringLiteral("installs")).toInt() + 1);
        QCOMPARE(after.size(), before.size() + (before.contains(registered) ? 0 : 1));
        // What the unit expected stays an expectation: another package installed is not it.
        const QString expected = unitRecord.value(QStringLiteral("install_package")).toString();
        QCOMPARE(expected, QStringLiteral("ru.pelmar.vazodudaz"));
        QCOMPARE(after.contains(expected), registered == expected || before.contains(expected));
    }
}

QTEST_GUILESS_MAIN(TestApkRefusals)
#include "tst_apk_refusals.moc"
