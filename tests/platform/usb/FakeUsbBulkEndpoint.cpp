/*
 * Implements one bulk endpoint of the fake USB bus as a handle on shared state. Opening, closing,
 * cancelling and read-out change the endpoint's own fields under the backend's mutex, while write,
 * poll and drain are handed to the backend. An endpoint opens only through a device that holds a
 * peripheral, and then keeps its own reference to it.
 */
#include "tests/platform/usb/FakeUsbBulkEndpoint.h"
#include "tests/platform/usb/FakeUsbDevice.h"

FakeUsbBulkEndpoint::FakeUsbBulkEndpoint(FakeUsbBackend *backend, FakeUsbDevice *device, quint8 address,
                                         QObject *parent)
    : IUsbBulkEndpoint(parent), m_backend(backend), m_device(device), m_address(address),
      m_timeoutMs(device->timeoutMs())
{
    m_backend->registerEndpoint(this);
}

FakeUsbBulkEndpoint::~FakeUsbBulkEndpoint()
{
    m_backend->unregisterEndpoint(this);
}

bool FakeUsbBulkEndpoint::open()
{
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    // Fails when the device object is gone (null m_device) or holds no peripheral.
    if (!m_device || !m_device->m_peripheral)
        return false;
    m_peripheral = m_device->m_peripheral;
    m_open = true;
    return true;
}

void FakeUsbBulkEndpoint::close()
{
    std::unique_lock<std::mutex> lock(m_backend->m_mutex);
    m_open = false;
    if (m_armed) {
        m_armed = false;
        // Only an armed transfer becomes Canceled; an idle endpoint keeps the status it had.
        m_status = UsbTransferStatus::Canceled;
    }
    // Like the libusb layer: close returns only after a completion in progress has ended.
    if (std::this_thread::get_id() != m_backend->m_eventThread.get_id())
        m_backend->m_delivered.wait(lock, [this] { return m_backend->m_delivering != this; });
}

void FakeUsbBulkEndpoint::cancelRead()
{
    std::unique_lock<std::mutex> lock(m_backend->m_mutex);
    if (m_armed) {
        m_armed = false;
        m_status = UsbTransferStatus::Canceled;
    }
    // A receiver called directly on the event thread would wait here for its own delivery to end,
    // so that thread skips the wait.
    if (std::this_thread::get_id() != m_backend->m_eventThread.get_id())
        m_backend->m_delivered.wait(lock, [this] { return m_backend->m_delivering != this; });
}

bool FakeUsbBulkEndpoint::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    return m_open;
}

QString FakeUsbBulkEndpoint::errorString() const
{
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    return m_error.isEmpty() ? usbTransferStatusName(m_status.load()) : m_error;
}

qint64 FakeUsbBulkEndpoint::write(const QByteArray &data)
{
    return m_backend->write(this, data);
}

bool FakeUsbBulkEndpoint::poll()
{
    return m_backend->poll(this);
}

int FakeUsbBulkEndpoint::drain()
{
    return m_backend->drain(this);
}

QByteArray FakeUsbBulkEndpoint::readAll()
{
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    QByteArray out;
    // The swap empties m_rx under the lock, so no byte is returned twice.
    out.swap(m_rx);
    return out;
}
