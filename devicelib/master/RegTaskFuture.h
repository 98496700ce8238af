#pragma once

#include "devicelib/protocol/BaseDataFrame.h"
#include "devicelib/records/S_RegResult.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

using DataFramePtr = std::shared_ptr<BaseDataFrame>;

// Handle on the answers of one or more queued frames. Holding it keeps the frames alive,
// so the master's clean-up does not drop them before the holder has read the results.
class RegTaskFuture : public QObject
{
    Q_OBJECT
public:
    // Takes each frame's one future; build exactly one handle per frame.
    explicit RegTaskFuture(const QList<DataFramePtr> &frames);
    // Joins the frames and futures of several handles in list order; null handles are skipped.
    explicit RegTaskFuture(const QList<QSharedPointer<RegTaskFuture>> &parts);
    // A handle over no frame whose one result is `rs` at once: what a caller refused to send
    // reports itself among the answers of the frames it did send.
    static QSharedPointer<RegTaskFuture> ready(const S_RegResult &rs);

    // Waits until every frame has its answer, then collects the results in request order.
    // A negative maxWaitMs waits without limit. The wait blocks rather than polls, so
    // sleepMs only bounds how late a poll-based wait would notice the answers. `arrived`, when
    // given, sees each answer (index, result) in request order as soon as it is there, also
    // when the wait runs out later.
    using Arrived = std::function<void(int index, const S_RegResult &rs)>;
    bool WaitFinished(int maxWaitMs, int sleepMs = 0, const Arrived &arrived = Arrived());
    S_RegResult getResult();
    QList<S_RegResult> getResultList();

    // After a wait that ran out: frames the driver has not taken up for sending are never
    // sent (they report themselves unanswered); a frame already on the link finishes.
    void withdrawUnsent();

    bool isFinished() const { return finished; }
    int frameCount() const;
    // The frame behind each result, in result order; null for a result that came without one.
    QList<DataFramePtr> frames() const { return m_frames; }

private:
    QMutex mutex;
    QList<DataFramePtr> m_frames; // one per future
    QList<std::shared_future<S_RegResult>> m_futures;
    QList<S_RegResult> m_results;
    std::atomic_bool finished{false};
};

Q_DECLARE_METATYPE(QSharedPointer<RegTaskFuture>)
