/*
 * Builds the lock from a flag and an owner id guarded by a briefly held inner mutex, so a second
 * try_lock by the holder just reads the flag and returns false.
 */
#include "msgbus/BusMutex.h"

namespace QMsgSchedule {

void BusMutex::lock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    ++m_waiters;
    m_released.wait(guard, [this] { return !m_locked; });
    --m_waiters;
    m_locked = true;
    m_owner = std::this_thread::get_id();
}

bool BusMutex::try_lock()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_locked)
        return false;
    m_locked = true;
    m_owner = std::this_thread::get_id();
    return true;
}

void BusMutex::unlock()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_locked = false;
        m_owner = std::thread::id();
        // Read under the mutex, so a thread already waiting in lock() is never missed.
        wake = m_waiters > 0;
    }
    if (wake)
        m_released.notify_one();
}

bool BusMutex::heldByCurrentThread() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_locked && m_owner == std::this_thread::get_id();
}

} // namespace QMsgSchedule
