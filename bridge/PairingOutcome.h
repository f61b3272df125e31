#pragma once

#include "bridge/CommandRunner.h"

#include <QString>
#include <QStringList>

// Pairing with a unit in «Отладка по Wi-Fi» by the six-digit code it shows. The installer does
// not pair itself: the pairing helper (pelmar-pair, a program of its own on Android's
// BoringSSL) runs through a CommandRunner, and its last line says what happened:
//   paired GUID          Paired (the unit keeps the installer's key; GUID names the unit)
//   wrong-code           WrongCode (the unit's answer does not open with the code's key)
//   dropped              Dropped (the unit ended the connection in the middle: the pairing
//                        screen closed or timed out)
//   refused              Refused (nothing listens: the pairing screen is closed, or the unit
//                        is not in «Отладка по Wi-Fi»)
//   not-pairing-port     NotPairingPort (something answered, not with the pairing TLS: most
//                        often the debugging port typed instead of the pairing port)
//   unreachable          Unreachable (no answer, no route, an unknown name)
//   bad-code             BadCode (not six digits)
//   key-error            KeyError (the installer's own key could not be read or made)
// The status is a second witness: each word has its own (0, 3 … 9); a status that does not
// go with the word, a missing word or a helper that did not start is HelperFailed.
enum class PairingOutcome {
    Paired,
    WrongCode,
    Dropped,
    Refused,
    NotPairingPort,
    Unreachable,
    BadCode,
    KeyError,
    HelperFailed,
};

struct PairingReport
{
    PairingOutcome outcome = PairingOutcome::HelperFailed;
    QString unitGuid;  // when Paired; may be empty
};

// The installer's own adb key, the one it pairs and links with: "adbkey" in the installer's own
// data folder (QStandardPaths::AppDataLocation), made by the helper on first use. Never
// $HOME/.android/adbkey: that key is the carried adb's and any other adb's on the computer,
// and a unit paired with it would let in every program that uses it.
QString installerAdbKeyPath();

// Whether code is what a unit shows: exactly six ASCII digits, nothing around them.
bool isPairingCode(const QString &code);

// The helper's argument vector: pair --key KEYFILE HOST:PORT -, the code on its standard
// input (never among the arguments, which every user of the computer can read).
QStringList pairingArguments(const QString &keyPath, const QString &pairingAddress);

// What the helper's run says.
PairingReport pairingReportOf(const CommandResult &result);

// Pairs the installer's key (keyPath) with the unit at pairingAddress. A code that is not six
// digits is refused here, with nothing run and nothing sent.
PairingReport pairWithCode(CommandRunner &helper, const QString &keyPath,
                           const QString &pairingAddress, const QString &code);
