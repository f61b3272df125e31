// A stand-in for adb that answers from a script. It lives as "adb" in a test's resource
// directory, beside "adb-script.json", and appends every argument vector it is called with to
// "adb-calls.jsonl" in the same folder.
//
// Script: {"rules": [RULE, ...]}; the first rule whose "args" equal the arguments (or whose
// "prefix" begins them) answers. A rule holds "status", "stdout", "stderr" (texts; "stdoutHex"
// for raw bytes), "stdoutRepeat" (write stdout that many times), "sleepMs", "signal" (kill
// itself with that signal after writing), and "then": a list of further answers for the
// second, third, ... call with the same arguments (the last one stays). Unmatched calls answer
// nothing with status 0, unless the script says "strict": true: then an unmatched call is
// written to "adb-unmatched.jsonl", complains on standard error and exits with status 99, and
// the test's fixture fails the test for it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

QStringList toStrings(const QJsonArray &array)
{
    QStringList strings;
    for (const QJsonValue &value : array)
        strings.append(value.toString());
    return strings;
}

bool matches(const QJsonObject &rule, const QStringList &arguments)
{
    if (rule.contains(QStringLiteral("args")))
        return toStrings(rule.value(QStringLiteral("args")).toArray()) == arguments;
    if (rule.contains(QStringLiteral("prefix"))) {
        const QStringList prefix = toStrings(rule.value(QStringLiteral("prefix")).toArray());
        return arguments.mid(0, prefix.size()) == prefix;
    }
    return false;
}

int earlierCalls(const QString &callsPath, const QStringList &arguments)
{
    QFile calls(callsPath);
    if (!calls.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    while (!calls.atEnd()) {
        const QJsonArray call = QJsonDocument::fromJson(calls.readLine()).array();
        if (toStrings(call) == arguments)
            ++count;
    }
    return count;
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QDir here(QCoreApplication::applicationDirPath());
    const QString callsPath = here.filePath(QStringLiteral("adb-calls.jsonl"));

    const int previous = earlierCalls(callsPath, arguments);
    {
        QFile calls(callsPath);
        if (calls.open(QIODevice::Append)) {
            calls.write(QJsonDocument(QJsonArray::fromStringList(arguments))
                            .toJson(QJsonDocument::Compact));
            calls.write("\n");
        }
    }

    QFile scriptFile(here.filePath(QStringLiteral("adb-script.json")));
    QJsonObject script;
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QJsonDocument::fromJson(scriptFile.readAll()).object();
    const QJsonArray rules = script.value(QStringLiteral("rules")).toArray();

    for (const QJsonValue &value : std::as_const(rules)) {
        QJsonObject rule = value.toObject();
        if (!matches(rule, arguments))
            continue;
        const QJsonArray later = rule.value(QStringLiteral("then")).toArray();
        if (previous > 0 && !later.isEmpty())
            rule = later.at(std::min<qsizetype>(previous - 1, later.size() - 1)).toObject();

        if (rule.contains(QStringLiteral("sleepMs"))) {
            const int sleepMs = std::max(0, rule.value(QStringLiteral("sleepMs")).toInt());
            QThread::msleep(static_cast<unsigned long>(sleepMs));
        }
        QByteArray out = rule.contains(QStringLiteral("stdoutHex"))
            ? QByteArray::fromHex(rule.value(QStringLiteral("stdoutHex")).toString().toLatin1())
            : rule.value(QStringLiteral("stdout")).toString().toUtf8();
        const int repeat = rule.value(QStringLiteral("stdoutRepeat")).toInt(1);
        if (repeat > 1)
            out = out.repeated(repeat);
        writeAll(STDOUT_FILENO, out);
        writeAll(STDERR_FILENO, rule.value(QStringLiteral("stderr")).toString().toUtf8());
        if (rule.contains(QStringLiteral("signal")))
            ::kill(::getpid(), rule.value(QStringLiteral("signal")).toInt());
        return rule.value(QStringLiteral("status")).toInt();
    }

    if (script.value(QStringLiteral("strict")).toBool()) {
        QFile unmatched(here.filePath(QStringLiteral("adb-unmatched.jsonl")));
        if (unmatched.open(QIODevice::Append)) {
            unmatched.write(QJsonDocument(QJsonArray::fromStringList(arguments))
                                .toJson(QJsonDocument::Compact));
            unmatched.write("\n");
        }
        writeAll(STDERR_FILENO, "fake-adb: no rule for this call\n");
        return 99;
    }
    return 0;
}
