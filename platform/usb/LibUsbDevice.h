/*
 * Declares a USB device whose single handle is shared by its endpoints, which fetch it and the
 * timeout from here for each transfer.
 */
#pragma once

#include "platform/usb/IUsbDevice.h"

#include <QList>
#include <QMutex>
#include <QPointer>

class LibUsbBackend;
class LibUsbBulkEndpoint;
struct libusb_device_handle;

class LibUsbDevice : public IUsbDevice
{
public:
    LibUsbDevice(LibUsbBackend *backend, const UsbId &id, quint16 timeoutMs);
    ~LibUsbDevice() override;

    UsbId id() const override { return m_id; }
    UsbDeviceStatus open() override;
    void close() override;
    bool isConnected() const override { return m_handle != nullptr; }
    UsbSpeed speed() const override { return m_speed; }
    QString serialNumber() const override { return m_serial; }
    IUsbBulkEndpoint *createEndpoint(quint8 address, QObject *parent = nullptr) override;

    libusb_device_handle *handle() const { return m_handle; }
    quint16 timeoutMs() const { return m_timeoutMs; }

private:
    /* Not owned; open() uses its context. */
    LibUsbBackend *m_backend;
    UsbId m_id;
    /* Milliseconds for write and poll transfers; libusb takes 0 as no limit. */
    quint16 m_timeoutMs;
    libusb_device_handle *m_handle = nullptr;
    /* Filled by open() together with m_serial; both keep their values after close(). */
    UsbSpeed m_speed = UsbSpeed::Unknown;
    QString m_serial;
    QList<QPointer<LibUsbBulkEndpoint>> m_endpoints;
};

UsbDeviceStatus usbStatusFromLibusb(int rc);
