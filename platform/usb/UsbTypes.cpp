#include "platform/usb/UsbTypes.h"

QString usbDeviceStatusName(UsbDeviceStatus s)
{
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
    return (i >= 0 && i < 7) ? QString::fromLatin1(names[i]) : QString();
}
