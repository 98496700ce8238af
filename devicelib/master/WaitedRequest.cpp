#include "devicelib/master/WaitedRequest.h"

bool WaitedRequest::wait(QDeadlineTimer deadline)
{
    std::unique_lock<std::mutex> l(lock);
    auto done = [this] { return state == Settled; };
    if (deadline.isForever()) {
        changed.wait(l, done);
        return true;
    }
    return changed.wait_until(l, deadline.deadline<std::chrono::steady_clock>(), done);
}

QSharedPointer<RegTaskFuture> WaitedRequest::giveUp()
{
    std::unique_lock<std::mutex> l(lock);
    // Queueing is short (no wait for the drive): its frame's route must be known to hand it over.
    givingUp = true;
    changed.wait(l, [this] { return state != Queuing; });
    if (state == Posted)
        state = GivenUp;
    return m_future;
}

QSharedPointer<RegTaskFuture> WaitedRequest::future() const
{
    std::lock_guard<std::mutex> l(lock);
    return m_future;
}

bool WaitedRequest::begin()
{
    std::lock_guard<std::mutex> l(lock);
    if (state != Posted)
        return false;
    state = Queuing;
    return true;
}

void WaitedRequest::queued(const QSharedPointer<RegTaskFuture> &future, bool answered)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(lock);
        m_future = future;
        state = future && !answered ? Queued : Settled;
        // A waiting caller sleeps on until the answer: waking it for the queueing alone would
        // cost it a wake-up per request for nothing.
        wake = state == Settled || givingUp;
    }
    if (wake)
        changed.notify_all();
}

void WaitedRequest::settle()
{
    settleFrom(Queued);
}

void WaitedRequest::dropped()
{
    settleFrom(Posted);
}

void WaitedRequest::settleFrom(State from)
{
    {
        std::lock_guard<std::mutex> l(lock);
        if (state != from)
            return;
        state = Settled;
    }
    changed.notify_all();
}

void RequestChain::close()
{
    std::lock_guard<std::mutex> l(lock);
    closed = true;
    busyProceed = nullptr;
    for (Entry &e : waiting)
        e.proceed = nullptr;
}
