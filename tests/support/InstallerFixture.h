#pragma once

#include "app/AppDelegate.h"
#include "ui/Alert.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <memory>

// What a scripted device answers to the ten commands of a scan.
struct FakeDevice
{
    QString serial;
    QString manufacturer = QStringLiteral("LI_AUTO");
    QString model = QStringLiteral("HU_SS2MAX");
    QString android = QStringLiteral("11");
    QString sdk = QStringLiteral("30");
    QString build = QStringLiteral("LI-OS 5.2.1");
    QString size = QStringLiteral("Physical size: 1920x720");
    QString density = QStringLiteral("Physical density: 160");
    QString packagePath = QString();  // "package:/data/app/..." when installed
    QString services = QStringLiteral("null");
    QString accessibility = QStringLiteral("0");
};

// A temporary resource directory with the scripted stand-in adb, the build's APK and logo, and
// the alerts answered from a queue. Shared by every test that drives AppDelegate.
class InstallerFixture
{
public:
    // StandIn: the scripted stand-in; Real: the adb that the build carries; Missing: none.
    enum class Tool { StandIn, Real, Missing };
    explicit InstallerFixture(Tool tool = Tool::StandIn);
    ~InstallerFixture();

    QString resourceDirectory() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Rules as the stand-in reads them; see tests/fake-adb/main.cpp.
    static QJsonObject rule(const QStringList &arguments, const QString &stdoutText,
                            int status = 0);
    // start-server answering nothing, and the listing.
    static QJsonArray listingRules(const QString &listing);
    static QJsonArray deviceRules(const FakeDevice &device);
    // What a unit answers to an installation by default: "Success" to the install, nothing to
    // the settings writes and the launch. The reads are the scan's rules.
    static QJsonArray installationRules(const QString &serial, const QString &apkPath);

    // What the stand-in does with a call that no rule matches: answer nothing with status 0,
    // or fail the test (for tests that mean to script every call).
    enum class Unmatched { AnswerNothing, FailTheTest };
    // Fails the test when the script cannot be written. The script is replaced whole, so that
    // a stand-in running meanwhile reads either the old script or the new one. A rule for
    // track-devices is added after the test's own: an empty listing, held.
    void setRules(const QJsonArray &rules, Unmatched unmatched = Unmatched::AnswerNothing);

    // Holds, to order the stand-in's calls by signals instead of by time: an answer held under
    // a name answers only once the test has released that name, and tells the test when a call
    // has reached it (that call is in calls() by then). A hold never released is a tool that
    // never ends by itself. The same name may be used once only: a release stays.
    static QJsonObject held(QJsonObject answer, const QString &hold);
    void release(const QString &hold) const;
    // Releases every hold that a call has reached.
    void releaseEveryReachedHold() const;
    // Whether a call has reached the hold by now; and waiting for that, false on timeout.
    bool isReached(const QString &hold) const;
    bool waitUntilReached(const QString &hold, int timeoutMs = 15000) const;
    // Waits until the held call, released, has written its answer: never when it was killed.
    bool waitUntilAnswered(const QString &hold, int timeoutMs = 15000) const;

    // The calls that no rule matched, in strict mode. The fixture fails the test for them
    // when it goes.
    QList<QStringList> unmatchedCalls() const;

    // The calls of the scans and installations since the last clearCalls; the tracker's
    // track-devices calls are left out (allCalls has them). The stand-in keeps its whole log,
    // since it counts earlier calls to pick the answers of a "then" list.
    QList<QStringList> calls() const;
    QList<QStringList> allCalls() const;
    void clearCalls();

    // A delegate for this folder, its alerts answered by alertAnswers (first unanswered: -1).
    std::unique_ptr<AppDelegate> makeDelegate();
    // makeDelegate, then the launch hook, then waits for the first scan to end; fails the test
    // when it does not (call it through TEST_STEP).
    std::unique_ptr<AppDelegate> launch();
    static bool waitUntilIdle(AppDelegate &delegate, int timeoutMs = 15000);

    // Runs the application's event loop until something quits it, or at most timeoutMs, and
    // answers its exit code: 0 when it was quit, 99 when the time ran out. The deadline goes
    // with the call, so it can never end a later test's event loop.
    static int runEventLoopUntilQuit(int timeoutMs = 5000);

    // Closes the delegate's window as the user does, runs the event loop until the application
    // quits, then lets the delegate go (it stops its tools and waits for its threads). Answers
    // how long all that took in milliseconds, or -1 when closing did not end the event loop.
    // Should the delegate leave a held tool running, every hold is released after 5 s, so that
    // the failure shows as a long time instead of a hung test.
    qint64 closeWindowAndEnd(std::unique_ptr<AppDelegate> &delegate) const;

    QList<AlertRequest> alerts;
    QList<int> alertAnswers;

private:
    QTemporaryDir m_dir;
    qsizetype m_forgottenCalls = 0;
    // With the stand-in, the installer's look at the adb server goes to a closed port of the
    // fixture's own, whatever runs on this machine's default one; the setting it replaced is
    // put back at the end.
    std::optional<QByteArray> m_savedServerSocket;
    bool m_serverSocketSet = false;
};
