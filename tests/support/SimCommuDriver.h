#pragma once

#include "devicelib/transport/BaseCommuDriver.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

#include <chrono>
#include <memory>

// Transport driver over a simulated drive. Like the USB link it answers asynchronously, one
// write at a time; once the grace after a time-out is over, the late answer never arrives
// (the USB link cancels its transfer and drains the device).
class SimCommuDriver : public BaseCommuDriver
{
    Q_OBJECT
public:
    SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                   const CommuIF::S_DriverConfig &config, QObject *parent = nullptr);
    ~SimCommuDriver() override;

    const std::shared_ptr<SimDrive> &drive() const { return m_drive; }

public slots:
    bool OpenDevice() override;
    void CloseDevice() override;
    bool isOpen() override;
    bool isAvailable() override;
    bool dataWrite(const QByteArray &bytes) override;

protected:
    void answerTimedOut() override;

private:
    // One answer on its way to the host.
    struct Delivery
    {
        QByteArray bytes;
        quint64 generation = 0;
        std::chrono::steady_clock::time_point due;
        bool catchUp = false;
        std::shared_ptr<SimDrive::Departure> departure;
        std::shared_ptr<const std::atomic_bool> release;
    };
    void deliver(Delivery &d);

    std::shared_ptr<SimDrive> m_drive;
    std::shared_ptr<SimDriveBus> m_bus;
    bool opened = false;
    bool waitingResponse = false;
    quint64 generation = 0;
    // How late this thread delivered earlier answers of a catching-up link model, in us: given
    // back from the link time of later answers so that the machine's load is no link time.
    qint64 lateCreditUs = 0;
};
