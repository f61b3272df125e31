// The start-up scan and the listing stream's first listing are two readings of the world: a
// unit that arrives between them is followed without a click. The stand-in adb answers the
// start-up scan with no unit and holds the stream's first listing, which has one, until the
// scan has been shown.
#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QJsonArray>
#include <QTest>

using namespace WindowTexts;

class FollowFromStartTest final : public QObject
{
    Q_OBJECT

private slots:
    void unitArrivingBeforeTheFirstListingIsFollowed()
    {
        InstallerFixture fixture;
        QJsonArray rules;
        rules.append(InstallerFixture::rule(AdbCommands::startServer(), QString()));
        QJsonObject listing = InstallerFixture::rule(AdbCommands::listDevices(),
                                                     QStringLiteral("List of devices attached\n\n"));
        listing.insert(QStringLiteral("then"),
                       QJsonArray{QJsonObject{{QStringLiteral("stdout"),
                                               QStringLiteral("List of devices attached\nHU1\tdevice\n\n")}}});
        rules.append(listing);
        for (const QJsonValue &rule : InstallerFixture::deviceRules(FakeDevice{QStringLiteral("HU1")}))
            rules.append(rule);
        QJsonObject firstListing = InstallerFixture::rule(AdbCommands::trackDevices(),
                                                          QStringLiteral("000bHU1\tdevice\n"));
        firstListing.insert(QStringLiteral("holdMs"), 600000);
        rules.append(InstallerFixture::held(firstListing, QStringLiteral("first-listing")));
        TEST_STEP(fixture.setRules(rules));

        std::unique_ptr<AppDelegate> delegate;
        TEST_STEP(delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);

        QVERIFY(fixture.waitUntilReached(QStringLiteral("first-listing")));
        fixture.release(QStringLiteral("first-listing"));
        QTRY_COMPARE_WITH_TIMEOUT(p.popupItems(), QStringList{QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1")}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), 15000);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }
};

QTEST_MAIN(FollowFromStartTest)
#include "tst_follow_from_start.moc"
