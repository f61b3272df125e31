// The window's content as a function of the state: every presentation of a scan, of the busy
// state and of an installation's report, and the rules for work that overlaps.
#include "install/FailureExplanation.h"
#include "view/ShownInstallation.h"
#include "view/ShownScan.h"
#include "install/RemovalExplanation.h"
#include "view/ConnectionLog.h"
#include "view/NetworkTexts.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"
#include "view/WindowView.h"

#include <QTest>

using namespace WindowTexts;

// Registers the state, view, device list and outcome types with Qt's meta-type system, which
// QTest::addColumn and QFETCH need to carry them as columns of the data tables below.
Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(WindowView)
Q_DECLARE_METATYPE(QList<DeviceInfo>)
Q_DECLARE_METATYPE(InstallOutcome)

namespace {

// The reference unit, in the state "device" and with no app flags passed, so the rows draw it as
// ready and not installed. Its screen field starts with a blank, while headUnitShown expects
// "1920x720  ·  160 dpi", so every row that uses it also checks that the view trims that field.
const DeviceInfo kHeadUnit(QStringLiteral("HU1"), QStringLiteral("device"), QStringLiteral("LI_AUTO"),
                           QStringLiteral("HU_SS2MAX"), QStringLiteral("11"), QStringLiteral("30"),
                           QStringLiteral("LI-OS 5.2.1"), QStringLiteral(" 1920x720"),
                           QStringLiteral("160"));
// A second unit whose two trailing flags are true. phoneShown draws it installed and active, with
// the reinstall button and the remove control, so those flags stand for the app being there and
// its service on.
const DeviceInfo kPhone(QStringLiteral("PH1"), QStringLiteral("device"), QStringLiteral("Google"),
                        QStringLiteral("Pixel 7"), QStringLiteral("14"), QStringLiteral("34"),
                        QStringLiteral("UQ1A"), QStringLiteral("1080x2400"), QStringLiteral("420"),
                        true, true);

// The same head unit reached over Wi-Fi: adb names it by its address.
const QString kAddress = QStringLiteral("192.168.43.1:5555");
// Copies kHeadUnit and changes only the serial to the address form. Whenever a row expects
// different words for kNetworkUnit than for kHeadUnit, the link can therefore only have come from
// the serial.
const DeviceInfo kNetworkUnit = [] {
    DeviceInfo unit = kHeadUnit;
    unit.serial = kAddress;
    return unit;
}();

// Builds the scan summary a state shows. By default the scan neither waits for authorization nor
// lacks USB permission, and it names no link. For example, summary(AwaitingConfirmation, true) is
// a unit waiting on the RSA prompt, which the table draws with kConfirmDebuggingItem.
ScanSummary summary(ScanPresentation presentation, bool unauthorized = false,
                    bool noPermissions = false,
                    std::optional<UnitLink> listedLink = std::nullopt)
{
    ScanSummary result;
    result.presentation = presentation;
    result.waitsForAuthorization = unauthorized;
    result.lacksUsbPermission = noPermissions;
    result.listedLink = listedLink;
    return result;
}

// Stands for a state after a scan that listed `devices`, all of them ready, with no operation
// running. An empty list gives the NoDevice presentation and no selection. Otherwise entry
// `selected` is selected, and it must be a valid index because at() is used: shown({kHeadUnit,
// kPhone}, 1) selects "PH1".
WindowState shown(const QList<DeviceInfo> &devices, int selected = 0)
{
    WindowState state;
    state.devices = devices;
    state.shownScan = summary(devices.isEmpty() ? ScanPresentation::NoDevice : ScanPresentation::Ready);
    if (!devices.isEmpty())
        state.selectedSerial = devices.at(selected).serial;
    return state;
}

// Only the verified flag is set and every other field keeps its default; the rows draw this as the
// finished, green state.
InstallOutcome verified()
{
    InstallOutcome outcome;
    outcome.verified = true;
    return outcome;
}

// A nonzero install status with the failure flag set. `output` is the tool's text, which the view
// puts right after kInstallFailedLog; an explanation follows it only when the tables expect one
// for that text.
InstallOutcome installFailed(const QString &output)
{
    InstallOutcome outcome;
    outcome.installStatus = 1;
    outcome.installFailed = true;
    outcome.installOutput = output;
    return outcome;
}

// Only the log is set, with no activationFailure kind, so the rows expect kActivationFailedLog
// followed directly by the log and no explanation after it.
InstallOutcome activationFailed(const QString &log)
{
    InstallOutcome outcome;
    outcome.activationLog = log;
    return outcome;
}

// The install succeeded; a settings write failed as the unit answered, and the read-back found
// the service on (it was on already) or not.
InstallOutcome writeFailed(const QString &log, bool serviceReadBackOn)
{
    InstallOutcome outcome;
    outcome.activationLog = log;
    // true picks WriteFailedServiceActive, which the rows draw as done with kServiceWasOnLog
    // before the log. false picks WriteFailed, drawn as incomplete with kSettingsWriteRefused
    // after a blank line.
    outcome.activationFailure = serviceReadBackOn ? ActivationFailure::WriteFailedServiceActive
                                                  : ActivationFailure::WriteFailed;
    return outcome;
}

InstallOutcome readBackUnreadable()
{
    InstallOutcome outcome;
    // No log at all: the rows expect kActivationFailedLog, a lone newline, then the
    // check-unreadable sentence for the unit's link.
    outcome.activationFailure = ActivationFailure::ReadBackUnreadable;
    return outcome;
}

WindowState withReport(WindowState state, const QString &serial, const InstallOutcome &outcome)
{
    // The state is taken by value, so the caller's copy stays without a report. The report's
    // newest-scan stamp keeps its default, which scanFoldedIn overwrites before it folds a scan
    // in.
    state.report = InstallationReport{serial, outcome};
    return state;
}

// A removal that took the app and its service off, read back.
RemovalOutcome removed()
{
    RemovalOutcome outcome;
    // A read-back with its first two fields false and its third true. The rows draw it as not
    // installed, with the install button back and no remove control.
    outcome.readBack = RemovalReadBack{false, false, true};
    return outcome;
}

// The package manager refused the uninstall after the service was taken off the list.
const QString kAdminRefusal = QStringLiteral("Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n");
// The uninstall stopped with the tool's refusal text after the list was written. Its read-back,
// first field true and second false, is drawn as the app left with its service off:
// kInstalledInactive under the removal-incomplete badge.
RemovalOutcome uninstallRefused()
{
    RemovalOutcome outcome;
    outcome.stop = RemovalStop::UninstallRefused;
    outcome.toolText = kAdminRefusal;
    outcome.listWritten = true;
    outcome.readBack = RemovalReadBack{true, false, true};
    return outcome;
}
// The log the rows expect for uninstallRefused: the failure line, then the tool text, whose own
// newline plus one more leaves a blank line, then two explanation sentences joined by a single
// blank.
const QString kAdminRefusalLog = RemovalTexts::kRemovalFailedLog + kAdminRefusal + "\n"
                                 + RemovalFailureTexts::kUninstallAdminRefused + " "
                                 + RemovalFailureTexts::kServiceOffAppLeft;

WindowState withRemovalReport(WindowState state, const QString &serial, const RemovalOutcome &outcome)
{
    // Takes the state by value, as withReport does; only the removal report is set, and the
    // installation report stays as it was.
    state.removal = RemovalReport{serial, outcome};
    return state;
}

WindowState withRemoval(WindowState state, const QString &serial)
{
    // Marks a removal running on `serial`; the rows expect the busy look with kRemovingLog for it.
    state.operations.startRemoval(serial);
    return state;
}

// The unit the card showed last, gone since; what is listed now is `listed`.
WindowState afterUnitShown(const QString &serial, ScanSummary listed)
{
    // No unit is listed and none selected; only the last serial shown and the summary remain. The
    // rows show that the summary's listed link decides the words when it is set, and
    // lastSeenSerial decides them otherwise. So afterUnitShown("HU1", networkAsks) gets network
    // words, and so does afterUnitShown(kAddress, nothingListed).
    WindowState state;
    state.shownScan = listed;
    state.lastSeenSerial = serial;
    return state;
}

// The scans folded in one after another, each listing `listed`, of which the units in the
// state "device" are ready.
WindowState afterScans(const QList<QList<DeviceInfo>> &scans)
{
    // Makes the same calls for each scan that the scanFoldedIn test makes: a new generation, its
    // finish, then showNewestScan. Units not in kReadyState are listed but left out of `ready`, so
    // a unit waiting on its prompt counts as seen but is never shown.
    WindowState state;
    for (const QList<DeviceInfo> &listed : scans) {
        const int generation = state.operations.startScan();
        state.operations.finishScan(generation);
        ScanResult scan;
        scan.listed = listed;
        for (const DeviceInfo &device : listed) {
            if (device.state == kReadyState)
                scan.ready.append(device);
        }
        showNewestScan(state, generation, scan);
    }
    return state;
}

WindowState withScanRunning(WindowState state)
{
    // The scan is started and never finished, and its generation is dropped, so the state keeps
    // reading as a scan under way.
    state.operations.startScan();
    return state;
}

WindowState withInstallation(WindowState state, const QString &serial)
{
    // Marks an installation running on `serial`. The table expects the busy look with
    // kInstallingLog even when a scan runs too.
    state.operations.startInstallation(serial);
    return state;
}

// The three steps as the window paints them (the check mark and three blanks before a done
// step's title, its number before the others'): nothing found yet; units found, the
// installation to come; a verified installation, all three done and green.
const QList<StepView> kStepsSearching{{QStringLiteral("1   Найдём экран"), Tone::White},
                                      {QStringLiteral("2   Проверим систему"), Tone::PendingGrey},
                                      {QStringLiteral("3   Установим и активируем перевод"), Tone::PendingGrey}};
// Matches updateSteps(2, 2): the two done steps carry the check mark, and the current third step
// keeps its number; all three are white.
const QList<StepView> kStepsFound{{QStringLiteral("✓   Найдём экран"), Tone::White},
                                  {QStringLiteral("✓   Проверим систему"), Tone::White},
                                  {QStringLiteral("3   Установим и активируем перевод"), Tone::White}};
// Matches updateSteps(3, …): once all three steps are done, every step is green whatever step is
// current.
const QList<StepView> kStepsDone{{QStringLiteral("✓   Найдём экран"), Tone::Green},
                                 {QStringLiteral("✓   Проверим систему"), Tone::Green},
                                 {QStringLiteral("✓   Установим и активируем перевод"), Tone::Green}};

// The rows, steps and badge of no unit at all.
WindowView nothingShown(const QString &badge, const QString &log)
{
    // Every detail row reads kMissingValue and the steps stand at searching. installEnabled and
    // the other flags keep WindowView's defaults, which headUnitShown and busy override where a
    // row needs them.
    WindowView view;
    view.badge = badge;
    view.model = view.android = view.build = view.screen = view.translation = kMissingValue;
    view.steps = kStepsSearching;
    view.installTitle = kInstallButton;
    view.log = log;
    return view;
}

WindowView noDevice(const QString &item, const QString &badge, const QString &log)
{
    // The popup then holds exactly one placeholder entry, selected. It is kNoDeviceItem, or
    // kConfirmDebuggingItem when a unit waits on its prompt.
    WindowView view = nothingShown(badge, log);
    view.popupItems = {item};
    view.popupIndex = 0;
    return view;
}

WindowView headUnitShown(const QString &log)
{
    // The card for kHeadUnit, each row derived from its fields. The entry is manufacturer, model,
    // "  ·  " and serial. Release "11" and API "30" give "Android 11  ·  API 30". The screen "
    // 1920x720", trimmed, plus "160" gives "1920x720  ·  160 dpi". The unit reads without the app,
    // so install is offered and removal is not.
    WindowView view;
    view.popupItems = {QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1")};
    view.popupIndex = 0;
    view.badge = kHeadUnitReadyBadge;
    view.model = QStringLiteral("LI_AUTO HU_SS2MAX");
    view.android = QStringLiteral("Android 11  ·  API 30");
    view.build = QStringLiteral("LI-OS 5.2.1");
    view.screen = QStringLiteral("1920x720  ·  160 dpi");
    view.translation = kNotInstalled;
    view.steps = kStepsFound;
    view.installTitle = kInstallButton;
    view.installEnabled = true;
    view.log = log;
    return view;
}

WindowView busy(WindowView view)
{
    // What any running work lays over the card: the popup and install button locked, the remove
    // control hidden, the bar running. The rows and log passed in are kept, so a caller sets the
    // log before calling this.
    view.removeVisible = false;
    view.popupEnabled = false;
    view.installEnabled = false;
    view.barRunning = true;
    return view;
}

WindowView done(WindowView view)
{
    // The verified look: green badge, translation and steps, and the install button turned into a
    // green close button. The log becomes kVerifiedLog, so rows that expect another log set it
    // after calling this.
    view.badge = kDoneBadge;
    view.badgeTone = Tone::Green;
    view.translation = kInstalledAndActive;
    view.translationTone = Tone::Green;
    view.steps = kStepsDone;
    view.installTitle = kDoneButton;
    view.installTone = Tone::Green;
    view.installAction = InstallAction::Close;
    view.log = kVerifiedLog;
    // The app is on the unit: it can be taken off again.
    view.removeVisible = true;
    return view;
}

// When the scan that is folded in started, against the report on screen.
enum class ScanStart { AfterTheReport, BeforeTheInstallationEnded };

// Returns a changed copy, so the shared constants above are never altered by a row.
DeviceInfo withApp(DeviceInfo device, bool installed, bool active)
{
    device.installed = installed;
    device.active = active;
    return device;
}

WindowState asking(WindowState state, const DeviceInfo &device)
{
    // An open question about `device`. The tables show that it hides the remove control, and that
    // it keeps the card on that unit when a scan lists another unit before it.
    state.questionedDevice = device;
    return state;
}

// The head unit over Wi-Fi, ready and selected.
WindowView networkUnitShown(const QString &log)
{
    // Only the popup entry differs from headUnitShown, since kNetworkUnit differs from kHeadUnit
    // only in its serial.
    WindowView view = headUnitShown(log);
    view.popupItems = {QStringLiteral("LI_AUTO HU_SS2MAX  ·  192.168.43.1:5555")};
    return view;
}

WindowView incomplete(WindowView view, const QString &translation)
{
    // The install title, tone and action stay as in the view passed in; only the badge, the
    // translation row and the remove control change.
    view.badge = kActivationIncompleteBadge;
    view.translation = translation;
    // The app is on the unit: it can be taken off again.
    view.removeVisible = true;
    return view;
}

// The phone of the table above, shown as the selected entry `index` of `entries`.
WindowView phoneShown(const QStringList &entries, int index, const QString &log)
{
    // Starts from headUnitShown to keep its flags, such as installEnabled, then replaces every row
    // that comes from the unit with kPhone's. The phone is installed and active, so the button
    // offers a reinstall and removal is shown.
    WindowView view = headUnitShown(log);
    view.popupItems = entries;
    view.popupIndex = index;
    view.badge = kAndroidReadyBadge;
    view.model = QStringLiteral("Google Pixel 7");
    view.android = QStringLiteral("Android 14  ·  API 34");
    view.build = QStringLiteral("UQ1A");
    view.screen = QStringLiteral("1080x2400  ·  420 dpi");
    view.translation = kInstalledAndActive;
    view.installTitle = kReinstallButton;
    view.removeVisible = true;
    return view;
}

} // namespace

// Each pair of slots is a QTest data table and the function that runs it. A row supplies a state,
// often with an outcome or a scan to fold in first, and the expectation is checked against
// ::viewOf called on the resulting state.
class WindowViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void viewOf_data()
    {
        QTest::addColumn<WindowState>("state");
        QTest::addColumn<WindowView>("expected");

        // %1 is the number of units listed as ready: one here, two for the row with the phone, and
        // three when a unit is plugged in ahead of two.
        const QString found1 = kFoundDevicesLog.arg(1);
        DeviceInfo activeHeadUnit = kHeadUnit;
        // Read with the app installed and active, so the verified report and the reading agree and
        // the card keeps the report.
        activeHeadUnit.installed = activeHeadUnit.active = true;

        // Scans.
        QTest::newRow("before anything ran") << WindowState{} << nothingShown(kSearchingBadge, kWaitingLog);
        // The only difference from the row before is the scan under way: the log turns from
        // kWaitingLog to kSearchingLog, and the busy look is laid over.
        QTest::newRow("the first scan under way")
            << withScanRunning(WindowState{}) << busy(nothingShown(kSearchingBadge, kSearchingLog));
        QTest::newRow("nothing listed") << shown({})
            << noDevice(kNoDeviceItem, kConnectCarBadge, kReconnectLog);
        {
            // One state is reused and only its summary is overwritten, so the three rows differ
            // just in the two flags. Waiting on authorization changes the entry, and lacking USB
            // permission changes the log. Neither, an offline unit, keeps kNoDeviceItem and
            // kReconnectLog. The badge is the same in all three.
            WindowState state = shown({});
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation, true);
            QTest::newRow("a unit waits for the RSA prompt")
                << state << noDevice(kConfirmDebuggingItem, kAwaitingConfirmationBadge, kReconnectLog);
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation, false, true);
            QTest::newRow("adb may not open the unit")
                << state << noDevice(kNoDeviceItem, kAwaitingConfirmationBadge, kNoUsbPermissionLog);
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation);
            QTest::newRow("a unit offline")
                << state << noDevice(kNoDeviceItem, kAwaitingConfirmationBadge, kReconnectLog);
        }
        QTest::newRow("a head unit ready") << shown({kHeadUnit}) << headUnitShown(found1);
        {
            // Built by hand the way phoneShown builds it. The entry index is 1 because shown()
            // selected the second unit, and the log counts two units.
            WindowView phone = headUnitShown(kFoundDevicesLog.arg(2));
            phone.popupItems.append(QStringLiteral("Google Pixel 7  ·  PH1"));
            phone.popupIndex = 1;
            phone.badge = kAndroidReadyBadge;
            phone.model = QStringLiteral("Google Pixel 7");
            phone.android = QStringLiteral("Android 14  ·  API 34");
            phone.build = QStringLiteral("UQ1A");
            phone.screen = QStringLiteral("1080x2400  ·  420 dpi");
            phone.translation = kInstalledAndActive;
            phone.installTitle = kReinstallButton;
            phone.removeVisible = true;
            QTest::newRow("the second of two, app active") << shown({kHeadUnit, kPhone}, 1) << phone;
        }
        // A scan under way keeps every card row; only the log and the busy flags change.
        QTest::newRow("a scan under way keeps the card")
            << withScanRunning(shown({kHeadUnit})) << busy(headUnitShown(kSearchingLog));

        // An installation under way: the log and the steps are its own.
        QTest::newRow("installing")
            << withInstallation(shown({kHeadUnit}), "HU1") << busy(headUnitShown(kInstallingLog));
        // With both an installation and a scan under way, the installation's log wins over the
        // searching log.
        QTest::newRow("installing, a scan under way")
            << withScanRunning(withInstallation(shown({kHeadUnit}), "HU1"))
            << busy(headUnitShown(kInstallingLog));
        {
            // The scan listed nothing, yet the steps stay at found: during an installation the
            // steps follow the installation, not the scan.
            WindowView view = busy(noDevice(kNoDeviceItem, kConnectCarBadge, kInstallingLog));
            view.steps = kStepsFound;
            QTest::newRow("installing, a scan found nothing")
                << withInstallation(shown({}), "HU1") << view;
        }

        // Reports on their own unit's card.
        QTest::newRow("verified") << withReport(shown({activeHeadUnit}), "HU1", verified())
                                  << done(headUnitShown(found1));
        {
            // done and then busy: the badge, translation and steps stay green, but busy hides the
            // remove control that done showed.
            WindowView view = done(headUnitShown(found1));
            view = busy(view);
            QTest::newRow("verified, a later scan under way")
                << withScanRunning(withReport(shown({activeHeadUnit}), "HU1", verified())) << view;
        }
        {
            // A failure code for which the tables give no explanation: the log carries the output
            // alone after kInstallFailedLog. The badge turns incomplete while the translation row
            // still reads not installed.
            const QString output = QStringLiteral("adb: failed to install /x.apk: Failure [INSTALL_FAILED_SOMETHING_NEW: x]\n");
            WindowView view = headUnitShown(kInstallFailedLog + output);
            view.badge = kActivationIncompleteBadge;
            QTest::newRow("install failed")
                << withReport(shown({kHeadUnit}), "HU1", installFailed(output)) << view;
        }
        {
            // An activation failure with no kind: the badge turns incomplete, and the raw log
            // follows kActivationFailedLog directly.
            WindowView view = headUnitShown(kActivationFailedLog + QStringLiteral("odd"));
            view.badge = kActivationIncompleteBadge;
            QTest::newRow("activation failed")
                << withReport(shown({kHeadUnit}), "HU1", activationFailed(QStringLiteral("odd"))) << view;
        }

        // Reports whose unit is not the one shown: only the log keeps them.
        {
            // The report's unit is not listed: the card is empty, but the log still carries the
            // verified sentence.
            WindowView view = noDevice(kNoDeviceItem, kConnectCarBadge, kVerifiedLog);
            QTest::newRow("verified, the unit gone")
                << withReport(shown({}), "HU1", verified()) << view;
        }
        {
            // A report naming "PH1" on a card that shows "HU1": the badge and rows stay the head
            // unit's, and only the log is taken from the report.
            WindowView view = headUnitShown(kActivationFailedLog + QStringLiteral("odd"));
            QTest::newRow("a failure of another unit")
                << withReport(shown({kHeadUnit}), "PH1", activationFailed(QStringLiteral("odd")))
                << view;
            view = headUnitShown(kVerifiedLog);
            QTest::newRow("a verified installation of another unit")
                << withReport(shown({kHeadUnit}), "PH1", verified()) << view;
        }

        // A removal under way: the log is its own, the card waits; its report on its unit's card.
        {
            const DeviceInfo activeUnit = withApp(kHeadUnit, true, true);
            // A removal keeps the card as read, with the translation active and the reinstall
            // title, under the busy look. The same view is expected with a scan running, so the
            // removal's log wins over the searching log.
            WindowView view = busy(headUnitShown(RemovalTexts::kRemovingLog));
            view.translation = kInstalledAndActive;
            view.installTitle = kReinstallButton;
            QTest::newRow("removing") << withRemoval(shown({activeUnit}), "HU1") << view;
            QTest::newRow("removing, a scan under way")
                << withScanRunning(withRemoval(shown({activeUnit}), "HU1")) << view;
        }
        // kHeadUnit already reads without the app. The report adds only kRemovedLog, and the
        // remove control stays hidden.
        QTest::newRow("removed: the card reads not installed, the install button is back")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed())
            << headUnitShown(RemovalTexts::kRemovedLog);
        {
            // The unit reads installed with its service off, which agrees with the report's
            // read-back. The incomplete badge therefore stays, and the app can be removed again.
            WindowView view = headUnitShown(kAdminRefusalLog);
            view.badge = RemovalTexts::kRemovalIncompleteBadge;
            view.translation = kInstalledInactive;
            view.removeVisible = true;
            QTest::newRow("uninstall refused: the service off, the app left")
                << withRemovalReport(shown({withApp(kHeadUnit, true, false)}), "HU1", uninstallRefused())
                << view;
        }
        {
            // A unit lost during its removal, named by its address. Nothing is listed, yet the
            // sentence after the tool text is the network one, so the link is taken from the
            // report's serial.
            RemovalOutcome lost;
            lost.stop = RemovalStop::UninstallRefused;
            lost.unitLost = true;
            lost.toolText = QStringLiteral("error: device '192.168.43.1:5555' not found\n");
            const QString log = RemovalTexts::kRemovalFailedLog + lost.toolText + "\n"
                                + RemovalFailureTexts::kUnitLostNetwork;
            QTest::newRow("a network unit lost during its removal: no cable in the words")
                << withRemovalReport(shown({}), "192.168.43.1:5555", lost)
                << noDevice(kNoDeviceItem, kConnectCarBadge, log);
        }
        QTest::newRow("removed from another unit: only the log keeps it")
            << withRemovalReport(shown({kHeadUnit}), "PH1", removed())
            << headUnitShown(RemovalTexts::kRemovedLog);

        // Another program's adb server of another version: the window says so and offers to
        // replace it; asking again keeps the offer, disabled, while the scan runs. Debian's
        // client speaks version 41.
        {
            WindowState state = shown({});
            // The other server reports version 39. kOtherServerLog takes it as its first argument
            // and 41, the client's version, as its second.
            state.otherServerVersion = 39;
            // The empty log passed here is replaced below, and the install button becomes an
            // enabled action that replaces the server.
            WindowView view = noDevice(kNoDeviceItem, kConnectCarBadge, QString());
            view.badge = kOtherServerBadge;
            view.log = kOtherServerLog.arg(39).arg(41);
            view.installTitle = kReplaceServerButton;
            view.installEnabled = true;
            view.installAction = InstallAction::ReplaceServer;
            QTest::newRow("another program's server of another version") << state << view;
            QTest::newRow("another program's server, asked again")
                << withScanRunning(state) << busy(view);
            // The server replaced under an installation or a removal: the gate refused the rest
            // of its commands. The log says so before the words about that server, and nothing
            // blames the unit.
            for (const QString &stopped : {kInstallationStoppedByOtherServerLog,
                                           RemovalTexts::kRemovalStoppedByOtherServerLog}) {
                // A notice left by the stopped operation. The log puts it first, then a blank
                // line, then the other-server words; the card is otherwise that of the server row.
                WindowState interrupted = state;
                interrupted.notice = stopped;
                WindowView said = view;
                said.log = stopped + QStringLiteral("\n\n") + kOtherServerLog.arg(39).arg(41);
                QTest::newRow(stopped == kInstallationStoppedByOtherServerLog
                                  ? "an installation stopped by another program's server"
                                  : "a removal stopped by another program's server")
                    << interrupted << said;
            }
        }
        // Another program stopped the server while the window was open: the card stays what the
        // last scan read, the log says so in one sentence, until the owner's "Обновить" runs.
        {
            WindowState state = shown({kHeadUnit});
            // The stopped server changes only the log, and the card stays as the last scan read
            // it. Once a scan runs, kSearchingLog replaces that sentence.
            state.serverStoppedByOther = true;
            QTest::newRow("the server stopped by another program")
                << state << headUnitShown(kServerStoppedByOtherLog);
            QTest::newRow("the server stopped by another program, \"Обновить\" runs")
                << withScanRunning(state) << busy(headUnitShown(kSearchingLog));
        }
        // A connect over Wi-Fi: the log tells it while it runs, then its outcome, until the
        // owner acts; an installation's run and report come first. The card stays the scan's.
        {
            const QString address = QStringLiteral("192.168.43.1:5555");
            const QString refused = QStringLiteral(
                "failed to connect to '192.168.43.1:5555': Connection refused\n");
            // The tool text ends with a newline, and the expected log has one more before the
            // explanation, so the two are separated by a blank line.
            const QString refusedLog =
                QStringLiteral("failed to connect to '192.168.43.1:5555': Connection refused\n\n")
                + explainConnectOutcome(ConnectOutcome::Refused);
            WindowState connecting = shown({kHeadUnit});
            // While connectingTo is set, the log names the address through kConnectingLog; the
            // card is untouched.
            connecting.connectingTo = address;
            QTest::newRow("connecting") << connecting
                                        << headUnitShown(NetworkTexts::kConnectingLog.arg(address));
            QTest::newRow("connecting, a scan under way")
                << withScanRunning(connecting)
                << busy(headUnitShown(NetworkTexts::kConnectingLog.arg(address)));
            WindowState connected = shown({kHeadUnit});
            // A finished connect with its address, the tool's output and the classified outcome.
            // Its log holds until something else takes the log.
            connected.connection = ConnectionReport{address, refused, ConnectOutcome::Refused};
            QTest::newRow("connect refused") << connected << headUnitShown(refusedLog);
            QTest::newRow("connect refused, a scan under way")
                << withScanRunning(connected) << busy(headUnitShown(refusedLog));
            // An installation under way takes the log from the connection's report, and so does an
            // installation's report, even one about another unit.
            QTest::newRow("connect refused, installing")
                << withInstallation(connected, "HU1") << busy(headUnitShown(kInstallingLog));
            QTest::newRow("connect refused, an installation's report")
                << withReport(connected, "PH1", verified()) << headUnitShown(kVerifiedLog);
        }
    }
    void viewOf()
    {
        QFETCH(WindowState, state);
        QFETCH(WindowView, expected);
        // ::viewOf is called with the state alone. Each field is compared on its own first, so a
        // failing row names the field that differs.
        const WindowView view = ::viewOf(state);
        QCOMPARE(view.popupItems, expected.popupItems);
        QCOMPARE(view.popupIndex, expected.popupIndex);
        QCOMPARE(view.popupEnabled, expected.popupEnabled);
        QCOMPARE(view.badge, expected.badge);
        QCOMPARE(int(view.badgeTone), int(expected.badgeTone));
        QCOMPARE(view.model, expected.model);
        QCOMPARE(view.android, expected.android);
        QCOMPARE(view.build, expected.build);
        QCOMPARE(view.screen, expected.screen);
        QCOMPARE(view.translation, expected.translation);
        QCOMPARE(int(view.translationTone), int(expected.translationTone));
        // value(i) returns a default StepView when the actual list is shorter, so the loop cannot
        // read past its end; the sizes are compared after it.
        for (qsizetype i = 0; i < expected.steps.size(); ++i) {
            QCOMPARE(view.steps.value(i).text, expected.steps.at(i).text);
            QCOMPARE(int(view.steps.value(i).tone), int(expected.steps.at(i).tone));
        }
        QCOMPARE(view.steps.size(), expected.steps.size());
        QCOMPARE(view.installTitle, expected.installTitle);
        QCOMPARE(int(view.installTone), int(expected.installTone));
        QCOMPARE(view.installEnabled, expected.installEnabled);
        QCOMPARE(int(view.installAction), int(expected.installAction));
        QCOMPARE(view.log, expected.log);
        QCOMPARE(view.barRunning, expected.barRunning);
        QCOMPARE(view.removeVisible, expected.removeVisible);
        // The whole comparison also covers any WindowView field that is not compared one by one
        // above.
        QVERIFY(view == expected);
    }

    // The way to take the translation off is there only while the unit shown reads as having
    // the app and nothing runs; no question open, no other program's server in the way.
    void removeControl_data()
    {
        QTest::addColumn<WindowState>("state");
        QTest::addColumn<bool>("present");
        // One reading with the app and its service off, one with the service on; both count as
        // having the app.
        const DeviceInfo installed = withApp(kHeadUnit, true, false);
        const DeviceInfo active = withApp(kHeadUnit, true, true);

        QTest::newRow("nothing scanned yet") << WindowState{} << false;
        QTest::newRow("nothing listed") << shown({}) << false;
        QTest::newRow("not installed") << shown({kHeadUnit}) << false;
        QTest::newRow("installed, service off") << shown({installed}) << true;
        QTest::newRow("installed and active") << shown({active}) << true;
        // The selected unit, at index 0, reads without the app, so the installed phone does not
        // bring the control.
        QTest::newRow("the other unit of two is installed") << shown({kHeadUnit, kPhone}, 0) << false;
        QTest::newRow("the installed one of two selected") << shown({kHeadUnit, kPhone}, 1) << true;
        QTest::newRow("a scan under way") << withScanRunning(shown({active})) << false;
        QTest::newRow("an installation under way") << withInstallation(shown({active}), "HU1") << false;
        // An installation on any unit hides the control, even one on a unit other than the one
        // shown.
        QTest::newRow("an installation on another unit")
            << withInstallation(shown({active, kPhone}), "PH1") << false;
        QTest::newRow("a removal under way") << withRemoval(shown({active}), "HU1") << false;
        QTest::newRow("a question open") << asking(shown({active}), active) << false;
        {
            WindowState state = shown({active});
            state.otherServerVersion = 39;
            QTest::newRow("another program's server in the way") << state << false;
        }
        // The verified report agrees with the active reading, so the control stays.
        QTest::newRow("a verified installation's report on screen")
            << withReport(shown({active}), "HU1", verified()) << true;
        // The failed installation's unit reads without the app, so there is nothing to remove.
        QTest::newRow("a failed installation's report on screen")
            << withReport(shown({kHeadUnit}), "HU1", installFailed("x")) << false;
        QTest::newRow("the removal's report on screen: removed")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed()) << false;
        // The removal left the app, and the unit reads installed, so the control comes back.
        QTest::newRow("the removal's report on screen: the app left")
            << withRemovalReport(shown({installed}), "HU1", uninstallRefused()) << true;
    }
    void removeControl()
    {
        QFETCH(WindowState, state);
        QFETCH(bool, present);
        // Only removeVisible is checked here; the rest of the view is covered by the viewOf table.
        QCOMPARE(::viewOf(state).removeVisible, present);
    }

    // The words for a unit follow its link: a unit on USB (and no unit at all) gets the words
    // of cable and RSA, a unit on the network their counterparts. The link is that of the
    // units listed, else of the unit shown last; an installation's report speaks of its unit.
    void linkWords_data()
    {
        QTest::addColumn<WindowState>("state");
        QTest::addColumn<QStringList>("popupItems");
        QTest::addColumn<QString>("log");

        const QStringList none{kNoDeviceItem};
        const QStringList usbEntry{QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1")};
        const QStringList networkEntry{QStringLiteral("LI_AUTO HU_SS2MAX  ·  192.168.43.1:5555")};
        const auto nothingListed = summary(ScanPresentation::NoDevice);
        // While no unit is ready, the network link comes from the summary: here, a unit listed
        // offline.
        const auto droppedListed = summary(ScanPresentation::NoDevice, false, false, UnitLink::Network);
        // A unit waiting on its prompt, with the link of the unit listed; the next line is the
        // same on the network.
        const auto usbAsks = summary(ScanPresentation::AwaitingConfirmation, true, false, UnitLink::Usb);
        const auto networkAsks = summary(ScanPresentation::AwaitingConfirmation, true, false, UnitLink::Network);

        // No unit ready.
        QTest::newRow("no unit ever shown") << shown({}) << none << kReconnectLog;
        // A USB serial shown last and nothing listed: the cable words.
        QTest::newRow("usb: the unit gone") << afterUnitShown("HU1", nothingListed) << none << kReconnectLog;
        QTest::newRow("network: the unit gone, listed offline")
            << afterUnitShown(kAddress, droppedListed) << none << kNetworkUnitGoneLog;
        QTest::newRow("network: the unit gone, no longer listed")
            << afterUnitShown(kAddress, nothingListed) << none << kNetworkUnitGoneLog;
        QTest::newRow("usb: a unit asks") << afterUnitShown("HU1", usbAsks)
                                          << QStringList{kConfirmDebuggingItem} << kReconnectLog;
        QTest::newRow("network: a unit asks")
            << afterUnitShown(kAddress, networkAsks) << QStringList{kConfirmNetworkDebuggingItem}
            << kNetworkConfirmLog;
        // The listed link wins over the last unit shown, so a network unit asking after a USB unit
        // gets the network entry and log.
        QTest::newRow("network: a unit asks after a USB unit was shown")
            << afterUnitShown("HU1", networkAsks) << QStringList{kConfirmNetworkDebuggingItem}
            << kNetworkConfirmLog;
        QTest::newRow("usb: a unit asks after a network unit was shown")
            << afterUnitShown(kAddress, usbAsks) << QStringList{kConfirmDebuggingItem} << kReconnectLog;

        // A unit that asked on its screen and went before it was ever ready: the words speak
        // of its link, as for a unit that was shown.
        DeviceInfo usbAsking = kHeadUnit;
        // Unauthorized, so afterScans lists it but never makes it ready: the unit only asks and is
        // never shown.
        usbAsking.state = kUnauthorizedState;
        DeviceInfo networkAsking = kNetworkUnit;
        networkAsking.state = kUnauthorizedState;
        // The first scan lists the asking unit and the second lists nothing. The log speaks of its
        // network link although the unit was never shown.
        QTest::newRow("network: a unit asked, then gone")
            << afterScans({{networkAsking}, {}}) << none << kNetworkUnitGoneLog;
        QTest::newRow("usb: a unit asked, then gone")
            << afterScans({{usbAsking}, {}}) << none << kReconnectLog;
        // The unit that asked last decides the link, not the one shown before it.
        QTest::newRow("network: a USB unit shown and gone, then a network unit asked and gone")
            << afterScans({{kHeadUnit}, {}, {networkAsking}, {}}) << none << kNetworkUnitGoneLog;
        QTest::newRow("usb: a network unit shown and gone, then a USB unit asked and gone")
            << afterScans({{kNetworkUnit}, {}, {usbAsking}, {}}) << none << kReconnectLog;

        // A unit shown with the app and its service off, on either link: several head units
        // switch accessibility services off when they restart, and the log says so; with the
        // service on, it does not.
        QTest::newRow("usb: the app there, its service off")
            << shown({withApp(kHeadUnit, true, false)}) << usbEntry
            << kFoundDevicesLog.arg(1) + "\n" + kServiceOffAfterRestartLog;
        // The restart sentence is added on either link, after the found line and one newline.
        QTest::newRow("network: the app there, its service off")
            << shown({withApp(kNetworkUnit, true, false)}) << networkEntry
            << kFoundDevicesLog.arg(1) + "\n" + kServiceOffAfterRestartLog;
        // With the service on, the log holds only the found line.
        QTest::newRow("usb: the app there, its service on")
            << shown({withApp(kHeadUnit, true, true)}) << usbEntry << kFoundDevicesLog.arg(1);
        // The phone is selected and active, and the head unit with its service off is not
        // selected. No restart sentence appears, so the selected unit's reading decides it.
        QTest::newRow("the unit shown has its service on, another one has it off")
            << shown({kPhone, withApp(kHeadUnit, true, false)}, 0)
            << QStringList{QStringLiteral("Google Pixel 7  ·  PH1"), usbEntry.first()}
            << kFoundDevicesLog.arg(2);

        // An installation's report, for each outcome, on either link.
        const QString lostOutput = QStringLiteral(
            "adb: failed to install /usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk: \n"
            "error: device '%1' not found\n");
        const QString unusable = QStringLiteral(
            "adb: failed to install /usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk: "
            "Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed to collect certificates]\n");
        // The settings service's failure text, passed as the activation log of writeFailed.
        const QString refused = QStringLiteral("cmd: Failure calling service settings: Failed transaction (2147483646)");
        const QString incompatible = QStringLiteral(
            "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: signatures do not match]\n");
        const QString contact = QStringLiteral("help@pelmar.invalid");
        // Each report row runs once per link with its name prefixed by the link, so every outcome
        // is checked with both the USB and the network words.
        for (const UnitLink link : {UnitLink::Usb, UnitLink::Network}) {
            const bool network = link == UnitLink::Network;
            const DeviceInfo unit = network ? kNetworkUnit : kHeadUnit;
            const char *name = network ? "network" : "usb";
            const QStringList entry = network ? networkEntry : usbEntry;
            // Returns the new row so the columns can be streamed onto it; its name reads, for
            // example, "usb: verified".
            auto row = [&](const char *what) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), QLatin1String(what))));
            };
            // Before each report, the unit reads installed and active.
            const WindowState base = shown({withApp(unit, true, true)});
            row("verified") << withReport(base, unit.serial, verified()) << entry << kVerifiedLog;
            // The service read back on: kServiceWasOnLog comes before the raw text, and no
            // explanation follows.
            row("a write refused, the service on already")
                << withReport(base, unit.serial, writeFailed(refused, true)) << entry
                << kServiceWasOnLog + refused;
            row("a write refused")
                << withReport(base, unit.serial, writeFailed(refused, false)) << entry
                << kActivationFailedLog + refused + "\n\n" + FailureTexts::kSettingsWriteRefused;
            // The lost unit's message names its own serial, "HU1" or the address.
            const QString lost = lostOutput.arg(unit.serial);
            row("the unit lost during the install")
                << withReport(base, unit.serial, installFailed(lost)) << entry
                << kInstallFailedLog + lost + "\n"
                       + (network ? FailureTexts::kUnitLostOnNetwork : FailureTexts::kUnitLost);
            // A write that ended with "error: closed" is explained as a lost unit, with the
            // sentence for the link.
            row("the unit lost during the activation")
                << withReport(base, unit.serial, writeFailed(QStringLiteral("error: closed"), false))
                << entry
                << kActivationFailedLog + "error: closed\n\n"
                       + (network ? FailureTexts::kUnitLostOnNetwork : FailureTexts::kUnitLost);
            // An unreadable check has no log, hence the lone newline before the sentence.
            row("the check unreadable")
                << withReport(base, unit.serial, readBackUnreadable()) << entry
                << kActivationFailedLog + "\n"
                       + (network ? FailureTexts::kCheckUnreadableOnNetwork : FailureTexts::kCheckUnreadable);
            row("the APK unusable")
                << withReport(base, unit.serial, installFailed(unusable)) << entry
                << kInstallFailedLog + unusable + "\n"
                       + (network ? FailureTexts::kApkUnusableOnNetwork : FailureTexts::kApkUnusable);
            // With a support contact set, the sentence changes and takes the contact through
            // arg().
            WindowState supported = withReport(base, unit.serial, installFailed(unusable));
            supported.supportContact = contact;
            row("the APK unusable, a support contact set")
                << supported << entry
                << kInstallFailedLog + unusable + "\n"
                       + (network ? FailureTexts::kApkUnusableOnNetworkWithSupport
                                  : FailureTexts::kApkUnusableWithSupport).arg(contact);
            // The unit's setting that forbids installs from a computer is named after USB, and
            // governs installs over Wi-Fi too.
            const QString restricted = QStringLiteral(
                "adb: failed to install /usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk: "
                "Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]\n");
            // The same failure code gets the network variant of the sentence on a network unit.
            row("installs from a computer not allowed")
                << withReport(base, unit.serial, installFailed(restricted)) << entry
                << kInstallFailedLog + restricted + "\n"
                       + (network ? FailureTexts::kUsbInstallNotAllowedOnNetwork
                                  : FailureTexts::kUsbInstallNotAllowed);
            // Another program's server refused the command: its words stand alone, the unit
            // is not blamed.
            const QString otherServer = kOtherServerRefusal.arg(41);
            // The other server's refusal is followed by no explanation.
            row("another program's server refused the install")
                << withReport(base, unit.serial, installFailed(otherServer)) << entry
                << kInstallFailedLog + otherServer;
            // A signature mismatch gets the same sentence on both links, with or without the
            // contact.
            row("signed by another, no support contact")
                << withReport(base, unit.serial, installFailed(incompatible)) << entry
                << kInstallFailedLog + incompatible + "\n" + FailureTexts::kSignedByAnother;
            supported = withReport(base, unit.serial, installFailed(incompatible));
            supported.supportContact = contact;
            row("signed by another, a support contact set")
                << supported << entry
                << kInstallFailedLog + incompatible + "\n"
                       + FailureTexts::kSignedByAnotherWithSupport.arg(contact);
        }
    }
    void linkWords()
    {
        QFETCH(WindowState, state);
        QFETCH(QStringList, popupItems);
        QFETCH(QString, log);
        // Only the popup entries and the log are compared here.
        const WindowView view = ::viewOf(state);
        QCOMPARE(view.popupItems, popupItems);
        QCOMPARE(view.log, log);
    }

    // The words a network unit gets never send the owner to a cable or the RSA prompt, name the
    // pairing mode with a code by its stock name as the one that does not work, and give a
    // unit that asks on its screen a way that brings the prompt back; the introduction names
    // the computer the installer runs on.
    void wordsForTheNetwork_data()
    {
        QTest::addColumn<QString>("text");
        // Each row is a text shown to a network unit, checked against the forbidden words below.
        QTest::newRow("pop-up: a network unit asks") << kConfirmNetworkDebuggingItem;
        QTest::newRow("log: a network unit asks") << kNetworkConfirmLog;
        QTest::newRow("log: a network unit gone") << kNetworkUnitGoneLog;
        QTest::newRow("installs from a computer not allowed") << FailureTexts::kUsbInstallNotAllowedOnNetwork;
        QTest::newRow("the unit lost during the install") << FailureTexts::kUnitLostOnNetwork;
        QTest::newRow("dialog: where the switch is") << NetworkTexts::kWhereAddressLine;
        QTest::newRow("dialog: the pairing mode") << NetworkTexts::kPairingCodeLine;
    }
    void wordsForTheNetwork()
    {
        QFETCH(QString, text);
        // Each forbidden word is matched as a substring, so a stem also catches its inflected
        // forms. The literals are UTF-8, hence fromUtf8, and a failure prints the whole text.
        for (const char *cableWord : {"кабел", "RSA", "USB-отладк", "Беспроводная отладка"})
            QVERIFY2(!text.contains(QString::fromUtf8(cableWord)), qPrintable(text));
    }
    void namesOfTheWayIn()
    {
        // The network item's wording is fixed exactly.
        QCOMPARE(kConfirmNetworkDebuggingItem, QStringLiteral("Нужно подтвердить отладку по сети"));
        // The pairing mode is named, with the dialog's way that serves it.
        QVERIFY(NetworkTexts::kPairingCodeLine.contains(QStringLiteral("«Отладка по Wi-Fi»")));
        // The pairing-code line quotes kWayCode in the same guillemets the dialog uses.
        QVERIFY(NetworkTexts::kPairingCodeLine.contains(QStringLiteral("«") + NetworkTexts::kWayCode
                                                        + QStringLiteral("»")));
        QVERIFY(!NetworkTexts::kPairingCodeLine.contains(QStringLiteral("пока не поддерживает")));
        // "Обновить" runs a scan, which never brings a missed prompt back.
        QVERIFY(kNetworkConfirmLog.contains(
            QStringLiteral("выключите и снова включите «ADB по сети» в меню «Для разработчиков»")));
        // kNetworkConfirmLog must not send the owner to the refresh button.
        QVERIFY(!kNetworkConfirmLog.contains(QStringLiteral("«Обновить»")));
        QVERIFY(kServiceOffAfterRestartLog.contains(QStringLiteral("после перезапуска")));
        QVERIFY(kServiceOffAfterRestartLog.contains(QStringLiteral("«") + kInstallButton + QStringLiteral("»")));
        // No ". " inside it, so the text stays one sentence.
        QCOMPARE(kServiceOffAfterRestartLog.count(QStringLiteral(". ")), 0);
#ifdef Q_OS_MACOS
        QVERIFY(kIntroduction.startsWith(QStringLiteral("После Pelmar App подключите Mac ")));
#else
        QVERIFY(kIntroduction.startsWith(QStringLiteral("После Pelmar App подключите компьютер ")));
        QVERIFY(!kIntroduction.contains(QStringLiteral("Mac")));
#endif
        // arg(41) lands in the version text as "1.0.41".
        QVERIFY(kOtherServerRefusal.arg(41).contains(QStringLiteral("другой программы (версия 1.0.41)")));
        QVERIFY(kOtherServerRefusal.contains(QStringLiteral("Дело не в мультимедиа")));
    }

    // An installation's report folded into the state, then drawn. When the install command
    // succeeded the card says installed, whatever came after; active exactly when the service
    // read back on. A write refused while the service reads back on is done.
    void installationReported_data()
    {
        QTest::addColumn<WindowState>("before");
        QTest::addColumn<InstallOutcome>("outcome");
        QTest::addColumn<WindowView>("expected");

        const QString found1 = kFoundDevicesLog.arg(1);
        const DeviceInfo activeHeadUnit = withApp(kHeadUnit, true, true);
        const QString refused = QStringLiteral("cmd: Failure calling service settings: Failed transaction (2147483646)");
        // An installation started on a unit read without the app.
        const WindowState installing = withInstallation(shown({kHeadUnit}), "HU1");
        // The same on a unit read installed and active.
        const WindowState reinstalling = withInstallation(shown({activeHeadUnit}), "HU1");

        // done replaces the found log, so the expected log is kVerifiedLog. The reading without
        // the app from before the install does not contradict a report folded in just now.
        QTest::newRow("verified") << installing << verified() << done(headUnitShown(found1));
        {
            WindowView view = done(headUnitShown(found1));
            // The service read back on: the view is done, and only the log differs.
            view.log = kServiceWasOnLog + refused;
            QTest::newRow("a write refused, the service read back on: done")
                << installing << writeFailed(refused, true) << view;
        }
        // The install command succeeded, so the card says installed although the unit was read
        // without the app, and the service shows off.
        QTest::newRow("a write refused on a unit read without the app: the card says installed")
            << installing << writeFailed(refused, false)
            << incomplete(headUnitShown(kActivationFailedLog + refused + "\n\n"
                                        + FailureTexts::kSettingsWriteRefused),
                          kInstalledInactive);
        {
            InstallOutcome stayedOff;
            // ServiceNotActive with no log turns the card to installed-inactive, even though the
            // reading before said active.
            stayedOff.activationFailure = ActivationFailure::ServiceNotActive;
            QTest::newRow("the service read back off on a unit read active before: the card says off")
                << reinstalling << stayedOff
                << incomplete(headUnitShown(kActivationFailedLog + "\n" + FailureTexts::kServiceStayedOff),
                              kInstalledInactive);
        }
        {
            const QString output = QStringLiteral("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n");
            WindowView view = incomplete(headUnitShown(kInstallFailedLog + output + "\n" + FailureTexts::kNoFreeSpace),
                                         kInstalledAndActive);
            // The install failed, so the reading from before stays: active, with the reinstall
            // title. incomplete adds the badge and the remove control.
            view.installTitle = kReinstallButton;
            QTest::newRow("the install failed on a unit read active: the card keeps the reading")
                << reinstalling << installFailed(output) << view;
        }
        // The unit is not listed, so only the log carries the report.
        QTest::newRow("a write refused, the unit no longer listed: only the log")
            << withInstallation(shown({}), "HU1") << writeFailed(refused, false)
            << noDevice(kNoDeviceItem, kConnectCarBadge,
                        kActivationFailedLog + refused + "\n\n" + FailureTexts::kSettingsWriteRefused);
    }
    void installationReported()
    {
        QFETCH(WindowState, before);
        QFETCH(InstallOutcome, outcome);
        QFETCH(WindowView, expected);
        WindowState state = before;
        // Each row must start with an installation under way, and folding the report in must end
        // it.
        QVERIFY(state.operations.installingSerial());
        // The serial comes from the running installation, so the report names the unit being
        // installed.
        showInstallationReport(state, *state.operations.installingSerial(), outcome);
        QVERIFY(!state.operations.installationRuns());
        const WindowView view = ::viewOf(state);
        QCOMPARE(view.badge, expected.badge);
        QCOMPARE(view.translation, expected.translation);
        QCOMPARE(view.installTitle, expected.installTitle);
        QCOMPARE(int(view.installAction), int(expected.installAction));
        QCOMPARE(view.log, expected.log);
        QVERIFY(view == expected);
    }

    // A scan's report folded into the state, then drawn: which unit stays selected, and when
    // a reading ends the report on screen.
    void scanFoldedIn_data()
    {
        QTest::addColumn<WindowState>("before");
        QTest::addColumn<int>("scanStart");
        QTest::addColumn<QList<DeviceInfo>>("ready");
        QTest::addColumn<WindowView>("expected");

        // Every row that does not pass BeforeTheInstallationEnded starts the scan after the
        // report.
        const int after = int(ScanStart::AfterTheReport);
        // Built from four fields only, so it reads ready and without the app.
        const DeviceInfo plugged(QStringLiteral("AAA0"), QStringLiteral("device"),
                                 QStringLiteral("Google"), QStringLiteral("Pixel 3"));
        const QString plugEntry = QStringLiteral("Google Pixel 3  ·  AAA0");
        const QString huEntry = QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1");
        const QString phoneEntry = QStringLiteral("Google Pixel 7  ·  PH1");
        const DeviceInfo activeHeadUnit = withApp(kHeadUnit, true, true);
        const DeviceInfo inactiveHeadUnit = withApp(kHeadUnit, true, false);

        // The selection is a unit: a unit listed before it does not take its place.
        QTest::newRow("the owner's pick stays when a unit is plugged in before it")
            << shown({kHeadUnit, kPhone}, 1) << after << QList<DeviceInfo>{plugged, kHeadUnit, kPhone}
            << phoneShown({plugEntry, huEntry, phoneEntry}, 2, kFoundDevicesLog.arg(3));
        // The head unit moves to index 1, behind the plugged unit, and stays selected.
        QTest::newRow("the first entry, selected by itself, stays too")
            << shown({kHeadUnit}) << after << QList<DeviceInfo>{plugged, kHeadUnit}
            << [&] {
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(2));
                   view.popupItems = {plugEntry, huEntry};
                   view.popupIndex = 1;
                   return view;
               }();
        // The selected phone is gone, so the first entry, index 0, is selected.
        QTest::newRow("the selected unit gone: the first entry")
            << shown({kHeadUnit, kPhone}, 1) << after << QList<DeviceInfo>{kHeadUnit}
            << headUnitShown(kFoundDevicesLog.arg(1));
        // With no selection before, the first entry is selected, and the log counts two listed
        // units.
        QTest::newRow("nothing selected before: the first entry")
            << WindowState{} << after << QList<DeviceInfo>{kHeadUnit, kPhone}
            << [&] {
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(2));
                   view.popupItems = {huEntry, phoneEntry};
                   return view;
               }();
        // When the selection is gone, the report's unit is preferred over the first entry. It
        // reads active, so the report stays and the card is done with the verified log.
        QTest::newRow("the selected unit gone: the report's unit before the first entry")
            << withReport(shown({kPhone}), "HU1", verified()) << after
            << QList<DeviceInfo>{plugged, activeHeadUnit}
            << [&] {
                   WindowView view = done(headUnitShown(kVerifiedLog));
                   view.popupItems = {plugEntry, huEntry};
                   view.popupIndex = 1;
                   view.installTitle = kDoneButton;
                   return view;
               }();
        // The unit under installation is preferred in the same way, and the installation keeps the
        // busy look and its log.
        QTest::newRow("the selected unit gone: the unit under installation first")
            << withInstallation(shown({kPhone}), "HU1") << after
            << QList<DeviceInfo>{plugged, kHeadUnit}
            << [&] {
                   WindowView view = busy(headUnitShown(kInstallingLog));
                   view.popupItems = {plugEntry, huEntry};
                   view.popupIndex = 1;
                   return view;
               }();

        // The question names a unit: while it is open the card stays with that unit.
        QTest::newRow("the question open, a unit plugged in before its unit")
            << asking(shown({kHeadUnit}), kHeadUnit) << after << QList<DeviceInfo>{plugged, kHeadUnit}
            << [&] {
                   // The open question's unit stays selected behind the plugged unit.
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(2));
                   view.popupItems = {plugEntry, huEntry};
                   view.popupIndex = 1;
                   return view;
               }();
        // Its unit is gone: popupIndex -1 selects no entry, yet every card row stays the head
        // unit's while the question is open.
        QTest::newRow("the question open, its unit gone")
            << asking(shown({kHeadUnit}), kHeadUnit) << after << QList<DeviceInfo>{plugged}
            << [&] {
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(1));
                   view.popupItems = {plugEntry};
                   view.popupIndex = -1;
                   return view;
               }();

        // The newest reading of a unit wins over a report that it contradicts.
        QTest::newRow("verified, then read with accessibility off: the report ends")
            << withReport(shown({activeHeadUnit}), "HU1", verified()) << after
            << QList<DeviceInfo>{inactiveHeadUnit}
            << [&] {
                   // The newest reading says the service is off, so the report ends. The card and
                   // log become the scan's, with the restart sentence.
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(1) + "\n" + kServiceOffAfterRestartLog);
                   view.translation = kInstalledInactive;
                   view.removeVisible = true;
                   return view;
               }();
        // A reading without the app ends the report and leaves the plain card.
        QTest::newRow("verified, then read without the app: the report ends")
            << withReport(shown({activeHeadUnit}), "HU1", verified()) << after
            << QList<DeviceInfo>{kHeadUnit} << headUnitShown(kFoundDevicesLog.arg(1));
        // A reading that agrees keeps the report: done, with kVerifiedLog.
        QTest::newRow("verified, then read installed and active: the report stays")
            << withReport(shown({activeHeadUnit}), "HU1", verified()) << after
            << QList<DeviceInfo>{activeHeadUnit} << done(headUnitShown(kFoundDevicesLog.arg(1)));
        // The scan began before the installation ended, so its reading without the app is older
        // than the report and cannot end it.
        QTest::newRow("verified, read by a scan started before the installation ended: it stays")
            << withReport(shown({activeHeadUnit}), "HU1", verified())
            << int(ScanStart::BeforeTheInstallationEnded) << QList<DeviceInfo>{kHeadUnit}
            << done(headUnitShown(kFoundDevicesLog.arg(1)));
        // No reading of the unit at all is no contradiction: the report stays, in the log only,
        // beside the empty card.
        QTest::newRow("verified, the unit not ready in the newer scan: the report stays in the log")
            << withReport(shown({activeHeadUnit}), "HU1", verified()) << after
            << QList<DeviceInfo>{} << noDevice(kNoDeviceItem, kConnectCarBadge, kVerifiedLog);
        {
            // An installed reading agrees with a failed activation, so the incomplete report and
            // its log stay.
            WindowView view = headUnitShown(kActivationFailedLog + QStringLiteral("odd"));
            view.badge = kActivationIncompleteBadge;
            view.translation = kInstalledInactive;
            view.removeVisible = true;
            QTest::newRow("activation failed, then read installed: the report stays")
                << withReport(shown({inactiveHeadUnit}), "HU1", activationFailed(QStringLiteral("odd")))
                << after << QList<DeviceInfo>{inactiveHeadUnit} << view;
        }
        // A reading without the app contradicts the failed activation, so the report ends.
        QTest::newRow("activation failed, then read without the app: the report ends")
            << withReport(shown({inactiveHeadUnit}), "HU1", activationFailed(QStringLiteral("odd")))
            << after << QList<DeviceInfo>{kHeadUnit} << headUnitShown(kFoundDevicesLog.arg(1));

        // A removal's report lasts and ends by the same rules.
        QTest::newRow("removed, then read without the app: the report stays")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed()) << after
            << QList<DeviceInfo>{kHeadUnit} << headUnitShown(RemovalTexts::kRemovedLog);
        // A reading with the app after a removal ends the removal's report, and the card shows the
        // active reading.
        QTest::newRow("removed, then read installed again: the report ends")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed()) << after
            << QList<DeviceInfo>{activeHeadUnit} << [&] {
                   WindowView view = headUnitShown(kFoundDevicesLog.arg(1));
                   view.translation = kInstalledAndActive;
                   view.installTitle = kReinstallButton;
                   view.removeVisible = true;
                   return view;
               }();
        // The older scan's active reading cannot end the removal's report, so the card stays not
        // installed.
        QTest::newRow("removed, read by a scan started before the removal ended: not installed")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed())
            << int(ScanStart::BeforeTheInstallationEnded) << QList<DeviceInfo>{activeHeadUnit}
            << headUnitShown(RemovalTexts::kRemovedLog);
        // The selection follows the unit here too, as it does for installations.
        QTest::newRow("removed, another unit plugged in before it: the selection stays")
            << withRemovalReport(shown({kHeadUnit}), "HU1", removed()) << after
            << QList<DeviceInfo>{plugged, kHeadUnit} << [&] {
                   WindowView view = headUnitShown(RemovalTexts::kRemovedLog);
                   view.popupItems = {plugEntry, huEntry};
                   view.popupIndex = 1;
                   return view;
               }();
        {
            WindowView view = headUnitShown(kAdminRefusalLog);
            view.badge = RemovalTexts::kRemovalIncompleteBadge;
            view.translation = kInstalledInactive;
            view.removeVisible = true;
            // A reading with the app agrees with a removal that left the app, so its report stays.
            QTest::newRow("uninstall refused, then read with the app: the report stays")
                << withRemovalReport(shown({inactiveHeadUnit}), "HU1", uninstallRefused()) << after
                << QList<DeviceInfo>{inactiveHeadUnit} << view;
        }
        // A reading without the app ends the refused removal's report.
        QTest::newRow("uninstall refused, then read without the app: the report ends")
            << withRemovalReport(shown({inactiveHeadUnit}), "HU1", uninstallRefused()) << after
            << QList<DeviceInfo>{kHeadUnit} << headUnitShown(kFoundDevicesLog.arg(1));
        {
            // A scan that read the unit before the list was written (a phone plugged in under
            // the question) reports after the removal: the read-back is newer, the card keeps
            // the app left with its service off, as the log says.
            WindowView view = headUnitShown(kAdminRefusalLog);
            view.badge = RemovalTexts::kRemovalIncompleteBadge;
            view.translation = kInstalledInactive;
            view.removeVisible = true;
            // The older scan read the unit active, but the newer read-back says its service is
            // off, so the card shows it inactive.
            QTest::newRow("uninstall refused, read active by a scan started before it ended")
                << withRemovalReport(shown({activeHeadUnit}), "HU1", uninstallRefused())
                << int(ScanStart::BeforeTheInstallationEnded) << QList<DeviceInfo>{activeHeadUnit}
                << view;
        }

        {
            WindowView view = headUnitShown(kFoundDevicesLog.arg(1));
            view.translation = kInstalledAndActive;
            view.installTitle = kReinstallButton;
            view.removeVisible = true;
            // The service switched on by hand gives an active reading that contradicts the failed
            // activation, so the report ends.
            QTest::newRow("activation failed, then read active (switched on by hand): the report ends")
                << withReport(shown({inactiveHeadUnit}), "HU1", activationFailed(QStringLiteral("odd")))
                << after << QList<DeviceInfo>{activeHeadUnit} << view;
        }
        // An older reading without the app does not end the report. The card says installed with
        // the service off, as the report does.
        QTest::newRow("activation failed, read without the app by a scan started before it ended: installed")
            << withReport(shown({inactiveHeadUnit}), "HU1", activationFailed(QStringLiteral("odd")))
            << int(ScanStart::BeforeTheInstallationEnded) << QList<DeviceInfo>{kHeadUnit}
            << incomplete(headUnitShown(kActivationFailedLog + QStringLiteral("odd")), kInstalledInactive);
        {
            const QString refused = QStringLiteral("Error: write refused");
            WindowView view = done(headUnitShown(kFoundDevicesLog.arg(1)));
            view.log = kServiceWasOnLog + refused;
            // The service-was-on report stays while the unit reads active.
            QTest::newRow("on already, then read active: the report stays")
                << withReport(shown({activeHeadUnit}), "HU1", writeFailed(refused, true)) << after
                << QList<DeviceInfo>{activeHeadUnit} << view;
            // The same view when an older scan read no app, because the report is newer.
            QTest::newRow("on already, read without the app by a scan started before it ended: done")
                << withReport(shown({activeHeadUnit}), "HU1", writeFailed(refused, true))
                << int(ScanStart::BeforeTheInstallationEnded) << QList<DeviceInfo>{kHeadUnit} << view;
            // A newer reading with the service off ends the report, leaving the scan's card with
            // the restart sentence.
            view = headUnitShown(kFoundDevicesLog.arg(1) + "\n" + kServiceOffAfterRestartLog);
            view.translation = kInstalledInactive;
            view.removeVisible = true;
            QTest::newRow("on already, then read with the service off: the report ends")
                << withReport(shown({activeHeadUnit}), "HU1", writeFailed(refused, true)) << after
                << QList<DeviceInfo>{inactiveHeadUnit} << view;
        }

        // A unit that goes is spoken of by its link, also when "Обновить" finds it still gone.
        QTest::newRow("a network unit gone")
            << shown({kNetworkUnit}) << after << QList<DeviceInfo>{}
            << noDevice(kNoDeviceItem, kConnectCarBadge, kNetworkUnitGoneLog);
        {
            // The state a scan leaves once it has found the network unit gone: no devices, no
            // selection, only the last serial. Another empty scan keeps the network words.
            WindowState gone = shown({kNetworkUnit});
            gone.devices.clear();
            gone.selectedSerial.reset();
            gone.lastSeenSerial = kAddress;
            QTest::newRow("a network unit gone, scanned again")
                << gone << after << QList<DeviceInfo>{}
                << noDevice(kNoDeviceItem, kConnectCarBadge, kNetworkUnitGoneLog);
        }
        // A USB unit gone brings the reconnect words.
        QTest::newRow("a USB unit gone") << shown({kHeadUnit}) << after << QList<DeviceInfo>{}
                                         << noDevice(kNoDeviceItem, kConnectCarBadge, kReconnectLog);
        QTest::newRow("a network unit gone, then a USB unit shown and gone")
            << [] {
                   // The head unit is shown while lastSeenSerial still names the address. Once it
                   // goes the USB words come, so the unit shown last replaces the older serial.
                   WindowState state = shown({kHeadUnit});
                   state.lastSeenSerial = kAddress;
                   return state;
               }()
            << after << QList<DeviceInfo>{} << noDevice(kNoDeviceItem, kConnectCarBadge, kReconnectLog);

        // A sentence that says a unit is connected lasts while that unit is there.
        {
            const QString output = QStringLiteral("connected to 192.168.43.1:5555\n");
            // The output's own newline plus one more separate it from the explanation.
            const QString connectedLog = QStringLiteral("connected to 192.168.43.1:5555\n\n")
                                         + explainConnectOutcome(ConnectOutcome::Connected);
            WindowState connected = shown({});
            connected.connection = ConnectionReport{kAddress, output, ConnectOutcome::Connected};
            // While the connected unit is not yet listed, the connected sentence stays.
            QTest::newRow("connected, not listed yet: the sentence stays")
                << connected << after << QList<DeviceInfo>{}
                << noDevice(kNoDeviceItem, kConnectCarBadge, connectedLog);
            QTest::newRow("connected, then listed: the sentence stays")
                << connected << after << QList<DeviceInfo>{kNetworkUnit} << networkUnitShown(connectedLog);
            WindowState seen = shown({kNetworkUnit});
            // The trailing true marks the connected unit as already listed. When a scan then lists
            // nothing, the sentence ends and the gone log replaces it.
            seen.connection = ConnectionReport{kAddress, output, ConnectOutcome::Connected, true};
            QTest::newRow("connected and listed, then gone: the sentence ends")
                << seen << after << QList<DeviceInfo>{}
                << noDevice(kNoDeviceItem, kConnectCarBadge, kNetworkUnitGoneLog);
        }
    }
    void scanFoldedIn()
    {
        QFETCH(WindowState, before);
        QFETCH(int, scanStart);
        QFETCH(QList<DeviceInfo>, ready);
        QFETCH(WindowView, expected);

        WindowState state = before;
        // The generation of the scan to fold in, set by one of the branches below.
        int generation = 0;
        // The scan starts inside the operation, and the report is stamped after it, so the stamp
        // already counts this scan and its reading is not newer than the report. Starting the scan
        // after the finish would make it newer and let it end the report.
        if (ScanStart(scanStart) == ScanStart::BeforeTheInstallationEnded) {
            // The scan starts while the installation (or the removal) runs; it is verified and
            // reports before the scan does.
            QVERIFY(state.report || state.removal);
            if (state.report) {
                state.operations.startInstallation(state.report->serial);
                generation = state.operations.startScan();
                // The running installation is finished with what the outcome says of the app and
                // its service.
                state.operations.finishInstallation(state.report->outcome.appInstalled(),
                                                    state.report->outcome.serviceOn());
                state.report->newestScanAtReport = state.operations.newestScan();
            } else {
                state.operations.startRemoval(state.removal->serial);
                generation = state.operations.startScan();
                const std::optional<RemovalReadBack> &found = state.removal->outcome.readBack;
                // The removal is finished with the read-back's fields, or with neither known when
                // nothing was read back.
                state.operations.finishRemoval(found ? found->packageThere : std::nullopt,
                                               found ? found->serviceListed : std::nullopt);
                state.removal->newestScanAtReport = state.operations.newestScan();
            }
        } else {
            // The reports are stamped before the scan starts, so the scan is newer than both.
            if (state.report)
                state.report->newestScanAtReport = state.operations.newestScan();
            if (state.removal)
                state.removal->newestScanAtReport = state.operations.newestScan();
            generation = state.operations.startScan();
        }
        // The scan must close as the newest one before it is shown.
        QVERIFY(state.operations.finishScan(generation));
        ScanResult scan;
        // Every unit passed in counts as both listed and ready.
        scan.listed = ready;
        scan.ready = ready;
        showNewestScan(state, generation, scan);

        const WindowView view = ::viewOf(state);
        QCOMPARE(view.popupItems, expected.popupItems);
        QCOMPARE(view.popupIndex, expected.popupIndex);
        QCOMPARE(view.badge, expected.badge);
        QCOMPARE(view.model, expected.model);
        QCOMPARE(view.translation, expected.translation);
        QCOMPARE(view.installTitle, expected.installTitle);
        QCOMPARE(int(view.installAction), int(expected.installAction));
        QCOMPARE(view.log, expected.log);
        QCOMPARE(view.removeVisible, expected.removeVisible);
        QVERIFY(view == expected);
    }

    void updateSteps_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("tones");
        const int white = int(Tone::White);
        const int grey = int(Tone::PendingGrey);
        const int green = int(Tone::Green);
        // A done step starts with kStepDone and three blanks; any other step starts with its
        // number and three blanks.
        const QString done = kStepDone + "   ";
        // With none done and the first step current, the first is white and the pending ones grey.
        QTest::newRow("nothing found") << 0 << 0
            << QStringList{"1   " + kStepFindScreen, "2   " + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, grey, grey};
        QTest::newRow("found, installing") << 2 << 2
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, white, white};
        // With two done and none current, the third is pending and grey.
        QTest::newRow("two done, none current") << 2 << -1
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, white, grey};
        // With all three done, every step is green.
        QTest::newRow("all done") << 3 << -1
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, done + kStepInstall}
            << QList<int>{green, green, green};
        // When all steps are done, a current step changes nothing.
        QTest::newRow("all done with a current step") << 3 << 0
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, done + kStepInstall}
            << QList<int>{green, green, green};
    }
    void updateSteps()
    {
        QFETCH(int, completed);
        QFETCH(int, current);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, tones);
        // -1 in the table maps to no current step.
        const QList<StepView> steps =
            ::updateSteps(completed, current < 0 ? std::nullopt : std::optional<int>(current));
        // The sizes are compared first, so the loop can index both lists.
        QCOMPARE(steps.size(), texts.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps.at(i).text, texts.at(i));
            QCOMPARE(int(steps.at(i).tone), tones.at(i));
        }
    }

    // A unit still starting and two units of one serial: shown as what they are, nothing
    // offered on them; the reports of work that met them say so instead of an error.
    void unitConditions()
    {
        // A unit still starting is shown by its model, with its own row, badge and log, and
        // nothing is offered on it.
        DeviceInfo starting = kHeadUnit;
        starting.condition = UnitCondition::Starting;
        WindowView view = ::viewOf(shown({starting}));
        QCOMPARE(view.translation, kUnitStartingRow);
        QCOMPARE(view.badge, kUnitStartingBadge);
        QCOMPARE(view.log, kUnitStartingLog);
        QCOMPARE(view.model, QStringLiteral("LI_AUTO HU_SS2MAX"));
        QVERIFY(!view.installEnabled);
        QVERIFY(!view.removeVisible);

        // Read as having the app before: still nothing to remove while it starts.
        starting.installed = true;
        // Even when read with the app, the remove control stays hidden while the unit starts.
        QVERIFY(!::viewOf(shown({starting})).removeVisible);

        // Only serial and state are given. A shared serial gets its entry from kSharedSerialItem
        // filled with the serial, and the translation row reads kMissingValue.
        DeviceInfo shared(QStringLiteral("0123456789ABCDEF"), QStringLiteral("device"));
        shared.condition = UnitCondition::SerialShared;
        view = ::viewOf(shown({kPhone, shared}, 1));
        QCOMPARE(view.popupItems,
                 (QStringList{QStringLiteral("Google Pixel 7  ·  PH1"), kSharedSerialItem.arg("0123456789ABCDEF")}));
        QCOMPARE(view.popupIndex, 1);
        QCOMPARE(view.badge, kSharedSerialBadge);
        QCOMPARE(view.log, kSharedSerialLog.arg("0123456789ABCDEF"));
        QCOMPARE(view.translation, kMissingValue);
        QVERIFY(!view.installEnabled);
        QVERIFY(!view.removeVisible);
        // The other unit stays as it is.
        QVERIFY(::viewOf(shown({kPhone, shared}, 0)).installEnabled);

        // A failed install that met a starting unit: the log is replaced whole by
        // kInstallUnitStartingLog, and the tool text is dropped.
        InstallOutcome startingInstall = installFailed("adb: failed to install x.apk: cmd: Can't find service: package");
        startingInstall.unitStarting = true;
        WindowState state = shown({kHeadUnit});
        state.report = InstallationReport{kHeadUnit.serial, startingInstall};
        QCOMPARE(::viewOf(state).log, kInstallUnitStartingLog);

        // A shared serial: the log is the shared-serial sentence, filled with the report's serial.
        InstallOutcome sharedInstall = installFailed("error: more than one device/emulator");
        sharedInstall.serialShared = true;
        state.report = InstallationReport{kHeadUnit.serial, sharedInstall};
        QCOMPARE(::viewOf(state).log, kSharedSerialLog.arg(kHeadUnit.serial));

        // A list too long for one shell command: after the raw text and a blank line comes
        // kListTooLongLog, not the settings-write sentence.
        InstallOutcome tooLong;
        tooLong.activationFailure = ActivationFailure::WriteFailed;
        tooLong.activationLog = QStringLiteral("error: shell command too long");
        tooLong.listTooLong = true;
        state.report = InstallationReport{kHeadUnit.serial, tooLong};
        QCOMPARE(::viewOf(state).log,
                 kActivationFailedLog + "error: shell command too long\n\n" + kListTooLongLog);
        // The installation report is dropped; the removal checks below call removalLog directly.
        state.report.reset();

        // A removal stopped while reading the list of a starting unit: the failed line, the tool
        // text, a blank line, then the starting sentence.
        RemovalOutcome startingRemoval;
        startingRemoval.stop = RemovalStop::ListUnreadable;
        startingRemoval.toolText = QStringLiteral("cmd: Can't find service: settings");
        startingRemoval.unitStarting = true;
        QCOMPARE(removalLog(RemovalReport{kHeadUnit.serial, startingRemoval}),
                 RemovalTexts::kRemovalFailedLog + "cmd: Can't find service: settings\n\n"
                     + RemovalTexts::kRemovalUnitStartingLog);
        RemovalOutcome sharedRemoval;
        sharedRemoval.stop = RemovalStop::ListUnreadable;
        sharedRemoval.toolText = QStringLiteral("error: more than one device/emulator");
        sharedRemoval.serialShared = true;
        QCOMPARE(removalLog(RemovalReport{kHeadUnit.serial, sharedRemoval}),
                 RemovalTexts::kRemovalFailedLog + "error: more than one device/emulator\n\n"
                     + kSharedSerialLog.arg(kHeadUnit.serial));
        // What the report says of the app is not known: no reading ends it by contradiction.
        QVERIFY(!reportedInstalled(RemovalReport{kHeadUnit.serial, sharedRemoval}));

        // A unit that restarts after a verified installation reads as starting: its services'
        // silence is no reading that contradicts the report, which stays.
        WindowState afterReport = shown({kHeadUnit});
        // The report is stamped with scan 0, so scans 1 and 2, folded in below, are newer than it.
        afterReport.report = InstallationReport{kHeadUnit.serial, verified(), 0};
        // The scans go to showNewestScan directly with their generation numbers, without any start
        // or finish bookkeeping.
        ScanResult restarting;
        DeviceInfo reading = kHeadUnit;
        reading.condition = UnitCondition::Starting;
        restarting.listed = {reading};
        restarting.ready = {reading};
        // A starting unit's reading leaves the report in place.
        showNewestScan(afterReport, 1, restarting);
        QVERIFY(afterReport.report.has_value());
        // Read as ready and without the app, the newest reading wins.
        reading.condition = UnitCondition::Ready;
        restarting.ready = {reading};
        // A ready reading without the app, newer than the report, ends it.
        showNewestScan(afterReport, 2, restarting);
        QVERIFY(!afterReport.report.has_value());
    }
};

// Runs the tests without creating a QApplication; the view is computed as plain values, and no
// widget is made.
QTEST_APPLESS_MAIN(WindowViewTest)
#include "tst_window_view.moc"
