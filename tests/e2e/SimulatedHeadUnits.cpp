#include "e2e/SimulatedHeadUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QThread>

namespace {

headunit_sim::SimulatorProcess::Options simulatorOptions(SimulatedHeadUnits::Route route,
                                                         int timeLimitSeconds)
{
    headunit_sim::SimulatorProcess::Options o;
    o.timeLimitSeconds = timeLimitSeconds;
    o.units = route == SimulatedHeadUnits::Route::RealServer;
    return o;
}

// How long the real server may take to list a unit it was told to connect to.
constexpr int kConnectMs = 15000;

} // namespace

SimulatedHeadUnits::SimulatedHeadUnits(const QJsonObject &configuration, Route route,
                                       int timeLimitSeconds)
    : m_route(route),
      m_process(QStringLiteral(HEADUNIT_SIM_PATH), QJsonDocument(configuration).toJson(),
                simulatorOptions(route, timeLimitSeconds))
{
    if (!m_process.isRunning())
        return;
    // adb adds the terminal type to its shell requests when it knows one; the device does not
    // care, but the recorded requests read the same everywhere without it.
    qunsetenv("TERM");
    if (route == Route::SimulatedServer) {
        qputenv("ADB_SERVER_SOCKET", m_process.serverSocket().toLatin1());
        return;
    }
    m_server = std::make_unique<headunit_sim::RealAdbServer>(QStringLiteral(PELMAR_REAL_ADB));
    if (!m_server->start(&m_startError))
        return;
    qunsetenv("ADB_SERVER_SOCKET");
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_server->port()));
    for (const QJsonValue &unit : configuration.value(QStringLiteral("units")).toArray()) {
        const QJsonObject u = unit.toObject();
        if (u.value(QStringLiteral("plugged")).toBool(true)
            && !connectUnit(u.value(QStringLiteral("serial")).toString(), &m_startError))
            return;
    }
}

SimulatedHeadUnits::~SimulatedHeadUnits()
{
    // Point adb at a port where nothing listens rather than at the default one, so that a
    // stray adb started later cannot start a real server.
    qunsetenv("ANDROID_ADB_SERVER_PORT");
    qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
    if (m_server && !m_server->stop())
        qWarning("the test's adb server still listens on port %d", m_server->port());
    m_process.stop();
}

QString SimulatedHeadUnits::serialOf(const QString &configured) const
{
    return m_route == Route::RealServer ? m_process.unitAddress(configured) : configured;
}

bool SimulatedHeadUnits::connectUnit(const QString &serial, QString *error)
{
    const QString address = m_process.unitAddress(serial);
    const headunit_sim::RealAdbServer::Result r = m_server->adb({QStringLiteral("connect"), address});
    // adb connect exits with 0 whether or not it connected: the listing tells.
    const QDeadlineTimer deadline(kConnectMs);
    while (m_server->stateOf(address).isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    if (m_server->stateOf(address).isEmpty()) {
        if (error)
            *error = QStringLiteral("the adb server does not list %1 (%2): %3")
                         .arg(serial, address, QString::fromLocal8Bit(r.out + r.err));
        return false;
    }
    m_connected.append(serial);
    return true;
}

bool SimulatedHeadUnits::command(const QString &line, QString *error)
{
    if (!m_process.command(line, error))
        return false;
    const QStringList words = line.simplified().split(u' ');
    if (m_route == Route::RealServer && words.value(0) == u"plug"
        && !m_connected.contains(words.value(1)))
        return connectUnit(words.value(1), error);
    return true;
}

QJsonObject SimulatedHeadUnits::headUnit(const QString &serial, const QString &enabledServices,
                                         const QJsonObject &extra)
{
    // The Li Auto unit of the guide is the simulator's "android11" profile (its properties,
    // screen and launcher package). It announces only shell_v2 and cmd here, so that adb installs
    // through exec:cmd as on units of Android 7 to 9; android11() gives what its adbd announces.
    QJsonObject unit{
        {"serial", serial},
        {"state", "device"},
        {"profile", "android11"},
        {"features", QJsonArray{"shell_v2", "cmd"}},
        {"settings", QJsonObject{{"secure", QJsonObject{{"enabled_accessibility_services", enabledServices},
                                                          {"accessibility_enabled", "0"}}}}},
        {"install_package", "ru.pelmar.vazodudaz"},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        unit.insert(it.key(), it.value());
    // Another profile brings its own features, unless extra names them too.
    if (extra.contains("profile") && !extra.contains("features"))
        unit.remove("features");
    return unit;
}

QJsonObject SimulatedHeadUnits::android11()
{
    return {{"features", QJsonArray{"shell_v2", "cmd", "stat_v2", "ls_v2", "fixed_push_mkdir", "abb",
                                    "fixed_push_symlink_timestamp", "abb_exec"}}};
}

QString SimulatedHeadUnits::secureSetting(const QString &serial, const QString &name) const
{
    return unitRecord(serial)
        .value(QStringLiteral("settings")).toObject()
        .value(QStringLiteral("secure")).toObject()
        .value(name).toString();
}
