#pragma once

#include "bridge/CommandRunner.h"

class ServerOwnership;

// Passes every command on to another runner; when a start-server says that it started the
// server, tells the ownership at once, on the same thread, before any other command runs, so
// that the watch on that server is opened before another program could have replaced it.
class OwnServerNoticingRunner final : public CommandRunner
{
public:
    OwnServerNoticingRunner(CommandRunner &inner, ServerOwnership &ownership)
        : m_inner(inner), m_ownership(ownership)
    {
    }

    CommandResult run(const QStringList &arguments) override;

private:
    CommandRunner &m_inner;
    ServerOwnership &m_ownership;
};
