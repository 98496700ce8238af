#pragma once

#include "devicelib/master/DriverMaster.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

#include <QPointer>
#include <QUuid>

#include <memory>

// A communication master whose only driver factory is the simulated bus. One harness at a
// time: it owns the process-wide master for its lifetime.
class SimHarness
{
public:
    explicit SimHarness(int scanIntervalMs = 20, int queueExpiryMs = 10000);
    ~SimHarness();
    SimHarness(const SimHarness &) = delete;
    SimHarness &operator=(const SimHarness &) = delete;

    DriverMaster *master() const { return m_master.data(); }
    const std::shared_ptr<SimDriveBus> &bus() const { return m_bus; }

    // A drive with the identity registers defined, plugged into the bus.
    std::shared_ptr<SimDrive> plugDrive(const QString &serial, const SimIdentity &id = SimIdentity());
    // Waits until the drive has a driver other than `previous`; null on time-out.
    QUuid waitForDriver(const std::shared_ptr<SimDrive> &drive, int timeoutMs = 5000,
                        const QUuid &previous = QUuid()) const;
    // Waits until the drive has no driver any more.
    bool waitForNoDriver(const std::shared_ptr<SimDrive> &drive, int timeoutMs = 30000) const;

private:
    std::shared_ptr<SimDriveBus> m_bus;
    QPointer<DriverMaster> m_master;
};
