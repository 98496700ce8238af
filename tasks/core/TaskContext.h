#pragma once

#include <QList>
#include <QPointer>

#include <functional>

class CommuNode;
class ServoModel;
class TaskManager;

// The parts of one device that its task manager and tasks work with: the drive link, the
// register model the axis count comes from, and the Pn indexes the parameter view shows
// (read once at link-up). Any part may be missing; tasks then have nothing to talk to.
struct TaskDeviceParts
{
    QPointer<CommuNode> commuNode;
    QPointer<ServoModel> servoModel;
    std::function<QList<quint32>()> visiblePnIndexes;
};

// What every task is constructed with: its device and the manager that owns it.
struct TaskContext
{
    int deviceIndex = 0;
    QObject *app = nullptr;
    TaskManager *manager = nullptr;
};
