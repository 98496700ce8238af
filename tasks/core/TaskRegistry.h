#pragma once

#include "tasks/core/TaskContext.h"

#include <QList>
#include <QMap>

#include <functional>

class BaseTaskObj;

// Which class serves which task id (E_TaskName). Every TaskManager builds its device's tasks
// from it, in the manager's fixed creation order; an id nobody registered has no task, and
// starting it answers "%1 尚未实现！".
//
// How a family adds a task: give the class a constructor (const TaskContext &) that passes its
// id and period to BaseTaskObj, then add it in the family's
//     void registerTasks(TaskRegistry &registry)
//     { registry.add(Task_Jog, [](const TaskContext &c) { return new JogTask(c); }); }
// and call that function from the composition root, before the first project is built. There
// is no static self-registration: a static library drops objects nothing refers to. A task whose
// class depends on the drive's firmware registers one factory per generation (First: firmware
// word up to 0x4B150000, Second: above it).
//
// Threads: filled at start-up in the GUI thread, then only read.
class TaskRegistry
{
public:
    using Factory = std::function<BaseTaskObj *(const TaskContext &)>;
    enum Generation { AnyGeneration, FirstGeneration, SecondGeneration };

    // False (and nothing changes) when the id already has a factory for that generation.
    bool add(int taskId, const Factory &factory, Generation generation = AnyGeneration);
    bool contains(int taskId) const { return m_factories.contains(taskId); }
    QList<int> taskIds() const { return m_factories.keys(); }
    // The task for a drive of that generation; null when none is registered for it.
    BaseTaskObj *create(int taskId, const TaskContext &context, Generation driveGeneration) const;

    // The generation of a drive by its firmware version word (compared unsigned).
    static Generation generationOf(quint32 firmVersion);

private:
    QMap<int, QMap<int, Factory>> m_factories; // id -> generation -> factory
};
