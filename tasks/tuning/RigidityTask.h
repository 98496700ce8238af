#pragma once

#include "tasks/tuning/TuningTask.h"

// One axis of the rigidity setting: level cell and the four parameters the drive changes.
struct S_RigidityAxisCells : OperationAxis
{
    RegisterCell *levelCell = nullptr;
    RegisterCell *pn100 = nullptr;
    RegisterCell *pn101 = nullptr;
    RegisterCell *pn102 = nullptr;
    RegisterCell *pn401 = nullptr;
    QList<RegisterCell *> paramCells; // Pn100, Pn101, Pn102, Pn401
};

// Rigidity setting (task 1, mode 0x1001, channel A). The drive turns a level 1-30 into its
// gains; the task writes the level and the apply command and reads the gains back for the
// before/after dialog. Commands: 0 level (int), 1 EEPROM save. Results: 0 applied (bool),
// 1 saved (bool). States: 0 idle, 1 running.
//
// Threads: start, stop and the result dialog in the GUI thread, the run step on the channel
// A thread; the recursive axis lock keeps them apart.
class RigidityTask : public TuningTask<S_RigidityAxisCells>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1001;
    static constexpr int kLevelRegister = 0x80A; // operation register
    static constexpr int kSaveWaitMs = 1000;
    explicit RigidityTask(const TaskContext &context);

    // The level cell of an axis, for the page's spin box; null when the model lacks it.
    RegisterCell *levelCell(int axis) const;

    bool InitAxisKvx() override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;
};
