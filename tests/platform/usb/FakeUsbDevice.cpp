/*
 * Implements the device handle of the fake bus: open attaches to the peripheral with the handle's
 * id, and endpoints created here take over that peripheral when they open. Closing drops the
 * handle's reference and closes its endpoints. The peripheral pointer and the backend's endpoint
 * list are used under the backend's mutex.
 */
#include "tests/platform/usb/FakeUsbDevice.h"
#include "tests/platform/usb/FakeUsbBulkEndpoint.h"

FakeUsbDevice::FakeUsbDevice(FakeUsbBackend *backend, const UsbId &id, quint16 timeoutMs)
    : m_backend(backend), m_id(id), m_timeoutMs(timeoutMs)
{
}

FakeUsbDevice::~FakeUsbDevice()
{
    close();
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    // Endpoints may outlive the device; with a null m_device their open() returns false.
    for (FakeUsbBulkEndpoint *ep : qAsConst(m_backend->m_endpoints))
        if (ep->m_device == this)
            ep->m_device = nullptr;
}

UsbDeviceStatus FakeUsbDevice::open()
{
    if (isConnected())
        return UsbDeviceStatus::OK;
    UsbDeviceStatus status = UsbDeviceStatus::OK;
    auto p = m_backend->attach(m_id, &status);
    if (!p)
        return status;
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    m_peripheral = p;
    m_speed = p->speed;
    m_serial = p->serial;
    return UsbDeviceStatus::OK;
}

void FakeUsbDevice::close()
{
    std::unique_lock<std::mutex> lock(m_backend->m_mutex);
    if (!m_peripheral)
        return;
    m_peripheral.reset();
    QList<FakeUsbBulkEndpoint *> mine;
    for (FakeUsbBulkEndpoint *ep : qAsConst(m_backend->m_endpoints))
        if (ep->m_device == this)
            mine.append(ep);
    // Each endpoint's close() locks this same non-recursive mutex, so it must be released first.
    lock.unlock();
    for (FakeUsbBulkEndpoint *ep : qAsConst(mine))
        ep->close();
}

bool FakeUsbDevice::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_backend->m_mutex);
    return m_peripheral != nullptr;
}

IUsbBulkEndpoint *FakeUsbDevice::createEndpoint(quint8 address, QObject *parent)
{
    return new FakeUsbBulkEndpoint(m_backend, this, address, parent);
}
