/*
 * Registers a factory that makes a new WatchTask from the given context for the monitor task's id.
 */
#include "tasks/monitor/MonitorTasks.h"

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/WatchTask.h"

namespace MonitorTasks {

void registerTasks(TaskRegistry &registry)
{
    registry.add(Task_Monitor, [](const TaskContext &c) { return new WatchTask(c); });
}

} // namespace MonitorTasks
