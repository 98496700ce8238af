#pragma once

// Waits on a task's run steps instead of on time: a loaded machine runs fewer steps in a given
// time, never fewer steps than these waits count. GUI thread.

#include "tasks/core/TaskManager.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <functional>

namespace tasksteps {

// Run steps completed by the thread that runs `taskId` on `axis` (-1: a device-wide task);
// -1 when no thread runs it or its record is busy.
inline int completed(TaskManager *manager, int taskId, int axis)
{
    if (!manager)
        return -1;
    const S_TaskManagerState s = manager->getThreadStates();
    QList<S_TaskThreadState> records{s.watch, s.trace};
    records << s.channelA << s.channelB;
    for (const S_TaskThreadState &r : qAsConst(records))
        if (r.task == taskId && r.axis == axis)
            return r.steps;
    return -1;
}

// Waits until that thread completed `n` more steps than when called, so at least n - 1 whole
// steps began after the call; `each` runs on every look (e.g. to collect results). False when
// the task's thread stopped first or nothing came within the (generous) time-out.
inline bool pass(TaskManager *manager, int taskId, int axis, int n, const std::function<void()> &each = {},
                 int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    int from = completed(manager, taskId, axis);
    while (from < 0 && !deadline.hasExpired()) { // a busy record is read again
        QTest::qWait(5);
        from = completed(manager, taskId, axis);
    }
    if (from < 0)
        return false;
    int misses = 0;
    while (!deadline.hasExpired()) {
        if (each)
            each();
        const int now = completed(manager, taskId, axis);
        if (now >= from + n)
            return true;
        // A record read busy is retried; the thread given another task ends the wait.
        if (now < 0 && ++misses > 200)
            return false;
        if (now >= 0)
            misses = 0;
        QTest::qWait(10);
    }
    return false;
}

// A task's status record taken once its lock was free: a run step holding the lock longer than
// the 10 ms a copy tries (a busy machine) yields the empty record.
template <class Read>
auto statusOnceFree(Read read)
{
    bool ok = false;
    auto status = read(&ok);
    for (QDeadlineTimer deadline(10000); !ok && !deadline.hasExpired(); status = read(&ok))
        QTest::qWait(5);
    return status;
}

} // namespace tasksteps
