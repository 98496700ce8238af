#pragma once

// The GUI thread's longest pause over a stretch of a run: the longest time between two ticks
// of a short timer (1 ms unless told), and from the last tick to `stop`. A call that blocks the thread past
// the end of the wait that ran it ends that wait without another tick: the tail to `stop`
// counts it whole, however long it blocked. GUI thread.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

class GuiGapProbe
{
public:
    explicit GuiGapProbe(int tickMs = 1)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(tickMs);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }

    void start()
    {
        m_longestMs = 0;
        m_last = Clock::now();
        m_tick.start();
    }

    // The longest pause since `start`, in ms, the one running into this call included.
    double stop()
    {
        note();
        m_tick.stop();
        return m_longestMs;
    }

private:
    using Clock = std::chrono::steady_clock;

    void note()
    {
        const Clock::time_point now = Clock::now();
        m_longestMs = std::max(m_longestMs, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }

    QTimer m_tick;
    Clock::time_point m_last;
    double m_longestMs = 0;
};
