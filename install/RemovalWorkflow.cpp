#include "install/RemovalWorkflow.h"

#include "bridge/AdbCommands.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"
#include "install/FailureExplanation.h"
#include "install/InstallWorkflow.h"

#include <algorithm>

namespace {

// What `pm path PACKAGE` says: "package:/data/app/…" lines when the package is there, nothing
// when it is not. Anything else (the tool's error text) says neither.
std::optional<bool> packageThereFrom(const CommandResult &answer)
{
    if (!answer.textValid)
        return std::nullopt;
    const QString text = trimmedText(answer.output);
    if (text.isEmpty())
        return false;
    const QStringList lines = splitLines(text);
    const bool allPackageLines = std::all_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.trimmed().isEmpty() || line.trimmed().startsWith(QStringLiteral("package:"));
    });
    if (allPackageLines)
        return true;
    return std::nullopt;
}

RemovalReadBack readBack(CommandRunner &runner, const QString &serial, const QString &package,
                         const QString &service, const QStringList &othersBefore,
                         QString *answers)
{
    using namespace AdbCommands;
    RemovalReadBack found;
    const CommandResult path = runner.run(deviceShell(serial, packagePathWords(package)));
    found.packageThere = packageThereFrom(path);
    const CommandResult list = runner.run(deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
    const QString listText = trimmedText(list.output);
    if (list.textValid && isServicesList(listText)) {
        const QStringList now = servicesOf(listText);
        found.serviceListed = now.contains(service);
        found.othersKept = std::all_of(othersBefore.begin(), othersBefore.end(),
                                       [&now](const QString &entry) { return now.contains(entry); });
    }
    QStringList shown;
    for (const QString &text : {trimmedText(path.output), listText}) {
        if (!text.isEmpty())
            shown.append(text);
    }
    *answers = shown.join(QLatin1Char('\n'));
    return found;
}

bool uninstallFailed(const CommandResult &uninstall)
{
    // Without the shell protocol v2 the client exits with 0 whatever the package manager
    // answered, so its "Failure [...]" line is the only sign.
    return uninstall.status != 0 || !uninstall.textValid
           || installOutputReportsFailure(uninstall.output);
}

} // namespace

bool uninstallSaysNotInstalled(const QString &output)
{
    const QStringList lines = splitLines(output);
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        const QString trimmed = line.trimmed();
        return trimmed.startsWith(QStringLiteral("Failure [not installed for "))
               || trimmed == QStringLiteral("Failure [DELETE_FAILED_INTERNAL_ERROR]");
    });
}

RemovalOutcome removeTranslation(CommandRunner &runner, const QString &serial,
                                 const QString &package, const QString &service)
{
    using namespace AdbCommands;
    RemovalOutcome outcome;

    const CommandResult listRead =
        runner.run(deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
    const QString currentList = trimmedText(listRead.output);
    // A read that was not text is no list, however empty it looks; nothing is written then.
    if (!listRead.textValid || !isServicesList(currentList)) {
        outcome.stop = RemovalStop::ListUnreadable;
        outcome.toolText = currentList;
        outcome.unitLost = toolSaysUnitLost(listRead.output);
        return outcome;
    }
    outcome.listBefore = currentList;
    QStringList others = servicesOf(currentList);
    others.removeAll(service);

    if (listNamesService(currentList, service)) {
        // One quoted word for the unit's shell, so an entry with "$" is stored as it was read.
        const CommandResult write = runner.run(
            secureSettingPut(serial, kEnabledServicesSetting, *listWithoutService(currentList, service)));
        if (write.status != 0 || toolSaysUnitLost(write.output)) {
            outcome.stop = RemovalStop::WriteRefused;
            outcome.toolText = write.output;
            outcome.unitLost = toolSaysUnitLost(write.output);
            QString answers;
            outcome.readBack = readBack(runner, serial, package, service, others, &answers);
            return outcome;
        }
        outcome.listWritten = true;
    }

    const CommandResult uninstall = runner.run(uninstallPackage(serial, package));
    QString answers;
    outcome.readBack = readBack(runner, serial, package, service, others, &answers);
    const RemovalReadBack &found = *outcome.readBack;
    // A package that was gone already is no refusal: the read-back decides.
    if (uninstallFailed(uninstall)
        && !(uninstallSaysNotInstalled(uninstall.output) && found.packageThere == false)) {
        outcome.stop = RemovalStop::UninstallRefused;
        outcome.toolText = uninstall.output;
        outcome.unitLost = toolSaysUnitLost(uninstall.output);
        return outcome;
    }
    if (found.packageThere != false || found.serviceListed != false || found.othersKept != true) {
        outcome.stop = RemovalStop::ReadBackMismatch;
        outcome.toolText = answers;
        outcome.unitLost = toolSaysUnitLost(answers);
    }
    return outcome;
}
