#include "BenchWindow.h"
#include "Clock.h"
#include "Log.h"
#include "Options.h"
#include "Product.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "bridge/AdbProcessRunner.h"
#include "bridge/DeviceDiscovery.h"
#include "install/InstallWorkflow.h"

#include <QByteArray>
#include <QEventLoop>
#include <QThreadPool>

#include <cstdio>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// One command line, run alternately by AdbProcessRunner and by posix_spawn with output to
// /dev/null (what the shell script does), `times` times each; prints both.
void explainCommand(const Options &options, const QString &name, const QStringList &arguments,
                    int times)
{
    AdbProcessRunner runner(options.tool(), nullptr);
    QList<double> viaRunner, viaSpawn;
    const QByteArray tool = options.tool().toLocal8Bit();
    QList<QByteArray> words{tool};
    for (const QString &a : arguments)
        words.append(a.toLocal8Bit());
    std::vector<char *> spawnArguments;
    for (QByteArray &w : words)
        spawnArguments.push_back(w.data());
    spawnArguments.push_back(nullptr);
    for (int i = 0; i < times; ++i) {
        qint64 t0 = nowNs();
        runner.run(arguments);
        viaRunner.append(ms(nowNs() - t0));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        t0 = nowNs();
        pid_t pid = 0;
        if (posix_spawn(&pid, tool.constData(), &actions, nullptr, spawnArguments.data(), environ) != 0)
            fail(QStringLiteral("posix_spawn failed"));
        int status = 0;
        waitpid(pid, &status, 0);
        viaSpawn.append(ms(nowNs() - t0));
        posix_spawn_file_actions_destroy(&actions);
    }
    const Stats r = stats(viaRunner), s = stats(viaSpawn);
    std::printf("%-40s runner %s | spawn %s | runner-spawn median %+.2f ms, min %+.2f ms\n",
                qPrintable(name), qPrintable(fmtStats(r, QStringLiteral("ms"), 2)),
                qPrintable(fmtStats(s, QStringLiteral("ms"), 2)), r.median - s.median, r.min - s.min);
    std::fflush(stdout);
}

} // namespace

void explain(const Options &options)
{
    Simulator sim(QStringLiteral("explain"), headUnits(1));
    const QString serial = QStringLiteral("HU1BENCH");
    {
        // As in the installer: on a pool thread while the window shows its busy indicator.
        BenchWindow window(options.resources);
        WindowState busy = window.probe.state();
        busy.operations.startScan();
        window.probe.setState(busy);
        const QStringList call{QStringLiteral("-s"), serial, QStringLiteral("shell"),
                               QStringLiteral("getprop"), QStringLiteral("ro.product.model")};
        std::printf("on a pool thread, window busy:\n");
        QEventLoop loop;
        QThreadPool::globalInstance()->start([&] {
            explainCommand(options, QStringLiteral("getprop (pool thread)"), call, 60);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        std::printf("on the main thread, window busy but its loop not turning:\n");
        explainCommand(options, QStringLiteral("getprop (main thread)"), call, 60);
    }
    RecordingRunner recorder(options.tool());
    installAndActivate(recorder, serial, options.apk(), kPackage, kService);
    recorder.calls.clear();
    installAndActivate(recorder, serial, options.apk(), kPackage, kService);
    const QList<QStringList> install = recorder.calls;
    recorder.calls.clear();
    scanDevices(recorder, kPackage, kService);
    for (const QStringList &call : std::as_const(recorder.calls))
        explainCommand(options, call.mid(2).join(QLatin1Char(' ')).left(40), call, 20);
    for (const QStringList &call : install)
        explainCommand(options, call.mid(2).join(QLatin1Char(' ')).left(40), call,
                       call.contains(QStringLiteral("install")) ? 8 : 20);
}

} // namespace bench
