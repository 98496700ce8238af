#pragma once

// The drive operation tasks of one device against the simulated drive: the task rig with the
// operation tasks registered and the drive's task motion (origin search, program jog, pole
// detection, write refusals).

#include "tasks/operation/OperationTasks.h"
#include "tests/support/SimTaskMotion.h"
#include "tests/tasks/TaskRig.h"

struct OperationRig : TaskRig
{
    std::shared_ptr<SimTaskMotion> motion = std::make_shared<SimTaskMotion>();
    TaskStateRecorder states;

    explicit OperationRig(int axes = 2) : TaskRig(axes)
    {
        drive->addBehaviour(motion);
        OperationTasks::registerTasks(registry);
    }

    bool startOnline()
    {
        if (!start())
            return false;
        for (BaseTaskObj *t : tasks())
            states.follow(t);
        return true;
    }

    QList<BaseTaskObj *> tasks() const
    {
        QList<BaseTaskObj *> out;
        for (int id : {Task_Jog, Task_CurrentJog, Task_ProgramJog, Task_OriginSearch, Task_PoleDetection,
                       Task_MultiTurnClear, Task_AlarmReset})
            if (BaseTaskObj *t = manager->getTask(id))
                out.append(t);
        return out;
    }

    template <class T> T *task(int id) const { return qobject_cast<T *>(manager->getTask(id)); }

    int mark() const { return drive->frameCount(); }
    QList<taskrig::OpWrite> opWrites(int from) const { return taskrig::opWritesSince(*drive, from); }

    // The register accesses (reads and writes) of one area and index from frame `from` on.
    QList<SimAccess> accesses(int from, int area, int index, bool write) const
    {
        QList<SimAccess> out;
        for (const SimAccess &a : drive->accessesSince(from))
            if (a.area == area && a.index == index && a.write == write)
                out.append(a);
        return out;
    }

    quint32 op(int axis, int index) const { return drive->value(axis, RegArea_Op, index); }
};
