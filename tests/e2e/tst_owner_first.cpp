// What the owner picked and what the unit says come first: the window scans by itself as units
// come and go, and none of those scans may move the owner's pick, install on a unit other than
// the one asked about, or keep a report that a newer reading of the unit contradicts. The real
// adb that the installer carries against headunit-sim, whose units are plugged, unplugged and
// changed while it runs.
#include "e2e/SimulatedUnitsTest.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace WindowTexts;

namespace {

// A Li Auto head unit; a phone that the server lists before the head units.
QJsonObject headUnit(const QString &serial, const QJsonObject &extra = {})
{
    return SimulatedHeadUnits::headUnit(serial, QString(), extra);
}

QJsonObject phoneListedFirst()
{
    return QJsonObject{
        {"serial", "AAA0"},
        {"plugged", false},
        {"properties", QJsonObject{{"ro.product.manufacturer", "Google"},
                                   {"ro.product.model", "Pixel 3"},
                                   {"ro.build.version.release", "12"},
                                   {"ro.build.version.sdk", "31"}}},
    };
}

const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kPhoneEntry = QStringLiteral("Google Pixel 3  ·  AAA0");
const QString kHu1Entry = QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1");
const QString kHu2Entry = QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU2");

} // namespace

class OwnerFirstTest final : public SimulatedUnitsTest
{
    Q_OBJECT

private:
    void start(const QJsonArray &units) { startFollowing(units); }

    // The world changes and the window follows: waits until the pop-up lists these entries
    // and no scan runs.
    void waitForEntries(const QStringList &entries)
    {
        AppDelegateProbe p = probe();
        QTRY_COMPARE_WITH_TIMEOUT(p.popupItems(), entries, kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
    }

    // Every shell line the unit ran, as the unit received it.
    QString unitRequests(const QString &serial) const { return m_sim->requestServices(serial).join('\n'); }
    bool installReached(const QString &serial) const
    {
        return unitRequests(serial).contains(QStringLiteral("install"));
    }

    // What the owner of the unit does on its screen: accessibility switched off.
    void switchAccessibilityOffOnTheUnit(const QString &serial)
    {
        QProcess tool;
        tool.start(m_fixture->filePath(QStringLiteral("adb")),
                   {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("settings"),
                    QStringLiteral("put"), QStringLiteral("secure"),
                    QStringLiteral("accessibility_enabled"), QStringLiteral("0")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(m_sim->secureSetting(serial, QStringLiteral("accessibility_enabled")), QStringLiteral("0"));
    }

private slots:
    void init() { m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real); }
    void cleanup()
    {
        if (m_delegate)
            QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        endSimulatorAndFixture();
    }

    // The owner picks the second unit; a phone plugged in is listed first. The pick stays, and
    // the next installation goes to the unit picked.
    void pickKeptWhenAUnitIsPluggedIn()
    {
        TEST_STEP(start({phoneListedFirst(), headUnit("HU1"), headUnit("HU2")}));
        AppDelegateProbe p = probe();
        QCOMPARE(p.popupItems(), (QStringList{kHu1Entry, kHu2Entry}));
        p.devicePopup()->setCurrentIndex(1);
        emit p.devicePopup()->activated(1);
        QCOMPARE(p.devicePopup()->currentText(), kHu2Entry);

        TEST_STEP(command("plug AAA0"));
        TEST_STEP(waitForEntries({kPhoneEntry, kHu1Entry, kHu2Entry}));
        QCOMPARE(p.devicePopup()->currentText(), kHu2Entry);
        QCOMPARE(p.state().selectedSerial, QStringLiteral("HU2"));

        m_fixture->alertAnswers = {0};
        p.installButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        QCOMPARE(p.statusBadge()->text(), kDoneBadge);
        QVERIFY(installReached("HU2"));
        QVERIFY(!installReached("HU1"));
        QVERIFY(!installReached("AAA0"));
    }

    // While the question is open the world changes; the question names its unit, the card
    // stays with it, and the answer goes to that unit or, when it is gone, nowhere. The same
    // for the installation's question and the removal's.
    void worldChangesUnderTheQuestion_data()
    {
        QTest::addColumn<bool>("removes");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("entriesAfter");
        QTest::addColumn<bool>("proceeds");
        for (const bool removes : {false, true}) {
            const char *operation = removes ? "removal" : "installation";
            QTest::addRow("%s: a unit plugged in, listed first", operation)
                << removes << "plug AAA0" << QStringList{kPhoneEntry, kHu1Entry} << true;
            QTest::addRow("%s: the unit asked about unplugged", operation)
                << removes << "unplug HU1" << QStringList{kNoDeviceItem} << false;
        }
    }
    void worldChangesUnderTheQuestion()
    {
        QFETCH(bool, removes);
        QFETCH(QString, change);
        QFETCH(QStringList, entriesAfter);
        QFETCH(bool, proceeds);

        // For the removal, the unit has the translation and its service.
        const QJsonObject unit =
            removes ? SimulatedHeadUnits::headUnit("HU1", kService,
                                                   {{"packages", QJsonArray{"com.liauto.launcher", kPackage}}})
                    : headUnit("HU1");
        TEST_STEP(start({phoneListedFirst(), unit}));
        AppDelegateProbe p = probe();
        QList<AlertRequest> questions;
        QString modelUnderTheQuestion;
        m_delegate->setAlertPresenter([&](const AlertRequest &request) {
            questions.append(request);
            // The follower's scan runs while the question is open.
            command(change);
            waitForEntries(entriesAfter);
            modelUnderTheQuestion = p.infoLabels().value("model")->text();
            return 0;
        });
        (removes ? p.removeButton() : p.installButton())->click();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().informativeText.contains(kHu1Entry),
                 qPrintable(questions.first().informativeText));
        QCOMPARE(modelUnderTheQuestion, QStringLiteral("LI_AUTO HU_SS2MAX"));

        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        const auto reached = [&](const QString &serial) {
            return removes ? unitRequests(serial).contains(QStringLiteral("uninstall"))
                           : installReached(serial);
        };
        QVERIFY(!reached("AAA0"));
        QCOMPARE(reached("HU1"), proceeds);
        if (proceeds) {
            QCOMPARE(p.devicePopup()->currentText(), kHu1Entry);
            if (!removes) {
                QCOMPARE(p.statusBadge()->text(), kDoneBadge);
                QCOMPARE(p.logView()->toPlainText(), kVerifiedLog);
            }
        } else {
            QCOMPARE(p.logView()->toPlainText(),
                     removes ? RemovalTexts::kQuestionedUnitGoneRemovalLog : kQuestionedUnitGoneLog);
            QVERIFY(!p.operations().unitChangeRuns());
        }
    }

    // After a verified installation the unit goes offline and comes back with accessibility
    // switched off: the follower's reading is newer than the report, and the window says so.
    void newerReadingEndsAVerifiedReport()
    {
        TEST_STEP(start({headUnit("HU1")}));
        AppDelegateProbe p = probe();
        m_fixture->alertAnswers = {0};
        p.installButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        QCOMPARE(p.statusBadge()->text(), kDoneBadge);

        TEST_STEP(command("offline HU1"));
        TEST_STEP(waitForEntries({kNoDeviceItem}));
        TEST_STEP(command("state HU1 device"));
        TEST_STEP(switchAccessibilityOffOnTheUnit("HU1"));
        TEST_STEP(waitForEntries({kHu1Entry}));
        QTRY_COMPARE_WITH_TIMEOUT(p.infoLabels().value("installed")->text(), kInstalledInactive, kFollowMs);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QCOMPARE(p.installButton()->text(), kInstallButton);
        // The unit went away and came back with its service off, as several units do when they
        // restart: the log says so, and that the button turns the translation on again.
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1) + "\n" + kServiceOffAfterRestartLog);
        // The button installs again rather than closing the program.
        QSignalSpy reported(m_delegate.get(), &AppDelegate::installationReported);
        m_fixture->alertAnswers = {0, 1};
        p.installButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 2);
        QCOMPARE(m_fixture->alerts.at(1).message, kUpdateQuestion);
        QCOMPARE(reported.count(), 0);
    }
};

QTEST_MAIN(OwnerFirstTest)
#include "tst_owner_first.moc"
