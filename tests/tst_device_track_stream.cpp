/*
 * Tests DeviceTrackStream, which turns the bytes of adb's track-devices output into device
 * listings. Each frame is four hex digits giving a length, then that many bytes of
 * "serial\tstate\n" lines. A table-driven test passes sequences of reads through feedAll and
 * compares the listings produced and the final malformed flag. Further tests cut the same bytes at
 * every position, send the longest frame four digits can announce, and check that reset() clears
 * both the malformed state and a half-read frame.
 */
#include "bridge/DeviceTrackStream.h"

#include <QTest>

using Listing = QList<TrackedDevice>;

char *toString(const TrackedDevice &device)
{
    // QCOMPARE prints this on a mismatch as "serial/state", and QTest frees the returned string.
    return QTest::toString(device.serial + QLatin1Char('/') + device.state);
}

char *toString(const Listing &listing)
{
    QStringList shown;
    for (const TrackedDevice &device : listing)
        shown.append(device.serial + QLatin1Char('/') + device.state);
    // An empty listing prints as "[]", which keeps an expected empty listing apart from no listing
    // at all.
    return QTest::toString(QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

namespace {

// The four units of adb's own example, as the real client printed them: 0x43 bytes.
const QByteArray kFourUnits =
    "0043HU0001\tdevice\nOLD0002\tdevice\nUNAUTH03\tunauthorized\nOFF0004\toffline\n";
const Listing kFourUnitsListing{{QStringLiteral("HU0001"), QStringLiteral("device")},
                                {QStringLiteral("OLD0002"), QStringLiteral("device")},
                                {QStringLiteral("UNAUTH03"), QStringLiteral("unauthorized")},
                                {QStringLiteral("OFF0004"), QStringLiteral("offline")}};
// 0x0b is 11, the length of "HU1\tdevice\n".
const QByteArray kOneUnit = "000bHU1\tdevice\n";
const Listing kOneUnitListing{{QStringLiteral("HU1"), QStringLiteral("device")}};

// 10 000 units of 14 bytes a line ("U00000\tdevice\n"): 140 000 bytes, 0x222e0, five hex
// digits.
QByteArray tenThousandUnitLines()
{
    QByteArray lines;
    for (int i = 0; i < 10000; ++i)
        lines += "U" + QByteArray::number(i).rightJustified(5, '0') + "\tdevice\n";
    return lines;
}

Listing unitsUpTo(int count)
{
    Listing listing;
    for (int i = 0; i < count; ++i)
        listing.append({QStringLiteral("U%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("device")});
    return listing;
}

struct FedResult
{
    QList<Listing> listings;
    bool malformed = false;
};

// Collects the listings each read completes, in order, and reads the malformed flag only after the
// last read, so it reports the stream's final state.
FedResult feedAll(DeviceTrackStream &stream, const QList<QByteArray> &reads)
{
    FedResult result;
    for (const QByteArray &read : reads)
        result.listings += stream.feed(read);
    result.malformed = stream.isMalformed();
    return result;
}

} // namespace

class DeviceTrackStreamTest final : public QObject
{
    Q_OBJECT

private slots:
    // reads: the pieces in which the bytes arrive.
    void readsListings_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<Listing>>("listings");
        QTest::addColumn<bool>("malformed");

        QTest::newRow("one listing") << QList<QByteArray>{kFourUnits}
                                     << QList<Listing>{kFourUnitsListing} << false;
        QTest::newRow("two in one read") << QList<QByteArray>{kFourUnits + kOneUnit}
                                         << QList<Listing>{kFourUnitsListing, kOneUnitListing}
                                         << false;
        // A zero length is a whole frame that yields one empty listing, not none.
        QTest::newRow("empty listing") << QList<QByteArray>{"0000"} << QList<Listing>{Listing()}
                                       << false;
        QTest::newRow("empty between two")
            << QList<QByteArray>{kOneUnit + "0000" + kOneUnit}
            << QList<Listing>{kOneUnitListing, Listing(), kOneUnitListing} << false;
        // Hex digits are accepted in either case.
        QTest::newRow("upper-case length") << QList<QByteArray>{"000BHU1\tdevice\n"}
                                           << QList<Listing>{kOneUnitListing} << false;
        // 0x1c is 28: the 17-byte notice line plus the 11-byte device line. Only the notice is
        // dropped.
        QTest::newRow("line without a tab is skipped")
            << QList<QByteArray>{"001c* daemon started\nHU1\tdevice\n"}
            << QList<Listing>{kOneUnitListing} << false;
        // Only the first tab splits the line, so the blanks and parentheses stay in the state.
        QTest::newRow("state with blanks kept")
            << QList<QByteArray>{"0017NP1\tno permissions (x)\n"}
            << QList<Listing>{{{QStringLiteral("NP1"), QStringLiteral("no permissions (x)")}}} << false;
        // Only 11 of the 80 announced bytes arrive; the stream keeps waiting and is not malformed.
        QTest::newRow("length larger than what follows: waits")
            << QList<QByteArray>{"0050HU1\tdevice\n"} << QList<Listing>{} << false;
        QTest::newRow("length digits split") << QList<QByteArray>{"00", "0bHU1\t", "device\n"}
                                             << QList<Listing>{kOneUnitListing} << false;
        // The trailing "00" are held as an unfinished length for a later read.
        QTest::newRow("a few length digits only") << QList<QByteArray>{kOneUnit + "00"}
                                                  << QList<Listing>{kOneUnitListing} << false;

        QTest::newRow("bad length") << QList<QByteArray>{"zz0bHU1\tdevice\n"} << QList<Listing>{}
                                    << true;
        // A sign before the digits is rejected.
        QTest::newRow("signed length") << QList<QByteArray>{"+00bHU1\tdevice\n"} << QList<Listing>{}
                                       << true;
        QTest::newRow("bad length after a listing")
            << QList<QByteArray>{kOneUnit + "0x0bHU1\tdevice\n"} << QList<Listing>{kOneUnitListing}
            << true;
        // The length "00g0" is only complete, and found bad, once the pieces from two reads are
        // joined.
        QTest::newRow("bad length in a later read")
            << QList<QByteArray>{kOneUnit, "00", "g0"} << QList<Listing>{kOneUnitListing} << true;
        // The 8 announced bytes stop at "HU1\tdevi", before any newline.
        QTest::newRow("frame ends inside a line")
            << QList<QByteArray>{"0008HU1\tdevice\n"} << QList<Listing>{} << true;
        // Once the stream is malformed, later valid frames yield nothing.
        QTest::newRow("nothing read after malformed")
            << QList<QByteArray>{"zzzz", kOneUnit, kOneUnit} << QList<Listing>{} << true;

        const QByteArray lines = tenThousandUnitLines();
        // "222e" announces 8 750 bytes. The extra "0" shifts the body by one byte, so it holds 8
        // 749 = 624×14 + 13 bytes of lines and ends inside a line. The result is malformed with no
        // listing.
        QTest::newRow("10 000 units, length in five digits")
            << QList<QByteArray>{"222e0" + lines} << QList<Listing>{} << true;
        // "222e" announces 8 750 bytes, exactly 625 lines; then "U006" is no length.
        QTest::newRow("10 000 units, length cut to four digits")
            << QList<QByteArray>{"222e" + lines} << QList<Listing>{unitsUpTo(625)} << true;
        QList<QByteArray> smallReads;
        const QByteArray stream = "222e0" + lines;
        // The same bytes cut into 1000-byte reads, so the 8 750-byte frame spans several reads and
        // must give the same result as a single read.
        for (qsizetype at = 0; at < stream.size(); at += 1000)
            smallReads.append(stream.mid(at, 1000));
        QTest::newRow("10 000 units in reads of 1000 bytes") << smallReads << QList<Listing>{} << true;
    }
    void readsListings()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<Listing>, listings);
        QFETCH(bool, malformed);
        DeviceTrackStream stream;
        const FedResult result = feedAll(stream, reads);
        QCOMPARE(result.listings, listings);
        QCOMPARE(result.malformed, malformed);
    }

    // The same two listings, whatever the pieces: cut once at every byte, and byte by byte.
    void anySplitReadsTheSame()
    {
        const QByteArray bytes = kFourUnits + "0000" + kOneUnit;
        const QList<Listing> expected{kFourUnitsListing, Listing(), kOneUnitListing};
        // The cut runs from 0 to size inclusive, so a read that is empty on either side is
        // covered.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            DeviceTrackStream stream;
            const FedResult result = feedAll(stream, {bytes.first(cut), bytes.sliced(cut)});
            // The cut position is the failure message, which names the split that broke.
            QVERIFY2(result.listings == expected, qPrintable(QString::number(cut)));
            QVERIFY(!result.malformed);
        }
        DeviceTrackStream stream;
        QList<QByteArray> bytewise;
        for (const char c : bytes)
            bytewise.append(QByteArray(1, c));
        // Feeding one byte per read splits every length and every line.
        QCOMPARE(feedAll(stream, bytewise).listings, expected);
    }

    // A listing of the longest length that four digits announce, arriving in two pieces.
    void longestFrame()
    {
        // 4 680 lines of 14 bytes and one of 15: 65 535 bytes.
        QByteArray lines = tenThousandUnitLines().first(4680 * 14) + "X000000\tdevice\n";
        QCOMPARE(lines.size(), DeviceTrackStream::kLongestFrame);
        DeviceTrackStream stream;
        const QByteArray bytes = "ffff" + lines + kOneUnit;
        // The cut at byte 30000 falls inside the 65 535-byte body.
        const FedResult result = feedAll(stream, {bytes.first(30000), bytes.sliced(30000)});
        QCOMPARE(result.listings.size(), 2);
        // 4 680 fourteen-byte lines plus the final fifteen-byte one.
        QCOMPARE(result.listings.at(0).size(), 4681);
        QCOMPARE(result.listings.at(0).constLast().serial, QStringLiteral("X000000"));
        QCOMPARE(result.listings.at(1), kOneUnitListing);
        QVERIFY(!result.malformed);
    }

    void resetStartsAfresh()
    {
        DeviceTrackStream stream;
        // Invalid length digits give no listing and set the malformed flag.
        QVERIFY(stream.feed("zzzz").isEmpty());
        QVERIFY(stream.isMalformed());
        stream.reset();
        QVERIFY(!stream.isMalformed());
        QCOMPARE(stream.feed(kOneUnit), QList<Listing>{kOneUnitListing});

        // Half a frame of the old tracker is not completed by the new one's first bytes.
        QVERIFY(stream.feed("0050HU1\t").isEmpty());
        stream.reset();
        // If the unfinished "0050" frame survived the reset, these 11 bytes would only add to it;
        // instead they are read as their own frame.
        QCOMPARE(stream.feed(kOneUnit), QList<Listing>{kOneUnitListing});
    }
};

// The tests only parse bytes, so no application object is created.
QTEST_APPLESS_MAIN(DeviceTrackStreamTest)
#include "tst_device_track_stream.moc"
