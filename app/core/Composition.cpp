/*
 * Completes the options for the device plug-in and hands the application a factory that builds the
 * plug-in from them. What the caller set is mostly kept, and the gaps are filled from the function
 * families, the task families and the hook table defined here. The factory holds its own copy of
 * the options, so they must be complete before it is set. The plug-in itself comes into being only
 * when the application calls the factory during its start-up.
 */
#include "app/core/Composition.h"

#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FunctionRegistry.h"
#include "functions/compensation/CompensationFunctions.h"
#include "functions/download/DownloadFunctions.h"
#include "functions/jog/JogFunctions.h"
#include "functions/monitor/MonitorFunctions.h"
#include "functions/parameters/ParameterFunctions.h"
#include "functions/tuning/TuningFunctions.h"
#include "oscilloscope/replay/OscReplayFunctions.h"
#include "oscilloscope/trace/OscilloscopeTasks.h"
#include "oscilloscope/windows/OscilloscopeFunctions.h"
#include "plot/LPlotTextColours.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/MonitorTasks.h"
#include "tasks/operation/OperationTasks.h"
#include "tasks/tuning/TuningTasks.h"

#include <memory>

namespace Composition {

void registerFunctionFamilies(FunctionRegistry &registry)
{
    // Each family adds its classes here.
    download::registerFunctions(registry);
    jog::registerFunctions(registry);
    ParameterFunctions::registerFunctions(registry);
    MonitorFunctions::registerFunctions(registry);
    CompensationFunctions::registerFunctions(registry);
    tuning::registerFunctions(registry);
    OscilloscopeFunctions::registerFunctions(registry);
    registerReplayFunction(registry);
}

void registerTaskFamilies(TaskRegistry &registry)
{
    MonitorTasks::registerTasks(registry);
    OperationTasks::registerTasks(registry);
    OscilloscopeTasks::registerTasks(registry);
    CompensationFunctions::registerTasks(registry);
    TuningTasks::registerTasks(registry);
}

// The create hook captures the shared pointer by value, so the registry lives as long as some copy
// of the hook does. The pointer must not be null: it is dereferenced whenever a manager is
// created.
void useTaskRegistry(DeviceApplication::Options &options, std::shared_ptr<const TaskRegistry> registry)
{
    options.createTaskManager = [registry](int deviceIndex, QObject *application) {
        return new TaskManager(deviceIndex, application, *registry);
    };
    // The event loop does the deletion, so a release called from within the manager's own code
    // does not destroy it under that code.
    options.releaseTaskManager = [](TaskManager *manager) { manager->deleteLater(); };
}

// The hooks capture nothing and work on the manager passed in, so one table serves all devices.
// None of them checks the pointer: the caller must pass a live manager.
DeviceTaskCommands taskCommands()
{
    DeviceTaskCommands commands;
    commands.stopAllTask = [](TaskManager *manager, bool keepMonitor) { return manager->stopAllTask(keepMonitor); };
    commands.beginStop = [](TaskManager *manager) { manager->beginStop(); };
    commands.finishStop = [](TaskManager *manager, QDeadlineTimer deadline) { return manager->finishStop(deadline); };
    commands.ownRunsLeft = [](TaskManager *manager) { return manager->ownRunsLeft(); };
    commands.endStop = [](TaskManager *manager) { manager->endStop(); };
    commands.takeLinkUp = [](TaskManager *manager) { return manager->takeLinkUp(); };
    commands.endHeldModes = [](TaskManager *manager, QDeadlineTimer deadline, const QList<HeldModeEnd> &functionModes,
                               QStringList *ended) { return manager->endHeldModes(deadline, functionModes, ended); };
    commands.hasRunningTask = [](TaskManager *manager, QStringList *names) { return manager->hasRunningTask(names); };
    commands.softwareReset = [](TaskManager *manager) { return manager->softwareReset(); };
    commands.alarmResetAll = [](TaskManager *manager) { return manager->alarmResetAll(); };
    commands.runServed = [](TaskManager *manager, const std::function<int()> &work, int gone) {
        return manager->runServed(work, gone);
    };
    // Unlike the other hooks, this one converts the result: softResetText() turns what the wait
    // returns into the hook's value.
    commands.waitSoftwareReset = [](TaskManager *manager) {
        return TaskManager::softResetText(manager->waitSoftwareReset());
    };
    return commands;
}

// The options come by value, so filling the gaps changes this copy and not the caller's object.
// With a null application nothing is done, and the plot colour rules stay as they were too.
void installDevicePlugin(ZKTW::ZKApplication *app, DeviceApplication::Options options)
{
    if (!app)
        return;
    // The plot library's own coloured texts (cursor read-outs) follow the theme as the
    // windows' texts do.
    // The platform style draws a header's fill as a gradient a little lighter than the colour
    // given: its text must read on the lighter end too.
    LPlotTextColours::setRules([](const QColor &colour) { return themePanelReadable(colour, appQssTheme()); },
                               [](const QColor &fill) { return themeTextOn(fill.lighter(115), appQssTheme()); });
    if (!options.registerFunctions)
        options.registerFunctions = &registerFunctionFamilies;
    // The two hooks count as a pair: when either is missing both are replaced, so creation and
    // release always match. A caller who gives createTaskManager alone loses it to the one from
    // useTaskRegistry().
    if (!options.createTaskManager || !options.releaseTaskManager) {
        auto tasks = std::make_shared<TaskRegistry>();
        // The registry is filled while it is still mutable; useTaskRegistry() takes it as a
        // pointer to const.
        registerTaskFamilies(*tasks);
        useTaskRegistry(options, tasks);
    }
    const DeviceTaskCommands commands = taskCommands();
    // A reference into the local options: what is assigned through it reaches the factory below.
    // Each hook is tested on its own, so a caller can replace one and keep the defaults for the
    // rest.
    DeviceTaskCommands &given = options.taskCommands;
    if (!given.stopAllTask)
        given.stopAllTask = commands.stopAllTask;
    if (!given.beginStop)
        given.beginStop = commands.beginStop;
    if (!given.finishStop)
        given.finishStop = commands.finishStop;
    if (!given.ownRunsLeft)
        given.ownRunsLeft = commands.ownRunsLeft;
    if (!given.endStop)
        given.endStop = commands.endStop;
    if (!given.takeLinkUp)
        given.takeLinkUp = commands.takeLinkUp;
    if (!given.endHeldModes)
        given.endHeldModes = commands.endHeldModes;
    if (!given.hasRunningTask)
        given.hasRunningTask = commands.hasRunningTask;
    if (!given.softwareReset)
        given.softwareReset = commands.softwareReset;
    if (!given.alarmResetAll)
        given.alarmResetAll = commands.alarmResetAll;
    if (!given.runServed)
        given.runServed = commands.runServed;
    if (!given.waitSoftwareReset)
        given.waitSoftwareReset = commands.waitSoftwareReset;
    // The lambda's copy of the options also keeps the task registry alive after this function
    // returns. The application deletes the object the factory returns.
    app->setDeviceManagerFactory([options](ZKapi::IApplication *application) -> ZKTW::IDeviceManager * {
        return new DeviceApplication(application, options);
    });
}

} // namespace Composition
