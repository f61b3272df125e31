// DeviceTrackStream: the standard output of `adb track-devices`, read in pieces. Input: the
// bytes; the first byte also picks where a second piece begins.

#include "FuzzSupport.h"

#include "bridge/DeviceTrackStream.h"

namespace {

using Listings = QList<QList<TrackedDevice>>;

QByteArray shownListings(const Listings &listings)
{
    QByteArray shown;
    for (const QList<TrackedDevice> &listing : listings) {
        shown += "\n  [";
        for (const TrackedDevice &device : listing)
            shown += " " + fuzzShown(device.serial) + "/" + fuzzShown(device.state);
        shown += " ]";
    }
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DeviceTrackStream whole;
    const Listings listings = whole.feed(bytes);
    const QByteArray shown = "stream " + fuzzShown(QString::fromLatin1(bytes)) + "\nlistings"
                             + shownListings(listings);

    // The pieces do not matter: cut once, or byte by byte, the same listings and verdict.
    const qsizetype cut = size ? qsizetype(data[0] % (size + 1)) : 0;
    DeviceTrackStream twoPieces;
    const Listings fromTwo = twoPieces.feed(bytes.first(cut)) + twoPieces.feed(bytes.sliced(cut));
    FUZZ_CHECK(fromTwo == listings && twoPieces.isMalformed() == whole.isMalformed(),
               shown + "\ncut at " + QByteArray::number(cut) + shownListings(fromTwo));
    DeviceTrackStream bytewise;
    Listings fromBytes;
    for (const char c : bytes)
        fromBytes += bytewise.feed(QByteArrayView(&c, 1));
    FUZZ_CHECK(fromBytes == listings && bytewise.isMalformed() == whole.isMalformed(),
               shown + "\nbyte by byte" + shownListings(fromBytes));

    // Every listing took a frame of four bytes at least; every word is a word.
    FUZZ_CHECK(listings.size() * 4 <= bytes.size(), shown);
    for (const QList<TrackedDevice> &listing : listings) {
        for (const TrackedDevice &device : listing) {
            for (const QString *word : {&device.serial, &device.state}) {
                FUZZ_CHECK(!word->isEmpty(), shown);
                FUZZ_CHECK(!word->contains(QLatin1Char('\t')), shown);
                FUZZ_CHECK(!word->contains(QLatin1Char('\n')), shown);
            }
        }
    }

    // A listing before it is read first and changes nothing after it.
    DeviceTrackStream prefixed;
    const Listings withFirst = prefixed.feed(QByteArray("000bHU1\tdevice\n") + bytes);
    const QList<TrackedDevice> headUnit{{QStringLiteral("HU1"), QStringLiteral("device")}};
    FUZZ_CHECK(!withFirst.isEmpty() && withFirst.first() == headUnit
                   && withFirst.mid(1) == listings && prefixed.isMalformed() == whole.isMalformed(),
               shown + "\nafter one listing" + shownListings(withFirst));

    // After reset() a stream reads as new, whatever came before.
    whole.reset();
    const Listings emptyListing(1);
    FUZZ_CHECK(whole.feed("0000") == emptyListing && !whole.isMalformed(), shown);
    return 0;
}
