#pragma once

#include "tests/support/SimDrive.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <QUuid>

#include <memory>

// The simulated link: which drives are plugged in, and which driver id each one has.
// Tests plug and unplug drives from any thread; the factory's scan picks the change up.
class SimDriveBus
{
public:
    void plug(const std::shared_ptr<SimDrive> &drive);
    void unplug(const std::shared_ptr<SimDrive> &drive);
    bool isPlugged(const SimDrive *drive) const;
    QList<std::shared_ptr<SimDrive>> drives() const;

    // Kept by the factory: the id of the drive's current driver (null while it has none).
    void setUuid(const SimDrive *drive, const QUuid &uuid);
    QUuid uuidOf(const SimDrive *drive) const;

    // Unsent-packet expiry given to new drivers (shortened by tests only).
    void setQueueExpiryMs(int ms);
    int queueExpiryMs() const;

private:
    mutable std::mutex mutex;
    QList<std::shared_ptr<SimDrive>> m_drives;
    QHash<const SimDrive *, QUuid> m_uuids;
    int m_queueExpiryMs = 10000;
};
