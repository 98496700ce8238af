#include "tests/support/SimCommuDriver.h"

#include <QTimer>

#include <chrono>
#include <thread>

SimCommuDriver::SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                               const CommuIF::S_DriverConfig &config, QObject *parent)
    : BaseCommuDriver(uuid, config, parent), m_drive(std::move(drive)), m_bus(std::move(bus))
{
}

SimCommuDriver::~SimCommuDriver()
{
    CloseDevice();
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
    if (answer.send) {
        // Answers arrive later from the link, never from inside the write.
        // Qt's timers count whole milliseconds and each one fires late: the timer covers the
        // whole milliseconds and a short sleep the rest, so a modelled link keeps its speed.
        const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(answer.delayUs);
        QTimer::singleShot(int(answer.delayUs / 1000), Qt::PreciseTimer, this,
                           [this, bytes = answer.bytes, g = generation, due] {
            if (g != generation)
                return;
            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
            // Like the USB link: bytes that are not the answer leave the request waiting.
            if (awaitingAnswer() && !answerBelongs(bytes))
                return;
            waitingResponse = false;
            answerReceived(bytes);
        });
    }
    return true;
}
