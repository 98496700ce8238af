#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>
#include <QMap>

#include <mutex>

// What the drive does in its auto-tuning and one-parameter tuning modes:
// - auto-tuning 0x1201 (operation 0/1) and 0x1202 (operation 4/5): command 4 switches the servo
//   on. Command 2 under 0x1201, or entering 0x1202 itself, starts a walk of the progress code
//   (operation 0x094, the stage number in its high byte) through 65, 81, 96 and 128 to the
//   script's outcome: 1 (operation 0x096 = 0, the tuned gains written) or a failure code 17, 33,
//   34 or 49 (operation 0x096 = the script's result code). Each stage lasts `polls` reads of
//   0x094; the walk holds at 81 until command 2 comes again and, under 0x1202, at 65 until
//   command 1. Command 0 pauses the walk; a never-ending script stays at 128.
// - one-parameter tuning 0x1203 (operation 4/5): command 4 starts the vibration detection:
//   notch and type-A detect nibbles 1, after `polls` reads of operation 0x053 the chosen notch
//   stage (and the type-A result) reports the script's stage result (1 set, 2 failed, or never),
//   and a set stage goes on into the gain setting. Command 1 starts the gain setting: 0x053
//   busy for `polls` reads, then the outcome 0 (the 24 tuned parameters changed) or 2.
// Command 7 under any of them logs an acceptance.
//
// Threads: the hooks run in the driver's thread with the drive locked; knobs and state are
// guarded by their own lock.
class SimAutoTuning : public SimBehaviour
{
public:
    static constexpr quint32 AutoTune = 0x1201;
    static constexpr quint32 RefAutoTune = 0x1202;
    static constexpr quint32 OneParam = 0x1203;
    static constexpr int Progress = 0x094;   // operation register
    static constexpr int ResultCode = 0x096; // operation register
    static constexpr int EndCode = 0x053;    // operation register
    static constexpr int NotchStatus = 0x054;
    static constexpr int ATypeStatus = 0x055;
    static constexpr quint32 Busy = 1;
    static constexpr int Never = -1;

    struct Script
    {
        int outcome = 1;      // 1 / failure code (auto-tuning), 0 / 2 (one-parameter), Never
        int polls = 1;        // reads per stage
        int resultCode = 0;   // operation 0x096 on a failure (signed)
        int notchStage = 1;   // which notch stage the detection sets (1 or 2)
        int stageResult = 1;  // 1 set, 2 failed, Never
    };
    struct Accept
    {
        int axis = 0;
        quint32 mode = 0;
        bool operator==(const Accept &o) const { return axis == o.axis && mode == o.mode; }
    };

    SimAutoTuning();

    void setScript(quint32 mode, const Script &script);
    // Takes a script of the launcher's "MODE=OUTCOME:POLLS" form when the mode is one of these.
    bool takeScript(quint32 mode, int outcome, int polls);
    QList<Accept> accepts() const;
    bool servoOn(int axis) const;

    // The gains an auto-tuning run leaves: Pn100, Pn101, Pn102, Pn103, Pn141.
    static QList<quint32> tunedGains();
    static const QList<int> &tunedIndexes();
    // Pn100 after a one-parameter run with these levels.
    static quint32 oneParamGain(quint32 level1, quint32 level2);

    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    enum Phase { Idle, Walking, Detecting, Setting, Done };
    struct Run
    {
        quint32 mode = 0;
        Phase phase = Idle;
        int stage = 0;   // walk: index into the stage list
        int polls = 0;   // reads left in the stage
        bool paused = false;
        bool servo = false;
    };
    void setProgress(SimDrive &drive, int axis, const Run &run, int code);
    void advanceWalk(SimDrive &drive, int axis, Run &run);
    void advanceOneParam(SimDrive &drive, int axis, Run &run);
    void finishOneParam(SimDrive &drive, int axis, Run &run);

    mutable std::mutex m_lock;
    QMap<quint32, Script> m_scripts;
    QMap<int, Run> m_runs;
    QList<Accept> m_accepts;
};
