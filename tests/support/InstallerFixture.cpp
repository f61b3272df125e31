#include "support/InstallerFixture.h"

#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/StandInScript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

InstallerFixture::InstallerFixture(Tool tool)
{
    const QString resources = QStringLiteral(BUILD_RESOURCE_DIR);
    if (tool == Tool::StandIn)
        QFile::copy(QStringLiteral(FAKE_ADB_PATH), filePath(QStringLiteral("adb")));
    else if (tool == Tool::Real)
        QFile::copy(resources + QStringLiteral("/adb"), filePath(QStringLiteral("adb")));
    QFile::copy(resources + QStringLiteral("/PelmarVazodudaz.apk"),
                filePath(QStringLiteral("PelmarVazodudaz.apk")));
    QFile::copy(resources + QStringLiteral("/logo.png"), filePath(QStringLiteral("logo.png")));
    if (tool == Tool::StandIn) {
        setRules({});
        // The stand-in answers as its server would: the server is the stand-in's business.
        // The gate is pointed at a socket it does not follow, so that it neither asks a real
        // server of this machine for its version nor watches one, and lets every command run.
        if (qEnvironmentVariableIsSet("ADB_SERVER_SOCKET"))
            m_savedServerSocket = qgetenv("ADB_SERVER_SOCKET");
        qputenv("ADB_SERVER_SOCKET",
                "localfilesystem:" + QFile::encodeName(filePath(QStringLiteral("no-server"))));
        m_serverSocketSet = true;
    }
}

InstallerFixture::~InstallerFixture()
{
    if (m_serverSocketSet) {
        if (m_savedServerSocket)
            qputenv("ADB_SERVER_SOCKET", *m_savedServerSocket);
        else
            qunsetenv("ADB_SERVER_SOCKET");
    }
    const QList<QStringList> unmatched = unmatchedCalls();
    if (!unmatched.isEmpty()) {
        QStringList shown;
        for (const QStringList &call : unmatched)
            shown.append(call.join(QLatin1Char(' ')));
        const QByteArray message =
            "the stand-in adb got calls that no rule matched: " + shown.join(QStringLiteral("; ")).toUtf8();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
}

QJsonObject InstallerFixture::rule(const QStringList &arguments, const QString &stdoutText,
                                   int status)
{
    return QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                       {QStringLiteral("stdout"), stdoutText},
                       {QStringLiteral("status"), status}};
}

QJsonArray InstallerFixture::listingRules(const QString &listing)
{
    return {rule(AdbCommands::startServer(), QString()), rule(AdbCommands::listDevices(), listing)};
}

QJsonArray InstallerFixture::deviceRules(const FakeDevice &device)
{
    using namespace AdbCommands;
    const auto shellRule = [&](const QStringList &words, const QString &answer) {
        return rule(deviceShell(device.serial, words), answer + QLatin1Char('\n'));
    };
    return {
        shellRule(getPropertyWords(QStringLiteral("ro.product.manufacturer")), device.manufacturer),
        shellRule(getPropertyWords(QStringLiteral("ro.product.model")), device.model),
        shellRule(getPropertyWords(QStringLiteral("ro.build.version.release")), device.android),
        shellRule(getPropertyWords(QStringLiteral("ro.build.version.sdk")), device.sdk),
        shellRule(getPropertyWords(QStringLiteral("ro.build.display.id")), device.build),
        shellRule(windowSizeWords(), device.size),
        shellRule(windowDensityWords(), device.density),
        shellRule(packagePathWords(QStringLiteral("ru.pelmar.vazodudaz")), device.packagePath),
        shellRule(secureSettingGetWords(kEnabledServicesSetting), device.services),
        shellRule(secureSettingGetWords(kAccessibilitySwitchSetting), device.accessibility),
    };
}

QJsonArray InstallerFixture::installationRules(const QString &serial, const QString &apkPath)
{
    using namespace AdbCommands;
    // The settings writes carry the new list as their last word: any value answers.
    QStringList anyWrite = secureSettingPut(serial, QString(), QString());
    anyWrite.resize(anyWrite.indexOf(QStringLiteral("put")) + 1);
    return {
        rule(installPackage(serial, apkPath), QStringLiteral("Success\n")),
        QJsonObject{{QStringLiteral("prefix"), QJsonArray::fromStringList(anyWrite)},
                    {QStringLiteral("stdout"), QString()}},
        rule(launchPackage(serial, QStringLiteral("ru.pelmar.vazodudaz")), QString()),
    };
}

namespace {

// The listing of `adb track-devices` (four hex digits of length, then "SERIAL\tSTATE\n" lines)
// for the units that the first answer of the script's `adb devices` rule lists.
QString trackedListingOf(const QJsonArray &rules)
{
    QString lines;
    for (const QJsonValue &value : rules) {
        const QJsonObject rule = value.toObject();
        if (rule.value(QStringLiteral("args")).toArray() != QJsonArray::fromStringList(AdbCommands::listDevices()))
            continue;
        const QStringList answer = rule.value(QStringLiteral("stdout")).toString().split(QLatin1Char('\n'));
        for (const QString &line : answer) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 2 && !fields.at(0).isEmpty())
                lines += fields.at(0) + QLatin1Char('\t') + fields.at(1).trimmed() + QLatin1Char('\n');
        }
        break;
    }
    return QStringLiteral("%1").arg(lines.toUtf8().size(), 4, 16, QLatin1Char('0')) + lines;
}

} // namespace

void InstallerFixture::setRules(const QJsonArray &rules, Unmatched unmatched)
{
    // Written beside it and renamed over it.
    QSaveFile script(filePath(QStringLiteral("adb-script.json")));
    QVERIFY2(script.open(QIODevice::WriteOnly), qPrintable(script.errorString()));
    // The delegate follows the listing with track-devices from its launch on: unless the test
    // says otherwise, the stream lists the units of the script's first `adb devices` answer,
    // the world at launch, and never changes, held until the tracker is stopped. A test whose
    // world changes gives the stream a rule of its own.
    QJsonArray allRules = rules;
    allRules.append(QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(AdbCommands::trackDevices())},
                                {QStringLiteral("stdout"), trackedListingOf(rules)},
                                {QStringLiteral("holdMs"), 600000}});
    const QJsonObject content{{QStringLiteral("rules"), allRules},
                              {QStringLiteral("strict"), unmatched == Unmatched::FailTheTest}};
    QVERIFY(script.write(QJsonDocument(content).toJson()) > 0);
    QVERIFY2(script.commit(), qPrintable(script.errorString()));
}

namespace {

QString reachedFile(const QString &hold) { return QStringLiteral("hold-") + hold + QStringLiteral(".reached"); }
QString releasedFile(const QString &hold) { return QStringLiteral("hold-") + hold + QStringLiteral(".released"); }
QString answeredFile(const QString &hold) { return QStringLiteral("hold-") + hold + QStringLiteral(".answered"); }

} // namespace

QJsonObject InstallerFixture::held(QJsonObject answer, const QString &hold)
{
    answer.insert(QStringLiteral("touchFile"), reachedFile(hold));
    answer.insert(QStringLiteral("waitForFile"), releasedFile(hold));
    answer.insert(QStringLiteral("touchFileAtEnd"), answeredFile(hold));
    return answer;
}

void InstallerFixture::release(const QString &hold) const
{
    QFile released(filePath(releasedFile(hold)));
    if (!released.open(QIODevice::WriteOnly))
        QTest::qFail(qPrintable(QStringLiteral("cannot release ") + hold), __FILE__, __LINE__);
}

void InstallerFixture::releaseEveryReachedHold() const
{
    const QStringList reached = QDir(m_dir.path()).entryList({QStringLiteral("hold-*.reached")}, QDir::Files);
    for (QString name : reached) {
        name.replace(QStringLiteral(".reached"), QStringLiteral(".released"));
        QFile(filePath(name)).open(QIODevice::WriteOnly);
    }
}

bool InstallerFixture::isReached(const QString &hold) const
{
    return QFileInfo::exists(filePath(reachedFile(hold)));
}

bool InstallerFixture::waitUntilReached(const QString &hold, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return isReached(hold); }, timeoutMs);
}

bool InstallerFixture::waitUntilAnswered(const QString &hold, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return QFileInfo::exists(filePath(answeredFile(hold))); }, timeoutMs);
}

namespace {

QList<QStringList> readCallLog(const QString &path)
{
    QList<QStringList> calls;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    // The stand-in appends under an exclusive lock: no line is read half written.
    ::flock(log.handle(), LOCK_SH);
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (line.isEmpty())
            continue;
        calls.append(scriptStrings(QJsonDocument::fromJson(line).array()));
    }
    return calls;
}

} // namespace

QList<QStringList> InstallerFixture::allCalls() const
{
    return readCallLog(filePath(QStringLiteral("adb-calls.jsonl")));
}

QList<QStringList> InstallerFixture::calls() const
{
    QList<QStringList> work = allCalls().mid(m_forgottenCalls);
    work.removeAll(AdbCommands::trackDevices());
    return work;
}

QList<QStringList> InstallerFixture::unmatchedCalls() const
{
    return readCallLog(filePath(QStringLiteral("adb-unmatched.jsonl")));
}

void InstallerFixture::clearCalls()
{
    m_forgottenCalls = allCalls().size();
}

std::unique_ptr<AppDelegate> InstallerFixture::makeDelegate()
{
    auto delegate = std::make_unique<AppDelegate>(resourceDirectory());
    delegate->setAlertPresenter([this](const AlertRequest &request) {
        const int answer = alerts.size() < alertAnswers.size() ? alertAnswers.at(alerts.size()) : -1;
        alerts.append(request);
        return answer;
    });
    // The test machine's own network is never browsed: a test that offers units gives its
    // own avahi-browse.
    delegate->setAnnouncedUnitLauncher([](WorkStopFlag) { return std::unique_ptr<CommandRunner>(); });
    return delegate;
}

std::unique_ptr<AppDelegate> InstallerFixture::launch()
{
    std::unique_ptr<AppDelegate> delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    if (!waitUntilIdle(*delegate))
        QTest::qFail("the first scan did not end", __FILE__, __LINE__);
    return delegate;
}

bool InstallerFixture::waitUntilIdle(AppDelegate &delegate, int timeoutMs)
{
    AppDelegateProbe probe(delegate);
    return QTest::qWaitFor([&] { return !probe.isBusy(); }, timeoutMs);
}

int InstallerFixture::runEventLoopUntilQuit(int timeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(timeoutMs);
    return QCoreApplication::exec();
}

qint64 InstallerFixture::closeWindowAndEnd(std::unique_ptr<AppDelegate> &delegate) const
{
    // The delegate's destructor blocks the main thread while it waits for its threads: the
    // watchdog runs on a thread of its own.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            releaseEveryReachedHold();
    });

    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(0, AppDelegateProbe(*delegate).window(), &QWidget::close);
    const bool quit = runEventLoopUntilQuit() == 0;
    delegate.reset();
    const qint64 elapsed = timer.elapsed();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    return quit ? elapsed : -1;
}
