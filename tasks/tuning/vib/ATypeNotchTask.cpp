/*
 * Guides one axis through setting a notch filter, either from values the user enters or from the
 * drive's own detection. Starting writes the mode, loads the present frequency and gain and enters
 * state 1; after that each run step takes the queued commands and handles them by the state read
 * at its beginning. Both paths meet in state 5, which makes the values effective, and state 6 then
 * accepts the request to store them. The user interface only queues commands and receives results,
 * while the register writes after the start are made in the run step under the axis lock.
 */
#include "tasks/tuning/vib/ATypeNotchTask.h"

#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

namespace {
using namespace tuningcmd;
constexpr quint32 kNotchDetect = 8;
constexpr quint32 kManualChoice = 1;
constexpr quint32 kAutoChoice = 0;

quint16 low16(const QVariant &value)
{
    // The mask drops the upper half: 0x12345 becomes 0x2345. A value that cannot be converted
    // counts as 0.
    return quint16(value.toUInt() & 0xFFFFu);
}
} // namespace

ATypeNotchTask::ATypeNotchTask(const TaskContext &context) : TuningTask(context, Task_NotchA, kPeriodMs)
{
    // A virtual call made in a constructor reaches this class's version, not an override in a
    // further derived class.
    InitAxisKvx();
}

bool ATypeNotchTask::InitAxisKvx()
{
    buildAxes(4, 5, [this](int axis, S_ATypeNotchAxis &a) {
        a.choiceCell = cellOf(axis, RegArea_Op, kChoiceRegister);
        a.detectCell = cellOf(axis, RegArea_Op, kDetectRegister);
        a.freqCell = cellOf(axis, RegArea_Op, kFreqRegister);
        a.gainCell = cellOf(axis, RegArea_Op, kGainRegister);
        // A null cell is appended too, so the list position stays the index minus 0x160: at(1)
        // below is 0x161 and at(2) is 0x162.
        for (int index = 0x160; index <= 0x165; ++index)
            a.resultCells.append(cellOf(axis, RegArea_Pn, index));
        // The last axis's definitions stay: the axes share one register model.
        if (RegisterCell *pn161 = a.resultCells.at(1))
            m_defs.first = pn161->getRegDef();
        if (RegisterCell *pn162 = a.resultCells.at(2))
            m_defs.second = pn162->getRegDef();
    });
    return true;
}

bool ATypeNotchTask::uiCheckRunCondition(int axis, QString &)
{
    S_ATypeNotchAxis *a = axisAt(axis);
    if (!a)
        return false;
    // There is nothing to ask the user here; taking the lock waits until another thread has let go
    // of the axis.
    Guard guard(*a->lock);
    return true;
}

bool ATypeNotchTask::reportValues(int axis, S_ATypeNotchAxis &a)
{
    // Both cells are read before anything is reported, so a failed read reports neither value. The
    // callers run inside the run step and already hold the axis lock.
    if (!readCells({a.freqCell, a.gainCell}))
        return false;
    pushResult(axis, 3, uint(a.freqCell->getRegValue(0)));
    pushResult(axis, 4, uint(a.gainCell->getRegValue(0)));
    return true;
}

bool ATypeNotchTask::taskStartTask(int axis)
{
    S_ATypeNotchAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Even a refused mode write is followed by command 0 and mode 0.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    // Without the current values the start goes on: the editors keep what they have.
    if (readCells({a->freqCell, a->gainCell})) {
        // These become the pending values of the manual setting, so an apply without any edit
        // writes back what the drive already holds.
        a->notchFreq = quint16(a->freqCell->getRegValue(0));
        a->notchGain = quint16(a->gainCell->getRegValue(0));
        pushResult(axis, 3, uint(a->freqCell->getRegValue(0)));
        pushResult(axis, 4, uint(a->gainCell->getRegValue(0)));
    }
    // Unlike the read above, this one must succeed: the snapshots are taken from these cells, and
    // the confirmation in uiSaveRunResult works on the same list.
    if (!readCells(a->resultCells))
        return abandonStart(*a);
    takeSnapshots(a->resultCells);
    setState(axis, 1);
    return true;
}

bool ATypeNotchTask::taskRunTask(int axis, int)
{
    S_ATypeNotchAxis *a = axisAt(axis);
    // Declared outside the condition so that the lock, once taken, is held until the step returns.
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return true;
    // The state first: when its lock is busy the commands stay queued for the next step.
    const int state = getState(axis);
    if (state < 0)
        return true;
    const QList<S_TaskMsg> commands = takeAllCommands(axis);
    switch (state) {
    case 1:
        // The switch works on the state read above, so several choices in one batch are all
        // carried out and the last successful one decides: 0 followed by 1 writes both choices and
        // ends in state 3.
        for (const S_TaskMsg &msg : commands) {
            if (msg.type == 0 && writeCell(a->choiceCell, kManualChoice))
                setState(axis, 2);
            else if (msg.type == 1 && writeCell(a->choiceCell, kAutoChoice))
                setState(axis, 3);
        }
        break;
    case 2:
        runManual(axis, *a, commands);
        break;
    case 3:
        runWaitAuto(axis, *a, commands);
        break;
    case 4:
        runDetecting(axis, *a);
        break;
    case 5:
        runApplying(axis, *a);
        break;
    case 6:
        for (const S_TaskMsg &msg : commands) {
            if (msg.type == 6) {
                // One store per applied setting: the review's command may arrive after the
                // store the first question asked for (its dialog kept this step waiting).
                if (a->stored)
                    continue;
                if (writeCell(a->commandCell, kSave)) {
                    a->stored = true;
                    pushResult(axis, 6, QString());
                } else {
                    // The stored flag stays false, so a later command 6 tries again.
                    pushResult(axis, 2, QStringLiteral("EEPROM写入失败!"));
                }
            } else if (msg.type == 0) {
                setState(axis, 2);
            } else if (msg.type == 1) {
                setState(axis, 3);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

void ATypeNotchTask::runManual(int axis, S_ATypeNotchAxis &a, const QList<S_TaskMsg> &commands)
{
    // Commands act in queue order. Frequency and gain are only remembered until command 5 writes
    // them, so an edit queued behind a 5 is not part of that write.
    for (const S_TaskMsg &msg : commands) {
        switch (msg.type) {
        case 3:
            a.notchFreq = low16(msg.value);
            break;
        case 4:
            a.notchGain = low16(msg.value);
            break;
        case 5:
            // After a failed write or read back the state stays 2 and the pending values are kept,
            // so command 5 can be repeated.
            if (!writeCells({{a.freqCell, a.notchFreq}, {a.gainCell, a.notchGain}})) {
                pushResult(axis, 2, QStringLiteral("频率或增益写入失败!"));
            } else if (!reportValues(axis, a)) {
                pushResult(axis, 2, QStringLiteral("频率与增益读取失败!"));
            } else {
                // Set before the state changes, because runApplying picks its fallback state from
                // it.
                a.autoDetected = false;
                setState(axis, 5);
            }
            break;
        case 1:
            setState(axis, 3);
            break;
        default:
            break;
        }
    }
}

void ATypeNotchTask::runWaitAuto(int axis, S_ATypeNotchAxis &a, const QList<S_TaskMsg> &commands)
{
    for (const S_TaskMsg &msg : commands) {
        if (msg.type == 5) {
            // Detection is polled only once the drive has accepted the command; a refusal keeps
            // state 3, where command 5 can be sent again.
            if (writeCell(a.commandCell, kNotchDetect))
                setState(axis, 4);
            else
                pushResult(axis, 2, QStringLiteral("自动振动检出启动失败!"));
        } else if (msg.type == 0) {
            setState(axis, 2);
        }
    }
}

void ATypeNotchTask::runDetecting(int axis, S_ATypeNotchAxis &a)
{
    // A failed poll is not an error: the state stays 4 and the next step reads again.
    if (!readCell(a.detectCell))
        return;
    switch (a.detectCell->getRegValue(0)) {
    case 1:
        // If the detected values cannot be read, the state stays 4 and the next step polls and
        // reads once more.
        if (reportValues(axis, a)) {
            a.autoDetected = true;
            setState(axis, 5);
        }
        break;
    case 2:
        pushResult(axis, 2, QStringLiteral("振动检出超时!"));
        setState(axis, 1);
        break;
    case 3:
        pushResult(axis, 2, QStringLiteral("频域范围超限,请使用其他陷波器类型!"));
        setState(axis, 1);
        break;
    case 4:
        pushResult(axis, 2, QStringLiteral("振动未检出!"));
        setState(axis, 1);
        break;
    // Other values keep the state, so polling goes on.
    default:
        break;
    }
}

void ATypeNotchTask::runApplying(int axis, S_ATypeNotchAxis &a)
{
    if (!writeCell(a.commandCell, kApply)) {
        pushResult(axis, 2, QStringLiteral("参数生效失败!"));
        // Detected values go back to the manual setting, manual ones to the detection.
        setState(axis, a.autoDetected ? 2 : 3);
        return;
    }
    if (!reportValues(axis, a)) {
        pushResult(axis, 2, QStringLiteral("频率与增益读取失败!"));
        return; // still applying: the next step writes again
    }
    pushResult(axis, 5);
    // A newly applied setting may be stored once again, so the flag is cleared before state 6
    // starts taking save commands.
    a.stored = false;
    setState(axis, 6);
}

bool ATypeNotchTask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

bool ATypeNotchTask::uiSaveRunResult(int axis)
{
    S_ATypeNotchAxis *a = axisAt(axis);
    if (!a)
        return false;
    // Declining leaves the EEPROM command unsent. On consent the write is left to the run step,
    // which acts on command 6 in state 6; the value 1 sent with it is not looked at there.
    if (!confirmParams(*a, a->resultCells))
        return false;
    pushCommand(axis, 6, 1);
    return true;
}
