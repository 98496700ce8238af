/*
 * Runs the origin search as a small state machine polled every 300 ms. The start writes the mode
 * and shows state 1; from there the run step moves between 1 and 2 with the servo status it reads,
 * and on to 3 when the done register reads 1. Window commands are taken inside the run step, so
 * what they do depends on the state at that moment. State 3 has no run step work and lasts until a
 * stop, a new start or an adopted mode sets another.
 */
#include "tasks/operation/OriginSearchTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

namespace {
constexpr int kOriginPeriodMs = 300;
constexpr quint32 kServoCommand = 4;
} // namespace

OriginSearchTask::OriginSearchTask(const TaskContext &context) : AxisTask(context, Task_OriginSearch, kOriginPeriodMs)
{
    InitAxisKvx();
}

bool OriginSearchTask::InitAxisKvx()
{
    buildAxes(kModeIndex, kCommandIndex, [this](int axis, S_OriginSearchAxisRecord &a) {
        a.doneCell = cellOf(axis, RegArea_Op, kDoneRegister);
        a.statusCell = cellOf(axis, RegArea_Mon, kServoStatus);
    });
    return true;
}

bool OriginSearchTask::readIs(RegisterCell *cell, quint32 value, bool *read) const
{
    const bool ok = readCell(cell);
    if (read)
        *read = ok;
    // The cell's value is looked at only after a successful read, so an old value cannot match. A
    // failed read and a different value both give false; callers that must tell them apart pass
    // `read`.
    return ok && cell->getRegValue(0) == value;
}

bool OriginSearchTask::taskStartTask(int axis)
{
    S_OriginSearchAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_OriginSearchAxisRecord &a = *record;
    Guard guard(*a.lock);
    // A failure may be only a lost answer with the mode already set, so leaveMode still sends mode
    // 0.
    if (!writeCell(a.modeCell, kMode))
        return leaveMode(a);
    setState(axis, 1);
    return true;
}

bool OriginSearchTask::taskStopTask(int axis)
{
    S_OriginSearchAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_OriginSearchAxisRecord &a = *record;
    Guard guard(*a.lock);
    // Command 0 and mode 0 as end frames, tried again until the drive confirmed them: a lost
    // answer or request never leaves the drive searching with the servo on while the window
    // shows it stopped. A command the drive refused keeps the mode (the stop can be tried
    // again). Unconfirmed, the state shown is the one the drive reports.
    bool refused = false;
    if (!endWith({PhaseStep{{a.commandCell, 0u}}}, &refused) && refused)
        return false;
    if (!endWith({PhaseStep{{a.modeCell, 0u}}})) {
        bool read = false;
        // If the mode reads 0 the end did arrive and the stop succeeds after all. If it reads
        // 0x1003 the servo status picks 2 or 1, and if it cannot be read the state stays as it
        // was.
        if (!readIs(a.modeCell, 0, &read)) {
            if (read)
                setState(axis, readIs(a.statusCell, kStatusRun) ? 2 : 1);
            return false;
        }
    }
    setState(axis, 0);
    return true;
}

bool OriginSearchTask::stopPhaseEnd(int axis, bool confirmed)
{
    S_OriginSearchAxisRecord *a = axisAt(axis);
    if (!a || !confirmed)
        return false;
    Guard guard(*a->lock);
    setState(axis, 0);
    return true;
}

bool OriginSearchTask::adoptHeldMode(int axis, quint32 mode)
{
    S_OriginSearchAxisRecord *a = axisAt(axis);
    if (!a || mode != kMode)
        return false;
    Guard guard(*a->lock);
    // The servo as the drive reports it now.
    setState(axis, readIs(a->statusCell, kStatusRun) ? 2 : 1);
    return true;
}

bool OriginSearchTask::taskRunTask(int axis, int)
{
    S_OriginSearchAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_OriginSearchAxisRecord &a = *record;
    Guard guard;
    if (!lockForRun(a, guard))
        return false;
    switch (getState(axis)) {
    case 1: {
        const S_TaskMsg msg = takeCommand(axis);
        // A search command taken while the servo is off writes nothing.
        if (msg.type == 0 && msg.value.toInt() == 1)
            writeCell(a.commandCell, kServoCommand);
        if (readIs(a.statusCell, kStatusRun))
            setState(axis, 2);
        break;
    }
    case 2: {
        // Done is tested before the servo status, so a search that finishes as the servo goes off
        // shows 3 and not 1.
        if (readIs(a.doneCell, 1)) {
            setState(axis, 3);
            break;
        }
        bool statusRead = false;
        // Only a status that was really read drops the state to 1; one lost answer leaves it at 2.
        if (!readIs(a.statusCell, kStatusRun, &statusRead) && statusRead) {
            setState(axis, 1);
            break;
        }
        const S_TaskMsg msg = takeCommand(axis);
        // Value 0 writes the same command 4 that value 1 writes in state 1; a value 1 taken here
        // writes nothing.
        if (msg.type == 0 && msg.value.toInt() == 0)
            writeCell(a.commandCell, kServoCommand);
        else if (msg.type == 1)
            writeCell(a.commandCell, 2);
        else if (msg.type == 2)
            writeCell(a.commandCell, 3);
        break;
    }
    default:
        break;
    }
    return false;
}
