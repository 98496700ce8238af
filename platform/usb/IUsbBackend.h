#pragma once

#include "platform/usb/UsbTypes.h"

#include <memory>

class IUsbDevice;

// Process-wide access to the USB bus; thread-safe. Tests install a fake with setInstance().
class IUsbBackend
{
public:
    virtual ~IUsbBackend() = default;
    virtual QList<UsbId> listDevices() = 0;
    virtual std::unique_ptr<IUsbDevice> createDevice(const UsbId &id, quint16 timeoutMs) = 0;

    // The installed backend, or the libusb one created on first use.
    static IUsbBackend *instance();
    // Replaces the process backend (not owned); nullptr restores the libusb one.
    static void setInstance(IUsbBackend *backend);
};
