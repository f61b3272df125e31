#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"
#include "bridge/AdbCommands.h"
#include "install/ApkDigest.h"
#include "ui/MainWindow.h"
#include "view/Selection.h"
#include "view/ShownDeviceText.h"
#include "view/WindowTexts.h"
#include "PelmarBuildInfo.h"
#include "PelmarSupportContact.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace {

const QString kToolFileName = QStringLiteral("adb");
// Quitting stays well under two seconds with tools that never answer: the threads get this
// long to end after their tools were stopped, and kill-server as long again.
constexpr int kToolsEndBoundMs = 800;
constexpr int kKillServerBoundMs = 700;
// How long the tracker's look may take on the main thread.
constexpr int kFollowLookBoundMs = 250;

} // namespace

AppDelegate::AppDelegate(QString resourceDirectory, QObject *parent)
    : QObject(parent),
      stepTitles{WindowTexts::kStepFindScreen, WindowTexts::kStepCheckSystem,
                 WindowTexts::kStepInstall},
      navy(0x05, 0x1A, 0x45),
      blue(0x0A, 0x6E, 0xFF),
      green(0x14, 0xAD, 0x61),
      expectedApkSha256(QString::fromLatin1(PelmarBuildInfo::kApkSha256)),
      vazodudazPackage(QStringLiteral("ru.pelmar.vazodudaz")),
      vazodudazService(QStringLiteral(
          "ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService")),
      m_resourceDirectory(std::move(resourceDirectory))
{
    state.supportContact = QString::fromUtf8(PelmarBuildInfo::kSupportContact);
    m_startingRescan.setSingleShot(true);
    connect(&m_startingRescan, &QTimer::timeout, this, &AppDelegate::startingRescanFired);
    // Once the event loop is over, tools still running are stopped, so that the exit never
    // waits for an adb that does not answer.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &AppDelegate::applicationWillTerminate);
    }
}

AppDelegate::~AppDelegate()
{
    // m_workers, destroyed first, then waits for the threads.
    applicationWillTerminate();
}

void AppDelegate::applicationWillTerminate()
{
    if (std::exchange(m_terminated, true))
        return;
    // The tracker first: it would start the server again after kill-server.
    m_followTimer.stop();
    m_startingRescan.stop();
    if (m_tracker)
        m_tracker->stop();
    for (auto &[address, unit] : m_links) {
        if (unit.tracker)
            unit.tracker->stop();
    }
    stopAllTools();
    m_unitFinder.stop();
    // A stopped tool ends within the runner's wait slice; a start-server is let finish, so
    // that no server is left half started. Only then is the server stopped: a tool still
    // running could start it again.
    m_workers.waitForDone(kToolsEndBoundMs);
    endOwnConnections();
    stopOwnServer();
    // The installer's own links last: no command of ours runs over them any more.
    endLinks();
}

void AppDelegate::stopOwnServer()
{
    if (!m_serverOwnership->takeForStopping())
        return;
    // Through the gate like every command: should the server on the port be another program's
    // after all, of another version, the client is not run against it.
    const auto bound = std::make_shared<WorkStop>(WorkStop::Clock::now()
                                                  + std::chrono::milliseconds(kKillServerBoundMs));
    makeRunner(bound, AdbGate::ServerStart::Never)->run(AdbCommands::killServer());
}

void AppDelegate::applicationDidFinishLaunching()
{
    buildWindow();
    // Starting the installer is the owner's act: its first scan may start the server.
    refreshDevices(AdbGate::ServerStart::Allowed);
    startFollowing();
    startNetworkFollowing();
    // The units paired here before are linked again, without a code.
    relinkRemembered();
}

void AppDelegate::setAlertPresenter(AlertPresenter presenter)
{
    m_alertPresenter = std::move(presenter);
}

void AppDelegate::setAnnouncedUnitLauncher(AnnouncedUnitFinder::Launcher launcher)
{
    m_unitFinder.setLauncher(std::move(launcher));
}

void AppDelegate::closeClicked()
{
    stopAllTools();
    QCoreApplication::quit();
}

void AppDelegate::stopAllTools()
{
    m_quitting = true;
    for (const WorkStopFlag &flag : std::as_const(m_scanStopFlags))
        flag->quit();
    if (m_installationStopFlag)
        m_installationStopFlag->quit();
    if (m_removalStopFlag)
        m_removalStopFlag->quit();
    stopNetworkTools();
}

QString AppDelegate::resourcePath(const QString &fileName) const
{
    return QDir(m_resourceDirectory).filePath(fileName);
}

QString AppDelegate::toolPath() const
{
    return resourcePath(kToolFileName);
}

std::shared_ptr<AdbGate> AppDelegate::makeRunner(const WorkStopFlag &stopFlag,
                                                 AdbGate::ServerStart serverStart) const
{
    auto tool = std::make_unique<AdbProcessRunner>(toolPath(), stopFlag);
    AdbProcessRunner *client = tool.get();
    const std::optional<AdbServerAddress> address = carriedClientServerAddress();
    if (serverStart == AdbGate::ServerStart::Never && address)
        client->setServerSocket(serverSocketStartingNothing(*address));
    auto gate = std::make_shared<AdbGate>(std::move(tool), m_serverOwnership, stopFlag,
                                          AdbGate::socketProbe(), serverStart);
    // The gate owns the client, so the pointer lives as long as the gate.
    if (serverStart == AdbGate::ServerStart::Allowed && address) {
        gate->startNothingFromNow([client, socket = serverSocketStartingNothing(*address)] {
            client->setServerSocket(socket);
        });
    }
    return gate;
}

QProcess *AppDelegate::followingProcess(QObject *parent)
{
    // On the main thread, right before the client starts: a loopback server answers at once.
    AdbGate gate(std::make_unique<AdbProcessRunner>(toolPath(), WorkStopFlag()),
                 m_serverOwnership, WorkStopFlag(), AdbGate::socketProbe(kFollowLookBoundMs),
                 AdbGate::ServerStart::Never);
    QProcess *process = gate.followingProcess(toolPath(), AdbCommands::trackDevices(), parent);
    if (gate.lastLook().way == AdbGate::Way::Other && !m_quitting) {
        // Another program's server of another version: shown as a scan shows it, and left
        // alone until the owner agrees to replace it.
        state.otherServerVersion = gate.lastLook().otherVersion;
        otherServerMet();
        redraw();
    }
    return process;
}

QString AppDelegate::apkPath() const
{
    return resourcePath(QStringLiteral("PelmarVazodudaz.apk"));
}

std::optional<QString> AppDelegate::apkSha256() const
{
    return fileSha256(apkPath());
}

int AppDelegate::presentAlert(const AlertRequest &request)
{
    if (m_alertPresenter)
        return m_alertPresenter(request);
    return showModalAlert(window.get(), request);
}

const DeviceInfo *AppDelegate::ownerConfirmsFor(const DeviceInfo &asked, AlertRequest question,
                                                const QString &goneNotice)
{
    state.questionedDevice = asked;
    redraw();
    question.informativeText += QStringLiteral("\n\n")
                                + WindowTexts::kQuestionedUnitLine.arg(shownDeviceEntry(asked));
    const int answer = presentAlert(question);
    state.questionedDevice.reset();
    state.selectedSerial = selectionAfterScan(state, state.devices);
    if (answer != 0) {
        redraw();
        return nullptr;
    }
    const DeviceInfo *listed = deviceWithSerial(state.devices, asked.serial);
    if (!listed) {
        state.report.reset();
        state.removal.reset();
        state.notice = goneNotice;
        redraw();
    }
    return listed;
}
