/*
 * Sets an axis's rigidity level and lets the drive derive its gains. The start enters the mode,
 * reads the level and the four gain parameters and snapshots the latter. The run step then carries
 * out queued commands, and the closing dialog works on the same four cells. All steps rely on the
 * cells InitAxisKvx resolved in the constructor.
 */
#include "tasks/tuning/RigidityTask.h"

#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

using namespace tuningcmd;

RigidityTask::RigidityTask(const TaskContext &context) : TuningTask(context, Task_Rigidity, kPeriodMs)
{
    InitAxisKvx();
}

bool RigidityTask::InitAxisKvx()
{
    buildAxes(kModeIndex, kCommandIndex, [this](int axis, S_RigidityAxisCells &a) {
        a.levelCell = cellOf(axis, RegArea_Op, kLevelRegister);
        a.pn100 = cellOf(axis, RegArea_Pn, 0x100);
        a.pn101 = cellOf(axis, RegArea_Pn, 0x101);
        a.pn102 = cellOf(axis, RegArea_Pn, 0x102);
        a.pn401 = cellOf(axis, RegArea_Pn, 0x401);
        a.paramCells = {a.pn100, a.pn101, a.pn102, a.pn401};
    });
    return true;
}

RegisterCell *RigidityTask::levelCell(int axis) const
{
    const S_RigidityAxisCells *a = axisAt(axis);
    return a ? a->levelCell : nullptr;
}

bool RigidityTask::taskStartTask(int axis)
{
    S_RigidityAxisCells *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Even a refused mode write is followed by command 0 and mode 0.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    readCell(a->levelCell); // the page's spin box follows the cell
    // A failed level read is tolerated, but without the parameters there is nothing valid to
    // snapshot, so the start is undone.
    if (!readCells(a->paramCells))
        return abandonStart(*a);
    takeSnapshots(a->paramCells);
    setState(axis, 1);
    return true;
}

bool RigidityTask::taskRunTask(int axis, int)
{
    S_RigidityAxisCells *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return true;
    // Commands are handled in queue order: a level followed by a save goes out as level, apply,
    // save within one step.
    for (const S_TaskMsg &msg : takeAllCommands(axis)) {
        switch (msg.type) {
        case 0: {
            // Both writes go out even when the first fails.
            const bool level = writeCell(a->levelCell, msg.value.toUInt());
            const bool apply = writeCell(a->commandCell, kApply);
            // True needs both writes: a level taken with a refused apply is reported as false.
            pushResult(axis, 0, level && apply);
            break;
        }
        case 1:
            // The save gets its own, explicit wait of 1000 ms.
            pushResult(axis, 1, writeCell(a->commandCell, kSave, kSaveWaitMs));
            break;
        default:
            break;
        }
    }
    return true;
}

bool RigidityTask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

bool RigidityTask::uiSaveRunResult(int axis)
{
    S_RigidityAxisCells *a = axisAt(axis);
    if (!a)
        return false;
    return confirmParams(*a, a->paramCells);
}
