#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// Identity of a device on the bus; two ids are the same device when all six fields match.
struct UsbId
{
    quint16 pid = 0;
    quint16 vid = 0;
    quint8 bus = 0;
    quint8 port = 0;
    quint8 devClass = 0;
    quint8 devSubClass = 0;

    bool operator==(const UsbId &o) const
    {
        return pid == o.pid && vid == o.vid && bus == o.bus && port == o.port && devClass == o.devClass
               && devSubClass == o.devSubClass;
    }
    bool operator!=(const UsbId &o) const { return !(*this == o); }
    // Matches no real device.
    static UsbId none()
    {
        UsbId id;
        id.bus = 255;
        id.port = 255;
        return id;
    }
};
Q_DECLARE_METATYPE(UsbId)

enum class UsbSpeed { Unknown, Low, Full, High, Super };

enum class UsbDeviceStatus {
    OK,
    IoError,
    InvalidParam,
    AccessDenied,
    NoSuchDevice,
    NotFound,
    Busy,
    Timeout,
    Overflow,
    PipeError,
    Interrupted,
    NoMemory,
    NotSupported,
    UnknownError,
};

// Same order as libusb's transfer status.
enum class UsbTransferStatus { Completed, Error, Timeout, Canceled, Stall, NoDevice, Overflow };

QString usbDeviceStatusName(UsbDeviceStatus s);
QString usbTransferStatusName(UsbTransferStatus s);
