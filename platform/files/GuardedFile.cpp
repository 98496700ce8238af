/*
 * Reads and saves files by path, accepting regular files and refusing devices, FIFOs and folders;
 * Qt resources can be read but not saved to. A save runs openForSave, the caller's writes, then
 * commitSave, which checks that the bytes reached the disk before the temporary replaces the
 * target, so a failure leaves the earlier file as it was. saveWhole does all three steps for one
 * buffer. Reads go through open, which checks the opened descriptor, and then through readHead's
 * bounded loop. The cause of a failed save is kept per thread, so it must be fetched on the saving
 * thread before its next save.
 */
#include "platform/files/GuardedFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace GuardedFile {

namespace {

// Whole-file reads stay well inside a QByteArray.
constexpr qint64 kMaxReadBytes = qint64(1) << 30;

bool isResource(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

// A resource has no descriptor to fstat, so the checks that open() makes on a descriptor are made
// here through QFileInfo.
Status openResource(const QString &path, qint64 maxBytes, QFile &file, qint64 *size)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Status::Missing;
    if (!info.isFile())
        return Status::NotRegular;
    if (info.size() > maxBytes)
        return Status::TooLarge;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Unreadable;
    if (size)
        *size = info.size();
    return Status::Ok;
}

// Why the calling thread's last save failed, for the window that shows it.
thread_local QString t_lastFailure;

// A file size limit and a used-up quota count as a full disk too, so the user reads one message
// for all three.
bool isFullDisk(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// The cause of a failed open, write or commit of `file`: a full disk when the error code taken
// right after the failing call, Qt's text of it or the file system says so (a short write sets no
// code), else Qt's text, else the code's.
QString reasonOf(const QFileDevice &file, int error, int fd)
{
    if (isFullDisk(error))
        return reasonText(error);
    const bool said = file.error() != QFileDevice::NoError;
    if (said) {
        // Qt may keep only the text of an earlier error after errno has changed; comparing that
        // text with the text of each full-disk code recovers the cause.
        for (int full : {ENOSPC, EFBIG, EDQUOT})
            if (file.errorString() == qt_error_string(full))
                return reasonText(full);
    }
    const QString filled = fd >= 0 ? reasonAt(fd) : QString();
    if (!filled.isEmpty())
        return filled;
    // Qt's own text unless it is its word for none (a temporary's failed open says no more).
    if (said && (error == 0 || file.errorString() != QIODevice::tr("Unknown error")))
        return file.errorString();
    return reasonText(error);
}

// The log's words for a failed save: the cause the user reads, with Qt's or the system's text
// beside it unless that says no more than "Unknown error".
QString causeForLog(const QString &why, const QString &reason)
{
    if (reason.isEmpty() || reason == why)
        return why;
    if (why.isEmpty() || why == QIODevice::tr("Unknown error"))
        return reason;
    // With why "No space left on device" and reason "磁盘空间不足" the log reads "磁盘空间不足 (No space left
    // on device)".
    return QStringLiteral("%1 (%2)").arg(reason, why);
}

} // namespace

// Follows links by hand to the name that will really be replaced, and sets `resolved` on every
// return so that a refusal can name it. For /a/link pointing to ../b/x, the target is joined to /a
// and cleaned, giving /b/x, which is examined in the next round.
Status saveTarget(const QString &path, QString &resolved)
{
    QString name = QFileInfo(path).absoluteFilePath();
    // The bound ends a cycle of links, which then counts as not a regular file.
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray encoded = QFile::encodeName(name);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0) {
            resolved = name;
            // A name that does not exist yet is a valid target, also at the end of a link: the
            // save creates it.
            return errno == ENOENT ? Status::Ok : Status::Unwritable;
        }
        if (S_ISREG(st.st_mode)) {
            resolved = name;
            return Status::Ok;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = name;
            return Status::NotRegular;
        }
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        // readlink neither terminates the text nor reports a cut, so a completely filled buffer is
        // taken as a truncated target and refused.
        if (n <= 0 || n >= target.size()) {
            resolved = name;
            return Status::Unwritable;
        }
        target.truncate(int(n));
        name = QDir::cleanPath(QFileInfo(name).absoluteDir().absoluteFilePath(QFile::decodeName(target)));
    }
    resolved = name;
    return Status::NotRegular;
}

namespace {

bool isRegularOrAbsent(const QString &name)
{
    struct stat st;
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

} // namespace

// On Ok the file is open on a temporary and the caller must finish with commitSave on the same
// thread. On any other status there is nothing to commit.
Status openForSave(QSaveFile &file, const QString &path, QIODevice::OpenMode mode)
{
    t_lastFailure.clear();
    if (path.isEmpty() || isResource(path))
        return Status::Unwritable;
    QString resolved;
    Status status = saveTarget(path, resolved);
    if (status == Status::Ok) {
        file.setFileName(resolved);
        // With the fallback on, QSaveFile could write straight into the target when the folder
        // takes no temporary, and a failure midway would destroy the earlier file.
        file.setDirectWriteFallback(false);
        // Cleared so that reasonOf cannot take a code left by an earlier call for the cause of
        // this one.
        errno = 0;
        if (!file.open(mode | QIODevice::WriteOnly)) {
            t_lastFailure = reasonOf(file, errno, -1);
            return Status::Unwritable;
        }
        // Swapped for something else since the check: the save goes nowhere.
        if (!isRegularOrAbsent(resolved)) {
            file.cancelWriting();
            file.commit(); // drops the temporary
            status = Status::NotRegular;
        }
    }
    if (status == Status::NotRegular)
        qWarning().noquote() << "Save to" << path << "refused:" << resolved << "is not a regular file";
    if (status != Status::Ok && t_lastFailure.isEmpty())
        t_lastFailure = statusReason(status);
    return status;
}

// The order matters: flush moves Qt's buffer to the system, fsync brings it to the disk, the size
// is compared, and only then does commit() rename the temporary over the target. `streamed` false
// means the caller's writer did not deliver everything, so the save fails even if the file shows
// no error.
Status commitSave(QSaveFile &file, bool streamed)
{
    if (!file.isOpen()) {
        if (t_lastFailure.isEmpty())
            t_lastFailure = reasonOf(file, 0, -1);
        return Status::Unwritable;
    }
    QString why;
    QString reason;
    const int fd = file.handle();
    errno = 0;
    if (!streamed && file.error() == QFileDevice::NoError) {
        // A short write sets no error on the file: what the file system shows says why.
        why = QStringLiteral("the data was not written whole");
        reason = reasonOf(file, 0, fd);
    } else if (file.error() != QFileDevice::NoError || !file.flush() || file.error() != QFileDevice::NoError) {
        // Stays 0 when the error came from an earlier write; the cause is then sought in Qt's text
        // and the file system.
        const int error = errno;
        why = file.errorString();
        reason = reasonOf(file, error, fd);
    } else {
        struct stat st;
        // A file system without fsync (EINVAL) holds the bytes once written.
        if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) {
            const int error = errno;
            why = QString::fromLocal8Bit(::strerror(error));
            reason = isFullDisk(error) ? reasonText(error) : reasonOf(file, error, fd);
        } else if (::fstat(fd, &st) != 0) {
            why = QString::fromLocal8Bit(::strerror(errno));
        } else if (qint64(st.st_size) < file.pos()) {
            why = QStringLiteral("%1 of %2 bytes on disk").arg(qint64(st.st_size)).arg(file.pos());
            reason = reasonAt(fd);
        }
    }
    if (why.isEmpty()) {
        errno = 0;
        if (file.commit()) {
            t_lastFailure.clear();
            return Status::Ok;
        }
        const int error = errno;
        why = file.errorString();
        reason = reasonOf(file, error, -1);
    }
    // Still open when a check above failed; a failed commit() has already closed it. After
    // cancelWriting(), commit() deletes the temporary instead of renaming it.
    if (file.isOpen()) {
        file.cancelWriting();
        file.commit(); // drops the temporary
    }
    t_lastFailure = reason;
    qWarning().noquote() << "Save to" << file.fileName() << "failed:" << causeForLog(why, reason)
                         << "(the earlier file is kept)";
    return Status::Unwritable;
}

Status saveWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file;
    const Status status = openForSave(file, path, QIODevice::WriteOnly | QIODevice::Truncate);
    if (status != Status::Ok)
        return status;
    errno = 0;
    // Writes are buffered, so a small one can succeed here and fail only at the flush in
    // commitSave.
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        t_lastFailure = reasonOf(file, error, file.handle());
        qWarning().noquote() << "Save to" << file.fileName() << "failed:"
                             << causeForLog(file.errorString(), t_lastFailure) << "(the earlier file is kept)";
        file.cancelWriting();
        file.commit();
        return Status::Unwritable;
    }
    return commitSave(file);
}

bool moveAside(const QString &path, const QString &suffix)
{
    const QString aside = path + suffix;
    const QFileInfo old(aside);
    // isSymLink() is asked separately because exists() follows links and is false for a dangling
    // one. A real folder is left alone, and renaming a file onto it fails.
    if (old.isSymLink() || (old.exists() && !old.isDir()))
        QFile::remove(aside);
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
}

Status open(const QString &path, qint64 maxBytes, QFile &file, qint64 *size)
{
    if (path.isEmpty())
        return Status::Missing;
    if (isResource(path))
        return openResource(path, maxBytes, file, size);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
    // checked. Type and size are then taken from the descriptor, so swapping the path afterwards
    // changes nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return Status::NotRegular; // links that end in no file at all
        return errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Status::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::NotRegular;
    }
    if (qint64(st.st_size) > maxBytes) {
        ::close(fd);
        return Status::TooLarge;
    }
    // From here the QFile owns the descriptor and closes it; when this open fails, it must still
    // be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::Unreadable;
    }
    if (size)
        *size = qint64(st.st_size);
    return Status::Ok;
}

// Returns at most `limit` bytes of a file that may hold at most `maxBytes`: with 100 and a limit
// of 16, an 80-byte file yields its first 16 bytes and a 5000-byte file is TooLarge. `bytes` is
// filled only on success.
Read readHead(const QString &path, qint64 maxBytes, qint64 limit)
{
    Read out;
    QFile file;
    qint64 size = 0;
    out.status = open(path, maxBytes, file, &size);
    if (out.status != Status::Ok)
        return out;
    // One byte more than allowed shows a file that grew since the check.
    const qint64 want = qMin(limit, maxBytes < kMaxReadBytes ? maxBytes + 1 : kMaxReadBytes);
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(qMin(size, want), 64 << 20)));
    // When the 1 GiB cap decides the amount, a larger file is refused rather than returned cut.
    if (size > want && want == kMaxReadBytes) {
        out.status = Status::TooLarge;
        return out;
    }
    char chunk[64 * 1024];
    // Reads to the end of the file, not to the reported size, so files that report size 0, as many
    // under /proc do, still give their content.
    while (bytes.size() < want) {
        const qint64 n = file.read(chunk, qMin<qint64>(sizeof chunk, want - bytes.size()));
        if (n < 0) {
            out.status = Status::Unreadable;
            return out;
        }
        if (n == 0)
            break;
        bytes.append(chunk, int(n));
    }
    if (bytes.size() > maxBytes) {
        out.status = Status::TooLarge;
        return out;
    }
    out.bytes = bytes;
    return out;
}

Read read(const QString &path, qint64 maxBytes)
{
    // The extra byte exposes growth: with maxBytes 100, a file that has grown to 150 yields 101
    // bytes, which readHead turns into TooLarge.
    return readHead(path, maxBytes, maxBytes + 1);
}

QString describe(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::Missing:
        return QStringLiteral("missing");
    case Status::NotRegular:
        return QStringLiteral("not a regular file");
    case Status::TooLarge:
        return QStringLiteral("too large");
    case Status::Unreadable:
        return QStringLiteral("unreadable");
    case Status::Unwritable:
        return QStringLiteral("cannot be written");
    }
    return QString();
}

// Empty after a successful save, and also when a failure has no known cause.
QString lastFailure()
{
    return t_lastFailure;
}

QString reasonText(int error)
{
    if (isFullDisk(error))
        return QCoreApplication::translate("GuardedFile", "磁盘空间不足");
    return error != 0 ? qt_error_string(error) : QString();
}

QString statusReason(Status status)
{
    return status == Status::NotRegular ? QCoreApplication::translate("GuardedFile", "不是普通文件") : QString();
}

// Looks for a lasting condition that explains a failed write: no blocks left for ordinary users,
// or a file already at the process's size limit. Empty when neither holds.
QString reasonAt(int fd)
{
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0)
        return reasonText(ENOSPC);
    struct stat st;
    rlimit limit{};
    if (::fstat(fd, &st) == 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(st.st_size) >= limit.rlim_cur)
        return reasonText(EFBIG);
    return QString();
}

// "保存失败" with "磁盘空间不足" gives "保存失败（磁盘空间不足）"; an unknown cause leaves the head without brackets.
QString failureText(const QString &head, const QString &why)
{
    return why.isEmpty() ? head : QStringLiteral("%1（%2）").arg(head, why);
}

} // namespace GuardedFile
