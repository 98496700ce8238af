/*
 * Runs the drive's program jog: a start writes the mode, waits, then enables, after which a
 * periodic step polls the status cell, mirrors it into the axis state and turns queued commands
 * into writes of the command cell. Settings travel another way: a changed parameter cell calls
 * slot_reflashConfig, which copies the values into the axis record, and getConfig hands out that
 * copy without asking the drive. State, copy and cells are shared between threads under the axis
 * lock. Except in readConfig, that lock is taken with a time limit, and a busy lock makes the step
 * give up rather than block.
 */
#include "tasks/operation/ProgJogTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>
#include <QThread>

namespace {
constexpr int kProgJogPeriodMs = 500;
constexpr int kConfigLockMs = 10;
constexpr int kStepLockMs = 100;
constexpr int kRunLockMs = 1;
constexpr int kSettleMs = 1000;
constexpr quint32 kEnable = 4;
} // namespace

const std::array<int, 6> &ProgJogTask::paramRegisters()
{
    // This order is a contract: paramCells, config and the value array in writeConfig use the same
    // index, so 0 is the mode, 1 the distance and 5 the move count. Changing it here alone would
    // send values to the wrong registers.
    static const std::array<int, 6> regs{0x530, 0x531, 0x533, 0x534, 0x535, 0x536};
    return regs;
}

ProgJogTask::ProgJogTask(const TaskContext &context) : AxisTask(context, Task_ProgramJog, kProgJogPeriodMs)
{
    InitAxisKvx();
}

bool ProgJogTask::InitAxisKvx()
{
    buildAxes(modeRegister(), commandRegister(), [this](int axis, Axis &a) {
        a.runStatusCell = cellOf(axis, RegArea_Op, kStatusRegister);
        for (size_t i = 0; i < a.paramCells.size(); ++i) {
            a.paramCells[i] = cellOf(axis, RegArea_Pn, paramRegisters()[i]);
            // A cell can be null; it then gets no connection and its copied value stays 0.
            if (a.paramCells[i])
                connect(a.paramCells[i], &RegisterCell::signal_regCellChanged, this, &ProgJogTask::slot_reflashConfig);
        }
    });
    return true;
}

QList<RegisterCell *> ProgJogTask::params(const Axis &a) const
{
    // Null cells stay in the list, which lets readConfig notice an incomplete set.
    return QList<RegisterCell *>(a.paramCells.begin(), a.paramCells.end());
}

void ProgJogTask::setAxisState(int axis, int state)
{
    // Callers hold the axis lock, since the record's state is written here.
    setState(axis, state, &m_axes[size_t(axis)].state);
}

// A pattern value of 5 has its lowest bit set and gives 3, a value of 4 gives 2; without a pattern
// cell the code is 2.
quint32 ProgJogTask::runCode(const Axis &a) const
{
    // The pattern's lowest bit picks reverse (3) over forward (2).
    return 2u + (a.paramCells[0] ? (a.paramCells[0]->getRegValue(0) & 1u) : 0u);
}

void ProgJogTask::readConfig(int axis)
{
    if (!valid(axis))
        return;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    const QList<RegisterCell *> cells = params(a);
    CommuNode *node = commuNode().data();
    // One null cell cancels the whole request, so the six values are asked for together or not at
    // all.
    if (node && !cells.contains(nullptr))
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, kOpWaitMs);
}

bool ProgJogTask::writeConfig(int axis, int distance, ushort speed, ushort accTime, ushort waitTime,
                              ushort moveCount, ushort mode, bool *unknown)
{
    // Cleared first, so an unknown axis or a busy lock reads as a definite "not written".
    if (unknown)
        *unknown = false;
    if (!valid(axis))
        return false;
    Axis &a = m_axes[size_t(axis)];
    if (!a.lock->tryLockFor(kConfigLockMs))
        return false;
    Guard guard(*a.lock, std::adopt_lock);
    // Register order, not argument order: the mode comes first. A negative distance goes out as
    // its 32-bit two's complement, -1 as 0xFFFFFFFF.
    const quint32 values[6] = {mode, quint32(distance), speed, accTime, waitTime, moveCount};
    QList<QPair<RegisterCell *, quint32>> pairs;
    for (size_t i = 0; i < a.paramCells.size(); ++i)
        pairs.append(qMakePair(a.paramCells[i], values[i]));
    if (writeCells(pairs, kOpWaitMs, CommuIF::DFPriority_High, true)) {
        // The cells show what the drive holds now.
        readCells(params(a), kOpWaitMs, CommuIF::DFPriority_High);
        return true;
    }
    // Refused, or no answer: the drive may have stored them. Its registers decide.
    CommuNode *node = commuNode().data();
    // Without a node the outcome counts as a refusal, so `unknown` stays false.
    const CommuNode::WriteOutcome outcome = node ? node->settleWrite(pairs) : CommuNode::WriteOutcome::Refused;
    if (unknown)
        *unknown = outcome == CommuNode::WriteOutcome::Unknown;
    return outcome == CommuNode::WriteOutcome::Taken;
}

S_ProgJogConfig ProgJogTask::getConfig(int axis, bool *ok)
{
    S_ProgJogConfig out;
    // The axis is checked first because && then skips the indexing for an unknown one; ok is false
    // in that case too.
    const bool locked = valid(axis) && m_axes[size_t(axis)].lock->tryLockFor(kConfigLockMs);
    if (ok)
        *ok = locked;
    if (!locked)
        return out;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock, std::adopt_lock);
    out.state = currentState(axis);
    out.mode = a.config[0];
    out.distance = a.config[1];
    out.speed = a.config[2];
    out.accTime = a.config[3];
    out.waitTime = a.config[4];
    out.moveCount = a.config[5];
    return out;
}

void ProgJogTask::slot_reflashConfig()
{
    auto *cell = qobject_cast<RegisterCell *>(sender());
    if (!cell)
        return;
    const int axis = cell->getAxis();
    if (!valid(axis))
        return;
    Axis &a = m_axes[size_t(axis)];
    if (a.lock->tryLockFor(kConfigLockMs)) {
        Guard guard(*a.lock, std::adopt_lock);
        // All six values are copied whichever cell changed, so the copy never mixes in a skipped
        // cell's older value.
        for (size_t i = 0; i < a.paramCells.size(); ++i)
            a.config[i] = a.paramCells[i] ? int(a.paramCells[i]->getRegValue(0)) : 0;
    }
    // Emitted after the guard's scope has ended, so directly connected receivers do not run under
    // the lock taken here.
    emit signal_reflashConfig(axis);
}

// Only probes the lock and releases it at once; a busy lock is logged, and the answer is true in
// every case.
bool ProgJogTask::tryPassLock(int axis, const char *what)
{
    if (!valid(axis))
        return true;
    Axis &a = m_axes[size_t(axis)];
    if (a.lock->tryLockFor(kStepLockMs))
        a.lock->unlock();
    else
        qDebug() << what << "lock failed!";
    return true;
}

bool ProgJogTask::uiCheckRunCondition(int axis, QString &)
{
    return tryPassLock(axis, "ProgJogTask::uiCheckRunCondition");
}

bool ProgJogTask::uiSetRunConfig(int axis, QString &)
{
    return tryPassLock(axis, "ProgJogTask::uiSetRunConfig");
}

bool ProgJogTask::taskStartTask(int axis)
{
    if (!valid(axis))
        return false;
    Axis &a = m_axes[size_t(axis)];
    // With the lock busy nothing is written, and the answer tells whether the axis is already
    // active.
    if (!a.lock->tryLockFor(kStepLockMs))
        return getState(axis) != 0;
    Guard guard(*a.lock, std::adopt_lock);
    // A write whose answer was lost is settled by reading it back.
    bool started = writeSettled(a.modeCell, kMode);
    if (started) {
        // The enable follows only after this pause and only if the mode was taken. The lock stays
        // held meanwhile, so attempts from other threads to read the configuration, stop or run a
        // step time out.
        QThread::msleep(kSettleMs);
        started = writeSettled(a.commandCell, kEnable);
    }
    if (!started) {
        // A failed start gives the axis back (command 0, then mode 0, confirmed by the drive)
        // and is answered as a failure, so no thread runs for it and its channel stays free.
        endWith(commandThenMode(axis));
        return false;
    }
    setAxisState(axis, 5);
    return true;
}

bool ProgJogTask::taskStopTask(int axis)
{
    if (!valid(axis))
        return false;
    Axis &a = m_axes[size_t(axis)];
    // With the lock busy no stop is written; true then means the axis is still not idle.
    if (!a.lock->tryLockFor(kStepLockMs))
        return getState(axis) != 0;
    Guard guard(*a.lock, std::adopt_lock);
    // Idle only once the drive confirmed the end.
    if (endWith(commandThenMode(axis, 2)))
        setAxisState(axis, 0);
    return false;
}

QList<BaseTaskObj::PhaseStep> ProgJogTask::stopPhaseWrites(int axis)
{
    return commandThenMode(axis, 2);
}

bool ProgJogTask::stopPhaseEnd(int axis, bool confirmed)
{
    if (!valid(axis))
        return false;
    Axis &a = m_axes[size_t(axis)];
    if (!a.lock->tryLockFor(kStepLockMs))
        return false;
    Guard guard(*a.lock, std::adopt_lock);
    // Unconfirmed, the axis may still run it: the panel keeps showing it.
    if (!confirmed)
        return false;
    setAxisState(axis, 0);
    return true;
}

bool ProgJogTask::adoptHeldMode(int axis, quint32 mode)
{
    if (!valid(axis) || mode != kMode)
        return false;
    Axis &a = m_axes[size_t(axis)];
    if (!a.lock->tryLockFor(kStepLockMs))
        return false;
    Guard guard(*a.lock, std::adopt_lock);
    // State 5 makes the run step poll the status, so a run already under way shows as 1 once that
    // read succeeds.
    setAxisState(axis, 5);
    return true;
}

bool ProgJogTask::taskRunTask(int axis, int)
{
    if (!valid(axis))
        return false;
    Axis &a = m_axes[size_t(axis)];
    // Gives the same answer as a completed step; the work is simply left to a later period.
    if (!a.lock->tryLockFor(kRunLockMs))
        return false;
    Guard guard(*a.lock, std::adopt_lock);
    // A lost answer holds the link one answer time, not an operation's wait: a command queued
    // behind the read still goes.
    CommuNode *node = commuNode().data();
    const int readMs = node ? qMin(kOpWaitMs, node->actionAnswerMs()) : kOpWaitMs;
    // Idle and error are not refreshed from the drive: a leftover status must not wake an idle
    // axis, and an error stays until a start, a stop or an adopted mode sets another state.
    if (currentState(axis) != 0 && currentState(axis) != 3 && readCell(a.runStatusCell, readMs)) {
        const int drive = int(a.runStatusCell->getRegValue(0));
        // Other status values leave the state alone, so an enabled axis stays at 5 until the drive
        // reports 1, 2 or 3.
        if (drive >= 1 && drive <= 3)
            setAxisState(axis, drive);
    }
    switch (currentState(axis)) {
    case 0:
    case 3:
        // Dropped here, so a command queued while idle or in error cannot fire after a later
        // start.
        clearCommands(axis);
        break;
    case 1: {
        const S_TaskMsg msg = takeCommand(axis);
        // The run code is repeated every period while the drive runs.
        writeCell(a.commandCell, runCode(a));
        // The 0 is written after the run code, so it is the last value this step sends.
        if (msg.type == 1 && writeCell(a.commandCell, 0))
            setAxisState(axis, 2);
        break;
    }
    case 2:
    case 5:
        // Only command 0 starts a run. The state is not changed here; it becomes 1 when a later
        // status read reports it.
        if (takeCommand(axis).type == 0)
            writeCell(a.commandCell, runCode(a));
        break;
    default:
        break;
    }
    return false;
}
