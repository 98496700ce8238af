#pragma once

// What the task-driven panels' tests read back from the simulated drive and the task manager.
// GUI thread.

#include "tasks/core/TaskManager.h"
#include "tests/support/SimDrive.h"

#include <QStringList>

namespace jogtasks {

// Operation-area writes of the axis since frame `from`, as "index=value" (both hex).
inline QStringList opWrites(const SimDrive &drive, int axis, int from)
{
    QStringList out;
    for (const SimAccess &a : drive.accessesSince(from))
        if (a.axis == axis && a.write && a.area == RegArea_Op)
            out << QStringLiteral("%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16);
    return out;
}

// True once no axis's channel A counts as busy: an ended thread's finish is handled queued.
inline bool channelsAFree(TaskManager *tasks)
{
    const S_TaskManagerState s = tasks->getThreadStates();
    for (const S_TaskThreadState &channel : s.channelA)
        if (channel.running)
            return false;
    return true;
}

} // namespace jogtasks
