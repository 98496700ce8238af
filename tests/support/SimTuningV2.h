#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>
#include <QMap>

#include <mutex>

class SimDrive;

// The second-generation auto-tuning of the drive (firmware words above 0x4B150000): the
// settings registers (operation 0x090-0x099, Pn6B2-Pn6B7, PnF03, monitor 0x705) hold chosen
// values; after operation 0 := 0x1201 or 0x1202 and operation 0x09B := 1 the progress word
// (monitor 0x094: high byte stage, low byte signed result) walks stages 1 to 13, one stage per
// `pollsPerStage` reads of it, while Pn100-Pn103 and Pn141 move, and ends in 15 (gains saved)
// or, with a failure knob, in 14 with the knob's negative code. Operation 1 := 0 while it runs
// ends it in 16; operation 0 := 0 clears the word. Refusals and slow answers come from
// SimTaskMotion's rules.
//
// Threads: the hooks run in the driver's thread with the drive locked; the knobs and the runs
// are guarded by their own lock.
class SimTuningV2 : public SimBehaviour
{
public:
    static constexpr int Progress = 0x094; // monitor register
    static constexpr int StartWrite = 0x09B; // operation register
    static constexpr int LastRunStage = 13;
    static constexpr int ErrorStage = 14;
    static constexpr int SavedStage = 15;
    static constexpr int AbortedStage = 16;

    // Defines the registers the tuning uses (those the drive lacks) with their chosen values.
    explicit SimTuningV2(SimDrive &drive);

    // The chosen start value of a register (area, index); 0 for one it does not define.
    static quint32 chosen(int area, int index);
    // The gain Pn100/101/102/103/141 reads at a stage.
    static quint32 gainAt(int pn, int stage);

    void setPollsPerStage(int polls);
    // A code below 0 makes the next runs end in stage 14 with it after `atStage`; 0 succeeds.
    void setFailure(int code, int atStage = 5);
    // Runs entered per axis (operation 0x09B := 1 under a tuning mode).
    int runsEntered(int axis) const;

    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    struct Run
    {
        int stage = 0;
        int code = 0;
        int polls = 0;
        bool running = false;
    };
    void show(SimDrive &drive, int axis, const Run &run);

    mutable std::mutex m_lock;
    QMap<int, Run> m_runs; // per axis
    QMap<int, int> m_entered;
    int m_pollsPerStage = 1;
    int m_failCode = 0;
    int m_failStage = 5;
};
