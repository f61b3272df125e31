#pragma once

#include "bridge/CommandRunner.h"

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
    // The install did not happen: a non-zero status, or a status of 0 with a "Failure" line.
    bool installFailed = false;
    // The service is in the list read back and the switch reads "1", after two clean writes.
    bool verified = false;
    // The texts of the settings writes, or the odd answer that stopped them.
    QString activationLog;
    // Why the service is not verified after a successful install; None otherwise.
    ActivationFailure activationFailure = ActivationFailure::None;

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

// True when the install output reports a failure although the status may be 0: without the
// shell protocol v2 (head units older than Android 7) adb exits with 0 whatever the package
// manager answered, so its "Failure [...]" line is the only sign.
bool installOutputReportsFailure(const QString &output);

// The seven commands of an installation, one after another on the calling thread: install,
// read the services list, write it with the service added, switch accessibility on, read both
// settings back, launch the app once.
InstallOutcome installAndActivate(CommandRunner &runner, const QString &serial,
                                  const QString &apkPath, const QString &package,
                                  const QString &service);
