/*
 * Runs the pole detection as a chain of states advanced by the run step every 300 ms. The start
 * pushes the present phase and writes the mode, giving state 2; the run step then goes through 3,
 * which writes command 1, and 4, which waits for the detection, to 5, which checks the alarm. The
 * chain ends in 7 on success or 6 on failure, and neither has further run step work.
 * uiSaveRunResult shows the phase in a dialog and writes the confirm command if the user accepts.
 */
#include "tasks/operation/PoleAdjustTask.h"

#include "app/api/IApplication.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"

#include <QMainWindow>

namespace {
constexpr int kPolePeriodMs = 300;
constexpr int kResultLockMs = 1;
constexpr quint32 kConfirm = 7;
} // namespace

PoleAdjustTask::PoleAdjustTask(const TaskContext &context) : AxisTask(context, Task_PoleDetection, kPolePeriodMs)
{
    InitAxisKvx();
}

bool PoleAdjustTask::InitAxisKvx()
{
    buildAxes(kModeIndex, kCommandIndex, [this](int axis, S_PoleAxisRecord &a) {
        a.detectCell = cellOf(axis, RegArea_Op, kDetectRegister);
        a.alarmCell = cellOf(axis, RegArea_Mon, kAlarmRegister);
        a.phaseCell = cellOf(axis, RegArea_Mon, kPhaseRegister);
    });
    return true;
}

RegisterCell *PoleAdjustTask::phaseCell(int axis) const
{
    const S_PoleAxisRecord *a = axisAt(axis);
    return a ? a->phaseCell : nullptr;
}

bool PoleAdjustTask::taskStartTask(int axis)
{
    S_PoleAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_PoleAxisRecord &a = *record;
    Guard guard(*a.lock);
    // The phase shown at the start is optional: a failed read does not hold back the detection.
    if (readCell(a.phaseCell)) {
        a.phaseCell->takeSnapshot();
        pushResult(axis, 0, a.phaseCell->getRegText(0));
    }
    const bool ok = writeCell(a.modeCell, kMode);
    // A failed start stays in 6 and not 0, and leaveMode then takes the mode back and supplies the
    // false result.
    setState(axis, ok ? 2 : 6);
    return ok || leaveMode(a);
}

bool PoleAdjustTask::taskStopTask(int axis)
{
    S_PoleAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_PoleAxisRecord &a = *record;
    Guard guard(*a.lock);
    // Idle only once the drive confirmed the end.
    if (endWith(commandThenMode(axis)))
        setState(axis, 0);
    return false;
}

bool PoleAdjustTask::stopPhaseEnd(int axis, bool confirmed)
{
    S_PoleAxisRecord *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Unconfirmed, the axis may still run it: the panel keeps showing it.
    if (!confirmed)
        return false;
    setState(axis, 0);
    return false;
}

bool PoleAdjustTask::taskRunTask(int axis, int)
{
    S_PoleAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_PoleAxisRecord &a = *record;
    Guard guard;
    if (!lockForRun(a, guard))
        return false;
    switch (getState(axis)) {
    case 2:
        // State 2 only lets one period pass, so command 1 goes out in a later run step than the
        // first one after the mode write.
        setState(axis, 3);
        break;
    case 3:
        // A command answered late may still have started the detection: the drive decides.
        setState(axis, writeSettled(a.commandCell, 1, kCommandWaitMs) ? 4 : 6);
        break;
    case 4:
        if (!readCell(a.detectCell))
            break;
        // Until the detect register reads 2, each pass pushes the phase just read as an interim
        // result. No time limit applies here.
        if (a.detectCell->getRegValue(0) == 2)
            setState(axis, 5);
        else if (readCell(a.phaseCell))
            pushResult(axis, 0, uint(a.phaseCell->getRegValue(0)));
        break;
    case 5:
        if (!readCell(a.alarmCell))
            break;
        // An alarm outranks the finished detection: any value but 0 ends in 6 and no final phase
        // is pushed. A failed alarm read stays in 5 and is tried again next period.
        if (a.alarmCell->getRegValue(0) != 0) {
            setState(axis, 6);
            break;
        }
        readCell(a.phaseCell);
        pushResult(axis, 0, a.phaseCell ? uint(a.phaseCell->getRegValue(0)) : 0u);
        setState(axis, 7);
        break;
    default:
        break;
    }
    return false;
}

bool PoleAdjustTask::uiSaveRunResult(int axis)
{
    S_PoleAxisRecord *record = axisAt(axis);
    if (!record)
        return false;
    S_PoleAxisRecord &a = *record;
    if (!a.lock->tryLockFor(kResultLockMs))
        return false;
    // The guard adopts the lock taken above. Locking again would add a second level to the
    // recursive lock, and execUnlocked would free only one of them.
    Guard guard(*a.lock, std::adopt_lock);
    auto *application = qobject_cast<ZKapi::IApplication *>(m_app);
    PoleAdjustResultWidget dialog(a.phaseCell, application ? application->mainWindow() : nullptr);
    // The dialog runs with the lock free: a lost link stops the run step meanwhile.
    const bool confirmed = execUnlocked(guard, &dialog) == QDialog::Accepted;
    // Accepted means the guard holds the lock again, so the write is serialised with the run step.
    // If the dialog was ended from outside, the answer is Rejected and the record must not be
    // touched.
    if (confirmed)
        writeCell(a.commandCell, kConfirm);
    return confirmed;
}
