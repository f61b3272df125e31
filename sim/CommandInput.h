// Reads command lines from a file descriptor (the simulator's standard input) on a thread of
// its own and hands each non-empty line, without its line break, to a handler, until the input
// ends or stop() is called.
#pragma once

#include <QByteArray>

#include <functional>
#include <thread>

namespace headunit_sim {

class CommandInput
{
public:
    using Handler = std::function<void(const QByteArray &line)>;

    CommandInput(int fd, Handler handler);
    // Calls stop().
    ~CommandInput();

    CommandInput(const CommandInput &) = delete;
    CommandInput &operator=(const CommandInput &) = delete;

    // Ends the reading (a line being handled is finished first) and waits for the thread.
    void stop();

private:
    void run();

    int m_fd;
    Handler m_handler;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace headunit_sim
