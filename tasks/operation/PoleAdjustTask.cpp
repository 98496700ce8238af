#include "tasks/operation/PoleAdjustTask.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"

#include <QMainWindow>

namespace {
constexpr int kPeriodMs = 300;
constexpr int kResultLockMs = 1;
constexpr quint32 kConfirm = 7;
} // namespace

PoleAdjustTask::PoleAdjustTask(const TaskContext &context) : OperationTask(context, Task_PoleDetection, kPeriodMs)
{
    InitAxisKvx();
}

bool PoleAdjustTask::InitAxisKvx()
{
    m_axes.clear();
    m_axes.resize(size_t(qMax(0, axisCount())));
    for (int axis = 0; axis < int(m_axes.size()); ++axis) {
        Axis &a = m_axes[size_t(axis)];
        a.modeCell = cellOf(axis, RegArea_Op, kModeIndex);
        a.commandCell = cellOf(axis, RegArea_Op, kCommandIndex);
        a.detectCell = cellOf(axis, RegArea_Op, kDetectRegister);
        a.alarmCell = cellOf(axis, RegArea_Mon, kAlarmRegister);
        a.phaseCell = cellOf(axis, RegArea_Mon, kPhaseRegister);
    }
    return true;
}

RegisterCell *PoleAdjustTask::phaseCell(int axis) const
{
    return axis >= 0 && axis < int(m_axes.size()) ? m_axes[size_t(axis)].phaseCell : nullptr;
}

bool PoleAdjustTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    if (readCell(a.phaseCell)) {
        a.phaseCell->takeSnapshot();
        pushResult(axis, 0, a.phaseCell->getRegText(0));
    }
    const bool ok = writeCell(a.modeCell, kMode);
    setState(axis, ok ? 2 : 6);
    if (!ok)
        writeCell(a.modeCell, 0);
    return ok;
}

bool PoleAdjustTask::taskStopTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.commandCell, 0);
    writeCell(a.modeCell, 0);
    setState(axis, 0);
    return false;
}

bool PoleAdjustTask::taskRunTask(int axis, int)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    switch (getState(axis)) {
    case 2:
        setState(axis, 3);
        break;
    case 3:
        setState(axis, writeCell(a.commandCell, 1, kCommandWaitMs) ? 4 : 6);
        break;
    case 4:
        if (!readCell(a.detectCell))
            break;
        if (a.detectCell->getRegValue(0) == 2)
            setState(axis, 5);
        else if (readCell(a.phaseCell))
            pushResult(axis, 0, uint(a.phaseCell->getRegValue(0)));
        break;
    case 5:
        if (!readCell(a.alarmCell))
            break;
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
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    if (!a.lock->tryLockFor(kResultLockMs))
        return false;
    Guard guard(*a.lock, std::adopt_lock);
    auto *application = qobject_cast<ZKapi::IApplication *>(m_app);
    PoleAdjustResultWidget dialog(a.phaseCell, application ? application->mainWindow() : nullptr);
    const bool confirmed = ZKapi::Dialogs::exec(&dialog) == QDialog::Accepted;
    if (confirmed)
        writeCell(a.commandCell, kConfirm);
    return confirmed;
}
