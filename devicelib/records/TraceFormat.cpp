#include "devicelib/records/TraceFormat.h"

#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/registers/RegValueFormat.h"

namespace TraceFormat {

quint16 triggerWord(qint32 condition, qint16 valueSlot, qint16 ioSlot)
{
    if (ioSlot >= 0)
        return quint16((0xF + condition * 0x10 + ioSlot * 0x100 + 0x1000) & 0xFFFF);
    if (valueSlot >= 0)
        return quint16((0xF + condition * 0x10 + valueSlot * 0x100) & 0xFFFF);
    return 0;
}

bool decodeTriggerWord(quint32 word, qint32 &condition, qint16 &valueSlot, qint16 &ioSlot)
{
    if ((word & 0xF) != 0xF)
        return false;
    const int kind = int((word >> 12) & 0xF);
    if (kind != 0 && kind != 1)
        return false;
    condition = qint32((word >> 4) & 0xF);
    const qint16 slot = qint16((word >> 8) & 0xF);
    valueSlot = kind == 0 ? slot : qint16(-1);
    ioSlot = kind == 1 ? slot : qint16(-1);
    return true;
}

quint32 formatCode(const S_TraceSetting &s)
{
    if (s.DataLength != 1 && s.DataLength != 2)
        return 0;
    if (s.UploadFormat == 0)
        return quint32(s.DataLength);
    if (s.UploadFormat == 1)
        return quint32(s.DataLength) + 2;
    return 0;
}

bool applyFormatCode(quint32 code, S_TraceSetting &s)
{
    if (code < 1 || code > 4)
        return false;
    s.DataLength = code % 2 == 1 ? 1 : 2;
    s.UploadFormat = code > 2 ? 1 : 0;
    return true;
}

quint32 preTriggerSamples(const S_TraceSetting &s)
{
    const int samples = s.samplesPerSlot();
    return samples > 0 ? quint16(int(samples * (s.PreTrigPercent / 100.0))) : 0u;
}

qint64 fullScale(int uploadFormat, int dataLength)
{
    if (dataLength == 2 && (uploadFormat == 0 || uploadFormat == 1))
        return 0x1000000;
    if (dataLength == 1 && uploadFormat == 0)
        return 0x4000;
    if (dataLength == 1 && uploadFormat == 1)
        return 0x8000;
    return 0;
}

bool decodeSpan(const S_TraceSetting &s, const QList<QList<quint32>> &words, double *timeBase, S_TraceOriData *out)
{
    const int slotCount = s.TrcChNum;
    if (slotCount < 1 || slotCount > 16 || words.size() != slotCount || (s.DataLength != 1 && s.DataLength != 2)
        || (s.UploadFormat != 0 && s.UploadFormat != 1) || !timeBase || !out)
        return false;
    const int n = words.first().size();
    for (const QList<quint32> &w : words) {
        if (w.size() != n)
            return false;
    }

    const bool wide = s.DataLength == 2;
    const int samples = wide ? n / 2 : n;
    const double step = s.sampleStepMs();
    const double t0 = *timeBase;
    const int valueSlots = s.UploadFormat == 1 ? slotCount - 1 : slotCount;
    auto sample = [&words, wide](int slot, int k) -> quint32 {
        const QList<quint32> &w = words.at(slot);
        return wide ? (w.at(2 * k + 1) & 0xFFFF) * 0x10000u + (w.at(2 * k) & 0xFFFF) : w.at(k) & 0xFFFF;
    };

    const int base = out->time.size();
    out->time.reserve(base + samples);
    for (int k = 0; k < samples; ++k)
        out->time.append(t0 + k * step);
    for (int c = 0; c < valueSlots; ++c)
        out->values[c].reserve(base + samples);
    for (int c = 0; c < slotCount; ++c)
        out->ioBits[c].reserve(base + samples);

    if (s.UploadFormat == 0) {
        // Every slot word carries a value field and its IO bit in the top bit.
        const uint bits = wide ? 31 : 15;
        const quint32 mask = wide ? 0x7FFFFFFFu : 0x7FFFu;
        for (int c = 0; c < slotCount; ++c) {
            for (int k = 0; k < samples; ++k) {
                const quint32 v = sample(c, k);
                out->values[c].append(double(FunLoadInt(v & mask, bits)));
                out->ioBits[c].append(quint8((v >> bits) & 1));
            }
        }
    } else {
        // Full-width values; the last slot holds IO bit i of every slot i.
        const uint bits = wide ? 32 : 16;
        for (int c = 0; c < valueSlots; ++c) {
            for (int k = 0; k < samples; ++k)
                out->values[c].append(double(FunLoadInt(sample(c, k), bits)));
        }
        for (int k = 0; k < samples; ++k) {
            const quint32 io = sample(slotCount - 1, k);
            for (int i = 0; i < slotCount; ++i)
                out->ioBits[i].append(quint8((io >> i) & 1));
        }
    }
    *timeBase += samples * step;
    return true;
}

} // namespace TraceFormat
