#pragma once

#include "tests/support/SimDrive.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The simulated link: which drives are plugged in, and which driver id each one has.
// Tests plug and unplug drives from any thread; the factory's scan picks the change up.
// Delayed plugs and unplugs (a drive rebooting) run on a thread of the bus.
class SimDriveBus
{
public:
    SimDriveBus() = default;
    ~SimDriveBus();
    SimDriveBus(const SimDriveBus &) = delete;
    SimDriveBus &operator=(const SimDriveBus &) = delete;

    void plug(const std::shared_ptr<SimDrive> &drive);
    void unplug(const std::shared_ptr<SimDrive> &drive);
    // After delayMs; safe from a drive's behaviour hook.
    void plugLater(const std::shared_ptr<SimDrive> &drive, int delayMs);
    void unplugLater(const std::shared_ptr<SimDrive> &drive, int delayMs);
    // Drops every delayed plug and unplug not yet done.
    void cancelLater();
    bool isPlugged(const SimDrive *drive) const;
    // Which plugging-in of the drive this is (0 while unplugged): an unplug and a plug between
    // two scans still tell the factory the drive went away, as a real removal event would.
    quint64 plugSession(const SimDrive *drive) const;
    QList<std::shared_ptr<SimDrive>> drives() const;

    // Where the drive is plugged from now on, as a USB device sits: bus and the ports from the
    // root hub down (its driver reports UsbId::positionText). A drive given no place has no bus
    // position, as on a link without one. A driver made for the drive afterwards reports it.
    void setPlace(const SimDrive *drive, quint8 usbBus, const QList<quint8> &ports);
    QString positionOf(const SimDrive *drive) const;

    // Kept by the factory: the id of the drive's current driver (null while it has none).
    void setUuid(const SimDrive *drive, const QUuid &uuid);
    QUuid uuidOf(const SimDrive *drive) const;

    // Scans the factory made of this bus so far: a test waits on scans, not on time.
    void countScan() { ++m_scans; }
    quint64 scans() const { return m_scans; }

    // Unsent-packet expiry given to new drivers (shortened by tests only).
    void setQueueExpiryMs(int ms);
    int queueExpiryMs() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Later
    {
        Clock::time_point at;
        std::shared_ptr<SimDrive> drive;
        bool plug = false;
    };
    void schedule(const std::shared_ptr<SimDrive> &drive, int delayMs, bool plug);
    void runLater();

    std::mutex laterLock;
    std::condition_variable laterWake;
    QList<Later> m_later;
    bool m_laterStop = false;
    std::thread m_laterThread;

    mutable std::mutex mutex;
    QList<std::shared_ptr<SimDrive>> m_drives;
    QHash<const SimDrive *, QUuid> m_uuids;
    QHash<const SimDrive *, QString> m_positions;
    QHash<const SimDrive *, quint64> m_sessions;
    quint64 m_lastSession = 0;
    int m_queueExpiryMs = 10000;
    std::atomic<quint64> m_scans{0};
};
