#pragma once

#include "devicelib/transport/BaseDriverFactory.h"
#include "tests/support/SimDriveBus.h"

#include <memory>

// Driver factory over a simulated bus: each scan drops drivers whose drive vanished or
// whose link broke (or that was unplugged since, even if plugged again) and opens a driver, under a fresh QUuid, for each drive without one.
class SimDriverFactory : public BaseDriverFactory
{
    Q_OBJECT
public:
    static constexpr int FactoryKey = 100;

    explicit SimDriverFactory(std::shared_ptr<SimDriveBus> bus, QObject *parent = nullptr);

public slots:
    void setConfig(CommuIF::S_DriverConfig cfg) override;
    void slot_timeout() override;

private:
    void dropDriver(const QUuid &uuid);

    std::shared_ptr<SimDriveBus> m_bus;
    QHash<QUuid, quint64> m_sessions; // driver id -> the plugging-in it was opened for
};
