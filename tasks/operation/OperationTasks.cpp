/*
 * Hands the registry one factory for each drive operation task, so registering builds no task: an
 * object is made only when its factory is called with a context.
 */
#include "tasks/operation/OperationTasks.h"

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/operation/CommandTasks.h"
#include "tasks/operation/JogTasks.h"
#include "tasks/operation/OriginSearchTask.h"
#include "tasks/operation/PoleAdjustTask.h"
#include "tasks/operation/ProgJogTask.h"

namespace OperationTasks {

void registerTasks(TaskRegistry &registry)
{
    // The lambdas capture nothing and return a bare new object, so ownership passes to the caller.
    // The id must match the one the task's constructor gives its base.
    registry.add(Task_CurrentJog, [](const TaskContext &c) { return new CJogTask(c); });
    registry.add(Task_Jog, [](const TaskContext &c) { return new JogTask(c); });
    registry.add(Task_ProgramJog, [](const TaskContext &c) { return new ProgJogTask(c); });
    registry.add(Task_PoleDetection, [](const TaskContext &c) { return new PoleAdjustTask(c); });
    registry.add(Task_OriginSearch, [](const TaskContext &c) { return new OriginSearchTask(c); });
    registry.add(Task_MultiTurnClear, [](const TaskContext &c) { return new MturnClrTask(c); });
    registry.add(Task_AlarmReset, [](const TaskContext &c) { return new AlmResetTask(c); });
}

} // namespace OperationTasks
