#pragma once

#include "tests/support/SimBehaviour.h"

#include <QHash>

#include <mutex>

// The drive's trace buffer: serves consecutive reads of the trace area from the trace
// configuration stored in the drive's operation registers (channel count 0x100, mode 0x101,
// ring size 0x10A). Each channel's ring holds samples of a deterministic generator, so a
// reader's unpacking can be checked value by value.
class SimTraceBuffer : public SimBehaviour
{
public:
    // Mode codes as the drive holds them in register 0x101.
    enum Mode { Bits16 = 1, Bits32 = 2, Bits16Merged = 3, Bits32Merged = 4 };

    // Signed value of sample `sample` of value channel `channel` in the given mode.
    static qint64 sampleValue(int mode, int channel, int sample);
    // IO bit of sample `sample` of channel `channel`.
    static bool sampleIo(int channel, int sample);
    // The raw word at ring position `pos` of `channel`, `channels` being the channel count.
    static quint16 ringWord(int mode, int channels, int channel, int pos);

    // Replaces the generated word at trace index `index`.
    void pokeWord(int index, quint16 word);

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;

private:
    std::mutex pokeLock;
    QHash<int, quint16> pokes;
};
