#include "tests/support/SimDriveBus.h"


void SimDriveBus::plug(const std::shared_ptr<SimDrive> &drive)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    if (!m_drives.contains(drive))
        m_drives.append(drive);
}

void SimDriveBus::unplug(const std::shared_ptr<SimDrive> &drive)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_drives.removeAll(drive);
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

QList<std::shared_ptr<SimDrive>> SimDriveBus::drives() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_drives;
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
