/*
 * Looks up a device's communication node, task manager and monitor task. The lookups walk from the
 * device to its application and on to the device manager, then ask for the part by device index; a
 * null on the way ends them with null, so callers test just the result.
 */
#include "functions/monitor/common/DeviceParts.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"

namespace DeviceParts {

namespace {

ZKTW::IDeviceManager *devices(const ZKTW::IDevice *device)
{
    ZKapi::IApplication *a = device ? device->application() : nullptr;
    return a ? a->deviceManager() : nullptr;
}

} // namespace

QPointer<CommuNode> commuNode(const ZKTW::IDevice *device)
{
    ZKTW::IDeviceManager *m = devices(device);
    return m ? m->getCommuNode(device->deviceIndex()) : QPointer<CommuNode>();
}

TaskManager *taskManager(const ZKTW::IDevice *device)
{
    ZKTW::IDeviceManager *m = devices(device);
    return m ? m->getTaskManager(device->deviceIndex()) : nullptr;
}

WatchTask *watchTask(const ZKTW::IDevice *device)
{
    TaskManager *tasks = taskManager(device);
    // The cast also gives null when the task under that id is not a WatchTask.
    return tasks ? qobject_cast<WatchTask *>(tasks->getTask(Task_Monitor)) : nullptr;
}

} // namespace DeviceParts
