/*
 * Gives the registry one factory for each of the two trace task numbers; a factory builds a new
 * task object from the context it is handed.
 */
#include "oscilloscope/trace/OscilloscopeTasks.h"

#include "devicelib/records/DriveTaskTable.h"
#include "oscilloscope/trace/TraceTask.h"
#include "oscilloscope/trace/TriggerTraceTask.h"
#include "tasks/core/TaskRegistry.h"

namespace OscilloscopeTasks {

void registerTasks(TaskRegistry &registry)
{
    registry.add(Task_ContinuousTrace, [](const TaskContext &c) { return new TraceTask(c); });
    registry.add(Task_TriggerTrace, [](const TaskContext &c) { return new TriggerTraceTask(c); });
}

} // namespace OscilloscopeTasks
