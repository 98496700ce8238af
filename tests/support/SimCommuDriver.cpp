#include "tests/support/SimCommuDriver.h"

#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// Carries answers to the driver when they are due: sleeps until the earliest due time on
// its own thread, then queues the answer into the driver's thread.
class SimCourier
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SimCourier(SimCommuDriver *driver) : m_driver(driver), m_thread([this] { run(); }) {}

    ~SimCourier()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void post(Clock::time_point due, const QByteArray &bytes, std::function<void(const QByteArray &)> deliver)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_due.emplace(due, Parcel{bytes, std::move(deliver)});
        }
        m_wake.notify_all();
    }

private:
    struct Parcel
    {
        QByteArray bytes;
        std::function<void(const QByteArray &)> deliver;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            if (Clock::now() < first->first) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            Parcel parcel = std::move(first->second);
            m_due.erase(first);
            lock.unlock();
            // Queued into the driver's thread; dropped by Qt if the driver is gone by then.
            QMetaObject::invokeMethod(
                m_driver, [parcel] { parcel.deliver(parcel.bytes); }, Qt::QueuedConnection);
            lock.lock();
        }
    }

    SimCommuDriver *const m_driver;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Parcel> m_due;
    bool m_stop = false;
    std::thread m_thread;
};

SimCommuDriver::SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                               const CommuIF::S_DriverConfig &config, QObject *parent)
    : BaseCommuDriver(uuid, config, parent), m_drive(std::move(drive)), m_bus(std::move(bus)),
      m_courier(new SimCourier(this))
{
}

SimCommuDriver::~SimCommuDriver()
{
    CloseDevice();
    m_courier.reset(); // no answer is queued to this driver after this
}

bool SimCommuDriver::OpenDevice()
{
    if (opened && isEnabled())
        return true;
    if (!m_bus->isPlugged(m_drive.get()))
        return false;
    opened = true;
    name = m_drive->serial();
    setEnable(true);
    return true;
}

void SimCommuDriver::CloseDevice()
{
    ++generation; // answers still on their way can no longer arrive
    setEnable(false);
    opened = false;
}

bool SimCommuDriver::isOpen()
{
    return opened && isEnabled();
}

bool SimCommuDriver::isAvailable()
{
    return isEnabled() && m_bus->isPlugged(m_drive.get());
}

void SimCommuDriver::deliver(const QByteArray &bytes, quint64 g)
{
    if (g != generation)
        return;
    waitingResponse = false;
    answerReceived(bytes);
}

bool SimCommuDriver::dataWrite(const QByteArray &bytes)
{
    if (waitingResponse) {
        // The previous answer never came: the link is taken as broken.
        setEnable(false);
        return false;
    }
    if (!isOpen() || !m_bus->isPlugged(m_drive.get()))
        return false;
    const auto sent = SimCourier::Clock::now();
    const SimDrive::Answer answer = m_drive->receive(bytes);
    waitingResponse = true;
    if (answer.send) {
        // Answers arrive later from the link, never from inside the write.
        QPointer<SimCommuDriver> self(this);
        const quint64 g = generation;
        m_courier->post(sent + std::chrono::microseconds(answer.delayUs), answer.bytes,
                        [self, g](const QByteArray &b) {
                            if (self)
                                self->deliver(b, g);
                        });
    }
    return true;
}
