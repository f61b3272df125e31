#include "e2e/SimulatedHeadUnits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

SimulatedHeadUnits::SimulatedHeadUnits(const QJsonObject &configuration, int timeLimitSeconds)
{
    QFile config(m_dir.filePath(QStringLiteral("units.json")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_startError = QStringLiteral("cannot write the configuration");
        return;
    }
    config.write(QJsonDocument(configuration).toJson());
    config.close();

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(HEADUNIT_SIM_PATH),
                    {QStringLiteral("--config"), config.fileName(), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--record"),
                     m_dir.filePath(QStringLiteral("record.json")), QStringLiteral("--time-limit"),
                     QString::number(timeLimitSeconds)});
    if (!m_process.waitForStarted(10000)) {
        m_startError = m_process.errorString();
        return;
    }
    while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
        if (!m_process.canReadLine())
            continue;
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT ")) {
            m_port = line.mid(5).toInt();
            break;
        }
    }
    if (m_port <= 0) {
        m_startError = QStringLiteral("the simulator printed no port");
        return;
    }
    qputenv("ADB_SERVER_SOCKET", QByteArray("tcp:127.0.0.1:") + QByteArray::number(m_port));
    // adb adds the terminal type to its shell requests when it knows one; the device does not
    // care, but the recorded requests read the same everywhere without it.
    qunsetenv("TERM");
}

SimulatedHeadUnits::~SimulatedHeadUnits()
{
    // Point adb at a port where nothing listens rather than at the default one, so that a
    // stray adb started later cannot start a real server.
    qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QJsonObject SimulatedHeadUnits::record() const
{
    QFile file(m_dir.filePath(QStringLiteral("record.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject SimulatedHeadUnits::unitRecord(const QString &serial) const
{
    return record().value(QStringLiteral("units")).toObject().value(serial).toObject();
}

QString SimulatedHeadUnits::secureSetting(const QString &serial, const QString &name) const
{
    return unitRecord(serial)
        .value(QStringLiteral("settings")).toObject()
        .value(QStringLiteral("secure")).toObject()
        .value(name).toString();
}

QStringList SimulatedHeadUnits::requestServices(const QString &serial) const
{
    QStringList services;
    for (const QJsonValue &request : record().value(QStringLiteral("requests")).toArray()) {
        const QJsonObject r = request.toObject();
        if (r.value(QStringLiteral("serial")).toString() == serial)
            services.append(r.value(QStringLiteral("service")).toString());
    }
    return services;
}
