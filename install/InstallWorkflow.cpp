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

ActivationFailure judgeActivation(const CommandResult &listWrite, const CommandResult &switchWrite,
                                  const QString &listBack, const QString &switchBack,
                                  const QString &service)
{
    if (listWrite.status != 0 || switchWrite.status != 0)
        return serviceIsActive(listBack, switchBack, service)
                   ? ActivationFailure::WriteFailedServiceActive
                   : ActivationFailure::WriteFailed;
    if (serviceIsActive(listBack, switchBack, service))
        return ActivationFailure::None;
    if (!isServicesList(listBack) || !isSwitchValue(switchBack))
        return ActivationFailure::ReadBackUnreadable;
    return ActivationFailure::ServiceNotActive;
}

} // namespace

bool installOutputReportsFailure(const QString &output)
{
    const QStringList lines = splitLines(output);
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Failure"));
    });
}

InstallOutcome installAndActivate(CommandRunner &runner, const QString &serial,
                                  const QString &apkPath, const QString &package,
                                  const QString &service)
{
    using namespace AdbCommands;
    InstallOutcome outcome;

    const CommandResult install = runner.run(installPackage(serial, apkPath));
    outcome.installStatus = install.status;
    outcome.installOutput = install.output;
    // An answer that is not text says nothing of success.
    outcome.installFailed = install.status != 0 || !install.textValid
                            || installOutputReportsFailure(install.output);
    if (outcome.installFailed)
        return outcome;

    const CommandResult listRead =
        runner.run(deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
    const QString currentList = trimmedText(listRead.output);
    // A read that was not text is no list, however empty it looks.
    const std::optional<QString> newList =
        listRead.textValid ? composeServicesList(currentList, service) : std::nullopt;
    if (newList) {
        // The list goes to the device's shell as one quoted word, so a service name with "$"
        // or a quote in it is stored exactly as it was read.
        const CommandResult listWrite =
            runner.run(secureSettingPut(serial, kEnabledServicesSetting, *newList));
        const CommandResult switchWrite =
            runner.run(secureSettingPut(serial, kAccessibilitySwitchSetting, QStringLiteral("1")));
        const QString listBack = shell(runner, serial, secureSettingGetWords(kEnabledServicesSetting));
        const QString switchBack =
            shell(runner, serial, secureSettingGetWords(kAccessibilitySwitchSetting));

        outcome.activationFailure =
            judgeActivation(listWrite, switchWrite, listBack, switchBack, service);
        outcome.verified = outcome.activationFailure == ActivationFailure::None;
        QStringList log;
        if (!listWrite.output.isEmpty())
            log.append(listWrite.output);
        if (!switchWrite.output.isEmpty())
            log.append(switchWrite.output);
        outcome.activationLog = log.join(QLatin1Char('\n'));
    } else {
        // Not a list: a failed read. Nothing is written, so the device keeps its real list.
        outcome.activationLog = currentList;
        outcome.activationFailure = ActivationFailure::ListUnreadable;
    }

    runner.run(launchPackage(serial, package));
    return outcome;
}
