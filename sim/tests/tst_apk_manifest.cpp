// Reading an APK's manifest as a unit's package manager does (ApkManifest.h), without sockets:
// the APKs aapt packs, and files that break somewhere between the zip and the binary XML.
#include "ApkManifest.h"
#include "TestApk.h"

#include <QTemporaryDir>
#include <QTest>

using headunit_sim::ApkManifest;
using headunit_sim::readApkManifest;
using headunit_sim_tests::makeTestApk;
using headunit_sim_tests::storedZip;
using headunit_sim_tests::TestApkRecipe;
using Reading = ApkManifest::Reading;

class TestApkManifest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void read_data();
    void read();

private:
    QTemporaryDir m_dir;
    QByteArray m_development;
    QByteArray m_otherPackage;
    QByteArray m_large;
};

void TestApkManifest::initTestCase()
{
    QString error;
    m_development = makeTestApk(m_dir.path(), QStringLiteral("development"), {}, &error);
    QVERIFY2(!m_development.isEmpty(), qPrintable(error));
    m_otherPackage = makeTestApk(
        m_dir.path(), QStringLiteral("other"),
        {{{QStringLiteral("package=\"ru.pelmar.vazodudaz\""), QStringLiteral("package=\"com.example.other\"")},
          {QStringLiteral("android:minSdkVersion=\"21\""), QStringLiteral("android:minSdkVersion=\"31\"")}}},
        &error);
    QVERIFY2(!m_otherPackage.isEmpty(), qPrintable(error));
    // An asset larger than an end record's reach (64 KiB), stored before the central directory.
    m_large = makeTestApk(m_dir.path(), QStringLiteral("large"), {{}, 200 * 1024}, &error);
    QVERIFY2(!m_large.isEmpty(), qPrintable(error));
}

void TestApkManifest::read_data()
{
    QTest::addColumn<QByteArray>("apk");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<int>("minSdk"); // -1: none read

    QTest::newRow("the development APK") << m_development << Reading::Read
                                         << "ru.pelmar.vazodudaz" << 21;
    QTest::newRow("another package and minSdkVersion") << m_otherPackage << Reading::Read
                                                       << "com.example.other" << 31;
    QTest::newRow("with a large stored asset") << m_large << Reading::Read << "ru.pelmar.vazodudaz" << 21;
    QTest::newRow("nothing") << QByteArray() << Reading::NotZip << QString() << -1;
    QTest::newRow("text") << QByteArray("not an APK at all, only words\n") << Reading::NotZip
                          << QString() << -1;
    QTest::newRow("the APK's first half") << m_development.left(m_development.size() / 2)
                                          << Reading::NotZip << QString() << -1;
    QByteArray badDirectory = m_development;
    badDirectory.chop(6); // the end record's directory offset now points past the file
    badDirectory.append("\xff\xff\xff\x7f\0\0", 6);
    QTest::newRow("an end record pointing past the file") << badDirectory << Reading::NotZip
                                                          << QString() << -1;
    QTest::newRow("a zip without a manifest")
        << storedZip({{"classes.dex", "dex\n035"}}) << Reading::NoManifest << QString() << -1;
    QTest::newRow("an empty zip") << storedZip({}) << Reading::NoManifest << QString() << -1;
    QTest::newRow("a text manifest")
        << storedZip({{"AndroidManifest.xml", "<manifest package=\"ru.pelmar.vazodudaz\"/>"}})
        << Reading::CorruptManifest << QString() << -1;
    QTest::newRow("a manifest elsewhere than at the root")
        << storedZip({{"res/AndroidManifest.xml", "x"}}) << Reading::NoManifest << QString() << -1;
}

void TestApkManifest::read()
{
    QFETCH(QByteArray, apk);
    QFETCH(Reading, reading);
    QFETCH(QString, packageName);
    QFETCH(int, minSdk);

    const ApkManifest m = readApkManifest(apk);
    QCOMPARE(m.reading, reading);
    QCOMPARE(m.packageName, packageName);
    QCOMPARE(m.minSdk.value_or(-1), minSdk);
}

QTEST_APPLESS_MAIN(TestApkManifest)
#include "tst_apk_manifest.moc"
