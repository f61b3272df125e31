#pragma once

#include "bridge/CommandRunner.h"

#include <QHash>
#include <QList>
#include <QStringList>

// A command runner that answers from a table and records every argument vector, for tests of
// the scan and the installation that need no process at all. Repeated calls with the same
// vector take the queued answers in order; the last one stays.
class ScriptedRunner final : public CommandRunner
{
public:
    void answer(const QStringList &arguments, CommandResult result)
    {
        m_answers[arguments.join(QChar(0x1F))].append(std::move(result));
    }
    void answer(const QStringList &arguments, const QString &output)
    {
        answer(arguments, CommandResult{0, output});
    }

    CommandResult run(const QStringList &arguments) override
    {
        calls.append(arguments);
        QList<CommandResult> &queue = m_answers[arguments.join(QChar(0x1F))];
        if (queue.isEmpty())
            return {};
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }

    QList<QStringList> calls;

private:
    QHash<QString, QList<CommandResult>> m_answers;
};
