#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace storm {

// A 1 ms timer on the main thread: the longest time between two of its ticks. The storm's own
// blocking calls are left out: each one, through Blocking, restarts the measure.
class Pulse
{
public:
    Pulse()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 gap = now - m_last;
            if (gap > m_longest) {
                m_longest = gap;
                m_longestAt = m_where;
            }
            m_last = now;
        });
        m_timer.start();
    }
    void restart() { m_last = m_clock.elapsed(); }
    void setWhere(const QString &where) { m_where = where; }
    qint64 longest() const { return m_longest; }
    QString longestAt() const { return m_longestAt; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    QString m_where;
    QString m_longestAt;
};

// Marks a blocking call of the storm's own: the pulse does not count it.
class Blocking
{
public:
    explicit Blocking(Pulse &pulse) : m_pulse(pulse) {}
    ~Blocking() { m_pulse.restart(); }

private:
    Pulse &m_pulse;
};

} // namespace storm
