// readUnitAnswer(command, result): what a unit's answer to one command means. Input: the
// command's number (UnitCommand, taken modulo their count) and the exit status on the first
// line, the output after it.

#include "FuzzSupport.h"

#include "bridge/TextRules.h"
#include "bridge/UnitAnswer.h"

#include <algorithm>

namespace {

constexpr int kCommandCount = int(UnitCommand::Connect) + 1;

bool hasLine(const QString &text, const QString &wanted)
{
    const QStringList lines = splitLines(text);
    return std::any_of(lines.begin(), lines.end(),
                       [&wanted](const QString &line) { return trimmedText(line) == wanted; });
}

bool hasLineStarting(const QString &text, const QString &start)
{
    const QStringList lines = splitLines(text);
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const QString &line) { return trimmedText(line).startsWith(start); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [head, output] = fuzzHeadAndRest(fuzzText(data, size));
    const QStringList numbers = head.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int commandNumber = numbers.isEmpty() ? 0 : numbers.at(0).toInt();
    const int status = numbers.size() < 2 ? 0 : numbers.at(1).toInt();
    const auto command = UnitCommand(((commandNumber % kCommandCount) + kCommandCount) % kCommandCount);

    const UnitAnswer answer = readUnitAnswer(command, CommandResult{status, output});
    const QByteArray shown = "command " + QByteArray::number(int(command)) + " status "
                             + QByteArray::number(status) + "\noutput " + fuzzShown(output)
                             + "\nverdict " + QByteArray::number(int(answer.verdict)) + " reason "
                             + QByteArray::number(int(answer.reason)) + " code "
                             + fuzzShown(answer.code);

    // The words are the output as it came, trimmed; a refusal has some.
    FUZZ_CHECK(answer.words == trimmedText(output), shown);
    if (answer.verdict == UnitVerdict::Refused)
        FUZZ_CHECK(!answer.words.isEmpty(), shown);
    // A code comes only with the package manager's refusal.
    if (!answer.code.isEmpty())
        FUZZ_CHECK(answer.verdict == UnitVerdict::Refused
                       && (answer.reason == RefusalReason::PackageManager
                           || answer.reason == RefusalReason::NotInstalled),
                   shown);
    // The package manager's work is done only on its "Success", and never beside its
    // "Failure [": a status of 0 proves nothing on a unit without the shell protocol v2.
    if (answer.done() && (command == UnitCommand::Install || command == UnitCommand::Uninstall)) {
        FUZZ_CHECK(status == 0 && hasLine(output, QStringLiteral("Success")), shown);
        FUZZ_CHECK(!hasLineStarting(output, QStringLiteral("Failure [")), shown);
    }
    // The runner's own failures say nothing of a unit.
    if (status < 0 && command != UnitCommand::Listing && command != UnitCommand::Connect)
        FUZZ_CHECK(answer.verdict == UnitVerdict::Unknown, shown);
    // Only a connect says what it connected.
    if (command != UnitCommand::Connect)
        FUZZ_CHECK(answer.connect == ConnectOutcome::Unknown, shown);
    // The same answer read twice is read alike.
    const UnitAnswer again = readUnitAnswer(command, CommandResult{status, output});
    FUZZ_CHECK(again.verdict == answer.verdict && again.reason == answer.reason
                   && again.code == answer.code,
               shown);
    return 0;
}
