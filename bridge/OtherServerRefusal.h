#pragma once

#include "bridge/CommandRunner.h"

#include <QString>

#include <optional>

// A command that the installer's gate did not let run: the adb server on the port is another
// program's, of another protocol version than the carried client's, which that client would
// kill (it sends `host:kill` and starts its own). The refusal is a result of its own, with a
// status no process gives and words of the installer's, so that no road takes it for what a
// unit or the tool said.

// The status of a command that the gate did not let run.
inline constexpr qint32 kGateRefusedStatus = -2;

// The text of a command refused because the server on the port speaks another protocol version
// than the carried client (the version is the server's).
QString otherServerRefusal(int version);
// The server's version when the result is the gate's refusal of that kind.
std::optional<int> otherServerVersionOf(const CommandResult &result);

// One road's commands, in front of the gate: they run until one is refused; from then on none
// runs, and each gets that refusal again. A server replaced under a road stays replaced for the
// rest of it, and every answer the road reads after the refusal is the refusal, never a text
// that could pass for a unit's.
class StopAtOtherServer final : public CommandRunner
{
public:
    explicit StopAtOtherServer(CommandRunner &gate) : m_gate(gate) {}

    CommandResult run(const QStringList &arguments) override;

    // The version of the other program's server that a refusal named, once one came.
    std::optional<int> otherServerVersion() const;

private:
    CommandRunner &m_gate;
    std::optional<CommandResult> m_refusal;
};
