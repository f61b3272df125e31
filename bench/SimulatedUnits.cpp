#include "SimulatedUnits.h"

#include "Log.h"
#include "Product.h"

#include <QJsonDocument>
#include <QJsonObject>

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

Simulator::Simulator(const QString &name, const QJsonArray &units)
    : m_process(QStringLiteral(BENCH_SIM_PATH),
                QJsonDocument(QJsonObject{{QStringLiteral("units"), units}}).toJson(),
                headunit_sim::SimulatorProcess::Options{0, false, {}})
{
    if (!m_process.isRunning())
        fail(QStringLiteral("headunit-sim (%1): %2").arg(name, m_process.startError()));
    socket = m_process.serverSocket();
    qputenv("ADB_SERVER_SOCKET", socket.toLatin1());
}

void Simulator::command(const QString &line)
{
    QString error;
    if (!m_process.command(line, &error))
        fail(QStringLiteral("headunit-sim refused \"%1\": %2").arg(line, error));
}

Simulator::~Simulator()
{
    m_process.stop();
    qunsetenv("ADB_SERVER_SOCKET");
}

} // namespace bench
