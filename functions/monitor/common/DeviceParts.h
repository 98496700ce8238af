#pragma once

#include <QPointer>

class CommuNode;
class TaskManager;
class WatchTask;

namespace ZKTW {
class IDevice;
}

// The parts of a device the diagnostic windows talk to, through the application's device
// manager; null when the object has no application or the device lacks the part. GUI thread.
namespace DeviceParts {

QPointer<CommuNode> commuNode(const ZKTW::IDevice *device);
TaskManager *taskManager(const ZKTW::IDevice *device);
WatchTask *watchTask(const ZKTW::IDevice *device);

} // namespace DeviceParts
