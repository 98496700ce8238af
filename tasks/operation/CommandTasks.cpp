#include "tasks/operation/CommandTasks.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"

namespace {
constexpr int kPeriodMs = 300;
constexpr int kLastClearWriteMs = 3000;
} // namespace

MturnClrTask::MturnClrTask(const TaskContext &context) : OperationTask(context, Task_MultiTurnClear, kPeriodMs)
{
    InitAxisKvx();
}

bool MturnClrTask::InitAxisKvx()
{
    m_axes.clear();
    m_axes.resize(size_t(qMax(0, axisCount())));
    for (int axis = 0; axis < int(m_axes.size()); ++axis) {
        m_axes[size_t(axis)].modeCell = cellOf(axis, RegArea_Op, kModeIndex);
        m_axes[size_t(axis)].commandCell = cellOf(axis, RegArea_Op, kCommandIndex);
    }
    return true;
}

bool MturnClrTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    OperationAxis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    const bool ok = writeCell(a.modeCell, kMode) && writeCell(a.commandCell, 2) && writeCell(a.commandCell, 1)
        && writeCell(a.modeCell, 0, kLastClearWriteMs);
    if (!ok) {
        writeCell(a.modeCell, 0);
        return false;
    }
    setState(axis, 0);
    return true;
}

bool MturnClrTask::taskStopTask(int axis)
{
    if (axis >= 0 && axis < int(m_axes.size()))
        Guard guard(*m_axes[size_t(axis)].lock);
    return false;
}

bool MturnClrTask::taskRunTask(int axis, int)
{
    if (axis >= 0 && axis < int(m_axes.size()))
        Guard guard(*m_axes[size_t(axis)].lock);
    return false;
}

AlmResetTask::AlmResetTask(const TaskContext &context) : OperationTask(context, Task_AlarmReset, kPeriodMs)
{
    InitAxisKvx();
}

bool AlmResetTask::InitAxisKvx()
{
    m_axes.clear();
    m_axes.resize(size_t(qMax(0, axisCount())));
    for (int axis = 0; axis < int(m_axes.size()); ++axis) {
        m_axes[size_t(axis)].modeCell = cellOf(axis, RegArea_Op, kModeIndex);
        m_axes[size_t(axis)].commandCell = cellOf(axis, RegArea_Op, kCommandIndex);
    }
    return true;
}

bool AlmResetTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    OperationAxis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    if (!writeCell(a.modeCell, kMode) || !writeCell(a.commandCell, 1)) {
        writeCell(a.modeCell, 0);
        return false;
    }
    writeCell(a.commandCell, 0);
    writeCell(a.modeCell, 0);
    return true;
}

bool AlmResetTask::taskStopTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    OperationAxis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.commandCell, 0);
    writeCell(a.modeCell, 0);
    return false;
}

bool AlmResetTask::taskRunTask(int axis, int)
{
    if (axis >= 0 && axis < int(m_axes.size()))
        Guard guard(*m_axes[size_t(axis)].lock);
    return false;
}
