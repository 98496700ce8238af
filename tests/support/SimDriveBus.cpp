/*
 * Holds the simulated drives that are plugged in, with a session number, a USB position and a UUID
 * looked up by drive pointer. Plugging happens at once or after a delay; delayed changes wait in
 * one list that a single worker thread carries out through the same plug and unplug calls.
 * laterLock guards that list and mutex guards the rest, and the worker lets go of laterLock before
 * it takes mutex.
 */
#include "tests/support/SimDriveBus.h"

#include "platform/usb/UsbTypes.h"

#include <vector>

SimDriveBus::~SimDriveBus()
{
    {
        std::lock_guard<std::mutex> lock(laterLock);
        m_laterStop = true;
        m_later.clear();
    }
    // Notified and joined with laterLock released, because the worker must take that lock again to
    // see the stop flag and return.
    laterWake.notify_all();
    if (m_laterThread.joinable())
        m_laterThread.join();
}

void SimDriveBus::plugLater(const std::shared_ptr<SimDrive> &drive, int delayMs)
{
    schedule(drive, delayMs, true);
}

void SimDriveBus::unplugLater(const std::shared_ptr<SimDrive> &drive, int delayMs)
{
    schedule(drive, delayMs, false);
}

void SimDriveBus::cancelLater()
{
    std::lock_guard<std::mutex> lock(laterLock);
    // A change the worker has already taken off the list still happens. No wake-up is needed: a
    // worker waiting for a removed entry finds the list changed when its time comes.
    m_later.clear();
}

void SimDriveBus::schedule(const std::shared_ptr<SimDrive> &drive, int delayMs, bool plug)
{
    {
        std::lock_guard<std::mutex> lock(laterLock);
        m_later.append({Clock::now() + std::chrono::milliseconds(delayMs), drive, plug});
        // Checked under laterLock, so two callers cannot both start a worker.
        if (!m_laterThread.joinable())
            m_laterThread = std::thread([this] { runLater(); });
    }
    // The new entry may be due before the one the worker is waiting for.
    laterWake.notify_all();
}

void SimDriveBus::runLater()
{
    std::unique_lock<std::mutex> lock(laterLock);
    while (!m_laterStop) {
        if (m_later.isEmpty()) {
            laterWake.wait(lock);
            continue;
        }
        int next = 0;
        for (int i = 1; i < m_later.size(); ++i) {
            // Strictly earlier, so entries due at the same instant run in the order they were
            // scheduled.
            if (m_later.at(i).at < m_later.at(next).at)
                next = i;
        }
        // A copy: the wait reads its time again after waking, when a clear may have freed the entry.
        const Clock::time_point at = m_later.at(next).at;
        if (Clock::now() < at) {
            laterWake.wait_until(lock, at);
            continue;
        }
        Later due = m_later.takeAt(next);
        lock.unlock();
        if (due.plug)
            plug(due.drive);
        else
            unplug(due.drive);
        due.drive.reset(); // a drive the test let go ends here, outside the lock
        lock.lock();
    }
}


void SimDriveBus::plug(const std::shared_ptr<SimDrive> &drive)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Plugging a plugged drive again keeps its session: after session 4 a new plug gets 5, a
    // repeat stays 5, unplugging and plugging gives 6.
    if (!m_drives.contains(drive)) {
        m_drives.append(drive);
        m_sessions.insert(drive.get(), ++m_lastSession);
    }
}

void SimDriveBus::unplug(const std::shared_ptr<SimDrive> &drive)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Position and UUID stay, so a drive plugged in again keeps them.
    m_drives.removeAll(drive);
    m_sessions.remove(drive.get());
}

bool SimDriveBus::isPlugged(const SimDrive *drive) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    for (const auto &d : m_drives) {
        if (d.get() == drive)
            return true;
    }
    return false;
}

quint64 SimDriveBus::plugSession(const SimDrive *drive) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // 0 for a drive that is not plugged in.
    return m_sessions.value(drive);
}

QList<std::shared_ptr<SimDrive>> SimDriveBus::drives() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_drives;
}

void SimDriveBus::setPlace(const SimDrive *drive, quint8 usbBus, const QList<quint8> &ports)
{
    UsbId at;
    at.bus = usbBus;
    const std::vector<quint8> chain(ports.cbegin(), ports.cend());
    at.setPath(chain.data(), int(chain.size()));
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_positions.insert(drive, at.positionText());
}

QString SimDriveBus::positionOf(const SimDrive *drive) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_positions.value(drive);
}

void SimDriveBus::setUuid(const SimDrive *drive, const QUuid &uuid)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    if (uuid.isNull())
        m_uuids.remove(drive);
    else
        m_uuids.insert(drive, uuid);
}

QUuid SimDriveBus::uuidOf(const SimDrive *drive) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_uuids.value(drive);
}

void SimDriveBus::setQueueExpiryMs(int ms)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_queueExpiryMs = ms;
}

int SimDriveBus::queueExpiryMs() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_queueExpiryMs;
}
