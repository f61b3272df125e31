#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace bench {

// What the command line asks for, and where the installer's own files are.
struct Options
{
    int reps = 7;
    bool smoke = false;
    bool explain = false;
    // Above 0: say every stretch of more main-thread CPU time than this (StallTrace).
    double traceStallsMs = 0;
    QString work;
    QStringList only; // empty: every figure
    QString resources = QStringLiteral(BENCH_RESOURCE_DIR);

    QString tool() const;
    QString apk() const;
    bool wants(const char *figure) const;
};

// Parses the application's arguments (exits on --help); fails the bench without a usable
// scratch folder or without the adb the build carries.
Options parseOptions(const QCoreApplication &app);

} // namespace bench
