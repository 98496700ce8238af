#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Names that are no regular file, for tests of what readers and savers refuse. A "device" for
// a save is a node made inside the test's own temporary folder (the null device's numbers): a
// save that wrongly replaced or wrote into it would harm only that folder, never the machine's
// /dev. Links to /dev/null serve only where nothing is ever saved. Any thread.
namespace hostile {

// False where the test may not make device nodes (not root): the caller skips that case.
inline bool makeDeviceNode(const QString &path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// The name itself (a link is not followed) is a character device.
inline bool isCharDevice(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The name itself is a FIFO.
inline bool isFifo(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace hostile
