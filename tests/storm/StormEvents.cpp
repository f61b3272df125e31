#include "storm/StormRun.h"

#include "storm/StormUnits.h"
#include "support/AppDelegateProbe.h"
#include "ui/MainWindow.h"
#include "view/WindowTexts.h"

#include <QTest>

using namespace WindowTexts;

namespace storm {

void StormRun::pressInstall(bool slipped, int answer)
{
    AppDelegateProbe probe(*m_delegate);
    MainWindow *window = probe.window();
    const bool enabled = window->installButton()->isEnabled();
    // The owner presses "Готово" only at the end of a schedule (the last look): pressed, it
    // ends the program, and with it the schedule.
    if (window->installButton()->text() == kDoneButton && !m_lastLook)
        return;
    const qsizetype alertsBefore = m_fixture->alerts.size();
    m_nextAnswer = answer;
    if (slipped)
        emit window->installButtonClicked();
    else
        window->installButton()->click();
    // Pressed when it closes the program, the delegate begins to end it.
    const bool ended = probe.quitting();
    m_nextAnswer.reset();
    const bool asked = m_fixture->alerts.size() > alertsBefore;
    if (ended)
        m_closedByButton = true;
    if (!(enabled || slipped))
        return;
    if (m_buttonCloses && *m_buttonCloses && !ended)
        violation(QStringLiteral("after a verified installation the install button did not close the program"));
    if (m_buttonCloses && !*m_buttonCloses && ended)
        violation(QStringLiteral("the install button closed the program, though no verified installation was on the card"));
    if (m_buttonCloses && !*m_buttonCloses && !asked && !slipped)
        violation(QStringLiteral("the install button was pressed and asked nothing"));
}

// The quiet link under the card, shown while the card's unit holds the app; the question
// answered "Удалить" (0) or "Отмена" (1). A removal begun is followed by its report
// (removalEnded in StormOracle.cpp).
void StormRun::pressRemove(int answer)
{
    AppDelegateProbe probe(*m_delegate);
    QPushButton *link = probe.removeButton();
    if (!link || !link->isVisible() || !link->isEnabled())
        return;
    m_nextAnswer = answer;
    m_removalAsked = true;
    link->click();
    m_removalAsked = false;
    m_nextAnswer.reset();
    const std::optional<QString> removing = probe.operations().removingSerial();
    if (!removing)
        return;
    // What the unit held when the removal began: the report is checked against it.
    m_removal = RemovalBegun{*removing, writesOfSwitch(*removing)};
    // The removal's report takes the installation's place on the card, and its reading the
    // card's: until the final refresh only the pop-up is compared.
    m_model.report.reset();
    m_model.reportMayHaveEnded = false;
    m_model.translationRead.remove(*removing);
    m_model.disturbed = true;
}

int StormRun::answerAlert(const AlertRequest &request)
{
    m_fixture->alerts.append(request);
    if (request.warning || !m_nextAnswer)
        return -1;
    const int answer = *m_nextAnswer;
    m_nextAnswer.reset();
    AppDelegateProbe probe(*m_delegate);
    // The unit the question is about: the one it names, else the one the card shows.
    QString named;
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString text = request.message + QLatin1Char('\n') + request.informativeText;
        if (text.contains(kSerials.at(i)) || (m_schedule.network && text.contains(addressOf(i))))
            named = m_schedule.network ? addressOf(i) : kSerials.at(i);
    }
    const QString shown = serialOfEntry(probe.devicePopup()->currentText());
    if (named.isEmpty())
        violation(QStringLiteral("the confirmation does not name the unit it is about (\"%1\" / \"%2\")")
                      .arg(request.message, request.informativeText));
    if (!m_model.disturbed && !m_model.selectionMayHaveMoved && m_model.selected && !named.isEmpty()
        && named != *m_model.selected)
        violation(QStringLiteral("the confirmation names %1, the owner's unit is %2").arg(named, *m_model.selected));
    const QString asked = named.isEmpty() ? shown : named;

    if (m_plugUnderQuestion) {
        const int unit = *m_plugUnderQuestion;
        m_plugUnderQuestion.reset();
        if (worldCommand(Kind::Plug, unit)) {
            // The follower finds it while the question is open; the card keeps the unit asked about.
            Blocking blocking(m_pulse);
            (void)QTest::qWaitFor([&] {
                return probe.popupItems().join(QLatin1Char('|')).contains(kSerials.at(unit))
                       && !probe.isBusy() && probe.operations().scansInFlight().isEmpty();
            }, kSettleMs);
            // A listing made to misbehave may have emptied the pop-up: then it proves nothing.
            if (!m_model.listingDisturbed && serialOfEntry(probe.devicePopup()->currentText()) != asked)
                violation(QStringLiteral("with the confirmation about %1 open, the card changed to \"%2\"")
                              .arg(asked, probe.devicePopup()->currentText()));
        }
    }
    if (answer == 0 && !m_removalAsked && !probe.operations().installationRuns() && kSerials.contains(asked)) {
        // Another installation ends the report of the last one.
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        m_model.installing = asked;
        // A unit already gone when the owner answers (unplugged a moment before, the window not
        // told yet) may never be reached by the installation, and what it holds then may be an
        // earlier installation's: it no longer tells how this one ended.
        const bool gone = !readySerials().contains(asked);
        m_model.installingDisturbed = m_model.disturbed || gone;
        m_model.installsBefore.clear();
        for (const QStringList &call : m_fixture->allCalls())
            if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
                m_model.installsBefore.append(call.at(1));
        m_model.selected = asked;
        m_model.selectionMayHaveMoved = gone;
    }
    return answer;
}

void StormRun::playEvent(const Event &event)
{
    AppDelegateProbe probe(*m_delegate);
    MainWindow *window = probe.window();
    switch (event.kind) {
    case Kind::Refresh:
        // The owner's act: the report ends; the selection stays while its unit is listed.
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        scanDue();
        window->refreshButton()->click();
        break;
    case Kind::Install:
    case Kind::SlippedInstall:
        pressInstall(event.kind == Kind::SlippedInstall, event.kind == Kind::Install ? event.answer : 0);
        break;
    case Kind::Pick:
    case Kind::PickThenPlug: {
        QComboBox *popup = window->devicePopup();
        if (popup->isEnabled() && popup->count() > 0) {
            const int index = event.answer % popup->count();
            const QString picked = serialOfEntry(popup->itemText(index));
            popup->setCurrentIndex(index);
            emit popup->activated(index);
            if (!picked.isEmpty()) {
                // Picking another unit than the selected one ends the report; picking the
                // selected one again changes nothing.
                const bool sure = m_model.selected && !m_model.selectionMayHaveMoved && !m_model.listingDisturbed;
                if (m_model.report && sure && *m_model.selected != picked) {
                    m_model.report.reset();
                    m_model.reportMayHaveEnded = false;
                } else if (m_model.report && !sure) {
                    m_model.reportMayHaveEnded = true;
                }
                m_model.selected = picked;
                m_model.selectionMayHaveMoved = !readySerials().contains(picked);
                m_model.newSelections.clear();
            }
        }
        if (event.kind == Kind::PickThenPlug) {
            for (int i = 0; i < kSerials.size(); ++i) {
                if (worldCommand(Kind::Plug, (event.unit + i) % int(kSerials.size())))
                    break;
            }
        }
        break;
    }
    case Kind::Plug:
    case Kind::Unplug:
    case Kind::Authorize:
    case Kind::Revoke:
        worldCommand(event.kind, event.unit);
        break;
    case Kind::KillServer: {
#ifdef STORM_WITH_SIMULATOR
        // The storm stops the server itself: its going breaks no rule.
        m_otherServerWatch.reset();
#endif
        m_otherConnections.clear();
        (void)ownAdb(QStringLiteral("kill-server"));
        m_serverOwner = ServerOwner::None;
        // Scans under way lose their server: what they read is not known.
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        break;
    }
    case Kind::ServerRestart:
#ifdef STORM_WITH_SIMULATOR
        m_otherServerWatch.reset();
#endif
        restartServer();
        break;
    case Kind::OtherRestart:
        otherRestartsServer();
        break;
    case Kind::WifiConnect:
        ownerConnects(event.unit);
        break;
    case Kind::OtherConnect:
        otherConnects(event.unit);
        break;
    case Kind::WifiDrop:
        // A link that drops may take the other program's connection with it: the server's
        // doing, not the installer's.
        if (networkCommand(QStringLiteral("unplug"), event.unit))
            m_otherConnections.removeAll(addressOf(event.unit));
        break;
    case Kind::WifiReturn:
        networkCommand(QStringLiteral("plug"), event.unit);
        break;
    case Kind::PlugUnderQuestion: {
        int unit = -1;
        for (int i = 0; i < kSerials.size() && unit < 0; ++i) {
            if (!m_units.at((event.unit + i) % int(kSerials.size())).plugged)
                unit = (event.unit + i) % int(kSerials.size());
        }
        if (unit >= 0)
            m_plugUnderQuestion = unit;
        pressInstall(false, 0);
        m_plugUnderQuestion.reset();
        break;
    }
    case Kind::Reboot: {
        int unit = event.unit;
        if (m_model.report)
            unit = int(kSerials.indexOf(m_model.report->serial));
        reboot(unit);
        break;
    }
    case Kind::Fault: {
        const QString serial = kSerials.at(event.unit);
        PendingFault fault;
        fault.arguments = callArguments(event.call, serial);
        QJsonObject answer;
        switch (event.fault) {
        case FaultKind::Slow:
            answer = normalAnswer(fault.arguments, worldRules());
            answer.insert("sleepMs", event.faultMs);
            break;
        case FaultKind::Hang: {
            // The call answers only once the world is healed at the end (or the tool is
            // killed): an installation's tool that hangs holds the installation until then.
            answer = normalAnswer(fault.arguments, worldRules());
            const QString hold = QStringLiteral("storm-hang-%1").arg(m_hangs.size());
            answer = InstallerFixture::held(answer, hold);
            m_hangs.append(hold);
            break;
        }
        case FaultKind::Fail:
            answer = QJsonObject{{"stderr", "error: closed\n"}, {"status", 1}};
            break;
        case FaultKind::Garbage:
            answer = QJsonObject{{"stdoutHex", "ff00fe0a6572726f723a2067617262616765203a2f0a"},
                                 {"stdout", ""}};
            break;
        case FaultKind::Signal:
            answer = QJsonObject{{"stdout", "Succ"}, {"signal", 9}};
            break;
        }
        {
            Blocking blocking(m_pulse);
            fault.atCall = int(m_fixture->allCalls().count(fault.arguments));
        }
        fault.answer = answer;
        m_faults.append(fault);
        m_model.disturbed = true;
        if (event.call == CallKind::Listing || event.call == CallKind::StartServer)
            m_model.listingDisturbed = true;
        worldChanged();
        break;
    }
    case Kind::VanishInstalling:
        if (const std::optional<QString> serial = probe.operations().installingSerial())
            worldCommand(Kind::Unplug, int(kSerials.indexOf(*serial)));
        break;
    case Kind::Quiet:
        checkQuiet(describe(event), false);
        break;
    case Kind::Remove:
        pressRemove(event.answer);
        break;
    }
    if (event.kind == Kind::PickThenPlug)
        checkQuiet(describe(event), false);
}

} // namespace storm
