// A unit in «Отладка по Wi-Fi» served over the installer's own link, with the real adb that the
// installer carries: the owner pairs it by code in the Wi-Fi dialog, the installer starts its
// link (`pelmar-pair link … ADDRESS`, which says `PORT n`, then `linked`) and reaches the unit
// through a gate of its own pointed at 127.0.0.1:n, while every other unit stays on the main
// server. Two kinds of helper:
//  - a stand-in, for what the test must script (a pairing that never answers, a link that says
//    `down not-paired` at once): its `pair` answers by the code the unit shows, and its `link`
//    is a headunit-sim playing that one unit's server (the same first line `PORT n`), whose unit
//    is the address typed; it ends at EOF on its standard input, as the helper does;
//  - the real pelmar-pair, against headunit-sim's unit in that mode (pairing by code, TLS,
//    paired keys only), when the build has both.
// What the window shows, the simulators' records and the helper's calls are what the tests
// check.
#include "e2e/SimulatedUnitsTest.h"
#include "bridge/PairingOutcome.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "ui/MainWindow.h"
#include "ui/WifiConnectDialog.h"
#include "view/NetworkTexts.h"
#include "view/PairingTexts.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace WindowTexts;

namespace {

const QString kPairingAddress = QStringLiteral("192.168.43.1:37099");
const QString kCode = QStringLiteral("482913");
// The unit's address on its «Отладка по Wi-Fi» screen: its serial on the link.
const QString kUnitAddress = QStringLiteral("192.168.43.1:41523");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService =
    QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
// Within this the window shows a drop or a return of the linked unit.
constexpr int kShownWithinMs = 2000;

// The stand-in of the pairing helper, beside the carried adb in the resource directory.
const char kStandInHelper[] = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/helper-calls"
case "$1" in
pair)
    code=$5
    if [ "$code" = "-" ]; then read -r code; fi
    if [ "$code" = "000000" ]; then exec sleep 60; fi
    if [ -f "$here/pair-answer" ]; then cat "$here/pair-answer"; exit "$(cat "$here/pair-status")"; fi
    if [ "$code" = "$(cat "$here/unit-code")" ]; then echo "paired adb-LI0WIFI1-x7Kq"; exit 0; fi
    echo wrong-code; exit 8 ;;
link)
    cat "$here/link-lines"
    while read -r _; do :; done
    echo "link ended" >> "$here/helper-calls"
    exit 0 ;;
esac
exit 2
)sh";

QJsonObject units(const QJsonArray &list)
{
    return {{"units", list}};
}

} // namespace

class UnitLinkTest final : public SimulatedUnitsTest
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    // The linked unit's own server, played by the stand-in link.
    std::unique_ptr<headunit_sim::SimulatorProcess> m_linkUnit;

    QString helperFile(const QString &name) const { return m_fixture->filePath(name); }
    QStringList helperCalls() const
    {
        QFile calls(helperFile(QStringLiteral("helper-calls")));
        if (!calls.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void writeHelperFile(const QString &name, const QByteArray &text)
    {
        QFile file(helperFile(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(text) == text.size());
    }
    // The stand-in, and the unit's server behind its link, which says these lines after PORT.
    void prepareLink(const QByteArray &linesAfterPort)
    {
        m_linkUnit = std::make_unique<headunit_sim::SimulatorProcess>(
            QStringLiteral(HEADUNIT_SIM_PATH),
            QJsonDocument(units({SimulatedHeadUnits::headUnit(kUnitAddress, QString())}))
                .toJson(QJsonDocument::Compact));
        QVERIFY2(m_linkUnit->isRunning(), qPrintable(m_linkUnit->startError()));
        writeHelperFile(QStringLiteral("pelmar-pair"), kStandInHelper);
        QVERIFY(QFile::setPermissions(helperFile(QStringLiteral("pelmar-pair")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeHelperFile(QStringLiteral("unit-code"), kCode.toUtf8());
        writeHelperFile(QStringLiteral("link-lines"),
                        "PORT " + QByteArray::number(m_linkUnit->port()) + "\n" + linesAfterPort);
    }
    QString keyPath() const { return installerAdbKeyPath(); }
    int linkedUnitIndex()
    {
        const QStringList items = probe().popupItems();
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).endsWith(kUnitAddress))
                return i;
        }
        return -1;
    }

    // The owner opens the dialog, takes the way by code, and types the three entries.
    void pairInTheDialog(const QString &code, bool *stayedOpen = nullptr)
    {
        MainWindow *window = probe().window();
        bool dialogSeen = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<WifiConnectDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialogSeen = true;
            dialog->codeWayButton()->click();
            QTest::keyClicks(dialog->pairingAddressField(), kPairingAddress);
            QTest::keyClicks(dialog->codeField(), code);
            QTest::keyClicks(dialog->unitAddressField(), kUnitAddress);
            dialog->connectButton()->click();
            if (stayedOpen)
                *stayedOpen = dialog->isVisible() && dialog->codeProblemLabel()->isVisible()
                              && dialog->codeProblemLabel()->text() == PairingTexts::kBadCode
                              && dialog->focusWidget() == dialog->codeField();
            if (dialog->isVisible())
                dialog->reject();
        });
        window->wifiConnectButton()->click();
        QVERIFY(dialogSeen);
    }
    bool linkedUnitListed() { return linkedUnitIndex() >= 0; }
    // The owner picks the linked unit in the popup.
    void selectLinkedUnit()
    {
        const int index = linkedUnitIndex();
        QVERIFY(index >= 0);
        probe().devicePopup()->setCurrentIndex(index);
        emit probe().devicePopup()->activated(index);
        QCOMPARE(probe().state().selectedSerial, kUnitAddress);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }
    void init()
    {
        QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer")).clear();
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
    }
    void cleanup()
    {
        m_delegate.reset();
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        m_linkUnit.reset();
        endSimulatorAndFixture();
    }

    // Pairing by code, then the unit served over the link: listed beside the cable unit of the
    // main server, installed, verified, and the translation taken off again; dropped and back;
    // linked again at the next start without a code.
    void pairedUnitServedOverTheLink()
    {
        TEST_STEP(prepareLink("linked\n"));
        QVERIFY(launch(units({SimulatedHeadUnits::headUnit(QStringLiteral("HU1"), QString())})));
        QSignalSpy paired(m_delegate.get(), &AppDelegate::pairingReported);
        QSignalSpy linkSaid(m_delegate.get(), &AppDelegate::linkStateReported);

        // A code of five digits: the dialog stays open with the problem under the code, and
        // nothing runs.
        bool stayedOpen = false;
        TEST_STEP(pairInTheDialog(kCode.left(5), &stayedOpen));
        QVERIFY(stayedOpen);
        QVERIFY(helperCalls().isEmpty());
        QCOMPARE(paired.count(), 0);

        // A wrong code: the helper ran, the owner reads what to do.
        TEST_STEP(pairInTheDialog(QStringLiteral("482931")));
        QVERIFY(paired.count() > 0 || paired.wait(15000));
        QCOMPARE(probe().logView()->toPlainText(), PairingTexts::kWrongCode);
        // The code went on the helper's standard input, not among its arguments.
        QCOMPARE(helperCalls(), (QStringList{"pair --key " + keyPath() + " " + kPairingAddress + " -"}));

        // The right code: paired, then linked.
        TEST_STEP(pairInTheDialog(kCode));
        QVERIFY(paired.count() > 1 || paired.wait(15000));
        QVERIFY(linkSaid.count() > 0 || linkSaid.wait(15000));
        QCOMPARE(helperCalls().mid(1), (QStringList{
            "pair --key " + keyPath() + " " + kPairingAddress + " -",
            "link --key " + keyPath() + " --server-version 41 " + kUnitAddress}));
        QCOMPARE(probe().state().notice.value_or(QString()), NetworkTexts::kLinkedLog.arg(kUnitAddress));

        // Listed like any other, beside the cable unit; read over the link.
        QTRY_VERIFY_WITH_TIMEOUT(linkedUnitListed(), kFollowMs);
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        QCOMPARE(probe().popupItems().size(), 2);
        QVERIFY(!m_linkUnit->requestServices(kUnitAddress).isEmpty());
        // Nothing for the linked unit went to the main server.
        QVERIFY(m_sim->requestServices(kUnitAddress).isEmpty());

        // Installed and verified over the link.
        TEST_STEP(selectLinkedUnit());
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        QSignalSpy installed(m_delegate.get(), &AppDelegate::installationReported);
        probe().installButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        QVERIFY(installed.count() > 0 || installed.wait(60000));
        QCOMPARE(probe().logView()->toPlainText(), kVerifiedLog);
        const QJsonObject unit = m_linkUnit->unitRecord(kUnitAddress);
        QVERIFY(unit.value("packages").toObject().contains(kPackage));
        QVERIFY(m_linkUnit->unitRecord(kUnitAddress).value("settings").toObject().value("secure")
                    .toObject().value("enabled_accessibility_services").toString().contains(kService));
        QVERIFY(!m_sim->unitRecord(QStringLiteral("HU1")).value("packages").toObject().contains(kPackage));
        QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        QCOMPARE(probe().infoLabels().value("installed")->text(), kInstalledAndActive);

        // Taken off again over the link.
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        QSignalSpy removed(m_delegate.get(), &AppDelegate::removalReported);
        QVERIFY(probe().removeButton()->isVisible());
        probe().removeButton()->click();
        QVERIFY(removed.count() > 0 || removed.wait(60000));
        QVERIFY(!m_linkUnit->unitRecord(kUnitAddress).value("packages").toObject().contains(kPackage));

        // Dropped and back, each shown within 2 s.
        QElapsedTimer clock;
        QString error;
        QVERIFY2(m_linkUnit->command("unplug " + kUnitAddress, &error), qPrintable(error));
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!linkedUnitListed(), kFollowMs);
        QVERIFY2(clock.elapsed() < kShownWithinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(m_linkUnit->command("plug " + kUnitAddress, &error), qPrintable(error));
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(linkedUnitListed(), kFollowMs);
        QVERIFY2(clock.elapsed() < kShownWithinMs, qPrintable(QString::number(clock.elapsed())));

        // The window closes: the link is told to end (its standard input closed).
        QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        QCOMPARE(helperCalls().last(), QStringLiteral("link ended"));

        // The next start links the unit again, without a code.
        m_delegate = m_fixture->launch();
        QTRY_VERIFY_WITH_TIMEOUT(linkedUnitListed(), kFollowMs);
        const QStringList calls = helperCalls();
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^pair "))).size(), 2);
        QCOMPARE(calls.last(), "link --key " + keyPath() + " --server-version 41 " + kUnitAddress);
    }

    // The window closed in the middle of an installation over the link: within the close
    // bound, the link ended, nothing left running.
    void windowClosedMidCommand()
    {
        TEST_STEP(prepareLink("linked\n"));
        QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"))
            .setValue(QStringLiteral("wifi/linkedUnits"), QStringList{kUnitAddress});
        QVERIFY(launch(units({})));
        QTRY_VERIFY_WITH_TIMEOUT(linkedUnitListed(), kFollowMs);
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        TEST_STEP(selectLinkedUnit());
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        probe().installButton()->click();
        QVERIFY(probe().operations().installationRuns());
        const qint64 took = m_fixture->closeWindowAndEnd(m_delegate);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(helperCalls(), (QStringList{
            "link --key " + keyPath() + " --server-version 41 " + kUnitAddress,
            QStringLiteral("link ended")}));
    }

    // What each pairing outcome shows in the log, as the helper says it (its last line and
    // status, pair/PairingOutcomeWord.h); no link is started after any of them.
    void pairingOutcomeInTheLog_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("log");
        QTest::newRow("wrong code") << QByteArray("wrong-code\n") << 8 << PairingTexts::kWrongCode;
        QTest::newRow("the pairing window closed mid-way") << QByteArray("dropped\n") << 7
                                                           << PairingTexts::kDropped;
        QTest::newRow("not in pairing mode") << QByteArray("refused\n") << 4 << PairingTexts::kRefused;
        QTest::newRow("unreachable") << QByteArray("unreachable\n") << 5 << PairingTexts::kUnreachable;
        QTest::newRow("the debugging port typed") << QByteArray("not-pairing-port\n") << 6
                                                  << PairingTexts::kNotPairingPort;
        QTest::newRow("no key") << QByteArray("key-error\n") << 9 << PairingTexts::kKeyError;
        QTest::newRow("a word that does not go with its status") << QByteArray("refused\n") << 0
                                                                 << PairingTexts::kHelperFailed;
    }
    void pairingOutcomeInTheLog()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, log);
        TEST_STEP(prepareLink("linked\n"));
        writeHelperFile(QStringLiteral("pair-answer"), answer);
        writeHelperFile(QStringLiteral("pair-status"), QByteArray::number(status));
        QVERIFY(launch(units({})));
        QSignalSpy paired(m_delegate.get(), &AppDelegate::pairingReported);
        TEST_STEP(pairInTheDialog(kCode));
        QVERIFY(paired.count() > 0 || paired.wait(15000));
        QCOMPARE(probe().logView()->toPlainText(), log);
        QCOMPARE(helperCalls(), QStringList{"pair --key " + keyPath() + " " + kPairingAddress + " -"});
        QVERIFY(QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"))
                    .value(QStringLiteral("wifi/linkedUnits")).toStringList().isEmpty());
    }

    // The window closed while the helper pairs (a unit that never answers): within the close
    // bound, and no link is started afterwards.
    void windowClosedWhilePairing()
    {
        TEST_STEP(prepareLink("linked\n"));
        QVERIFY(launch(units({})));
        // The stand-in never answers this code.
        TEST_STEP(pairInTheDialog(QStringLiteral("000000")));
        QTRY_VERIFY_WITH_TIMEOUT(helperCalls().size() == 1, 15000);
        QCOMPARE(probe().logView()->toPlainText(), NetworkTexts::kPairingLog.arg(kPairingAddress));
        const qint64 took = m_fixture->closeWindowAndEnd(m_delegate);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(helperCalls(), QStringList{"pair --key " + keyPath() + " " + kPairingAddress + " -"});
    }

    // A unit that forgot the pairing: the link says `down not-paired`, and the owner reads that
    // a new code is needed, even for a unit linked at the start, without the owner's act.
    void forgottenPairingAsksForANewCode()
    {
        TEST_STEP(prepareLink("down not-paired\n"));
        QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"))
            .setValue(QStringLiteral("wifi/linkedUnits"), QStringList{kUnitAddress});
        QVERIFY(launch(units({})));
        QTRY_COMPARE_WITH_TIMEOUT(probe().logView()->toPlainText(),
                                  NetworkTexts::kLinkDownLog.arg(kUnitAddress,
                                                                 PairingTexts::kLinkNotPaired),
                                  15000);
        QVERIFY(!linkedUnitListed());
    }

#ifdef PELMAR_PAIR_PATH
    // The same with the real helper: the unit played by headunit-sim's «Отладка по Wi-Fi»
    // (a pairing dialog with its code, a TLS debugging port that lets in paired keys only), the
    // installer pairing by code and serving it over `pelmar-pair link`.
    void pairedOverTheRealLink()
    {
        QVERIFY(QFile::copy(QStringLiteral(PELMAR_PAIR_PATH), helperFile(QStringLiteral("pelmar-pair"))));
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        QJsonObject wirelessUnit = SimulatedHeadUnits::headUnit(QStringLiteral("LI0WIFI1"), QString());
        wirelessUnit.insert("wireless_debugging", true);
        headunit_sim::SimulatorProcess car(
            QStringLiteral(HEADUNIT_SIM_PATH),
            QJsonDocument(units({wirelessUnit})).toJson(QJsonDocument::Compact), options);
        QVERIFY2(car.isRunning(), qPrintable(car.startError()));
        const QString unitAddress = car.wirelessAddress(QStringLiteral("LI0WIFI1"));
        QVERIFY(!unitAddress.isEmpty());
        // The cable unit stays on the main server, the simulator's.
        QVERIFY(launch(units({SimulatedHeadUnits::headUnit(QStringLiteral("HU1"), QString())})));
        QSignalSpy paired(m_delegate.get(), &AppDelegate::pairingReported);

        MainWindow *window = probe().window();
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<WifiConnectDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->codeWayButton()->click();
            QTest::keyClicks(dialog->pairingAddressField(), car.pairingAddress(QStringLiteral("LI0WIFI1")));
            QTest::keyClicks(dialog->codeField(), car.pairingCode(QStringLiteral("LI0WIFI1")));
            QTest::keyClicks(dialog->unitAddressField(), unitAddress);
            dialog->connectButton()->click();
        });
        window->wifiConnectButton()->click();
        QVERIFY(paired.count() > 0 || paired.wait(30000));
        QString keys;
        QVERIFY(car.query(QStringLiteral("paired-keys LI0WIFI1"), &keys));
        QCOMPARE(keys, QStringLiteral("1"));
        const auto listed = [&] { return probe().popupItems().filter(unitAddress).size() == 1; };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), kFollowMs);
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        QCOMPARE(probe().state().notice.value_or(QString()), NetworkTexts::kLinkedLog.arg(unitAddress));

        // Installed, verified and taken off over the link.
        const int index = int(probe().popupItems().indexOf(probe().popupItems().filter(unitAddress).first()));
        probe().devicePopup()->setCurrentIndex(index);
        emit probe().devicePopup()->activated(index);
        QCOMPARE(probe().state().selectedSerial, unitAddress);
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        QSignalSpy installed(m_delegate.get(), &AppDelegate::installationReported);
        probe().installButton()->click();
        QVERIFY(installed.count() > 0 || installed.wait(60000));
        QCOMPARE(probe().logView()->toPlainText(), kVerifiedLog);
        QVERIFY(car.unitRecord(QStringLiteral("LI0WIFI1")).value("packages").toObject().contains(kPackage));
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        QSignalSpy removed(m_delegate.get(), &AppDelegate::removalReported);
        probe().removeButton()->click();
        QVERIFY(removed.count() > 0 || removed.wait(60000));
        QVERIFY(!car.unitRecord(QStringLiteral("LI0WIFI1")).value("packages").toObject().contains(kPackage));
        QVERIFY(m_sim->requestServices(unitAddress).isEmpty());

        // Dropped and back: each shown within 2 s, the link made again by itself.
        QString error;
        QElapsedTimer clock;
        QVERIFY2(car.command(QStringLiteral("unplug LI0WIFI1"), &error), qPrintable(error));
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), kFollowMs);
        QVERIFY2(clock.elapsed() < kShownWithinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(car.command(QStringLiteral("plug LI0WIFI1"), &error), qPrintable(error));
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(listed(), kFollowMs);
        QVERIFY2(clock.elapsed() < kShownWithinMs, qPrintable(QString::number(clock.elapsed())));

        // The unit forgets the pairing and its link drops: it goes from the window, and the
        // owner reads that a new code is needed.
        QVERIFY2(car.command(QStringLiteral("forget-pairing LI0WIFI1"), &error), qPrintable(error));
        QVERIFY2(car.command(QStringLiteral("unplug LI0WIFI1"), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), kFollowMs);
        QVERIFY2(car.command(QStringLiteral("plug LI0WIFI1"), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(probe().state().notice.value_or(QString()),
                                  NetworkTexts::kLinkDownLog.arg(unitAddress, PairingTexts::kLinkNotPaired),
                                  kFollowMs);

        // The window closes: the helper ends, and nothing of it is left.
        const qint64 took = m_fixture->closeWindowAndEnd(m_delegate);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString::number(took)));
    }
#endif
};

QTEST_MAIN(UnitLinkTest)
#include "tst_unit_link.moc"
