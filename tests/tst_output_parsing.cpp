/*
 * Tests for how adb answers are read: propertyFromAnswer takes a key's value from either a bare
 * getprop answer or a "[key]: [value]" listing, property asks the device through a scripted runner
 * and trims the answer, and lastValue takes the value from the last line of a "name: value"
 * answer. Each check is fed rows from its _data method, so a new case is one more row.
 */
#include "bridge/DeviceInfo.h"
#include "bridge/OutputParsing.h"
#include "support/ScriptedRunner.h"

#include <QTest>

class OutputParsingTest final : public QObject
{
    Q_OBJECT

private slots:
    void propertyFromAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        // An absent key yields kMissingValue, while a listed key with an empty value yields an
        // empty string; the two rows below keep them apart.
        const QString missing = kMissingValue;
        QTest::newRow("bare value") << QStringLiteral("HU_SS2MAX") << QStringLiteral("HU_SS2MAX");
        QTest::newRow("unset property") << QString() << missing;
        QTest::newRow("listing line for the key")
            << QStringLiteral("[ro.product.model]: [ HU_SS2MAX ]") << QStringLiteral("HU_SS2MAX");
        // The other key's line ends in CR LF and is skipped; of the two lines for the key only the
        // first is taken.
        QTest::newRow("first matching line wins, others ignored")
            << QStringLiteral("[ro.a]: [x]\r\n[ro.product.model]: [first]\n[ro.product.model]: [second]")
            << QStringLiteral("first");
        QTest::newRow("listing line with empty value") << QStringLiteral("[ro.product.model]: []") << QString();
        QTest::newRow("listing of other keys only")
            << QStringLiteral("[ro.a]: [1]\n[ro.b]: [2]") << missing;
        // Without the "]: " separator the text is no listing and comes back whole, as a bare
        // value.
        QTest::newRow("bracket without listing separator")
            << QStringLiteral("[not a listing") << QStringLiteral("[not a listing");
        QTest::newRow("inner line breaks of a bare value stay")
            << QStringLiteral("line one\nline two") << QStringLiteral("line one\nline two");
        QTest::newRow("tool error passes through")
            << QStringLiteral("error: device 'X' not found") << QStringLiteral("error: device 'X' not found");
    }
    void propertyFromAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QCOMPARE(::propertyFromAnswer(answer, QStringLiteral("ro.product.model")), expected);
    }

    void propertyAsksTheDeviceAndTrims()
    {
        ScriptedRunner runner;
        // The runner answers only this exact argument vector, and the check on calls proves
        // property makes exactly one call.
        const QStringList vector{"-s", "S1", "shell", "getprop", "ro.build.version.sdk"};
        runner.answer(vector, QStringLiteral("  30\r\n"));
        QCOMPARE(::property(runner, QStringLiteral("S1"), QStringLiteral("ro.build.version.sdk")),
                 QStringLiteral("30"));
        QCOMPARE(runner.calls, QList<QStringList>{vector});

        ScriptedRunner unset;
        // A blank answer after trimming counts as unset, like the empty answer above.
        unset.answer(vector, QStringLiteral(" \n"));
        QCOMPARE(::property(unset, QStringLiteral("S1"), QStringLiteral("ro.build.version.sdk")),
                 kMissingValue);
    }

    void lastValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name, colon, value") << QStringLiteral("Physical size: 1920x720") << QStringLiteral("1920x720");
        QTest::newRow("the last of two lines counts")
            << QStringLiteral("Physical size: 1920x720\nOverride size: 1280x480\n") << QStringLiteral("1280x480");
        QTest::newRow("two colons: everything after the first")
            << QStringLiteral("name: value: more ") << QStringLiteral("value: more");
        QTest::newRow("no colon") << QStringLiteral("  1920x720 ") << QStringLiteral("1920x720");
        // With nothing after its only colon, the part before it is kept; a lone ":" has nothing
        // either side and stays as it is.
        QTest::newRow("ends in its only colon") << QStringLiteral(" size:") << QStringLiteral("size");
        QTest::newRow("leading colons skipped") << QStringLiteral("::160") << QStringLiteral("160");
        QTest::newRow("one colon alone") << QStringLiteral(":") << QStringLiteral(":");
        QTest::newRow("empty text") << QString() << QString();
        QTest::newRow("blank after the colon") << QStringLiteral("size: ") << QString();
        QTest::newRow("CR line ends") << QStringLiteral("Physical density: 160\r\n") << QStringLiteral("160");
        // An error line splits like any other, so lastValue does not tell tool errors apart.
        QTest::newRow("tool error") << QStringLiteral("error: device offline") << QStringLiteral("device offline");
    }
    void lastValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::lastValue(text), expected);
    }
};

// No application object is created, since none of these checks needs an event loop.
QTEST_APPLESS_MAIN(OutputParsingTest)
#include "tst_output_parsing.moc"
