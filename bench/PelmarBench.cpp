// Times what a user of the installer waits for, against the simulated head unit (headunit-sim)
// and the real adb client, and against the plainest way to do the same work:
//   - a scan, from refreshDevices to the end of its report on the main thread, for 1 and 4
//     ready head units, against the same adb command lines run back to back by bash;
//   - an installation, from the confirmation to the end of its report, against the same seven
//     command lines run by bash;
//   - the longest time the main thread does not turn its event loop during both;
//   - fileSha256 on a large file against `openssl dgst -sha256`;
//   - start-up to the window shown, and peak resident memory.
// Prints a Markdown table on stdout; progress goes to stderr. Exits non-zero when the bench
// itself fails (a scan that finds the wrong devices, an installation that does not verify, a
// digest that differs from openssl's), never because a target is missed.

#include "app/AppDelegate.h"
#include "bridge/AdbProcessRunner.h"
#include "bridge/DeviceDiscovery.h"
#include "install/ApkDigest.h"
#include "install/InstallWorkflow.h"
#include "support/AppDelegateProbe.h"
#include "launcher/SimulatorProcess.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kContinue = QStringLiteral("Продолжить");

// Every timestamp in the bench comes from this monotonic clock, so intervals taken in different
// functions (StallMeter, runUntilReported, Window) can be subtracted from one another and are not
// moved by changes to the wall clock. For example, 2 s and 500 ns gives 2'000'000'500.
qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds to milliseconds as a double, so sub-millisecond parts survive: 1'500'000 ns gives
// 1.5.
double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// CPU time of this whole process (all threads), to tell the installer's own work from waiting.
qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of the calling thread only. It stands for the main thread because scan and install call
// it there, before and after the measured work.
qint64 mainThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Used only when the bench itself goes wrong. A missed target never comes here; it only raises
// g_missed. std::exit ends the process at once with status 1, without unwinding the callers'
// locals.
[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench: FAILED: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::exit(1);
}

void progress(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Summary of one series of samples, all in the series' own unit.
struct Stats
{
    double median = 0, min = 0, max = 0;
};

// Takes the list by value, so sorting leaves the caller's list as it was. For an odd count the
// median is the middle value: {4,1,3} sorts to {1,3,4}, giving 3. For an even count it is the mean
// of the two middle values: {4,1,3,2} gives (2+3)/2 = 2.5. An empty series ends the bench.
Stats stats(QList<double> samples)
{
    if (samples.isEmpty())
        fail(QStringLiteral("no samples"));
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.first(), samples.last()};
}

QString fmt(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

// Renders a series as median, unit, then the range, for example "12.3 ms (11.8–14.0)".
QString fmtStats(const Stats &s, const QString &unit, int decimals = 1)
{
    return fmt(s.median, decimals) + QLatin1Char(' ') + unit + QStringLiteral(" (")
           + fmt(s.min, decimals) + QStringLiteral("–") + fmt(s.max, decimals) + QLatin1Char(')');
}

// The application object: after a queued call to it has been delivered (that is how a
// background result reaches the main thread), the bench looks whether the report is over.
class BenchApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    // Installed by runUntilReported only while it waits and cleared again afterwards. Outside that
    // window, notify calls nothing extra.
    std::function<void()> afterMetaCall;

    qint64 lastMetaCallNs = 0; // how long the last queued call to the application took

    // Only MetaCall events whose receiver is the application object itself are timed and followed
    // by the hook. The hook runs after QApplication::notify has returned, so the delegate's state
    // already includes the delivered result when the hook looks at it.
    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool isMetaCall = receiver == this && event->type() == QEvent::MetaCall;
        const qint64 start = isMetaCall ? nowNs() : 0;
        const bool result = QApplication::notify(receiver, event);
        if (isMetaCall)
            lastMetaCallNs = nowNs() - start;
        if (isMetaCall && afterMetaCall)
            afterMetaCall();
        return result;
    }
};

// The static_cast holds because main constructs a BenchApplication before any of the benchmarks
// run.
BenchApplication *benchApp()
{
    return static_cast<BenchApplication *>(QCoreApplication::instance());
}

// A timer that wants to fire every millisecond and keeps the longest gap between two turns of
// the event loop.
class StallMeter final : public QObject
{
public:
    // A PreciseTimer asking for 1 ms. When the main thread is blocked, timeouts cannot be
    // delivered, so a 20 ms block shows up as one 20 ms gap between consecutive ticks.
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(nowNs()); });
    }
    // Resets the longest gap and takes the starting moment. It must be called before the measured
    // work begins, or the first gap runs from a stale m_last.
    void start()
    {
        m_longest = 0;
        m_last = nowNs();
        m_timer.start();
    }
    // Forget everything before this moment (the digest before the confirmation).
    void restartAt(qint64 t)
    {
        m_longest = 0;
        m_last = t;
    }
    // Closes the last gap at t before stopping, so a block just before the report still counts. If
    // the last tick was at 100 ms and t is at 130 ms, a 30 ms gap is recorded even with no tick in
    // between.
    double stopAt(qint64 t)
    {
        tick(t);
        m_timer.stop();
        return ms(m_longest);
    }

private:
    // Keeps only the maximum gap. m_last always moves to the newest moment, so each gap is
    // measured once.
    void tick(qint64 t)
    {
        m_longest = std::max(m_longest, t - m_last);
        m_last = t;
    }
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until a report has ended: the delegate is no longer busy right after a
// queued call was delivered. Returns the moment that call returned.
qint64 runUntilReported(AppDelegateProbe &probe, int timeoutMs = 60000)
{
    QEventLoop loop;
    qint64 end = 0;
    benchApp()->afterMetaCall = [&] {
        if (!end && !probe.isBusy()) {
            end = nowNs();
            loop.quit();
        }
    };
    // The timer uses the loop as its context object, so once runUntilReported returns and the loop
    // is gone, a pending timeout is dropped rather than delivered.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The lambda captures loop and end by reference, so it is cleared before these locals go out
    // of scope.
    benchApp()->afterMetaCall = nullptr;
    if (!end)
        fail(QStringLiteral("no report within %1 ms").arg(timeoutMs));
    return end;
}

// The simulated head units on a free local port; the adb client of this process and of its
// children is pointed at it. No record file: rewriting it after every request would weigh on
// the timings.
class Simulator
{
public:
    // ADB_SERVER_SOCKET is set in this process's environment, so AdbProcessRunner and every child
    // started afterwards inherit the simulator's socket. The shell scripts export it themselves as
    // well. The code creates one Simulator at a time: a second one would overwrite the variable,
    // and its destructor would unset it for both.
    Simulator(const QString &name, const QJsonArray &units)
        : m_process(QStringLiteral(BENCH_SIM_PATH),
                    QJsonDocument(QJsonObject{{QStringLiteral("units"), units}}).toJson(),
                    headunit_sim::SimulatorProcess::Options{0, false, {}})
    {
        // If the simulator did not start there is no socket to point adb at, so the bench stops
        // here.
        if (!m_process.isRunning())
            fail(QStringLiteral("headunit-sim (%1): %2").arg(name, m_process.startError()));
        socket = m_process.serverSocket();
        qputenv("ADB_SERVER_SOCKET", socket.toLatin1());
    }
    ~Simulator()
    {
        m_process.stop();
        qunsetenv("ADB_SERVER_SOCKET");
    }
    QString socket;

private:
    headunit_sim::SimulatorProcess m_process;
};

// Describes a unit in the "device" state. Every unit gets the same properties and differs only by
// serial. install_package is set to kPackage.
QJsonObject headUnit(const QString &serial)
{
    return QJsonObject{
        {QStringLiteral("serial"), serial},
        {QStringLiteral("state"), QStringLiteral("device")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("ro.product.manufacturer"), QStringLiteral("LI_AUTO")},
                     {QStringLiteral("ro.product.model"), QStringLiteral("HU_SS2MAX")},
                     {QStringLiteral("ro.build.version.release"), QStringLiteral("11")},
                     {QStringLiteral("ro.build.version.sdk"), QStringLiteral("30")},
                     {QStringLiteral("ro.build.display.id"), QStringLiteral("LI-OS 5.2.1")}}},
        {QStringLiteral("wm_size"), QStringLiteral("Physical size: 1920x720")},
        {QStringLiteral("wm_density"), QStringLiteral("Physical density: 160")},
        {QStringLiteral("packages"), QJsonArray{QStringLiteral("com.liauto.launcher")}},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("secure"),
                      QJsonObject{{QStringLiteral("enabled_accessibility_services"),
                                   QStringLiteral("com.liauto.voice/com.liauto.voice.VoiceService")},
                                  {QStringLiteral("accessibility_enabled"), QStringLiteral("0")}}}}},
        {QStringLiteral("install_package"), kPackage},
    };
}

// Serials run HU1BENCH, HU2BENCH and so on up to the count. benchInstall and explain address
// HU1BENCH, so they rely on the first unit being named that way.
QJsonArray headUnits(int count)
{
    QJsonArray units;
    for (int i = 1; i <= count; ++i)
        units.append(headUnit(QStringLiteral("HU%1BENCH").arg(i)));
    return units;
}

// Runs the real tool and keeps every argument vector, so the shell script runs exactly the
// command lines the installer ran.
class RecordingRunner final : public CommandRunner
{
public:
    explicit RecordingRunner(const QString &tool) : m_runner(tool, nullptr) {}
    CommandResult run(const QStringList &arguments) override
    {
        // The arguments are recorded before the run, so a call that fails still appears in the
        // script.
        calls.append(arguments);
        return m_runner.run(arguments);
    }
    QList<QStringList> calls;

private:
    AdbProcessRunner m_runner;
};

// Wraps a word in single quotes for bash. Each inner quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
QString hostQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// bash runs the command lines back to back, output to /dev/null, and prints its own clock
// before the first and after the last, so its own start is not counted.
QString writeScript(const QString &path, const QString &tool, const QString &socket,
                    const QList<QStringList> &calls)
{
    // The script unsets TERM and exports the socket as main and Simulator do, so adb sees the same
    // environment in both. $EPOCHREALTIME gives seconds with a fractional part, taken inside bash
    // itself, so bash's own start-up falls outside t0–t1.
    QString text = QStringLiteral("#!/usr/bin/env bash\n# Generated by pelmar_bench.\nunset TERM\n"
                                  "export ADB_SERVER_SOCKET=%1\nt0=$EPOCHREALTIME\n")
                       .arg(hostQuoted(socket));
    for (const QStringList &call : calls) {
        text += hostQuoted(tool);
        for (const QString &word : call)
            text += QLatin1Char(' ') + hostQuoted(word);
        // Each command gets stdin from /dev/null and discards stdout and stderr, matching the
        // output handling used by explainCommand's posix_spawn baseline.
        text += QStringLiteral(" </dev/null >/dev/null 2>&1\n");
    }
    text += QStringLiteral("t1=$EPOCHREALTIME\necho \"$t0 $t1\"\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + path);
    file.write(text.toUtf8());
    return path;
}

double runScriptMs(const QString &path)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"), {path});
    if (!bash.waitForFinished(120000) || bash.exitCode() != 0)
        fail(QStringLiteral("script failed: ") + path);
    const QList<QByteArray> words = bash.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 2)
        fail(QStringLiteral("script printed no times: ") + path);
    return (words[1].toDouble() - words[0].toDouble()) * 1000.0;
}

// The five strings are the table's columns in order. met is printed as "yes" or "**no**" and
// decides whether g_missed grows.
struct Row
{
    QString measure, ours, baseline, ratio, target;
    bool met = false;
};

QList<Row> g_rows;
int g_missed = 0;

// Rows are printed in the order they are added, and each one is echoed to stderr as progress at
// once.
void addRow(Row row)
{
    if (!row.met)
        ++g_missed;
    progress(row.measure + QStringLiteral(": ") + row.ours + QStringLiteral(" vs ") + row.baseline);
    g_rows.append(std::move(row));
}

// main replaces reps with the --reps value (default 7) or with 1 under --smoke. tool and apk are
// paths inside resources, and main checks that tool is executable.
struct Bench
{
    int reps = 5;
    bool smoke = false;
    QString work;
    QString resources = QStringLiteral(BENCH_RESOURCE_DIR);
    QString tool() const { return QDir(resources).filePath(QStringLiteral("adb")); }
    QString apk() const { return QDir(resources).filePath(QStringLiteral("PelmarVazodudaz.apk")); }
};

struct Window
{
    // Declared before probe, so it is constructed first; probe is built from a reference to it.
    AppDelegate delegate;
    AppDelegateProbe probe{delegate};
    QList<AlertRequest> unexpectedAlerts;
    qint64 confirmedAt = 0;
    std::function<void(qint64)> onConfirm;

    explicit Window(const QString &resources) : delegate(resources)
    {
        // The confirmation is recognised only by its first button being kContinue. It is answered
        // with 0, and confirmedAt is stamped at that moment. Any other alert is answered with -1
        // and kept in unexpectedAlerts, which benchInstall treats as a failure.
        delegate.setAlertPresenter([this](const AlertRequest &request) {
            if (request.buttons.value(0) == kContinue) {
                confirmedAt = nowNs();
                if (onConfirm)
                    onConfirm(confirmedAt);
                return 0;
            }
            unexpectedAlerts.append(request);
            return -1;
        });
        probe.buildWindow();
        probe.window()->show();
        QWindow *handle = probe.window()->windowHandle();
        // Turns the event loop in 10 ms slices until the native window is exposed, giving up after
        // 5 s. The final processEvents delivers whatever exposure queued before any timing starts.
        const qint64 deadline = nowNs() + 5'000'000'000;
        while (handle && !handle->isExposed() && nowNs() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }

    // One scan through the window; returns {wall ms, longest stall ms or -1}.
    std::pair<double, double> scan(int expectedDevices, bool meterStalls)
    {
        StallMeter meter;
        if (meterStalls)
            meter.start();
        const qint64 cpu0 = processCpuNs(), main0 = mainThreadCpuNs();
        const qint64 t0 = nowNs();
        probe.refreshDevices();
        const qint64 started = nowNs();
        const qint64 t1 = runUntilReported(probe);
        progress(QStringLiteral("  scan: wall %1 ms, process CPU %2 ms, main thread CPU %3 ms, "
                                "start %4 ms, report %5 ms")
                     .arg(fmt(ms(t1 - t0)), fmt(ms(processCpuNs() - cpu0)),
                          fmt(ms(mainThreadCpuNs() - main0)), fmt(ms(started - t0), 2),
                          fmt(ms(benchApp()->lastMetaCallNs), 2)));
        const double stall = meterStalls ? meter.stopAt(t1) : -1;
        // A scan that reports a different number of ready devices than the simulator holds ends
        // the bench rather than producing a timing.
        if (probe.devices().size() != expectedDevices)
            fail(QStringLiteral("the scan found %1 ready devices, not %2")
                     .arg(probe.devices().size())
                     .arg(expectedDevices));
        return {ms(t1 - t0), stall};
    }
};

// The command lines come from calling scanDevices directly with a RecordingRunner, not through the
// window. One unmeasured window scan and one script run come first. Then ours and the shell's are
// interleaved rep by rep, so slow drift affects both. Stalls come from a separate series, so the 1
// ms timer's wakeups are not inside the timed scans.
void benchScan(const Bench &bench, int units)
{
    progress(QStringLiteral("scan, %1 head unit(s)").arg(units));
    Simulator sim(QStringLiteral("scan-%1").arg(units), headUnits(units));

    RecordingRunner recorder(bench.tool());
    const ScanResult recorded = scanDevices(recorder, kPackage, kService);
    // The recorded scan must find every unit, or the script would replay command lines of a
    // different scan.
    if (recorded.ready.size() != units)
        fail(QStringLiteral("the recorded scan found %1 devices").arg(recorded.ready.size()));
    const QString script = writeScript(QDir(bench.work).filePath(QStringLiteral("scan-%1.sh").arg(units)),
                                       bench.tool(), sim.socket, recorder.calls);

    Window window(bench.resources);
    window.scan(units, false); // warm-up, unmeasured
    runScriptMs(script);

    QList<double> ours, shell, stalls;
    for (int i = 0; i < bench.reps; ++i) {
        ours.append(window.scan(units, false).first);
        shell.append(runScriptMs(script));
    }
    for (int i = 0; i < bench.reps; ++i)
        stalls.append(window.scan(units, true).second);

    const Stats o = stats(ours), s = stats(shell), st = stats(stalls);
    // The target is judged on medians: 52.5 ms against 50.0 ms gives 1.050, which is met. The
    // ratio of minima is shown beside it but not judged.
    const double ratio = o.median / s.median;
    addRow({QStringLiteral("Scan, %1 head unit%2 (%3 adb runs)")
                .arg(units)
                .arg(units == 1 ? QString() : QStringLiteral("s"))
                .arg(recorder.calls.size()),
            fmtStats(o, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
            fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(o.min / s.min, 3) + QLatin1Char(')'),
            QStringLiteral("ratio ≤ 1.05"), ratio <= 1.05});
    addRow({QStringLiteral("Main thread, longest stall during a scan of %1").arg(units),
            fmtStats(st, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
            QStringLiteral("worst < 16 ms"), st.max < 16.0});
}

void benchInstall(const Bench &bench)
{
    const qint64 apkBytes = QFileInfo(bench.apk()).size();
    progress(QStringLiteral("installation, APK of %1 bytes").arg(apkBytes));
    Simulator sim(QStringLiteral("install"), headUnits(1));
    const QString serial = QStringLiteral("HU1BENCH");

    // The first installation changes the services list; from the second on the seven command
    // lines are the same every time, and those are the ones the script runs.
    RecordingRunner recorder(bench.tool());
    // Two rounds, clearing the record each time, so only the second round's command lines are
    // kept.
    for (int round = 0; round < 2; ++round) {
        recorder.calls.clear();
        const InstallOutcome outcome = installAndActivate(recorder, serial, bench.apk(), kPackage, kService);
        if (outcome.installFailed || !outcome.verified)
            fail(QStringLiteral("the recorded installation did not verify: ") + outcome.installOutput
                 + outcome.activationLog);
    }
    // Ends the bench if the second round ran any count other than seven, so the table's "7 adb
    // runs" label and the script agree.
    if (recorder.calls.size() != 7)
        fail(QStringLiteral("an installation ran %1 commands, not 7").arg(recorder.calls.size()));
    const QString script = writeScript(QDir(bench.work).filePath(QStringLiteral("install.sh")),
                                       bench.tool(), sim.socket, recorder.calls);

    Window window(bench.resources);
    window.scan(1, false);

    StallMeter meter;
    // Each run first scans, which the window needs before it offers the installation again.
    // installClicked must reach the alert presenter before it returns: if confirmedAt is still 0
    // afterwards, or another alert appeared, the bench fails. Under metering, onConfirm restarts
    // the meter at the confirmation, so the digest work between click and confirmation is kept out
    // of the stall figure.
    auto install = [&](bool meterStalls) {
        window.scan(1, false); // the button is "install" again after a scan
        window.confirmedAt = 0;
        window.onConfirm = [&](qint64 t) {
            if (meterStalls)
                meter.restartAt(t);
        };
        if (meterStalls)
            meter.start();
        const qint64 clicked = nowNs();
        const qint64 cpu0 = processCpuNs(), main0 = mainThreadCpuNs();
        window.delegate.installClicked();
        if (!window.confirmedAt || !window.unexpectedAlerts.isEmpty())
            fail(QStringLiteral("the installation was not offered for confirmation (APK digest?)"));
        const qint64 end = runUntilReported(window.probe);
        const double stall = meterStalls ? meter.stopAt(end) : -1;
        progress(QStringLiteral("  installation: wall %1 ms, process CPU %2 ms, main thread CPU %3 ms (with the digest)")
                     .arg(fmt(ms(end - clicked)), fmt(ms(processCpuNs() - cpu0)),
                          fmt(ms(mainThreadCpuNs() - main0))));
        // Verification is judged by the status badge's text. On failure the log view's text goes
        // into the message.
        if (!window.probe.statusBadge()->text().contains(QStringLiteral("ГОТОВО")))
            fail(QStringLiteral("the installation did not end verified: ")
                 + window.probe.logView()->toPlainText());
        // wall runs from the confirmation to the report, the span the script is compared with.
        // digest runs from the click to the confirmation.
        struct { double wall, digest, stall; } r{ms(end - window.confirmedAt),
                                                 ms(window.confirmedAt - clicked), stall};
        return r;
    };

    install(false); // warm-up
    runScriptMs(script);
    QList<double> ours, shell, digest, stalls;
    for (int i = 0; i < bench.reps; ++i) {
        const auto r = install(false);
        ours.append(r.wall);
        digest.append(r.digest);
        shell.append(runScriptMs(script));
    }
    for (int i = 0; i < bench.reps; ++i)
        stalls.append(install(true).stall);

    const Stats o = stats(ours), s = stats(shell), d = stats(digest), st = stats(stalls);
    const double ratio = o.median / s.median;
    // Size in MiB with no decimals: 12'582'912 bytes gives "12 MB".
    const QString size = fmt(double(apkBytes) / (1 << 20), 0) + QStringLiteral(" MB");
    addRow({QStringLiteral("Installation, APK of %1 (7 adb runs)").arg(size),
            fmtStats(o, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
            fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(o.min / s.min, 3) + QLatin1Char(')'),
            QStringLiteral("ratio ≤ 1.05"), ratio <= 1.05});
    addRow({QStringLiteral("Main thread, longest stall from confirmation to report"),
            fmtStats(st, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
            QStringLiteral("worst < 16 ms"), st.max < 16.0});
    addRow({QStringLiteral("Click to confirmation: APK digest of %1 on the main thread").arg(size),
            fmtStats(d, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
            QStringLiteral("(shown only)"), true});
}

// The elapsed time includes openssl's own process start; benchDigest takes that out with the empty
// file. The digest is the last space-separated word of openssl's trimmed output.
QString openSslDigest(const QString &path, double *elapsedMs)
{
    QProcess openssl;
    const qint64 t0 = nowNs();
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), path});
    if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0)
        fail(QStringLiteral("openssl dgst failed"));
    *elapsedMs = ms(nowNs() - t0);
    return QString::fromLatin1(openssl.readAllStandardOutput().trimmed().split(' ').last());
}

void benchDigest(const Bench &bench)
{
    // 256 MiB normally, 32 MiB under --smoke. An existing file of exactly that size is reused, so
    // the data is generated only once per work folder.
    const qint64 size = qint64(bench.smoke ? 32 : 256) << 20;
    const QString path = QDir(bench.work).filePath(QStringLiteral("digest-%1M.bin").arg(size >> 20));
    progress(QStringLiteral("digest of %1").arg(path));
    if (QFileInfo(path).size() != size) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + path);
        // Fills a 1 MiB block, eight bytes at a time, from a shift-xor generator. Its state
        // carries across blocks, so the blocks differ and the whole file comes out the same on
        // every generation.
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint64 x = 0x9E3779B97F4A7C15ull;
        for (qint64 done = 0; done < size; done += block.size()) {
            auto *words = reinterpret_cast<quint64 *>(block.data());
            for (int i = 0; i < block.size() / 8; ++i) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                words[i] = x;
            }
            file.write(block);
        }
    }
    // An empty file, so that timing openssl on it measures little more than its start-up.
    const QString empty = QDir(bench.work).filePath(QStringLiteral("empty.bin"));
    QFile(empty).open(QIODevice::WriteOnly | QIODevice::Truncate);

    double unused = 0;
    // The first openssl run gives the reference digest and brings the file into the page cache
    // before anything is timed.
    const QString expected = openSslDigest(path, &unused); // warms the page cache
    if (fileSha256(path).value_or(QString()) != expected)
        fail(QStringLiteral("fileSha256 and openssl disagree on ") + path);

    QList<double> ours, openssl, fixed;
    // fileSha256, openssl on the file and openssl on the empty file are timed in turn within each
    // repetition, and both answers are checked against the reference every time.
    for (int i = 0; i < bench.reps; ++i) {
        const qint64 t0 = nowNs();
        const std::optional<QString> digest = fileSha256(path);
        ours.append(ms(nowNs() - t0));
        if (digest.value_or(QString()) != expected)
            fail(QStringLiteral("fileSha256 changed its answer"));
        double t = 0;
        if (openSslDigest(path, &t) != expected)
            fail(QStringLiteral("openssl changed its answer"));
        openssl.append(t);
        openSslDigest(empty, &t);
        fixed.append(t);
    }
    const double mb = double(size) / (1 << 20);
    const Stats o = stats(ours), s = stats(openssl), f = stats(fixed);
    // openssl is judged by its hashing alone: its process start (the empty file) is taken off.
    const double oursRate = mb / (o.median / 1000);
    const double opensslRate = mb / ((s.median - f.median) / 1000);
    const double ratio = oursRate / opensslRate;
    addRow({QStringLiteral("SHA-256 of %1 MB, warm: fileSha256 vs openssl dgst").arg(mb, 0, 'f', 0),
            fmtStats(o, QStringLiteral("ms")) + QStringLiteral(" = ") + fmt(oursRate, 0)
                + QStringLiteral(" MB/s"),
            fmtStats(s, QStringLiteral("ms")) + QStringLiteral(", less ") + fmt(f.median)
                + QStringLiteral(" ms start = ") + fmt(opensslRate, 0) + QStringLiteral(" MB/s"),
            fmt(ratio, 3), QStringLiteral("throughput ratio ≥ 0.9"), ratio >= 0.9});
}

// Starts the installer as a child under an X display, with the simulator's socket and without TERM
// or an inherited QT_QPA_PLATFORM. PELMAR_BENCH_T0_NS is taken just before the start. The child's
// stdout must contain "shown_ns" and "peak_rss_kb" lines; stderr is passed through.
void benchStartup(const Bench &bench)
{
    progress(QStringLiteral("start-up"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("start-up is measured under X (Xvfb): DISPLAY is not set"));
    Simulator sim(QStringLiteral("startup"), headUnits(1));

    QList<double> shown, rss;
    // Runs reps + 1 times, because the first run is thrown away.
    for (int i = 0; i <= bench.reps; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("TERM"));
        env.insert(QStringLiteral("ADB_SERVER_SOCKET"), sim.socket);
        env.insert(QStringLiteral("PELMAR_BENCH_HOLD_MS"), bench.smoke ? QStringLiteral("800")
                                                                       : QStringLiteral("1500"));
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 t0 = nowNs();
        env.insert(QStringLiteral("PELMAR_BENCH_T0_NS"), QString::number(t0));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BENCH_STARTUP_PATH), {});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            fail(QStringLiteral("the installer did not start and quit cleanly"));
        // Both values stay at -1 unless their line is found. A line with more or fewer than two
        // words is skipped. shown_ns is converted from ns to ms with no other arithmetic.
        double shownMs = -1, peakKb = -1;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "shown_ns")
                shownMs = words[1].toDouble() / 1e6;
            if (words.size() == 2 && words[0] == "peak_rss_kb")
                peakKb = words[1].toDouble();
        }
        if (shownMs <= 0 || peakKb <= 0)
            fail(QStringLiteral("the installer's window was not shown"));
        if (i == 0)
            continue; // the first start warms the caches
        shown.append(shownMs);
        // KiB to MiB: 51'200 KB gives 50 MB.
        rss.append(peakKb / 1024);
    }
    const Stats s = stats(shown), r = stats(rss);
    addRow({QStringLiteral("Start-up to window shown (Xvfb, warm)"), fmtStats(s, QStringLiteral("ms")),
            QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("median < 150 ms"),
            s.median < 150});
    addRow({QStringLiteral("Peak resident memory (start-up and first scan)"),
            fmtStats(r, QStringLiteral("MB")), QStringLiteral("—"), QStringLiteral("—"),
            QStringLiteral("worst < 60 MB"), r.max < 60});
}

// Diagnosis: one command line, run alternately by AdbProcessRunner and by posix_spawn with
// output to /dev/null (what the shell script does), many times; prints both.
void explainCommand(const Bench &bench, const QString &name, const QStringList &arguments, int times)
{
    // The argv array points into the buffers of words, so words must stay alive and unchanged
    // while posix_spawn uses it. Index 0 is the tool path itself.
    AdbProcessRunner runner(bench.tool(), nullptr);
    QList<double> viaRunner, viaSpawn;
    const QByteArray tool = bench.tool().toLocal8Bit();
    QList<QByteArray> words{tool};
    for (const QString &a : arguments)
        words.append(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Each iteration times one run through AdbProcessRunner, then one bare posix_spawn. The
    // alternation exposes both to the same conditions.
    for (int i = 0; i < times; ++i) {
        qint64 t0 = nowNs();
        runner.run(arguments);
        viaRunner.append(ms(nowNs() - t0));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin and stdout come from /dev/null, and stderr is duplicated from the new stdout,
        // matching the script's redirections. environ carries ADB_SERVER_SOCKET from the Simulator
        // to the child.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        t0 = nowNs();
        pid_t pid = 0;
        // posix_spawn takes the tool's path as given, without a PATH search. The timed span covers
        // spawn through waitpid.
        if (posix_spawn(&pid, tool.constData(), &actions, nullptr, argv.data(), environ) != 0)
            fail(QStringLiteral("posix_spawn failed"));
        int status = 0;
        waitpid(pid, &status, 0);
        viaSpawn.append(ms(nowNs() - t0));
        posix_spawn_file_actions_destroy(&actions);
    }
    const Stats r = stats(viaRunner), s = stats(viaSpawn);
    // A positive difference means AdbProcessRunner took longer than the bare spawn. The name is
    // padded to 40 columns, which explain's labels are cut to fit.
    std::printf("%-40s runner %s | spawn %s | runner-spawn median %+.2f ms, min %+.2f ms\n",
                qPrintable(name), qPrintable(fmtStats(r, QStringLiteral("ms"), 2)),
                qPrintable(fmtStats(s, QStringLiteral("ms"), 2)), r.median - s.median, r.min - s.min);
    std::fflush(stdout);
}

// The window is built in an inner scope and destroyed before the install and scan comparisons, so
// only the first two comparisons run with it open and busy.
void explain(const Bench &bench)
{
    Simulator sim(QStringLiteral("explain"), headUnits(1));
    const QString serial = QStringLiteral("HU1BENCH");
    {
        // As in the installer: on a pool thread while the window shows its busy indicator.
        Window window(bench.resources);
        window.probe.setBusy(true);
        const QStringList call{QStringLiteral("-s"), serial, QStringLiteral("shell"),
                               QStringLiteral("getprop"), QStringLiteral("ro.product.model")};
        std::printf("on a pool thread, window busy:\n");
        QEventLoop loop;
        // The pool thread queues quit to the loop, so the main thread leaves exec only after all
        // 60 runs are done.
        QThreadPool::globalInstance()->start([&] {
            explainCommand(bench, QStringLiteral("getprop (pool thread)"), call, 60);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // The same command again, on the main thread, while no event loop is running.
        std::printf("on the main thread, window busy but its loop not turning:\n");
        explainCommand(bench, QStringLiteral("getprop (main thread)"), call, 60);
    }
    RecordingRunner recorder(bench.tool());
    // As in benchInstall, the first installation is run and discarded, and the calls of the second
    // are kept.
    installAndActivate(recorder, serial, bench.apk(), kPackage, kService);
    recorder.calls.clear();
    installAndActivate(recorder, serial, bench.apk(), kPackage, kService);
    const QList<QStringList> install = recorder.calls;
    recorder.calls.clear();
    scanDevices(recorder, kPackage, kService);
    for (const QStringList &call : std::as_const(recorder.calls))
        explainCommand(bench, call.mid(2).join(QLatin1Char(' ')).left(40), call, 20);
    for (const QStringList &call : install)
        explainCommand(bench, call.mid(2).join(QLatin1Char(' ')).left(40), call,
                       call.contains(QStringLiteral("install")) ? 8 : 20);
}

} // namespace

int main(int argc, char **argv)
{
    // Done before anything spawns adb, so every child inherits the unset TERM.
    qunsetenv("TERM"); // adb shell looks at it; the script unsets it too
    BenchApplication app(argc, argv);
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
        QStringLiteral("Run only these figures, comma-separated: scan1, scan4, install, digest, startup."),
        QStringLiteral("names"));
    parser.addOptions({repsOpt, smokeOpt, workOpt, explainOpt, onlyOpt});
    parser.process(app);

    Bench bench;
    bench.smoke = parser.isSet(smokeOpt);
    // A non-numeric --reps gives 0 from toInt, which std::max raises to 1.
    bench.reps = bench.smoke ? 1 : std::max(1, parser.value(repsOpt).toInt());
    bench.work = parser.value(workOpt);
    // --work has no default, so leaving it out ends the bench here.
    if (bench.work.isEmpty() || !QDir().mkpath(bench.work))
        fail(QStringLiteral("--work names no usable folder"));
    if (!QFileInfo(bench.tool()).isExecutable())
        fail(QStringLiteral("no adb in ") + bench.resources);

    // --explain prints only its own lines and no table.
    if (parser.isSet(explainOpt)) {
        explain(bench);
        return 0;
    }

    // Commas separate names and empty parts are dropped: "scan4,,digest" gives {"scan4","digest"}.
    // An unknown name matches nothing. The figures always run in the fixed order below, whatever
    // order the list gives.
    const QStringList only = parser.value(onlyOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&](const char *name) {
        return only.isEmpty() || only.contains(QLatin1String(name));
    };
    if (wanted("scan1"))
        benchScan(bench, 1);
    if (wanted("scan4"))
        benchScan(bench, 4);
    if (wanted("install"))
        benchInstall(bench);
    if (wanted("digest"))
        benchDigest(bench);
    if (wanted("startup"))
        benchStartup(bench);

    std::printf("| measure | installer: median (min–max) | baseline: median (min–max) | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row &row : std::as_const(g_rows)) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(row.measure), qPrintable(row.ours),
                    qPrintable(row.baseline), qPrintable(row.ratio), qPrintable(row.target),
                    row.met ? "yes" : "**no**");
    }
    // Missed targets are only counted here; the exit status stays 0 however many there are.
    std::printf("\nRepetitions: %d. Targets missed: %d.\n", bench.reps, g_missed);
    return 0;
}
