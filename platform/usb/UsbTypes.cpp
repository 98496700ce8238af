/*
 * Fills and prints a device's position on the bus and turns status values into their text names.
 */
#include "platform/usb/UsbTypes.h"

#include <QStringList>

void UsbId::setPath(const quint8 *ports, int count)
{
    // Cleared first, because operator== compares the whole array and old ports beyond the new
    // depth would make equal positions differ.
    path.fill(0);
    depth = 0;
    if (!ports || count <= 0 || count > MaxDepth)
        return;
    for (int i = 0; i < count; ++i)
        path[size_t(i)] = ports[i];
    depth = quint8(count);
    // Ports {1, 4} give depth 2, path 1, 4, 0 and so on, and port 4. A rejected count returns
    // earlier and leaves port as it was.
    port = ports[count - 1];
}

QString UsbId::positionText() const
{
    if (depth == 0)
        return QString();
    QStringList ports;
    for (int i = 0; i < depth; ++i)
        ports << QStringLiteral("%1").arg(path[size_t(i)], 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2").arg(bus, 3, 10, QLatin1Char('0')).arg(ports.join(QLatin1Char('.')));
}

QString usbDeviceStatusName(UsbDeviceStatus s)
{
    // Indexed by the enum's value, so both must keep the same order; a value outside the table
    // gives an empty string.
    static const char *const names[] = {"statusOK",          "statusIoError",     "statusInvalidParam",
                                        "statusAccessDenied", "statusNoSuchDevice", "statusNotFound",
                                        "statusBusy",        "statusTimeout",     "statusOverflow",
                                        "statusPipeError",   "statusInterrupted", "statusNoMemory",
                                        "statusNotSupported", "statusUnknownError"};
    const int i = int(s);
    return (i >= 0 && i < int(sizeof(names) / sizeof(names[0]))) ? QString::fromLatin1(names[i]) : QString();
}

QString usbTransferStatusName(UsbTransferStatus s)
{
    static const char *const names[] = {"transferCompleted", "transferError",    "transferTimeout", "transferCanceled",
                                        "transferStall",     "transferNoDevice", "transferOverflow"};
    const int i = int(s);
    // The 7 is the table's length and must grow with it.
    return (i >= 0 && i < 7) ? QString::fromLatin1(names[i]) : QString();
}
