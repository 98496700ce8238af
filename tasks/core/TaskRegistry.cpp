/*
 * Keeps the task factories by id and drive generation and builds a task from the one that fits:
 * the drive's own generation first, the generation-independent one otherwise.
 */
#include "tasks/core/TaskRegistry.h"

#include <QDebug>

namespace {
constexpr quint32 kLastFirstGenerationFirmware = 0x4B150000u;
}

bool TaskRegistry::add(int taskId, const Factory &factory, Generation generation)
{
    QMap<int, Factory> &byGeneration = m_factories[taskId];
    if (!factory || byGeneration.contains(generation)) {
        qWarning() << "TaskRegistry::add" << "task" << taskId << "refused (registered twice or empty)";
        // The operator[] above has already made an entry for a new id; left behind empty, it would
        // let contains() and taskIds() report a task that has no factory.
        if (byGeneration.isEmpty())
            m_factories.remove(taskId);
        return false;
    }
    byGeneration.insert(generation, factory);
    return true;
}

BaseTaskObj *TaskRegistry::create(int taskId, const TaskContext &context, Generation driveGeneration) const
{
    const QMap<int, Factory> byGeneration = m_factories.value(taskId);
    if (byGeneration.contains(driveGeneration))
        return byGeneration.value(driveGeneration)(context);
    if (byGeneration.contains(AnyGeneration))
        return byGeneration.value(AnyGeneration)(context);
    return nullptr;
}

TaskRegistry::Generation TaskRegistry::generationOf(quint32 firmVersion)
{
    return firmVersion > kLastFirstGenerationFirmware ? SecondGeneration : FirstGeneration;
}
