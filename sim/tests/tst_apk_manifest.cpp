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

namespace {

void put16(QByteArray &out, quint32 v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A binary manifest written by hand, as tools other than aapt may write it: its string pool in
// UTF-8 (aapt and aapt2 write UTF-16), <manifest package="ru.pelmar.vazodudaz"> holding
// <uses-sdk android:minSdkVersion=23> on line 5, the number typed.
QByteArray utf8BinaryManifest()
{
    const QList<QByteArray> strings{"manifest", "package", "ru.pelmar.vazodudaz", "uses-sdk",
                                    "minSdkVersion"};
    QByteArray data;
    QByteArray offsets;
    for (const QByteArray &s : strings) {
        put32(offsets, quint32(data.size()));
        data += char(s.size()); // its length in UTF-16 units, then in bytes: ASCII, the same
        data += char(s.size());
        data += s;
        data += '\0';
    }
    while (data.size() % 4)
        data += '\0';
    QByteArray pool;
    put16(pool, 0x0001);
    put16(pool, 28);
    put32(pool, quint32(28 + offsets.size() + data.size()));
    put32(pool, quint32(strings.size()));
    put32(pool, 0);       // styles
    put32(pool, 1u << 8); // UTF-8
    put32(pool, quint32(28 + offsets.size()));
    put32(pool, 0);
    pool += offsets + data;

    const auto element = [](quint16 type, quint32 line, quint32 name, const QByteArray &attributes,
                            int count) {
        QByteArray e;
        put16(e, type);
        put16(e, 16);
        put32(e, quint32(16 + (type == 0x0102 ? 20 : 8) + attributes.size()));
        put32(e, line);
        put32(e, 0xffffffff); // no comment
        put32(e, 0xffffffff); // no namespace
        put32(e, name);
        if (type == 0x0102) {
            put16(e, 20); // attributes start
            put16(e, 20); // attribute size
            put16(e, quint32(count));
            put16(e, 0);
            put16(e, 0);
            put16(e, 0);
            e += attributes;
        }
        return e;
    };
    const auto attribute = [](quint32 name, quint32 raw, quint8 type, quint32 value) {
        QByteArray a;
        put32(a, 0xffffffff);
        put32(a, name);
        put32(a, raw);
        put16(a, 8);
        a += char(0);
        a += char(type);
        put32(a, value);
        return a;
    };
    QByteArray body = pool;
    body += element(0x0102, 2, 0, attribute(1, 2, 0x03, 2), 1);
    body += element(0x0102, 5, 3, attribute(4, 0xffffffff, 0x10, 23), 1);
    body += element(0x0103, 5, 3, {}, 0);
    body += element(0x0103, 6, 0, {}, 0);
    QByteArray xml;
    put16(xml, 0x0003);
    put16(xml, 8);
    put32(xml, quint32(8 + body.size()));
    return xml + body;
}

} // namespace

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
    QTest::newRow("a hand-written manifest, UTF-8 strings, stored")
        << storedZip({{"AndroidManifest.xml", utf8BinaryManifest()}}) << Reading::Read
        << "ru.pelmar.vazodudaz" << 23;
    QTest::newRow("the same manifest cut short")
        << storedZip({{"AndroidManifest.xml", utf8BinaryManifest().chopped(12)}})
        << Reading::CorruptManifest << QString() << -1;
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
