#include "bridge/DeviceTrackStream.h"

#include "bridge/TextRules.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr qsizetype kLengthDigits = 4;

// The frame's length, or nothing when the four bytes are not all hex digits ("+1f0", " 1f0",
// "0x1f" are not lengths).
std::optional<qsizetype> frameLength(QByteArrayView digits)
{
    qsizetype length = 0;
    for (const char c : digits) {
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        length = length * 16 + value;
    }
    return length;
}

// The listing in a frame's bytes, or nothing when they do not end with a line break.
std::optional<QList<TrackedDevice>> frameListing(QByteArrayView payload)
{
    QList<TrackedDevice> listing;
    if (payload.isEmpty())
        return listing;
    if (!payload.endsWith('\n'))
        return std::nullopt;
    const QStringList lines = splitNonEmpty(QString::fromUtf8(payload), QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList pieces = splitNonEmpty(line, QLatin1Char('\t'));
        if (pieces.size() < 2)
            continue;
        listing.append(TrackedDevice{pieces.at(0), pieces.at(1)});
    }
    return listing;
}

} // namespace

QList<QList<TrackedDevice>> DeviceTrackStream::feed(QByteArrayView bytes)
{
    QList<QList<TrackedDevice>> listings;
    if (m_malformed)
        return listings;

    // Reads one complete frame; false when it is malformed.
    const auto takeFrame = [&](QByteArrayView frame) {
        std::optional<QList<TrackedDevice>> listing = frameListing(frame.sliced(kLengthDigits));
        if (!listing) {
            m_malformed = true;
            m_pending.clear();
            return false;
        }
        listings.append(std::move(*listing));
        return true;
    };
    // The length announced at the start of a frame; sets the stream malformed when it is not
    // one.
    const auto announcedLength = [&](QByteArrayView frameStart) -> std::optional<qsizetype> {
        std::optional<qsizetype> length = frameLength(frameStart.first(kLengthDigits));
        if (!length) {
            m_malformed = true;
            m_pending.clear();
        }
        return length;
    };

    // A frame begun in earlier pieces takes only the bytes it still lacks, so the bytes held
    // never exceed one frame.
    if (!m_pending.isEmpty()) {
        if (m_pending.size() < kLengthDigits) {
            const qsizetype take = std::min(kLengthDigits - m_pending.size(), bytes.size());
            m_pending.append(bytes.first(take));
            bytes = bytes.sliced(take);
            if (m_pending.size() < kLengthDigits)
                return listings;
        }
        const std::optional<qsizetype> length = announcedLength(m_pending);
        if (!length)
            return listings;
        const qsizetype missing = kLengthDigits + *length - m_pending.size();
        const qsizetype take = std::min(missing, bytes.size());
        m_pending.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (take < missing)
            return listings;
        const QByteArray frame = std::exchange(m_pending, QByteArray());
        if (!takeFrame(frame))
            return listings;
    }

    // Whole frames are read where they lie; only an incomplete last one is copied.
    while (bytes.size() >= kLengthDigits) {
        const std::optional<qsizetype> length = announcedLength(bytes);
        if (!length)
            return listings;
        if (bytes.size() < kLengthDigits + *length)
            break;
        if (!takeFrame(bytes.first(kLengthDigits + *length)))
            return listings;
        bytes = bytes.sliced(kLengthDigits + *length);
    }
    m_pending = bytes.toByteArray();
    return listings;
}

void DeviceTrackStream::reset()
{
    m_pending.clear();
    m_malformed = false;
}
