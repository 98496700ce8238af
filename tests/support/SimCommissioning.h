#pragma once

#include "tests/support/SimBehaviour.h"

#include <QMap>

#include <mutex>

// The drive's commissioning operations run by the windows that write the operation registers
// themselves. Current zero adjustment: mode 0x100E on operation 0 with command 1 on operation 1
// measures the U and V current offsets (the answer to the command leaves after the measuring
// time) and stores them in PnE50/PnE51; mode 0x100F on operation 4 takes commands on operation
// 5: 5/6 select the U/V phase, 2/3 step the selected phase's offset by one. Motor
// identification: mode 0x1211 with command 1 starts a run; the state registers (operation
// 0x70..0x72) report MotDetFlag 2 after the set number of state polls (or never), and the
// results stand at operation 0x73..0x77.
// Adds the registers it needs (operation 0, 1, 4, 5, 0x70..0x77; PnE50..PnE52).
//
// Threads: the hooks run in the driver's thread with the drive locked; the knobs are guarded
// by their own lock.
class SimCommissioning : public SimBehaviour
{
public:
    static constexpr int OffsetU = 0xE50;
    static constexpr int OffsetV = 0xE51;
    static constexpr int OffsetSpare = 0xE52;

    // Defines the missing registers on the drive.
    explicit SimCommissioning(SimDrive &drive);

    // The measuring time of the automatic adjustment and the offsets it finds.
    void setMeasurement(int measureMs, quint32 offsetU, quint32 offsetV);
    // The next listed read of two registers is answered with the first value only.
    void setWrongLengthOffsetRead(bool on);
    // Every answer to a request that reads or writes this register leaves `delayMs` later
    // (0: no delay). Area 1 (EEPROM window) and area 0 share one setting.
    void setSlowRegister(int area, int index, int delayMs);
    // As setSlowRegister, for writes only: a read of the register is answered at once.
    void setSlowWrite(int area, int index, int delayMs);

    // Polls of the identification state until the drive reports the end; -1: never.
    void setIdentification(int pollsUntilDone);
    // State polls since the last start of an identification.
    int identificationPolls() const;

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;
    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    mutable std::mutex m_lock;
    int m_measureMs = 0;
    quint32 m_offsetU = 0;
    quint32 m_offsetV = 0;
    bool m_wrongLength = false;
    QMap<std::pair<int, int>, int> m_slow; // (area, index) -> ms
    QMap<std::pair<int, int>, int> m_slowWrite; // (area, index) -> ms, writes only
    QMap<int, bool> m_phaseV;
    int m_pollsUntilDone = 3;
    int m_polls = 0;
    bool m_identifying = false; // per axis: the V phase is selected
};
