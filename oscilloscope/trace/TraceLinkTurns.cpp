/*
 * Readers queue by ticket: the one at the front holds the link, the others sleep until the queue
 * moves. hubOf makes the key that ofHub looks up, and a Turn joins the queue of the object it
 * returns. One mutex per hub guards the queue and the ticket counter.
 */
#include "oscilloscope/trace/TraceLinkTurns.h"

#include <QHash>

#include <algorithm>
#include <chrono>

namespace {
// How often a waiting reader looks whether its wait was cancelled.
constexpr int kTurnCancelLookMs = 5;
} // namespace

QString TraceLinkTurns::hubOf(const QString &position)
{
    // "bus-port.port...": a drive behind a hub has more than one port in its chain.
    const int dash = position.indexOf(QLatin1Char('-'));
    // "003-001.004" has its dash at 3 and last dot at 7, giving "003-001"; "003-001" has no dot
    // (-1) and gives an empty string.
    const int lastDot = position.lastIndexOf(QLatin1Char('.'));
    if (dash < 0 || lastDot < dash)
        return QString();
    return position.left(lastDot);
}

std::shared_ptr<TraceLinkTurns> TraceLinkTurns::ofHub(const QString &hub)
{
    if (hub.isEmpty())
        return nullptr;
    static std::mutex lock;
    static QHash<QString, std::weak_ptr<TraceLinkTurns>> hubs;
    // Held over lookup and insert, so two readers cannot create separate queues for one hub. The
    // map's weak pointers let a queue go with its last user.
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<TraceLinkTurns> turns = hubs.value(hub).lock();
    if (!turns) {
        turns = std::make_shared<TraceLinkTurns>();
        hubs.insert(hub, turns);
    }
    return turns;
}

int TraceLinkTurns::queued() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_queue.size());
}

TraceLinkTurns::Turn::Turn(std::shared_ptr<TraceLinkTurns> turns, int maxWaitMs,
                           const std::function<bool()> &cancelled)
    : m_turns(std::move(turns))
{
    if (!m_turns)
        return;
    TraceLinkTurns &t = *m_turns;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, maxWaitMs));
    std::unique_lock<std::mutex> lock(t.m_lock);
    m_ticket = ++t.m_next;
    t.m_queue.push_back(m_ticket);
    m_waited = t.m_queue.front() != m_ticket;
    while (t.m_queue.front() != m_ticket) {
        const auto now = std::chrono::steady_clock::now();
        // cancelled runs with the queue's lock held, so it must not call queued() or take another
        // Turn on this hub.
        if (now >= until || (cancelled && cancelled()))
            break;
        t.m_changed.wait_until(lock, std::min(until, now + std::chrono::milliseconds(kTurnCancelLookMs)));
    }
    m_held = t.m_queue.front() == m_ticket;
    if (!m_held) {
        // Given up: the readers behind it move up.
        t.m_queue.erase(std::find(t.m_queue.begin(), t.m_queue.end(), m_ticket));
        t.m_changed.notify_all();
    }
}

TraceLinkTurns::Turn::~Turn()
{
    if (!m_held)
        return;
    {
        std::lock_guard<std::mutex> guard(m_turns->m_lock);
        // Newcomers join at the back and quitters erase their own ticket, so the front is still
        // this one.
        m_turns->m_queue.pop_front();
    }
    m_turns->m_changed.notify_all();
}
