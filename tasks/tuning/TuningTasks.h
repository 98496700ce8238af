#pragma once

class TaskRegistry;

// The tuning tasks: rigidity setting, residual vibration (MFC) setting and vibration
// detection. Further tuning tasks join here.
namespace TuningTasks {
void registerTasks(TaskRegistry &registry);
}
