/*
 * Detects vibration on one axis with a small state machine. Start writes the mode, reads and
 * snapshots the result cells and enters state 1; a queued detect command leads to state 2, where
 * the run step polls the detect register until it reports an end and state 1 returns. Saving is
 * confirmed in the GUI but written by the run step, through the command queue. The stop is the one
 * shared by the tuning tasks.
 */
#include "tasks/tuning/VibAutoSeTask.h"

#include "app/api/Dialogs.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/TuningTexts.h"

namespace {
using namespace tuningcmd;
constexpr quint32 kVibDetect = 1;
} // namespace

VibAutoSeTask::VibAutoSeTask(const TaskContext &context) : TuningTask(context, Task_VMonitor, kPeriodMs)
{
    InitAxisKvx();
}

QString VibAutoSeTask::description()
{
    return TuningTexts::indented({QStringLiteral("应用前提："),
                                  QStringLiteral("使用PLC发送速度控制信号，让电机处于CSV或PV模式。"),
                                  QStringLiteral("测试电机需带负载，同时调整增益，使其抖动。"),
                                  QStringLiteral("如果检测失败，尝试加大检测灵敏度。Pn311，值越小，越灵敏。"),
                                  QStringLiteral("调整对象："),
                                  QStringLiteral("振动频率高于500freq："),
                                  QStringLiteral("修改Pn408,Pn409 "),
                                  QStringLiteral("振动频率小于500freq："),
                                  QStringLiteral("修改Pn401 ")});
}

bool VibAutoSeTask::InitAxisKvx()
{
    buildAxes(4, 5, [this](int axis, S_VibAutoSeAxis &a) {
        a.detectCell = cellOf(axis, RegArea_Op, kDetectRegister);
        a.pn408 = cellOf(axis, RegArea_Pn, 0x408);
        a.pn409 = cellOf(axis, RegArea_Pn, 0x409);
        // The same cell objects as pn408 and pn409, so reading resultCells also refreshes the two
        // values the run step reports.
        a.resultCells = {cellOf(axis, RegArea_Pn, 0x401), a.pn408, a.pn409};
    });
    return true;
}

bool VibAutoSeTask::uiCheckRunCondition(int axis, QString &)
{
    S_VibAutoSeAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    FunctionDescription dialog(description(), QString(), dialogParent());
    return execUnlocked(guard, &dialog) == QDialog::Accepted;
}

bool VibAutoSeTask::taskStartTask(int axis)
{
    S_VibAutoSeAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Even a refused mode write is followed by command 0 and mode 0.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    if (!readCells(a->resultCells))
        return abandonStart(*a);
    // Only after a successful read: the save dialog compares against these values, which must be
    // the drive's from before the detection.
    takeSnapshots(a->resultCells);
    setState(axis, 1);
    return true;
}

bool VibAutoSeTask::taskRunTask(int axis, int)
{
    S_VibAutoSeAxis *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return true;
    // The state first: when its lock is busy the commands stay queued for the next step.
    const int state = getState(axis);
    if (state < 0)
        return true;
    // Taken in either state, but acted on only in state 1: a command that arrives during a
    // detection is dropped, not kept for later.
    const QList<S_TaskMsg> commands = takeAllCommands(axis);
    if (state == 1) {
        for (const S_TaskMsg &msg : commands) {
            if (msg.type == 0) {
                if (writeCell(a->commandCell, kVibDetect))
                    setState(axis, 2);
                else
                    pushResult(axis, 4, QStringLiteral("参数设置失败!"));
            } else if (msg.type == 1) {
                if (writeCell(a->commandCell, kSave))
                    pushResult(axis, 1, true);
                else
                    pushResult(axis, 4, QStringLiteral("EEPROM写入失败!"));
            }
        }
    } else if (state == 2 && readCell(a->detectCell)) {
        switch (a->detectCell->getRegValue(0)) {
        case 0:
            if (!readCells(a->resultCells))
                break; // read again next step
            // The values go out ahead of result 0, so they are there when the end is announced.
            // Pn408 is cut to its lowest bit: 0x0101 gives 1, 0x0100 gives 0.
            pushResult(axis, 2, uint(a->pn409->getRegValue(0)));
            pushResult(axis, 3, uint(a->pn408->getRegValue(0) & 1u));
            pushResult(axis, 0, true);
            setState(axis, 1);
            break;
        case 2:
            pushResult(axis, 4, QStringLiteral("振动检测错误!"));
            setState(axis, 1);
            break;
        // An end without a result: back to waiting with nothing pushed.
        case 3:
            setState(axis, 1);
            break;
        default:
            break;
        }
    }
    return true;
}

bool VibAutoSeTask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

void VibAutoSeTask::afterStopWrites(int axis, S_VibAutoSeAxis &a, bool modeLeft)
{
    readCells(a.resultCells);
    // Unconfirmed, the drive may still run it: the window keeps showing it.
    if (modeLeft)
        setState(axis, 0);
}

bool VibAutoSeTask::uiSaveRunResult(int axis)
{
    S_VibAutoSeAxis *a = axisAt(axis);
    if (!a)
        return false;
    // Called without the axis lock, since confirmParams takes it for the read and frees it before
    // the dialog.
    if (!confirmParams(*a, a->resultCells))
        return false;
    // Type 1 is the save. True means queued only; the run step reports the outcome as result 1 or
    // 4.
    pushCommand(axis, 1, 0);
    return true;
}
