#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

// One timer for the settle colours of many register rows. A row asks to be called back a
// while after now; the calls fall due in bursts (the answers of one list read), and all calls
// due within `slackMs` of the first are made on one wake-up: never early, at most `slackMs`
// late. A call whose receiver is gone is dropped. GUI thread.
class SettleClock : public QObject
{
public:
    explicit SettleClock(int slackMs = 100, QObject *parent = nullptr);

    qint64 nowMs() const { return m_clock.elapsed(); }
    void callAt(qint64 dueMs, QObject *receiver, std::function<void()> call);
    // Wake-ups that made calls, for tests and benchmarks.
    int wakeups() const { return m_wakeups; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Entry
    {
        qint64 due;
        QPointer<QObject> receiver;
        std::function<void()> call;
    };
    void arm();

    const int m_slackMs;
    QElapsedTimer m_clock;
    QBasicTimer m_timer;
    qint64 m_armedFor = -1;
    std::deque<Entry> m_entries; // by due time
    int m_wakeups = 0;
};
