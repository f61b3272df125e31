/*
 * Checks that quotedDeviceWord leaves plain words as they are and quotes every other word so that
 * a POSIX shell gives it back exactly. wordsSeenByShell runs /bin/sh with printf, which prints
 * each argument followed by a NUL, and splits the output on NUL so that blanks, newlines and empty
 * words survive the trip. The round-trip rows and the command test compare that split against the
 * words that went in. The last test checks that AdbCommands::secureSettingPut leaves the serial
 * raw and hands quoted words to the device.
 */
#include "bridge/AdbCommands.h"
#include "bridge/DeviceWordQuoting.h"

#include <QProcess>
#include <QTest>

// The device's shell parses the line that adb joins from our words. A real /bin/sh stands in
// for it here: every word must come back exactly as it went in.
class DeviceWordQuotingTest final : public QObject
{
    Q_OBJECT

private:
    // The words must already be quoted; whatever sh splits them into comes back, one element per
    // argument printf received.
    static QStringList wordsSeenByShell(const QStringList &quotedWords)
    {
        // As adb does: the words joined with single blanks into one command line.
        const QString line = QStringLiteral("printf '%s\\0' ") + quotedWords.join(QLatin1Char(' '));
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        // A ten-second limit: on timeout a single marker word comes back, so the comparison fails
        // with readable text instead of hanging.
        if (!sh.waitForFinished(10000))
            return {QStringLiteral("<sh did not finish>")};
        // Every word ends in NUL, so the split leaves one trailing empty string; for {"", "after"}
        // the output "\0after\0" splits into ["", "after", ""] and the removal keeps ["",
        // "after"].
        QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
        words.removeLast(); // after the last NUL
        return words;
    }

private slots:
    void plainWordsPassUnchanged_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("service component") << QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
        QTest::newRow("list") << QStringLiteral("a.b/a.b.C:c.d/c.d.E");
        // The row name marks these as the signs that may stand unquoted beside letters and digits.
        QTest::newRow("every allowed sign") << QStringLiteral("aZ09_-./:=,@%+");
        QTest::newRow("launcher category") << QStringLiteral("android.intent.category.LAUNCHER");
    }
    void plainWordsPassUnchanged()
    {
        QFETCH(QString, word);
        QCOMPARE(quotedDeviceWord(word), word);
    }

    void roundTripThroughPosixShell_data()
    {
        QTest::addColumn<QString>("word");
        // Even the empty word must be quoted: left bare, it vanishes from the joined line and sh
        // would see only "after".
        QTest::newRow("empty") << QString();
        QTest::newRow("inner class with dollar") << QStringLiteral("com.example/com.example.Outer$Inner");
        QTest::newRow("dollar braces") << QStringLiteral("${HOME}$(id)`id`");
        QTest::newRow("single quotes") << QStringLiteral("it's 'quoted'");
        QTest::newRow("double quotes and backslash") << QStringLiteral("dq\"x back\\slash");
        QTest::newRow("blanks and tab") << QStringLiteral("two  words\tand tab");
        QTest::newRow("newline") << QStringLiteral("line one\nline two");
        QTest::newRow("command separators") << QStringLiteral("a;b|c&d>e<f*?[x]~#!");
        QTest::newRow("only a quote") << QStringLiteral("'");
        // Cyrillic letters are outside the plain set, so the word must be quoted and still come
        // back whole through UTF-8.
        QTest::newRow("non-ASCII") << QStringLiteral("сервис/Перевод");
    }
    void roundTripThroughPosixShell()
    {
        QFETCH(QString, word);
        const QString quoted = quotedDeviceWord(word);
        // Every row here holds a sign that needs quoting, so an unchanged word means the quoting
        // was skipped.
        QVERIFY2(quoted != word, "a word with special characters must be quoted");
        // The extra word "after" shows that quoting neither swallows the next word nor merges with
        // it.
        QCOMPARE(wordsSeenByShell({quoted, QStringLiteral("after")}),
                 (QStringList{word, QStringLiteral("after")}));
    }

    void everyDeviceWordOfACommandIsQuoted()
    {
        // Unquoted, the device shell would expand $Inner to nothing and cut the component name.
        const QString list = QStringLiteral("com.example/com.example.Outer$Inner:x/y.Z");
        const QStringList vector = AdbCommands::secureSettingPut(
            QStringLiteral("SER$1"), QStringLiteral("enabled_accessibility_services"), list);
        // The serial is an argument of the host tool and stays as it is.
        QCOMPARE(vector.mid(0, 3), (QStringList{"-s", "SER$1", "shell"}));
        // Only the words after "shell" reach the device's shell, so only they are run through sh.
        QCOMPARE(wordsSeenByShell(vector.mid(3)),
                 (QStringList{"settings", "put", "secure", "enabled_accessibility_services", list}));
    }
};

QTEST_APPLESS_MAIN(DeviceWordQuotingTest)
#include "tst_device_word_quoting.moc"
