#include "bridge/TextRules.h"

#include <QTest>

class TextRulesTest final : public QObject
{
    Q_OBJECT

private slots:
    void trimmedText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks and line breaks only") << QStringLiteral(" \t\r\n \n") << QString();
        QTest::newRow("inner blanks stay") << QStringLiteral("  a b\tc \n") << QStringLiteral("a b\tc");
        QTest::newRow("vertical tab and form feed") << QStringLiteral("\x0b\x0cx\x0c") << QStringLiteral("x");
        QTest::newRow("next line U+0085") << QStringLiteral("\u0085x\u0085") << QStringLiteral("x");
        QTest::newRow("no-break space is Zs") << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("x");
        QTest::newRow("ideographic space is Zs") << QStringLiteral("\u3000x\u1680") << QStringLiteral("x");
        QTest::newRow("line and paragraph separators") << QStringLiteral("\u2028x\u2029") << QStringLiteral("x");
        QTest::newRow("zero-width space stays") << QStringLiteral("\u200bx\u200b") << QStringLiteral("\u200bx\u200b");
        QTest::newRow("byte order mark stays") << QStringLiteral("\ufeffx") << QStringLiteral("\ufeffx");
        QTest::newRow("information separators stay") << QStringLiteral("\x1cx\x1f") << QStringLiteral("\x1cx\x1f");
        QTest::newRow("NUL stays") << QString(QChar(0)) + QStringLiteral("x") << QString(QChar(0)) + QStringLiteral("x");
    }
    void trimmedText()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(::trimmedText(input), expected);
    }

    void trimmedBlanks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks and tabs") << QStringLiteral(" \t1920x720\t ") << QStringLiteral("1920x720");
        QTest::newRow("line breaks stay") << QStringLiteral("\n160\r\n") << QStringLiteral("\n160\r\n");
        QTest::newRow("no-break space") << QStringLiteral("\u00a0160") << QStringLiteral("160");
    }
    void trimmedBlanks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(::trimmedBlanks(input), expected);
    }

    void splitLines_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("breaks only") << QStringLiteral("\n\r\n\r") << QStringList();
        QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR only") << QStringLiteral("a\rb") << QStringList{"a", "b"};
        QTest::newRow("all seven breaks")
            << QStringLiteral("a\nb\x0b" "c\x0c" "d\re\u0085f\u2028g\u2029h")
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
        QTest::newRow("blanks are kept") << QStringLiteral(" a \n\n b ") << QStringList{" a ", " b "};
    }
    void splitLines()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        QCOMPARE(::splitLines(input), expected);
    }

    void boundedLogText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString head(kLogTextHead, QLatin1Char('h'));
        const QString tail(kLogTextTail, QLatin1Char('t'));
        const QString ellipsis = QStringLiteral("…");
        const QString code = QStringLiteral("Failure [INSTALL_FAILED_OLDER_SDK]\r\n");
        const QString face = QStringLiteral("\U0001F600"); // one character, two UTF-16 units

        QTest::newRow("empty") << QString() << QString();
        const QString failure = QStringLiteral(
            "adb: failed to install /usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk: "
            "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package ru.pelmar.vazodudaz signatures "
            "do not match previously installed version; ignoring!]\nPerforming Streamed Install\n");
        QTest::newRow("a real failure stays whole") << failure << failure;
        QTest::newRow("at the bound") << head + tail << head + tail;
        QTest::newRow("one over the bound") << head + "x" + tail << head + ellipsis + tail;
        const QString filler(1'000'000, QLatin1Char('x'));
        QTest::newRow("a megabyte of one line keeps the code at its end")
            << "Performing Push Install\n" + filler + code
            << ("Performing Push Install\n" + filler).left(kLogTextHead) + ellipsis
                   + (filler + code).right(kLogTextTail);
        QTest::newRow("the head's cut would split a pair")
            << head.left(kLogTextHead - 1) + face + filler + tail
            << head.left(kLogTextHead - 1) + ellipsis + tail;
        QTest::newRow("the tail's cut would split a pair")
            << head + filler + face + tail.left(kLogTextTail - 1)
            << head + ellipsis + tail.left(kLogTextTail - 1);
        QTest::newRow("pairs beside the cuts stay whole")
            << head.left(kLogTextHead - 2) + face + filler + face + tail.left(kLogTextTail - 2)
            << head.left(kLogTextHead - 2) + face + ellipsis + face + tail.left(kLogTextTail - 2);
    }
    void boundedLogText()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString bounded = ::boundedLogText(input);
        QCOMPARE(bounded.size(), expected.size());
        QCOMPARE(bounded, expected);
    }
};

QTEST_APPLESS_MAIN(TextRulesTest)
#include "tst_text_rules.moc"
