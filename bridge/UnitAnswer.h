#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/ConnectOutcome.h"

#include <QString>

class QRegularExpression;

// What a unit's answer to one command means, read in one place for every road: the scan, the
// installation, the activation's writes and read-backs, the launch, the removal and the
// connect. No road judges an exit status by itself, because the status lies where it matters:
// a unit without the shell protocol v2 (Android 6 and older, many head units) ends every
// `adb shell` and every push install with 0, whatever it printed; `adb connect` ends with 0
// whatever happened; `pm path` ends with 1 when it merely found nothing.

// Which command the answer is to.
enum class UnitCommand {
    Listing,      // adb devices
    Property,     // getprop KEY
    WindowMetric, // wm size, wm density
    PackagePath,  // pm path PACKAGE
    SettingRead,  // settings get secure NAME
    SettingWrite, // settings put secure NAME VALUE
    Install,      // adb install -r APK
    Uninstall,    // adb uninstall PACKAGE
    Launch,       // monkey ... 1
    Connect,      // adb connect HOST:PORT
};

// What happened.
enum class UnitVerdict {
    // The command did what it was asked; its text is its answer.
    Done,
    // The unit (or the client on its behalf) said no: its words say why.
    Refused,
    // The unit is no longer reachable: not found, offline, unauthorized, the connection closed.
    UnitLost,
    // The unit is still starting: the system services the command needs are not up yet
    // ("cmd: Can't find service: settings", "Error: Could not access the Package Manager.  Is
    // the system running?"). The same command later will work.
    UnitStarting,
    // Two units are listed under this serial, so the client cannot tell which one is meant
    // ("more than one device/emulator"): nothing runs on either.
    SerialShared,
    // Nothing in the answer says what happened.
    Unknown,
};

// Why a refusal, where the words say more than "no".
enum class RefusalReason {
    // Not a refusal, or one whose words name no reason below.
    Other,
    // The package manager's "Failure [CODE…]"; the code is in UnitAnswer::code.
    PackageManager,
    // The package is not on the unit ("Failure [not installed for 0]", "Unknown package: …").
    // DELETE_FAILED_INTERNAL_ERROR, which old units give for that too but also for a system
    // app, stays PackageManager: only a look at the unit tells which.
    NotInstalled,
    // A SecurityException, "Permission denial", "permission denied".
    PermissionDenied,
    // The client refused to send a shell command longer than an old unit takes ("error: shell
    // command too long"): nothing reached the unit.
    CommandTooLong,
    // The unit's shell lacks the command, or took its words wrongly ("not found", "Too many
    // arguments").
    ShellComplaint,
    // `monkey` started nothing: "** SYS_KEYS has no physical keys …", "No activities found".
    NotLaunched,
};

struct UnitAnswer
{
    UnitVerdict verdict = UnitVerdict::Unknown;
    RefusalReason reason = RefusalReason::Other;
    // The package manager's code of a refusal ("INSTALL_FAILED_OLDER_SDK",
    // "DELETE_FAILED_INTERNAL_ERROR", "not installed for 0"); empty otherwise.
    QString code;
    // The answer's text, trimmed: the value of a done read, the unit's own words of a refusal.
    QString words;
    // What `adb connect` did; Unknown for every other command.
    ConnectOutcome connect = ConnectOutcome::Unknown;

    bool done() const { return verdict == UnitVerdict::Done; }
};

// Reads one command's answer: its output (standard output and standard error as they came) and
// its exit status. The tool's words are read first, whatever the status: a lost unit, a unit
// starting, two units of one serial, the client's refusal of a long command; then the words of
// the command's own dialect, of every Android generation; the status only last, and only to say
// that a command failed, never that one that printed a refusal succeeded.
UnitAnswer readUnitAnswer(UnitCommand command, const CommandResult &result);

// The unit's words for a permission it did not grant ("java.lang.SecurityException: Permission
// denial: writing to settings requires…"), wherever they stand in a text.
const QRegularExpression &permissionPattern();

// Runs one command and reads its answer.
UnitAnswer askUnit(CommandRunner &runner, UnitCommand command, const QStringList &arguments);
