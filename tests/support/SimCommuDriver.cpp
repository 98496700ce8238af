#include "tests/support/SimCommuDriver.h"

#include <QTimer>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

namespace {
std::atomic<qint64> s_driveCpuNs{0};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Counts the drive's work done on the calling (host's) thread while it lives.
struct DriveWork
{
    const qint64 start = threadCpuNs();
    ~DriveWork() { s_driveCpuNs.fetch_add(threadCpuNs() - start, std::memory_order_relaxed); }
};

// A long hiccup is not given back in full: the answers after it would arrive in a burst.
constexpr qint64 kMaxLateCreditUs = 50000;

// The link's sub-millisecond rest is slept: without this the kernel may end each such sleep
// 50 us late (its default slack), a tenth of a short frame's modelled time.
void sleepPrecisely(std::chrono::steady_clock::time_point due)
{
    thread_local bool tight = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    Q_UNUSED(tight)
    std::this_thread::sleep_until(due);
}
} // namespace

SimCommuDriver::SimCommuDriver(const QUuid &uuid, std::shared_ptr<SimDrive> drive, std::shared_ptr<SimDriveBus> bus,
                               const CommuIF::S_DriverConfig &config, QObject *parent)
    : BaseCommuDriver(uuid, config, parent), m_drive(std::move(drive)), m_bus(std::move(bus)),
      m_position(m_bus->positionOf(m_drive.get()))
{
}

SimCommuDriver::~SimCommuDriver()
{
    CloseDevice();
    std::multimap<Clock::time_point, std::function<void(qint64)>> dropped;
    {
        std::lock_guard<std::mutex> lock(linkLock);
        linkStop = true;
        dropped.swap(onLink);
        if (linkTimer >= 0)
            armLink(Clock::now());
    }
    if (linkThread.joinable())
        linkThread.join();
    if (linkTimer >= 0)
        ::close(linkTimer);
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
    waitingResponse = false; // like the USB link, a closed link starts afresh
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
    SimDrive::Answer answer = [&] {
        const DriveWork work;
        return m_drive->receive(bytes, sendingSerial());
    }();
    waitingResponse = true;
    // A drive that left the bus while the request reached it does not answer.
    if (answer.send && !m_bus->isPlugged(m_drive.get()))
        answer.send = false;
    if (answer.send) {
        if (answer.linkWindow != creditWindow) {
            creditWindow = answer.linkWindow;
            lateCreditUs = 0;
        }
        const qint64 refundUs = std::min<qint64>(lateCreditUs, answer.catchUpUs);
        lateCreditUs -= refundUs;
        const qint64 delayUs = std::max<qint64>(0, answer.delayUs - refundUs);
        const bool catchUp = answer.catchUpUs > 0;
        const Clock::time_point due = Clock::now() + std::chrono::microseconds(delayUs);
        // Answers arrive later from the link, never from inside the write.
        // The answer has left the drive once this delivers it or loses it (the timer, the
        // link thread's entry or the hand-over dropped with this driver count too).
        if (answer.ownThread) {
            carry(due, [this, bytes = answer.bytes, g = generation, catchUp, serial = answer.serial,
                        window = answer.linkWindow, departure = std::move(answer.departure)](qint64 lateUs) mutable {
                // Only the link thread's own lateness is given back from later answers; the
                // hand-over to the driver's thread is the host's, as with the USB link.
                QMetaObject::invokeMethod(
                    this,
                    [this, bytes, g, serial, window, lateUs = catchUp ? lateUs : 0,
                     departure = std::move(departure)]() mutable {
                        if (g == generation)
                            addLateCredit(window, lateUs);
                        arrive(bytes, g, serial, departure);
                    },
                    Qt::QueuedConnection);
            });
            return true;
        }
        // Qt's timers count whole milliseconds and each one fires late: the timer covers the
        // whole milliseconds and a short sleep the rest, so a modelled link keeps its speed.
        Delivery d{answer.bytes, generation, answer.serial, due, catchUp, answer.linkWindow, std::move(answer.departure),
                   std::move(answer.release)};
        QTimer::singleShot(int(delayUs / 1000), Qt::PreciseTimer, this, [this, d]() mutable { deliver(d); });
    }
    return true;
}

void SimCommuDriver::arrive(const QByteArray &bytes, quint64 g, quint64 serial,
                            std::shared_ptr<SimDrive::Departure> &departure)
{
    // Like the USB link: bytes that are not the answer leave the request waiting.
    if (g == generation && !(awaitingAnswer() && !answerBelongs(bytes))) {
        waitingResponse = false;
        {
            const DriveWork work;
            m_drive->noteAnswered(serial);
        }
        answerReceived(bytes);
    }
    const DriveWork work;
    departure.reset();
}

qint64 SimCommuDriver::driveCpuNs()
{
    return s_driveCpuNs.load(std::memory_order_relaxed);
}

void SimCommuDriver::armLink(Clock::time_point due)
{
    // steady_clock is CLOCK_MONOTONIC; a zero time would disarm the timer.
    const qint64 ns = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
    itimerspec at{};
    at.it_value.tv_sec = time_t(ns / 1000000000);
    at.it_value.tv_nsec = long(ns % 1000000000);
    timerfd_settime(linkTimer, TFD_TIMER_ABSTIME, &at, nullptr);
}

void SimCommuDriver::carry(Clock::time_point due, std::function<void(qint64)> arrive)
{
    std::lock_guard<std::mutex> lock(linkLock);
    if (linkTimer < 0)
        linkTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (!linkThread.joinable())
        linkThread = std::thread([this] { linkLoop(); });
    const bool first = onLink.empty() || due < onLink.begin()->first;
    onLink.emplace(due, std::move(arrive));
    if (first)
        armLink(due);
}

void SimCommuDriver::linkLoop()
{
    // Its own name: per-thread figures would count it as the driver thread that created it.
    pthread_setname_np(pthread_self(), "Sim USB Link");
    // Woken by the link's timer alone, when the earliest answer is due: once per answer, as a
    // USB event thread wakes once per finished transfer.
    for (;;) {
        quint64 expired = 0;
        if (::read(linkTimer, &expired, sizeof expired) < 0 && errno != EINTR)
            return;
        std::unique_lock<std::mutex> lock(linkLock);
        while (!linkStop && !onLink.empty() && onLink.begin()->first <= Clock::now()) {
            const Clock::time_point due = onLink.begin()->first;
            std::function<void(qint64)> arrived = std::move(onLink.begin()->second);
            onLink.erase(onLink.begin());
            const qint64 lateUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
            lock.unlock();
            arrived(lateUs);
            arrived = nullptr; // what it holds goes outside the lock too
            lock.lock();
        }
        if (linkStop)
            return;
        if (!onLink.empty())
            armLink(onLink.begin()->first);
    }
}

void SimCommuDriver::addLateCredit(quint64 window, qint64 lateUs)
{
    // Lateness of an answer from an earlier window is not given back in this one.
    if (window == creditWindow && lateUs > 0)
        lateCreditUs = std::min(kMaxLateCreditUs, lateCreditUs + lateUs);
}

void SimCommuDriver::deliver(Delivery &d)
{
    if (d.generation == generation) {
        if (d.release && !d.release->load()) {
            // Held by the drive: looked at again each millisecond, until released or the link
            // closes.
            d.catchUp = false;
            QTimer::singleShot(1, Qt::PreciseTimer, this, [this, d]() mutable { deliver(d); });
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now < d.due) {
            sleepPrecisely(d.due);
        } else if (d.catchUp) {
            addLateCredit(d.linkWindow, std::chrono::duration_cast<std::chrono::microseconds>(now - d.due).count());
        }
    }
    arrive(d.bytes, d.generation, d.serial, d.departure);
}
