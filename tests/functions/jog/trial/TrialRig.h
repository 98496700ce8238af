#pragma once

// The trial run of device 0 inside the whole application over a simulated drive: its pages,
// panels and tasks, the drive's register accesses as text, and waits on task states.
// GUI thread; one per process.

#include "device/functions/FuncManager.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/jog/trial/CJogAxisFunc.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "tasks/core/BaseTaskObj.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

struct TrialRig
{
    ParamAppRig r;
    TrailRunFunc *trial = nullptr;

    bool open(int axes, const std::function<void(SimLauncher::Options &)> &configure = {})
    {
        if (!r.start(axes, {}, configure))
            return false;
        FuncManager *funcs = r.plugin()->getFuncManager(0);
        trial = funcs ? qobject_cast<TrailRunFunc *>(funcs->getIFunction(FuncName_Trial)) : nullptr;
        return trial != nullptr;
    }

    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    BaseTaskObj *task(int id) const { return tasks()->getTask(id); }
    TrailRunAxisFunc *page(int axis) const { return trial->pages().value(axis); }
    JogAxisFunc *speed(int axis) const { return trial->speedJog()->axisFuncs().value(axis); }
    CJogAxisFunc *torque(int axis) const { return trial->torqueJog()->axisFuncs().value(axis); }
    ProgramJogAxisFunc *program(int axis) const { return trial->programJog()->axisFuncs().value(axis); }

    // Picks a mode on an axis's selector as the user would.
    void selectMode(int axis, int mode) const
    {
        QComboBox *box = page(axis)->comboBox;
        box->setCurrentIndex(box->findData(mode));
    }

    // The writes of one axis since frame `from`, as "W<area>.<index hex>=<value hex>".
    QStringList writes(int from, int axis) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from)) {
            if (a.write && a.axis == axis)
                out << QStringLiteral("W%1.%2=%3").arg(a.area).arg(a.index, 0, 16).arg(a.value, 0, 16);
        }
        return out;
    }
    QStringList allWrites(int from) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from)) {
            if (a.write)
                out << QStringLiteral("a%1 W%2.%3=%4").arg(a.axis).arg(a.area).arg(a.index, 0, 16).arg(a.value, 0, 16);
        }
        return out;
    }

    // Starts a jog of an axis with its panel's servo button; true once the drive is ready.
    bool startSpeed(int axis) const
    {
        selectMode(axis, TrailRunFunc::Speed);
        waitAxisFree(axis); // a jog the mode change stopped frees its channel
        speed(axis)->form()->pushButton_servo_on->click();
        return waitState(Task_Jog, axis, 2) && waitShown(speed(axis)->form()->pushButton_forward);
    }
    bool startTorque(int axis) const
    {
        selectMode(axis, TrailRunFunc::Torque);
        waitAxisFree(axis);
        torque(axis)->pushButton_switch->click();
        return waitState(Task_CurrentJog, axis, 2) && waitShown(torque(axis)->pushButton_forwardJog);
    }

    // The axis's channels carry no task: a stopped one's end was handled.
    bool waitAxisFree(int axis, int ms = 20000) const
    {
        return QTest::qWaitFor(
            [this, axis] {
                const S_TaskManagerState s = tasks()->getThreadStates();
                return !s.channelA.value(axis).running && !s.channelB.value(axis).running;
            },
            ms);
    }

    // The panel shows a state once the task's queued signal was handled: its run buttons
    // are enabled then.
    static bool waitShown(QWidget *runButton)
    {
        QElapsedTimer t;
        t.start();
        while (!runButton->isEnabled() && t.elapsed() < 20000)
            QTest::qWait(10);
        return runButton->isEnabled();
    }

    bool waitState(int taskId, int axis, int state, int ms = 30000) const
    {
        QElapsedTimer t;
        t.start();
        while (task(taskId)->getState(axis) != state && t.elapsed() < ms)
            QTest::qWait(20);
        return task(taskId)->getState(axis) == state;
    }

    void stopJogs() const
    {
        if (!trial)
            return;
        for (int axis = 0; axis < trial->pages().size(); ++axis) {
            for (int id : {int(Task_CurrentJog), int(Task_Jog), int(Task_ProgramJog), int(Task_OriginSearch)})
                tasks()->stopTask(axis, id);
        }
        // A stopped channel is free for a new start once its thread's end was handled.
        QElapsedTimer t;
        t.start();
        auto busy = [this] {
            const S_TaskManagerState s = tasks()->getThreadStates();
            for (const S_TaskThreadState &c : s.channelA + s.channelB)
                if (c.running)
                    return true;
            return false;
        };
        while (busy() && t.elapsed() < 20000)
            QTest::qWait(10);
    }

    // True when a register read goes through; a broken link is plugged in again.
    bool linkWorks() const
    {
        auto probe = [this] {
            QList<uint32_t> v;
            return r.commu() && r.commu()->getCommuState() == CommuState_Online
                && r.commu()->ReadOneParmBlock(v, VirtualAddrCell(0, RegArea_Op, 0), 2, 1, CommuIF::DFPriority_Normal,
                                               8000);
        };
        if (probe())
            return true;
        r.launcher->unplug(0);
        QElapsedTimer t;
        t.start();
        while (r.commu() && r.commu()->getCommuState() >= CommuState_Opening && t.elapsed() < 10000)
            QTest::qWait(20);
        r.launcher->plug(0);
        t.restart();
        while (!(r.commu() && r.commu()->getCommuState() == CommuState_Online) && t.elapsed() < 20000)
            QTest::qWait(20);
        return probe();
    }
};
