#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace QMsgSchedule {

// A plain (non-recursive) mutex whose try_lock by the thread that holds it fails instead of
// being undefined: a delivery pass started from a nested event loop inside one of the
// console's own callbacks must find the lock taken and do nothing.
// Any thread.
class BusMutex
{
public:
    BusMutex() = default;
    BusMutex(const BusMutex &) = delete;
    BusMutex &operator=(const BusMutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();
    // True while the calling thread holds the lock (further up its stack).
    bool heldByCurrentThread() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner;
    bool m_locked = false;
    int m_waiters = 0;
};

} // namespace QMsgSchedule
