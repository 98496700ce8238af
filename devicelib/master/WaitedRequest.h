#pragma once

#include "devicelib/master/RegTaskFuture.h"

#include <QDeadlineTimer>
#include <QSharedPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A request whose caller waits for its answer: the master queues it in its own thread while
// the caller goes on (no blocking hop per request), and the caller then sleeps once, until the
// master refused the request or the drive's answer is there. When the link answers faster than
// a sleeping thread wakes, the master wakes the caller as it queues the request instead, and
// the caller's wake-up runs while the answer comes: it then waits for the answer a few
// microseconds without sleeping (unless it runs on the core the master woke it from), and
// sleeps again only when it takes longer. Any thread; the master settles it in "DriverMaster
// Thread".
class WaitedRequest
{
public:
    // Waits until the request was refused or answered, at most until `deadline`.
    bool wait(QDeadlineTimer deadline);
    // After a wait that ran out: a request the master has not taken up yet is never sent.
    // Returns the request's future; null when it was refused or never sent.
    QSharedPointer<RegTaskFuture> giveUp();
    // The request's future once settled; null when refused.
    QSharedPointer<RegTaskFuture> future() const;

    // The master's side, in its thread: take the request up (false when its caller gave up
    // first), then store what queueing it gave (settled at once when refused or already
    // answered; `answerSoon`: the answer is expected sooner than the caller would wake up),
    // and settle it when its frame is answered.
    bool begin();
    void queued(const QSharedPointer<RegTaskFuture> &future, bool answered, bool answerSoon = false);
    void settle();
    // The master went away before it took the request up: it settles as refused.
    void dropped();

private:
    enum State { Posted, Queuing, Queued, Settled, GivenUp };
    void settleFrom(State from);
    mutable std::mutex lock;
    std::condition_variable changed;
    State state = Posted;
    bool givingUp = false; // giveUp() waits for the queueing to end
    bool answerSoon = false; // the caller was woken to take the answer without sleeping
    int wakerCpu = -1;       // the core the master woke it from
    std::atomic_bool settled{false}; // state == Settled, for the caller's wait without the lock
    QSharedPointer<RegTaskFuture> m_future;
};

// Waited requests that reach the link one after another: the master takes each up only once
// the one before it was answered and that answer lets the run go on, so a request can wait
// posted behind the one on the link and still go the moment its answer is in. A refusal, a
// failed answer, an answer `proceed` does not take, a request given up, or close() ends the
// run: the requests not taken up yet are never sent. close() from any thread; after it returns
// no `proceed` of the run is called. The rest runs in "DriverMaster Thread".
class RequestChain
{
public:
    // Whether the run goes on after this request's answer (a good one; errors end it anyway).
    using Proceed = std::function<bool(const S_RegResult &)>;
    void close();

private:
    friend class DriverMaster;
    struct Entry
    {
        std::shared_ptr<WaitedRequest> request;
        std::function<QSharedPointer<RegTaskFuture>()> call;
        Proceed proceed;
        std::shared_ptr<void> unrun; // settles the request as refused should the entry go unrun
    };
    std::mutex lock;
    bool closed = false;
    bool busy = false;            // a request of the run is on the link or queued for it
    Proceed busyProceed;          // the busy request's
    std::deque<Entry> waiting;    // posted behind the busy one
};
