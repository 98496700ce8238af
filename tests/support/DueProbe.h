#pragma once

// Shows that code waited for one of its own timers without measuring time: a probe timer
// started before it and due earlier has fired by the time the code's timer did, since a
// thread's timers fire in the order they fall due, however late its event loop runs.
// Keep the probe's interval below the awaited timer's by more than the 5 % slack of a coarse
// timer. GUI thread (the thread whose timers are compared).

#include <QTimer>

class DueProbe
{
public:
    explicit DueProbe(int ms)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_fired = true; });
        restart(ms);
    }
    void restart(int ms)
    {
        m_fired = false;
        m_timer.start(ms);
    }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};
