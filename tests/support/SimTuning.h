#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>
#include <QMap>

#include <mutex>

// What the drive does in its tuning operation modes, one script per mode code, driven by the
// mode and command registers (operation 0/1 on channel A, 4/5 on channel B):
// - rigidity 0x1001: command 1 recomputes Pn100, Pn101, Pn102 and Pn401 from the level in
//   operation 0x80A (gains()).
// - residual vibration 0x1205: command 1 makes the apply result (operation 0xB1) busy for N
//   polls, then the script's result code; 0 also sets Pn140, Pn141, Pn145 and Pn146 from the
//   frequency in operation 0xB0. Monitor 0x107 holds the measured frequency.
// - vibration detection 0x1207: command 1 makes the detection state (operation 0x017) busy for
//   N polls, then the script's result code; 0 also sets Pn409 to the detected frequency and
//   bit 0 of Pn408.
// Command 7 under any of them logs an EEPROM save. A script may never finish. Refusals and
// late answers on single registers come from SimTaskMotion's rules.
//
// Threads: the hooks run in the driver's thread with the drive locked; knobs and state are
// guarded by their own lock.
class SimTuning : public SimBehaviour
{
public:
    static constexpr quint32 Rigidity = 0x1001;
    static constexpr quint32 Mfc = 0x1205;
    static constexpr quint32 VibDetect = 0x1207;
    static constexpr int RigidityLevel = 0x80A; // operation register
    static constexpr int MfcFreq = 0xB0;        // operation register
    static constexpr int MfcResult = 0xB1;      // operation register
    static constexpr int VibState = 0x017;      // operation register
    static constexpr int MeasuredFreq = 0x107;  // monitor register
    static constexpr quint32 Busy = 1;
    static constexpr int Never = -1;

    struct Script
    {
        int outcome = 0;   // the result code the script ends with; Never keeps it busy
        int busyPolls = 2; // polls of the result register answered busy first
    };
    struct Save
    {
        int axis = 0;
        quint32 mode = 0;
        bool operator==(const Save &o) const { return axis == o.axis && mode == o.mode; }
    };

    // Defines the mode and command registers of both channels as writable.
    explicit SimTuning(SimDrive &drive);

    void setScript(quint32 mode, const Script &script);
    Script script(quint32 mode) const;
    // The residual vibration the drive measures (0.1 Hz), on every axis.
    void setMeasuredFrequency(SimDrive &drive, quint32 tenthHz);
    void setDetectedFrequency(quint32 hz);
    QList<Save> saves() const;

    // The drive's rigidity table: Pn100, Pn101, Pn102, Pn401 for a level.
    static QList<quint32> gains(quint32 level);
    // Pn140, Pn141, Pn145, Pn146 after an MFC apply at a frequency (0.1 Hz).
    static QList<quint32> mfcParams(quint32 tenthHz);

    // Parses "MODE=OUTCOME:POLLS" (mode a number, outcome a number or "never").
    static bool parseScript(const QString &text, quint32 *mode, Script *script);

    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    struct Run
    {
        quint32 mode = 0;
        int polls = -1; // polls left while busy; -1 when nothing runs
    };
    void finish(SimDrive &drive, int axis, Run &run, int resultRegister);

    mutable std::mutex m_lock;
    QMap<quint32, Script> m_scripts;
    QMap<int, Run> m_runs; // per axis
    quint32 m_detectedHz = 350;
    QList<Save> m_saves;
};
