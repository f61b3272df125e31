#include "Options.h"

#include "Log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace bench {

QString Options::tool() const
{
    return QDir(resources).filePath(QStringLiteral("adb"));
}

QString Options::apk() const
{
    return QDir(resources).filePath(QStringLiteral("PelmarVazodudaz.apk"));
}

bool Options::wants(const char *figure) const
{
    return only.isEmpty() || only.contains(QLatin1String(figure));
}

Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption repsOpt(QStringLiteral("reps"), QStringLiteral("Repetitions."),
                                     QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption smokeOpt(QStringLiteral("smoke"),
                                      QStringLiteral("One repetition, small sizes."));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("Scratch folder."),
                                     QStringLiteral("dir"));
    const QCommandLineOption explainOpt(
        QStringLiteral("explain"),
        QStringLiteral("Per command line: AdbProcessRunner against a bare posix_spawn."));
    const QCommandLineOption onlyOpt(
        QStringLiteral("only"),
        QStringLiteral("Run only these figures, comma-separated: scan1, scan4, install, scan1-server, install-server, removal, follow, wifi, pair, link-scan, digest, startup."),
        QStringLiteral("names"));
    const QCommandLineOption traceOpt(
        QStringLiteral("trace-stalls"),
        QStringLiteral("Say on stderr every stretch between two main-thread events with more "
                       "main-thread CPU time than this."),
        QStringLiteral("ms"));
    parser.addOptions({repsOpt, smokeOpt, workOpt, explainOpt, onlyOpt, traceOpt});
    parser.process(app);

    Options options;
    options.smoke = parser.isSet(smokeOpt);
    options.reps = options.smoke ? 1 : std::max(1, parser.value(repsOpt).toInt());
    options.explain = parser.isSet(explainOpt);
    options.traceStallsMs = parser.value(traceOpt).toDouble();
    options.work = parser.value(workOpt);
    options.only = parser.value(onlyOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (options.work.isEmpty() || !QDir().mkpath(options.work))
        fail(QStringLiteral("--work names no usable folder"));
    if (!QFileInfo(options.tool()).isExecutable())
        fail(QStringLiteral("no adb in ") + options.resources);
    return options;
}

} // namespace bench
