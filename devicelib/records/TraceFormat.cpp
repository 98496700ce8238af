/*
 * Converts between trace settings and the drive's register words, and turns raw trace buffer words
 * into time-stamped samples. The trigger, format and pre-trigger functions come in pairs, one
 * building the register value and one reading it back, so both sides of a pair have to change
 * together. decodeSpan relies on the same data length and upload format that the format code
 * expresses, and appends to its output, so successive spans join into one batch.
 */
#include "devicelib/records/TraceFormat.h"

#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"

namespace TraceFormat {

// An IO slot takes precedence when both slots are set. Condition and slot must fit in four bits,
// or they carry into the next field. Rising edge on IO slot 3 gives 0xF + 0x10 + 0x300 + 0x1000 =
// 0x131F.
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
    // The low four bits mark a word that names a channel, which is why triggerWord's 0 is turned
    // down here.
    if ((word & 0xF) != 0xF)
        return false;
    const int kind = int((word >> 12) & 0xF);
    if (kind != 0 && kind != 1)
        return false;
    condition = qint32((word >> 4) & 0xF);
    const qint16 slot = qint16((word >> 8) & 0xF);
    // Exactly one of the two slots is set: 0x131F gives ioSlot 3 and valueSlot -1.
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
    // Odd codes are 16-bit and codes above 2 use upload format 1, so 3 gives DataLength 1 and
    // UploadFormat 1.
    s.DataLength = code % 2 == 1 ? 1 : 2;
    s.UploadFormat = code > 2 ? 1 : 0;
    return true;
}

quint32 preTriggerSamples(const S_TraceSetting &s)
{
    // Integer arithmetic: 29 / 100.0 is a little below 0.29, so a floating product of a
    // hundred samples truncates to 28.
    const qint64 samples = s.samplesPerSlot();
    // 30 percent of 512 samples is 15360 / 100, stored as 153.
    const qint64 percent = qBound<qint64>(0, s.PreTrigPercent, 100);
    return samples > 0 ? quint32(samples * percent / 100) : 0u;
}

qint16 preTriggerPercent(quint32 preSamples, int samplesPerSlot)
{
    // Rounding up undoes the truncation in preTriggerSamples: 153 of 512 gives (15300 + 511) / 512
    // = 30, where rounding down would give 29. Shares above 100 are passed on, capped only to fit
    // qint16.
    if (samplesPerSlot <= 0)
        return 0;
    // ceil(samples x 100 / samplesPerSlot) in integers, so that a stored share reads back as set.
    const qint64 percent = (qint64(preSamples) * 100 + samplesPerSlot - 1) / samplesPerSlot;
    return qint16(qMin<qint64>(percent, 0x7FFF));
}

// For 16-bit data this is the magnitude of the lowest value decodeSpan can yield: 0x4000 for a
// 15-bit field, 0x8000 for a full word.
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
    // Every check comes before the first write, so a refused span leaves both the output and the
    // time base as they were.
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
    // A trailing odd word is dropped in 32-bit mode: 5 words give 2 samples.
    const int samples = wide ? n / 2 : n;
    const double step = s.sampleStepMs();
    const double t0 = *timeBase;
    const int valueSlots = s.UploadFormat == 1 ? slotCount - 1 : slotCount;
    // A 32-bit sample arrives low word first: 0x0001, 0x0002 reads as 0x00020001.
    auto sample = [&words, wide](int slot, int k) -> quint32 {
        const QList<quint32> &w = words.at(slot);
        return wide ? (w.at(2 * k + 1) & 0xFFFF) * 0x10000u + (w.at(2 * k) & 0xFFFF) : w.at(k) & 0xFFFF;
    };
    // Two's complement of the low `bits` bits; the widths here are 15, 16, 31 and 32.
    auto signExtend = [](quint32 raw, int bits) -> double {
        // The left shift pushes out the IO bit above the field, and the arithmetic right shift
        // copies the sign down. With 15 bits, 0xC000 becomes -16384.
        const int shift = 32 - bits;
        return double(qint32(raw << shift) >> shift);
    };

    // The old length of `time` is the write offset for every vector, which keeps them aligned by
    // sample.
    const int base = out->time.size();
    out->time.resize(base + samples);
    double *time = out->time.data() + base;
    // Computed from t0 rather than summed up, so rounding errors do not build up along the span.
    // With SampTime 125 and SampMultiple 8 the step is 0.1 ms.
    for (int k = 0; k < samples; ++k)
        time[k] = t0 + k * step;

    if (s.UploadFormat == 0) {
        // Every slot word carries a value field and its IO bit in the top bit.
        const int bits = wide ? 31 : 15;
        for (int c = 0; c < slotCount; ++c) {
            out->values[c].resize(base + samples);
            out->ioBits[c].resize(base + samples);
            double *values = out->values[c].data() + base;
            quint8 *io = out->ioBits[c].data() + base;
            for (int k = 0; k < samples; ++k) {
                const quint32 v = sample(c, k);
                values[k] = signExtend(v, bits);
                io[k] = quint8((v >> bits) & 1);
            }
        }
    } else {
        // Full-width values; the last slot holds IO bit i of every slot i.
        const int bits = wide ? 32 : 16;
        for (int c = 0; c < valueSlots; ++c) {
            out->values[c].resize(base + samples);
            double *values = out->values[c].data() + base;
            for (int k = 0; k < samples; ++k)
                values[k] = signExtend(sample(c, k), bits);
        }
        // Runs over the last slot too, which therefore gets IO bits but no values. A word of
        // 0x0005 sets slots 0 and 2.
        for (int i = 0; i < slotCount; ++i) {
            out->ioBits[i].resize(base + samples);
            quint8 *io = out->ioBits[i].data() + base;
            for (int k = 0; k < samples; ++k)
                io[k] = quint8((sample(slotCount - 1, k) >> i) & 1);
        }
    }
    *timeBase += samples * step;
    return true;
}

} // namespace TraceFormat
