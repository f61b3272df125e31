#include "support/InstallerFixture.h"

#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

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
    return {rule(AdbCommands::listDevices(), listing)};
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

void InstallerFixture::setRules(const QJsonArray &rules)
{
    QFile script(filePath(QStringLiteral("adb-script.json")));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson());
}

QList<QStringList> InstallerFixture::calls() const
{
    QList<QStringList> calls;
    QFile log(filePath(QStringLiteral("adb-calls.jsonl")));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (line.isEmpty())
            continue;
        QStringList call;
        for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
            call.append(value.toString());
        calls.append(call);
    }
    return calls.mid(m_forgottenCalls);
}

void InstallerFixture::clearCalls()
{
    m_forgottenCalls += calls().size();
}

std::unique_ptr<AppDelegate> InstallerFixture::makeDelegate()
{
    auto delegate = std::make_unique<AppDelegate>(resourceDirectory());
    delegate->setAlertPresenter([this](const AlertRequest &request) {
        const int answer = alerts.size() < alertAnswers.size() ? alertAnswers.at(alerts.size()) : -1;
        alerts.append(request);
        return answer;
    });
    return delegate;
}

std::unique_ptr<AppDelegate> InstallerFixture::launch()
{
    std::unique_ptr<AppDelegate> delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    waitUntilIdle(*delegate);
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
