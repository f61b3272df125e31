#include "e2e/SimulatedHeadUnits.h"

#include <QJsonArray>
#include <QJsonDocument>

SimulatedHeadUnits::SimulatedHeadUnits(const QJsonObject &configuration, int timeLimitSeconds)
    : m_process(QStringLiteral(HEADUNIT_SIM_PATH), QJsonDocument(configuration).toJson(),
                headunit_sim::SimulatorProcess::Options{timeLimitSeconds, true, {}})
{
    if (!m_process.isRunning())
        return;
    qputenv("ADB_SERVER_SOCKET", m_process.serverSocket().toLatin1());
    // adb adds the terminal type to its shell requests when it knows one; the device does not
    // care, but the recorded requests read the same everywhere without it.
    qunsetenv("TERM");
}

SimulatedHeadUnits::~SimulatedHeadUnits()
{
    // Point adb at a port where nothing listens rather than at the default one, so that a
    // stray adb started later cannot start a real server.
    qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
    m_process.stop();
}

QJsonObject SimulatedHeadUnits::headUnit(const QString &serial, const QString &enabledServices,
                                         const QJsonObject &extra)
{
    QJsonObject unit{
        {"serial", serial},
        {"state", "device"},
        {"properties", QJsonObject{{"ro.product.manufacturer", "LI_AUTO"},
                                   {"ro.product.model", "HU_SS2MAX"},
                                   {"ro.build.version.release", "11"},
                                   {"ro.build.version.sdk", "30"},
                                   {"ro.build.display.id", "LI-OS 5.2.1"}}},
        {"wm_size", "Physical size: 1920x720"},
        {"wm_density", "Physical density: 160"},
        {"packages", QJsonArray{"com.liauto.launcher"}},
        {"settings", QJsonObject{{"secure", QJsonObject{{"enabled_accessibility_services", enabledServices},
                                                          {"accessibility_enabled", "0"}}}}},
        {"install_package", "ru.pelmar.vazodudaz"},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        unit.insert(it.key(), it.value());
    return unit;
}

QString SimulatedHeadUnits::secureSetting(const QString &serial, const QString &name) const
{
    return unitRecord(serial)
        .value(QStringLiteral("settings")).toObject()
        .value(QStringLiteral("secure")).toObject()
        .value(name).toString();
}
