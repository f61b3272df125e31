#include "install/InstallWorkflow.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"

#include <algorithm>
#include <optional>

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
    outcome.installFailed = install.status != 0 || installOutputReportsFailure(install.output);
    if (outcome.installFailed)
        return outcome;

    const QString currentList = shell(runner, serial, secureSettingGetWords(kEnabledServicesSetting));
    const std::optional<QString> newList = composeServicesList(currentList, service);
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

        outcome.verified = listWrite.status == 0 && switchWrite.status == 0
                           && serviceIsActive(listBack, switchBack, service);
        QStringList log;
        if (!listWrite.output.isEmpty())
            log.append(listWrite.output);
        if (!switchWrite.output.isEmpty())
            log.append(switchWrite.output);
        outcome.activationLog = log.join(QLatin1Char('\n'));
    } else {
        // Not a list: a failed read. Nothing is written, so the device keeps its real list.
        outcome.activationLog = currentList;
    }

    runner.run(launchPackage(serial, package));
    return outcome;
}
