#pragma once

#include "bridge/TrackedDevice.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Reads the standard output of `adb track-devices`: a stream of frames, each four hex digits
// (either case) giving a byte length, then that many bytes of "SERIAL\tSTATE\n" lines, with
// nothing between frames. Every frame is a complete listing; "0000" is the empty one.
//
// Bytes are fed as they come, in any pieces. A frame whose bytes have not all arrived is kept
// and completed by later pieces, so at most one frame, 4 + 0xFFFF bytes, is ever held. Each
// byte is looked at a bounded number of times: feeding is linear in the input.
//
// The stream is malformed, and stays so until reset(), when a length is not four hex digits or
// a non-empty frame does not end with a line break (the length and the lines disagree). The
// listings completed before that point are still answered. After a malformed stream no frame
// boundary can be trusted again: the caller starts the tracker anew and calls reset().
//
// A listing longer than 0xFFFF bytes (some 4 000 units and more; 10 000 units take about
// 140 000 bytes) cannot be framed in four digits. Whatever a server writes for it puts the
// stream out of step: a length written with five digits makes the first frame end inside a
// line, a length cut to four digits leaves a line's text where the next length should be.
// Either way the stream is reported malformed after at most 4 + 0xFFFF more bytes, the rest is
// ignored, and the caller restarts the tracker; nothing stalls and nothing grows without bound.
//
// Within a frame, lines are split at '\n'; a line is read as in parseDeviceListing: its
// tab-separated pieces, empty ones dropped, the first two being serial and state. A line with
// fewer than two pieces (no tab) is ignored.
class DeviceTrackStream
{
public:
    // The longest frame that four hex digits can announce.
    static constexpr qsizetype kLongestFrame = 0xFFFF;

    // Takes the next bytes of the stream and answers the listings that they complete, oldest
    // first. Ignores everything once the stream is malformed.
    QList<QList<TrackedDevice>> feed(QByteArrayView bytes);

    // True once the stream was seen to be out of step (see above).
    bool isMalformed() const { return m_malformed; }

    // Forgets everything read so far: for the output of a newly started tracker.
    void reset();

private:
    QByteArray m_pending; // the start of a frame whose bytes have not all arrived
    bool m_malformed = false;
};
