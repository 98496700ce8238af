/*
 * Drives the one-parameter tuning of an axis as a small state machine fed by queued commands from
 * the page. The ui steps check conditions and write the settings, the start writes the operation
 * mode, and from then on the periodic run step reads the drive's status registers and moves the
 * state on. Both sides share the axis record: the run step fills its status, and the page gets a
 * copy. Detection passes on to gain setting by itself, while gain setting can also be commanded
 * directly. A finished axis takes commands again, so tuning can be repeated without a new start.
 */
#include "tasks/tuning/onetune/OneTunningTask.h"

#include "app/api/Dialogs.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/TuningSettings.h"

namespace {
using namespace tuningcmd;
// Codes for the drive's command register, not the page's command numbers: page command 0 ends up
// as 4 here, page command 1 as 1. Code 7 is sent when the user accepts the result.
constexpr quint32 kOneTuneDetect = 4;
constexpr quint32 kSetGains = 1;
constexpr quint32 kAccept = 7;
} // namespace

OneTunningTask::OneTunningTask(const TaskContext &context) : TuningTask(context, Task_OneParamTuning, kPeriodMs)
{
    // Called from this constructor because a virtual call made while the base is being constructed
    // would not reach this override.
    InitAxisKvx();
}

QString OneTunningTask::controlText(quint32 pn10B)
{
    // Bits 4-7 select the text, so 0x0120 gives 2 and the IP text whatever the other digits hold.
    switch ((pn10B >> 4) & 0xFu) {
    case 0:
        return QStringLiteral("PI控制");
    case 2:
        return QStringLiteral("IP控制");
    default:
        return QStringLiteral("??");
    }
}

QString OneTunningTask::gainText(quint32 mon01D)
{
    switch (mon01D) {
    case 1:
        return QStringLiteral("第一增益");
    case 2:
        return QStringLiteral("第二增益");
    default:
        return QStringLiteral("??");
    }
}

bool OneTunningTask::InitAxisKvx()
{
    buildAxes(4, 5, [this](int axis, S_OneTunningAxis &a) {
        a.modeSelect = cellOf(axis, RegArea_Op, 0x050);
        a.level1Cell = cellOf(axis, RegArea_Op, 0x051);
        a.level2Cell = cellOf(axis, RegArea_Op, 0x052);
        a.endCell = cellOf(axis, RegArea_Op, 0x053);
        a.notchCell = cellOf(axis, RegArea_Op, 0x054);
        a.aTypeCell = cellOf(axis, RegArea_Op, 0x055);
        a.op095 = cellOf(axis, RegArea_Op, 0x095);
        a.pn000 = cellOf(axis, RegArea_Pn, 0x000);
        a.pn00C = cellOf(axis, RegArea_Pn, 0x00C);
        a.pn170 = cellOf(axis, RegArea_Pn, 0x170);
        a.pn10B = cellOf(axis, RegArea_Pn, 0x10B);
        a.pn103 = cellOf(axis, RegArea_Pn, 0x103);
        a.pn408 = cellOf(axis, RegArea_Pn, 0x408);
        a.pn460 = cellOf(axis, RegArea_Pn, 0x460);
        a.mon01D = cellOf(axis, RegArea_Mon, 0x01D);
        // Pn103 and Pn408 are in this list and are also settings of the configuration dialog. The
        // dialog writes them before a cycle takes its snapshots, so the snapshots already contain
        // the configured values.
        for (int index : {0x100, 0x101, 0x102, 0x103, 0x121, 0x123, 0x124, 0x125, 0x140, 0x141, 0x142, 0x143,
                          0x144, 0x147, 0x160, 0x161, 0x162, 0x163, 0x401, 0x408, 0x409, 0x40A, 0x40C, 0x40D})
            a.resultCells.append(cellOf(axis, RegArea_Pn, index));
    });
    return true;
}

S_OneTunningStatus OneTunningTask::getTunningStatus(int axis, bool *ok)
{
    return statusCopy(axis, &S_OneTunningAxis::status, ok);
}

bool OneTunningTask::uiCheckRunCondition(int axis, QString &)
{
    S_OneTunningAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    FunctionDescription description(QStringLiteral("xxx"), QStringLiteral("小心"), dialogParent());
    if (execUnlocked(guard, &description) != QDialog::Accepted)
        return false;
    // The conditions are judged on values read from the drive at this point, so a failed read ends
    // the check instead of judging old ones.
    if (!readCellsEeprom({a->pn000, a->pn00C, a->pn170, a->pn408, a->pn460}))
        return false;
    a->status.modeMin = 0;
    a->status.modeMax = 3;
    const QList<S_RegFieldValue> conditions = TuningSettings::lowNibbleConditions({a->pn00C, a->pn170});
    if (conditions.isEmpty())
        return true;
    FunctionCondition condition(conditions, QStringList(), dialogParent());
    if (execUnlocked(guard, &condition) == QDialog::Accepted) {
        // Clears the low four bits and keeps the rest, for example 0x1231 becomes 0x1230.
        writeCell(a->pn00C, a->pn00C->getRegValue(0) & 0xFFF0u, kOpWaitMs, CommuIF::DFPriority_Normal, true);
        writeCell(a->pn170, a->pn170->getRegValue(0) & 0xFFF0u, kOpWaitMs, CommuIF::DFPriority_Normal, true);
    }
    // False even after the corrections were written: the run does not go on from this pass, and
    // the next check reads the registers again to see whether the conditions are gone.
    return false;
}

bool OneTunningTask::uiSetRunConfig(int axis, QString &error)
{
    S_OneTunningAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    QString text;
    // Every exit after this point goes through this helper, so the caller's error text is set each
    // time. A cancelled dialog leaves it empty, which tells it apart from a failed read or write.
    const auto done = [&](bool ok) {
        error = text;
        return ok;
    };
    QList<S_RegFieldValue> settings{TuningSettings::field(a->pn103, 0, 0), TuningSettings::field(a->modeSelect, 0, 4),
                                    TuningSettings::field(a->op095, 0, 4), TuningSettings::field(a->pn408, 12, 4)};
    settings[1].rangeEnabled = true;
    settings[1].rangeMin = a->status.modeMin;
    settings[1].rangeMax = a->status.modeMax;
    const QList<RegisterCell *> cells{a->pn103, a->modeSelect, a->op095, a->pn408};
    if (!readCells(cells)) {
        text += tr("读取当前设置失败! \n");
        return done(false);
    }
    FunctionSetting dialog(settings, dialogParent());
    if (execUnlocked(guard, &dialog) != QDialog::Accepted)
        return done(false);
    for (const S_RegFieldValue &s : qAsConst(dialog.settings)) {
        // The settings are written one by one and the first failure ends the loop, so settings
        // written before it stay in the drive.
        if (!writeCell(s.cell, TuningSettings::wordToWrite(s))) {
            text += writeFailure(tr("配置参数写入失败! \n"));
            return done(false);
        }
    }
    // Read again after the writes, so the status texts come from what the drive reports and not
    // from what was typed. The gain, control and level registers are added here because the page
    // shows them too.
    if (!readCells(cells + QList<RegisterCell *>{a->mon01D, a->pn10B, a->level1Cell, a->level2Cell})) {
        text += tr("读取当前设置失败! \n");
        return done(false);
    }
    S_OneTunningStatus &st = a->status;
    st.tuningMode = int(a->modeSelect->getRegBitValue(0, 0, 4));
    st.modeText = a->modeSelect->getRegBitText(0, 0, 4);
    st.op95Text = a->op095->getRegBitText(0, 0, 4);
    st.pn408Text = a->pn408->getRegBitText(0, 12, 4);
    st.gainText = gainText(a->mon01D->getRegValue(0));
    st.controlText = controlText(a->pn10B->getRegValue(0));
    st.level1 = int(a->level1Cell->getRegValue(0));
    st.level2 = int(a->level2Cell->getRegValue(0));
    pushResult(axis, 4, 1);
    return done(true);
}

bool OneTunningTask::taskStartTask(int axis)
{
    S_OneTunningAxis *a = axisAt(axis);
    // A drive database without the status registers cannot run the cycles.
    if (!a || !a->modeCell || !a->commandCell || !a->endCell || !a->notchCell || !a->aTypeCell)
        return false;
    Guard guard(*a->lock);
    // State 1 is entered after the mode write succeeded, so the run step does not take commands
    // for a drive that refused the mode.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    enterState(axis, *a, 1);
    return true;
}

bool OneTunningTask::snapshotResults(S_OneTunningAxis &a)
{
    // The whole list is read before the first snapshot is taken. A failed read therefore leaves
    // the earlier snapshots untouched and stops the cycle from starting.
    if (!readCells(a.resultCells))
        return false;
    for (RegisterCell *cell : qAsConst(a.resultCells))
        cell->takeSnapshot();
    return true;
}

void OneTunningTask::handleCommand(int axis, S_OneTunningAxis &a)
{
    const S_TaskMsg command = takeCommand(axis);
    switch (command.type) {
    case 2:
        // A level is just stored here and reaches the drive with the next cycle command. Level 5
        // followed by command 0 takes two run steps: the first stores 5, the second writes 5 to
        // the level register and then starts detection.
        a.level1Cmd = command.value.toUInt();
        break;
    case 3:
        a.level2Cmd = command.value.toUInt();
        break;
    case 0: {
        // The order matters: snapshots first, to keep the values from before tuning, then the
        // level, and the command last, since it starts the cycle. The first failure skips the
        // rest.
        const bool ok = snapshotResults(a) && writeCell(a.level1Cell, a.level1Cmd) && writeCell(a.commandCell, kOneTuneDetect);
        if (ok)
            enterState(axis, a, 2);
        pushResult(axis, 0, ok);
        break;
    }
    case 1: {
        bool ok = snapshotResults(a);
        if (ok) {
            // Both level writes are tried even if the first fails, but the command goes out only
            // when both succeeded, so gains are not set from a half-written pair.
            const bool first = writeCell(a.level1Cell, a.level1Cmd);
            const bool second = writeCell(a.level2Cell, a.level2Cmd);
            ok = first && second && writeCell(a.commandCell, kSetGains);
        }
        if (ok)
            enterState(axis, a, 3);
        pushResult(axis, 1, ok);
        break;
    }
    default:
        break;
    }
}

bool OneTunningTask::taskRunTask(int axis, int)
{
    S_OneTunningAxis *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return false;
    // A failed read leaves the last status standing and does not end the run; the next period
    // tries again.
    if (!readCells({a->endCell, a->notchCell, a->aTypeCell}))
        return a->status.state != 0;
    S_OneTunningStatus &st = a->status;
    // Each hexadecimal digit is a separate status: 0x0120 gives stage 1 = 2, stage 2 = 1 and zero
    // for the other two.
    const quint32 notch = a->notchCell->getRegValue(0);
    const quint32 aType = a->aTypeCell->getRegValue(0);
    st.notchStatus3 = int((notch >> 12) & 0xFu);
    st.notchStage2 = int((notch >> 8) & 0xFu);
    st.notchStage1 = int((notch >> 4) & 0xFu);
    st.notchDetect = int(notch & 0xFu);
    st.typeADetect = int(aType & 0xFu);
    st.typeAResult = int((aType >> 4) & 0xFu);
    st.endCode = int(a->endCell->getRegValue(0));
    switch (st.state) {
    case 1:
    case 4:
        // A command that starts a cycle changes the state here, so the check after the switch
        // drops the commands queued behind it in the same step.
        handleCommand(axis, *a);
        break;
    case 2:
        // One notch stage reported as set is enough to move on to waiting for the end code.
        if (st.notchStage2 == 1 || st.notchStage1 == 1)
            enterState(axis, *a, 3);
        break;
    case 3:
        // End codes other than 0 and 2 leave the state at 3, and the next period looks again. On 0
        // the tuned parameters are read before the state shows finished, so that a page reacting
        // to state 4 finds the new values.
        if (st.endCode == 0) {
            readCells(a->resultCells);
            enterState(axis, *a, 4);
        } else if (st.endCode == 2) {
            // The drive ended without results: a failure, not a finished tuning. Back to waiting,
            // with no result to review or accept.
            st.endMark = 6;
            pushResult(axis, 5, false);
            enterState(axis, *a, 1);
        }
        break;
    default:
        break;
    }
    // Commands given during a cycle are dropped.
    if (st.state == 0 || st.state == 2 || st.state == 3)
        clearCommands(axis);
    return st.state != 0;
}

bool OneTunningTask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

void OneTunningTask::afterStopWrites(int axis, S_OneTunningAxis &a, bool modeLeft)
{
    // The task state goes idle only when the drive left the mode, whereas the status record is
    // reset in either case. The texts, the levels and the tuning mode keep their last values.
    if (modeLeft)
        setState(axis, 0);
    S_OneTunningStatus &st = a.status;
    st.state = st.notchStatus3 = st.notchStage2 = st.notchStage1 = st.notchDetect = 0;
    st.typeADetect = st.typeAResult = st.endMark = st.endCode = 0;
    st.modeMin = 0;
    st.modeMax = 3;
}

bool OneTunningTask::uiSaveRunResult(int axis)
{
    S_OneTunningAxis *a = axisAt(axis);
    if (!a)
        return false;
    // The question is asked before this method takes the axis lock, so the run step is not held up
    // while the user decides. A refusal returns without writing the accept code.
    if (!tuningParamsAccepted(a->resultCells, dialogParent(), deviceIndex()))
        return false;
    Guard guard(*a->lock);
    writeCell(a->commandCell, kAccept);
    return true;
}
