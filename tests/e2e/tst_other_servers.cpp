// What belongs to another program stays as it was, whichever road of the installer asks: the
// installer's carried adb, an adb server on a free port of the test's own (own HOME), and
// headunit-sim playing a unit on the network. Another program's server of another version, on
// the port from the start or in place of ours while a network unit is listed, is asked its
// version and nothing else while the owner connects, the reading runs, the installer's own
// connection is looked at again and the window closes; another program's connection to the
// same address, on its own server after ours went, is still listed after the exit; and a
// server that the installer's connect started is the installer's, stopped at exit. Checked by
// the port and the server's own listing.
#include "app/DeviceTracker.h"
#include "bridge/ConnectOutcome.h"
#include "e2e/OtherVersionServer.h"
#include "e2e/SimulatedHeadUnits.h"
#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace WindowTexts;

namespace {

// A connect, a scan, a drop shown, through the real server on a busy machine.
constexpr int kWorkMs = 30000;

QJsonObject headUnit(const QString &serial)
{
    return SimulatedHeadUnits::headUnit(serial, QString());
}

enum class OtherServerComes { FromTheStart, InPlaceOfOurs, InPlaceOfOursWhileOurUnitIsAway };

// Whether a listing names serial in state (any state when state is empty).
bool listingNames(const QList<TrackedDevice> &listing, const QString &serial,
                  const QString &state = QString())
{
    return std::any_of(listing.begin(), listing.end(), [&](const TrackedDevice &device) {
        return device.serial == serial && (state.isEmpty() || device.state == state);
    });
}

} // namespace

Q_DECLARE_METATYPE(OtherServerComes)

class OtherServersTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    quint16 m_port = 0;
    std::unique_ptr<headunit_sim::SimulatorProcess> m_sim;
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }
    QString badge() { return probe().statusBadge()->text(); }
    QString unit() const { return m_sim->unitAddress(QStringLiteral("HU1")); }

    // Another program's adb client on the test's port: its output, or nothing when it did not
    // end in time.
    std::optional<QString> otherProgramsAdb(const QStringList &arguments)
    {
        QProcess adb;
        adb.setStandardInputFile(QProcess::nullDevice());
        adb.setProcessChannelMode(QProcess::MergedChannels);
        adb.start(QStringLiteral(PELMAR_REAL_ADB), arguments);
        if (!adb.waitForFinished(15000) || adb.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return QString::fromUtf8(adb.readAll());
    }

    // The state that the server on the port lists for serial, by its own listing.
    QString listedState(const QString &serial)
    {
        const std::optional<QString> listing = otherProgramsAdb({QStringLiteral("devices")});
        if (!listing)
            return QStringLiteral("(no answer)");
        for (const QString &line : listing->split(QLatin1Char('\n'))) {
            const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
            if (fields.size() == 2 && fields.at(0) == serial)
                return fields.at(1);
        }
        return QString();
    }

    // The unit on its port, and the installer launched with no server on the test's port: its
    // first scan starts one, the installer's own.
    void launch()
    {
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        m_sim = std::make_unique<headunit_sim::SimulatorProcess>(
            QStringLiteral(HEADUNIT_SIM_PATH),
            QJsonDocument(QJsonObject{{"units", QJsonArray{headUnit("HU1")}}}).toJson(), options);
        QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
        m_delegate = m_fixture->makeDelegate();
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, kWorkMs));
    }

    // The owner's "Подключить" with the unit's address; waits for its outcome.
    void ownerConnects()
    {
        QSignalSpy reported(m_delegate.get(), &AppDelegate::connectionReported);
        m_delegate->connectOverWifi(unit());
        QVERIFY(reported.wait(kWorkMs));
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, kWorkMs));
    }

    void closeWindow()
    {
        QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        m_delegate.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The servers' keys live in $HOME/.android: the test's own.
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("TERM");
        qunsetenv("ADB_SERVER_SOCKET");
    }
    void init()
    {
        m_port = quint16(headunit_sim::RealAdbServer::freePort());
        QVERIFY(m_port != 0);
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
    }
    void cleanup()
    {
        if (m_delegate)
            QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        m_delegate.reset();
        m_fixture.reset();
        if (headunit_sim::RealAdbServer::listensOn(m_port) && askServerVersion(m_port) == 41)
            otherProgramsAdb({QStringLiteral("kill-server")});
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
        qunsetenv("ANDROID_ADB_SERVER_PORT");
    }

    // Another program's server of another version (the carried client speaks 41): on the port
    // from the start, or started by that program in place of ours while the owner's network
    // unit is listed, or while it is listed offline and the installer asks its address again.
    // The owner connects, the reading runs, the window closes: the server is asked its version
    // and nothing else, and answers it afterwards.
    void anotherVersionsServerIsLeftAlone_data()
    {
        QTest::addColumn<OtherServerComes>("comes");
        QTest::newRow("on the port from the start") << OtherServerComes::FromTheStart;
        QTest::newRow("in place of ours, a network unit listed") << OtherServerComes::InPlaceOfOurs;
        QTest::newRow("in place of ours, the owner's unit listed offline")
            << OtherServerComes::InPlaceOfOursWhileOurUnitIsAway;
    }
    void anotherVersionsServerIsLeftAlone()
    {
        QFETCH(OtherServerComes, comes);
        std::optional<OtherVersionServer> other;
        if (comes == OtherServerComes::FromTheStart) {
            other.emplace(m_port, 40);
            QVERIFY(other->isListening());
        }
        TEST_STEP(launch());
        if (comes == OtherServerComes::FromTheStart) {
            QCOMPARE(badge(), kOtherServerBadge);
        } else {
            QCOMPARE(askServerVersion(m_port), 41);
            TEST_STEP(ownerConnects());
            QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kWorkMs);
            QCOMPARE(listedState(unit()), QStringLiteral("device"));
            if (comes == OtherServerComes::InPlaceOfOursWhileOurUnitIsAway) {
                QString error;
                QVERIFY2(m_sim->command(QStringLiteral("unplug HU1"), &error), qPrintable(error));
                QTRY_VERIFY_WITH_TIMEOUT(badge() != kHeadUnitReadyBadge, kWorkMs);
                QCOMPARE(listedState(unit()), QStringLiteral("offline"));
            }
            // Another program stops ours and starts its own, while the installer's main thread
            // is held here: it has had no word of either when its reading's timer fires.
            QVERIFY(otherProgramsAdb({QStringLiteral("kill-server")}));
            QTRY_VERIFY(!headunit_sim::RealAdbServer::listensOn(m_port));
            other.emplace(m_port, 40);
            QVERIFY(other->isListening());
            probe().readNetworkUnits();
            if (comes == OtherServerComes::InPlaceOfOursWhileOurUnitIsAway) {
                QString error;
                QVERIFY2(m_sim->command(QStringLiteral("plug HU1"), &error), qPrintable(error));
            }
            QTRY_COMPARE_WITH_TIMEOUT(badge(), kOtherServerBadge, kWorkMs);
            QVERIFY2(!other->requests().contains("host:kill"),
                     other->requests().join(' ').constData());
        }
        TEST_STEP(ownerConnects());
        QVERIFY2(!other->requests().contains("host:kill"), other->requests().join(' ').constData());
        QCOMPARE(badge(), kOtherServerBadge);
        probe().readNetworkUnits();
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, kWorkMs));
        TEST_STEP(closeWindow());

        const QList<QByteArray> requests = other->requests();
        QVERIFY2(!requests.contains("host:kill"), requests.join(' ').constData());
        QCOMPARE(requests.count("host:version"), requests.size());
        QVERIFY(other->isListening());
        QCOMPARE(askServerVersion(m_port), 40);
    }

    // The owner's unit connected on the installer's server; another program stops that server,
    // starts its own and connects the same address on it. The installer follows the new server
    // and, at exit, neither disconnects that program's connection nor stops its server.
    void anotherProgramsConnectionOutlivesOurs()
    {
        TEST_STEP(launch());
        TEST_STEP(ownerConnects());
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kWorkMs);
        QSignalSpy scans(m_delegate.get(), &AppDelegate::scanPresented);

        // All while the installer's main thread is held here.
        QVERIFY(otherProgramsAdb({QStringLiteral("kill-server")}));
        QTRY_VERIFY(!headunit_sim::RealAdbServer::listensOn(m_port));
        QVERIFY(otherProgramsAdb({QStringLiteral("start-server")}));
        const std::optional<QString> connected =
            otherProgramsAdb({QStringLiteral("connect"), unit()});
        QVERIFY(connected);
        QCOMPARE(connectOutcomeOf(*connected), ConnectOutcome::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(listedState(unit()), QStringLiteral("device"), kWorkMs);

        // The installer sees its server go and scans the other one.
        QVERIFY(scans.wait(kWorkMs));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kWorkMs);
        TEST_STEP(closeWindow());

        QCOMPARE(listedState(unit()), QStringLiteral("device"));
        QCOMPARE(askServerVersion(m_port), 41);
    }

    // Nothing on the port any more (another program stopped the installer's server) when the
    // owner connects: the connect's client starts the server, which is the installer's, and
    // goes at exit.
    void serverStartedByTheConnectIsOurs()
    {
        TEST_STEP(launch());
        QCOMPARE(askServerVersion(m_port), 41);
        QVERIFY(otherProgramsAdb({QStringLiteral("kill-server")}));
        QTRY_VERIFY(!headunit_sim::RealAdbServer::listensOn(m_port));
        // The connect's work ends before the installer hears of the server's end: nothing but
        // the connect can have started the server.
        m_delegate->connectOverWifi(unit());
        QVERIFY(probe().waitForWorkers(kWorkMs));
        QCOMPARE(askServerVersion(m_port), 41);
        QCOMPARE(listedState(unit()), QStringLiteral("device"));

        TEST_STEP(closeWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!headunit_sim::RealAdbServer::listensOn(m_port), 5000);
    }

    // Another program's server, running before the installer started. The owner connects the
    // unit; then another program disconnects that address and connects it again, on the same
    // server: the connection now listed is that program's. The window closes: the installer
    // disconnects nothing, and the server lists the unit as that program left it. Whether the
    // installer reads the listing in between or only afterwards (its main thread held while
    // the other program runs both commands), the stream's listings come in the server's order.
    void anotherProgramsReconnectIsNotOurs_data()
    {
        QTest::addColumn<bool>("installerReadsBetween");
        QTest::newRow("the installer reads the listing between the two") << true;
        QTest::newRow("both while the installer is held") << false;
    }
    void anotherProgramsReconnectIsNotOurs()
    {
        QFETCH(bool, installerReadsBetween);
        QVERIFY(otherProgramsAdb({QStringLiteral("start-server")}));
        QCOMPARE(askServerVersion(m_port), 41);
        TEST_STEP(launch());
        TEST_STEP(ownerConnects());
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kWorkMs);
        QCOMPARE(listedState(unit()), QStringLiteral("device"));
        QVERIFY(probe().tracker());
        QSignalSpy listings(probe().tracker(), &DeviceTracker::listingReceived);
        const auto seen = [&listings](const std::function<bool(const QList<TrackedDevice> &)> &met) {
            for (const QList<QVariant> &arguments : std::as_const(listings)) {
                if (met(arguments.at(0).value<QList<TrackedDevice>>()))
                    return true;
            }
            return false;
        };

        QCOMPARE(otherProgramsAdb({QStringLiteral("disconnect"), unit()}),
                 std::optional(QStringLiteral("disconnected %1\n").arg(unit())));
        if (installerReadsBetween) {
            QTRY_VERIFY_WITH_TIMEOUT(seen([this](const QList<TrackedDevice> &listing) {
                                         return !listingNames(listing, unit());
                                     }),
                                     kWorkMs);
        }
        const std::optional<QString> connected =
            otherProgramsAdb({QStringLiteral("connect"), unit()});
        QVERIFY(connected);
        QCOMPARE(connectOutcomeOf(*connected), ConnectOutcome::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(listedState(unit()), QStringLiteral("device"), kWorkMs);
        // The installer has read the listing stream up to the unit listed ready again.
        QTRY_VERIFY_WITH_TIMEOUT(!listings.isEmpty()
                                     && listingNames(listings.last().at(0).value<QList<TrackedDevice>>(),
                                                     unit(), QStringLiteral("device")),
                                 kWorkMs);
        QVERIFY(seen([this](const QList<TrackedDevice> &listing) {
            return !listingNames(listing, unit());
        }));

        TEST_STEP(closeWindow());
        QCOMPARE(listedState(unit()), QStringLiteral("device"));
        QCOMPARE(askServerVersion(m_port), 41);
    }

    // Another program's server, running before the installer started. The owner connects to
    // an address where something listens and never answers (the server lists it offline at
    // once and tries it for 10 s, then again and again); the window closes while the connect
    // runs. The connection that the installer's connect left is ended: the server no longer
    // lists the address after the exit, and still runs.
    void connectStoppedAtQuitIsEnded()
    {
        QVERIFY(otherProgramsAdb({QStringLiteral("start-server")}));
        QCOMPARE(askServerVersion(m_port), 41);
        TEST_STEP(launch());
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());

        m_delegate->connectOverWifi(address);
        QVERIFY(probe().state().connectingTo);
        QTRY_COMPARE_WITH_TIMEOUT(listedState(address), QStringLiteral("offline"), 8000);
        // Still under way: the server gives up on the address only after 10 s.
        QVERIFY(probe().state().connectingTo);
        TEST_STEP(closeWindow());

        QCOMPARE(listedState(address), QString());
        QCOMPARE(askServerVersion(m_port), 41);
    }
};

QTEST_MAIN(OtherServersTest)
#include "tst_other_servers.moc"
