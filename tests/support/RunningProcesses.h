#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The processes running on this machine (Linux: read from /proc) whose command line, its
// arguments separated by NUL bytes, matches; each as "PID command line". Tests use it to see
// that nothing they started is left running.
QStringList runningProcesses(const std::function<bool(const QByteArray &commandLine)> &matches);

// The processes started from a program in this folder: a fixture's adb and what it left.
QStringList processesStartedFrom(const QString &folder);
