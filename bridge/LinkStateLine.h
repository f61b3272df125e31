#pragma once

#include "bridge/LinkOutcome.h"

#include <QString>
#include <QStringList>

// The installer's own link to a paired unit in «Отладка по Wi-Fi» runs as a process of the
// pairing helper: `pelmar-pair link --key KEYFILE --server-version N ADDRESS`, an adb server
// for that one unit on a port of 127.0.0.1 the system picks. What it writes on its standard
// output, one line each:
//   PORT n        first, once it listens: the carried client reaches the unit at 127.0.0.1:n
//   linked        the unit let the installer's key in: it is listed from now on
//   down WORD     the link could not be made or went (WORD as the helper's one-command runs
//                 say it: not-paired, not-tls, refused, unreachable, dropped, key-error...);
//                 the helper tries again by itself
// Anything else is Unknown and changes nothing.
struct LinkStateLine
{
    enum class Kind { Port, Linked, Down, Unknown };
    Kind kind = Kind::Unknown;
    // Port: the port, 1 to 65535.
    int port = 0;
    // Down: why; HelperFailed for a word the installer does not know.
    LinkOutcome why = LinkOutcome::HelperFailed;
};

LinkStateLine parseLinkStateLine(const QString &line);

// The helper's argument vector for the link.
QStringList linkArguments(const QString &keyPath, int serverVersion, const QString &address);
