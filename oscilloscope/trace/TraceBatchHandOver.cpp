#include "oscilloscope/trace/TraceBatchHandOver.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

TraceBatchHandOver::TraceBatchHandOver(std::function<void(const S_TraceOriData &)> deliver, QObject *parent)
    : QObject(parent), m_deliver(std::move(deliver))
{
}

namespace {

// The task's batch keeps the capacity of its largest period; a waiting copy holds only its
// samples, so the limit in samples bounds the memory too.
template <class T>
QVector<T> compact(const QVector<T> &v)
{
    if (v.capacity() == v.size())
        return v;
    QVector<T> out(v);
    out.squeeze();
    return out;
}

S_TraceOriData compact(const S_TraceOriData &b)
{
    S_TraceOriData out;
    out.lost = b.lost;
    out.time = compact(b.time);
    for (int i = 0; i < 16; ++i) {
        out.values[i] = compact(b.values[i]);
        out.ioBits[i] = compact(b.ioBits[i]);
    }
    return out;
}

} // namespace

void TraceBatchHandOver::push(const S_TraceOriData &batch)
{
    const bool here = thread() == QThread::currentThread();
    S_TraceOriData waiting = compact(batch);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.append(std::move(waiting));
        m_waitingSamples += batch.time.size();
        dropOverLimit();
        if (!here) {
            if (!m_posted) {
                m_posted = true;
                ++m_posts;
                QMetaObject::invokeMethod(this, "deliverWaiting", Qt::QueuedConnection);
            }
            return;
        }
    }
    deliver(false);
}

void TraceBatchHandOver::setLimit(int samples)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_limit = std::max(1, samples);
}

qint64 TraceBatchHandOver::dropped()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dropped;
}

int TraceBatchHandOver::waiting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting.size();
}

int TraceBatchHandOver::posts()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_posts;
}

void TraceBatchHandOver::passOnWaiting()
{
    deliver(false);
}

void TraceBatchHandOver::deliverWaiting()
{
    deliver(true);
}

void TraceBatchHandOver::deliver(bool sliced)
{
    if (m_delivering) {
        // A receiver ran the events: the batches it would take are newer than those the outer
        // call still passes on. The outer call posts again when it is done.
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted = false;
        return;
    }
    m_delivering = true;
    QList<S_TraceOriData> batches;
    qint64 unreported = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        batches.swap(m_waiting);
        m_waitingSamples = 0;
        m_posted = false;
        std::swap(unreported, m_unreported);
    }
    if (batches.isEmpty() && unreported == 0) {
        m_delivering = false;
        return;
    }
    ++m_deliveries;
    if (unreported > 0) {
        qWarning() << "TraceBatchHandOver: the display fell behind;" << unreported
                   << "trace samples were dropped before the newest";
        // The receiver learns of them with the first batch after the gap.
        if (batches.isEmpty())
            batches.append(S_TraceOriData());
        batches.first().lost += unreported;
    }
    // A slow receiver takes one slice of the thread at a time: the rest waits, before any newer
    // batch, behind the events that came meanwhile.
    QElapsedTimer slice;
    slice.start();
    int passed = 0;
    while (passed < batches.size() && (!sliced || passed == 0 || slice.elapsed() < SliceMs))
        m_deliver(batches.at(passed++));
    m_delivering = false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (passed < batches.size()) {
        QList<S_TraceOriData> rest = batches.mid(passed);
        for (const S_TraceOriData &b : qAsConst(rest))
            m_waitingSamples += b.time.size();
        rest.append(m_waiting);
        m_waiting.swap(rest);
        dropOverLimit();
    }
    if (!m_waiting.isEmpty() && !m_posted) {
        m_posted = true;
        ++m_posts;
        QMetaObject::invokeMethod(this, "deliverWaiting", Qt::QueuedConnection);
    }
}

void TraceBatchHandOver::dropOverLimit()
{
    // The newest batch always stays, whatever its size.
    while (m_waitingSamples > m_limit && m_waiting.size() > 1) {
        const int n = m_waiting.first().time.size();
        // What the dropped batch already counted as lost stays counted.
        m_unreported += n + m_waiting.first().lost;
        m_waiting.removeFirst();
        m_waitingSamples -= n;
        m_dropped += n;
    }
}
