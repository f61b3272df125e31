// One client connection carried as one adb stream (pair/StreamRelay.h), as a table of event
// scripts and the transcript of what goes to the unit and to the client. The expected words are
// adb's (protocol.txt: OPEN/OKAY/WRTE/CLSE and their arguments; sockets.cpp: "OKAY" to the client
// when the unit takes the OPEN, FAIL "closed" when it refuses it; one WRTE in flight).

#include "StreamRelay.h"

#include <QTest>

using namespace pelmar::pair;

namespace {

constexpr uint32_t kLocal = 5;
constexpr uint32_t kRemote = 77;
constexpr uint32_t kMax = 4;  // the unit's maximum payload

QString words(const packet::Message &m)
{
    const char *name = m.command == packet::kOpen   ? "OPEN"
                       : m.command == packet::kOkay ? "OKAY"
                       : m.command == packet::kWrte ? "WRTE"
                       : m.command == packet::kClse ? "CLSE"
                                                    : "?";
    QString text = QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(m.arg0).arg(m.arg1);
    if (!m.payload.empty())
        text += QLatin1Char(' ') + QString::fromStdString(m.payload).replace(QChar(0), QStringLiteral("\\0"));
    return text;
}

// Plays events ("unit-okay", "unit-write DATA", "unit-close", "client-write DATA",
// "client-delivered", "client-end") and writes down what the relay did:
// "unit: ..." per message, "client: ..." for bytes, "client closes", "reads" when it wants the
// client's bytes, "finished".
QStringList play(const QStringList &events)
{
    StreamRelay relay(kLocal, kMax);
    QStringList transcript{QStringLiteral("unit: ") + words(relay.open("shell:true"))};
    for (const QString &event : events) {
        RelayOutput out;
        const QString argument = event.section(QLatin1Char(' '), 1);
        if (event == u"unit-okay")
            relay.unitOkay(kRemote, out);
        else if (event.startsWith(QLatin1String("unit-write")))
            relay.unitWrite(kRemote, argument.toStdString(), out);
        else if (event == u"unit-close")
            relay.unitClose(out);
        else if (event.startsWith(QLatin1String("client-write")))
            relay.clientWrote(argument.toStdString(), out);
        else if (event == u"client-delivered")
            relay.clientDelivered(out);
        else if (event == u"client-end")
            relay.clientEnded(out);
        for (const packet::Message &m : out.toUnit)
            transcript << QStringLiteral("unit: ") + words(m);
        if (!out.toClient.empty())
            transcript << QStringLiteral("client: ") + QString::fromStdString(out.toClient);
        if (out.closeClient)
            transcript << QStringLiteral("client closes");
        if (relay.wantsClientInput())
            transcript << QStringLiteral("reads");
        if (relay.finished())
            transcript << QStringLiteral("finished");
    }
    return transcript;
}

} // namespace

class StreamRelayTest final : public QObject
{
    Q_OBJECT

private slots:
    void transcript_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        const QString open = QStringLiteral("unit: OPEN(5,0) shell:true\\0");

        QTest::newRow("the unit takes the OPEN: the client hears OKAY, its bytes are read")
            << QStringList{"unit-okay"} << QStringList{open, "client: OKAY", "reads"};
        QTest::newRow("the unit refuses the OPEN: FAIL closed, and the client is closed")
            << QStringList{"unit-close"}
            << QStringList{open, "client: FAIL0006closed", "client closes", "finished"};
        QTest::newRow("one WRTE in flight: nothing read until the unit's OKAY")
            << QStringList{"unit-okay", "client-write abcd", "unit-okay"}
            << QStringList{open, "client: OKAY", "reads", "unit: WRTE(5,77) abcd", "reads"};
        QTest::newRow("bytes before the OPEN is taken are not sent")
            << QStringList{"client-write abcd", "unit-okay"}
            << QStringList{open, "client: OKAY", "reads"};
        QTest::newRow("the unit's WRTE acknowledged only once the client has it")
            << QStringList{"unit-okay", "unit-write hello", "client-delivered", "client-delivered"}
            << QStringList{open, "client: OKAY", "reads", "client: hello", "reads",
                           "unit: OKAY(5,77)", "reads", "reads"};
        QTest::newRow("the unit's CLSE answered with CLSE, the client closed after its bytes")
            << QStringList{"unit-okay", "unit-write bye", "unit-close"}
            << QStringList{open, "client: OKAY", "reads", "client: bye", "reads",
                           "unit: CLSE(5,77)", "client closes", "finished"};
        QTest::newRow("the client's end closes the stream")
            << QStringList{"unit-okay", "client-end"}
            << QStringList{open, "client: OKAY", "reads", "unit: CLSE(5,77)", "finished"};
        QTest::newRow("the client gone before the OPEN is taken: CLSE once it is")
            << QStringList{"client-end", "unit-okay"}
            << QStringList{open, "unit: CLSE(5,77)", "finished"};
        QTest::newRow("the client gone before a refusal: nothing more")
            << QStringList{"client-end", "unit-close"} << QStringList{open, "finished"};
    }

    void transcript()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        QCOMPARE(play(events), expected);
    }
};

QTEST_GUILESS_MAIN(StreamRelayTest)
#include "tst_stream_relay.moc"
