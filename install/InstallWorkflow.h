#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/UnitAnswer.h"

#include <QString>

// Where an activation stopped short, decided from the statuses and the shapes of the answers,
// so that the report can say why without reading the texts again.
enum class ActivationFailure {
    // Verified, or the install itself failed and no activation was tried.
    None,
    // The services list read before writing was no list (the tool's error text, a shell
    // complaint): nothing was written.
    ListUnreadable,
    // A settings write ended with a non-zero status, and the read-backs do not show the service
    // active.
    WriteFailed,
    // A settings write ended with a non-zero status, yet both read-backs show the service
    // active: it was on already, or the write took effect and the tool still failed. Not
    // verified, since a write failed, but nothing is left to switch on.
    WriteFailedServiceActive,
    // Both writes ended cleanly, but a read-back answer was neither a services list nor a
    // switch value, so whether the service is on is not known.
    ReadBackUnreadable,
    // Both writes ended cleanly and both read-backs were readable, but the list lacks the
    // service or the switch is not "1".
    ServiceNotActive,
};

// What the background stage of an installation hands to its report.
struct InstallOutcome
{
    qint32 installStatus = 0;
    QString installOutput;
    // The install did not happen: the reader of the unit's answers did not find it done (a
    // "Failure [...]" line, with status 0 on a unit without the shell protocol v2, an exception,
    // the unit lost or still starting, no "Success").
    bool installFailed = false;
    // The install stopped because the unit is still starting, or because two units share its
    // serial: no failure of the unit's, and nothing ran after it.
    bool unitStarting = false;
    bool serialShared = false;
    // The service is in the list read back and the switch reads "1", after two clean writes.
    bool verified = false;
    // The texts of the settings writes, or the odd answer that stopped them.
    QString activationLog;
    // Why the service is not verified after a successful install; None otherwise.
    ActivationFailure activationFailure = ActivationFailure::None;
    // A settings write was refused by the client itself: the list is longer than a unit
    // without the shell protocol v2 takes in one shell command.
    bool listTooLong = false;
    // What the unit answered to the launch. Read, but no part of the outcome: the app is
    // installed and its service on or not whether it started once or not.
    UnitAnswer launch;

    // The app went onto the unit: the install command succeeded, whatever came after.
    bool appInstalled() const { return !installFailed; }
    // The service is on at the end, as both settings read back: verified, or a write that
    // failed while the read-back shows it on (it was on already). Either way the unit is as
    // the owner asked.
    bool serviceOn() const
    {
        return verified || (appInstalled() && activationFailure == ActivationFailure::WriteFailedServiceActive);
    }
};

// The seven commands of an installation, one after another on the calling thread: install,
// read the services list, write it with the service added, switch accessibility on, read both
// settings back, launch the app once. Every answer is read by readUnitAnswer.
InstallOutcome installAndActivate(CommandRunner &runner, const QString &serial,
                                  const QString &apkPath, const QString &package,
                                  const QString &service);
