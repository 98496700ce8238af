#include "tasks/operation/JogTasks.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

namespace {
constexpr int kPeriodMs = 500;
constexpr int kServoStatus = 1307; // monitor register
constexpr quint32 kStatusRun = 7;
constexpr quint32 kEnable = 4;
} // namespace

JogTask::JogTask(const TaskContext &context) : OperationTask(context, Task_Jog, kPeriodMs)
{
    InitAxisKvx();
}

bool JogTask::InitAxisKvx()
{
    m_axes.clear();
    m_axes.resize(size_t(qMax(0, axisCount())));
    for (int axis = 0; axis < int(m_axes.size()); ++axis) {
        Axis &a = m_axes[size_t(axis)];
        a.modeCell = cellOf(axis, RegArea_Op, modeRegister());
        a.commandCell = cellOf(axis, RegArea_Op, commandRegister());
        a.statusCell = cellOf(axis, RegArea_Mon, kServoStatus);
    }
    return true;
}

void JogTask::setAxisState(int axis, int state)
{
    setState(axis, state, &m_axes[size_t(axis)].state);
}

bool JogTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.modeCell, 0);
    if (!writeCell(a.modeCell, kMode) || !writeCell(a.commandCell, kEnable)) {
        writeCell(a.modeCell, 0);
        return false;
    }
    setAxisState(axis, 1);
    return true;
}

bool JogTask::taskStopTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.modeCell, 0);
    setAxisState(axis, 0);
    return true;
}

bool JogTask::taskRunTask(int axis, int)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    if (a.statusCell && a.statusCell->getRegValue(0) == kStatusRun && a.state == 1)
        setAxisState(axis, 2);
    if (a.state == 3)
        sendWrite(axis, RegArea_Op, kCommandIndex, a.forward ? 2 : 3);
    return false;
}

void JogTask::slot_jogSwitch_Direction(int axis, bool isPushed, bool ori)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    if (isPushed) {
        if (a.state == 2 || a.state == 3) {
            a.forward = ori;
            setAxisState(axis, 3);
        }
    } else if (a.state == 3) {
        sendWrite(axis, RegArea_Op, kCommandIndex, 0);
        setAxisState(axis, 2);
    }
}

void JogTask::slot_setSpeed(int axis, uint32_t spd)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return;
    Guard guard(*m_axes[size_t(axis)].lock);
    sendWrite(axis, RegArea_Pn, kSpeedRegister, spd, true);
    sendRead(axis, RegArea_Pn, kSpeedRegister);
}

CJogTask::CJogTask(const TaskContext &context) : OperationTask(context, Task_CurrentJog, kPeriodMs)
{
    InitAxisKvx();
}

bool CJogTask::InitAxisKvx()
{
    m_axes.clear();
    m_axes.resize(size_t(qMax(0, axisCount())));
    for (int axis = 0; axis < int(m_axes.size()); ++axis) {
        Axis &a = m_axes[size_t(axis)];
        a.modeCell = cellOf(axis, RegArea_Op, modeRegister());
        a.commandCell = cellOf(axis, RegArea_Op, commandRegister());
        a.statusCell = cellOf(axis, RegArea_Mon, kServoStatus);
    }
    return true;
}

bool CJogTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.modeCell, 0);
    if (!writeCell(a.modeCell, kMode)) {
        writeCell(a.modeCell, 0);
        return false;
    }
    if (CommuNode *node = commuNode().data()) {
        QList<uint32_t> values;
        const VirtualAddrCell addr(quint8(axis), RegArea_PnEEPROM, kCurrentRegister, 2);
        if (node->ReadOneParmBlock(values, addr, 2, 2, CommuIF::DFPriority_Normal, kOpWaitMs) && values.size() == 2) {
            pushResult(axis, 3, uint(values.at(0)));
            pushResult(axis, 4, uint(values.at(1)));
        }
    }
    if (!writeCell(a.commandCell, kEnable)) {
        writeCell(a.modeCell, 0);
        return false;
    }
    setState(axis, 1);
    return true;
}

bool CJogTask::taskStopTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    writeCell(a.modeCell, 0);
    setState(axis, 0);
    return true;
}

bool CJogTask::taskRunTask(int axis, int)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Axis &a = m_axes[size_t(axis)];
    Guard guard(*a.lock);
    int s = getState(axis);
    const bool energised = a.statusCell && a.statusCell->getRegValue(0) == kStatusRun;
    if (energised && s == 1)
        setState(axis, s = 2);
    else if (!energised && (s == 2 || s == 3))
        setState(axis, s = 1);

    CommuNode *node = commuNode().data();
    for (const S_TaskMsg &msg : takeAllCommands(axis)) {
        switch (msg.type) {
        case 0:
        case 1:
            if (s == 2 || s == 3) {
                a.forward = msg.type == 0;
                setState(axis, 3);
            }
            break;
        case 2:
            writeCell(a.commandCell, 0);
            setState(axis, 2);
            break;
        case 3:
        case 4: {
            const int index = msg.type == 3 ? kCurrentRegister : kAngleRegister;
            const VirtualAddrCell addr(quint8(axis), RegArea_PnEEPROM, index, 2);
            const bool ok = node
                && node->WriteOneParmBlock(addr, {uint32_t(msg.value.toUInt())}, 2, CommuIF::DFPriority_Normal,
                                           kOpWaitMs);
            if (!ok)
                pushResult(axis, 5, msg.type == 3 ? tr("电流写入失败!") : tr("电角度写入失败!"));
            break;
        }
        default:
            break;
        }
    }
    if (getState(axis) == 3)
        sendWrite(axis, RegArea_Op, kCommandIndex, a.forward ? 2 : 3);
    return false;
}
