#pragma once

#include <QtGlobal>

// Whether the process that made a file still runs. A process id alone does not say so: ids are
// handed out again (they wrap at a few ten thousands), so a file of a process that ended may
// name a process that started since. The kernel's start time of a process (ticks since boot,
// /proc/<pid>/stat) tells the two apart. Pure functions; any thread.
namespace ProcessLife {

// The start time of process `pid` in clock ticks since boot; -1 when it does not run or the
// system does not tell.
qint64 startTime(qint64 pid);

// This process's start time, as startTime gives it for this process.
qint64 ownStartTime();

// Whether process `pid` runs and is the one that started at `started` (-1: not known, the
// process id alone decides).
bool runs(qint64 pid, qint64 started = -1);

} // namespace ProcessLife
