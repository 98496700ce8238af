#pragma once

#include "tasks/operation/OperationTask.h"

// Multi-turn clear (task 7, mode 0x1008): the whole drive command is the start step, a fixed
// sequence of waited writes; the run step only passes through the axis lock. A sequence that
// fails part-way puts the operation mode back to 0 (best effort) and still answers false, so
// the drive is not left in the clear mode.
//
// Threads: start and stop in the GUI thread, the run step on the channel A thread; the
// recursive axis lock serialises them.
class MturnClrTask : public AxisTask<OperationAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1008;
    explicit MturnClrTask(const TaskContext &context);

    bool InitAxisKvx() override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;
};

// Alarm reset of one axis (task 28, mode 0x2001). The start writes the reset and clears the
// operation registers again; the stop writes command 0 and mode 0, also on an axis that never
// ran (the stop-all of the manager relies on it).
//
// Threads: as MturnClrTask, but for the start, which runs on the manager's worker.
class AlmResetTask : public AxisTask<OperationAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x2001;
    explicit AlmResetTask(const TaskContext &context);

    bool InitAxisKvx() override;
    bool taskStartTask(int axis) override;
    bool startsOffGuiThread() const override { return true; }
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;
};
