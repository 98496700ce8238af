#pragma once

#include "devicelib/records/S_TraceOriData.h"

#include <QList>
#include <QObject>

#include <functional>
#include <mutex>

// Passes the sample batches a trace task fills in its run thread to the thread this object
// lives in (GUI), in order. Batches wait in a queue; the first to arrive posts one queued call,
// which passes on every batch waiting by then. However long the receiving thread is busy, at
// most one call is pending, and while it keeps pace overall no sample is lost or reordered.
// The queue holds at most `limit` samples: beyond that its oldest batches are dropped (never
// the newest), counted, logged once per delivery and added to the `lost` count of the next
// batch passed on, so a receiving thread that cannot keep pace shows a gap on the time axis
// and says so, instead of memory growing without end. A batch pushed in
// this object's own thread passes on at once, after any still waiting. Through the queued call a
// receiver slower than the trace takes one slice of its thread per call (at least one batch),
// so the events that came meanwhile run between the slices.
// Lives in the receivers' thread; push() may be called from any thread.
class TraceBatchHandOver : public QObject
{
    Q_OBJECT
public:
    // 2^18 samples: 16 s of the fastest trace (62.5 us) without a loss.
    static constexpr int DefaultLimit = 1 << 18;
    static constexpr int SliceMs = 20;

    explicit TraceBatchHandOver(std::function<void(const S_TraceOriData &)> deliver, QObject *parent = nullptr);

    void push(const S_TraceOriData &batch);
    // Passes on every batch waiting now, in order, however long the receivers take; this
    // object's thread only. Called within a delivery it passes nothing (that delivery passes
    // them on).
    void passOnWaiting();

    void setLimit(int samples);
    // Samples dropped so far because the receiving thread did not take them in time.
    qint64 dropped();
    // Batches waiting now.
    int waiting();
    // Queued calls posted so far, and how many of them passed batches on.
    int posts();
    int deliveries() const { return m_deliveries; }

private:
    Q_INVOKABLE void deliverWaiting();
    // Passes on the waiting batches; `sliced`: only as many as fit in one slice.
    void deliver(bool sliced);
    // Drops the oldest batches beyond the limit; with the lock held.
    void dropOverLimit();

    const std::function<void(const S_TraceOriData &)> m_deliver;
    std::mutex m_lock;
    QList<S_TraceOriData> m_waiting;
    qint64 m_waitingSamples = 0;
    qint64 m_dropped = 0;
    qint64 m_unreported = 0;
    int m_limit = DefaultLimit;
    int m_posts = 0;
    bool m_posted = false;
    // This object's thread only.
    bool m_delivering = false;
    int m_deliveries = 0;
};
