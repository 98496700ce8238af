/*
 * Connects a process-wide master to a simulated bus and lets a test wait for drivers to come and
 * go. The factory type is registered before the master is requested. The waits watch the ids
 * published on the bus and process Qt events on the calling thread meanwhile.
 */
#include "tests/support/SimHarness.h"
#include "tests/support/SimDriverFactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

SimHarness::SimHarness(int scanIntervalMs, int queueExpiryMs)
    : m_bus(std::make_shared<SimDriveBus>())
{
    m_bus->setQueueExpiryMs(queueExpiryMs);
    std::shared_ptr<SimDriveBus> bus = m_bus;
    DriverMaster::registerFactoryType(SimDriverFactory::FactoryKey, [bus, scanIntervalMs](QObject *parent) {
        auto *f = new SimDriverFactory(bus, parent);
        CommuIF::S_DriverConfig cfg;
        cfg.scanInterval = quint16(scanIntervalMs);
        f->setConfig(cfg);
        return f;
    });
    m_master = DriverMaster::getInstance();
}

SimHarness::~SimHarness()
{
    // The master goes before its factory type is unregistered. If it was already deleted, the
    // QPointer is null and the delete does nothing.
    delete m_master.data();
    DriverMaster::unregisterFactoryType(SimDriverFactory::FactoryKey);
}

std::shared_ptr<SimDrive> SimHarness::plugDrive(const QString &serial, const SimIdentity &id)
{
    auto drive = std::make_shared<SimDrive>(serial, id.axisCount);
    drive->defineIdentity(id);
    m_bus->plug(drive);
    return drive;
}

// Tests the condition before the deadline, so a time-out of 0 still checks once.
static bool waitUntil(int timeoutMs, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

QUuid SimHarness::waitForDriver(const std::shared_ptr<SimDrive> &drive, int timeoutMs, const QUuid &previous) const
{
    QUuid id;
    waitUntil(timeoutMs, [&] {
        id = m_bus->uuidOf(drive.get());
        return !id.isNull() && id != previous;
    });
    // After a time-out the id is either null or still `previous`; both come back as null.
    return id != previous ? id : QUuid();
}

bool SimHarness::waitForNoDriver(const std::shared_ptr<SimDrive> &drive, int timeoutMs) const
{
    return waitUntil(timeoutMs, [&] { return m_bus->uuidOf(drive.get()).isNull(); });
}
