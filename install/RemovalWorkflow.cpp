#include "install/RemovalWorkflow.h"

#include "bridge/AdbCommands.h"
#include "bridge/ServiceList.h"
#include "bridge/TextRules.h"
#include "bridge/UnitAnswer.h"

#include <algorithm>

namespace {

// What `pm path PACKAGE` says: "package:/data/app/…" lines (one per APK of a split package)
// when the package is there, nothing when it is not. Anything else says neither.
std::optional<bool> packageThereFrom(const UnitAnswer &answer)
{
    if (!answer.done())
        return std::nullopt;
    if (answer.words.isEmpty())
        return false;
    const QStringList lines = splitLines(answer.words);
    const bool allPackageLines = std::all_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.trimmed().isEmpty() || line.trimmed().startsWith(QStringLiteral("package:"));
    });
    if (allPackageLines)
        return true;
    return std::nullopt;
}

// Every entry of the list read first, ours left out, is still named (in either form: Android
// writes the short one when it rewrites the list).
bool othersKeptIn(const QStringList &now, const QStringList &othersBefore)
{
    return std::all_of(othersBefore.begin(), othersBefore.end(),
                       [&now](const QString &entry) { return namesComponent(now, entry); });
}

// Marks in the outcome what an answer said of the unit itself.
void noteUnit(RemovalOutcome &outcome, const UnitAnswer &answer)
{
    outcome.unitLost = outcome.unitLost || answer.verdict == UnitVerdict::UnitLost;
    outcome.unitStarting = outcome.unitStarting || answer.verdict == UnitVerdict::UnitStarting;
    outcome.serialShared = outcome.serialShared || answer.verdict == UnitVerdict::SerialShared;
}

UnitAnswer readList(CommandRunner &runner, const QString &serial)
{
    using namespace AdbCommands;
    return askUnit(runner, UnitCommand::SettingRead,
                   deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
}

RemovalReadBack readBack(CommandRunner &runner, const QString &serial, const QString &package,
                         const QString &service, const QStringList &othersBefore,
                         RemovalOutcome &outcome, QString *answers)
{
    using namespace AdbCommands;
    RemovalReadBack found;
    const UnitAnswer path =
        askUnit(runner, UnitCommand::PackagePath, deviceShell(serial, packagePathWords(package)));
    found.packageThere = packageThereFrom(path);
    const UnitAnswer list = readList(runner, serial);
    if (list.done() && isServicesList(list.words)) {
        const QStringList now = servicesOf(list.words);
        found.serviceListed = namesComponent(now, service);
        found.othersKept = othersKeptIn(now, othersBefore);
    }
    noteUnit(outcome, path);
    noteUnit(outcome, list);
    QStringList shown;
    for (const QString &text : {path.words, list.words}) {
        if (!text.isEmpty())
            shown.append(text);
    }
    *answers = shown.join(QLatin1Char('\n'));
    return found;
}

// The package manager's words for a package that is not on the unit: "not installed for 0", the
// exception for an unknown package, and DELETE_FAILED_INTERNAL_ERROR, which Android 7 to 10
// give for a package that is not there as well as for a system app.
bool mayMeanNotInstalled(const UnitAnswer &uninstall)
{
    return uninstall.reason == RefusalReason::NotInstalled
           || uninstall.code == QStringLiteral("DELETE_FAILED_INTERNAL_ERROR");
}

} // namespace

RemovalOutcome removeTranslation(CommandRunner &runner, const QString &serial,
                                 const QString &package, const QString &service)
{
    using namespace AdbCommands;
    RemovalOutcome outcome;

    const UnitAnswer listRead = readList(runner, serial);
    // An answer that is no list (the tool's error text, a shell complaint, bytes that are not
    // text, however empty they look) changes nothing.
    if (!listRead.done() || !isServicesList(listRead.words)) {
        outcome.stop = RemovalStop::ListUnreadable;
        outcome.toolText = listRead.words;
        noteUnit(outcome, listRead);
        return outcome;
    }
    outcome.listBefore = listRead.words;
    QStringList others = servicesOf(listRead.words);
    others.removeIf([&service](const QString &piece) { return sameComponent(piece, service); });

    if (listNamesService(listRead.words, service)) {
        // One quoted word for the unit's shell, so an entry with "$" is stored as it was read.
        const UnitAnswer write = askUnit(
            runner, UnitCommand::SettingWrite,
            secureSettingPut(serial, kEnabledServicesSetting, *listWithoutService(listRead.words, service)));
        QString answers;
        if (!write.done()) {
            outcome.stop = RemovalStop::WriteRefused;
            outcome.toolText = write.words;
            outcome.listTooLong = write.reason == RefusalReason::CommandTooLong;
            noteUnit(outcome, write);
            if (!outcome.serialShared)
                outcome.readBack = readBack(runner, serial, package, service, others, outcome, &answers);
            return outcome;
        }
        outcome.listWritten = true;

        // The write's silence proves nothing on a unit without the shell protocol v2: the list
        // as the unit now holds it does.
        const UnitAnswer written = readList(runner, serial);
        const bool readable = written.done() && isServicesList(written.words);
        const QStringList now = readable ? servicesOf(written.words) : QStringList();
        if (!readable || namesComponent(now, service) || !othersKeptIn(now, others)) {
            outcome.stop = readable && namesComponent(now, service) ? RemovalStop::WriteRefused
                                                                     : RemovalStop::ReadBackMismatch;
            outcome.toolText = written.words;
            noteUnit(outcome, written);
            if (!outcome.serialShared)
                outcome.readBack = readBack(runner, serial, package, service, others, outcome, &answers);
            return outcome;
        }
    }

    const UnitAnswer uninstall =
        askUnit(runner, UnitCommand::Uninstall, uninstallPackage(serial, package));
    noteUnit(outcome, uninstall);
    if (outcome.serialShared) {
        outcome.stop = RemovalStop::UninstallRefused;
        outcome.toolText = uninstall.words;
        return outcome;
    }
    QString answers;
    outcome.readBack = readBack(runner, serial, package, service, others, outcome, &answers);
    const RemovalReadBack &found = *outcome.readBack;
    // A package that was gone already is no refusal: the read-back decides.
    if (!uninstall.done() && !(mayMeanNotInstalled(uninstall) && found.packageThere == false)) {
        outcome.stop = RemovalStop::UninstallRefused;
        outcome.toolText = uninstall.words;
        return outcome;
    }
    if (found.packageThere != false || found.serviceListed != false || found.othersKept != true) {
        outcome.stop = RemovalStop::ReadBackMismatch;
        outcome.toolText = answers;
    }
    return outcome;
}
