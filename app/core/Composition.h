#pragma once

#include "device/project/DeviceApplication.h"

#include <memory>

class FunctionRegistry;
class TaskRegistry;

namespace ZKTW {
class ZKApplication;
}

// The composition root: what the executable (and the test launcher) wire into the
// application before its start-up. Runs in the GUI thread.
namespace Composition {

// Every function family's registerFunctions(...), in one place.
void registerFunctionFamilies(FunctionRegistry &registry);

// Every task family's registerTasks(...), in one place.
void registerTaskFamilies(TaskRegistry &registry);

// Gives every device a task manager with the tasks of the registry.
void useTaskRegistry(DeviceApplication::Options &options, std::shared_ptr<const TaskRegistry> registry);

// The task manager's operations behind each device's link switch, software reset and alarm
// reset.
DeviceTaskCommands taskCommands();

// Makes the application create the device plug-in at its "Loading project..." step. Without
// registerFunctions in the options, every function family of the build is registered; without
// task manager hooks, every device gets a task manager with every task family of the build;
// device action hooks left empty are those of taskCommands().
void installDevicePlugin(ZKTW::ZKApplication *app, DeviceApplication::Options options = DeviceApplication::Options());

} // namespace Composition
