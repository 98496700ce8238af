#pragma once

class FunctionRegistry;
class TaskRegistry;

// The compensation family: "机械特性分析" (frequency sweep and Bode plot) and "位置补偿"
// (position compensation table with the gantry settings).
namespace CompensationFunctions {

void registerFunctions(FunctionRegistry &registry);
// The frequency-sweep task 34 (started by its window, never through the task manager's start).
void registerTasks(TaskRegistry &registry);

} // namespace CompensationFunctions
