// The simulator playing the units instead of the server: every configured unit on a TCP port
// of its own (UnitEndpoint), reached by a real adb server with `adb connect 127.0.0.1:PORT`,
// and the commands that change the units while it runs.
#pragma once

#include "UnitEndpoint.h"
#include "WirelessDebugging.h"

#include <QList>
#include <QString>

#include <memory>

namespace headunit_sim {

class Simulator;

class UnitNetwork
{
public:
    explicit UnitNetwork(Simulator &sim);
    ~UnitNetwork();

    // Takes every unit's port; the units that are plugged in listen. The configured state says
    // how a unit greets a server: "device" lets it in, "unauthorized" (and "authorizing") asks
    // for its key, "offline" (and "connecting") never answers.
    bool start(QString *error);
    // Each unit's serial and port, in configuration order.
    QList<std::pair<QString, quint16>> ports() const;
    // Each unit in «Отладка по Wi-Fi» and what its pairing dialog shows, "127.0.0.1:PORT CODE".
    QList<std::pair<QString, QString>> pairingDialogs() const;
    // Each unit in «Отладка по Wi-Fi» and its debugging port there (TLS), "127.0.0.1:PORT".
    QList<std::pair<QString, QString>> wirelessAddresses() const;

    // One command line (see README: "Commands while it runs"); answers why it was refused, or
    // an empty text once it has been applied. A command that reads something (pairing-code,
    // paired-keys) puts what it read into *answer.
    QString apply(const QString &line, QString *answer = nullptr);

    void stop();

private:
    UnitEndpoint *endpoint(const QString &serial);
    QString applyWireless(const QString &verb, const QString &serial, QString *answer);

    Simulator &m_sim;
    QList<std::shared_ptr<UnitEndpoint>> m_endpoints;
    // The units in «Отладка по Wi-Fi», by serial.
    QList<std::pair<QString, std::shared_ptr<WirelessDebugging>>> m_wireless;
};

} // namespace headunit_sim
