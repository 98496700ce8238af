/*
 * Turns register reads and writes for one drive into frames on the master's thread and puts the
 * answers back into the register model. List calls sort their cells by data length into groups
 * that fit one frame. A waiting caller stores its answers itself; otherwise the master hands them
 * over and they are stored in the node's own thread, and a claim on the frame decides between the
 * two. Waits share per-thread bookkeeping and an optional node-wide time limit, and endWrites
 * builds on both to confirm a drive's final writes.
 */
#include "devicelib/nodes/CommuNode.h"

#include "devicelib/download/RunningTransfer.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/master/FrameScope.h"
#include "devicelib/master/WaitedRequest.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The number of registers one listed write frame may carry, by data length. appendGrouped cuts at
// these limits: 25 two-byte cells leave as groups of 11, 11 and 3.
constexpr int MaxGroupWrite2 = 11;
constexpr int MaxGroupWrite4 = 118;

const char *const kDestroyed = "MemobusNode has been destroyed!";

// CommuNode::lastCallAnswered of the calling thread.
thread_local bool t_lastAnswered = true;
// The innermost CommuNode::ActionWaits living on the calling thread.
thread_local CommuNode::ActionWaits *t_action = nullptr;
// The calling thread runs endWrites: its frames' failures are the end's own to name.
thread_local bool t_inEndWrites = false;

// Appends to the last group, starting a new one when it is full.
template <class T>
void appendGrouped(QList<QList<T>> &groups, const T &item, int limit)
{
    // The limit is checked before the append, so a group holds at most `limit` items and a new
    // group is opened only when there is an item to put into it.
    if (groups.isEmpty() || groups.last().size() >= limit) {
        groups.append(QList<T>());
        groups.last().reserve(limit);
    }
    groups.last().append(item);
}

QString errorText(int code)
{
    // A code the table does not hold gives an empty text, so the log line then ends without a
    // reason.
    return g_MemobusErrorTexts.value(code);
}

} // namespace

// The waited groups of one list call go to the master's thread a few at a time: the first
// alone, so the link starts while the rest is sorted, then in batches. Each batch costs that
// thread one wake-up. flush() before waiting on any of them. Caller's thread.
class CommuNode::WaitedPost
{
public:
    // The drive's id is read once here and kept for the whole list, so its groups go to the same
    // drive even if the node is bound to another one meanwhile. The `true` in the route says that
    // the waiting caller stores the answers.
    WaitedPost(CommuNode *node, const char *name)
        : node(node), master(node->master), id(node->getUuid()), route{node, true}, name(name)
    {
    }
    ~WaitedPost() { flush(); }
    WaitedPost(const WaitedPost &) = delete;
    WaitedPost &operator=(const WaitedPost &) = delete;

    const QUuid &sentTo() const { return id; }
    // The request of `call(master, id, route)`; null when there is no usable link.
    template <class Call>
    std::shared_ptr<WaitedRequest> add(Call call)
    {
        // As for a single waited call: nothing more goes once the link is down.
        DriverMaster *dm = master.data();
        // A null request still takes its place in the caller's list, where it later counts as a
        // group that was not sent.
        if (!dm || !node->linkUsable())
            return {};
        auto request = std::make_shared<WaitedRequest>();
        // Id, route and call are copied into the lambda: it runs later in the master's thread,
        // when this object and the caller's locals may be gone.
        pending.push_back({request, [dm, id = id, route = route, call] { return call(dm, id, route); }});
        // With flushAt 1 the first request leaves at once and the limit then rises to 8: ten
        // requests go as 1, then 8, and the last one with the closing flush.
        if (pending.size() >= flushAt) {
            flush();
            flushAt = kBatch;
        }
        return request;
    }

    void flush()
    {
        if (pending.empty())
            return;
        if (DriverMaster *dm = master.data()) {
            dm->postWaited(name, std::move(pending));
        } else {
            // With the master gone nobody would settle these requests, and their callers would
            // sleep until their deadlines. dropped() wakes them as refused.
            for (const DriverMaster::WaitedCall &c : pending)
                c.request->dropped();
        }
        // A moved-from vector is valid but its content is unspecified, so it is cleared before
        // add() fills it again.
        pending.clear();
    }

private:
    static constexpr size_t kBatch = 8;
    const CommuNode *node;
    QPointer<DriverMaster> master;
    const QUuid id;
    const AnswerRoute route;
    const char *name;
    std::vector<DriverMaster::WaitedCall> pending;
    size_t flushAt = 1;
};

// Without a node or its servo master, `master` stays null and the forwarding calls return no
// future. Registering as a receiver comes last, since answers can be handed over from then on.
CommuNode::CommuNode(ZKServoNode *node_)
    : node(node_), mutex(new std::recursive_mutex)
{
    if (node && node->getServoMaster())
        master = node->getServoMaster()->getDriverMaster();
    DriverMaster::addAnswerReceiver(this);
}

CommuNode::~CommuNode()
{
    // No answer is handed to this node from now on; those already posted go with it.
    DriverMaster::removeAnswerReceiver(this);
    // Wait for a thread still identifying the drive before announcing the end of the link.
    mutex->lock();
    mutex->unlock();
    setCommuState(CommuState_Unable);
    // Taken once more now that the state is Unable: a thread that got the mutex between the first
    // unlock and the change of state has let go of it too before the members are destroyed.
    mutex->lock();
    mutex->unlock();
}

QPointer<ServoModel> CommuNode::model() const
{
    return node ? node->getServoModel() : QPointer<ServoModel>();
}

bool CommuNode::linkUsable() const
{
    // Rests on the order of the enum: each state from Opening upwards counts as usable, so
    // requests can already go out while the link is being opened.
    return commuState.load() >= CommuState_Opening;
}

QUuid CommuNode::boundUuid() const
{
    std::lock_guard<std::mutex> lock(uuidLock);
    return slotUuid;
}

// Every waiting call: waits for all answers of `future` and hands each to `take`; false when
// the future is null, the wait ran out or `take` refused an answer. `arrived` sees each answer
// as soon as it is there (see RegTaskFuture::WaitFinished).
template <class Take>
bool CommuNode::collect(const QSharedPointer<RegTaskFuture> &future, QDeadlineTimer deadline, Take take,
                        const RegTaskFuture::Arrived &arrived)
{
    // A null future means that nothing was queued. It counts as a refusal in the open ActionWaits,
    // not as a lost answer, because the drive was never asked.
    if (future.isNull()) {
        t_lastAnswered = false;
        noteActionFrame(false, false);
        return false;
    }
    deadline = limited(deadline);
    // WaitFinished takes a negative time as no limit, so only a deadline without end maps to -1.
    // An expired one becomes 0, which still collects answers already there.
    const int waitMs = deadline.isForever() ? -1 : int(qMax<qint64>(0, deadline.remainingTime()));
    bool ok = future->WaitFinished(waitMs, 0, arrived);
    // The wait is over: a frame still unsent is withdrawn and never reaches the drive.
    if (!ok)
        future->withdrawUnsent();
    // Found in two passes. The frames cover a wait that ran out, after which the result list is
    // empty; the result list covers refusals that came without a frame. One missing answer makes
    // the whole call unanswered.
    bool answered = true;
    for (const DataFramePtr &frame : future->frames()) {
        if (!frame)
            continue;
        // Settled is not answered: a frame the link gave up just after this wait ran out is
        // settled too, with no answer in it.
        if (!frame->answered.load()) {
            answered = false;
            continue;
        }
        const S_RegResult rs = frame->future().get();
        answered = answered && rs.valid && rs.errorCode != NOANSWER_ERROR;
    }
    // A frame that timed out, or never went out, was settled without an answer.
    for (const S_RegResult &rs : future->getResultList())
        answered = answered && rs.valid && rs.errorCode != NOANSWER_ERROR;
    t_lastAnswered = answered;
    const QList<DataFramePtr> sentFrames = future->frames();
    const QList<S_RegResult> results = future->getResultList();
    for (int i = 0; i < results.size(); ++i) {
        const S_RegResult &rs = results.at(i);
        const DataFramePtr frame = sentFrames.value(i);
        // Lost means that the driver took the frame and no answer came. A frame that was not
        // taken, or an answer with an error code, counts as refused instead.
        noteActionFrame(rs.ok(), !rs.ok() && (!rs.valid || rs.errorCode == NOANSWER_ERROR) && frame && frame->wasTaken());
        // take() stands first in the condition so that each result is handed over, also those
        // after one that was refused.
        ok = take(rs) && ok;
    }
    // Under a wait limit each frame without a good answer is remembered, so that the stop can
    // later say which of its requests failed. A refusal without a frame goes in as null and is
    // counted as unsent.
    if (!ok && waitLimitMs.load() >= 0) {
        const QList<DataFramePtr> frames = future->frames();
        for (const DataFramePtr &frame : frames) {
            const bool good = frame && frame->answered.load() && frame->future().get().ok();
            if (!good)
                noteLimitedFailure(frame);
        }
    }
    return ok;
}

QDeadlineTimer CommuNode::limited(QDeadlineTimer until) const
{
    // waitLimitMs holds a point in time on QDeadlineTimer's clock, not a duration; -1 stands for
    // no limit. A call with 500 ms to go and a limit 80 ms away gets 80 ms; with the limit already
    // passed it gets 1 ms.
    const qint64 limit = waitLimitMs.load();
    if (limit >= 0) {
        QDeadlineTimer limitTimer;
        limitTimer.setDeadline(limit, Qt::PreciseTimer);
        // At least a moment: an answer already there is still taken.
        if (limitTimer < until)
            until = qMax(limitTimer, QDeadlineTimer(1, Qt::PreciseTimer));
    }
    return until;
}

bool CommuNode::waitLimitPassed() const
{
    // Without a limit there is nothing to pass, so the answer is false however long the call has
    // been waiting.
    const qint64 limit = waitLimitMs.load();
    if (limit < 0)
        return false;
    QDeadlineTimer limitTimer;
    limitTimer.setDeadline(limit, Qt::PreciseTimer);
    return limitTimer.hasExpired();
}

QDeadlineTimer CommuNode::waitDeadline(uint16_t maxWaiteTime) const
{
    // Inside an ActionWaits the caller's time is capped by actionWaitMs, so a request made with
    // 5000 ms does not hold an action that long. A shorter time stays as it is, and the node-wide
    // limit is applied last.
    int ms = maxWaiteTime;
    if (t_action)
        ms = qMin(ms, actionWaitMs());
    return limited(QDeadlineTimer(ms, Qt::PreciseTimer));
}

// Bounds how long the frame itself waits for its answer, whereas waitDeadline bounds the caller.
// Inside an action the frame's time is the shorter one, which leaves room in the caller's wait for
// queueing and for a lost answer ahead of it. Reads t_action, so it must be called on the caller's
// thread and not inside a lambda that the master runs.
uint16_t CommuNode::frameLimit(uint16_t maxWaiteTime) const
{
    if (!t_action)
        return maxWaiteTime;
    return uint16_t(qMin(int(maxWaiteTime), actionAnswerMs()));
}

int CommuNode::actionAnswerMs() const
{
    // Four times the recent answer time, at least kActionAnswerMs. A recent time of 100 ms gives
    // 400, provided kActionAnswerMs is not larger. The upper end is what the uint16_t wait
    // parameters can hold.
    return qBound(kActionAnswerMs, 4 * recentAnswerMs.load(std::memory_order_relaxed), 0xFFFF);
}

int CommuNode::lostAnswerPauseMs() const
{
    // Twice the answer time, kept between 200 and 1000 ms: an answer time of 60 gives 200, one of
    // 400 gives 800, and one of 700 is cut to 1000.
    return qBound(200, 2 * actionAnswerMs(), 1000);
}

int CommuNode::actionWaitMs() const
{
    // Room for two answer times and the pause after a lost answer. With an answer time of 400 ms
    // and a pause of 800 this is 1600 ms.
    return 2 * actionAnswerMs() + lostAnswerPauseMs();
}

int CommuNode::endBoundMs(int steps, int pauseMs) const
{
    // Example with a recent answer time of 100 ms, 3 steps, a 10 ms pause and actionAnswerMs at
    // 400: each is 200, so need is 5 * 200 + 400 + 800 + 2 * 10 = 2220 ms. The result does not
    // fall below kEndBoundMs. Zero or negative steps count as one, and a negative pause as none.
    const int each = 2 * qMax(1, recentAnswerMs.load(std::memory_order_relaxed));
    const int need = (qMax(1, steps) + 2) * each + actionAnswerMs() + lostAnswerPauseMs()
                     + qMax(0, steps - 1) * qMax(0, pauseMs);
    return qBound(kEndBoundMs, need, 0xFFFF);
}

// Links this object in front of the thread's current one. The chain is per thread and strictly
// nested, so an ActionWaits has to be destroyed on the thread that made it and in reverse order,
// as a local variable is.
CommuNode::ActionWaits::ActionWaits() : m_outer(t_action)
{
    t_action = this;
}

CommuNode::ActionWaits::~ActionWaits()
{
    t_action = m_outer;
}

void CommuNode::ActionWaits::count(int unanswered, int refused)
{
    // Each enclosing action is counted as well, so an outer action's totals include what was lost
    // or refused in the actions nested in it. Negative numbers are ignored.
    for (ActionWaits *a = t_action; a; a = a->m_outer) {
        a->m_unanswered += qMax(0, unanswered);
        a->m_refused += qMax(0, refused);
    }
}

// Called by the waiting calls for the outcome of a request: `lost` goes before `ok`, a good answer
// changes nothing, and without an open ActionWaits on this thread the loop does not run.
void CommuNode::noteActionFrame(bool ok, bool lost)
{
    for (ActionWaits *a = t_action; a; a = a->m_outer) {
        if (lost)
            ++a->m_unanswered;
        else if (!ok)
            ++a->m_refused;
    }
}

// Belongs to the calling thread, so waits on other threads do not disturb it. Read it right after
// the call in question, because the next waiting call on this thread overwrites it.
bool CommuNode::lastCallAnswered()
{
    return t_lastAnswered;
}

namespace {
// How soon a wait notices a limit set while it waits: a run step's call that began before the
// stop phase ends with the phase's bound, not with its own wait.
constexpr qint64 kLimitLookMs = 20;
} // namespace

// Sleeps in slices of 20 ms while no limit is set and asks limited() again after each one. With a
// deadline 500 ms away and a limit that appears after 105 ms, the slice ending at about 120 ms
// notices it. Once a limit is set, the rest is a single sleep.
bool CommuNode::waitLimited(WaitedRequest &request, QDeadlineTimer deadline) const
{
    for (;;) {
        const QDeadlineTimer until = limited(deadline);
        QDeadlineTimer slice = until;
        if (!waitsLimited()) {
            const QDeadlineTimer look(kLimitLookMs, Qt::PreciseTimer);
            if (look < until)
                slice = look;
        }
        if (request.wait(slice))
            return true;
        // The end of a slice is not the end of the wait: only the limited deadline itself decides
        // that the request ran out of time.
        if (until.hasExpired())
            return false;
    }
}

void CommuNode::noteLimitedFailure(const DataFramePtr &frame)
{
    // endWrites names what it could not confirm itself.
    if (waitLimitMs.load() < 0 || t_inEndWrites)
        return;
    // The list keeps the frame itself, not a verdict, since a late answer can still turn the
    // failure into a success. A request that never became a frame can only be counted.
    std::lock_guard<std::mutex> lock(limitedLock);
    if (frame)
        limitedFrames.push_back(frame);
    else
        ++limitedUnsent;
}

namespace {
// A frame the drive answered well after its waiter had given up on it.
bool answeredLate(const DataFramePtr &frame)
{
    // The second half covers a frame whose good answer came in just after its waiter had noted it
    // as failed. `answered` is tested first, because get() would block on a frame that is still
    // open.
    return frame->answeredLate() || (frame->answered.load() && frame->future().get().ok());
}

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool CommuNode::sentUnderLimit(const DataFramePtr &frame, bool sinceLimit) const
{
    // A frame that never left the host does not count here; unsentLimitedWaits reports those. With
    // sinceLimit, frames sent before limitWaits() was called are left out too.
    return frame->wasSent() && (!sinceLimit || frame->sentAtNs() >= limitSinceNs.load());
}

// Judged anew on each call: a frame counted here moves over to lateLimitedWaits once its answer
// turns up, so the two numbers can change between calls while their sum over sent frames stays.
// With endOnly, only frames marked as end frames count.
int CommuNode::failedLimitedWaits(bool sinceLimit, bool endOnly) const
{
    std::lock_guard<std::mutex> lock(limitedLock);
    int n = 0;
    for (const DataFramePtr &frame : limitedFrames)
        n += (!endOnly || frame->endFrame) && sentUnderLimit(frame, sinceLimit) && !answeredLate(frame) ? 1 : 0;
    return n;
}

// The counterpart of failedLimitedWaits with the same filters: frames whose waiter gave up but
// whose answer came in after all.
int CommuNode::lateLimitedWaits(bool sinceLimit, bool endOnly) const
{
    std::lock_guard<std::mutex> lock(limitedLock);
    int n = 0;
    for (const DataFramePtr &frame : limitedFrames)
        n += (!endOnly || frame->endFrame) && sentUnderLimit(frame, sinceLimit) && answeredLate(frame) ? 1 : 0;
    return n;
}

int CommuNode::unsentLimitedWaits() const
{
    std::lock_guard<std::mutex> lock(limitedLock);
    // Starts from the requests that never became a frame and adds the noted frames that were not
    // sent.
    int n = limitedUnsent;
    for (const DataFramePtr &frame : limitedFrames)
        n += frame->wasSent() ? 0 : 1;
    return n;
}

void CommuNode::limitWaits(QDeadlineTimer until)
{
    {
        std::lock_guard<std::mutex> lock(limitedLock);
        limitedFrames.clear();
        limitedUnsent = 0;
    }
    limitedEndsUnconfirmed.store(0);
    // Stored before the limit itself, so that a wait which sees the new limit also finds its
    // starting time. sentUnderLimit compares the frames' sending times with it.
    limitSinceNs.store(steadyNowNs());
    // A deadline without end switches the limit off, and the serveEndFirst call that follows then
    // tells the link that the stop is over.
    waitLimitMs.store(until.isForever() ? -1 : until.deadline());
    // The link serves the end first: what it waits on past an answer time holds it no more.
    if (const QPointer<DriverMaster> m = master)
        m->serveEndFirst(boundUuid(), !until.isForever());
}

void CommuNode::clearWaitLimit()
{
    // Has to come before the limit is reset, because the condition reads it: the link is only told
    // about the end of a stop that had a limit.
    if (const QPointer<DriverMaster> m = master; m && waitLimitMs.load() >= 0)
        m->serveEndFirst(boundUuid(), false);
    // Reset before the list is emptied: a failure that reads the limit after this point is no
    // longer noted.
    waitLimitMs.store(-1);
    {
        std::lock_guard<std::mutex> lock(limitedLock);
        limitedFrames.clear();
        limitedUnsent = 0;
    }
    limitedEndsUnconfirmed.store(0);
    // Came online while stopping, and still is: announced now.
    if (heldOnline.exchange(false) && commuState.load() == CommuState_Online)
        emit signal_commuStateChanged(CommuState_Online);
}

// Stores the caller's own answers in request order as they come in, before `take` judges them, so
// the model already holds the values when the call returns. Returns false for a null future
// without touching lastCallAnswered; the callers have set that themselves.
template <class Take>
bool CommuNode::collectOwn(const QSharedPointer<RegTaskFuture> &future, const QUuid &own, QDeadlineTimer deadline,
                           Take take)
{
    if (future.isNull())
        return false;
    const QList<DataFramePtr> frames = future->frames();
    const bool ok = collect(future, deadline, take, [&](int index, const S_RegResult &rs) {
        // A refusal (no frame) never reached the drive: nothing to apply.
        if (const DataFramePtr frame = frames.value(index))
            applyOwnAnswer(own, rs, frame);
    });
    // Frames still unanswered here are released from the caller, so an answer that comes later is
    // stored through the node's thread instead of being lost.
    handOverUnapplied(own, frames);
    return ok;
}

template <class Call, class Take>
bool CommuNode::waitOne(const char *where, const VirtualAddrCell &addr, uint16_t maxWaiteTime, Call call, Take take)
{
    // One deadline covers both the queueing and the answer, so time spent waiting for the master's
    // thread is taken off the wait for the drive.
    const QDeadlineTimer deadline = waitDeadline(maxWaiteTime);
    // Filled with the id of the drive the request went to. storeRegResult compares it with the
    // drive the node is bound to when the answer arrives.
    QUuid own;
    const QSharedPointer<RegTaskFuture> future = awaitSent(forwardWaited(where, call, &own), deadline);
    if (future.isNull()) {
        t_lastAnswered = false;
        noteActionFrame(false, false);
        logNullFuture(where, addr);
        return false;
    }
    return collectOwn(future, own, deadline, take);
}

void CommuNode::logClosedLink(const char *where, const VirtualAddrCell &addr)
{
    qCritical().noquote() << where
                          << QStringLiteral("Addr: %1 Failed! Error: %2").arg(addr.toString(), QLatin1String(kDestroyed));
}

void CommuNode::logNullFuture(const char *where, const VirtualAddrCell &addr)
{
    qCritical().noquote() << where
                          << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), QStringLiteral("future == nullptr"));
}

// ---------------------------------------------------------------------------------------
// Forwarding calls

// Every forwarder: the link must be open and the master alive, else no future.
template <class Call>
QSharedPointer<RegTaskFuture> CommuNode::forward(Call call, bool callerApplies, QUuid *sentTo)
{
    // Runs `call` before it returns, on the caller's thread. The caller gets an empty future on a
    // closed link as well as without a master, and treats both as not sent.
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    const QUuid id = getUuid();
    // Written before the call, so the caller knows the drive even when the call then returns no
    // future.
    if (sentTo)
        *sentTo = id;
    return call(m.data(), id, AnswerRoute{this, callerApplies});
}

template <class Call>
std::shared_ptr<WaitedRequest> CommuNode::forwardWaited(const char *name, Call call, QUuid *sentTo,
                                                        const std::shared_ptr<RequestChain> &chain,
                                                        std::function<bool(const S_RegResult &)> proceed)
{
    QPointer<DriverMaster> m = master;
    // On this path the chain is left alone. postMemobusBlock closes it when it gets no request
    // back.
    if (!linkUsable() || m.isNull())
        return {};
    const QUuid id = getUuid();
    if (sentTo)
        *sentTo = id;
    DriverMaster *dm = m.data();
    const AnswerRoute route{this, true};
    // Everything is captured by value, because the lambda runs in the master's thread while this
    // call has long returned. `call` must therefore hold copies too, not references to the
    // caller's locals.
    return dm->postWaited(name, [dm, id, route, call] { return call(dm, id, route); }, chain, std::move(proceed));
}

QSharedPointer<RegTaskFuture> CommuNode::awaitSent(const std::shared_ptr<WaitedRequest> &request,
                                                   QDeadlineTimer deadline, bool *settled)
{
    // `settled` tells two cases apart that both return a future: the request was answered in time,
    // or the wait ran out while its frame was already queued. A refused request is settled as
    // well, but with a null future.
    if (settled)
        *settled = false;
    if (!request)
        return {};
    if (waitLimited(*request, deadline)) {
        if (settled)
            *settled = true;
        return request->future();
    }
    // From here on either the master has not taken the request up and never will, which gives
    // null, or its frame exists and its unsent part is withdrawn.
    const QSharedPointer<RegTaskFuture> future = request->giveUp();
    // Not taken up in time: under a wait limit that is an end write the drive never got.
    if (future.isNull())
        noteLimitedFailure(nullptr);
    return future;
}

QSharedPointer<RegTaskFuture> CommuNode::awaitAll(const QList<std::shared_ptr<WaitedRequest>> &requests,
                                                  const QSharedPointer<RegTaskFuture> &tail, QDeadlineTimer deadline,
                                                  const FrameArrived &arrived, bool *allSent)
{
    QList<QSharedPointer<RegTaskFuture>> parts;
    parts.reserve(requests.size() + 1);
    // The requests share one point in time, so the whole list waits no longer than a single
    // request could. After the deadline, requests that are already settled are still collected and
    // the rest are given up at once.
    for (const std::shared_ptr<WaitedRequest> &request : requests) {
        bool settled = false;
        const QSharedPointer<RegTaskFuture> future = awaitSent(request, deadline, &settled);
        // Covers a null request, a refusal and a request given up before its turn. allSent is only
        // set to false here, so the caller must start it with its own value and pass a valid
        // pointer.
        if (future.isNull()) {
            *allSent = false;
            continue;
        }
        if (settled && arrived) {
            // Settled with a future: its one frame is answered.
            if (const DataFramePtr frame = future->frames().value(0))
                arrived(frame, frame->future().get());
        }
        parts.append(future);
    }
    // The refusals found while sorting go last, so the joined results stand in request order with
    // the refusals behind them.
    parts.append(tail);
    return QSharedPointer<RegTaskFuture>::create(parts);
}

QSharedPointer<RegTaskFuture> CommuNode::readConsecutive(const VirtualAddrCell &addr, uint8_t dataLen,
                                                         uint16_t dataNum, Priority prio, uint16_t maxWaiteTime,
                                                         bool callerApplies, QUuid *sentTo)
{
    // Capturing by reference works here, unlike in a posted request: forward() runs the lambda
    // before it returns.
    return forward(
        [&](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->ReadConRegister42(id, addr, dataLen, dataNum, prio, maxWaiteTime, route);
        },
        callerApplies, sentTo);
}

QSharedPointer<RegTaskFuture> CommuNode::readListed(const QList<VirtualAddrCell> &addrList, uint32_t dataLen,
                                                    Priority prio, uint16_t maxWaiteTime, bool callerApplies)
{
    return forward(
        [&](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->ReadRegisterInv42(id, addrList, dataLen, prio, maxWaiteTime, route);
        },
        callerApplies);
}

QSharedPointer<RegTaskFuture> CommuNode::ReadConRegister42(VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                                           Priority prio, uint16_t maxWaiteTime)
{
    // With `false` the answer belongs to the node: it reaches the model through answersArrived,
    // whether or not the caller waits on the future.
    return readConsecutive(addr, dataLen, dataNum, prio, maxWaiteTime, false);
}

QSharedPointer<RegTaskFuture> CommuNode::ReadRegisterInv42(QList<VirtualAddrCell> addrList, uint32_t dataLen,
                                                           Priority prio, uint16_t maxWaiteTime)
{
    return readListed(addrList, dataLen, prio, maxWaiteTime, false);
}

QSharedPointer<RegTaskFuture> CommuNode::WriteConRegister42(VirtualAddrCell addr, uint8_t dataLen,
                                                            QList<uint32_t> values, Priority prio,
                                                            uint16_t maxWaiteTime)
{
    // A running transfer turns writes away before the link is looked at; the reads above have no
    // such check. The caller sees a null future, the same as on a closed link.
    if (transferHoldsDrive("CommuNode::WriteConRegister42"))
        return {};
    return forward([&](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
        return m->WriteConRegister42(id, addr, dataLen, values, prio, maxWaiteTime, route);
    });
}

QSharedPointer<RegTaskFuture> CommuNode::WriteInvRegister42(QList<VirtualAddrCell> addrList, uint8_t dataLen,
                                                            QList<uint32_t> values, Priority prio,
                                                            uint16_t maxWaiteTime, bool callerApplies,
                                                            QUuid *sentTo)
{
    // Unwaited writes too (a list write's groups among them): no future, as on a closed link.
    if (transferHoldsDrive("CommuNode::WriteInvRegister42"))
        return {};
    return forward(
        [&](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->WriteInvRegister42(id, addrList, dataLen, values, prio, maxWaiteTime, route);
        },
        callerApplies, sentTo);
}

QSharedPointer<RegTaskFuture> CommuNode::SentModbusFuture(uint8_t mainFunCode, uint16_t subFunCode,
                                                          QList<uint8_t> data, Priority prio, uint16_t maxWaiteTime)
{
    return forward([&](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
        return m->SentModbusFuture(id, mainFunCode, subFunCode, data, prio, maxWaiteTime, route);
    });
}

void CommuNode::answerArrived(const QUuid &uuid, const S_RegResult &rs, const std::shared_ptr<BaseDataFrame> &frame)
{
    answersArrived({Arrived{uuid, rs, frame}});
}

void CommuNode::answersArrived(const std::vector<Arrived> &answers)
{
    // Queued into the node's thread with a copy of the answers, so the master's thread does not
    // wait for the model. With `this` as the context object, Qt drops the call if the node is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, answers] {
            for (const Arrived &a : answers) {
                // Only an answer that no waiting caller has claimed is stored here. The claim
                // succeeds once per frame, which keeps an answer from being stored twice.
                if (a.frame->claimApply(BaseDataFrame::ApplyOpen)) {
                    slot_S_RegResult(a.uuid, a.rs);
                    markCoveredFailed(a.uuid, a.rs, a.frame);
                }
            }
        },
        Qt::QueuedConnection);
}

void CommuNode::markCoveredFailed(const QUuid &uuid, const S_RegResult &rs,
                                  const std::shared_ptr<BaseDataFrame> &frame)
{
    const auto *read = dynamic_cast<const DFReadCon42 *>(frame.get());
    // Only a failed consecutive read needs this. Its result names just the first address, and
    // storeRegResult marks that one; the other registers in the frame would otherwise stay marked
    // as pending.
    if (!read || rs.frameType != 1 || rs.errorCode == 0 || rs.addrList.isEmpty() || uuid != boundUuid())
        return;
    QPointer<ServoModel> m = model();
    if (!m)
        return;
    const VirtualAddrCell &first = rs.addrList.first();
    // Registers of the PnEEPROM area are looked up in the map of the Pn area, while the result is
    // still set under the area that was asked for.
    const auto area = m->getRegisterMap().value(first.area == RegArea_PnEEPROM ? RegArea_Pn : first.area);
    auto it = area.constFind(uint(first.index));
    int words = 0;
    // Walks the registers in index order and adds up their lengths until the frame's dataNum is
    // used up. With dataNum 4 and registers of 1, 2 and 1 words, `words` goes 0, 1, 3, 4: the
    // second and third are marked, the first was done before. An unknown first index leaves
    // nothing to walk.
    for (; it != area.cend() && words < read->dataNum; ++it) {
        if (first.axis >= it->size())
            return;
        if (words > 0)
            m->setRegResult(first.area, first.axis, it.key(), 3, nullptr, 0, rs.answerSeq);
        words += qMax<int>(1, it->at(first.axis)->regDef().NumOfArray);
    }
}

void CommuNode::applyOwnAnswer(const QUuid &own, const S_RegResult &rs, const DataFramePtr &frame,
                               const AnswerCells &cells)
{
    // The claim fails when the frame was already stored or has been handed over, and then nothing
    // happens. That is why takeWriteList can meet the same answer twice without storing it twice.
    if (!frame || frame->claimApply(BaseDataFrame::ApplyByCaller))
        storeRegResult(own, rs, cells);
}

void CommuNode::handOverUnapplied(const QUuid &own, const QList<DataFramePtr> &frames)
{
    for (const DataFramePtr &frame : frames) {
        // Set anew for each frame, because a failed compare_exchange writes the value it found
        // into `expected`. A frame whose state is not ApplyByCaller has been stored or released
        // already and is skipped.
        int expected = BaseDataFrame::ApplyByCaller;
        if (!frame || !frame->applyState.compare_exchange_strong(expected, BaseDataFrame::ApplyOpen))
            continue;
        // Answered meanwhile, when the master still saw it as the caller's: apply it here.
        if (frame->answered && frame->claimApply(BaseDataFrame::ApplyOpen))
            slot_S_RegResult(own, frame->future().get());
    }
}

// ---------------------------------------------------------------------------------------
// Register calls

RegisterCell *CommuNode::getRegisterCell(uint8_t axis, int area, uint index) const
{
    QPointer<ServoModel> m = model();
    return m ? m->getRegisterCell(axis, area, index) : nullptr;
}

bool CommuNode::ReadRegisterCell(RegisterCell *cell, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadRegisterCell" << kDestroyed;
        return false;
    }
    if (!cell)
        return false;
    const S_RegDef &def = cell->regDef();
    // The address carries a data length of 0; the length goes to the master as a separate
    // argument.
    const VirtualAddrCell addr(quint8(cell->getAxis()), def.area, int(def.RegNumber), 0);
    const uint16_t count = def.NumOfArray == 0 ? 1 : def.NumOfArray;
    // True means that the read was queued, not that the drive answered. The future is dropped
    // here, and the answer comes in through answersArrived.
    return !ReadConRegister42(addr, uint8_t(def.DataLength()), count, prio, maxWaiteTime).isNull();
}

bool CommuNode::ReadOneParam(uint8_t axis, int area, uint index, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadOneParam" << kDestroyed;
        return false;
    }
    RegisterCell *cell = getRegisterCell(axis, area, index);
    return cell && ReadRegisterCell(cell, prio, maxWaiteTime);
}

void CommuNode::classifyOneRead(ReadGroups &out, const ServoModel *m, const VirtualAddrCell &addr,
                                RegisterCell *given)
{
    // The caller's own cell serves where the model would find that very cell at the address.
    RegisterCell *cell = given && m && given->placedIn() == m ? given : m ? m->getRegisterCell(addr) : nullptr;
    // Unknown registers are kept in a list of their own rather than dropped, so that the list
    // calls can report them as refused. The same goes for registers with a data length other than
    // 2 or 4.
    if (!cell) {
        qDebug() << "CommuNode::classifyRegisterCellRead"
                 << "Axis:" << addr.axis << "Area:" << addr.area << "paraIndex:" << addr.index << " cant't find!";
        out.skipped.unknown.append(addr);
        return;
    }
    const S_RegDef &def = cell->regDef();
    const int length = def.DataLength();
    if (length != 2 && length != 4) {
        qWarning() << "CommuNode::classifyRegisterCellRead"
                   << "Regsiter :" << cell->getVirtualAddr(false).toString()
                   << " has error data length : " << length;
        // Never sent, so never pending: its drive value counts as not read.
        cell->setRegState(0, 3);
        out.skipped.badLength.append(addr);
        return;
    }
    // A waiting caller applies the answers itself, after its requests went: marking the cells
    // can wait until then, while the link carries them.
    if (out.keepCells)
        out.toMark.append(cell);
    else
        cell->setRegState(1, 9);
    // Arrays, and registers with a count of 0, cannot share a listed read, which has one value per
    // address. They get a consecutive read of their own.
    if (def.NumOfArray != 1) {
        out.arrays.append(addr);
        return;
    }
    out.open[length == 2 ? 0 : 1].append(addr);
    // The cells are grouped in step with the addresses, so cell group i belongs to address group i
    // and an answer can go straight into its cells. A null entry marks a cell that must be stored
    // through the model instead.
    if (out.keepCells)
        appendGrouped(length == 2 ? out.twoByteCells : out.fourByteCells,
                      ServoModel::takesAnswerAlone(cell) ? cell : nullptr, MaxGroupRead);
}

void CommuNode::markNotRead(ServoModel *m, const QList<VirtualAddrCell> &addrs)
{
    if (!m)
        return;
    // State 3 without values, the same as after a failed answer, but with no answer sequence to
    // pass along.
    for (const VirtualAddrCell &a : addrs)
        m->setRegResult(a.area, a.axis, uint(a.index), 3, nullptr, 0);
}

CommuNode::ReadGroups CommuNode::classifyRegisterCellRead(const QList<VirtualAddrCell> &addrList) const
{
    ReadGroups out;
    QPointer<ServoModel> m = model();
    for (const VirtualAddrCell &addr : addrList) {
        // keepCells is false here, so the cells are marked as pending at once. Closing full groups
        // after each address keeps an open group from growing beyond MaxGroupRead; the last call
        // closes the partly filled ones.
        classifyOneRead(out, m.data(), addr);
        closeGroups(out, false);
    }
    closeGroups(out, true);
    return out;
}

bool CommuNode::closeGroups(ReadGroups &groups, bool all) const
{
    // Reports only a closed 2-byte group, since sendReadList sends those while it is still
    // sorting. 4-byte groups are just stored.
    bool closedTwo = false;
    for (int k = 0; k < 2; ++k) {
        auto &open = groups.open[k];
        if (open.isEmpty() || (!all && open.size() < MaxGroupRead))
            continue;
        (k == 0 ? groups.twoByte : groups.fourByte).append(groupList(open.constData(), open.size()));
        open.clear();
        closedTwo = closedTwo || k == 0;
    }
    return closedTwo;
}

// Returns one shared list for the same run of addresses, so windows that poll the same registers
// again and again reuse it rather than building a new one each time. The lock is needed because
// reads can be sorted on several threads.
QList<VirtualAddrCell> CommuNode::groupList(const VirtualAddrCell *addrs, int count) const
{
    // Enough for the longest lists the windows poll; beyond it the table starts afresh.
    constexpr int kMaxLists = 256;
    // The key is only a hash. The size and the addresses are compared before a stored list is
    // used, and a different list with the same key simply takes its place in the table.
    uint key = uint(count);
    for (int i = 0; i < count; ++i)
        key = qHash(quint64(addrs[i].addr) << 16 | addrs[i].dataLen, key * 31U + uint(addrs[i].area));
    std::lock_guard<std::mutex> lock(groupsLock);
    const auto found = groupLists.constFind(key);
    if (found != groupLists.constEnd() && found->size() == count &&
        std::equal(addrs, addrs + count, found->cbegin())) {
        return *found;
    }
    QList<VirtualAddrCell> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(addrs[i]);
    if (groupLists.size() >= kMaxLists)
        groupLists.clear();
    groupLists.insert(key, list);
    return list;
}

CommuNode::WriteGroups CommuNode::classifyRegisterCellWrite(const QList<VirtualAddrCell> &addrList,
                                                            const QList<uint32_t> &values) const
{
    WriteGroups out;
    QPointer<ServoModel> m = model();
    // Addresses and values are paired by index, and whatever one list has beyond the other is
    // ignored. Cells and values are cut by the same limit, so the groups of both lists match index
    // for index.
    for (int i = 0; i < addrList.size() && i < values.size(); ++i) {
        const VirtualAddrCell &addr = addrList.at(i);
        RegisterCell *cell = m ? m->getRegisterCell(addr) : nullptr;
        if (!cell) {
            qDebug() << "CommuNode::classifyRegisterCellWrite"
                     << "Axis:" << addr.axis << "Area:" << addr.area << "paraIndex:" << addr.index << " cant't find!";
            out.skipped.unknown.append(addr);
            out.skipped.unknownValues.append(values.at(i));
            continue;
        }
        switch (cell->regDef().DataLength()) {
        case 2:
            appendGrouped(out.cells2, cell, MaxGroupWrite2);
            appendGrouped(out.values2, values.at(i), MaxGroupWrite2);
            break;
        case 4:
            appendGrouped(out.cells4, cell, MaxGroupWrite4);
            appendGrouped(out.values4, values.at(i), MaxGroupWrite4);
            break;
        default:
            qWarning() << "CommuNode::classifyRegisterCellWrite"
                       << "Regsiter :" << addr.toString() << " has error data length : "
                       << cell->regDef().DataLength();
            out.skipped.badLength.append(addr);
            out.skipped.badLengthValues.append(values.at(i));
            break;
        }
    }
    return out;
}

void CommuNode::addRefusals(QList<QSharedPointer<RegTaskFuture>> &parts, const Skipped &skipped, int frameType,
                            Priority prio)
{
    // Builds a result that is valid but carries an error code, so a waiting caller sees a refusal
    // and not a missing answer. An empty list adds no result.
    auto refuse = [&](const QList<VirtualAddrCell> &addrs, const QList<uint32_t> &values, int code) {
        if (addrs.isEmpty())
            return;
        S_RegResult rs;
        rs.valid = true;
        rs.frameType = frameType;
        rs.priority = prio;
        rs.errorCode = code;
        rs.time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
        rs.addrList = addrs;
        for (uint32_t v : values)
            rs.valueList.append(v);
        parts.append(RegTaskFuture::ready(rs));
    };
    refuse(skipped.unknown, skipped.unknownValues, MEMADRES_ERROR);
    refuse(skipped.badLength, skipped.badLengthValues, MODETYPE_ERROR);
}

QSharedPointer<RegTaskFuture> CommuNode::sendReadList(const QList<RegisterCell *> &cells, bool eeprom, Priority prio,
                                                      uint16_t maxWaiteTime, bool *allSent, WaitedReads *waited)
{
    *allSent = true;
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadRegCellList" << kDestroyed;
        *allSent = false;
        return {};
    }
    QList<QSharedPointer<RegTaskFuture>> parts;
    QPointer<ServoModel> m = model();
    if (waited) {
        // In the waited form the function returns a null future even on success; `started` is what
        // tells the caller that the link was usable. The model is kept so that storeRegResult can
        // see whether the node has been given another one since.
        waited->started = true;
        waited->model = m.data();
    }
    // A group that never leaves the host is no read: its cells must not go on showing the
    // value of an earlier one as current.
    auto sent = [&](const QSharedPointer<RegTaskFuture> &f, const QList<VirtualAddrCell> &g) {
        if (f.isNull()) {
            *allSent = false;
            markNotRead(m.data(), g);
        }
        parts.append(f);
    };
    // A waiting caller's groups go without a blocking hop each; it marks those never sent.
    WaitedPost post(this, "ReadRegisterInv42");
    // Requests, addresses and cells grow together, one entry per group, and the caller reads them
    // by a common index.
    if (waited)
        waited->requests.reserve(cells.size() / MaxGroupRead + 1);
    ReadGroups groups;
    groups.keepCells = waited != nullptr;
    if (waited) {
        groups.toMark.reserve(cells.size());
        waited->addrs.reserve(cells.size() / MaxGroupRead + 1);
        waited->cells.reserve(cells.size() / MaxGroupRead + 1);
    }
    auto sendListed = [&](const QList<VirtualAddrCell> &g, const QList<QList<RegisterCell *>> &cellGroups,
                          int at, uint32_t dataLen) {
        if (waited) {
            // The addresses are copied into the lambda, since the group lists here are gone by the
            // time the master runs it.
            waited->requests.push_back(post.add([=](DriverMaster *dm, const QUuid &id, const AnswerRoute &route) {
                return dm->iReadRegisterInv42(id, g, dataLen, prio, maxWaiteTime, route);
            }));
            // Appended even when add() returned null. Otherwise the index would shift, and the
            // wrong registers would be marked as not read.
            waited->addrs.append(g);
            waited->cells.append(cellGroups.value(at));
            return;
        }
        sent(readListed(g, dataLen, prio, maxWaiteTime, false), g);
    };
    // Classified as they come; a 2-byte group goes out as soon as it is full (they go first
    // anyway), so the drive answers it while the rest is still being sorted.
    int sentTwo = 0;
    for (RegisterCell *cell : cells) {
        if (!cell)
            continue;
        classifyOneRead(groups, m.data(), cell->getVirtualAddr(eeprom), cell);
        // One cell can fill at most one 2-byte group, so one send per round is enough and sentTwo
        // always points to the next group to go.
        if (closeGroups(groups, false)) {
            sendListed(groups.twoByte.at(sentTwo), groups.twoByteCells, sentTwo, 2);
            ++sentTwo;
        }
    }
    closeGroups(groups, true);
    // Sends the 2-byte groups that were not full during the sorting. The 4-byte groups follow, and
    // the arrays come last.
    while (sentTwo < groups.twoByte.size()) {
        sendListed(groups.twoByte.at(sentTwo), groups.twoByteCells, sentTwo, 2);
        ++sentTwo;
    }
    for (int i = 0; i < groups.fourByte.size(); ++i)
        sendListed(groups.fourByte.at(i), groups.fourByteCells, i, 4);
    for (const VirtualAddrCell &addr : qAsConst(groups.arrays)) {
        RegisterCell *cell = m ? m->getRegisterCell(addr) : nullptr;
        if (!cell)
            continue;
        const S_RegDef &def = cell->regDef();
        const uint8_t dataLen = uint8_t(def.DataLength());
        const uint16_t count = def.NumOfArray;
        if (waited) {
            waited->requests.push_back(post.add([=](DriverMaster *dm, const QUuid &id, const AnswerRoute &route) {
                return dm->iReadConRegister42(id, addr, dataLen, count, prio, maxWaiteTime, route);
            }));
            waited->addrs.append({addr});
            // No cells are kept for an array; the empty list makes storeRegResult go through the
            // model.
            waited->cells.append(QList<RegisterCell *>());
            continue;
        }
        sent(readConsecutive(addr, dataLen, count, prio, maxWaiteTime, false), {addr});
    }
    // The last batch has to be with the master before the caller starts to wait on its requests.
    post.flush();
    if (waited) {
        // Done before the function returns, and the caller stores answers only afterwards, so a
        // fresh value cannot be overwritten by the pending mark.
        for (RegisterCell *cell : qAsConst(groups.toMark))
            cell->setRegState(1, 9);
        waited->skipped = std::move(groups.skipped);
        return {};
    }
    addRefusals(parts, groups.skipped, BaseDataFrame::DFReadInv42Type, prio);
    return QSharedPointer<RegTaskFuture>::create(parts);
}

QSharedPointer<RegTaskFuture> CommuNode::ReadRegCellList(QList<RegisterCell *> cells, bool eeprom, Priority prio,
                                                         uint16_t maxWaiteTime)
{
    bool allSent = true;
    return sendReadList(cells, eeprom, prio, maxWaiteTime, &allSent);
}

bool CommuNode::ReadRegCellListBlock(QList<RegisterCell *> cells, bool eeprom, Priority prio,
                                     uint16_t maxWaiteTime)
{
    // Set to false first, so that the early return below already counts as unanswered.
    t_lastAnswered = false;
    bool allSent = true;
    const QUuid own = getUuid();
    // Taken before the sorting starts, so the time for sorting and posting counts against the
    // caller's wait.
    const QDeadlineTimer deadline = waitDeadline(maxWaiteTime);
    // The answers are applied here, once, so they are in the cells when the call returns.
    // Each group's cells are found once, while sorting: the answers go straight into them.
    WaitedReads posted;
    sendReadList(cells, eeprom, prio, frameLimit(maxWaiteTime), &allSent, &posted);
    const std::vector<std::shared_ptr<WaitedRequest>> &waited = posted.requests;
    if (!posted.started) {
        noteActionFrame(false, false);
        return false;
    }
    // One sleep for the whole list: its groups reach the link one after another, so the last
    // one's answer comes last, and waking for each answer costs more than storing them.
    const int count = int(waited.size());
    // Looks from the end for the last group that was really posted and sleeps on that one. How the
    // wait ended does not matter here: the loop below asks each request for itself.
    for (int i = count - 1; i >= 0; --i) {
        if (waited.at(i)) {
            waitLimited(*waited.at(i), deadline);
            break;
        }
    }
    bool ok = true;
    bool answered = true;
    for (int i = 0; i < count; ++i) {
        bool settled = false;
        const QSharedPointer<RegTaskFuture> future = awaitSent(waited.at(i), deadline, &settled);
        if (future.isNull()) {
            // Refused, or given up before the master took it: no answer and no failure will
            // ever come for these registers.
            allSent = false;
            answered = false;
            noteActionFrame(false, false);
            markNotRead(model().data(), posted.addrs.value(i));
            continue;
        }
        const DataFramePtr frame = future->frames().value(0);
        // Both cases leave the frame without a usable answer for this call. Without `settled`, the
        // wait ran out after the frame had been queued.
        if (!settled || !frame) {
            // Still on its way when the wait ran out: it goes the usual way when it comes.
            ok = false;
            answered = false;
            noteActionFrame(false, frame && frame->wasTaken());
            noteLimitedFailure(frame);
            handOverUnapplied(own, {frame});
            continue;
        }
        const S_RegResult &rs = frame->future().get();
        noteActionFrame(rs.ok(), rs.errorCode == NOANSWER_ERROR && frame->wasTaken());
        if (rs.ok()) {
            // The cell list may be empty, as for an array. storeRegResult uses it only when it has
            // one cell per answered address.
            applyOwnAnswer(own, rs, frame, {posted.model, &posted.cells.at(i)});
            continue;
        }
        qDebug().noquote() << "CommuNode::ReadRegCellListBlock" << errorText(rs.errorCode);
        ok = false;
        // An error from the drive is still an answer: `ok` becomes false while `answered` stays.
        // settleWrite and others tell a refusal from silence by that difference.
        answered = answered && rs.errorCode != NOANSWER_ERROR;
        noteLimitedFailure(frame);
        // A failed answer goes the usual way.
        handOverUnapplied(own, {frame});
    }
    // Registers skipped while sorting: refused as the unwaited list call's future reports them.
    const auto refused = [&](const QList<VirtualAddrCell> &addrs, int code) {
        if (addrs.isEmpty())
            return;
        qDebug().noquote() << "CommuNode::ReadRegCellListBlock" << errorText(code);
        ok = false;
        noteActionFrame(false, false);
        noteLimitedFailure(nullptr);
    };
    refused(posted.skipped.unknown, MEMADRES_ERROR);
    refused(posted.skipped.badLength, MODETYPE_ERROR);
    // Registers skipped while sorting do not change this value, so a call that failed only because
    // of them still counts as answered.
    t_lastAnswered = answered;
    // A group that never left the host is no success.
    return ok && allSent;
}

void CommuNode::ReadParamList(QList<VirtualAddrCell> addrList)
{
    ReadParamList(addrList, CommuIF::DFPriority_Normal, 5000);
}

void CommuNode::ReadParamList(const QList<VirtualAddrCell> &addrList, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadParamList" << kDestroyed;
        return;
    }
    const ReadGroups groups = classifyRegisterCellRead(addrList);
    QList<WholeRead> arrays;
    // Each array is turned into a whole read first, so that neighbouring ones can be joined into a
    // single frame. Addresses that were skipped while sorting are not sent and only show up in the
    // log.
    for (const VirtualAddrCell &addr : groups.arrays) {
        WholeRead read;
        if (wholeReadOf(addr, &read))
            arrays.append(read);
    }
    postReads("ReadParamList", groups.twoByte, groups.fourByte, joinAdjacent(arrays), prio, maxWaiteTime);
}

void CommuNode::ReadEachParam(const QList<VirtualAddrCell> &addrList, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadEachParam" << kDestroyed;
        return;
    }
    // One consecutive read per register, without grouping or joining, so a register the drive
    // rejects does not take others down with it.
    QList<WholeRead> reads;
    reads.reserve(addrList.size());
    for (const VirtualAddrCell &addr : addrList) {
        WholeRead read;
        if (wholeReadOf(addr, &read))
            reads.append(read);
    }
    postReads("ReadEachParam", {}, {}, reads, prio, maxWaiteTime);
}

bool CommuNode::wholeReadOf(const VirtualAddrCell &addr, WholeRead *out) const
{
    const RegisterCell *cell = getRegisterCell(addr.axis, addr.area, uint(addr.index));
    if (!cell)
        return false;
    const S_RegDef &def = cell->regDef();
    // Uses the register's own start address, so an address that leads to the cell reads the
    // register from its beginning. When no cell is found, `out` is left untouched.
    out->addr = VirtualAddrCell(quint8(cell->getAxis()), def.area, int(def.RegNumber), 0);
    out->dataLen = uint8_t(def.DataLength());
    out->count = def.NumOfArray == 0 ? 1 : def.NumOfArray;
    return true;
}

QList<CommuNode::WholeRead> CommuNode::joinAdjacent(const QList<WholeRead> &reads) const
{
    // The longest consecutive read the trace sends; a drive takes it in one frame.
    constexpr int kMaxBytes = 400;
    QPointer<ServoModel> m = model();
    if (!m || reads.size() < 2)
        return reads;
    const ServoModel::RegisterMap map = m->getRegisterMap();
    QList<WholeRead> out;
    // The start of the last register joined, which differs from the start of the run. Reads at 10
    // (1 word), 11 (2 words) and 13 (1 word) become one read at 10 with count 4. If the model also
    // defined a register at 12, it would come next after 11 and the run would end there.
    int lastStart = -1; // index of the last register joined into out.last()
    // Only entries next to each other in the list are joined; nothing is sorted here, so reads
    // given in descending order stay separate.
    for (const WholeRead &r : reads) {
        if (!out.isEmpty()) {
            WholeRead &run = out.last();
            const auto area = map.value(r.addr.area);
            const auto next = area.upperBound(uint(lastStart));
            // Joined only where the next register the model defines is this one, at the word
            // right after the run: the answer's words then land where they belong.
            if (r.addr.axis == run.addr.axis && r.addr.area == run.addr.area && r.dataLen == run.dataLen &&
                r.addr.index == run.addr.index + run.count && next != area.cend() &&
                next.key() == uint(r.addr.index) && (run.count + r.count) * r.dataLen <= kMaxBytes) {
                run.count = uint16_t(run.count + r.count);
                lastStart = r.addr.index;
                continue;
            }
        }
        out.append(r);
        lastStart = r.addr.index;
    }
    return out;
}

void CommuNode::postReads(const char *name, const QList<QList<VirtualAddrCell>> &twoByte,
                          const QList<QList<VirtualAddrCell>> &fourByte, const QList<WholeRead> &whole,
                          Priority prio, uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    // With nothing to send, the master's thread is not woken at all.
    if (!linkUsable() || m.isNull() || (twoByte.isEmpty() && fourByte.isEmpty() && whole.isEmpty()))
        return;
    DriverMaster *dm = m.data();
    const QUuid id = getUuid();
    // With `false` the node stores the answers itself, since nobody waits here. The futures
    // returned in the lambda are dropped, which does not take back the frames.
    const AnswerRoute route{this, false};
    // Every frame in one hop into the master's thread: nothing here waits for them, so the
    // caller need not be held once per frame.
    dm->postUnwaited(name, [dm, id, route, twoByte, fourByte, whole, prio, maxWaiteTime] {
        for (const QList<VirtualAddrCell> &g : twoByte)
            dm->iReadRegisterInv42(id, g, 2, prio, maxWaiteTime, route);
        for (const QList<VirtualAddrCell> &g : fourByte)
            dm->iReadRegisterInv42(id, g, 4, prio, maxWaiteTime, route);
        for (const WholeRead &r : whole)
            dm->iReadConRegister42(id, r.addr, r.dataLen, r.count, prio, maxWaiteTime, route);
    });
}

uint8_t CommuNode::dataLenOf(const VirtualAddrCell &addr) const
{
    if (addr.dataLen != 0)
        return uint8_t(addr.dataLen);
    // An address taken from a cell (getVirtualAddr) carries no length; the master refuses
    // a length of 0 when the model holds no such register either.
    const RegisterCell *cell = getRegisterCell(addr.axis, addr.area, uint(addr.index));
    return cell ? uint8_t(cell->regDef().DataLength()) : 0;
}

bool CommuNode::ReadOneParamBlock(VirtualAddrCell addr, int *out, Priority prio, uint16_t maxWaiteTime)
{
    t_lastAnswered = false;
    const char *where = "CommuNode::ReadOneParamBlock";
    if (!linkUsable()) {
        logClosedLink(where, addr);
        noteActionFrame(false, false);
        return false;
    }
    const uint8_t dataLen = dataLenOf(addr);
    // Worked out here and not in the lambda: frameLimit looks at the calling thread's ActionWaits,
    // which the master's thread does not have.
    const uint16_t frameMs = frameLimit(maxWaiteTime);
    const bool ok = waitOne(
        where, addr, maxWaiteTime,
        [=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->iReadConRegister42(id, addr, dataLen, 1, prio, frameMs, route);
        },
        [&](const S_RegResult &rs) {
            // Exactly one value is expected. A good answer with another count is a failure and
            // leaves *out unchanged. `out` may be null when only the success matters.
            if (!rs.ok() || rs.valueList.size() != 1)
                return false;
            if (out)
                *out = int(rs.valueList.first());
            return true;
        });
    if (!ok)
        qCritical().noquote() << where << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), QString());
    return ok;
}

bool CommuNode::ReadOneParmBlock(QList<uint32_t> &out, VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                 Priority prio, uint16_t maxWaiteTime)
{
    const char *where = "CommuNode::ReadOneParmBlock";
    t_lastAnswered = false;
    if (!linkUsable()) {
        qDebug() << where << kDestroyed;
        noteActionFrame(false, false);
        return false;
    }
    // Collected on the side, so `out` changes only when the call as a whole succeeded and the
    // answer held exactly dataNum values.
    QList<uint32_t> values;
    const uint16_t frameMs = frameLimit(maxWaiteTime);
    const bool ok = waitOne(
        where, addr, maxWaiteTime,
        [=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->iReadConRegister42(id, addr, dataLen, dataNum, prio, frameMs, route);
        },
        [&](const S_RegResult &rs) {
            if (!rs.ok() || rs.valueList.size() != dataNum)
                return false;
            values.clear();
            for (quint32 v : rs.valueList)
                values.append(v);
            return true;
        });
    if (ok)
        out = values;
    return ok;
}

bool CommuNode::transferHoldsDrive(const char *where) const
{
    // The text names the running transfer and is empty when there is none. It is noted in both
    // cases, before the check, so the note belongs to the latest write of this thread.
    const QString transfer = runningTransfer(this);
    // Noted for the writing thread: its window names the transfer (writeRefusal).
    noteWriteRefusal(transfer);
    if (transfer.isEmpty())
        return false;
    qWarning().noquote() << where << "refused: the drive is busy with" << transfer;
    return true;
}

bool CommuNode::WriteOneParam(uint8_t axis, int area, uint index, uint32_t value, bool eeprom, int flag,
                              Priority prio, uint16_t maxWaiteTime)
{
    Q_UNUSED(flag)
    if (transferHoldsDrive("CommuNode::WriteOneParam"))
        return false;
    if (!linkUsable()) {
        qDebug() << "CommuNode::WriteOneParam" << kDestroyed;
        return false;
    }
    RegisterCell *cell = getRegisterCell(axis, area, index);
    if (!cell)
        return false;
    // Marked as pending before the write is queued; marking afterwards could cover up an answer
    // that had already been stored.
    cell->setRegState(1, 9);
    // As with the single read, true says only that the write was queued.
    return !WriteConRegister42(cell->getVirtualAddr(eeprom), uint8_t(cell->regDef().DataLength()), {value}, prio,
                               maxWaiteTime)
                .isNull();
}

bool CommuNode::WriteOneParamBlock(VirtualAddrCell addr, int value, Priority prio, uint16_t maxWaiteTime)
{
    t_lastAnswered = false;
    const char *where = "CommuNode::WriteOneParamBlock";
    if (transferHoldsDrive(where)) {
        // A refused write is counted as refused in the open ActionWaits, just like one on a closed
        // link, although no frame was built.
        noteActionFrame(false, false);
        return false;
    }
    if (!linkUsable()) {
        logClosedLink(where, addr);
        noteActionFrame(false, false);
        return false;
    }
    const uint8_t dataLen = dataLenOf(addr);
    const uint16_t frameMs = frameLimit(maxWaiteTime);
    return waitOne(
        where, addr, maxWaiteTime,
        [=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->iWriteConRegister42(id, addr, dataLen, {uint32_t(value)}, prio, frameMs, route);
        },
        [&](const S_RegResult &rs) {
            if (rs.valid && rs.errorCode != 0) {
                qCritical().noquote() << where
                                      << QStringLiteral("Addr: %1 Write: 0x%2 Failed! %3")
                                             .arg(addr.toString(), QString::number(quint32(value), 16).toUpper(),
                                                  errorText(rs.errorCode));
                return false;
            }
            return true;
        });
}

bool CommuNode::WriteOneParmBlock(VirtualAddrCell addr, QList<uint32_t> values, uint8_t dataLen, Priority prio,
                                  uint16_t maxWaiteTime)
{
    const char *where = "CommuNode::WriteOneParmBlock";
    t_lastAnswered = false;
    if (transferHoldsDrive(where)) {
        noteActionFrame(false, false);
        return false;
    }
    if (!linkUsable()) {
        qDebug() << where << kDestroyed;
        noteActionFrame(false, false);
        return false;
    }
    const uint16_t frameMs = frameLimit(maxWaiteTime);
    return waitOne(
        where, addr, maxWaiteTime,
        [=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
            return m->iWriteConRegister42(id, addr, dataLen, values, prio, frameMs, route);
        },
        [&](const S_RegResult &rs) {
            if (!rs.ok()) {
                qCritical().noquote() << where
                                      << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), errorText(rs.errorCode));
                return false;
            }
            return true;
        });
}

QSharedPointer<RegTaskFuture> CommuNode::sendWriteList(const QList<QPair<RegisterCell *, uint32_t>> &cells,
                                                       bool eeprom, Priority prio, uint16_t maxWaiteTime,
                                                       bool *allSent, QList<std::shared_ptr<WaitedRequest>> *waited,
                                                       QUuid *sentTo)
{
    *allSent = true;
    if (!linkUsable()) {
        qDebug() << "CommuNode::WriteRegCellList" << kDestroyed;
        *allSent = false;
        return {};
    }
    QList<VirtualAddrCell> addrList;
    QList<uint32_t> values;
    addrList.reserve(cells.size());
    values.reserve(cells.size());
    for (const auto &pair : cells) {
        if (!pair.first)
            continue;
        // Taken without the EEPROM flag, because the cells are looked up in the model by this
        // address. The flag is applied when each group's request is built, so it changes the
        // address sent but not the sorting.
        addrList.append(pair.first->getVirtualAddr(false));
        values.append(pair.second);
    }
    const WriteGroups groups = classifyRegisterCellWrite(addrList, values);

    QList<QSharedPointer<RegTaskFuture>> parts;
    WaitedPost post(this, "WriteInvRegister42");
    // The id comes from the poster itself, so it is the one its requests carry and not a second
    // reading that might already differ.
    if (waited && sentTo)
        *sentTo = post.sentTo();
    auto send = [&](const QList<QList<RegisterCell *>> &cellGroups, const QList<QList<uint32_t>> &valueGroups,
                    uint8_t dataLen) {
        for (int i = 0; i < cellGroups.size(); ++i) {
            QList<VirtualAddrCell> request;
            request.reserve(cellGroups.at(i).size());
            for (RegisterCell *cell : cellGroups.at(i))
                request.append(cell->getVirtualAddr(eeprom));
            const QList<uint32_t> groupValues = valueGroups.at(i);
            if (waited) {
                // A waiting caller's groups go without a blocking hop each.
                waited->append(post.add([=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
                    return m->iWriteInvRegister42(id, request, dataLen, groupValues, prio, maxWaiteTime, route);
                }));
                continue;
            }
            // The unwaited form goes group by group through the public call, which asks about a
            // running transfer each time. A transfer that starts halfway therefore stops the
            // remaining groups, and allSent becomes false.
            QSharedPointer<RegTaskFuture> f =
                WriteInvRegister42(request, dataLen, groupValues, prio, maxWaiteTime, false, sentTo);
            if (f.isNull())
                *allSent = false;
            parts.append(f);
        }
    };
    send(groups.cells2, groups.values2, 2);
    send(groups.cells4, groups.values4, 4);
    post.flush();
    addRefusals(parts, groups.skipped, BaseDataFrame::DFWriteInv42Type, prio);
    // Not null even when there are no refusals. In the waited form takeWriteList relies on that,
    // reading null as a list that was not sent at all.
    return QSharedPointer<RegTaskFuture>::create(parts);
}

QSharedPointer<RegTaskFuture> CommuNode::WriteRegCellList(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom,
                                                          Priority prio, uint16_t maxWaiteTime)
{
    if (transferHoldsDrive("CommuNode::WriteRegCellList"))
        return {};
    bool allSent = true;
    return sendWriteList(cells, eeprom, prio, maxWaiteTime, &allSent);
}

bool CommuNode::WriteRegCellListBlock(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom, Priority prio,
                                      uint16_t maxWaiteTime)
{
    // Set before posting, so that both halves of the call share one limit.
    const QDeadlineTimer deadline = waitDeadline(maxWaiteTime);
    PostedWrites posted = postWriteList(cells, eeprom, prio, maxWaiteTime);
    return takeWriteList(posted, deadline);
}

CommuNode::PostedWrites CommuNode::postWriteList(const QList<QPair<RegisterCell *, uint32_t>> &cells, bool eeprom,
                                                 Priority prio, uint16_t maxWaiteTime)
{
    // Returned as it is when a transfer holds the drive: the null `refusals` then make
    // takeWriteList fail at once. Posting apart from taking lets endWrites queue several steps
    // before it waits for the first.
    PostedWrites posted;
    if (transferHoldsDrive("CommuNode::WriteRegCellListBlock"))
        return posted;
    posted.allSent = true;
    posted.own = getUuid();
    posted.refusals = sendWriteList(cells, eeprom, prio, frameLimit(maxWaiteTime), &posted.allSent, &posted.requests,
                                    &posted.own);
    return posted;
}

bool CommuNode::takeWriteList(PostedWrites &posted, QDeadlineTimer deadline, QList<VirtualAddrCell> *confirmed,
                              QList<VirtualAddrCell> *refused)
{
    t_lastAnswered = false;
    // The requests are moved out, so the destructor of `posted` finds nothing to give up and a
    // second take of the same object fails cleanly.
    const QList<std::shared_ptr<WaitedRequest>> requests = std::move(posted.requests);
    posted.requests.clear();
    const QSharedPointer<RegTaskFuture> refusals = std::move(posted.refusals);
    posted.refusals.reset();
    if (refusals.isNull()) {
        noteActionFrame(false, false);
        return false;
    }
    const QUuid own = posted.own;
    bool allSent = posted.allSent;
    const QSharedPointer<RegTaskFuture> future =
        awaitAll(requests, refusals, deadline, [&](const DataFramePtr &frame, const S_RegResult &rs) {
            // Stored as each answer arrives. collectOwn below sees the same frames again, but the
            // claim has been used by then.
            applyOwnAnswer(own, rs, frame);
            if (confirmed && rs.ok())
                *confirmed += rs.addrList;
            // Codes from 1 up to just below NOANSWER_ERROR count as the drive's own word. A write
            // without an answer lands in neither list, and endWrites reads its register back.
            if (refused && rs.valid && rs.errorCode != 0 && rs.errorCode < NOANSWER_ERROR)
                *refused += rs.addrList;
        }, &allSent);
    const bool ok = collectOwn(future, own, deadline, [](const S_RegResult &rs) { return rs.ok(); });
    return ok && allSent;
}

CommuNode::PostedWrites &CommuNode::PostedWrites::operator=(PostedWrites &&other) noexcept
{
    if (this != &other) {
        // The requests this object still holds are given up before the new ones replace them;
        // otherwise they could still go out with nobody waiting.
        abandon();
        requests = std::move(other.requests);
        other.requests.clear();
        refusals = std::move(other.refusals);
        other.refusals.reset();
        own = other.own;
        allSent = other.allSent;
    }
    return *this;
}

CommuNode::PostedWrites::~PostedWrites()
{
    abandon();
}

void CommuNode::PostedWrites::abandon()
{
    // Giving up stops what has not been sent yet. A frame already on the link is finished, so
    // destroying a PostedWrites does not prove that nothing was written.
    for (const std::shared_ptr<WaitedRequest> &request : qAsConst(requests)) {
        if (request)
            request->giveUp();
    }
    requests.clear();
}

QList<uint8_t> CommuNode::SentMemobusBlock(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data,
                                           Priority prio, uint16_t maxWaiteTime)
{
    PostedBlock posted = postMemobusBlock(mainFunCode, subFunCode, std::move(data), prio, maxWaiteTime);
    return takeMemobusBlock(posted);
}

CommuNode::PostedBlock::PostedBlock(PostedBlock &&other) noexcept
    : request(std::move(other.request)), own(other.own), maxWaiteTime(other.maxWaiteTime)
{
    other.request.reset();
}

CommuNode::PostedBlock &CommuNode::PostedBlock::operator=(PostedBlock &&other) noexcept
{
    if (this != &other) {
        // The old request is given up before it is replaced, for the same reason as with
        // PostedWrites.
        abandon();
        request = std::move(other.request);
        other.request.reset();
        own = other.own;
        maxWaiteTime = other.maxWaiteTime;
    }
    return *this;
}

CommuNode::PostedBlock::~PostedBlock()
{
    abandon();
}

void CommuNode::PostedBlock::abandon()
{
    if (request)
        request->giveUp();
    request.reset();
}

CommuNode::PostedBlock CommuNode::postMemobusBlock(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data,
                                                   Priority prio, uint16_t maxWaiteTime,
                                                   const std::shared_ptr<RequestChain> &chain,
                                                   std::function<bool(const S_RegResult &)> proceed)
{
    PostedBlock posted;
    if (linkUsable()) {
        posted.maxWaiteTime = maxWaiteTime;
        // Read on the caller's thread, where the ActionWaits lives, and handed to the lambda as a
        // plain number.
        const uint16_t frameMs = frameLimit(maxWaiteTime);
        posted.request = forwardWaited(
            "SentModbusFuture",
            [=](DriverMaster *m, const QUuid &id, const AnswerRoute &route) {
                return m->iSentModbusFuture(id, mainFunCode, subFunCode, data, prio, frameMs, route);
            },
            &posted.own, chain, std::move(proceed));
    } else {
        qDebug() << "CommuNode::SentMemobusBlock" << kDestroyed;
    }
    // A block that never reached the master leaves a hole: nothing after it may go.
    if (!posted.request && chain)
        chain->close();
    return posted;
}

QList<uint8_t> CommuNode::takeMemobusBlock(PostedBlock &posted)
{
    // Stays false unless an answer is collected below: collectOwn returns early on a null future
    // and leaves it as it is. An empty answer can thus be told apart with lastCallAnswered.
    t_lastAnswered = false;
    QList<uint8_t> answer;
    const std::shared_ptr<WaitedRequest> request = std::move(posted.request);
    posted.request.reset();
    if (!request)
        return answer;
    // From now, not from the post: a block that waited behind another still gets its full wait.
    const QDeadlineTimer deadline = waitDeadline(posted.maxWaiteTime);
    const QSharedPointer<RegTaskFuture> future = awaitSent(request, deadline);
    // The return value is not used. Success shows in `answer`, which is filled only when the error
    // code is 0.
    collectOwn(future, posted.own, deadline, [&](const S_RegResult &rs) {
        // The answer's own list, shared rather than copied byte by byte.
        if (rs.errorCode == 0)
            answer = rs.rawBytes;
        return true;
    });
    return answer;
}

void CommuNode::slot_S_RegResult(const QUuid &uuid_, const S_RegResult &rs)
{
    // Without prepared cells each value goes through the model's own lookup.
    storeRegResult(uuid_, rs, AnswerCells{nullptr, nullptr});
}

void CommuNode::storeRegResult(const QUuid &uuid_, const S_RegResult &rs, const AnswerCells &cells)
{
    // An answer from a drive the node is no longer bound to is dropped, so it cannot end up in the
    // registers of the next one.
    if (uuid_ != boundUuid())
        return;
    if (rs.valid && rs.errorCode != NOANSWER_ERROR) {
        // A decaying maximum: a slow drive keeps a long answer time, one late answer fades.
        const int seen = recentAnswerMs.load(std::memory_order_relaxed);
        // Example: 100 ms seen and a new answer after 20 ms gives max(20, 100 - 115 / 16) = 93,
        // then 87 with the next quick one. Adding 15 rounds the step up, so small values fall all
        // the way to 0 and do not get stuck.
        recentAnswerMs.store(qMax(int(rs.answerMs), seen - (seen + 15) / 16), std::memory_order_relaxed);
    }
    QPointer<ServoModel> m = model();
    if (!m)
        return;
    // Cells found in another model (the node was given a new one meanwhile), or not one per
    // answered register, are not used.
    const QList<RegisterCell *> *direct =
        cells.cells && cells.model == m.data() && cells.cells->size() == rs.addrList.size() ? cells.cells : nullptr;
    // Frame type 1 is the consecutive read: the result names only its first address, and the
    // values go to that register as one list. On an error, state 3 is set without values.
    if (rs.frameType == 1 && !rs.addrList.isEmpty()) {
        const VirtualAddrCell &a = rs.addrList.first();
        if (rs.errorCode != 0)
            m->setRegResult(a.area, a.axis, uint(a.index), 3, nullptr, 0, rs.answerSeq);
        else
            m->setRegResult(a.area, a.axis, uint(a.index), 2, rs.valueList, rs.answerSeq);
    } else if (rs.frameType == 3) {
        // Frame type 3 has one value per address. Addresses beyond the values received are left as
        // they were, while an error marks each one listed.
        for (int i = 0; i < rs.addrList.size(); ++i) {
            const VirtualAddrCell &a = rs.addrList.at(i);
            RegisterCell *cell = direct ? direct->at(i) : nullptr;
            // The prepared cell must match the answered address in axis and number. If it does
            // not, the value takes the way through the model.
            if (cell && (cell->getAxis() != a.axis || cell->regDef().RegNumber != quint32(a.index)))
                cell = nullptr;
            if (rs.errorCode != 0)
                m->setRegResult(a.area, a.axis, uint(a.index), 3, nullptr, 0, rs.answerSeq);
            else if (i >= rs.valueList.size())
                continue;
            else if (cell)
                cell->storeAnswer(rs.answerSeq, rs.valueList.at(i), 2);
            else
                m->setRegResult(a.area, a.axis, uint(a.index), 2, &rs.valueList.at(i), 1, rs.answerSeq);
        }
    }
    // Sent after the registers are updated, so a receiver that reads the model sees the new
    // values. Other frame types, writes among them, change nothing above and are only passed on.
    emit signal_S_RegResult(rs);
}

// ---------------------------------------------------------------------------------------
// Ends

QList<quint32> CommuNode::readBack(const QList<RegisterCell *> &cells, QDeadlineTimer deadline)
{
    if (cells.isEmpty())
        return {};
    // An unlimited deadline is replaced by one answer time. The result is kept between 1 and
    // 0xFFFF, so an expired deadline still makes a try with 1 ms.
    const qint64 left = deadline.isForever() ? qint64(actionAnswerMs()) : deadline.remainingTime();
    const auto waitMs = uint16_t(qBound<qint64>(1, qMin<qint64>(left, actionWaitMs()), 0xFFFF));
    // The blocking read stores the answers in the cells before it returns, so the values can be
    // taken from them right away. An empty list tells the caller that the read failed.
    if (!ReadRegCellListBlock(cells, false, CommuIF::DFPriority_High, waitMs))
        return {};
    QList<quint32> values;
    for (RegisterCell *cell : cells)
        values << quint32(cell->getRegValue(0));
    return values;
}

// Works out what became of a write that failed. Call it on the same thread directly after that
// write, as it reads the thread's last call; an answered failure is taken as a refusal without
// asking the drive.
CommuNode::WriteOutcome CommuNode::settleWrite(const QList<QPair<RegisterCell *, quint32>> &written)
{
    // Answered with an error, or never sent because a transfer holds the drive: not done.
    if (lastCallAnswered() || !writeRefusal().isEmpty())
        return WriteOutcome::Refused;
    QList<RegisterCell *> cells;
    for (const auto &w : written)
        cells << w.first;
    if (cells.isEmpty() || cells.contains(nullptr))
        return WriteOutcome::Unknown;
    const QList<quint32> held = readBack(cells, QDeadlineTimer(actionWaitMs(), Qt::PreciseTimer));
    if (held.size() != written.size())
        return WriteOutcome::Unknown;
    // Only the low 16 bits are compared: a written 0xFFFFFFFE and a held 0xFFFE count as the same.
    // One register that differs is enough for NotTaken.
    for (int i = 0; i < written.size(); ++i)
        if ((held.at(i) & 0xFFFF) != (written.at(i).second & 0xFFFF))
            return WriteOutcome::NotTaken;
    return WriteOutcome::Taken;
}

bool CommuNode::endWrites(const QList<EndStep> &steps, QDeadlineTimer bound,
                          QList<QList<VirtualAddrCell>> *confirmed, int pauseMs, const Sleep &sleep, bool *refused)
{
    // Explicitly ahead and belonging to no ended work: an end goes whoever asks for it.
    FrameScope end;
    // A fresh scope has no `ended` flag, so the frames are not dropped even when the task that
    // asks for the end is already over. Enter puts the thread's own scope back on return.
    end.ahead = true;
    const FrameScope::Enter endFirst(end);
    struct InEnd
    {
        // Remembers the outer value and restores it on each way out, so a nested call does not
        // switch the flag off too early.
        bool outer = std::exchange(t_inEndWrites, true);
        ~InEnd() { t_inEndWrites = outer; }
    } inEnd;
    QList<QList<VirtualAddrCell>> done;
    QList<QList<VirtualAddrCell>> refusedBy;
    bool unconfirmed = false; // a write the drive refused
    // Holds what is still to be confirmed. Finished steps stay in it as empty lists, so index k
    // means the same step in `left`, `done` and `refusedBy` throughout.
    QList<EndStep> left = steps;
    for (int k = 0; k < steps.size(); ++k) {
        done.append(QList<VirtualAddrCell>());
        refusedBy.append(QList<VirtualAddrCell>());
    }
    for (;;) {
        // Asked again in each round, because the answers of the round before may have changed the
        // recent answer time.
        const int answerMs = actionAnswerMs();
        const auto post = [&](int k) {
            return left.at(k).isEmpty()
                       ? PostedWrites()
                       : postWriteList(left.at(k), false, CommuIF::DFPriority_High, uint16_t(answerMs));
        };
        // Every step still unconfirmed, queued at once (one by one where the drive needs a pause
        // between them): the link carries them one behind the other, and each try costs one
        // answer time, not the bound.
        std::vector<PostedWrites> posted;
        posted.reserve(size_t(left.size()));
        for (int k = 0; k < left.size(); ++k)
            posted.push_back(pauseMs > 0 ? PostedWrites() : post(k));
        bool pause = false;
        for (int k = 0; k < left.size(); ++k) {
            if (left.at(k).isEmpty())
                continue;
            // With a pause, a step is posted only after the one before it was taken. The pause
            // comes between steps that really write, so there is none before the first, and empty
            // steps add none.
            if (pauseMs > 0) {
                if (pause && sleep)
                    sleep(pauseMs);
                else if (pause)
                    QThread::msleep(ulong(pauseMs));
                pause = true;
                posted[size_t(k)] = post(k);
            }
            // Each step gets one action wait at most, cut short by the overall bound. A silent
            // step therefore does not use up the time for all the others.
            QDeadlineTimer take(actionWaitMs(), Qt::PreciseTimer);
            if (!bound.isForever() && bound < take)
                take = bound;
            QList<VirtualAddrCell> answered;
            QList<VirtualAddrCell> no;
            takeWriteList(posted[size_t(k)], take, &answered, &no);
            done[k] += answered;
            refusedBy[k] += no;
        }
        // What no answer confirmed is read back: the drive may have done it. A write the drive
        // refused is its word: it is not tried again.
        QList<RegisterCell *> open;
        // Runs parallel to `open`: entry i holds the step and the value that cell i should show
        // when it is read back.
        QList<QPair<int, quint32>> expected; // step, value
        for (int k = 0; k < left.size(); ++k) {
            EndStep rest;
            for (const auto &write : left.at(k)) {
                if (!write.first)
                    continue;
                const VirtualAddrCell addr = write.first->getVirtualAddr(false);
                if (done.at(k).contains(addr))
                    continue;
                if (refusedBy.at(k).contains(addr)) {
                    // One refusal makes the result false for good, even when later rounds confirm
                    // everything else.
                    unconfirmed = true;
                    continue;
                }
                rest.append(write);
                open << write.first;
                expected.append({k, write.second});
            }
            left[k] = rest;
        }
        // Nothing can reach a drive whose link is gone: no tries in a loop.
        if (open.isEmpty() || bound.hasExpired() || !linkUsable())
            break;
        const QList<quint32> values = readBack(open, bound);
        // A failed read gives an empty list, and then nothing is ticked off: the same writes go
        // out again in the next round.
        if (values.size() == open.size()) {
            for (int i = 0; i < open.size(); ++i) {
                // A register that already shows the wanted value counts as done although its write
                // was not answered. If A was confirmed and B stayed silent but reads back as
                // written, no second round is needed.
                if (values.at(i) != expected.at(i).second)
                    continue;
                const int k = expected.at(i).first;
                done[k].append(open.at(i)->getVirtualAddr(false));
                EndStep &rest = left[k];
                for (int j = 0; j < rest.size(); ++j) {
                    if (rest.at(j).first == open.at(i)) {
                        rest.removeAt(j);
                        break;
                    }
                }
            }
        }
        bool any = false;
        for (const EndStep &rest : qAsConst(left))
            any = any || !rest.isEmpty();
        // Another round starts only while something is open and time is left. Without a time
        // limit, the tries end when everything is settled or the link is no longer usable.
        if (!any || bound.hasExpired())
            break;
    }
    bool all = !unconfirmed;
    for (const EndStep &rest : qAsConst(left))
        all = all && rest.isEmpty();
    if (confirmed)
        *confirmed = done;
    if (refused)
        *refused = unconfirmed;
    // A caller that takes the confirmed registers names what is left itself.
    if (!all && !confirmed && waitsLimited())
        ++limitedEndsUnconfirmed;
    return all;
}

bool CommuNode::endOpWrites(uint8_t axis, const QList<QList<QPair<int, quint32>>> &steps, QDeadlineTimer bound,
                            int pauseMs, const Sleep &sleep)
{
    QList<EndStep> cellSteps;
    for (const auto &step : steps) {
        EndStep cells;
        for (const auto &write : step) {
            // The registers are all looked up before anything is written: one missing register
            // refuses the whole end, rather than leaving it half carried out.
            RegisterCell *cell = getRegisterCell(axis, RegArea_Op, uint(write.first));
            if (!cell) {
                qWarning() << "CommuNode::endOpWrites" << "no operation register" << write.first << "on axis" << axis;
                return false;
            }
            cells.append({cell, write.second});
        }
        cellSteps.append(cells);
    }
    // No list of confirmed registers is asked for, so an end that fails under a wait limit is
    // counted in limitedEndsUnconfirmed.
    return endWrites(cellSteps, bound, nullptr, pauseMs, sleep);
}
