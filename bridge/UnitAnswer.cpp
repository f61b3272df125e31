#include "bridge/UnitAnswer.h"

#include "bridge/TextRules.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Each pattern is a whole message of the tool or the unit, at the start of a line or after the
// ": " with which the client joins its prefixes to it ("error: ", "adb: ", "adb.exe: ",
// "adb: failed to install x.apk: ", "adb: error: failed to get feature set: "), so that the
// same words inside a path or a sentence of the unit's are not taken for it.
QRegularExpression messagePattern(const QString &pattern,
                                  QRegularExpression::PatternOptions extra = {})
{
    return QRegularExpression(QStringLiteral("(?:^|: )(?:") + pattern + QStringLiteral(")"),
                              QRegularExpression::MultilineOption | extra);
}

// The client cannot tell two transports of one serial apart (reference-board firmwares share
// serials such as 0123456789ABCDEF): "more than one device/emulator", "more than one device".
const QRegularExpression &serialSharedPattern()
{
    static const QRegularExpression pattern =
        messagePattern(QStringLiteral("more than one device(?:/emulator)?[ \\t\\r]*$"));
    return pattern;
}

// The unit is gone or not open to us: the server's words for a serial it cannot reach, the
// connection torn down, and the waiting line of `adb uninstall` for a unit that is not there.
const QRegularExpression &unitLostPattern()
{
    static const QRegularExpression pattern = messagePattern(QStringLiteral(
        "(?:device '[^'\\r\\n]*' not found|device not found|device offline|device unauthorized\\.?"
        "|device still (?:authorizing|connecting)|no devices/emulators found|closed"
        "|- waiting for device -)[ \\t\\r]*$"
        "|protocol fault\\b"));
    return pattern;
}

// A unit still starting: the system services that `settings`, `pm`, `cmd` and `wm` talk to are
// not registered yet. "cmd: Can't find service: settings" (status 20), "…: package" (also
// after "adb: failed to install x.apk: "), "Error: Could not access the Package Manager.  Is
// the system running?" (two spaces, as Android prints it).
const QRegularExpression &unitStartingPattern()
{
    static const QRegularExpression pattern = messagePattern(QStringLiteral(
        "cmd: Can't find service: [\\w.]+"
        "|Error: Could not access the [A-Za-z ]+\\.\\s+Is the system running\\?"));
    return pattern;
}

// The client itself refuses a shell command longer than a unit without the shell protocol v2
// takes (4 096 bytes with the service's name): a long services list on an old unit.
const QRegularExpression &commandTooLongPattern()
{
    static const QRegularExpression pattern =
        messagePattern(QStringLiteral("shell command too long[ \\t\\r]*$"));
    return pattern;
}

// The package manager's reply line: "Failure [CODE]", "Failure [CODE: message]", pm's own line
// of a push install or the rest of the client's "adb: failed to install x.apk: " line; Android
// 6's "-> Failure - not installed for 0" and "Failure: …" too. The code runs to "]" or ":".
const QRegularExpression &failurePattern()
{
    static const QRegularExpression pattern = messagePattern(
        QStringLiteral("[ \\t]*(?:-> )?Failure(?: \\[([^\\]:\\r\\n]*)| - ([^\\r\\n]*)|:)"));
    return pattern;
}

// A Java exception printed instead of an answer: by `cmd` ("Exception occurred while executing
// 'put':"), or its class on a line of its own ("java.lang.SecurityException: …").
const QRegularExpression &exceptionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("Exception occurred while |^[ \\t]*(?:Security exception: |(?:java|android)\\.[\\w.$]*(?:Exception|Error)\\b)"),
        QRegularExpression::MultilineOption);
    return pattern;
}


// The package manager's words for a package that is not there, besides its "not installed"
// code: the exception of Android 9 and 10 ("java.lang.IllegalArgumentException: Unknown
// package: …").
const QRegularExpression &unknownPackagePattern()
{
    static const QRegularExpression pattern(QStringLiteral("Unknown package: "));
    return pattern;
}

// The unit's shell without the command, or the command refusing its words: "/system/bin/sh:
// settings: not found", "…: inaccessible or not found", "getprop: applet not found",
// "Too many arguments", "Unknown option …".
const QRegularExpression &shellComplaintPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:: |^)(?:inaccessible or |applet )?not found[ \\t\\r]*$"
                       "|^(?:Too many arguments|Invalid arguments?|Unknown option\\b|Unknown command\\b)"),
        QRegularExpression::MultilineOption);
    return pattern;
}

// An "Error: …" line of a system command (`am`, `wm`, `pm`, `settings`), a complaint of `cmd`
// ("cmd: Failure calling service package: …"), or a line of the client's own ("error: …",
// "adb: …") that no pattern above knows.
const QRegularExpression &errorLinePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[ \\t]*(?:Error(?: type \\d+)?:|error:|adb(?:\\.exe)?: |cmd: )"),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

// `monkey` started nothing: no key events on a unit without hardware keys, or no activity.
const QRegularExpression &notLaunchedPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\*\\* SYS_KEYS has no physical keys|monkey aborted|No activities found to run"));
    return pattern;
}

bool hasLine(const QString &text, QLatin1StringView wanted)
{
    const QStringList lines = splitLines(text);
    for (const QString &line : lines) {
        if (trimmedText(line) == wanted)
            return true;
    }
    return false;
}

bool hasLineStarting(const QString &text, QLatin1StringView start)
{
    const QStringList lines = splitLines(text);
    for (const QString &line : lines) {
        if (trimmedText(line).startsWith(start))
            return true;
    }
    return false;
}

UnitAnswer verdictOf(UnitVerdict verdict, const QString &words, RefusalReason reason = RefusalReason::Other)
{
    UnitAnswer answer;
    answer.verdict = verdict;
    answer.reason = reason;
    answer.words = words;
    return answer;
}

UnitAnswer connectAnswer(const CommandResult &result, const QString &words)
{
    UnitAnswer answer = verdictOf(UnitVerdict::Unknown, words);
    answer.connect = connectOutcomeOf(result.output);
    switch (answer.connect) {
    case ConnectOutcome::Connected:
    case ConnectOutcome::AlreadyConnected:
        answer.verdict = UnitVerdict::Done;
        break;
    case ConnectOutcome::AwaitingAuthorization:
    case ConnectOutcome::Refused:
    case ConnectOutcome::Unreachable:
    case ConnectOutcome::HostNotFound:
    case ConnectOutcome::BadPort:
    case ConnectOutcome::EmptyAddress:
        answer.verdict = UnitVerdict::Refused;
        break;
    case ConnectOutcome::Unknown:
        break;
    }
    return answer;
}

// A refusal of the package manager, or of the unit's Java code in its place; nothing when the
// words hold none.
std::optional<UnitAnswer> packageManagerRefusal(const QString &words)
{
    const QRegularExpressionMatch failure = failurePattern().match(words);
    if (failure.hasMatch()) {
        UnitAnswer answer = verdictOf(UnitVerdict::Refused, words, RefusalReason::PackageManager);
        answer.code = failure.captured(1).isEmpty() ? trimmedText(failure.captured(2))
                                                     : trimmedText(failure.captured(1));
        if (answer.code.startsWith(QLatin1String("not installed for")))
            answer.reason = RefusalReason::NotInstalled;
        return answer;
    }
    if (exceptionPattern().match(words).hasMatch()) {
        if (unknownPackagePattern().match(words).hasMatch())
            return verdictOf(UnitVerdict::Refused, words, RefusalReason::NotInstalled);
        if (permissionPattern().match(words).hasMatch())
            return verdictOf(UnitVerdict::Refused, words, RefusalReason::PermissionDenied);
        return verdictOf(UnitVerdict::Refused, words);
    }
    return std::nullopt;
}

// `adb install -r` and `adb uninstall`: done only on the package manager's "Success" line, since
// a push install on a unit without the shell protocol v2 ends with 0 after "Failure [...]".
UnitAnswer packageManagerAnswer(const CommandResult &result, const QString &words)
{
    if (const std::optional<UnitAnswer> refusal = packageManagerRefusal(words))
        return *refusal;
    // The client's own refusals: "adb: failed to install x.apk: " with nothing after it (the
    // unit closed the stream), "adb: failed to stat …", "adb: error: failed to copy …".
    if (errorLinePattern().match(words).hasMatch())
        return verdictOf(result.status > 0 ? UnitVerdict::Refused : UnitVerdict::Unknown, words);
    // Any line that begins with "Failure", however it goes on, stands against a "Success".
    if (result.status == 0 && hasLine(words, QLatin1StringView("Success"))
        && !hasLineStarting(words, QLatin1StringView("Failure")))
        return verdictOf(UnitVerdict::Done, words);
    return verdictOf(UnitVerdict::Unknown, words);
}

// A command run in the unit's shell. Such a command prints its refusal on the unit's standard
// error, which a unit without the shell protocol v2 merges into what comes back, with status 0:
// the words decide first.
UnitAnswer shellAnswer(UnitCommand command, const CommandResult &result, const QString &words)
{
    if (exceptionPattern().match(words).hasMatch() || permissionPattern().match(words).hasMatch()) {
        const bool permission = permissionPattern().match(words).hasMatch();
        return verdictOf(UnitVerdict::Refused, words,
                         permission ? RefusalReason::PermissionDenied : RefusalReason::Other);
    }
    if (shellComplaintPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::Refused, words, RefusalReason::ShellComplaint);
    if (command == UnitCommand::Launch && notLaunchedPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::Refused, words, RefusalReason::NotLaunched);
    if (command == UnitCommand::PackagePath && hasLineStarting(words, QLatin1StringView("package:")))
        return verdictOf(UnitVerdict::Done, words);
    if (errorLinePattern().match(words).hasMatch())
        return verdictOf(result.status > 0 ? UnitVerdict::Refused : UnitVerdict::Unknown, words);
    // `pm path` of a package that is not there: nothing, and status 1 on a unit with the shell
    // protocol v2 (0 on one without).
    if (command == UnitCommand::PackagePath && words.isEmpty() && (result.status == 0 || result.status == 1))
        return verdictOf(UnitVerdict::Done, words);
    if (result.status != 0)
        return verdictOf(words.isEmpty() ? UnitVerdict::Unknown : UnitVerdict::Refused, words);
    return verdictOf(UnitVerdict::Done, words);
}

} // namespace

const QRegularExpression &permissionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("SecurityException|permission denial|permission denied"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

UnitAnswer readUnitAnswer(UnitCommand command, const CommandResult &result)
{
    // Bytes that are not text say nothing, however empty the output looks.
    if (!result.textValid)
        return verdictOf(UnitVerdict::Unknown, QString());
    const QString words = trimmedText(result.output);
    if (command == UnitCommand::Connect)
        return connectAnswer(result, words);
    // The client's complaints about the server ("adb: failed to check server version: …",
    // "error: cannot connect to daemon", an old client's after its header) are no listing. What
    // a client printed under its header before it was killed is one, as far as it goes.
    if (command == UnitCommand::Listing) {
        if (errorLinePattern().match(words).hasMatch())
            return verdictOf(UnitVerdict::Unknown, words);
        if (result.status == 0 || hasLineStarting(words, QLatin1StringView("List of devices attached")))
            return verdictOf(UnitVerdict::Done, words);
        return verdictOf(UnitVerdict::Unknown, words);
    }

    // The runner's own failures (the tool could not start, the work was stopped, the gate did
    // not let the command run) say nothing of the unit.
    if (result.status < 0)
        return verdictOf(UnitVerdict::Unknown, words);

    if (serialSharedPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::SerialShared, words);
    if (unitLostPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::UnitLost, words);
    if (unitStartingPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::UnitStarting, words);
    if (commandTooLongPattern().match(words).hasMatch())
        return verdictOf(UnitVerdict::Refused, words, RefusalReason::CommandTooLong);

    switch (command) {
    case UnitCommand::Install:
    case UnitCommand::Uninstall:
        return packageManagerAnswer(result, words);
    case UnitCommand::Listing:
    case UnitCommand::Property:
    case UnitCommand::WindowMetric:
    case UnitCommand::PackagePath:
    case UnitCommand::SettingRead:
    case UnitCommand::SettingWrite:
    case UnitCommand::Launch:
    case UnitCommand::Connect:
        break;
    }
    return shellAnswer(command, result, words);
}

UnitAnswer askUnit(CommandRunner &runner, UnitCommand command, const QStringList &arguments)
{
    return readUnitAnswer(command, runner.run(arguments));
}
