#pragma once

class TaskRegistry;

// The task framework's own family: the monitor task.
namespace MonitorTasks {
void registerTasks(TaskRegistry &registry);
}
