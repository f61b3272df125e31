#pragma once

#include "bridge/CommandRunner.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTest>

// A command runner that answers from a table and records every argument vector, for tests of
// the scan and the installation that need no process at all. Repeated calls with the same
// vector take the queued answers in order; the last one stays.
//
// A vector with no answer gets what adb gives for a command it cannot carry out, an error
// text and status 1, never a silent success; it is recorded in unscriptedCalls, and the
// runner fails the test for it when it goes. A test that means an error scripts it.
class ScriptedRunner final : public CommandRunner
{
public:
    ScriptedRunner() = default;
    ScriptedRunner(const ScriptedRunner &) = delete;
    ScriptedRunner &operator=(const ScriptedRunner &) = delete;
    ~ScriptedRunner() override
    {
        if (unscriptedCalls.isEmpty())
            return;
        QStringList shown;
        for (const QStringList &call : std::as_const(unscriptedCalls))
            shown.append(call.join(QLatin1Char(' ')));
        const QByteArray message =
            "calls that no answer was scripted for: " + shown.join(QStringLiteral("; ")).toUtf8();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }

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
        if (queue.isEmpty()) {
            unscriptedCalls.append(arguments);
            return {1, QStringLiteral("error: no answer scripted for: ")
                           + arguments.join(QLatin1Char(' ')) + QLatin1Char('\n')};
        }
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }

    QList<QStringList> calls;
    QList<QStringList> unscriptedCalls;

private:
    QHash<QString, QList<CommandResult>> m_answers;
};
