/*
 * Makes writes fail for want of room, either by filling a small mounted tmpfs or by lowering the
 * process's file-size limit. The constructor prepares the folder or records why it cannot, fill()
 * takes the room away and release() gives it back. m_filled pairs those two, so a repeated call
 * does nothing.
 */
#include "tests/support/FullDisk.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char kFiller[] = ".filler";

} // namespace

FullDisk::FullDisk(Kind kind) : m_kind(kind)
{
    if (!m_dir.isValid()) {
        m_skipReason = QStringLiteral("no temporary folder");
        return;
    }
    if (kind != Tmpfs)
        return;
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("a full tmpfs needs the right to mount (root); the size-limit rows cover the failure");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
        m_skipReason = QStringLiteral("tmpfs cannot be mounted here (%1); the size-limit rows cover the failure")
                           .arg(QString::fromLocal8Bit(::strerror(errno)));
        return;
    }
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    // The size limit is process-wide and must not outlive the object; the unmount has to come
    // before m_dir's destructor removes the folder.
    release();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void FullDisk::fill(qint64 room)
{
    if (!ready() || m_filled)
        return;
    m_filled = true;
    if (m_kind == SizeCap) {
        // Ignored before the limit drops, since SIGXFSZ ends the process by default; release()
        // undoes the two in reverse order.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        rlimit none = m_oldLimit;
        // Only the soft limit moves, so release() can raise it again without root.
        none.rlim_cur = rlim_t(room);
        ::setrlimit(RLIMIT_FSIZE, &none);
        return;
    }
    // Write until the file system refuses: then not one more byte fits.
    const int fd = ::open(QFile::encodeName(m_dir.filePath(QLatin1String(kFiller))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char block[4096];
    std::memset(block, 'f', sizeof block);
    off_t written = 0;
    // A refused block is halved, from 4096 down to 1, to use up the last bytes; a refused single
    // byte makes size 0 and ends the loop.
    for (size_t size = sizeof block; size > 0;) {
        const ssize_t n = ::write(fd, block, size);
        if (n < 0)
            size /= 2;
        else
            written += n;
    }
    if (room > 0)
        ::ftruncate(fd, written > room ? written - room : 0);
    ::close(fd);
}

void FullDisk::release()
{
    if (!m_filled)
        return;
    m_filled = false;
    if (m_kind == SizeCap) {
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldHandler);
        return;
    }
    QFile::remove(m_dir.filePath(QLatin1String(kFiller)));
}
