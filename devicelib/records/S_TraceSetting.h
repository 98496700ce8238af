#pragma once

#include <QMetaType>

// Trace acquisition setting of one drive: the fields the node's trace-buffer operations
// write to and read back from the drive.
struct S_TraceSetting
{
    qint16 TrcChNum = 2;       // trace channels, at most 16
    qint32 DataLength = 1;     // 1 = 16-bit samples, 2 = 32-bit samples
    qint32 UploadFormat = 0;   // 1 = the last channel carries every channel's IO bit
    qint16 SampMultiple = 8;   // samples every SampMultiple x SampTime
    qint16 TrcBuffSize = 512;  // per-channel ring size in 16-bit words
    qint16 ValChAxis[16] = {};
    qint16 ValChIndex[16] = {};
    qint16 IoChAxis[16] = {};
    qint16 IoChIndex[16] = {};
    qint32 MultiTrigMode = 0;  // only the low 16 bits reach the drive
    qint16 PreTrigPercent = 0;
    qint32 TrigCondA = 0;
    qint16 TrigValChA = -1;    // of the two channel indexes the unused one is -1
    qint16 TrigIoChA = -1;
    qint32 TrigLevelA = 0;
    qint32 TrigCondB = 0;
    qint16 TrigValChB = -1;
    qint16 TrigIoChB = -1;
    qint32 TrigLevelB = 0;
    qint16 SampTime = 125;     // base sampling period in 0.1 us
};
Q_DECLARE_METATYPE(S_TraceSetting)
