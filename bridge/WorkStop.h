#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// Tells the tools of one piece of work (a scan, an installation) to stop, and why. The main
// thread sets it; the runner on the work's thread reads it. The reason only ever rises.
// - Abandoned: a newer scan replaced this one. Its tools are killed and no further tool is
//   started, except that an `adb start-server` already running is let finish, for a bounded
//   while (see AdbProcessRunner): killed while it starts the server, it could leave the newer
//   scan without one.
// - Quitting: the application quits. Every tool is killed, so that nothing holds the exit.
// A piece of work may also be given a deadline (the last commands while the application
// quits): once it has passed, the work is stopped as if quitting.
class WorkStop
{
public:
    enum class Reason { None, Abandoned, Quitting };
    using Clock = std::chrono::steady_clock;

    // A piece of work started while the application quits is stopped from the start.
    explicit WorkStop(bool quitting = false)
        : m_reason(quitting ? Reason::Quitting : Reason::None)
    {
    }
    explicit WorkStop(Clock::time_point deadline) : m_reason(Reason::None), m_deadline(deadline)
    {
    }

    void abandon() { raiseTo(Reason::Abandoned); }
    void quit() { raiseTo(Reason::Quitting); }

    Reason reason() const
    {
        const Reason reason = m_reason.load();
        if (m_deadline && reason != Reason::Quitting && Clock::now() >= *m_deadline)
            return Reason::Quitting;
        return reason;
    }
    bool isStopped() const { return reason() != Reason::None; }

private:
    void raiseTo(Reason reason)
    {
        Reason current = m_reason.load();
        while (current < reason && !m_reason.compare_exchange_weak(current, reason)) {
        }
    }

    std::atomic<Reason> m_reason;
    const std::optional<Clock::time_point> m_deadline;
};

// Shared by the owner, which sets it, and the work's runner, which reads it.
using WorkStopFlag = std::shared_ptr<WorkStop>;
