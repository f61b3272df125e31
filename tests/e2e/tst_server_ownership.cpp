// The real adb server on a free loopback port, no unit: the installer stops the server that
// its own start-server started, and leaves alone one that was running before it.
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "support/TestStep.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool serverListens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// The processes whose command line names this port: the server an adb client starts runs as
// "adb -L tcp:PORT fork-server server ...".
QStringList processesOnPort(quint16 port)
{
    const QByteArray needle = "tcp:" + QByteArray::number(port);
    return runningProcesses([&needle](const QByteArray &line) { return line.contains(needle); });
}

int runAdb(const InstallerFixture &fixture, quint16 port, const QStringList &arguments)
{
    QProcess adb;
    adb.setStandardInputFile(QProcess::nullDevice());
    adb.start(fixture.filePath(QStringLiteral("adb")),
              QStringList{QStringLiteral("-P"), QString::number(port)} + arguments);
    if (!adb.waitForFinished(15000))
        return -1;
    return adb.exitCode();
}

} // namespace

class ServerOwnershipTest final : public QObject
{
    Q_OBJECT

private:
    quint16 m_port = 0;

private slots:
    void init()
    {
        m_port = freePort();
        QVERIFY(m_port != 0);
        // The port form: a client that finds no server there starts one, as on a desktop.
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
    }
    void cleanup()
    {
        if (serverListens(m_port)) {
            InstallerFixture fixture(InstallerFixture::Tool::Real);
            runAdb(fixture, m_port, {QStringLiteral("kill-server")});
        }
        qunsetenv("ANDROID_ADB_SERVER_PORT");
    }

    void stopsTheServerItStarted()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QVERIFY(!serverListens(m_port));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QVERIFY(serverListens(m_port));
        QVERIFY(!processesOnPort(m_port).isEmpty());

        const qint64 elapsed = fixture.closeWindowAndEnd(delegate);
        QVERIFY(elapsed >= 0);
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(processesOnPort(m_port).isEmpty(),
                                  qPrintable(processesOnPort(m_port).join('\n')), 5000);
    }

    void leavesAServerThatWasRunning()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("start-server")}), 0);
        QVERIFY(serverListens(m_port));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QVERIFY(serverListens(m_port));
        QVERIFY(!processesOnPort(m_port).isEmpty());
    }
};

QTEST_MAIN(ServerOwnershipTest)
#include "tst_server_ownership.moc"
