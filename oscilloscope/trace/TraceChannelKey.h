#pragma once

#include <QtGlobal>

// The 32-bit number that names one chosen channel of a drive: bits 0-7 are 1 for an IO
// channel and 0 for a value channel, bits 8-15 the axis (0-based), bits 16-31 the register
// index of a value channel or the bit number of an IO channel. Ascending keys give the slot
// order of a drive's channels.
namespace TraceChannelKey {

constexpr quint32 make(bool io, int axis, int index)
{
    return quint32(io ? 1 : 0) | quint32(axis & 0xFF) << 8 | quint32(index & 0xFFFF) << 16;
}
constexpr quint32 value(int axis, int regIndex) { return make(false, axis, regIndex); }
constexpr quint32 io(int axis, int bit) { return make(true, axis, bit & 0xFF); }

// Any non-zero low byte marks an IO channel.
constexpr bool isIo(quint32 key) { return (key & 0xFF) != 0; }
constexpr int axis(quint32 key) { return int((key >> 8) & 0xFF); }
constexpr int index(quint32 key) { return int(key >> 16); }

} // namespace TraceChannelKey
