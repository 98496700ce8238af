#pragma once

#include "tests/platform/usb/FakeUsbBackend.h"
#include "platform/usb/IUsbDevice.h"

// A device handle on the fake bus; opens the plugged device at the same vid, pid, bus and port.
class FakeUsbDevice : public IUsbDevice
{
public:
    FakeUsbDevice(FakeUsbBackend *backend, const UsbId &id, quint16 timeoutMs);
    ~FakeUsbDevice() override;

    UsbId id() const override { return m_id; }
    UsbDeviceStatus open() override;
    void close() override;
    bool isConnected() const override;
    UsbSpeed speed() const override { return m_speed; }
    QString serialNumber() const override { return m_serial; }
    IUsbBulkEndpoint *createEndpoint(quint8 address, QObject *parent = nullptr) override;

    quint16 timeoutMs() const { return m_timeoutMs; }

private:
    friend class FakeUsbBackend;
    friend class FakeUsbBulkEndpoint;

    FakeUsbBackend *m_backend;
    UsbId m_id;
    quint16 m_timeoutMs;
    UsbSpeed m_speed = UsbSpeed::Unknown;
    QString m_serial;
    // Guarded by the backend's mutex: endpoints read it from other threads.
    std::shared_ptr<FakeUsbBackend::Peripheral> m_peripheral;
};
