/*
 * Takes an axis through the residual-vibration setting. The start enters the mode, reads and
 * snapshots the parameters and reports a first measured frequency. The run step then empties the
 * command queue, writes frequency and apply, and in state 2 watches the result cell until the
 * drive reports done or timed out. A confirmed apply puts its EEPROM save into the same queue, so
 * it passes through the next step like a command from the window. Stopping reads the parameters
 * again for the closing dialog.
 */
#include "tasks/tuning/MFCTunask.h"

#include "app/api/Dialogs.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/TuningTexts.h"

using namespace tuningcmd;

MFCTunask::MFCTunask(const TaskContext &context) : TuningTask(context, Task_MFC, kPeriodMs)
{
    InitAxisKvx();
}

QString MFCTunask::description()
{
    return TuningTexts::indented({QStringLiteral("用于抑制定位过程中瞬态的机器振动。"),
                                  QStringLiteral("单击[导入]按钮时："),
                                  QStringLiteral("电机中的残余振动频率将读取为设定频率。"),
                                  QStringLiteral("（只有当残余振动频率在 1.0 到 100.0 之间时才能读取频率。"),
                                  QStringLiteral("点击 [设置] 按钮。"),
                                  QStringLiteral("如果振动未消除， 请使用设定频率的[▲]和[▼]按钮微调值，然后再次单击[设置]按钮。")});
}

QString MFCTunask::notes()
{
    return QStringList{QStringLiteral("应用前提："),
                       QStringLiteral("使用PLC发送位置控制信号，让电机往复运动。"),
                       QStringLiteral("调整Pn522定位完成幅度和Pn560残留振动检出幅度，用于调整检测参与振动频率检测精度。"),
                       QStringLiteral("当设置频率大于500，增益为1000。"),
                       QStringLiteral("设置频率小于500，按照实际计算。"),
                       QStringLiteral("根据设置的频率调整Pn141增益，最终实现振动抑制")}
        .join(QLatin1Char('\n'));
}

bool MFCTunask::InitAxisKvx()
{
    // The first two arguments are the mode and command registers, from which the shared part of
    // the axis record is built.
    buildAxes(4, 5, [this](int axis, S_MFCAxisCells &a) {
        a.freqCell = cellOf(axis, RegArea_Op, kFreqRegister);
        a.resultCell = cellOf(axis, RegArea_Op, kResultRegister);
        a.measuredCell = cellOf(axis, RegArea_Mon, kMeasuredRegister);
        for (int index : {0x140, 0x141, 0x145, 0x146})
            a.paramCells.append(cellOf(axis, RegArea_Pn, index));
    });
    return true;
}

// The operator has to accept the description before the start goes on; rejecting or closing the
// dialog answers false.
bool MFCTunask::uiCheckRunCondition(int axis, QString &)
{
    S_MFCAxisCells *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    FunctionDescription dialog(description(), notes(), dialogParent());
    return execUnlocked(guard, &dialog) == QDialog::Accepted;
}

bool MFCTunask::taskStartTask(int axis)
{
    S_MFCAxisCells *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Even a refused mode write is followed by command 0 and mode 0.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    // The outcome is kept and judged only after the measured frequency was reported, so the window
    // gets that first value even when the start is then abandoned.
    const bool read = readCells(a->paramCells);
    if (readCell(a->measuredCell))
        pushResult(axis, 1, uint(a->measuredCell->getRegValue(0)));
    if (!read)
        return abandonStart(*a);
    // Taken only after a successful read, so the "before" values are those the drive held at the
    // start.
    takeSnapshots(a->paramCells);
    setState(axis, 1);
    return true;
}

bool MFCTunask::taskRunTask(int axis, int)
{
    S_MFCAxisCells *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return true;
    // The queue is emptied in state 2 as well, so commands sent while the drive is applying are
    // dropped, not carried over.
    const QList<S_TaskMsg> commands = takeAllCommands(axis);
    // Read once for the whole step: an apply that sets state 2 below is first polled in the next
    // step, and the commands behind it in this batch are still carried out.
    const int state = getState(axis);
    bool refused = false;
    // A waited write; one left unanswered is settled by reading its register back.
    const auto write = [this](RegisterCell *cell, quint32 value) {
        if (writeCell(cell, value))
            return CommuNode::WriteOutcome::Taken;
        CommuNode *node = commuNode().data();
        // A missing node or cell counts as NotTaken, which selects the plain failure text instead
        // of the "not known" one.
        return node && cell ? node->settleWrite({{cell, value}}) : CommuNode::WriteOutcome::NotTaken;
    };
    // The failure text, or where the drive's state could not be read back, that it is not known.
    const auto failed = [this, axis](CommuNode::WriteOutcome o, const QString &text) {
        pushResult(axis, 4, o == CommuNode::WriteOutcome::Unknown ? QStringLiteral("驱动器未应答，参数设置是否生效未知!")
                                                                   : text);
    };
    if (state == 1) {
        for (const S_TaskMsg &msg : commands) {
            // After a refused frequency the apply behind it would take the drive's old one.
            if (refused)
                break;
            switch (msg.type) {
            case 0:
                // Only a taken apply moves to state 2; otherwise the state stays 1 and the apply
                // can be sent again.
                if (const auto o = write(a->commandCell, kApply); o == CommuNode::WriteOutcome::Taken)
                    setState(axis, 2);
                else
                    failed(o, QStringLiteral("参数设置失败!"));
                break;
            case 2:
                // The value is in tenths of a hertz, so 125 asks for 12.5 Hz. An unknown outcome
                // counts as refused here too, because an apply must not follow a frequency that
                // could not be confirmed.
                if (const auto o = write(a->freqCell, msg.value.toUInt()); o != CommuNode::WriteOutcome::Taken) {
                    failed(o, QStringLiteral("参数设置失败!"));
                    refused = true;
                }
                break;
            case 3:
                if (const auto o = write(a->commandCell, kSave); o == CommuNode::WriteOutcome::Taken)
                    pushResult(axis, 3, QString());
                else
                    failed(o, QStringLiteral("EEPROM写入失败!"));
                break;
            default:
                break;
            }
        }
    } else if (state == 2 && readCell(a->resultCell)) {
        // Values other than 0 and 2 mean the drive is still busy: the state stays 2 and the next
        // step reads again, as it does after a failed read.
        switch (a->resultCell->getRegValue(0)) {
        case 0:
            if (readCell(a->freqCell))
                pushResult(axis, 2, uint(a->freqCell->getRegValue(0)));
            pushResult(axis, 0, true);
            // The state has to be 1 again when the save queued below is taken, since state 2
            // discards commands.
            setState(axis, 1);
            pushCommand(axis, 3); // a confirmed apply is kept in EEPROM one period later
            break;
        case 2:
            pushResult(axis, 4, QStringLiteral("参数设置超时!"));
            setState(axis, 1);
            break;
        default:
            break;
        }
    }
    reportMeasured(axis, *a);
    return true;
}

void MFCTunask::reportMeasured(int axis, S_MFCAxisCells &a)
{
    CommuNode *node = commuNode().data();
    if (!node || !a.measuredCell)
        return;
    // What an earlier read brought: the answer to this one is shown next step, whenever it lands.
    const uint shown = uint(a.measuredCell->getRegValue(0));
    // The reported value was fetched before this request. If the cell holds 85 and the answer
    // brings 90, this step reports 8.5 Hz and the next one 9.0 Hz.
    if (node->ReadRegCellList({a.measuredCell}, false, CommuIF::DFPriority_Normal, kOpWaitMs))
        pushResult(axis, 1, shown);
}

bool MFCTunask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

void MFCTunask::afterStopWrites(int axis, S_MFCAxisCells &a, bool modeLeft)
{
    // Read whether or not the mode was left, so the cells show what the drive holds now.
    readCells(a.paramCells);
    // Unconfirmed, the drive may still run it: the window keeps showing it.
    if (modeLeft)
        setState(axis, 0);
}

bool MFCTunask::uiSaveRunResult(int axis)
{
    S_MFCAxisCells *a = axisAt(axis);
    if (!a)
        return false;
    // Each confirmed apply was already saved by the task; acceptance queues nothing.
    return confirmParams(*a, a->paramCells);
}
