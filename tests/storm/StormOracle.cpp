#include "storm/StormRun.h"

#include "storm/StormUnits.h"
#include "support/AppDelegateProbe.h"
#include "ui/MainWindow.h"
#include "view/RemovalReport.h"
#include "view/WindowTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace WindowTexts;

namespace storm {

namespace {

// A write of the enabled services: the list the unit held, in its order, with ours once.
bool isServicesWrite(const QStringList &call)
{
    return call.size() == 8 && call.at(2) == QStringLiteral("shell") && call.at(3) == QStringLiteral("settings")
           && call.at(4) == QStringLiteral("put") && call.at(5) == QStringLiteral("secure")
           && call.at(6) == QStringLiteral("enabled_accessibility_services");
}

} // namespace

// An installation's end, seen by its report signal (the timing only): how it ended is read
// from the unit, and the calls that reached a unit must all have gone to the one asked about.
void StormRun::followInstallation()
{
    if (!m_model.installing || m_reports->count() == 0)
        return;
    AppDelegateProbe probe(*m_delegate);
    if (probe.operations().installationRuns())
        return;
    const QString serial = *m_model.installing;
    m_model.installing.reset();
    QStringList installs;
    for (const QStringList &call : m_fixture->allCalls())
        if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
            installs.append(call.at(1));
    for (const QString &target : installs.mid(m_model.installsBefore.size())) {
        if (target != serial)
            violation(QStringLiteral("the confirmation asked about %1, the installation went to %2").arg(serial, target));
    }
    OwnerModel::Report report;
    report.serial = serial;
    const bool moved = m_model.installingDisturbed || m_model.disturbed;
    if (!installedOn(serial))
        report.outcomes = {Outcome::InstallFailed};
    else if (activeOn(serial))
        report.outcomes = moved ? QList<Outcome>{Outcome::Verified, Outcome::ActivationFailed, Outcome::InstallFailed}
                                : QList<Outcome>{Outcome::Verified};
    else
        report.outcomes = moved ? QList<Outcome>{Outcome::ActivationFailed, Outcome::InstallFailed}
                                : QList<Outcome>{Outcome::ActivationFailed};
    m_model.report = report;
    m_model.reportMayHaveEnded = false;
    // A verified installation is read again by the report itself.
    if (report.outcomes.contains(Outcome::Verified)) {
        QStringList &read = m_model.translationRead[serial];
        if (report.outcomes.size() == 1)
            read = {kInstalledAndActive};
        else if (!read.isEmpty() && !read.contains(kInstalledAndActive))
            read.append(kInstalledAndActive);
    }
}

// A scan is due (the listing moved, or "Обновить"): what it reads of each ready unit is the
// world, unless an installation is changing that unit meanwhile.
void StormRun::scanDue()
{
    for (const QString &serial : readySerials()) {
        if (m_model.installing && *m_model.installing == serial)
            m_model.translationRead[serial] = {kNotInstalled, kInstalledInactive, kInstalledAndActive};
        else
            m_model.translationRead.remove(serial);
    }
    // A newer reading ends a report that it contradicts.
    if (m_model.report && readySerials().contains(m_model.report->serial)) {
        const QString now = translationOf(m_model.report->serial);
        bool agrees = false;
        for (Outcome outcome : m_model.report->outcomes) {
            if (outcome == Outcome::Verified && now == kInstalledAndActive)
                agrees = true;
            // A failed activation says the app is there and its service not on.
            if (outcome == Outcome::ActivationFailed && now == kInstalledInactive)
                agrees = true;
            if (outcome == Outcome::InstallFailed)
                agrees = true;
        }
        if (!agrees)
            m_model.report.reset();
        else if (m_model.report->outcomes.size() > 1)
            m_model.reportMayHaveEnded = true;
    }
}

// A unit's place in the listing changed.
void StormRun::listingMoved(const QString &serial, bool wasReady)
{
    if (wasReady && m_model.selected && *m_model.selected == serial)
        m_model.selectionMayHaveMoved = true;
    const QStringList ready = readySerials();
    if (!ready.isEmpty() && (!m_model.selected || !ready.contains(*m_model.selected) || m_model.selectionMayHaveMoved)) {
        if (m_model.installing && ready.contains(*m_model.installing))
            m_model.newSelections.append(*m_model.installing);
        else if (m_model.report && ready.contains(m_model.report->serial))
            m_model.newSelections.append(m_model.report->serial);
        else
            m_model.newSelections.append(ready.first());
    }
    if (m_model.installing && *m_model.installing == serial)
        m_model.installingDisturbed = true;
    scanDue();
}

// The window the owner should see, for one choice among what may have happened: which unit
// is selected, whether the report still lasts and how its installation ended, and what the
// shown unit's last reading said.
Seen StormRun::expectedView(const std::optional<QString> &selected, bool reportShown, Outcome outcome,
                            const QString &translation) const
{
    Seen view;
    const QStringList ready = readySerials();
    view.popupEnabled = true;
    view.barShown = false;
    view.badgeColour = QStringLiteral("blue");
    view.translationColour = QStringLiteral("dark");
    view.installColour = QStringLiteral("blue");
    view.installTitle = kInstallButton;
    if (ready.isEmpty()) {
        // Nothing ready: one entry that says why, the badge that says what to do.
        view.popupItems = {anyUnauthorized() ? kConfirmDebuggingItem : kNoDeviceItem};
        view.popupIndex = 0;
        view.badge = listedSerials().isEmpty() ? kConnectCarBadge : kAwaitingConfirmationBadge;
        view.rows = QStringList(5, QStringLiteral("—"));
        expectSteps(view, 0, 0);
        view.installEnabled = false;
        
    } else {
        for (const QString &serial : ready)
            view.popupItems.append(kUnitName + QStringLiteral("  ·  ") + serial);
        view.popupIndex = selected ? int(ready.indexOf(*selected)) : -1;
        view.rows = {kUnitName, kUnitAndroidRow, kUnitBuildRow, kUnitScreenRow, translation};
        view.badge = kHeadUnitReadyBadge;
        expectSteps(view, 2, 2);
        view.installTitle = translation == kInstalledAndActive ? kReinstallButton : kInstallButton;
        view.installEnabled = true;
        const bool onCard = reportShown && m_model.report && selected && m_model.report->serial == *selected;
        if (onCard && outcome == Outcome::Verified) {
            view.badge = kDoneBadge;
            view.badgeColour = QStringLiteral("green");
            view.rows[4] = kInstalledAndActive;
            view.translationColour = QStringLiteral("green");
            expectSteps(view, 3, -1);
            view.installTitle = kDoneButton;
            view.installColour = QStringLiteral("green");
        } else if (onCard) {
            view.badge = kActivationIncompleteBadge;
        }
    }
    if (reportShown && m_model.report) {
        view.logIsPrefix = outcome != Outcome::Verified;
        view.log = outcome == Outcome::Verified           ? kVerifiedLog
                   : outcome == Outcome::ActivationFailed ? kActivationFailedLog
                                                          : kInstallFailedLog;
    } else {
        view.log = ready.isEmpty() ? kReconnectLog : kFoundDevicesLog.arg(ready.size());
        // A unit shown with the app and its service off is told that a restart may do that.
        if (!ready.isEmpty() && selected && translation == kInstalledInactive)
            view.log += QLatin1Char('\n') + kServiceOffAfterRestartLog;
    }
    return view;
}

bool StormRun::waitForQuiet(int timeoutMs)
{
    AppDelegateProbe probe(*m_delegate);
    return QTest::qWaitFor([&] {
        return !probe.isBusy() && probe.operations().scansInFlight().isEmpty();
    }, timeoutMs);
}

// Once quiet, the window must show what the owner should see. A window that has not come to
// it within the settling time, or a quiet that does not come, breaks a rule.
void StormRun::checkQuiet(const QString &after, bool final)
{
    AppDelegateProbe probe(*m_delegate);
    {
        // A tool made to hang holds its work, and may keep the window busy, until the world is
        // healed at the end.
        if (!m_hangs.isEmpty() && !m_healed)
            return;
        if (!waitForQuiet(final ? kFinalQuietWaitMs : kQuietWaitMs)) {
            violation(QStringLiteral("not quiet %1 ms after %2").arg(final ? kFinalQuietWaitMs : kQuietWaitMs).arg(after));
            return;
        }
    }
    followInstallation();
    if (m_model.listingDisturbed && !final)
        return;
    // On the Wi-Fi road the owner's eyes are not modelled: its rules are checked after every
    // event (checkNetworkRules), and here only that quiet comes.
    if (m_schedule.network)
        return;
    // With a read made to misbehave, the rows, the badge and the report are not known until
    // the final refresh; which units are listed and which is selected still are.
    const bool onlyTheSelection = m_model.disturbed && !final;

    // Every possibility the owner's model leaves open.
    const QStringList ready = readySerials();
    QList<std::optional<QString>> selections;
    if (!ready.isEmpty()) {
        if (m_model.selected && ready.contains(*m_model.selected))
            selections.append(m_model.selected);
        if (!m_model.selected || !ready.contains(*m_model.selected) || m_model.selectionMayHaveMoved
            || m_model.listingDisturbed) {
            // A new selection: the report's unit, else the first entry.
            if (m_model.report && ready.contains(m_model.report->serial))
                selections.append(m_model.report->serial);
            if (!m_model.report || m_model.reportMayHaveEnded || !ready.contains(m_model.report->serial))
                selections.append(ready.first());
            for (const QString &serial : std::as_const(m_model.newSelections)) {
                if (ready.contains(serial))
                    selections.append(serial);
            }
            if (m_model.listingDisturbed) {
                for (const QString &serial : ready)
                    selections.append(serial);
            }
        }
    } else {
        selections.append(std::nullopt);
    }
    QList<bool> reports{bool(m_model.report)};
    if (m_model.report && m_model.reportMayHaveEnded)
        reports.append(false);
    const QList<Outcome> outcomes = m_model.report ? m_model.report->outcomes : QList<Outcome>{Outcome::Verified};

    struct Choice
    {
        std::optional<QString> selected;
        bool report;
        Outcome outcome;
        QString translation;
    };
    const auto choices = [&] {
        QList<Choice> all;
        for (const std::optional<QString> &selected : selections)
            for (bool report : reports)
                for (Outcome outcome : outcomes) {
                    QStringList texts{QStringLiteral("—")};
                    if (selected) {
                        texts = m_model.translationRead.value(*selected);
                        if (texts.isEmpty())
                            texts = {translationOf(*selected)};
                    }
                    for (const QString &text : texts)
                        all.append({selected, report, outcome, text});
                }
        return all;
    }();
    std::optional<Choice> matched;
    QStringList firstDifferences;
    const auto look = [&] {
        Blocking blocking(m_pulse);
        const Seen seen = readWindow(probe);
        firstDifferences.clear();
        for (const Choice &choice : choices) {
            Seen expected = expectedView(choice.selected, choice.report, choice.outcome, choice.translation);
            Seen shown = seen;
            if (onlyTheSelection) {
                // A unit's name may have been read wrong: the entries by their serials.
                for (QStringList *items : {&expected.popupItems, &shown.popupItems})
                    for (QString &item : *items)
                        if (!serialOfEntry(item).isEmpty())
                            item = serialOfEntry(item);
            }
            QStringList diff = differences(shown, expected);
            if (onlyTheSelection)
                diff = diff.filter(QRegularExpression(QStringLiteral("^(pop-up|bar shown)")));
            if (diff.isEmpty()) {
                matched = choice;
                return true;
            }
            // The nearest possibility tells best what went wrong.
            if (firstDifferences.isEmpty() || diff.size() < firstDifferences.size())
                firstDifferences = diff;
        }
        return false;
    };
    // A change of the listing is followed after a short wait: the window may take a moment.
    QElapsedTimer settling;
    settling.start();
    while (!look() && settling.elapsed() < kSettleMs)
        QTest::qWait(100);
    if (!matched) {
        violation(QStringLiteral("once quiet after %1, the window is not what its owner should see: %2 (the owner's "
                                 "unit %3%4, report %5%6)%7")
                      .arg(after, firstDifferences.join(QStringLiteral("; ")), m_model.selected.value_or(QStringLiteral("none")),
                           m_model.selectionMayHaveMoved ? QStringLiteral(" or another") : QString(),
                           m_model.report ? m_model.report->serial : QStringLiteral("none"),
                           m_model.reportMayHaveEnded ? QStringLiteral(" or none") : QString(), simulatorUnits()));
        m_buttonCloses.reset();
        return;
    }
    if (onlyTheSelection)
        return;
    ++m_fullChecks;
    // What the window showed is one of the possibilities: from here on it is the one.
    m_model.selected = matched->selected;
    m_model.selectionMayHaveMoved = false;
    m_model.newSelections.clear();
    if (!matched->report)
        m_model.report.reset();
    else
        m_model.report->outcomes = {matched->outcome};
    m_model.reportMayHaveEnded = false;
    if (matched->selected)
        m_model.translationRead[*matched->selected] = {matched->translation};
    m_buttonCloses = matched->report && matched->outcome == Outcome::Verified && matched->selected
                     && m_model.report && m_model.report->serial == *matched->selected;
    // What pressing the button does, now and then, at the end of a schedule.
    if (!final && after == QStringLiteral("the last event") && *m_buttonCloses) {
        m_lastLook = true;
        pressInstall(false, 1);
        if (!m_closedByButton)
            violation(QStringLiteral("the done button did not close the program"));
    }
}

// Writes of a unit's accessibility switch made so far.
int StormRun::writesOfSwitch(const QString &serial) const
{
    const QStringList put{"-s", serial, "shell", "settings", "put", "secure", "accessibility_enabled"};
    int writes = 0;
    for (const QStringList &call : m_fixture->allCalls())
        if (call.mid(0, put.size()) == put)
            ++writes;
    return writes;
}

// A removal's report, checked at once against the unit: reported done, the unit holds no
// package and its enabled services are the others it held, in their order, and the switch was
// not written; and the card, when it shows that unit, says what the unit holds.
void StormRun::removalEnded()
{
    if (!m_removal)
        return;
    const RemovalBegun begun = *m_removal;
    m_removal.reset();
    Blocking blocking(m_pulse);
    AppDelegateProbe probe(*m_delegate);
    const std::optional<RemovalReport> &report = probe.state().removal;
    if (!report || report->serial != begun.serial) {
        violation(QStringLiteral("the removal from %1 reported, and no report of it is kept").arg(begun.serial));
        return;
    }
    // A network unit is named by its address.
    int unit = int(kSerials.indexOf(begun.serial));
    for (int i = 0; i < kSerials.size() && unit < 0 && m_schedule.network; ++i) {
        if (addressOf(i) == begun.serial)
            unit = i;
    }
    if (writesOfSwitch(begun.serial) != begun.switchWrites)
        violation(QStringLiteral("the removal from %1 wrote its accessibility switch").arg(begun.serial));
    if (!report->outcome.removed() || unit < 0)
        return;
    if (installedOn(begun.serial))
        violation(QStringLiteral("the removal from %1 reported done, and the unit still holds the package").arg(begun.serial));
    QStringList others = enabledEntries(m_schedule.units.at(unit).services);
    others.removeAll(kService);
    const QStringList now = enabledEntries(servicesOf(begun.serial));
    if (now != others)
        violation(QStringLiteral("the removal from %1 reported done, and its enabled services are \"%2\" (the others: \"%3\")")
                      .arg(begun.serial, now.join(':'), others.join(':')));
    const Seen seen = readWindow(probe);
    if (serialOfEntry(probe.devicePopup()->currentText()) == begun.serial && seen.rows.value(4) != kNotInstalled)
        violation(QStringLiteral("the removal from %1 reported done, and its card says \"%2\"")
                      .arg(begun.serial, seen.rows.value(4)));
}

// Every call the installer may make, as its design lists them: the server and the listing,
// the scan's reads of each unit, and the seven commands of an installation.
QList<QStringList> StormRun::catalogue() const
{
    const QString apk = m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk"));
    QList<QStringList> calls{{"start-server"}, {"devices"}, {"track-devices"}, {"kill-server"}};
    QStringList serials = kSerials;
    // A network unit: its serial is its address, connected and, at exit, disconnected.
    for (int i = 0; i < kSerials.size() && m_schedule.network; ++i) {
        serials.append(addressOf(i));
        calls.append({"connect", addressOf(i)});
        calls.append({"disconnect", addressOf(i)});
    }
    for (const QString &serial : std::as_const(serials)) {
        const QStringList shell{"-s", serial, "shell"};
        for (const char *key : {"ro.product.manufacturer", "ro.product.model", "ro.build.version.release",
                                "ro.build.version.sdk", "ro.build.display.id"})
            calls.append(shell + QStringList{"getprop", QString::fromLatin1(key)});
        calls.append(shell + QStringList{"wm", "size"});
        calls.append(shell + QStringList{"wm", "density"});
        calls.append(shell + QStringList{"pm", "path", kPackage});
        calls.append(shell + QStringList{"settings", "get", "secure", "enabled_accessibility_services"});
        calls.append(shell + QStringList{"settings", "get", "secure", "accessibility_enabled"});
        calls.append(QStringList{"-s", serial, "install", "-r", apk});
        calls.append(shell + QStringList{"settings", "put", "secure", "accessibility_enabled", "1"});
        calls.append(shell + QStringList{"monkey", "--pct-syskeys", "0", "-p", kPackage, "-c",
                                         "android.intent.category.LAUNCHER", "1"});
        calls.append(QStringList{"-s", serial, "uninstall", kPackage});
    }
    return calls;
}

void StormRun::checkAlways(const QString &after)
{
    Blocking blocking(m_pulse);
    const QList<QStringList> catalogued = catalogue();

    // One installation at a time.
    if (m_watcher->maxConcurrentInstalls() > 1 && m_violations.filter(QStringLiteral("install tools ran at once")).isEmpty())
        violation(QStringLiteral("%1 install tools ran at once (seen by %2)")
                      .arg(m_watcher->maxConcurrentInstalls()).arg(after));
    // Every call passes the stand-in first, which logs it (in the simulator's schedules it then
    // becomes the real adb); the tool processes' own command lines add what the log could miss.
    // A process read from /proc while it becomes the real adb may show a torn command line:
    // those are left to the log.
    QList<QStringList> calls = m_fixture->allCalls();
    qsizetype installs = 0;
    for (const QStringList &call : std::as_const(calls)) {
        if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
            ++installs;
    }
    if (installs - m_reports->count() > 1)
        violation(QStringLiteral("%1 installations started, %2 reported: two ran at once (after %3)")
                      .arg(installs).arg(m_reports->count()).arg(after));
    if (!m_schedule.simulator)
        calls += m_watcher->seen();
    for (const QStringList &call : std::as_const(calls)) {
        if (isServicesWrite(call))
            continue; // its list is checked on the unit
        if (!catalogued.contains(call))
            violation(QStringLiteral("a call outside the catalogue: adb %1").arg(call.join(' ')));
    }
    // What a unit's enabled services hold, by whatever road (installations, removals): what
    // they held, in their order, with ours at most once more, or taken off; nothing else
    // written.
    for (int i = 0; i < kSerials.size() && (!m_schedule.realServer || m_schedule.network); ++i) {
        const QStringList before = enabledEntries(m_schedule.units.at(i).services);
        QStringList withOurs = before;
        if (!withOurs.contains(kService))
            withOurs.append(kService);
        QStringList others = before;
        others.removeAll(kService);
        const QStringList othersWithOurs = others + QStringList{kService};
        const QStringList now = enabledEntries(servicesOf(kSerials.at(i)));
        if (now != before && now != withOurs && now != others && now != othersWithOurs)
            violation(QStringLiteral("%1's enabled services became \"%2\" (were \"%3\") after %4")
                          .arg(kSerials.at(i), now.join(':'), before.join(':'), after));
    }
    if (m_schedule.network)
        checkNetworkRules(after);
    if (m_pulse.longest() > kMainThreadGapBoundMs)
        violation(QStringLiteral("the main thread stood still for %1 ms (during: %2)")
                      .arg(m_pulse.longest()).arg(m_pulse.longestAt()));
}

// The Wi-Fi road's rules: another program's server never stops, none of its connections goes,
// and once a network unit has been shown no text speaks of a cable, USB or its RSA prompt.
void StormRun::checkNetworkRules(const QString &after)
{
#ifdef STORM_WITH_SIMULATOR
    Blocking blocking(m_pulse);
    if (m_otherServerWatch) {
        // Whatever ended the watch's connection has been read by now: the storm waits with the
        // event loop turning.
        QCoreApplication::processEvents();
        m_otherServerWatch->readAll();
        if (m_otherServerWatch->state() != QAbstractSocket::ConnectedState) {
            violation(QStringLiteral("another program's adb server on port %1 stopped (seen after %2)").arg(m_port).arg(after));
            m_otherServerWatch.reset();
            m_otherConnections.clear();
        }
    }
    if (!m_otherConnections.isEmpty()) {
        const QStringList listed = serverListing();
        for (const QString &address : QStringList(m_otherConnections)) {
            if (listed.contains(address))
                continue;
            violation(QStringLiteral("another program's connection to %1 went (seen after %2)").arg(address, after));
            m_otherConnections.removeAll(address);
        }
    }
#endif
    if (!m_delegate)
        return;
    AppDelegateProbe probe(*m_delegate);
    if (!probe.window())
        return;
    const QStringList entries = probe.popupItems();
    if (entries.join(QLatin1Char('|')).contains(QStringLiteral("127.0.0.1:")))
        m_networkShown = true;
    QStringList texts{probe.logView()->toPlainText(), probe.statusBadge()->text()};
    texts += entries;
    for (qsizetype i = m_alertsLooked; i < m_fixture->alerts.size(); ++i)
        texts += {m_fixture->alerts.at(i).message, m_fixture->alerts.at(i).informativeText};
    if (m_networkShown)
        m_alertsLooked = m_fixture->alerts.size();
    if (!m_networkShown)
        return;
    static const QRegularExpression cable(QStringLiteral("кабел|USB|RSA"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &text : std::as_const(texts)) {
        if (text.contains(cable))
            violation(QStringLiteral("a text about a network unit speaks of a cable: \"%1\" (after %2)").arg(text.left(160), after));
    }
}

} // namespace storm
