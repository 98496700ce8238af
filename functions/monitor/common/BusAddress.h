#pragma once

#include <QtGlobal>

// Reading bus addresses back into registers, for the diagnostic windows.
namespace BusAddress {

// The register model's decoding windows plus the operation window 0x80007000-0x80007FFF
// (indexes 0x1800-0x1FFF), which the diagnostic windows read as well. True when the address
// lies in a known window; axis is set in any case.
bool decode(quint32 address, quint8 &axis, uint &area, int &index);

// True when axis, area and index go into a bus address without losing bits, so the address
// names exactly this register and no other.
bool namesExactly(uint axis, int area, uint index);

} // namespace BusAddress
