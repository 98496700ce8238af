#pragma once

#include "tests/support/SimBehaviour.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QVector>

#include <mutex>

class SimDrive;

// One black-box sample as the drive lays it out (84 bytes, little-endian), field by field.
struct SimBlackBoxSample
{
    quint16 overload = 0, regeneration = 0, busVoltage = 0;
    qint16 driveTemp = 0, encoderTemp = 0, uCurrent = 0, wCurrent = 0;
    quint16 encoderErrors = 0, encoder2Errors = 0;
    qint16 dCommand = 0;
    quint32 motorSpeed = 0, positionSpeed = 0, speedCommand = 0, torqueCommand = 0;
    qint32 positionError = 0;
    quint32 inputs = 0, outputs = 0;
    qint32 singleTurn = 0, multiTurn = 0, qCurrent = 0;
    quint16 statusWord = 0, controlWord = 0, modes = 0;
    qint16 targetTorque = 0;
    qint32 actualPosition = 0, targetPosition = 0, targetSpeed = 0;
    quint8 ecatInvalid = 0, ecatErrors = 0, ecatState = 0, ecatLink = 0;
};

// A black-box block: header and ten samples, turned into the drive's 426 registers.
struct SimBlackBoxBlock
{
    quint16 runMode = 0;
    quint16 alarmCode = 0;
    quint32 timeStamp = 0;
    SimBlackBoxSample samples[10];

    QVector<quint16> words() const;
};

// The drive's alarm side: the alarm status (Mon 0x51B) and code (Mon 0x50A), the ten-record
// history arrays (Mon 0x500 codes, 0x52A running times, 0x835 speeds, 0x83F bus voltages,
// 0x849 currents, 0x853 inputs, 0x867 outputs) and the black-box blocks behind the trace
// buffer: the block of axis a at trace index (Op 0x10B + 426 a) mod 65536, read as axis 0.
// A failing half answers every read that starts at it with an exception.
//
// Threads: the hook runs in the driver's thread with the drive locked; tests call the rest from
// theirs, the blocks are guarded by their own lock.
class SimAlarms : public SimBehaviour
{
public:
    static constexpr int Status = 0x51B;
    static constexpr int Code = 0x50A;
    static constexpr int MaxTraceBuffer = 0x10B; // operation register
    static constexpr int Arrays[7] = {0x500, 0x52A, 0x835, 0x83F, 0x849, 0x853, 0x867};

    struct Record
    {
        quint16 code = 0;
        quint32 runTime = 0, speed = 0, busVoltage = 0, current = 0, inputs = 0, outputs = 0;
    };

    // Defines the history arrays, ten elements each, on every axis (codes 2 bytes, the rest 4).
    static void defineRegisters(SimDrive &drive);
    // The drive reports the alarm on that axis: status 1 and the code.
    static void raiseAlarm(SimDrive &drive, int axis, quint16 code, quint32 status = 1);
    static void setRecord(SimDrive &drive, int axis, int i, const Record &record);

    // Places the axis's block at its trace index as the drive's buffer size now says.
    void setBlock(SimDrive &drive, int axis, const SimBlackBoxBlock &block);
    // Reads starting at that half (0 or 1) of the axis's block answer this exception (0: none).
    void setHalfFault(SimDrive &drive, int axis, int half, int exceptionCode);
    static int blockStart(SimDrive &drive, int axis);

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;

private:
    std::mutex m_lock;
    QMap<int, quint16> m_words;     // trace index -> word
    QMap<int, int> m_faults;        // trace index of a half -> exception code
};
