#include "install/InstallWorkflow.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"

#include <algorithm>
#include <optional>

namespace {

// A switch value as `settings get` prints it: "null" when unset, otherwise the stored number.
bool isSwitchValue(const QString &answer)
{
    if (answer == QStringLiteral("null"))
        return true;
    const QStringView digits = answer.startsWith(QLatin1Char('-')) ? QStringView(answer).mid(1)
                                                                    : QStringView(answer);
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

ActivationFailure judgeActivation(const UnitAnswer &listWrite, const UnitAnswer &switchWrite,
                                  const UnitAnswer &listBack, const UnitAnswer &switchBack,
                                  const QString &service)
{
    const bool readBack = listBack.done() && switchBack.done();
    const bool active = readBack && serviceIsActive(listBack.words, switchBack.words, service);
    if (!listWrite.done() || !switchWrite.done())
        return active ? ActivationFailure::WriteFailedServiceActive : ActivationFailure::WriteFailed;
    if (active)
        return ActivationFailure::None;
    if (!readBack || !isServicesList(listBack.words) || !isSwitchValue(switchBack.words))
        return ActivationFailure::ReadBackUnreadable;
    return ActivationFailure::ServiceNotActive;
}

} // namespace

InstallOutcome installAndActivate(CommandRunner &runner, const QString &serial,
                                  const QString &apkPath, const QString &package,
                                  const QString &service)
{
    using namespace AdbCommands;
    InstallOutcome outcome;

    const CommandResult install = runner.run(installPackage(serial, apkPath));
    const UnitAnswer installed = readUnitAnswer(UnitCommand::Install, install);
    outcome.installStatus = install.status;
    outcome.installOutput = install.output;
    outcome.installFailed = !installed.done();
    outcome.unitStarting = installed.verdict == UnitVerdict::UnitStarting;
    outcome.serialShared = installed.verdict == UnitVerdict::SerialShared;
    if (outcome.installFailed)
        return outcome;

    const UnitAnswer listRead =
        askUnit(runner, UnitCommand::SettingRead,
                deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
    // An answer that is not the list (the tool's error text, a shell complaint, bytes that are
    // not text, however empty they look) is never written back.
    const std::optional<QString> newList =
        listRead.done() ? composeServicesList(listRead.words, service) : std::nullopt;
    if (newList) {
        // The list goes to the device's shell as one quoted word, so a service name with "$"
        // or a quote in it is stored exactly as it was read.
        const CommandResult listWrite =
            runner.run(secureSettingPut(serial, kEnabledServicesSetting, *newList));
        const CommandResult switchWrite =
            runner.run(secureSettingPut(serial, kAccessibilitySwitchSetting, QStringLiteral("1")));
        const UnitAnswer listWritten = readUnitAnswer(UnitCommand::SettingWrite, listWrite);
        const UnitAnswer switchWritten = readUnitAnswer(UnitCommand::SettingWrite, switchWrite);
        const UnitAnswer listBack =
            askUnit(runner, UnitCommand::SettingRead,
                    deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
        const UnitAnswer switchBack =
            askUnit(runner, UnitCommand::SettingRead,
                    deviceShell(serial, secureSettingGetWords(kAccessibilitySwitchSetting)));

        outcome.activationFailure =
            judgeActivation(listWritten, switchWritten, listBack, switchBack, service);
        outcome.verified = outcome.activationFailure == ActivationFailure::None;
        outcome.listTooLong = listWritten.reason == RefusalReason::CommandTooLong;
        QStringList log;
        if (!listWrite.output.isEmpty())
            log.append(listWrite.output);
        if (!switchWrite.output.isEmpty())
            log.append(switchWrite.output);
        outcome.activationLog = log.join(QLatin1Char('\n'));
    } else {
        // Not a list: a failed read. Nothing is written, so the device keeps its real list.
        outcome.activationLog = listRead.words;
        outcome.activationFailure = ActivationFailure::ListUnreadable;
    }

    // Its status says nothing the installation needs: the report does not depend on it.
    outcome.launch = askUnit(runner, UnitCommand::Launch, launchPackage(serial, package));
    return outcome;
}
