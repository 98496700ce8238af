#include "tests/support/SimTraceBuffer.h"

#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/SimDrive.h"
#include "devicelib/protocol/VirtualAddrCell.h"

namespace {

int valueBits(int mode)
{
    switch (mode) {
    case SimTraceBuffer::Bits16: return 15;
    case SimTraceBuffer::Bits32: return 31;
    case SimTraceBuffer::Bits16Merged: return 16;
    default: return 32;
    }
}

bool wide(int mode)
{
    return mode == SimTraceBuffer::Bits32 || mode == SimTraceBuffer::Bits32Merged;
}

// The sample as the drive packs it: value field plus IO bit, or the merged IO word.
quint32 packedSample(int mode, int channels, int channel, int sample)
{
    const int bits = valueBits(mode);
    const quint64 mask = (quint64(1) << bits) - 1;
    const bool merged = mode == SimTraceBuffer::Bits16Merged || mode == SimTraceBuffer::Bits32Merged;
    if (merged && channel == channels - 1) {
        quint32 io = 0;
        for (int i = 0; i < channels; ++i)
            io |= quint32(SimTraceBuffer::sampleIo(i, sample)) << i;
        return io;
    }
    quint32 v = quint32(quint64(SimTraceBuffer::sampleValue(mode, channel, sample)) & mask);
    if (!merged && SimTraceBuffer::sampleIo(channel, sample))
        v |= quint32(1) << bits;
    return v;
}

} // namespace

qint64 SimTraceBuffer::sampleValue(int mode, int channel, int sample)
{
    const int bits = valueBits(mode);
    const qint64 range = qint64(1) << bits;
    const qint64 x = (qint64(channel + 1) * 7919 + qint64(sample) * 613 + qint64(channel) * sample * 31) % range;
    // Spread over the whole signed range, negative values included.
    return ((x * 40503) % range) - range / 2;
}

bool SimTraceBuffer::sampleIo(int channel, int sample)
{
    return (sample * 3 + channel * 5) % 7 < 3;
}

quint16 SimTraceBuffer::ringWord(int mode, int channels, int channel, int pos)
{
    if (wide(mode)) {
        const quint32 v = packedSample(mode, channels, channel, pos / 2);
        return quint16(pos % 2 == 0 ? v & 0xFFFF : v >> 16);
    }
    return quint16(packedSample(mode, channels, channel, pos));
}

void SimTraceBuffer::pokeWord(int index, quint16 word)
{
    std::lock_guard<std::mutex> lock(pokeLock);
    pokes.insert(index, word);
}

bool SimTraceBuffer::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    if (req.function != 0x42 || req.subFunction != 1 || req.busAddrs.size() != 1)
        return false;
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    if (!DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) || area != RegArea_Trace)
        return false;

    answer = req.bytes.left(6);
    answer[1] = char(req.function | 0x80);
    const int channels = int(drive.value(0, RegArea_Op, 0x100));
    const int mode = int(drive.value(0, RegArea_Op, 0x101));
    const int ringSize = int(drive.value(0, RegArea_Op, 0x10A));
    if (req.dataLen != 2) {
        answer[5] = char(MODETYPE_ERROR);
        return true;
    }
    if (ringSize <= 0 || channels < 1 || channels > 16 || mode < Bits16 || mode > Bits32Merged
        || index + req.count > channels * ringSize) {
        answer[5] = char(MEMADRES_ERROR);
        return true;
    }
    answer = req.bytes.left(8);
    std::lock_guard<std::mutex> lock(pokeLock);
    for (int i = index; i < index + req.count; ++i) {
        const quint16 w = pokes.contains(i) ? pokes.value(i) : ringWord(mode, channels, i / ringSize, i % ringSize);
        answer.append(char(w >> 8));
        answer.append(char(w & 0xFF));
    }
    return true;
}
