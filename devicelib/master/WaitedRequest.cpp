#include "devicelib/master/WaitedRequest.h"

#include <sched.h>

#include <chrono>

namespace {
// How long a caller woken for an imminent answer waits for it without sleeping: about what
// falling asleep and waking up again costs a thread.
constexpr std::chrono::microseconds kAnswerSpin{10};

int currentCpu()
{
    return sched_getcpu();
}

void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

bool WaitedRequest::wait(QDeadlineTimer deadline)
{
    std::unique_lock<std::mutex> l(lock);
    auto woken = [this] { return state == Settled || answerSoon; };
    for (;;) {
        if (deadline.isForever())
            changed.wait(l, woken);
        else if (!changed.wait_until(l, deadline.deadline<std::chrono::steady_clock>(), woken))
            return false;
        if (state == Settled)
            return true;
        // Woken as the request was queued: its answer is a few microseconds away. Woken onto the
        // core the master ran on, the caller would spin in the way of that very answer: it
        // sleeps on instead.
        answerSoon = false;
        if (wakerCpu >= 0 && currentCpu() == wakerCpu)
            continue;
        l.unlock();
        const auto until = std::chrono::steady_clock::now() + kAnswerSpin;
        while (!settled.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            spinPause();
        l.lock();
    }
}

QSharedPointer<RegTaskFuture> WaitedRequest::giveUp()
{
    std::unique_lock<std::mutex> l(lock);
    // Queueing is short (no wait for the drive): its frame's route must be known to hand it over.
    givingUp = true;
    changed.wait(l, [this] { return state != Queuing; });
    if (state == Posted)
        state = GivenUp;
    const QSharedPointer<RegTaskFuture> future = m_future;
    l.unlock();
    // Nobody waits for it any more: what still sits unsent in a queue never goes.
    if (future)
        future->withdrawUnsent();
    return future;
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

void WaitedRequest::queued(const QSharedPointer<RegTaskFuture> &future, bool answered, bool soon)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(lock);
        m_future = future;
        state = future && !answered ? Queued : Settled;
        settled.store(state == Settled, std::memory_order_release);
        // A waiting caller sleeps on until the answer unless it is imminent: waking it for the
        // queueing alone would cost it a wake-up per request for nothing.
        answerSoon = soon && state == Queued;
        wakerCpu = answerSoon ? currentCpu() : -1;
        wake = state == Settled || givingUp || answerSoon;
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
        settled.store(true, std::memory_order_release);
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
