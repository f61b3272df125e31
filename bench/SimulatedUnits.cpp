#include "SimulatedUnits.h"

#include "Log.h"
#include "Product.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace bench {

namespace {

QJsonObject headUnit(const QString &serial)
{
    return QJsonObject{
        {QStringLiteral("serial"), serial},
        {QStringLiteral("state"), QStringLiteral("device")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("LI_AUTO")},
                     {QStringLiteral("ro.product.model"), QStringLiteral("HU_SS2MAX")},
                     {QStringLiteral("ro.build.version.release"), QStringLiteral("11")},
                     {QStringLiteral("ro.build.version.sdk"), QStringLiteral("30")},
                     {QStringLiteral("ro.build.display.id"), QStringLiteral("LI-OS 5.2.1")}}},
        {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1920x720")},
        {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")},
        {QStringLiteral("packages"), QJsonArray{QStringLiteral("com.liauto.launcher")}},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("secure"),
                      QJsonObject{{QStringLiteral("enabled_accessibility_services"),
                                   QStringLiteral("com.liauto.voice/com.liauto.voice.VoiceService")},
                                  {QStringLiteral("accessibility_enabled"), QStringLiteral("0")}}}}},
        {QStringLiteral("install_package"), kPackage},
    };
}

} // namespace

QJsonArray headUnits(int count)
{
    QJsonArray units;
    for (int i = 1; i <= count; ++i)
        units.append(headUnit(QStringLiteral("HU%1BENCH").arg(i)));
    return units;
}

namespace {

headunit_sim::SimulatorProcess::Options simulatorOptions(bool throughServer)
{
    headunit_sim::SimulatorProcess::Options o;
    o.timeLimitSeconds = 0;
    o.record = false;
    o.units = throughServer;
    return o;
}

} // namespace

Simulator::Simulator(const QString &name, const QJsonArray &units, bool throughServer,
                     const QString &tool)
    : m_process(QStringLiteral(BENCH_SIM_PATH),
                QJsonDocument(QJsonObject{{QStringLiteral("units"), units}}).toJson(),
                simulatorOptions(throughServer))
{
    if (!m_process.isRunning())
        fail(QStringLiteral("headunit-sim (%1): %2").arg(name, m_process.startError()));
    if (!throughServer) {
        socket = m_process.serverSocket();
        qputenv("ADB_SERVER_SOCKET", socket.toLatin1());
        scriptEnvironment = QStringLiteral("export ADB_SERVER_SOCKET='%1'\n").arg(socket);
        return;
    }
    m_server = std::make_unique<headunit_sim::RealAdbServer>(tool);
    QString error;
    if (!m_server->start(&error))
        fail(QStringLiteral("adb server (%1): %2").arg(name, error));
    qunsetenv("ADB_SERVER_SOCKET");
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_server->port()));
    scriptEnvironment = QStringLiteral("unset ADB_SERVER_SOCKET\nexport ANDROID_ADB_SERVER_PORT=%1\n")
                            .arg(m_server->port());
    for (const QJsonValue &unit : units) {
        const QString address = serialOf(unit.toObject().value(QStringLiteral("serial")).toString());
        m_server->adb({QStringLiteral("connect"), address});
        // adb connect exits with 0 whatever happened; the listing tells.
        for (int i = 0; i < 300 && m_server->stateOf(address) != u"device"; ++i)
            QThread::msleep(50);
        if (m_server->stateOf(address) != u"device")
            fail(QStringLiteral("adb server (%1): %2 is not listed as a device").arg(name, address));
    }
}

QString Simulator::serialOf(const QString &configured) const
{
    return m_server ? m_process.unitAddress(configured) : configured;
}

void Simulator::command(const QString &line)
{
    QString error;
    if (!m_process.command(line, &error))
        fail(QStringLiteral("headunit-sim refused \"%1\": %2").arg(line, error));
}

Simulator::~Simulator()
{
    if (m_server && !m_server->stop())
        fail(QStringLiteral("the bench's adb server still listens on port %1").arg(m_server->port()));
    m_process.stop();
    qunsetenv("ADB_SERVER_SOCKET");
    qunsetenv("ANDROID_ADB_SERVER_PORT");
}

} // namespace bench
