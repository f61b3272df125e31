#pragma once

#include "bridge/CommandRunner.h"

#include <QString>
#include <QStringList>

// One command over the installer's own link to a paired unit in «Отладка по Wi-Fi» (adb's
// transport with STLS and TLS 1.3, which the carried adb 29.0.6 cannot speak): the pairing
// helper runs it (pelmar-pair shell --key KEYFILE HOST:PORT COMMAND). Done, it exits 0 with the
// command's output alone; otherwise its last line is a word with a status of its own:
//   not-paired       NotPaired (10): the unit refused the key in the TLS handshake: it forgot
//                    the pairing, or was never paired with this installer
//   not-tls          NotTls (11): the unit answered in plain adb: not in «Отладка по Wi-Fi»
//   service-refused  ServiceRefused (12): the unit closed the stream at once
//   refused          Refused (4), unreachable Unreachable (5), dropped Dropped (7),
//   key-error        KeyError (9)
// Anything else (a helper that did not start, a word whose status does not go with it) is
// HelperFailed.
enum class LinkOutcome {
    Done,
    NotPaired,
    NotTls,
    ServiceRefused,
    Refused,
    Unreachable,
    Dropped,
    KeyError,
    HelperFailed,
};

struct LinkAnswer
{
    LinkOutcome outcome = LinkOutcome::HelperFailed;
    QString output;  // the command's output, when Done
};

// The helper's argument vector for one shell command.
QStringList linkShellArguments(const QString &keyPath, const QString &address,
                               const QString &command);

LinkAnswer linkAnswerOf(const CommandResult &result);
