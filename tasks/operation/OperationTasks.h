#pragma once

class TaskRegistry;

// The drive operation tasks: speed jog, current jog, program jog, origin search, multi-turn
// clear, alarm reset and pole detection.
namespace OperationTasks {
void registerTasks(TaskRegistry &registry);
}
