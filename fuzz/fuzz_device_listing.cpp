// parseDeviceListing(text): the output of `adb devices`, daemon notices and error texts
// included. Input: the output.

#include "FuzzSupport.h"

#include "bridge/DeviceListing.h"

namespace {

QByteArray shownRecords(const QList<DeviceInfo> &records)
{
    QByteArray shown;
    for (const DeviceInfo &record : records)
        shown += "\n  " + fuzzShown(record.serial) + " " + fuzzShown(record.state);
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QList<DeviceInfo> records = parseDeviceListing(text);
    const QByteArray shown = "listing " + fuzzShown(text) + "\nrecords" + shownRecords(records);

    // The header line is never a device: at most one record per further line.
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    FUZZ_CHECK(records.size() <= std::max<qsizetype>(0, lines - 1), shown);

    for (const DeviceInfo &record : records) {
        for (const QString *word : {&record.serial, &record.state}) {
            FUZZ_CHECK(!word->isEmpty(), shown);
            FUZZ_CHECK(!word->contains(QLatin1Char('\t')), shown);
            FUZZ_CHECK(!word->contains(QLatin1Char('\n')), shown);
        }
        // Kept as printed: the serial stood before a tab, the state after one.
        FUZZ_CHECK(text.contains(record.serial + QLatin1Char('\t')), shown);
        FUZZ_CHECK(text.contains(QLatin1Char('\t') + record.state), shown);
    }

    // Whatever notices come before it, a device line at the end is listed, as printed.
    const QString withDevice = QStringLiteral("List of devices attached\n") + text
                               + QStringLiteral("\nHU0042\tdevice\n\n");
    const QList<DeviceInfo> withRecords = parseDeviceListing(withDevice);
    FUZZ_CHECK(!withRecords.isEmpty() && withRecords.last().serial == QStringLiteral("HU0042")
                   && withRecords.last().state == QStringLiteral("device"),
               "listing " + fuzzShown(withDevice) + "\nrecords" + shownRecords(withRecords));
    return 0;
}
