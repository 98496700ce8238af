/*
 * Runs the first-generation auto-tuning, without a host reference (AATTask) or with one
 * (RefAATTask). The GUI side checks conditions, writes the settings and starts the mode; the run
 * step then takes commands and polls progress. Without a host the states go 1 waiting, 2 servo on,
 * 3 tuning; with a host the start goes straight to 3. Tuning ends in 4 (finished) or 5 (failed),
 * from which servo on may be commanded again. The axis lock guards the status record that both
 * sides share.
 */
#include "tasks/tuning/aat/AATTask.h"

#include "app/api/Dialogs.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/TuningSettings.h"
#include "tasks/tuning/aat/AATDistanceSetBox.h"
#include "tasks/tuning/aat/AATStatusTexts.h"

#include <QDebug>

namespace {
using namespace tuningcmd;
constexpr quint32 kServoOn = 4;
constexpr quint32 kServoOff = 0;
constexpr quint32 kTune = 2;
constexpr quint32 kContinue = 1;
constexpr quint32 kAccept = 7;

bool isFailure(int progress)
{
    return progress == 17 || progress == 33 || progress == 34 || progress == 49;
}
} // namespace

AATTask::AATTask(const TaskContext &context) : AATTask(context, Task_AdvTuningNoHost, false) {}

AATTask::AATTask(const TaskContext &context, int taskId, bool hostReference)
    : TuningTask(context, taskId, kPeriodMs), m_hostReference(hostReference)
{
    // Inside a constructor a virtual call stops at this class, so an InitAxisKvx overridden
    // further down would not run here. m_hostReference must already be set, as it selects the
    // arguments of buildAxes.
    InitAxisKvx();
}

QString AATTask::description()
{
    return QStringLiteral("\n"
                          "                自动对来自主机控制器的操作参考进行最佳调整。\n"
                          "                以下项目会自动调整。\n"
                          "                - 增益（例如，速度环路增益和位置环路增益）\n"
                          "                - 滤波器（扭矩参考滤波器和陷波滤波器）\n"
                          "                - 摩擦补偿 \n"
                          "               - 抗谐振控制 \n"
                          "                - 振动抑制 \n"
                          " ");
}

QString AATTask::notes()
{
    return QStringLiteral("应用前提： \n"
                          "               - 使用PLC发送位置控制信号，让电机往复运动。 \n"
                          "               - 无惯量辨识功能。 \n"
                          "               - 不需要设置可移动范围。 \n"
                          "               - 设置合适的惯量比。 \n"
                          "               - Pn522适量加大. \n"
                          "                 ");
}

// The mask keeps the shift within 0 to 31, whatever the register holds: 20 gives 1048576, and 32
// wraps to 1.
double AATTask::pulsesPerRev(quint32 pnF03)
{
    // Up to 2^31: computed in 64 bits, an int shift would overflow.
    return double(quint64(1) << (pnF03 & 31u));
}

QString AATTask::distanceText(double range, quint32 pnF03)
{
    Q_UNUSED(pnF03)
    const qint64 pulses = qint64(range * 1000.0);
    return QStringLiteral("Distance  ") + QString::number(pulses) + QStringLiteral(" pulse ");
}

QString AATTask::rotationText(double range, quint32 pnF03)
{
    // The range counts thousands of pulses: 2097 with PnF03 = 20 is 2097000 / 1048576, shown as
    // 2.00.
    const qint64 pulses = qint64(range * 1000.0);
    return QStringLiteral("Rotation ") + QString::number(double(pulses) / pulsesPerRev(pnF03), 'f', 2)
           + QStringLiteral(" rev");
}

bool AATTask::InitAxisKvx()
{
    buildAxes(m_hostReference ? 4 : 0, m_hostReference ? 5 : 1, [this](int axis, S_AATAxis &a) {
        a.op008 = cellOf(axis, RegArea_Op, 0x008);
        a.inertiaCell = cellOf(axis, RegArea_Op, 0x090);
        a.tuneModeCell = cellOf(axis, RegArea_Op, 0x091);
        a.distanceCell = cellOf(axis, RegArea_Op, kDistanceRegister);
        a.progressCell = cellOf(axis, RegArea_Op, kProgressRegister);
        a.mechanismCell = cellOf(axis, RegArea_Op, 0x095);
        a.resultCodeCell = cellOf(axis, RegArea_Op, kResultCodeRegister);
        a.pnF03 = cellOf(axis, RegArea_Pn, 0xF03);
        a.pn000 = cellOf(axis, RegArea_Pn, 0x000);
        a.pn00C = cellOf(axis, RegArea_Pn, 0x00C);
        a.pn170 = cellOf(axis, RegArea_Pn, 0x170);
        a.pn10B = cellOf(axis, RegArea_Pn, 0x10B);
        a.mon705 = cellOf(axis, RegArea_Mon, 0x705);
        // The parameters compared by the save dialog: snapshotted before the tuning and read again
        // when it finishes.
        for (int index : {0x100, 0x101, 0x102, 0x103, 0x121, 0x123, 0x125, 0x401, 0x408, 0x409, 0x40A, 0x40C,
                          0x40D, 0x140, 0x141, 0x142, 0x143, 0x144, 0x145, 0x146, 0x147, 0x160, 0x161, 0x163, 0x141})
            a.resultCells.append(cellOf(axis, RegArea_Pn, index));
    });
    return true;
}

S_AATStatus AATTask::getAATStatus(int axis, bool *ok)
{
    return statusCopy(axis, &S_AATAxis::status, ok);
}

bool AATTask::uiCheckRunCondition(int axis, QString &)
{
    S_AATAxis *a = axisAt(axis);
    if (!a)
        return false;
    // execUnlocked is given the guard so that the lock is free while a dialog is open; the reads
    // and writes between the dialogs run with it held.
    Guard guard(*a->lock);
    FunctionDescription description(AATTask::description(), notes(), dialogParent());
    if (execUnlocked(guard, &description) != QDialog::Accepted)
        return false;
    if (!readCellsEeprom({a->pn000, a->pn00C, a->pn170, a->pnF03}))
        return false;
    a->status.modeMin = 0;
    // The condition groups as (no host, or the Pn000 field is 1), then 3, else 1. So only a host
    // run with another field value is limited to modes 0 and 1. uiSetRunConfig uses these limits,
    // so this check has to run first.
    a->status.modeMax = !m_hostReference || a->pn000->getRegBitValue(0, 4, 4) == 1 ? 3 : 1;
    const QList<S_RegFieldValue> conditions = TuningSettings::lowNibbleConditions({a->pn00C, a->pn170});
    if (conditions.isEmpty())
        return true;
    FunctionCondition condition(conditions, QStringList(), dialogParent());
    // Accepting clears the lowest hex digit of both words and keeps the rest, as in 0x1231 to
    // 0x1230. The answer is false even then: the check has to be run again, and it rereads the
    // cells from the drive.
    if (execUnlocked(guard, &condition) == QDialog::Accepted)
        writeCells({{a->pn00C, a->pn00C->getRegValue(0) & 0xFFF0u}, {a->pn170, a->pn170->getRegValue(0) & 0xFFF0u}},
                   kOpWaitMs, CommuIF::DFPriority_Normal, true);
    return false;
}

bool AATTask::uiSetRunConfig(int axis, QString &error)
{
    S_AATAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    QString text;
    // Each way out after this point goes through done, which hands the collected text to the
    // caller. A cancelled dialog leaves that text empty, so it can be told from a failure.
    const auto done = [&](bool ok) {
        error = text;
        return ok;
    };
    QList<S_RegFieldValue> settings{TuningSettings::field(a->inertiaCell, 0, 4), TuningSettings::field(a->tuneModeCell, 0, 4),
                                    TuningSettings::field(a->mechanismCell, 0, 4), TuningSettings::field(a->distanceCell, 0, 0)};
    // The settings are addressed by position below: 1 is the tuning mode, 3 the distance. A change
    // in the order of the list must be followed there.
    settings[1].rangeEnabled = true;
    settings[1].rangeMin = a->status.modeMin;
    settings[1].rangeMax = a->status.modeMax;
    const QList<RegisterCell *> cells{a->inertiaCell, a->tuneModeCell, a->mechanismCell, a->distanceCell};
    if (!readCells(cells)) {
        text += tr("读取当前设置失败! \n");
        return done(false);
    }
    // Made for this dialog only; the dialog owns it from here on.
    settings[3].customEditor = new AATDistanceSetBox(a->pnF03, a->distanceCell);
    FunctionSetting dialog(settings, dialogParent());
    if (execUnlocked(guard, &dialog) != QDialog::Accepted)
        return done(false);
    QList<QPair<RegisterCell *, quint32>> writes;
    // The entered values are in the dialog's own settings, not in the local list it was made from.
    for (const S_RegFieldValue &s : qAsConst(dialog.settings))
        writes.append({s.cell, TuningSettings::wordToWrite(s)});
    if (!writeCells(writes)) {
        text += writeFailure(tr("配置参数写入失败! \n"));
        return done(false);
    }
    // Read back after the write, so the status texts show what the drive holds and not what was
    // entered.
    if (!readCells(cells + QList<RegisterCell *>{a->mon705, a->pn10B})) {
        text += tr("读取当前设置失败! \n");
        return done(false);
    }
    S_AATStatus &st = a->status;
    st.inertiaText = a->inertiaCell->getRegBitText(0, 0, 4);
    st.modeText = a->tuneModeCell->getRegBitText(0, 0, 4);
    st.mechanismText = a->mechanismCell->getRegBitText(0, 0, 4);
    const double range = a->distanceCell->getRegDouble(0);
    const quint32 resolution = a->pnF03 ? a->pnF03->getRegValue(0) : 0u;
    st.distanceText = distanceText(range, resolution);
    st.rotationText = rotationText(range, resolution);
    const quint32 flags = a->mon705->getRegValue(0);
    // Bit positions in the order of statusFlags: 0x0900 has bits 8 and 11 set and turns on the
    // first two flags. The loop runs over statusFlags, which must not grow beyond this array.
    const int bits[] = {8, 11, 9, 10, 13, 15};
    for (size_t i = 0; i < st.statusFlags.size(); ++i)
        st.statusFlags[i] = (flags >> bits[i]) & 1u;
    pushResult(axis, 0, 1);
    return done(true);
}

bool AATTask::taskStartTask(int axis)
{
    S_AATAxis *a = axisAt(axis);
    // A drive database without the mode, command or progress register cannot tune.
    if (!a || !a->modeCell || !a->commandCell || !a->op008 || !a->progressCell)
        return false;
    Guard guard(*a->lock);
    int state = 0;
    // Both writes go out in one call, and a failure leaves the state at 0, which leads to
    // abandonStart.
    if (writeCells({{a->op008, 0xFFFFu}, {a->modeCell, m_hostReference ? RefAATTask::kMode : kMode}})) {
        state = 1;
        if (m_hostReference) {
            // Tuning starts with the task; a failed read keeps older snapshots as "before".
            if (readCells(a->resultCells))
                for (RegisterCell *cell : qAsConst(a->resultCells))
                    cell->takeSnapshot();
            // With a host there is no servo-on or tune command to wait for, so progress is polled
            // from the first run step.
            state = 3;
        }
    }
    if (state == 0)
        return abandonStart(*a);
    // The run step decides by status.state, so the state is entered only after the mode write has
    // succeeded and the snapshots were attempted.
    enterState(axis, *a, state);
    return true;
}

bool AATTask::taskRunTask(int axis, int)
{
    S_AATAxis *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return false;
    // The state on entry also decides on the polling below: a step that sends the tune command
    // leaves the first progress read to the next step.
    const int state = a->status.state;
    switch (state) {
    case 1:
    case 4:
    case 5: {
        // One command is taken per step. Any type other than servo on is used up without effect in
        // these states.
        if (takeCommand(axis).type == 1) {
            const bool ok = writeCell(a->commandCell, kServoOn);
            if (ok)
                enterState(axis, *a, m_hostReference ? 3 : 2);
            pushResult(axis, 1, ok);
        }
        break;
    }
    case 2:
    case 3: {
        const S_TaskMsg command = takeCommand(axis);
        // Servo off is accepted before and during tuning and leads back to 1. Tune needs state 2,
        // so a second one while tuning is ignored.
        if (command.type == 2) {
            const bool ok = writeCell(a->commandCell, kServoOff);
            if (ok)
                enterState(axis, *a, 1);
            pushResult(axis, 2, ok);
        } else if (command.type == 3 && state == 2) {
            // Done before the tune command goes out, so the snapshots hold the values from before
            // the tuning. A failed read keeps the earlier snapshots but does not hold back the
            // command.
            if (readCells(a->resultCells))
                for (RegisterCell *cell : qAsConst(a->resultCells))
                    cell->takeSnapshot();
            const bool ok = writeCell(a->commandCell, kTune);
            if (ok)
                enterState(axis, *a, 3);
            pushResult(axis, 3, ok);
        }
        break;
    }
    default:
        break;
    }
    if (state == 3) {
        bool failed = false;
        if (readCell(a->progressCell)) {
            const quint32 value = a->progressCell->getRegValue(0);
            if (m_hostReference)
                qDebug() << "RefAATTask::taskRunTask" << QString::number(value, 16);
            // Only the low byte is the progress code: 0x0151 gives 0x51, which is 81.
            const int progress = int(value & 0xFFu);
            a->status.progress = progress;
            pushResult(axis, 4, uint(progress));
            failed = isFailure(progress);
            if (!failed)
                onProgress(axis, *a, progress);
        }
        if (!m_hostReference) {
            QList<uint32_t> code;
            CommuNode *node = commuNode().data();
            // Read on each polling step, not only after a failure, so the text follows the current
            // code. The low 16 bits are signed: 0xFFFB becomes -5, the inertia identification
            // error. A code without a row leaves the text empty.
            if (node && node->ReadOneParmBlock(code, VirtualAddrCell(quint8(axis), RegArea_Op, kResultCodeRegister, 2),
                                               2, 1, CommuIF::DFPriority_Normal, kOpWaitMs)
                && !code.isEmpty())
                a->status.errorText = AATTexts::resultText(int(FunLoadInt(code.first() & 0xFFFFu, 16)));
            else
                a->status.errorText = tr("错误码读取失败！");
        }
        // The failure is announced once its error text is in: the page reads the status on
        // the state signal and waits only 10 ms for this lock, so announcing it before the read
        // lost the failure box whenever the read took longer.
        if (failed)
            onProgress(axis, *a, a->status.progress);
    }
    // Commands left over when the task is idle are dropped, so they cannot act on a later start.
    if (a->status.state == 0)
        clearCommands(axis);
    return a->status.state != 0;
}

void AATTask::onProgress(int axis, S_AATAxis &a, int progress)
{
    if (progress == 1) {
        // Read before state 4 is announced, so whoever reacts to the state finds the tuned values
        // in the cells.
        readCells(a.resultCells);
        enterState(axis, a, 4);
    } else if (isFailure(progress)) {
        enterState(axis, a, 5);
    } else if (progress == 81) {
        // Progress 81 is answered by sending the tune command again; the state stays 3 and polling
        // goes on.
        writeCell(a.commandCell, kTune);
    }
}

bool AATTask::taskStopTask(int axis)
{
    S_AATAxis *a = axisAt(axis);
    if (!a || !stopOperation(axis))
        return false;
    Guard guard(*a->lock);
    return a->status.state != 0;
}

void AATTask::afterStopWrites(int axis, S_AATAxis &a, bool modeLeft)
{
    // enterState sets the status record together with the task state, and the run step looks at
    // the record.
    if (modeLeft)
        enterState(axis, a, 0);
}

bool AATTask::uiSaveRunResult(int axis)
{
    S_AATAxis *a = axisAt(axis);
    if (!a)
        return false;
    // Shows the cells as last read, without a new read, and without the lock so that a stop need
    // not wait for the dialog.
    if (!tuningParamsAccepted(a->resultCells, dialogParent(), deviceIndex()))
        return false;
    Guard guard(*a->lock);
    // Written directly under the lock, not queued for the run step.
    writeCell(a->commandCell, kAccept);
    return true;
}

RefAATTask::RefAATTask(const TaskContext &context) : AATTask(context, Task_AdvTuningHost, true) {}

// Adds one answer to the shared handling: progress 65 is met with the continue command and no
// change of state. Other codes, failures included, go to the base class.
void RefAATTask::onProgress(int axis, S_AATAxis &a, int progress)
{
    if (progress == 65)
        writeCell(a.commandCell, kContinue);
    else
        AATTask::onProgress(axis, a, progress);
}
