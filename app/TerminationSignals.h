#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// The signals with which a desktop ends a program: SIGTERM (logout, shutdown, `kill`), SIGINT
// (Ctrl+C in the terminal it was started from) and SIGHUP (that terminal closed). Without a
// handler each of them ends the process on the spot, and the tools it runs (adb) are left
// running without it.
//
// While an object of this class lives, those signals are caught and reported to onSignal on
// the thread that made the object, from its event loop, one call per signal received. The
// handler itself only writes the signal's number into a pipe (the one thing a signal handler
// may safely do); a QSocketNotifier on the pipe's other end makes the call. A signal mask and
// signalfd would do the same without a handler, but the mask would be inherited by every tool
// started after it, and such a tool could no longer be ended with those signals.
//
// Only one object may live at a time. Destroying it puts back the handlers it replaced, so a
// signal that comes after it is gone (while the program winds down) has its usual effect.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal,
                                QObject *parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isWatching() const { return m_notifier != nullptr; }

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};
