#include "app/AppDelegate.h"

#include "app/BackgroundTask.h"
#include "bridge/AdbProcessRunner.h"
#include "install/ApkDigest.h"
#include "PelmarBuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget> // the window is owned here and destroyed with the delegate

#include <utility>

namespace {

const QString kToolFileName = QStringLiteral("adb");
const QString kApkFileName = QStringLiteral("PelmarVazodudaz.apk");

} // namespace

AppDelegate::AppDelegate(QString resourceDirectory, QObject *parent)
    : QObject(parent),
      stepTitles{QStringLiteral("Найдём экран"), QStringLiteral("Проверим систему"),
                 QStringLiteral("Установим и активируем перевод")},
      navy(0x05, 0x1A, 0x45),
      blue(0x0A, 0x6E, 0xFF),
      green(0x14, 0xAD, 0x61),
      expectedApkSha256(QString::fromLatin1(PelmarBuildInfo::kApkSha256)),
      vazodudazPackage(QStringLiteral("ru.pelmar.vazodudaz")),
      vazodudazService(QStringLiteral(
          "ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService")),
      m_resourceDirectory(std::move(resourceDirectory)),
      m_stopFlag(std::make_shared<std::atomic_bool>(false))
{
    // Once the event loop is over, tools still running are stopped, so that the exit never
    // waits for an adb that does not answer.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [flag = m_stopFlag] { flag->store(true); });
    }
}

AppDelegate::~AppDelegate()
{
    m_stopFlag->store(true);
}

void AppDelegate::applicationDidFinishLaunching()
{
    buildWindow();
    refreshDevices();
}

void AppDelegate::setAlertPresenter(AlertPresenter presenter)
{
    m_alertPresenter = std::move(presenter);
}

void AppDelegate::closeClicked()
{
    m_stopFlag->store(true);
    QCoreApplication::quit();
}

void AppDelegate::refreshClicked()
{
    refreshDevices();
}

QString AppDelegate::resourcePath(const QString &fileName) const
{
    return QDir(m_resourceDirectory).filePath(fileName);
}

std::unique_ptr<CommandRunner> AppDelegate::makeRunner() const
{
    return std::make_unique<AdbProcessRunner>(resourcePath(kToolFileName), m_stopFlag);
}

std::optional<QString> AppDelegate::apkSha256() const
{
    return fileSha256(resourcePath(kApkFileName));
}

void AppDelegate::refreshDevices()
{
    setBusy(true, QStringLiteral("Ищем подключённые экраны…"));
    std::shared_ptr<CommandRunner> runner = makeRunner();
    runInBackground(
        this,
        [runner, package = vazodudazPackage, service = vazodudazService] {
            return scanDevices(*runner, package, service);
        },
        [](AppDelegate &self, const ScanResult &scan) { self.presentScan(scan); });
}

void AppDelegate::startInstallation(const DeviceInfo &snapshot)
{
    std::shared_ptr<CommandRunner> runner = makeRunner();
    runInBackground(
        this,
        [runner, serial = snapshot.serial, apkPath = resourcePath(kApkFileName),
         package = vazodudazPackage, service = vazodudazService] {
            return installAndActivate(*runner, serial, apkPath, package, service);
        },
        [serial = snapshot.serial](AppDelegate &self, const InstallOutcome &outcome) {
            self.reportInstallation(serial, outcome);
        });
}
