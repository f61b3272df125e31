// One simulated unit on the network: a TCP port of 127.0.0.1 on which it speaks the adb
// daemon's side of the transport (UnitSession) to every adb server that connects (as adbd, it
// keeps several connections at once), with the
// services of the simulator's server mode behind each stream, and the unit's life (plugged in
// or not, offline, rebooting) and the keys it has accepted.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace headunit_sim {

class Simulator;
struct UnitConnection;

class UnitEndpoint
{
public:
    struct Setup
    {
        QString serial;
        QByteArray banner;
        quint16 port = 0;          // 0: a free one
        bool requireAuth = false;  // the unit asks for the server's key
        bool answerConnect = true; // false: offline, CNXN is never answered
        bool plugged = true;       // listens from the start
    };

    UnitEndpoint(Simulator &sim, Setup setup);
    ~UnitEndpoint();
    UnitEndpoint(const UnitEndpoint &) = delete;
    UnitEndpoint &operator=(const UnitEndpoint &) = delete;

    // Takes the port (listening when plugged in); false with *error when it cannot.
    bool start(QString *error);
    quint16 port() const { return m_setup.port; }
    QString serial() const { return m_setup.serial; }

    // The commands; each answers why it was refused, or an empty text once it has been applied.
    // plug: listens again. unplug: the connection ends and the port stops listening.
    QString plug();
    QString unplug();
    // Stores the key the unit is asking about and lets the server in.
    QString authorize();
    // Forgets every stored key; the connection ends (adbd restarts) and the next one is asked.
    QString revoke();
    // The connection ends; the next one is accepted and never answered.
    QString goOffline();
    // The connection ends and the port stops listening for ms milliseconds.
    QString reboot(int ms);

    // Ends everything: at the simulator's exit.
    void stop();

    // For the record: "listening", "connected", "asking", "online", "offline", "unplugged",
    // "rebooting"; and how many keys are stored.
    QString status() const;
    int storedKeys() const;

private:
    bool listenLocked(QString *error);
    // Called with lock held; lets it go while the accepting thread ends.
    void stopListening(std::unique_lock<std::mutex> &lock);
    // Every connection, taken out to be dropped.
    std::vector<std::shared_ptr<UnitConnection>> takeConnectionsLocked();
    static void dropAll(const std::vector<std::shared_ptr<UnitConnection>> &connections);
    void acceptLoop(int listenFd);
    void vanish();
    static void drop(const std::shared_ptr<UnitConnection> &connection);
    bool verifyWithStoredKeys(const QByteArray &token, const QByteArray &signature);

    Simulator &m_sim;
    Setup m_setup;

    mutable std::mutex m_mutex; // everything below except the keys
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::vector<std::shared_ptr<UnitConnection>> m_connections;
    bool m_rebooting = false;
    bool m_stopping = false;
    std::condition_variable m_rebootWake;
    std::thread m_rebootThread;
    bool m_vanishing = false;
    std::thread m_vanishThread;

    mutable std::mutex m_keysMutex; // taken last, never while waiting
    QList<QByteArray> m_keys;
};

} // namespace headunit_sim
