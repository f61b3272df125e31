/*
 * Checks fileSha256, which gives a file's SHA-256 as 64 lowercase hex digits, or no value when the
 * path cannot be read as a file. Each case writes its bytes into a temporary directory that lives
 * as long as the test object. The result is then compared either with a fixed digest or with
 * QCryptographicHash run over the same bytes.
 */
#include "install/ApkDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ApkDigestTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns the path even when the file could not be opened, so a failed write shows up as
    // fileSha256 giving no value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return file.fileName();
    }

private slots:
    void knownVectors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty file") << QByteArray()
            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc")
            << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // Leading zero bytes of the digest keep both hex digits.
        QTest::newRow("digest with low bytes") << QByteArray("message digest with 0x0") << QString();
        // Larger than the read piece: the whole file counts.
        QTest::newRow("9 MiB") << QByteArray(9 * 1024 * 1024 + 7, 'a') << QString();
    }
    void knownVectors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, digest);
        const std::optional<QString> result = fileSha256(write(QStringLiteral("f.apk"), content));
        QVERIFY(result.has_value());
        QCOMPARE(result->size(), 64);
        QCOMPARE(*result, result->toLower());
        // A row with no fixed digest is checked against QCryptographicHash over the same content,
        // so its size alone matters.
        if (digest.isEmpty())
            digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QCOMPARE(*result, digest);
    }

    void oneChangedByteChangesTheDigest()
    {
        QByteArray content(100000, 'x');
        const std::optional<QString> before = fileSha256(write("a.apk", content));
        content[50000] = 'y';
        // Truncate makes this second write replace the first file of the same name rather than
        // extend it.
        const std::optional<QString> after = fileSha256(write("a.apk", content));
        QVERIFY(before && after);
        QVERIFY(*before != *after);
    }

    void unreadableGivesNoDigest()
    {
        QVERIFY(!fileSha256(m_dir.filePath("missing.apk")).has_value());
        // A directory exists but is not a readable file, so it also gives no value.
        QVERIFY(!fileSha256(m_dir.path()).has_value()); // a directory
    }
};

QTEST_APPLESS_MAIN(ApkDigestTest)
#include "tst_apk_digest.moc"
