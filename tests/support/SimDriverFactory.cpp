/*
 * Brings the set of open drivers into line with the drives on the bus, once per scan. A scan first
 * drops stale drivers, then opens new ones, then emits both id lists in one signal, and last
 * writes the new ids to the bus. Each opened driver is recorded under its id together with the
 * plug session it was opened for, which is how a later scan notices a replug.
 */
#include "tests/support/SimDriverFactory.h"
#include "tests/support/SimCommuDriver.h"

#include <QDebug>
#include <QSet>

SimDriverFactory::SimDriverFactory(std::shared_ptr<SimDriveBus> bus, QObject *parent)
    : BaseDriverFactory(parent), m_bus(std::move(bus))
{
}

void SimDriverFactory::setConfig(CommuIF::S_DriverConfig cfg)
{
    config = cfg;
}

// Expects rmIDList to have been cleared by the current scan, since the id is appended for its
// report. The bus's id is reset only if it still names this driver, so the id of another driver is
// left alone.
void SimDriverFactory::dropDriver(const QUuid &uuid)
{
    auto *driver = qobject_cast<SimCommuDriver *>(drivers.take(uuid).data());
    m_sessions.remove(uuid);
    if (driver) {
        driver->CloseDevice();
        if (m_bus->uuidOf(driver->drive().get()) == uuid)
            m_bus->setUuid(driver->drive().get(), QUuid());
        delete driver;
    }
    rmIDList.append(uuid);
}

void SimDriverFactory::slot_timeout()
{
    m_bus->countScan();
    rmIDList.clear();
    QSet<const SimDrive *> gone;
    // A copy of the keys, because dropDriver removes from the map during the loop.
    const QList<QUuid> ids = drivers.keys();
    for (const QUuid &uuid : ids) {
        auto *driver = qobject_cast<SimCommuDriver *>(drivers.value(uuid).data());
        if (!driver) {
            drivers.remove(uuid);
            continue;
        }
        // A driver opened for session 3 is dropped when the bus reports 0 (unplugged) or a newer
        // session (plugged again).
        if (m_bus->plugSession(driver->drive().get()) != m_sessions.value(uuid)) {
            qDebug() << "SimDriverFactory::slot_timeout" << "driver disappeared!";
            // Seen back only by the next scan: a removal and an arrival are two events.
            gone.insert(driver->drive().get());
            dropDriver(uuid);
        } else if (!driver->isAvailable() && !driver->isHeldClosed()) {
            qDebug() << "SimDriverFactory::slot_timeout" << "driver disabled!";
            dropDriver(uuid);
        }
    }

    newIDList.clear();
    QList<std::pair<const SimDrive *, QUuid>> opened;
    for (const std::shared_ptr<SimDrive> &drive : m_bus->drives()) {
        // A drive with a published id is already served; one dropped in this scan waits for the
        // next.
        if (!m_bus->uuidOf(drive.get()).isNull() || gone.contains(drive.get()))
            continue;
        bool hasDriver = false;
        for (const QPointer<BaseCommuDriver> &d : qAsConst(drivers)) {
            auto *sim = qobject_cast<SimCommuDriver *>(d.data());
            hasDriver = hasDriver || (sim && sim->drive() == drive);
        }
        if (hasDriver)
            continue;
        const QUuid uuid = QUuid::createUuid();
        auto *driver = new SimCommuDriver(uuid, drive, m_bus, config, this);
        driver->setQueueExpiryMs(m_bus->queueExpiryMs());
        driver->setEnable(true);
        if (!driver->OpenDevice()) {
            qDebug() << "SimDriverFactory::slot_timeout" << "Device find but can't open!";
            delete driver;
            continue;
        }
        drivers.insert(uuid, driver);
        m_sessions.insert(uuid, m_bus->plugSession(drive.get()));
        opened.append({drive.get(), uuid});
        newIDList.append(uuid);
    }
    emit signal_availableDriverChanged(newIDList, rmIDList);
    // Published only after the report, so a test that sees the id finds the driver connected.
    for (const auto &o : qAsConst(opened))
        m_bus->setUuid(o.first, o.second);
}
