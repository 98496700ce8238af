#pragma once

class TaskRegistry;

// The oscilloscope's tasks: continuous trace (task 33) and triggered trace (task 35).
namespace OscilloscopeTasks {
void registerTasks(TaskRegistry &registry);
}
