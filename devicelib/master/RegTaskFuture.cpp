/*
 * Bundles the shared futures of several frames into one handle that a caller waits on once. The
 * frame list and the future list run in parallel, index for index, so a result can be traced back
 * to its frame. The result list is filled only by a wait that succeeds; until then the getters
 * return empty results.
 */
#include "devicelib/master/RegTaskFuture.h"

#include <QDebug>
#include <QElapsedTimer>

#include <chrono>

RegTaskFuture::RegTaskFuture(const QList<DataFramePtr> &frames)
    : m_frames(frames)
{
    for (const DataFramePtr &f : frames)
        m_futures.append(f->future());
}

RegTaskFuture::RegTaskFuture(const QList<QSharedPointer<RegTaskFuture>> &parts)
{
    int total = 0;
    for (const QSharedPointer<RegTaskFuture> &p : parts)
        total += p ? p->m_futures.size() : 0;
    m_frames.reserve(total);
    m_futures.reserve(total);
    for (const QSharedPointer<RegTaskFuture> &p : parts) {
        if (p.isNull())
            continue;
        m_frames.append(p->m_frames);
        m_futures.append(p->m_futures);
    }
}

QSharedPointer<RegTaskFuture> RegTaskFuture::ready(const S_RegResult &rs)
{
    auto handle = QSharedPointer<RegTaskFuture>::create(QList<DataFramePtr>());
    std::promise<S_RegResult> promise;
    promise.set_value(rs);
    handle->m_futures.append(promise.get_future().share());
    // The null frame keeps both lists the same length, so index 0 still pairs up; frameCount
    // leaves it out.
    handle->m_frames.append(nullptr);
    return handle;
}

void RegTaskFuture::withdrawUnsent()
{
    for (const DataFramePtr &f : qAsConst(m_frames)) {
        if (f && !f->answered)
            f->withdraw();
    }
}

int RegTaskFuture::frameCount() const
{
    int n = 0;
    for (const DataFramePtr &f : m_frames)
        n += f ? 1 : 0;
    return n;
}

bool RegTaskFuture::WaitFinished(int maxWaitMs, int sleepMs, const Arrived &arrived)
{
    Q_UNUSED(sleepMs)
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < m_futures.size(); ++i) {
        const std::shared_future<S_RegResult> &f = m_futures.at(i);
        if (maxWaitMs < 0) {
            f.wait();
        } else {
            // The limit covers the whole handle, not each future: with maxWaitMs 50 and 30 ms
            // already spent, the next one gets 20. With nothing left, a wait of 0 still takes an
            // answer that is there.
            const qint64 left = maxWaitMs - clock.elapsed();
            if (f.wait_for(std::chrono::milliseconds(qMax<qint64>(left, 0))) != std::future_status::ready) {
                qDebug() << "RegTaskFuture::WaitFinished" << "time out :" << maxWaitMs;
                return false;
            }
        }
        if (arrived)
            arrived(i, f.get());
    }
    QMutexLocker lock(&mutex);
    m_results.clear();
    m_results.reserve(m_futures.size());
    for (const std::shared_future<S_RegResult> &f : qAsConst(m_futures))
        m_results.append(f.get());
    finished = true;
    return true;
}

S_RegResult RegTaskFuture::getResult()
{
    QMutexLocker lock(&mutex);
    return m_results.isEmpty() ? S_RegResult() : m_results.first();
}

QList<S_RegResult> RegTaskFuture::getResultList()
{
    QMutexLocker lock(&mutex);
    return finished ? m_results : QList<S_RegResult>();
}
