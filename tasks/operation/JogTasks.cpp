/*
 * Drives two jog functions through the same per-axis states: 0 stopped, 1 mode entered, 2 motor
 * energised and ready, 3 direction held. Starting enters the mode, the run step moves between 1
 * and 2 by the servo status and repeats the direction command while in 3, and stopping returns to
 * 0 once the drive confirmed it. JogTask takes button presses in a slot called directly, whereas
 * CJogTask drains them, with its current and angle writes, from the command queue in its run step.
 * The axis lock guards the states on all these paths.
 */
#include "tasks/operation/JogTasks.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

namespace {
constexpr int kJogPeriodMs = 500;

template <class Record> bool energised(const Record &a)
{
    // A missing status cell counts as not energised, so such an axis never becomes ready.
    return a.statusCell && a.statusCell->getRegValue(0) == OperationTask::kStatusRun;
}
} // namespace

JogTask::JogTask(const TaskContext &context) : AxisTask(context, Task_Jog, kJogPeriodMs)
{
    InitAxisKvx();
}

bool JogTask::InitAxisKvx()
{
    // buildAxes is given only the mode and command registers; the callback adds the status cell
    // that energised() reads.
    buildAxes(modeRegister(), commandRegister(), [this](int axis, S_JogAxisRecord &a) {
        a.statusCell = cellOf(axis, RegArea_Mon, kServoStatus);
    });
    return true;
}

void JogTask::setAxisState(int axis, int state)
{
    // Indexes m_axes without a range check, so callers first have axisAt accept the axis. The
    // state is also kept in the axis record, through the pointer.
    setState(axis, state, &m_axes[size_t(axis)].state);
}

bool JogTask::taskStartTask(int axis)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    if (!enterMode(*a, kMode))
        return false;
    setAxisState(axis, 1);
    return true;
}

bool JogTask::taskStopTask(int axis)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // A direction still held is released first, as its button would; the axis shows stopped
    // only once the drive confirmed the end.
    if (!endWith(currentState(axis) == 3 ? commandThenMode(axis) : QList<PhaseStep>{{{a->modeCell, 0u}}}))
        return false;
    setAxisState(axis, 0);
    return true;
}

QList<BaseTaskObj::PhaseStep> JogTask::stopPhaseWrites(int axis)
{
    // Releases the command whatever the state, unlike taskStopTask, which does so only in state 3.
    return commandThenMode(axis);
}

bool JogTask::stopPhaseEnd(int axis, bool confirmed)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Unconfirmed, the axis may still jog: the panel keeps showing it.
    if (!confirmed)
        return false;
    setAxisState(axis, 0);
    return true;
}

bool JogTask::taskRunTask(int axis, int)
{
    S_JogAxisRecord *a = axisAt(axis);
    // Declared outside the condition so that the lock, once taken, lasts to the end of the step.
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return false;
    confirmRelease(a->commandCell, a->repeated);
    const int state = currentState(axis);
    if (state == 1) {
        // Ready only on a servo status read after this start: the cell may still hold the RUN
        // of the previous jog.
        if (readCell(a->statusCell) && energised(*a))
            setAxisState(axis, 2);
    } else if ((state == 2 || state == 3) && !energised(*a)) {
        // The drive no longer runs the motor (the monitor's reading): not ready any more.
        setAxisState(axis, 1);
    }
    // The state is read again because the lines above may have changed it: a motor that lost power
    // in state 3 is now in 1, and no further direction command goes out.
    if (currentState(axis) == 3)
        sendRepeated(axis, kCommandIndex, a->forward ? 2 : 3, a->repeated);
    return false;
}

void JogTask::slot_jogSwitch_Direction(int axis, bool isPushed, bool ori)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a)
        return;
    Guard guard(*a->lock);
    const int state = currentState(axis);
    if (isPushed) {
        // A press only records the direction, and the next run step sends it. In state 1 the press
        // is dropped, not remembered, so the button must be pressed again once the axis is ready.
        // In state 3 it changes the direction without a release.
        if (state == 2 || state == 3) {
            a->forward = ori;
            setAxisState(axis, 3);
        }
    } else if (state == 3) {
        // Sent at once instead of waiting for the run step, so the motor does not jog on for up to
        // another period.
        sendRelease(axis, kCommandIndex, 0, a->repeated);
        setAxisState(axis, 2);
    }
}

bool JogTask::adoptHeldMode(int axis, quint32 mode)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a || mode != kMode)
        return false;
    Guard guard(*a->lock);
    // The drive is already in this mode, so nothing is written. State 1 lets the run step find out
    // whether the motor is energised before a press counts.
    setAxisState(axis, 1);
    return true;
}

void JogTask::slot_setSpeed(int axis, uint32_t spd)
{
    S_JogAxisRecord *a = axisAt(axis);
    if (!a)
        return;
    Guard guard(*a->lock);
    sendWrite(axis, RegArea_Pn, kSpeedRegister, spd, true);
    // Reads the register back after the write, so that the cell follows what the drive holds.
    sendRead(axis, RegArea_Pn, kSpeedRegister);
}

CJogTask::CJogTask(const TaskContext &context) : AxisTask(context, Task_CurrentJog, kJogPeriodMs)
{
    InitAxisKvx();
}

bool CJogTask::InitAxisKvx()
{
    buildAxes(modeRegister(), commandRegister(), [this](int axis, S_CJogAxisRecord &a) {
        a.statusCell = cellOf(axis, RegArea_Mon, kServoStatus);
    });
    return true;
}

bool CJogTask::taskStartTask(int axis)
{
    S_CJogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    const bool ok = enterMode(*a, kMode, [this, axis] {
        CommuNode *node = commuNode().data();
        QList<uint32_t> values;
        const VirtualAddrCell addr(quint8(axis), RegArea_PnEEPROM, kCurrentRegister, 2);
        // One block read fetches both values. A failed or short read posts no results but does not
        // fail the start; the size test also protects the two at() calls.
        if (node && node->ReadOneParmBlock(values, addr, 2, 2, CommuIF::DFPriority_Normal, kOpWaitMs)
            && values.size() == 2) {
            pushResult(axis, 3, uint(values.at(0)));
            pushResult(axis, 4, uint(values.at(1)));
        }
    });
    if (ok)
        setState(axis, 1);
    return ok;
}

bool CJogTask::adoptHeldMode(int axis, quint32 mode)
{
    S_CJogAxisRecord *a = axisAt(axis);
    if (!a || mode != kMode)
        return false;
    Guard guard(*a->lock);
    setState(axis, 1);
    return true;
}

bool CJogTask::taskStopTask(int axis)
{
    S_CJogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    if (!endWith(currentState(axis) == 3 ? commandThenMode(axis) : QList<PhaseStep>{{{a->modeCell, 0u}}}))
        return false;
    setState(axis, 0);
    return true;
}

QList<BaseTaskObj::PhaseStep> CJogTask::stopPhaseWrites(int axis)
{
    return commandThenMode(axis);
}

bool CJogTask::stopPhaseEnd(int axis, bool confirmed)
{
    S_CJogAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    if (!confirmed)
        return false;
    setState(axis, 0);
    return true;
}

bool CJogTask::taskRunTask(int axis, int)
{
    S_CJogAxisRecord *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return false;
    confirmRelease(a->commandCell, a->repeated);
    int s = currentState(axis);
    // s follows each change so that the commands below are judged by the new state: an axis
    // energised in this step accepts a press in the same step.
    if (energised(*a) && s == 1)
        setState(axis, s = 2);
    else if (!energised(*a) && (s == 2 || s == 3))
        setState(axis, s = 1);

    CommuNode *node = commuNode().data();
    // Commands are handled in order before anything is repeated. A press and its release taken in
    // one step end in state 2, so that jog is never sent.
    for (const S_TaskMsg &msg : takeAllCommands(axis)) {
        switch (msg.type) {
        case 0:
        case 1:
            if (s == 2 || s == 3) {
                a->forward = msg.type == 0;
                setState(axis, 3);
            }
            break;
        case 2:
            sendRelease(axis, kCommandIndex, 0, a->repeated);
            setState(axis, 2);
            break;
        case 3:
        case 4: {
            const int index = msg.type == 3 ? kCurrentRegister : kAngleRegister;
            const VirtualAddrCell addr(quint8(axis), RegArea_PnEEPROM, index, 2);
            const bool ok = node
                && node->WriteOneParmBlock(addr, {uint32_t(msg.value.toUInt())}, 2, CommuIF::DFPriority_Normal,
                                           kOpWaitMs);
            // The failure is reported as result 5 and the loop goes on, so a refused write does
            // not hold up a release queued behind it.
            if (!ok)
                pushResult(axis, 5, msg.type == 3 ? tr("电流写入失败!") : tr("电角度写入失败!"));
            break;
        }
        default:
            break;
        }
    }
    // Asks for the state anew, since s does not follow the changes made in the loop.
    if (getState(axis) == 3)
        sendRepeated(axis, kCommandIndex, a->forward ? 2 : 3, a->repeated);
    return false;
}
