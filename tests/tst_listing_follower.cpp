#include "bridge/ListingFollower.h"

#include <QTest>

namespace {

// One thing that happens to the follower, and what it answers.
struct Step
{
    enum Kind { Listing, TimerFires };
    Kind kind;
    qint64 atMs;
    QList<TrackedDevice> listing;
    // Listing: the due time answered, -1 for none. TimerFires: 1 when a scan starts, else 0.
    qint64 answer;
};

const TrackedDevice kHeadUnit{QStringLiteral("HU1"), QStringLiteral("device")};
const TrackedDevice kPhone{QStringLiteral("PHONE1"), QStringLiteral("unauthorized")};
const TrackedDevice kPhoneReady{QStringLiteral("PHONE1"), QStringLiteral("device")};
const TrackedDevice kPhoneOffline{QStringLiteral("PHONE1"), QStringLiteral("offline")};

Step listing(qint64 atMs, const QList<TrackedDevice> &devices, qint64 dueAtMs = -1)
{
    return {Step::Listing, atMs, devices, dueAtMs};
}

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
        const qint64 w = ListingFollower::kQuietWindowMs;

        QTest::newRow("first listing is the baseline")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), fires(5000, false)};
        QTest::newRow("first empty listing is the baseline")
            << QList<Step>{listing(0, {}), listing(100, {}), fires(5000, false)};
        QTest::newRow("same pairs in another order")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kPhone, kHeadUnit}),
                           fires(5000, false)};
        QTest::newRow("a unit plugged in")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhone}, 100 + w),
                           fires(100 + w - 1, false), fires(100 + w, true), fires(5000, false)};
        QTest::newRow("a unit unplugged")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kPhone}, 100 + w),
                           fires(100 + w, true)};
        QTest::newRow("the last unit unplugged")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {}, 100 + w), fires(100 + w, true)};
        QTest::newRow("a state changes")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(50, {kHeadUnit, kPhoneReady}, 50 + w),
                           fires(50 + w, true)};
        QTest::newRow("a burst gives one scan after its last change")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhoneOffline}, 100 + w),
                           listing(250, {kHeadUnit, kPhone}, 250 + w),
                           listing(400, {kHeadUnit, kPhoneReady}, 400 + w),
                           fires(100 + w, false), fires(400 + w, true), fires(5000, false)};
        QTest::newRow("unplugged and back within the window")
            << QList<Step>{listing(0, {kHeadUnit, kPhone}), listing(100, {kHeadUnit}, 100 + w),
                           listing(200, {kHeadUnit, kPhone}, 200 + w), fires(200 + w, true),
                           fires(5000, false)};
        QTest::newRow("a repeat within the window keeps the due time")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhone}, 100 + w),
                           listing(200, {kPhone, kHeadUnit}), fires(100 + w, true)};
        QTest::newRow("a change after a scan gives another")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {kHeadUnit, kPhone}, 100 + w),
                           fires(100 + w, true), listing(1000, {kHeadUnit, kPhone}),
                           listing(2000, {kHeadUnit}, 2000 + w), fires(2000 + w, true)};
        QTest::newRow("a timer that fires late still scans")
            << QList<Step>{listing(0, {kHeadUnit}), listing(100, {}, 100 + w), fires(9000, true)};
        QTest::newRow("units sharing a serial count twice")
            << QList<Step>{listing(0, {kHeadUnit, kHeadUnit}), listing(100, {kHeadUnit}, 100 + w),
                           fires(100 + w, true)};
    }
    void decidesWhenToScan()
    {
        QFETCH(QList<Step>, steps);
        ListingFollower follower;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const QByteArray where = "step " + QByteArray::number(i);
            if (step.kind == Step::Listing) {
                const std::optional<qint64> due = follower.listingArrived(step.listing, step.atMs);
                QVERIFY2(due.value_or(-1) == step.answer,
                         where + ": due at " + QByteArray::number(due.value_or(-1)));
                if (due)
                    QCOMPARE(follower.dueAtMs(), due);
            } else {
                QVERIFY2(follower.scanDue(step.atMs) == (step.answer == 1), where.constData());
            }
        }
        QVERIFY(!follower.dueAtMs().has_value());
    }
};

QTEST_APPLESS_MAIN(ListingFollowerTest)
#include "tst_listing_follower.moc"
