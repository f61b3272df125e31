#pragma once

#include "bridge/CommandRunner.h"

#include <QString>

#include <optional>

// Where a removal stopped, decided from the statuses and the shapes of the answers.
enum class RemovalStop {
    // The package is gone, the list no longer names our service and still names every other
    // entry it named before.
    None,
    // The services list read first was no list (the tool's error text, a shell complaint):
    // nothing was written and nothing removed.
    ListUnreadable,
    // The write of the list without our service was refused, or the list read back after it
    // still names our service: the package was not removed.
    WriteRefused,
    // The package manager refused the uninstall ("Failure [...]", a non-zero status).
    UninstallRefused,
    // Every step ended cleanly, but the read-back does not show what was asked: the package
    // still there, our service still listed, another entry gone, or an answer that says
    // nothing.
    ReadBackMismatch,
};

// What a read-back found on the unit; no value where its answer was not readable.
struct RemovalReadBack
{
    // `pm path` printed a "package:" line (true) or nothing (false).
    std::optional<bool> packageThere;
    // The list names our service.
    std::optional<bool> serviceListed;
    // Every other entry of the list read first is still in the list.
    std::optional<bool> othersKept;
};

// What the background stage of a removal hands to its report.
struct RemovalOutcome
{
    RemovalStop stop = RemovalStop::None;
    // The tool's own text of the step that stopped the removal (for a mismatch, the answers
    // read back), for the log.
    QString toolText;
    // The tool's texts said that the unit is no longer there.
    bool unitLost = false;
    // The unit answered that it is still starting, or the client that two units share its
    // serial: nothing was changed after that answer.
    bool unitStarting = false;
    bool serialShared = false;
    // The write of the list was refused by the client itself: the list is longer than a unit
    // without the shell protocol v2 takes in one shell command. Nothing reached the unit.
    bool listTooLong = false;
    // The list as read first, and whether the removal wrote it back without our service.
    QString listBefore;
    bool listWritten = false;
    // What the unit holds now; nothing is read back after an unreadable first read, which
    // changed nothing.
    std::optional<RemovalReadBack> readBack;

    bool removed() const { return stop == RemovalStop::None; }
};

// The removal, one command after another on the calling thread:
// 1. read enabled_accessibility_services; an answer that is no list stops here, nothing
//    written;
// 2. when the list names the service (in either form), write it back without every occurrence
//    of the service, every other entry as it was, in its order; a refused write stops before
//    the uninstall;
// 3. read the list back: a unit without the shell protocol v2 ends a refused write with status
//    0, and may print nothing telling, so only a list without our service and with every other
//    entry still there lets the uninstall run;
// 4. uninstall the package;
// 5. read back `pm path` and the list.
// Every answer is read by readUnitAnswer; a unit that answers that it is still starting, or
// two units of one serial, stop the removal where they answer.
// accessibility_enabled is never written: the unit switches it off itself when no service is
// left running.
RemovalOutcome removeTranslation(CommandRunner &runner, const QString &serial,
                                 const QString &package, const QString &service);
