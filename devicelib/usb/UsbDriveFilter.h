#pragma once

#include <QString>
#include <QtGlobal>

class QSettings;

// The vendor and product id of the drives on USB. Built in, and overridable in the
// application's settings file ("USB/VendorId", "USB/ProductId", hex like 0x1234 or decimal)
// so that a drive series with other ids needs no rebuild. The udev rule shipped with the
// program must name the same pair.
class UsbDriveFilter
{
public:
    static constexpr quint16 DefaultVendorId = 0x5A4B;
    static constexpr quint16 DefaultProductId = 0x0001;
    static const char *const VendorIdKey;
    static const char *const ProductIdKey;

    quint16 vid = DefaultVendorId;
    quint16 pid = DefaultProductId;

    // The ids in force: the settings file's override when one was set, else the built-in pair.
    static UsbDriveFilter current();
    // Reads the override from `settings`; a missing or malformed value keeps the built-in id.
    static UsbDriveFilter fromSettings(const QSettings &settings);
    // The settings file current() reads; the application sets it at start-up.
    static void setSettingsFile(const QString &iniFile);
    static QString settingsFile();

    quint32 vidPid() const { return (quint32(vid) << 16) | pid; }
};
