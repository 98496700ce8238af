#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <array>

// Identity of a device on the bus; two ids are the same device when every field matches.
struct UsbId
{
    // libusb's longest chain of ports (USB 3.0 allows 7 tiers).
    static constexpr int MaxDepth = 7;

    quint16 pid = 0;
    quint16 vid = 0;
    quint8 bus = 0;
    quint8 port = 0; // on the parent hub
    quint8 devClass = 0;
    quint8 devSubClass = 0;
    // Ports from the root hub down to the device, `depth` of them (0: not known). Devices
    // behind two hubs on the same port number differ here, never in `port` alone.
    std::array<quint8, MaxDepth> path{};
    quint8 depth = 0;

    // Sets the path (at most MaxDepth ports; more leave it unknown) and `port` from its end.
    void setPath(const quint8 *ports, int count);

    // Where the device sits: bus, then the ports from the root hub down ("003-001.004"),
    // zero-padded so that the texts sort as the numbers do; empty when the path is not known.
    QString positionText() const;

    bool operator==(const UsbId &o) const
    {
        return pid == o.pid && vid == o.vid && bus == o.bus && port == o.port && devClass == o.devClass
               && devSubClass == o.devSubClass && depth == o.depth && path == o.path;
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
