#pragma once

#include <QMetaType>

// How one drive traces: which register goes into which slot, data width, IO format, sampling
// multiple, buffer sizes and triggers, plus the drive's sampling limits. Fields marked
// "unsigned" are stored as int16 and read as quint16. A plain value type passed by value
// between threads.
struct S_TraceSetting
{
    qint16 AskInterval = 50;    // ms between the continuous trace task's run steps
    qint16 MaxFrameLen = 2000;  // unsigned: most words per slot fetched by one trace read
    qint16 TrcChNum = 2;        // unsigned: slots the drive records, 2..16
    qint32 DataLength = 1;      // 1 = 16-bit samples, 2 = 32-bit samples
    qint32 UploadFormat = 0;    // 0 = IO bit in every slot word, 1 = the last slot carries all IO bits
    qint16 SampMultiple = 8;    // unsigned: sampling interval in multiples of SampTime
    qint16 TrcBuffSize = 512;   // unsigned: words per slot ring; always even
    qint16 ValChAxis[16] = {};
    qint16 ValChIndex[16] = {};
    qint16 IoChAxis[16] = {};
    qint16 IoChIndex[16] = {};
    qint32 MultiTrigMode = 0;   // 0 A, 1 A AND B, 2 A OR B; only the low 16 bits reach the drive
    qint16 PreTrigPercent = 0;  // share of the buffer recorded before the trigger, 0..100
    qint32 TrigCondA = 0;
    qint16 TrigValChA = -1;     // of the two slot fields the unused one is -1
    qint16 TrigIoChA = -1;
    qint32 TrigLevelA = 0;      // in the drive's raw units
    qint32 TrigCondB = 0;
    qint16 TrigValChB = -1;
    qint16 TrigIoChB = -1;
    qint32 TrigLevelB = 0;
    qint16 SampTime = 125;      // unsigned: the drive's base sampling period in 0.1 us
    qint16 SampLlim = 0;        // carried from the drive identity, read by nothing here
    qint16 SampUlim = 0;
    qint16 MaxTrcBuffSize = 0x4000; // unsigned: words of the whole trace buffer

    // Samples per slot ring; 0 when the data length cannot divide.
    int samplesPerSlot() const
    {
        return DataLength > 0 ? int(quint16(TrcBuffSize)) / DataLength : 0;
    }
    // Time between two samples in ms.
    double sampleStepMs() const
    {
        return quint16(SampTime) / 10.0 * quint16(SampMultiple) / 1000.0;
    }
};
Q_DECLARE_METATYPE(S_TraceSetting)
