/*
 * Mounts a writable tmpfs over a temporary folder, lets the caller's function fill it, then
 * remounts it read-only. A step that fails stores its reason, which makes ready() false.
 */
#include "tests/support/ReadOnlyFolder.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

ReadOnlyFolder::ReadOnlyFolder(const std::function<void(const QString &folder)> &fill)
{
    if (!m_dir.isValid()) {
        m_skipReason = QStringLiteral("no temporary folder");
        return;
    }
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("a read-only file system needs the right to mount (root)");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
        m_skipReason = QStringLiteral("tmpfs cannot be mounted here (%1)").arg(QString::fromLocal8Bit(::strerror(errno)));
        return;
    }
    // Set before the remount, so the destructor unmounts even when that fails.
    m_mounted = true;
    if (fill)
        fill(m_dir.path());
    // Has to follow fill, as nothing can be added afterwards; nosuid and nodev are given again
    // because a remount replaces the flags.
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=1m") != 0)
        m_skipReason = QStringLiteral("tmpfs cannot be made read-only here (%1)").arg(QString::fromLocal8Bit(::strerror(errno)));
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}
