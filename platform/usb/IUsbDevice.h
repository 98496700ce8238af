#pragma once

#include "platform/usb/UsbTypes.h"

class IUsbBulkEndpoint;
class QObject;

// A device as the driver uses it: open (configuration 1, interface 0 claimed), speed, serial text,
// and its bulk endpoints. Endpoints must be deleted before their device.
class IUsbDevice
{
public:
    virtual ~IUsbDevice() = default;
    virtual UsbId id() const = 0;
    virtual UsbDeviceStatus open() = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    virtual UsbSpeed speed() const = 0;
    virtual QString serialNumber() const = 0;
    // A new endpoint object owned by the caller (0x01 OUT, 0x81 IN).
    virtual IUsbBulkEndpoint *createEndpoint(quint8 address, QObject *parent = nullptr) = 0;
};
