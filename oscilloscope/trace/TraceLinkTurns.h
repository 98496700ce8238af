#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Turns on a link that the drives behind one USB hub share: the continuous trace readers of
// those drives read their spans one after another, in the order they asked, so that each
// span's frames have the link alone. Interleaved with another drive's frames a span would
// take as many times longer as drives read, and the writer would come round to more of it
// before its last slot is read.
//
// Threads: any; the turns of one hub are shared by every reader behind it.
class TraceLinkTurns
{
public:
    // The hub a drive at `position` (UsbId::positionText: "003-001.004") hangs from
    // ("003-001"); empty for a drive on a root port or without a known place, which has its
    // link alone.
    static QString hubOf(const QString &position);
    // The turns of the drives behind `hub`; null for an empty hub.
    static std::shared_ptr<TraceLinkTurns> ofHub(const QString &hub);

    // One reader's turn, taken on construction, given back on destruction.
    class Turn
    {
    public:
        // Waits for the turn until it comes, `maxWaitMs` have passed or `cancelled` says so
        // (looked at every few milliseconds); without turns (null) it holds none at once.
        Turn(std::shared_ptr<TraceLinkTurns> turns, int maxWaitMs, const std::function<bool()> &cancelled);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

        // Whether the turn is held (false when the wait ended first or there are no turns).
        bool held() const { return m_held; }
        // Whether another reader held the link while this one waited.
        bool waited() const { return m_waited; }

    private:
        std::shared_ptr<TraceLinkTurns> m_turns;
        quint64 m_ticket = 0;
        bool m_held = false;
        bool m_waited = false;
    };

    // Readers holding or waiting for a turn.
    int queued() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<quint64> m_queue; // front: the holder
    quint64 m_next = 0;
};
