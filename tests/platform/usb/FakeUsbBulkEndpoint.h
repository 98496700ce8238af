#pragma once

#include "tests/platform/usb/FakeUsbBackend.h"
#include "platform/usb/IUsbBulkEndpoint.h"

#include <QByteArray>

#include <atomic>

class FakeUsbDevice;

// A bulk endpoint on the fake bus. Its state is guarded by the backend's mutex; destruction
// waits for a delivery under way, so no delivery ever touches a deleted endpoint.
class FakeUsbBulkEndpoint : public IUsbBulkEndpoint
{
    Q_OBJECT
public:
    FakeUsbBulkEndpoint(FakeUsbBackend *backend, FakeUsbDevice *device, quint8 address, QObject *parent = nullptr);
    ~FakeUsbBulkEndpoint() override;

    quint8 address() const override { return m_address; }
    bool open() override;
    void close() override;
    bool isOpen() const override;
    UsbTransferStatus status() const override { return m_status.load(); }
    QString errorString() const override;
    qint64 write(const QByteArray &data) override;
    bool poll() override;
    void cancelRead() override;
    QByteArray readAll() override;
    int drain() override;

private:
    friend class FakeUsbBackend;
    friend class FakeUsbDevice;

    bool isIn() const { return m_address & 0x80; }

    FakeUsbBackend *m_backend;
    FakeUsbDevice *m_device;             // null once the device object is gone
    const quint8 m_address;
    const quint16 m_timeoutMs;
    std::atomic<UsbTransferStatus> m_status{UsbTransferStatus::Canceled};
    // Guarded by the backend's mutex.
    std::shared_ptr<FakeUsbBackend::Peripheral> m_peripheral;
    bool m_open = false;
    bool m_armed = false;
    FakeUsbBackend::Clock::time_point m_deadline;
    QByteArray m_rx;
    QString m_error;
};
