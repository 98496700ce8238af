#include "app/core/Composition.h"

#include "app/core/ZKApplication.h"
#include "device/functions/FunctionRegistry.h"
#include "functions/download/DownloadFunctions.h"
#include "functions/parameters/ParameterFunctions.h"
#include "functions/monitor/LivePanelFunctions.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/MonitorTasks.h"

#include <memory>

namespace Composition {

void registerFunctionFamilies(FunctionRegistry &registry)
{
    // Each family adds its classes here.
    download::registerFunctions(registry);
    ParameterFunctions::registerFunctions(registry);
    LivePanelFunctions::registerFunctions(registry);
}

void registerTaskFamilies(TaskRegistry &registry)
{
    MonitorTasks::registerTasks(registry);
}

void installDevicePlugin(ZKTW::ZKApplication *app, DeviceApplication::Options options)
{
    if (!app)
        return;
    if (!options.registerFunctions)
        options.registerFunctions = &registerFunctionFamilies;
    if (!options.createTaskManager || !options.releaseTaskManager) {
        auto tasks = std::make_shared<TaskRegistry>();
        registerTaskFamilies(*tasks);
        options.createTaskManager = [tasks](int deviceIndex, QObject *application) {
            return new TaskManager(deviceIndex, application, *tasks);
        };
        options.releaseTaskManager = [](TaskManager *manager) { manager->deleteLater(); };
    }
    app->setDeviceManagerFactory([options](ZKapi::IApplication *application) -> ZKTW::IDeviceManager * {
        return new DeviceApplication(application, options);
    });
}

} // namespace Composition
