// The listening side: accepts loopback connections, runs each one on its own
// thread, and stops on SIGTERM/SIGINT, on the time limit, or on host:kill
// when asked to.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace headunit_sim {

class Simulator;
struct Worker;

class AdbServer
{
public:
    explicit AdbServer(Simulator &sim);
    ~AdbServer();

    // Binds 127.0.0.1:port (0 = any free port). Never binds another address.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_port; }

    void setExitOnKill(bool on) { m_exitOnKill = on; }

    // Serves until stopped; timeLimitSeconds <= 0 means no limit. Returns a
    // short reason for stopping.
    QString run(double timeLimitSeconds);

    // Makes SIGTERM and SIGINT wake run() and end it.
    static void installSignalHandlers();

private:
    void wake();
    void reap(bool all);

    Simulator &m_sim;
    int m_listenFd = -1;
    quint16 m_port = 0;
    bool m_exitOnKill = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace headunit_sim
