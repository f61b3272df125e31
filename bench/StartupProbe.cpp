// Linked beside the installer's own main: notes when its window is first exposed and painted,
// holds the installer running for a while (its first scan runs meanwhile), then prints the
// peak resident memory and quits. The launcher passes the monotonic clock reading taken just
// before it started this process in PELMAR_BENCH_T0_NS.

#include "Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class ExposeWatcher final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isVisible()) {
                m_seen = true;
                // Queued behind the expose itself, so the window has been painted by then.
                QTimer::singleShot(0, this, [this] { shown(); });
            }
        }
        return false;
    }

private:
    void shown()
    {
        const qint64 t0 = qgetenv("PELMAR_BENCH_T0_NS").toLongLong();
        std::printf("shown_ns %lld\n", static_cast<long long>(t0 ? bench::nowNs() - t0 : -1));
        std::fflush(stdout);
        const int holdMs = qEnvironmentVariableIsSet("PELMAR_BENCH_HOLD_MS")
                               ? qEnvironmentVariableIntValue("PELMAR_BENCH_HOLD_MS")
                               : 1500;
        QTimer::singleShot(holdMs, this, [] {
            std::printf("peak_rss_kb %lld\n", static_cast<long long>(statusKb("VmHWM:")));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    bool m_seen = false;
};

void installWatcher()
{
    auto *watcher = new ExposeWatcher;
    watcher->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatcher)
