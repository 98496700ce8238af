/*
 * Runs two one-shot drive commands as sequences of waited register writes inside the start step.
 * Each enters its operation mode, writes the command register and returns the mode to 0, holding
 * the axis lock from the first write to the last. The run steps write nothing.
 */
#include "tasks/operation/CommandTasks.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"

namespace {
constexpr int kCommandPeriodMs = 300;
constexpr int kLastClearWriteMs = 3000;
} // namespace

MturnClrTask::MturnClrTask(const TaskContext &context) : AxisTask(context, Task_MultiTurnClear, kCommandPeriodMs)
{
    InitAxisKvx();
}

bool MturnClrTask::InitAxisKvx()
{
    buildAxes(kModeIndex, kCommandIndex);
    return true;
}

bool MturnClrTask::taskStartTask(int axis)
{
    OperationAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // The order matters and || keeps it: a failed write skips the later ones and goes straight to
    // leaving the mode.
    if (!writeCell(a->modeCell, kMode) || !writeSettled(a->commandCell, 2) || !writeSettled(a->commandCell, 1))
        return leaveMode(*a);
    // Carried out. A refused end of the mode is a failure; one whose answer did not come is
    // repeated until the drive confirms it.
    if (!writeCell(a->modeCell, 0, kLastClearWriteMs)) {
        // Asked directly after the write, since it reports on the last call only.
        if (CommuNode::lastCallAnswered())
            return leaveMode(*a);
        if (!endWith({{{a->modeCell, 0u}}}))
            return false;
    }
    setState(axis, 0);
    return true;
}

bool MturnClrTask::taskStopTask(int axis)
{
    // Nothing to write here, as the start step ends the mode itself.
    passLock(axis);
    return false;
}

bool MturnClrTask::taskRunTask(int axis, int)
{
    passLock(axis);
    return false;
}

AlmResetTask::AlmResetTask(const TaskContext &context) : AxisTask(context, Task_AlarmReset, kCommandPeriodMs)
{
    InitAxisKvx();
}

bool AlmResetTask::InitAxisKvx()
{
    buildAxes(kModeIndex, kCommandIndex);
    return true;
}

bool AlmResetTask::taskStartTask(int axis)
{
    OperationAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    if (!writeCell(a->modeCell, kMode) || !writeSettled(a->commandCell, 1))
        return leaveMode(*a);
    // The reset has been accepted by now, so the results of these two clearing writes do not
    // change the answer.
    writeCell(a->commandCell, 0);
    writeCell(a->modeCell, 0);
    return true;
}

bool AlmResetTask::taskStopTask(int axis)
{
    OperationAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    writeCell(a->commandCell, 0);
    writeCell(a->modeCell, 0);
    return false;
}

bool AlmResetTask::taskRunTask(int axis, int)
{
    passLock(axis);
    return false;
}
