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
    // The write of the list without our service ended with an error: the package was not
    // removed.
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
    // The list as read first, and whether the removal wrote it back without our service.
    QString listBefore;
    bool listWritten = false;
    // What the unit holds now; nothing is read back after an unreadable first read, which
    // changed nothing.
    std::optional<RemovalReadBack> readBack;

    bool removed() const { return stop == RemovalStop::None; }
};

// True when the uninstall's text is the package manager's answer that the package is not on the
// unit ("Failure [not installed for N]", or "DELETE_FAILED_INTERNAL_ERROR" of the old pm).
bool uninstallSaysNotInstalled(const QString &output);

// The removal, one command after another on the calling thread:
// 1. read enabled_accessibility_services; an answer that is no list stops here, nothing
//    written;
// 2. when the list names the service, write it back without every occurrence of the service,
//    every other entry as it was, in its order; a refused write stops before the uninstall;
// 3. uninstall the package;
// 4. read back `pm path` and the list.
// accessibility_enabled is never written: the unit switches it off itself when no service is
// left running.
RemovalOutcome removeTranslation(CommandRunner &runner, const QString &serial,
                                 const QString &package, const QString &service);
