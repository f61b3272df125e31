/*
 * Drives a ListingFollower through table rows of steps and checks each answer. Each row is a list
 * of steps fed in order to a fresh follower: a listing from the stream, the listing the first scan
 * read, or a timer firing at a given time. A listing step checks the returned due time against the
 * row. A timer step checks whether scanDue starts a scan. In these rows, settled states get a due
 * time equal to their arrival, while offline and authorizing wait out kQuietWindowMs.
 */
#include "bridge/ListingFollower.h"

#include <QTest>

namespace {

// One thing that happens to the follower, and what it answers.
struct Step
{
    // Listing: the stream's; ScanListed: what the program's first scan shown read.
    enum Kind { Listing, ScanListed, TimerFires };
    // Kind picks which follower call the step drives: listingArrived, scanListed or scanDue.
    Kind kind;
    qint64 atMs;
    // Serial and state pairs; left empty for TimerFires, which reads only atMs and answer.
    QList<TrackedDevice> listing;
    // Listing: the due time answered, -1 for none. TimerFires: 1 when a scan starts, else 0.
    qint64 answer;
};

// The phone variants share the serial PHONE1, so swapping one for another is a state change of the
// same unit, not a new unit.
const TrackedDevice kHeadUnit{QStringLiteral("HU1"), QStringLiteral("device")};
const TrackedDevice kPhone{QStringLiteral("PHONE1"), QStringLiteral("unauthorized")};
const TrackedDevice kPhoneReady{QStringLiteral("PHONE1"), QStringLiteral("device")};
const TrackedDevice kPhoneOffline{QStringLiteral("PHONE1"), QStringLiteral("offline")};
const TrackedDevice kPhoneAuthorizing{QStringLiteral("PHONE1"), QStringLiteral("authorizing")};
const TrackedDevice kNoPermissions{QStringLiteral("NP1"),
                                   QStringLiteral("no permissions (user in plugdev group; are your udev rules wrong?)")};

// The default of -1 expects no due time, as for a baseline or an unchanged set.
Step listing(qint64 atMs, const QList<TrackedDevice> &devices, qint64 dueAtMs = -1)
{
    return {Step::Listing, atMs, devices, dueAtMs};
}

Step scanRead(qint64 atMs, const QList<TrackedDevice> &devices, qint64 dueAtMs = -1)
{
    return {Step::ScanListed, atMs, devices, dueAtMs};
}

// The bool is folded into answer as 1 or 0, so one field serves both kinds of step.
Step fires(qint64 atMs, bool scans)
{
    return {Step::TimerFires, atMs, {}, scans ? 1 : 0};
}

} // namespace

class ListingFollowerTest final : public QObject
{
    Q_OBJECT

private slots:
    void decidesWhenToScan_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        // Passing-state rows expect arrival plus this window; an offline phone listed at 100 is
        // due at 100 + w.
        const qint64 w = ListingFollower::kQuietWindowMs;

        // The first listing only sets the baseline, so it answers no due time, and the timer at
        // 5000 starts nothing.
        QTest::newRow("first listing is the baseline")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), fires(5000, false)};
        QTest::newRow("first empty listing is the baseline")
            << QList<Step>{listing(0, {}), listing(100, {}), fires(5000, false)};
        // Listings are compared as sets, so reordering alone is no change.
        QTest::newRow("same pairs in another order")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kPhone, kHeadUnit}),
                           fires(5000, false)};
        // Settled states: a scan at once.
        QTest::newRow("a unit plugged in")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhone}, 100),
                           fires(99, false), fires(100, true), fires(5000, false)};
        QTest::newRow("a unit unplugged")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kPhone}, 100),
                           fires(100, true)};
        QTest::newRow("the last unit unplugged")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {}, 100), fires(100, true)};
        QTest::newRow("authorized on its screen")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(50, {kHeadUnit, kPhoneReady}, 50),
                           fires(50, true)};
        QTest::newRow("a unit adb may not open")
            << QList<Step>{listing(0, {}), listing(50, {kNoPermissions}, 50), fires(50, true)};
        // Passing states: the quiet window.
        QTest::newRow("a unit offline waits the window")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhoneOffline}, 100 + w),
                           fires(100 + w - 1, false), fires(100 + w, true), fires(5000, false)};
        // Offline at 100 and authorizing at 200 push the due time to 200 + w. The ready state at
        // 300 settles it at 300. The scan at 300 consumes that due time, so the old 100 + w firing
        // starts nothing.
        QTest::newRow("a burst gives one scan, of the state it settles in")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhoneOffline}, 100 + w),
                           listing(200, {kHeadUnit, kPhoneAuthorizing}, 200 + w),
                           listing(300, {kHeadUnit, kPhoneReady}, 300),
                           fires(300, true), fires(100 + w, false), fires(5000, false)};
        QTest::newRow("passing states keep moving the due time")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhoneOffline}, 100 + w),
                           listing(250, {kHeadUnit, kPhoneAuthorizing}, 250 + w),
                           fires(100 + w, false), fires(250 + w, true)};
        // Two changes at the same moment still give a single due time at 100 and one scan.
        QTest::newRow("unplugged and back before the timer fired")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kHeadUnit}, 100),
                           listing(100, {kHeadUnit, kPhone}, 100), fires(100, true),
                           fires(5000, false)};
        // A repeat answers no due time but leaves the pending 100 + w in place, so the timer still
        // scans.
        QTest::newRow("a repeat keeps the due time")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhoneOffline}, 100 + w),
                           listing(200, {kPhoneOffline, kHeadUnit}), fires(100 + w, true)};
        QTest::newRow("a change after a scan gives another")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhone}, 100),
                           fires(100, true), listing(1000, {kHeadUnit, kPhone}),
                           listing(2000, {kHeadUnit}, 2000), fires(2000, true)};
        // A firing at 9000, long after the due time of 100, still starts the scan.
        QTest::newRow("a timer that fires late still scans")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {}, 100), fires(9000, true)};
        // The stream's first listing against what the first scan read, whichever came first.
        QTest::newRow("a unit arrived after the first scan read the listing")
            << QList<Step>{scanRead(0, {}), listing(100, {kHeadUnit}, 100), fires(100, true),
                           fires(5000, false)};
        QTest::newRow("a unit gone after the first scan read the listing")
            << QList<Step>{scanRead(0, {kHeadUnit, kPhone}), listing(100, {kPhone}, 100),
                           fires(100, true)};
        QTest::newRow("the stream's first listing, then a first scan that read less")
            << QList<Step>{listing(0, {kHeadUnit}), scanRead(100, {}, 100), fires(100, true)};
        QTest::newRow("a passing state after the first scan waits the window")
            << QList<Step>{scanRead(0, {}), listing(100, {kPhoneOffline}, 100 + w),
                           fires(100 + w, true)};
        QTest::newRow("the first scan and the stream agree")
            << QList<Step>{scanRead(0, {kPhone, kHeadUnit}), listing(100, {kHeadUnit, kPhone}),
                           fires(5000, false)};
        QTest::newRow("the stream first, the scan agrees")
            << QList<Step>{listing(0, {kHeadUnit}), scanRead(100, {kHeadUnit}), fires(5000, false)};
        // The scanRead at 200 is not compared, so the later stream listing with HU1 counts as a
        // change from the empty set.
        QTest::newRow("only the first scan is compared")
            << QList<Step>{scanRead(0, {}), listing(100, {}), scanRead(200, {kHeadUnit}),
                           fires(5000, false), listing(6000, {kHeadUnit}, 6000), fires(6000, true)};
        // Duplicate serials count separately, so going from two HU1 entries to one is a change.
        QTest::newRow("units sharing a serial count twice")
            << QList<Step>{listing(0, {kHeadUnit, kHeadUnit}), listing(100, {kHeadUnit}, 100),
                           fires(100, true)};
    }
    void decidesWhenToScan()
    {
        QFETCH(QList<Step>, steps);
        // A new follower per row keeps each baseline and pending due time local to its row.
        ListingFollower follower;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            // Names the failing step by its index in the row.
            const QByteArray where = "step " + QByteArray::number(i);
            if (step.kind != Step::TimerFires) {
                const std::optional<qint64> due =
                    step.kind == Step::Listing ? follower.listingArrived(step.listing, step.atMs)
                                               : follower.scanListed(step.listing, step.atMs);
                // Both sides use -1 for "no due time", so an empty optional matches an expected
                // -1.
                QVERIFY2(due.value_or(-1) == step.answer,
                         where + ": due at " + QByteArray::number(due.value_or(-1)));
                // Any returned due time must also be what dueAtMs reports afterwards.
                if (due)
                    QCOMPARE(follower.dueAtMs(), due);
            } else {
                // An answer of 1 expects scanDue to start a scan at atMs; 0 expects it not to.
                QVERIFY2(follower.scanDue(step.atMs) == (step.answer == 1), where.constData());
            }
        }
        // Every row must end with no pending due time, so a due time must always be consumed by a
        // firing that scans.
        QVERIFY(!follower.dueAtMs().has_value());
    }
};

// Runs without an application object, as the follower needs no event loop.
QTEST_APPLESS_MAIN(ListingFollowerTest)
#include "tst_listing_follower.moc"
