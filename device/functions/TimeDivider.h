#pragma once

#include <QObject>

// Lets periodic work run at its own period on top of the application tick: with a 10 ms tick
// the work runs every ceil(period / 10) + 1 ticks (310 ms for 300). Period 0 runs every tick.
// Lives in the GUI thread.
class TimeDivider : public QObject
{
    Q_OBJECT
public:
    explicit TimeDivider(quint32 periodMs = 0) : m_period(periodMs) {}

    // Asked at the top of each periodic handler with the tick's milliseconds.
    bool isDue(int ms);
    // A new period restarts the count; the same period leaves it alone.
    void setPeriod(int ms);

    quint32 period() const { return m_period; }
    quint32 elapsed() const { return m_elapsed; }

private:
    quint32 m_period = 0;
    quint32 m_elapsed = 0;
};
