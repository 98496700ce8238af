#pragma once

#include "device/functions/HeldModeEnd.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <functional>

class TaskManager;

// What a device's own actions (link switch, software reset, alarm reset) and its function
// registry ask of the device's task manager. The task framework is built on this library, so
// the composition root, which links both, fills these with the task manager's operations.
// A missing hook answers as a device without tasks: nothing to stop, nothing running, and a
// command that could not be sent. GUI thread, but for finishStop.
struct DeviceTaskCommands
{
    // Ends every running task (keepMonitor leaves the monitor task running); answers the axes
    // whose end the drive did not confirm.
    std::function<QStringList(TaskManager *manager, bool keepMonitor)> stopAllTask;
    // The stop phase: beginStop asks every running task to end (no wait) and refuses starts
    // until endStop; finishStop (any thread) waits for the task threads until the deadline and
    // sends the end writes, answering what did not end in time; ownRunsLeft (no wait) names the
    // tasks whose own pooled work still runs.
    std::function<void(TaskManager *manager)> beginStop;
    std::function<QStringList(TaskManager *manager, QDeadlineTimer deadline)> finishStop;
    std::function<QStringList(TaskManager *manager)> ownRunsLeft;
    std::function<void(TaskManager *manager)> endStop;
    // A link that came online while the device stops: takeLinkUp answers true once for it, and
    // endHeldModes (any thread) then ends what the drive holds, the tasks' modes and the
    // functions' modes given, answering what it could not; `ended` gets one line per mode
    // whose end the drive confirmed.
    std::function<bool(TaskManager *manager)> takeLinkUp;
    std::function<QStringList(TaskManager *manager, QDeadlineTimer deadline, const QList<HeldModeEnd> &functionModes,
                              QStringList *ended)>
        endHeldModes;
    // True when a task runs; its names go to runningNames (one per running task).
    std::function<bool(TaskManager *manager, QStringList *runningNames)> hasRunningTask;
    // One-shot commands; true when every write was answered.
    std::function<bool(TaskManager *manager)> softwareReset;
    std::function<bool(TaskManager *manager)> alarmResetAll;
    // Runs a user's action of several waited calls off the GUI thread while that thread serves
    // events but no user input; answers `work`'s result, `gone` when a close deleted the manager
    // meanwhile. Missing, `work` runs in place.
    std::function<int(TaskManager *manager, const std::function<int()> &work, int gone)> runServed;
    // After softwareReset: waits (processing events) for the drive to leave the link and come
    // back; answers the text of the result box, empty when close, exit or the link switch
    // ended the wait (the manager may be gone then).
    std::function<QString(TaskManager *manager)> waitSoftwareReset;
};
