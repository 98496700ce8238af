/*
 * Moves bulk data over one USB endpoint with asynchronous libusb transfers. write() and poll()
 * submit a transfer and return; later finished() runs on the USB event thread, stores the status,
 * appends received bytes to m_rx and emits readyRead(), after which readAll() takes them. A
 * submitted transfer stays in m_inFlight until its callback is done, and close() and cancelRead()
 * wait on m_idle for that set to empty. m_mutex guards the set, the armed flag and m_rx. The
 * device must be open before open() can succeed.
 */
#include "platform/usb/LibUsbBulkEndpoint.h"
#include "platform/usb/LibUsbDevice.h"

#include <QDebug>

#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A drain reads until the device has had nothing to send for this long, at most this often.
constexpr unsigned kDrainQuietMs = 5;
// With 5 ms per round, 64 rounds bound a drain to about 320 ms even if the device never stops
// sending.
constexpr int kMaxDrainRounds = 64;

} // namespace

LibUsbBulkEndpoint::LibUsbBulkEndpoint(LibUsbDevice *device, quint8 address, QObject *parent)
    : IUsbBulkEndpoint(parent), m_device(device), m_address(address)
{
}

LibUsbBulkEndpoint::~LibUsbBulkEndpoint()
{
    close();
}

bool LibUsbBulkEndpoint::open()
{
    // Only a flag: the handle belongs to the device, so this fails until LibUsbDevice::open() has
    // succeeded.
    m_open = m_device && m_device->isConnected();
    return m_open;
}

void LibUsbBulkEndpoint::close()
{
    // Cleared before cancelling, so that later write() and poll() calls refuse to queue new
    // transfers.
    m_open = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (libusb_transfer *t : qAsConst(m_inFlight))
        libusb_cancel_transfer(t);
    // The event thread finishes every cancelled transfer; wait so no callback outlives us.
    if (!m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_inFlight.isEmpty(); }))
        qWarning() << "LibUsbBulkEndpoint::close" << "transfers still pending";
}

void LibUsbBulkEndpoint::cancelRead()
{
    if (!isIn())
        return;
    // Cancelling is asynchronous, and the wait below releases this lock so that finished() can
    // take it. On an IN endpoint the set holds at most the one armed read, and the endpoint stays
    // open.
    std::unique_lock<std::mutex> lock(m_mutex);
    for (libusb_transfer *t : qAsConst(m_inFlight))
        libusb_cancel_transfer(t);
    // The completion clears the armed flag; wait so the next poll can arm a fresh transfer.
    if (!m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_inFlight.isEmpty(); }))
        qWarning() << "LibUsbBulkEndpoint::cancelRead" << "transfer still pending";
}

QString LibUsbBulkEndpoint::errorString() const
{
    // A failed submit takes precedence, as it produces no callback and leaves m_status at the
    // result of an earlier transfer. The next successful submit resets it to 0.
    if (m_lastSubmitError)
        return QString::fromLatin1(libusb_error_name(m_lastSubmitError));
    return usbTransferStatusName(m_status.load());
}

bool LibUsbBulkEndpoint::submit(libusb_transfer *t)
{
    // Held across submit and insert: the callback may fire at once on the event thread, and its
    // remove() must not run before the insert.
    std::lock_guard<std::mutex> lock(m_mutex);
    const int rc = libusb_submit_transfer(t);
    m_lastSubmitError = rc;
    if (rc != LIBUSB_SUCCESS)
        return false;
    m_inFlight.insert(t);
    return true;
}

libusb_transfer *LibUsbBulkEndpoint::allocTransfer(int size)
{
    libusb_transfer *t = libusb_alloc_transfer(0);
    if (!t)
        return nullptr;
    // libusb releases a FREE_BUFFER transfer's buffer with free(): it must come from malloc.
    t->buffer = static_cast<unsigned char *>(std::malloc(size_t(qMax(1, size))));
    if (!t->buffer) {
        libusb_free_transfer(t);
        return nullptr;
    }
    // The true size, which may be 0 although one byte was allocated; an empty write therefore goes
    // out with length 0.
    t->length = size;
    t->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    return t;
}

qint64 LibUsbBulkEndpoint::write(const QByteArray &data)
{
    if (!m_open || isIn() || !m_device->handle())
        return -1;
    libusb_transfer *t = allocTransfer(data.size());
    if (!t)
        return -1;
    // The transfer needs its own copy, because it is still running after the caller's array may be
    // gone.
    std::memcpy(t->buffer, data.constData(), size_t(data.size()));
    libusb_fill_bulk_transfer(t, m_device->handle(), m_address, t->buffer, data.size(), &transferDone, this,
                              m_device->timeoutMs());
    if (!submit(t)) {
        libusb_free_transfer(t); // frees buf too
        return -1;
    }
    // Means queued, not sent: the outcome shows up later in status(). A refused write returns -1.
    return data.size();
}

bool LibUsbBulkEndpoint::poll()
{
    if (!m_open || !isIn() || !m_device->handle())
        return false;
    {
        // Testing and setting the flag under one lock keeps two callers from both arming a read.
        // The block ends before submit(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_readArmed)
            return false;
        m_readArmed = true;
    }
    libusb_transfer *t = allocTransfer(kUsbReadBufferSize);
    if (t)
        libusb_fill_bulk_transfer(t, m_device->handle(), m_address, t->buffer, kUsbReadBufferSize, &transferDone,
                                  this, m_device->timeoutMs());
    if (!t || !submit(t)) {
        if (t)
            libusb_free_transfer(t);
        // No callback will come for this read, so the flag must be cleared here or every later
        // poll() would return false.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readArmed = false;
        return false;
    }
    return true;
}

QByteArray LibUsbBulkEndpoint::readAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray out;
    out.swap(m_rx);
    return out;
}

int LibUsbBulkEndpoint::drain()
{
    int dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An armed read would compete with the synchronous reads below for the same bytes, so
        // nothing is dropped, not even what m_rx holds.
        if (m_readArmed)
            return 0;
        dropped = m_rx.size();
        m_rx.clear();
    }
    if (!m_open || !isIn() || !m_device->handle())
        return dropped;
    std::vector<unsigned char> buf(kUsbReadBufferSize);
    for (int round = 0; round < kMaxDrainRounds; ++round) {
        int got = 0;
        const int rc = libusb_bulk_transfer(m_device->handle(), m_address, buf.data(), int(buf.size()), &got,
                                            kDrainQuietMs);
        // Counted before the break, since a read that times out can still have delivered bytes.
        // With 10 bytes in m_rx and reads giving 4, 4 and then nothing, the result is 18.
        dropped += qMax(0, got);
        if (rc != LIBUSB_SUCCESS || got <= 0)
            break;
    }
    return dropped;
}

void LibUsbBulkEndpoint::transferDone(libusb_transfer *t)
{
    static_cast<LibUsbBulkEndpoint *>(t->user_data)->finished(t);
}

// Runs on the USB event thread.
void LibUsbBulkEndpoint::finished(libusb_transfer *t)
{
    // The enum follows libusb's order, so the number converts directly; values beyond the last
    // known one are clamped to Overflow.
    const auto status = UsbTransferStatus(qBound(0, int(t->status), int(UsbTransferStatus::Overflow)));
    // A completed read of zero bytes still disarms the endpoint but emits no readyRead().
    const bool data = isIn() && status == UsbTransferStatus::Completed && t->actual_length > 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
        if (isIn()) {
            m_readArmed = false;
            if (data)
                m_rx.append(reinterpret_cast<const char *>(t->buffer), t->actual_length);
        }
    }
    // Emitted without the lock, because a directly connected slot may call readAll() or poll(),
    // which take it. The armed flag is already clear, so such a poll() can queue the next read.
    if (data)
        emit readyRead();
    // Only now may close() return and the endpoint go away.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight.remove(t);
    libusb_free_transfer(t);
    m_idle.notify_all();
}
