/*
 * Plays a USB bus in memory, with one mutex over the devices, endpoints and counters and one
 * thread that stands in for USB events. write() logs an OUT transfer, asks the device's responder
 * and queues its answer with a due time; poll() arms an IN transfer with a deadline. Either can
 * wake eventLoop(), which lets runDueLocked() move due bytes into an armed endpoint and emit
 * readyRead, or end the transfer as timed out, and otherwise sleeps until something is due.
 * Methods ending in Locked expect the caller to hold the mutex.
 */
#include "tests/platform/usb/FakeUsbBackend.h"
#include "tests/platform/usb/FakeUsbBulkEndpoint.h"
#include "tests/platform/usb/FakeUsbDevice.h"

#include <vector>

FakeUsbBackend::FakeUsbBackend()
{
    m_eventThread = std::thread([this] { eventLoop(); });
    IUsbBackend::setInstance(this);
}

FakeUsbBackend::~FakeUsbBackend()
{
    // Another backend may have been installed since; that one stays.
    if (IUsbBackend::instance() == this)
        IUsbBackend::setInstance(nullptr);
    {
        // Set under the lock: the loop holds it from its test of m_stop until it sleeps, so the
        // wake-up below cannot fall in between and be lost, which would hang the join.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_eventThread.join();
}

UsbId FakeUsbBackend::makeId(quint16 vid, quint16 pid, quint8 bus, quint8 port)
{
    UsbId id;
    id.vid = vid;
    id.pid = pid;
    id.bus = bus;
    id.setPath(&port, 1);
    return id;
}

UsbId FakeUsbBackend::makeId(quint16 vid, quint16 pid, quint8 bus, const QList<quint8> &ports)
{
    // Port 0 is a placeholder; setPath then puts in the whole chain, which it takes as contiguous
    // bytes.
    UsbId id = makeId(vid, pid, bus, 0);
    const std::vector<quint8> chain(ports.cbegin(), ports.cend());
    id.setPath(chain.data(), int(chain.size()));
    return id;
}

// Not symmetric: only a missing path in b is forgiven, so the id asked for goes second.
bool FakeUsbBackend::samePlace(const UsbId &a, const UsbId &b)
{
    // As libusb's device is looked up: an id without a path is taken at its port alone.
    return a.vid == b.vid && a.pid == b.pid && a.bus == b.bus && a.port == b.port
           && (b.depth == 0 || (a.depth == b.depth && a.path == b.path));
}

FakeUsbBackend::PeripheralPtr FakeUsbBackend::findLocked(const UsbId &id) const
{
    for (const PeripheralPtr &p : m_bus)
        if (p->id == id)
            return p;
    return nullptr;
}

QList<UsbId> FakeUsbBackend::listDevices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_listCount;
    QList<UsbId> ids;
    for (const PeripheralPtr &p : qAsConst(m_bus))
        ids.append(p->id);
    return ids;
}

std::unique_ptr<IUsbDevice> FakeUsbBackend::createDevice(const UsbId &id, quint16 timeoutMs)
{
    return std::make_unique<FakeUsbDevice>(this, id, timeoutMs);
}

void FakeUsbBackend::plug(const UsbId &id, const QString &serial, UsbSpeed speed)
{
    auto p = std::make_shared<Peripheral>();
    p->id = id;
    p->serial = serial;
    p->speed = speed;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second plug of the same id is ignored, and the device already there keeps its serial,
    // speed and settings.
    if (!findLocked(id))
        m_bus.append(p);
}

void FakeUsbBackend::unplug(const UsbId &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    if (!p)
        return;
    m_bus.removeOne(p);
    // Endpoints that still share this object see the flag and have their later transfers refused.
    // Plugging the same id in again creates a new Peripheral and leaves this one unplugged.
    p->plugged = false;
    p->answers.clear();
    for (FakeUsbBulkEndpoint *ep : qAsConst(m_endpoints)) {
        if (ep->m_peripheral == p && ep->m_armed) {
            ep->m_armed = false;
            ep->m_status = UsbTransferStatus::NoDevice;
        }
    }
}

bool FakeUsbBackend::isPlugged(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findLocked(id) != nullptr;
}

void FakeUsbBackend::setOpenResult(const UsbId &id, UsbDeviceStatus status)
{
    update(id, [&](Peripheral &p) { p.openResult = status; });
}

void FakeUsbBackend::setResponder(const UsbId &id, Responder responder)
{
    update(id, [&responder](Peripheral &p) { p.responder = std::move(responder); });
}

void FakeUsbBackend::setAnswerDelay(const UsbId &id, int ms)
{
    update(id, [&](Peripheral &p) { p.answerDelayMs = qMax(0, ms); });
}

void FakeUsbBackend::setWriteFails(const UsbId &id, bool fail)
{
    update(id, [&](Peripheral &p) { p.writeFails = fail; });
}

void FakeUsbBackend::setPollFails(const UsbId &id, bool fail)
{
    update(id, [&](Peripheral &p) { p.pollFails = fail; });
}

void FakeUsbBackend::sendUnsolicited(const UsbId &id, const QByteArray &bytes, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PeripheralPtr p = findLocked(id);
        if (!p || bytes.isEmpty())
            return;
        queueAnswerLocked(*p, {Clock::now() + std::chrono::milliseconds(qMax(0, delayMs)), bytes});
    }
    m_wake.notify_all();
}

void FakeUsbBackend::queueAnswerLocked(Peripheral &p, const Answer &answer)
{
    // Bytes leave the device in the order they are due; equal times keep their order.
    int at = p.answers.size();
    // With answers due at 5, 10 and 10 ms, one due at 7 steps past both tens and goes in at index
    // 1.
    while (at > 0 && p.answers.at(at - 1).due > answer.due)
        --at;
    p.answers.insert(at, answer);
}

void FakeUsbBackend::setEndpointStatus(const UsbId &id, quint8 address, UsbTransferStatus status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    for (FakeUsbBulkEndpoint *ep : qAsConst(m_endpoints))
        if (p && ep->m_peripheral == p && ep->m_address == address)
            ep->m_status = status;
}

// An unknown id is skipped in silence, so a device has to be plugged before it is configured. The
// change runs under the lock and must not call back into the backend, as the mutex is not
// recursive.
void FakeUsbBackend::update(const UsbId &id, const std::function<void(Peripheral &)> &change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (PeripheralPtr p = findLocked(id))
        change(*p);
}

QList<QByteArray> FakeUsbBackend::outLog(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    return p ? p->outLog : QList<QByteArray>();
}

void FakeUsbBackend::clearOutLog(const UsbId &id)
{
    update(id, [](Peripheral &p) { p.outLog.clear(); });
}

int FakeUsbBackend::openCount(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    return p ? p->opens : 0;
}

int FakeUsbBackend::listCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listCount;
}

int FakeUsbBackend::drainedBytes(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    return p ? p->drainedBytes : 0;
}

void FakeUsbBackend::releaseHeldAnswers(const UsbId &id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PeripheralPtr p = findLocked(id);
        if (!p)
            return;
        const Clock::time_point now = Clock::now();
        // Only future times are pulled in, so the list stays sorted: due times of now-2, now+500
        // and now+900 become now-2, now and now.
        for (Answer &a : p->answers)
            a.due = std::min(a.due, now);
    }
    m_wake.notify_all();
}

bool FakeUsbBackend::isIdle(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    // A device that is not plugged counts as idle.
    if (!p)
        return true;
    return !hasArmedReadLocked(p) && p->answers.isEmpty();
}

bool FakeUsbBackend::hasArmedRead(const UsbId &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PeripheralPtr p = findLocked(id);
    return p && hasArmedReadLocked(p);
}

bool FakeUsbBackend::hasArmedReadLocked(const PeripheralPtr &p) const
{
    for (FakeUsbBulkEndpoint *ep : m_endpoints)
        if (ep->m_peripheral == p && ep->m_armed)
            return true;
    return false;
}

FakeUsbBackend::PeripheralPtr FakeUsbBackend::attach(const UsbId &id, UsbDeviceStatus *status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const PeripheralPtr &p : qAsConst(m_bus)) {
        if (!samePlace(p->id, id))
            continue;
        // Counted before the result is looked at, so refused opens count too.
        ++p->opens;
        *status = p->openResult;
        return p->openResult == UsbDeviceStatus::OK ? p : nullptr;
    }
    *status = UsbDeviceStatus::NotFound;
    return nullptr;
}

void FakeUsbBackend::registerEndpoint(FakeUsbBulkEndpoint *ep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoints.append(ep);
}

void FakeUsbBackend::unregisterEndpoint(FakeUsbBulkEndpoint *ep)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Closed first, since the wait below gives up the lock and the event thread must not start a
    // new delivery to this endpoint meanwhile.
    ep->m_open = false;
    ep->m_armed = false;
    // Waits out a readyRead still running for this endpoint, so that the caller may destroy it
    // afterwards. On the event thread itself, inside such a slot, the wait would never end, as
    // only this thread clears m_delivering.
    if (std::this_thread::get_id() != m_eventThread.get_id())
        m_delivered.wait(lock, [this, ep] { return m_delivering != ep; });
    m_endpoints.removeOne(ep);
}

qint64 FakeUsbBackend::write(FakeUsbBulkEndpoint *ep, const QByteArray &data)
{
    Responder responder;
    PeripheralPtr p;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        p = ep->m_peripheral;
        if (!ep->m_open || ep->isIn() || !p)
            return -1;
        if (!p->plugged || p->writeFails) {
            ep->m_error = p->plugged ? QStringLiteral("LIBUSB_ERROR_IO") : QStringLiteral("LIBUSB_ERROR_NO_DEVICE");
            return -1;
        }
        ep->m_error.clear();
        // Zero-length packets are logged as well but stop at the return below and never reach the
        // responder.
        p->outLog.append(data);
        ep->m_status = UsbTransferStatus::Completed;
        if (data.isEmpty())
            return 0;
        // Copied while locked, so a responder that replaces itself or changes the delay affects
        // the next write, not this one.
        responder = p->responder;
        delayMs = p->answerDelayMs;
    }
    // The responder runs unlocked: it may call back into the backend.
    const QByteArray answer = responder ? responder(data) : QByteArray();
    if (!answer.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The responder ran without the lock, so the device may have been unplugged meanwhile;
            // its answer is then dropped.
            if (p->plugged)
                queueAnswerLocked(*p, {Clock::now() + std::chrono::milliseconds(delayMs), answer});
        }
        m_wake.notify_all();
    }
    return data.size();
}

bool FakeUsbBackend::poll(FakeUsbBulkEndpoint *ep)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PeripheralPtr p = ep->m_peripheral;
        // One transfer at a time: a second poll fails while the first is still armed, and m_error
        // is left as it was.
        if (!ep->m_open || !ep->isIn() || !p || ep->m_armed)
            return false;
        if (!p->plugged || p->pollFails) {
            ep->m_error = p->plugged ? QStringLiteral("LIBUSB_ERROR_IO") : QStringLiteral("LIBUSB_ERROR_NO_DEVICE");
            return false;
        }
        ep->m_error.clear();
        ep->m_armed = true;
        // A time-out of 0 waits for ever, as in libusb.
        ep->m_deadline = ep->m_timeoutMs ? Clock::now() + std::chrono::milliseconds(ep->m_timeoutMs)
                                         : Clock::time_point::max();
    }
    m_wake.notify_all();
    return true;
}

int FakeUsbBackend::drain(FakeUsbBulkEndpoint *ep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!ep->isIn() || ep->m_armed)
        return 0;
    int dropped = ep->m_rx.size();
    ep->m_rx.clear();
    const PeripheralPtr p = ep->m_peripheral;
    if (ep->m_open && p) {
        // What the device holds by now; answers still under way arrive later, as on a real link.
        const Clock::time_point now = Clock::now();
        while (!p->answers.isEmpty() && p->answers.first().due <= now)
            dropped += p->answers.takeFirst().bytes.size();
        p->drainedBytes += dropped;
    }
    return dropped;
}

// One step of the event thread: completes the first due IN transfer it finds. Returns true when
// it did something (the lock was released meanwhile, so the caller starts over).
bool FakeUsbBackend::runDueLocked(std::unique_lock<std::mutex> &lock)
{
    const Clock::time_point now = Clock::now();
    for (FakeUsbBulkEndpoint *ep : qAsConst(m_endpoints)) {
        if (!ep->m_armed || !ep->m_open)
            continue;
        const PeripheralPtr &p = ep->m_peripheral;
        // Tested before the deadline, so bytes that are due win over a time-out that has been
        // reached as well.
        if (p && !p->answers.isEmpty() && p->answers.first().due <= now) {
            QByteArray &bytes = p->answers.first().bytes;
            // An oversized answer is cut: the rest keeps its due time at the front of the queue
            // and goes out with the next armed transfer.
            if (bytes.size() > kUsbReadBufferSize) {
                ep->m_rx.append(bytes.left(kUsbReadBufferSize));
                bytes.remove(0, kUsbReadBufferSize);
            } else {
                ep->m_rx.append(p->answers.takeFirst().bytes);
            }
            // The state is final before the signal, so a slot may call poll() at once; the lock is
            // off during the emit because poll(), write() and drain() take it.
            ep->m_armed = false;
            ep->m_status = UsbTransferStatus::Completed;
            m_delivering = ep;
            lock.unlock();
            emit ep->readyRead();
            lock.lock();
            m_delivering = nullptr;
            m_delivered.notify_all();
            return true;
        }
        if (now >= ep->m_deadline) {
            ep->m_armed = false;
            // A time-out changes only the state; no readyRead is emitted.
            ep->m_status = UsbTransferStatus::Timeout;
            return true;
        }
    }
    return false;
}

void FakeUsbBackend::eventLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (runDueLocked(lock))
            continue;
        // Sleep until the next answer can land or the next armed transfer times out.
        Clock::time_point next = Clock::time_point::max();
        // Answers without an armed transfer are not counted, since a past due time would make the
        // loop spin; poll() wakes it when one can be used.
        for (FakeUsbBulkEndpoint *ep : qAsConst(m_endpoints)) {
            if (!ep->m_armed || !ep->m_open)
                continue;
            next = qMin(next, ep->m_deadline);
            if (ep->m_peripheral && !ep->m_peripheral->answers.isEmpty())
                next = qMin(next, ep->m_peripheral->answers.first().due);
        }
        if (next == Clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, next);
    }
}
