#pragma once

#include <QtGlobal>

namespace CommuIF {

// USB product and vendor id a factory opens.
struct S_UsbFilter
{
    quint16 pid = 0;
    quint16 vid = 0;
};

// Configuration a driver factory hands to every driver it creates. The USB factory
// fills in the drives' vendor and product id.
struct S_DriverConfig
{
    quint16 scanInterval = 1000; // ms between device scans
    quint32 vidPid = 0;
    int reserved1 = 5000;
    S_UsbFilter deviceFilter;
    int maxWriteBytes = 8192;
    int usbTimeout = 5000;       // ms per USB transfer
    int reserved2 = 0;
};

} // namespace CommuIF
