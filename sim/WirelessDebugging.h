// A unit in «Отладка по Wi-Fi» (Android 11 and newer), playing the units: its pairing dialog
// («Подключить устройство с помощью кода подключения») and the keys paired through it.
//
// The dialog is a child process, headunit-sim-pairing, because adb's pairing needs BoringSSL's
// SPAKE2 and this program links OpenSSL, whose symbols BoringSSL shares. Each opening has a new
// port and a code (the configured one, or six random digits); it serves one attempt and closes,
// paired or not, as the unit's dialog does.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <sys/types.h>

namespace headunit_sim {

class CommandInput;

class WirelessDebugging
{
public:
    // pairingProgram: the path of headunit-sim-pairing; fixedCode: empty for random codes.
    WirelessDebugging(QString serial, QString pairingProgram, QString fixedCode);
    ~WirelessDebugging();
    WirelessDebugging(const WirelessDebugging &) = delete;
    WirelessDebugging &operator=(const WirelessDebugging &) = delete;

    // Opens the dialog anew (closing an open one): a new port and code. closesMidway: it closes
    // in the middle of the attempt, once the host's SPAKE2 message came. Why not, or empty.
    QString openPairing(bool closesMidway);
    // Closes the dialog: its port refuses connections.
    void closePairing();
    // What the dialog shows, "127.0.0.1:PORT CODE"; empty when it is closed.
    QString pairingShown() const;

    // The adb public-key lines paired, oldest first.
    QList<QByteArray> pairedKeys() const;
    // «Отменить авторизацию»: forgets every paired key; every TLS connection ends.
    void forgetPairings();

    // The debugging port of this mode, in front of the unit's plain port unitPort: TLS, paired
    // keys only (headunit-sim-pairing --connect-port). Why not, or empty.
    QString startConnectPort(quint16 unitPort);
    // "127.0.0.1:PORT", as the «Отладка по Wi-Fi» screen shows it; empty before the start.
    QString connectAddress() const;

private:
    void onChildLine(const QByteArray &line);
    void reapChild();
    void writeKeysLocked();

    QString m_serial;
    QString m_program;
    QString m_fixedCode;

    mutable std::mutex m_mutex;
    pid_t m_child = -1;
    int m_childOutput = -1;
    std::unique_ptr<CommandInput> m_reader;
    quint16 m_port = 0;
    QString m_code;
    bool m_open = false;
    QList<QByteArray> m_pairedKeys;

    QTemporaryDir m_keysDir;
    QString m_keysPath;
    pid_t m_connectChild = -1;
    int m_connectInput = -1;
    int m_connectOutput = -1;
    quint16 m_connectPort = 0;
};

} // namespace headunit_sim
