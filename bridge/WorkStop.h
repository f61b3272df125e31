#pragma once

#include <atomic>
#include <memory>

// Tells the tools of one piece of work (a scan, an installation) to stop, and why. The main
// thread sets it; the runner on the work's thread reads it. The reason only ever rises.
// - Abandoned: a newer scan replaced this one. Its tools are killed and no further tool is
//   started, except that an `adb start-server` already running is let finish, for a bounded
//   while (see AdbProcessRunner): killed while it starts the server, it could leave the newer
//   scan without one.
// - Quitting: the application quits. Every tool is killed, so that nothing holds the exit.
class WorkStop
{
public:
    enum class Reason { None, Abandoned, Quitting };

    // A piece of work started while the application quits is stopped from the start.
    explicit WorkStop(bool quitting = false)
        : m_reason(quitting ? Reason::Quitting : Reason::None)
    {
    }

    void abandon() { raiseTo(Reason::Abandoned); }
    void quit() { raiseTo(Reason::Quitting); }

    Reason reason() const { return m_reason.load(); }
    bool isStopped() const { return reason() != Reason::None; }

private:
    void raiseTo(Reason reason)
    {
        Reason current = m_reason.load();
        while (current < reason && !m_reason.compare_exchange_weak(current, reason)) {
        }
    }

    std::atomic<Reason> m_reason;
};

// Shared by the owner, which sets it, and the work's runner, which reads it.
using WorkStopFlag = std::shared_ptr<WorkStop>;
