#pragma once

#include "tasks/tuning/TuningTask.h"

#include <array>

// What the auto-tuning page reads of one axis; copied out whole.
struct S_AATStatus
{
    int modeMin = 0;
    int modeMax = 1;
    int state = 0;    // the task state last set by the task (kept over a link loss)
    int progress = 0; // operation 0x094 & 0xFF as last read
    int reserved = 0;
    QString inertiaText;
    QString modeText;
    QString mechanismText;
    QString distanceText;
    QString rotationText;
    std::array<bool, 6> statusFlags{}; // monitor 0x705 bits 8, 11, 9, 10, 13, 15
    QString errorText;
};

// One axis of the first-generation auto-tuning.
struct S_AATAxis : OperationAxis
{
    RegisterCell *op008 = nullptr;
    RegisterCell *inertiaCell = nullptr;   // operation 0x090
    RegisterCell *tuneModeCell = nullptr;  // operation 0x091
    RegisterCell *distanceCell = nullptr;  // operation 0x092, 1000 reference pulses
    RegisterCell *progressCell = nullptr;  // operation 0x094
    RegisterCell *mechanismCell = nullptr; // operation 0x095
    RegisterCell *resultCodeCell = nullptr; // operation 0x096
    RegisterCell *pnF03 = nullptr;
    RegisterCell *pn000 = nullptr;
    RegisterCell *pn00C = nullptr;
    RegisterCell *pn170 = nullptr;
    RegisterCell *pn10B = nullptr;
    RegisterCell *mon705 = nullptr;
    QList<RegisterCell *> resultCells; // the 25 tuned parameters (Pn141 twice)
    S_AATStatus status;
};

// Auto-tuning without a host reference (task 21, mode 0x1201, channel A). Commands: 1 servo
// on, 2 servo off, 3 start tuning (one per run step). Results: 0 configuration done, 1-3 the
// command's outcome, 4 the progress code. States: 0 idle, 1 mode entered, 2 servo on,
// 3 tuning, 4 finished, 5 failed.
//
// Threads: the ui steps, start, stop and getAATStatus in the GUI thread, the run step on the
// channel thread; each axis record has one recursive lock.
class AATTask : public TuningTask<S_AATAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1201;
    static constexpr int kProgressRegister = 0x094;
    static constexpr int kResultCodeRegister = 0x096;
    static constexpr int kDistanceRegister = 0x092;
    explicit AATTask(const TaskContext &context);

    static QString description();
    static QString notes();
    // "Distance  %1 pulse " and "Rotation %2 rev" of a moving range (1000 pulses) and an
    // encoder resolution word (PnF03).
    static QString distanceText(double range, quint32 pnF03);
    static QString rotationText(double range, quint32 pnF03);
    static double pulsesPerRev(quint32 pnF03);

    // A copy of the axis's status, the lock tried for 10 ms; the default record when missed.
    S_AATStatus getAATStatus(int axis, bool *ok = nullptr);

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSetRunConfig(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // Idle once the mode write was confirmed.
    void afterStopWrites(int axis, S_AATAxis &a, bool modeLeft) override;
    bool taskRunTask(int axis, int periodMs) override;

protected:
    AATTask(const TaskContext &context, int taskId, bool hostReference);
    // The reaction to a progress code read in state 3.
    virtual void onProgress(int axis, S_AATAxis &a, int progress);
    void showHeld(int axis, S_AATAxis &a) override { enterState(axis, a, 1); }

    const bool m_hostReference;
};

// Auto-tuning on the host's motion (task 22, mode 0x1202, channel B): starts straight into
// tuning, answers progress 65 with command 1, keeps no result-code text.
class RefAATTask : public AATTask
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1202;
    explicit RefAATTask(const TaskContext &context);

protected:
    void onProgress(int axis, S_AATAxis &a, int progress) override;
};
