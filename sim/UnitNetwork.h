// The simulator playing the units instead of the server: every configured unit on a TCP port
// of its own (UnitEndpoint), reached by a real adb server with `adb connect 127.0.0.1:PORT`,
// and the commands that change the units while it runs.
#pragma once

#include "UnitEndpoint.h"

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

    // One command line (see README: "Commands while it runs"); answers why it was refused, or
    // an empty text once it has been applied.
    QString apply(const QString &line);

    void stop();

private:
    UnitEndpoint *endpoint(const QString &serial);

    Simulator &m_sim;
    QList<std::shared_ptr<UnitEndpoint>> m_endpoints;
};

} // namespace headunit_sim
