#pragma once

#include <QPointer>

class CommuNode;
class DeviceModel;
class FuncManager;
class TaskManager;

// One device of the project. All members are null in a fresh record; a record stays in the
// project with null members when no database entry fits its drive. The node owns the link;
// the plug-in owns the record and what it points to.
struct S_DeviceNode
{
    QPointer<CommuNode> commuNode;
    DeviceModel *model = nullptr;
    TaskManager *taskManager = nullptr;
    FuncManager *funcManager = nullptr;
};
