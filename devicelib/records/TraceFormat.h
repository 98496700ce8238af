#pragma once

#include <QList>
#include <QtGlobal>

struct S_TraceOriData;
struct S_TraceSetting;

// How a trace setting maps onto the drive's trace registers and how the drive's trace buffer
// words decode into samples. Pure functions, callable from any thread.
namespace TraceFormat {

// Trigger conditions (TrigCondA / TrigCondB).
enum E_TrigCondition {
    Cond_None = 0,     // fires at once
    Cond_Rising = 1,
    Cond_Falling = 2,
    Cond_BothEdges = 3,
    Cond_Above = 4,    // value channels only
    Cond_Below = 5,    // value channels only
};

// Trigger word of registers 513 / 521: 0xF | condition << 4 | slot << 8 | IO flag << 12, or 0
// when the trigger has no channel (both slots -1).
quint16 triggerWord(qint32 condition, qint16 valueSlot, qint16 ioSlot);
// Reads a trigger word back; false (and nothing set) when the word names no channel.
bool decodeTriggerWord(quint32 word, qint32 &condition, qint16 &valueSlot, qint16 &ioSlot);

// Format code of register 257: 1/2 = 16/32-bit with UploadFormat 0, 3/4 with UploadFormat 1;
// 0 when the setting has no valid combination.
quint32 formatCode(const S_TraceSetting &setting);
// Sets DataLength and UploadFormat from a format code; false (nothing set) for another code.
bool applyFormatCode(quint32 code, S_TraceSetting &setting);

// Pre-trigger samples of register 512: trunc(samples per slot x PreTrigPercent / 100), the
// percentage taken within 0..100. The triggered task reads this many samples before the trigger.
quint32 preTriggerSamples(const S_TraceSetting &setting);
// Register 512 read back as a percentage: ceil(preSamples x 100 / samples per slot). Every whole
// percentage round-trips once a slot holds at least 100 samples.
qint16 preTriggerPercent(quint32 preSamples, int samplesPerSlot);

// Full-scale raw value by format: 0x4000 / 0x8000 for 16-bit (UploadFormat 0 / 1), 0x1000000
// for 32-bit; 0 for an unknown combination.
qint64 fullScale(int uploadFormat, int dataLength);

// Decodes one read span: words[s] holds the n words read from slot s (s < TrcChNum), all of the
// same length. Appends n (16-bit) or n / 2 (32-bit) samples to `out`, stamped from *timeBase
// on, and moves *timeBase on by that many steps. False, with nothing changed, when the slot
// count, the lengths or the setting do not fit.
bool decodeSpan(const S_TraceSetting &setting, const QList<QList<quint32>> &words, double *timeBase,
                S_TraceOriData *out);

} // namespace TraceFormat
