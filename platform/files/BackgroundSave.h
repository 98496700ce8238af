#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

namespace ZKfile {

// Writes `data` as the whole of `path` through the guarded save (never onto a device or FIFO):
// the complete file or none. Runs in the calling thread; false when the file could not be opened, written or committed,
// or its bytes did not reach the disk (the earlier file then stays as it was).
bool saveWhole(const QString &path, const QByteArray &data);

using Writer = std::function<bool(const QString &path, const QByteArray &data)>;
// `why`: the cause of a failure in the user's words (GuardedFile::lastFailure on the worker
// right after the work), empty when unknown or ok.
using Done = std::function<void(bool ok, const QString &why)>;

// Runs `writer` (saveWhole unless given) on the file workers' pool, so that the file
// system's commit never holds the calling (GUI) thread; then `done` runs in `context`'s
// thread, unless `context` is gone by then. Call it from `context`'s thread.
void saveInBackground(const QString &path, const QByteArray &data, QObject *context, Done done,
                      Writer writer = Writer());

// Runs `work` on the file workers' pool, then `done` in `context`'s thread unless `context`
// is gone by then. `work` must own or share everything it touches. Call it from `context`'s
// thread.
void runInBackground(QObject *context, std::function<bool()> work, Done done);

// Waits up to `ms` for every file work started above to end; true when none runs. For the
// application's end, which does not otherwise wait for them. Any thread.
bool waitForBackgroundWork(int ms);

} // namespace ZKfile
