#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// A headunit-sim process of its own, on a free loopback port, serving the units of a
// configuration. While it lives, ADB_SERVER_SOCKET points every adb that this process starts
// at it (that form of the variable never starts a real adb server). It is stopped, and waited
// for, when the object goes.
class SimulatedHeadUnits
{
public:
    explicit SimulatedHeadUnits(const QJsonObject &configuration, int timeLimitSeconds = 120);
    ~SimulatedHeadUnits();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString startError() const { return m_startError; }

    // The simulator's record: every request, and each unit's settings, packages and launches.
    QJsonObject record() const;
    QJsonObject unitRecord(const QString &serial) const;
    QString secureSetting(const QString &serial, const QString &name) const;
    QStringList requestServices(const QString &serial) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_startError;
};
