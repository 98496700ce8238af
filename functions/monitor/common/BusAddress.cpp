/*
 * Decodes bus addresses into axis, area and index, and checks by an encode and decode round trip
 * that a register can be named without loss.
 */
#include "functions/monitor/common/BusAddress.h"

#include "devicelib/protocol/VirtualAddrCell.h"

namespace BusAddress {

bool decode(quint32 address, quint8 &axis, uint &area, int &index)
{
    if (DecodeVirtualAddr(address, axis, area, index))
        return true;
    // Bits 20 to 23 are cleared so that the range test ignores them.
    const quint32 window = address & ~0x00F00000u;
    if (window < 0x80007000u || window > 0x80007FFFu)
        return false;
    area = RegArea_Op;
    // Address 0x80007000 gives index 0x1800, and 0x80007FFE gives 0x1FFF.
    index = int((window >> 1) & 0x1FFF);
    return true;
}

bool namesExactly(uint axis, int area, uint index)
{
    if (axis > 0xF || area < RegArea_Pn || area > RegArea_Trace)
        return false;
    quint8 decodedAxis = 0;
    uint decodedArea = 0;
    int decodedIndex = 0;
    return decode(EncodeVirtualAddr(quint8(axis), area, index), decodedAxis, decodedArea, decodedIndex)
           && decodedAxis == axis && int(decodedArea) == area && uint(decodedIndex) == index;
}

} // namespace BusAddress
