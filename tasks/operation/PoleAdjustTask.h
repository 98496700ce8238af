#pragma once

#include "tasks/operation/OperationTask.h"

// One axis of the pole detection: detection status, alarm code and phase cells.
struct S_PoleAxisRecord : OperationAxis
{
    RegisterCell *detectCell = nullptr;
    RegisterCell *alarmCell = nullptr;
    RegisterCell *phaseCell = nullptr;
};

// Magnetic pole detection (task 18, mode 0x1080). The start reads the present phase offset
// (snapshot, result text) and writes the mode; the run step issues the start command, follows
// the drive's detection status, checks the alarm code and reports the final phase. States:
// 0 idle, 2 started, 3 start command due, 4 detecting, 5 alarm check due, 6 failed, 7 done.
// Results, all type 0: the phase text at start, the raw phase (0.1°) while detecting and at
// the end. The result step shows the before-and-after dialog and confirms the phase with
// command 7.
//
// Threads: start, stop and the result step in the GUI thread, the run step on the channel A
// thread; the recursive axis lock serialises them (the result step holds it while its modal
// dialog is open).
class PoleAdjustTask : public AxisTask<S_PoleAxisRecord>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1080;
    static constexpr int kDetectRegister = 50;  // operation register, 2 = finished
    static constexpr int kAlarmRegister = 1290; // monitor register
    static constexpr int kPhaseRegister = 131;  // monitor register, 0.1°
    static constexpr int kCommandWaitMs = 100;
    explicit PoleAdjustTask(const TaskContext &context);

    // The phase cell of an axis, for windows that show it; null when the model lacks it.
    RegisterCell *phaseCell(int axis) const;

    bool InitAxisKvx() override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // Command 0, then mode 0; then idle.
    QList<PhaseStep> stopPhaseWrites(int axis) override { return commandThenMode(axis); }
    bool stopPhaseEnd(int axis, bool confirmed) override;
    bool taskRunTask(int axis, int periodMs) override;
};
