#pragma once

#include "bridge/LinkOutcome.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

// The installer's own link to one paired unit in «Отладка по Wi-Fi»: the pairing helper's
// `link` mode as a child process (bridge/LinkStateLine.h has what it says), started and read on
// the thread that owns this (the main thread). The helper is an adb server for that one unit on
// a port of 127.0.0.1 of its own; the installer's gate for the unit points the carried client
// there.
//
// The helper ends at EOF on its standard input: end() closes it, waits, then terminates and
// kills, within kEndBoundMs in all; should the installer die, the kernel closes the pipe, and
// on Linux it is sent SIGTERM besides. A helper that ends by itself (it crashed, or could not
// start) is started again after a pause, until end(): kRestartPauseMs at first, doubled at each
// end up to kLongestRestartPauseMs, and back to the first once the unit was linked.
class LinkProcess final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEndBoundMs = 600;
    static constexpr int kRestartPauseMs = 1000;
    static constexpr int kLongestRestartPauseMs = 16000;

    // arguments: the helper's (linkArguments); address: the unit's serial on the link.
    LinkProcess(QString helperPath, QStringList arguments, QString address,
             QObject *parent = nullptr);
    ~LinkProcess() override;

    LinkProcess(const LinkProcess &) = delete;
    LinkProcess &operator=(const LinkProcess &) = delete;

    void start();
    void end();

    const QString &address() const { return m_address; }
    // The helper's port, once it said it; until it ends.
    std::optional<int> port() const { return m_port; }
    // The unit let the installer's key in, and has not gone since.
    bool isLinked() const { return m_linked; }

signals:
    void portKnown(int port);
    void linked();
    void down(LinkOutcome why);
    // The helper ended by itself or could not start: the port is gone.
    void ended();

private:
    void readLines();
    void processEnded();

    QString m_helperPath;
    QStringList m_arguments;
    QString m_address;
    QProcess *m_process = nullptr;
    QByteArray m_pending;
    std::optional<int> m_port;
    bool m_linked = false;
    bool m_ending = false;
    int m_nextPauseMs = kRestartPauseMs;
};
