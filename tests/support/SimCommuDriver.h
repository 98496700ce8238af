#pragma once

#include "devicelib/transport/BaseCommuDriver.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Transport driver over a simulated drive. Like the USB link it answers asynchronously, one
// write at a time; once the grace after a time-out is over, the late answer never arrives
// (the USB link cancels its transfer and drains the device). Driver's thread, except the link
// thread that a link model on its own thread starts (SimLinkModel::ownThread).
class SimCommuDriver : public BaseCommuDriver
{
    Q_OBJECT
public:
    SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                   const CommuIF::S_DriverConfig &config, QObject *parent = nullptr);
    ~SimCommuDriver() override;

    const std::shared_ptr<SimDrive> &drive() const { return m_drive; }
    // CPU time (ns) every simulated drive spent on the host's threads: its answers are worked
    // out inside the driver's writes, its answered requests noted on arrival. A figure of the
    // host's own cost leaves this out. Any thread.
    static qint64 driveCpuNs();
    // The drive's place on the bus when this driver was made for it.
    QString busPosition() const override { return m_position; }

public slots:
    bool OpenDevice() override;
    void CloseDevice() override;
    bool isOpen() override;
    bool isAvailable() override;
    bool dataWrite(const QByteArray &bytes) override;

protected:
    void answerTimedOut() override;

private:
    using Clock = std::chrono::steady_clock;
    // The answer is off the link: hands it over unless the link was closed since.
    void arrive(const QByteArray &bytes, quint64 g, quint64 serial, std::shared_ptr<SimDrive::Departure> &departure);
    // The link thread's side: at `due` it calls `arrive` with how late it woke (us).
    void carry(Clock::time_point due, std::function<void(qint64)> arrive);
    void linkLoop();
    // One answer on its way to the host by the driver's own timer.
    struct Delivery
    {
        QByteArray bytes;
        quint64 generation = 0;
        quint64 serial = 0;
        Clock::time_point due;
        bool catchUp = false;
        quint64 linkWindow = 0;
        std::shared_ptr<SimDrive::Departure> departure;
        std::shared_ptr<const std::atomic_bool> release; // held by the drive until set
    };
    void deliver(Delivery &d);

    std::shared_ptr<SimDrive> m_drive;
    std::shared_ptr<SimDriveBus> m_bus;
    const QString m_position;
    bool opened = false;
    bool waitingResponse = false;
    quint64 generation = 0;
    // How late this thread delivered earlier answers of a catching-up link model, in us: given
    // back from the link time of later answers so that the machine's load is no link time.
    qint64 lateCreditUs = 0;
    // The drive's link window the credit was earned in: a new window starts with none.
    quint64 creditWindow = 0;
    void addLateCredit(quint64 window, qint64 lateUs);

    // Sets the link's timer to wake the link thread at `due` (linkLock held).
    void armLink(Clock::time_point due);
    std::mutex linkLock;
    std::multimap<Clock::time_point, std::function<void(qint64)>> onLink; // guarded by linkLock
    bool linkStop = false;                                                  // guarded by linkLock
    int linkTimer = -1; // a timerfd, set to the earliest answer's time; guarded by linkLock
    std::thread linkThread; // started with the first answer a link on its own thread carries
};
