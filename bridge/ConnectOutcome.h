#pragma once

#include <QString>

// What `adb connect ADDRESS` did. The tool exits with 0 whatever happened, so the outcome is
// read from its words alone (as Debian's adb 29.0.6 prints them):
//   connected to H:P                                  Connected
//   already connected to H:P                          AlreadyConnected
//   failed to authenticate to H:P                     AwaitingAuthorization (listed unauthorized)
//   failed to connect to 'H:P': Connection refused    Refused (nothing listens: debugging off)
//   failed to connect to H:P                          Unreachable (no answer within 10 s; the
//                                                     server keeps it listed offline)
//   failed to connect to 'H:P': No route to host      Unreachable (also "Network is unreachable",
//                                                     "Connection timed out")
//   failed to resolve host: 'H': Name or service ...  HostNotFound
//   bad port number 'X' in 'H:X'                      BadPort
//   empty address                                     EmptyAddress
// The server's start-up notice may come first; any other text is Unknown. What the log says
// of each is the view's (view/ConnectionLog.h).
enum class ConnectOutcome {
    Connected,
    AlreadyConnected,
    AwaitingAuthorization,
    Refused,
    Unreachable,
    HostNotFound,
    BadPort,
    EmptyAddress,
    Unknown,
};

ConnectOutcome connectOutcomeOf(const QString &output);

// Whether the installer's connect left a connection of its own with the server, to be ended
// with `adb disconnect ADDRESS` when the installer quits: a unit connected, one that asks on
// its screen, and one that never answered (the server keeps it listed and tries it again).
bool leavesConnection(ConnectOutcome outcome);
