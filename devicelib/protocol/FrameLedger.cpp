#include "devicelib/protocol/FrameLedger.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace {
std::atomic_bool s_enabled{false};

std::mutex &ledgerLock()
{
    static std::mutex m;
    return m;
}

std::map<quint64, FrameLedger::Entry> &ledger()
{
    static std::map<quint64, FrameLedger::Entry> m;
    return m;
}

template <class F>
void update(quint64 serial, F &&f)
{
    if (!s_enabled.load(std::memory_order_relaxed) || serial == 0)
        return;
    std::lock_guard<std::mutex> l(ledgerLock());
    FrameLedger::Entry &e = ledger()[serial];
    e.serial = serial;
    f(e);
}
} // namespace

const char *outcomeName(RequestOutcome o)
{
    switch (o) {
    case RequestOutcome::Pending:
        return "pending";
    case RequestOutcome::Answered:
        return "answered";
    case RequestOutcome::Refused:
        return "refused";
    case RequestOutcome::Withdrawn:
        return "withdrawn";
    case RequestOutcome::Unknown:
        return "unknown";
    }
    return "?";
}

qint64 FrameLedger::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FrameLedger::setEnabled(bool on)
{
    s_enabled.store(on);
}

bool FrameLedger::enabled()
{
    return s_enabled.load();
}

void FrameLedger::clear()
{
    std::lock_guard<std::mutex> l(ledgerLock());
    ledger().clear();
}

QList<FrameLedger::Entry> FrameLedger::entries()
{
    std::lock_guard<std::mutex> l(ledgerLock());
    QList<Entry> out;
    out.reserve(int(ledger().size()));
    for (const auto &kv : ledger())
        out.append(kv.second);
    return out;
}

FrameLedger::Entry FrameLedger::entry(quint64 serial)
{
    std::lock_guard<std::mutex> l(ledgerLock());
    const auto it = ledger().find(serial);
    return it == ledger().end() ? Entry() : it->second;
}

void FrameLedger::queued(quint64 serial, int frameType, bool ahead, bool periodic)
{
    update(serial, [&](Entry &e) {
        e.frameType = frameType;
        e.ahead = ahead;
        e.periodic = periodic;
        e.queuedNs = nowNs();
    });
}

void FrameLedger::taken(quint64 serial)
{
    update(serial, [](Entry &e) { e.takenNs = nowNs(); });
}

void FrameLedger::withdrawn(quint64 serial)
{
    update(serial, [](Entry &e) {
        e.withdrawnNs = nowNs();
        e.outcome = RequestOutcome::Withdrawn;
    });
}

void FrameLedger::givenUp(quint64 serial)
{
    update(serial, [](Entry &e) {
        if (e.givenUpNs < 0)
            e.givenUpNs = nowNs();
    });
}

void FrameLedger::settled(quint64 serial, RequestOutcome outcome)
{
    update(serial, [&](Entry &e) {
        e.settledNs = nowNs();
        if (e.outcome != RequestOutcome::Withdrawn)
            e.outcome = outcome;
    });
}

void FrameLedger::answeredLate(quint64 serial)
{
    update(serial, [](Entry &e) { e.lateAnswer = true; });
}
