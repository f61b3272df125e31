#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <mutex>
#include <optional>

// Another program's adb server of another version, as far as a client can tell: it answers
// `host:version` with its own version and, to `host:kill`, OKAY, then goes (its port free
// again). Every request it gets is kept, and when the first connection came. It serves on a
// thread of its own, so that it answers while the test's main thread waits. It listens on
// 127.0.0.1 unless told another address.
class OtherVersionServer final
{
public:
    OtherVersionServer(quint16 port, int version,
                       const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
        : m_listener(new Listener(version))
    {
        m_listener->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_listener, [this, port, address] { m_listener->listenOn(address, port); },
            Qt::BlockingQueuedConnection);
    }
    ~OtherVersionServer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    OtherVersionServer(const OtherVersionServer &) = delete;
    OtherVersionServer &operator=(const OtherVersionServer &) = delete;

    bool isListening() const { return m_listener->isListening(); }
    QList<QByteArray> requests() const { return m_listener->requests(); }
    std::optional<std::chrono::steady_clock::time_point> firstConnectionAt() const
    {
        return m_listener->firstConnectionAt();
    }

private:
    class Listener final : public QObject
    {
    public:
        explicit Listener(int version) : m_version(version), m_server(new QTcpServer(this))
        {
            QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        void listenOn(const QHostAddress &address, quint16 port)
        {
            const bool listening = m_server->listen(address, port);
            const std::lock_guard lock(m_mutex);
            m_listening = listening;
        }
        bool isListening() const
        {
            const std::lock_guard lock(m_mutex);
            return m_listening;
        }
        QList<QByteArray> requests() const
        {
            const std::lock_guard lock(m_mutex);
            return m_requests;
        }
        std::optional<std::chrono::steady_clock::time_point> firstConnectionAt() const
        {
            const std::lock_guard lock(m_mutex);
            return m_firstConnectionAt;
        }

    private:
        void accept()
        {
            {
                const std::lock_guard lock(m_mutex);
                if (!m_firstConnectionAt)
                    m_firstConnectionAt = std::chrono::steady_clock::now();
            }
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        }
        void read(QTcpSocket *socket)
        {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            if (buffer.size() < 4)
                return;
            const int length = buffer.left(4).toInt(nullptr, 16);
            if (buffer.size() < 4 + length)
                return;
            const QByteArray request = buffer.mid(4, length);
            m_buffers.remove(socket);
            {
                const std::lock_guard lock(m_mutex);
                m_requests.append(request);
            }
            if (request == "host:version") {
                const QByteArray version = QByteArray::number(m_version, 16).rightJustified(4, '0');
                socket->write("OKAY0004" + version);
            } else if (request == "host:kill") {
                socket->write("OKAY");
                m_server->close();
                const std::lock_guard lock(m_mutex);
                m_listening = false;
            } else {
                socket->write("FAIL0004nope");
            }
            socket->disconnectFromHost();
        }

        const int m_version;
        QTcpServer *m_server;
        QHash<QTcpSocket *, QByteArray> m_buffers;
        mutable std::mutex m_mutex;
        bool m_listening = false;
        QList<QByteArray> m_requests;
        std::optional<std::chrono::steady_clock::time_point> m_firstConnectionAt;
    };

    QThread m_thread;
    Listener *m_listener;
};

// Asks whatever listens on the loopback port for its version, as a client does first: the
// version it answers, or -1 when nothing answers as an adb server.
inline int askServerVersion(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return -1;
    socket.write("000chost:version");
    QByteArray reply;
    while (reply.size() < 12 && socket.waitForReadyRead(2000))
        reply += socket.readAll();
    if (reply.size() < 12 || !reply.startsWith("OKAY0004"))
        return -1;
    bool ok = false;
    const int version = reply.mid(8, 4).toInt(&ok, 16);
    return ok ? version : -1;
}
