#include "tests/support/SimCommuDriver.h"

#include <sys/prctl.h>

#include <algorithm>

namespace {
// A long hiccup is not given back in full: the answers after it would arrive in a burst.
constexpr qint64 kMaxLateCreditUs = 50000;

} // namespace

SimCommuDriver::SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                               const CommuIF::S_DriverConfig &config, QObject *parent)
    : BaseCommuDriver(uuid, config, parent), m_drive(std::move(drive)), m_bus(std::move(bus))
{
}

SimCommuDriver::~SimCommuDriver()
{
    CloseDevice();
    {
        std::lock_guard<std::mutex> lock(linkLock);
        linkStop = true;
        onLink.clear();
    }
    linkChanged.notify_one();
    if (linkThread.joinable())
        linkThread.join();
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

void SimCommuDriver::answerTimedOut()
{
    ++generation; // like the cancelled transfer and the drain of the USB link
    waitingResponse = false;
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
    const SimDrive::Answer answer = m_drive->receive(bytes);
    waitingResponse = true;
    if (!answer.send)
        return true;
    const qint64 refundUs = std::min<qint64>(lateCreditUs, answer.catchUpUs);
    lateCreditUs -= refundUs;
    const qint64 delayUs = std::max<qint64>(0, answer.delayUs - refundUs);
    const bool catchUp = answer.catchUpUs > 0;
    const std::shared_ptr<SimDrive> drive = m_drive;
    // In the driver's thread, once the answer is off the link.
    auto deliver = [this, bytes = answer.bytes, g = generation] {
        if (g != generation)
            return;
        // Like the USB link: bytes that are not the answer leave the request waiting.
        if (awaitingAnswer() && !answerBelongs(bytes))
            return;
        waitingResponse = false;
        answerReceived(bytes);
    };
    if (delayUs == 0) {
        // Answers arrive later from the link, never from inside the write.
        m_drive->noteAnswered(answer.serial);
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
        return true;
    }
    carry(Clock::now() + std::chrono::microseconds(delayUs),
          [this, drive, deliver, catchUp, serial = answer.serial](qint64 lateUs) {
        drive->noteAnswered(serial);
        // Only the link thread's own lateness is given back from later answers; the hand-over
        // to the driver's thread is the host's, as with the USB link.
        QMetaObject::invokeMethod(
            this,
            [this, deliver, lateUs = catchUp ? lateUs : 0] {
                if (lateUs > 0)
                    lateCreditUs = std::min(kMaxLateCreditUs, lateCreditUs + lateUs);
                deliver();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void SimCommuDriver::carry(Clock::time_point due, std::function<void(qint64)> arrive)
{
    std::lock_guard<std::mutex> lock(linkLock);
    if (!linkThread.joinable())
        linkThread = std::thread([this] { linkLoop(); });
    onLink.emplace(due, std::move(arrive));
    linkChanged.notify_one();
}

void SimCommuDriver::linkLoop()
{
    // Without this the kernel may end each wait 50 us late (its default slack), a tenth of a
    // short frame's modelled time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(linkLock);
    while (!linkStop) {
        if (onLink.empty()) {
            linkChanged.wait(lock);
            continue;
        }
        const Clock::time_point due = onLink.begin()->first;
        if (Clock::now() < due) {
            linkChanged.wait_until(lock, due);
            continue;
        }
        std::function<void(qint64)> arrive = std::move(onLink.begin()->second);
        onLink.erase(onLink.begin());
        const qint64 lateUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
        lock.unlock();
        arrive(lateUs);
        lock.lock();
    }
}
