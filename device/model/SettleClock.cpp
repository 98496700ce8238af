#include "device/model/SettleClock.h"

#include <QTimerEvent>

#include <algorithm>

SettleClock::SettleClock(int slackMs, QObject *parent) : QObject(parent), m_slackMs(slackMs)
{
    m_clock.start();
}

void SettleClock::callAt(qint64 dueMs, QObject *receiver, std::function<void()> call)
{
    // Calls nearly always come in due order: the search starts from the back.
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), dueMs,
                               [](qint64 due, const Entry &e) { return due < e.due; });
    m_entries.insert(at, Entry{dueMs, receiver, std::move(call)});
    arm();
}

void SettleClock::arm()
{
    if (m_entries.empty()) {
        m_timer.stop();
        m_armedFor = -1;
        return;
    }
    // The wake-up waits the slack past the first call, so the calls that follow it are taken too.
    const qint64 wake = m_entries.front().due + m_slackMs;
    if (m_timer.isActive() && m_armedFor <= wake)
        return;
    m_armedFor = wake;
    m_timer.start(int(std::max<qint64>(0, wake - nowMs())), Qt::PreciseTimer, this);
}

void SettleClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    m_armedFor = -1;
    const qint64 now = nowMs();
    std::deque<Entry> due;
    while (!m_entries.empty() && m_entries.front().due <= now) {
        due.push_back(std::move(m_entries.front()));
        m_entries.pop_front();
    }
    if (!due.empty())
        ++m_wakeups;
    // Calls may ask for new ones: those go into the list, not into this round.
    for (const Entry &e : due)
        if (e.receiver)
            e.call();
    arm();
}
