#include "platform/settings/IniSave.h"

#include "platform/files/GuardedFile.h"
#include "platform/files/ProcessLife.h"
#include "platform/settings/IniGuard.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSysInfo>
#include <QSettings>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace IniSave {

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// "<file>.saving-<pid>-s<start>-": every name a save of this process makes beside the file
// starts so (QSettings' own temporary and lock file are named after the temporary), so what a
// killed process left is known by its number and its start time.
QString savingPrefix(const QString &target)
{
    return target + QStringLiteral(".saving-%1-s%2-").arg(::getpid()).arg(ProcessLife::ownStartTime());
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Why a write at `name` (the temporary or its folder) failed that came back without a trusted
// error code: a full disk when the code or the file system says so; otherwise unknown.
QString fullDiskCause(int error, const QString &name)
{
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return GuardedFile::reasonText(error);
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    const QString cause = GuardedFile::reasonAt(fd);
    ::close(fd);
    return cause;
}

// What the file system had free before a save began, and the process's file size limit.
struct Room
{
    qint64 freeBytes = -1; // -1: not known
    qint64 block = 4096;
    qint64 sizeLimit = -1; // -1: none
};

Room roomAt(const QString &folder)
{
    Room room;
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0) {
        room.freeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        room.block = qMax<qint64>(qint64(fs.f_frsize), 1);
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room.sizeLimit = qint64(limit.rlim_cur);
    return room;
}

// Whether `room` was too little for QSettings to write a file of about `bytes` beside the
// temporary holding the earlier text: the two at once and its lock file.
bool tooLittle(const Room &room, qint64 earlierBytes, qint64 bytes)
{
    const auto blocks = [&room](qint64 n) { return (n + room.block - 1) / room.block * room.block; };
    if (room.freeBytes >= 0 && room.freeBytes < blocks(earlierBytes) + blocks(bytes) + room.block)
        return true;
    return room.sizeLimit >= 0 && room.sizeLimit < bytes;
}

// About the size of QSettings' text of the file: the earlier text and every value set, escaped.
qint64 textBytes(const QByteArray &base, const QVariantMap &set)
{
    qint64 n = base.size();
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        n += 2 * it.key().toUtf8().size() + 4 * qMax(it.value().toString().toUtf8().size(), it.value().toByteArray().size()) + 32;
    return n;
}

// A settings file QSettings wrote whole ends with its last line's end.
bool looksWhole(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes.endsWith('\n');
}

// `cause` names no temporary: the same failure of the next try reads alike. `detail` (sizes)
// goes to the log only.
Result failed(const QString &cause, const QString &reason, const QString &detail = QString())
{
    Result r;
    r.cause = cause;
    r.why = cause + detail;
    r.reason = reason;
    return r;
}

// What stands under a lock's name, as one word for the log.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// Whether the lock file open at `fd` is held: QLockFile's holder keeps a flock on it from
// right after making it. Taken here when nobody holds it (released with the descriptor).
bool flockFree(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

Lock::Lock(const QString &path, int waitMs, const std::atomic<bool> *stop)
{
    QString target;
    GuardedFile::saveTarget(path, target);
    m_name = (target.isEmpty() ? QFileInfo(path).absoluteFilePath() : target) + QStringLiteral(".lock");
    m_file.reset(new QLockFile(m_name));
    // Short tries rather than QLockFile's own waits (a tenth of a second and growing): saves
    // of two instances take turns within a millisecond or so.
    QElapsedTimer waited;
    waited.start();
    int takenOver = 0;
    while (!(m_held = m_file->tryLock(0))) {
        if (m_file->error() == QLockFile::LockFailedError) {
            // QLockFile takes a lock without a readable owner for stale only after half a
            // minute, and one it cannot open (another user's, a folder, a link) never.
            if (takenOver < 8 && takeOver()) {
                ++takenOver;
                continue;
            }
            if (!m_why.isEmpty())
                return; // something no lock could be, left where it is
            if (waited.elapsed() > waitMs || (stop && *stop)) {
                m_busy = true;
                m_why = QStringLiteral("%1 held by another process for over %2 ms").arg(m_name).arg(waitMs);
                m_reason = QCoreApplication::translate("IniSave", "文件被另一个程序占用");
                return;
            }
            QThread::usleep(500);
            continue;
        }
        // QLockFile made its file but could not write its owner into it (a full disk, the size
        // limit) and took it away again. The lock is the file's flock: held on an empty file, as
        // every save here judges locks by it; a save that follows fails on the same disk and
        // says why itself.
        int made = 0;
        if (m_file->error() == QLockFile::UnknownError) {
            const int fd = ::open(QFile::encodeName(m_name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = fd < 0 ? errno : 0;
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_emptyFd = fd;
                m_held = true;
                return;
            }
            if (fd >= 0) {
                ::unlink(QFile::encodeName(m_name).constData());
                ::close(fd);
            } else if (errno == EEXIST) {
                continue; // another's, made meanwhile: waited for as any
            }
        }
        // Not made at all: what the folder says why.
        const QByteArray folder = QFile::encodeName(QFileInfo(m_name).absolutePath());
        int error = m_file->error() == QLockFile::PermissionError ? EACCES : made;
        if (::access(folder.constData(), W_OK | X_OK) != 0)
            error = errno;
        if (error == 0) {
            // Made, but its text could not be written: a full disk or the size limit.
            const Room room = roomAt(QFileInfo(m_name).absolutePath());
            if (room.sizeLimit >= 0 && room.sizeLimit < 4096)
                error = EFBIG;
            else if (room.freeBytes >= 0 && room.freeBytes < room.block)
                error = ENOSPC;
            struct statvfs fs;
            if (error == 0 && ::statvfs(folder.constData(), &fs) == 0 && fs.f_favail == 0)
                error = ENOSPC;
        }
        m_why = QStringLiteral("%1 cannot be made: %2")
                    .arg(m_name, error ? errorText(error) : QStringLiteral("the lock's text was not written"));
        m_reason = error ? GuardedFile::reasonText(error) : QString();
        return;
    }
}

bool Lock::takeOver()
{
    const QByteArray name = QFile::encodeName(m_name);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT; // gone meanwhile: the next try makes it
    if (!S_ISREG(st.st_mode)) {
        // No process holds a lock under a name that is no file: whatever it is goes, as far as
        // the folder allows (a folder only when empty).
        const int gone = S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData());
        const int error = errno;
        if (gone == 0) {
            qWarning().noquote() << "IniSave:" << m_name << "was" << kindOf(st.st_mode) << "that no process holds: taken away";
            return true;
        }
        if (error == ENOENT)
            return true;
        m_why = QStringLiteral("%1 is %2, not a lock file, and cannot be taken away: %3")
                    .arg(m_name, kindOf(st.st_mode), errorText(error));
        m_reason = QCoreApplication::translate("IniSave", "“%1”不是锁文件，且无法移除").arg(m_name);
        return false;
    }
    // Read-only suffices for the flock that tells whether a holder is there; another user's
    // file opens so too.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (!flockFree(fd))
        return false; // held
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return false;
    qint64 pid = 0;
    QString host;
    QString app;
    const bool owned = m_file->getLockInfo(&pid, &host, &app);
    if (owned) {
        // Its maker runs still (on this machine) and may hold it without a flock: left alone.
        if (host == QSysInfo::machineHostName() && ProcessLife::runs(pid))
            return false;
        if (host != QSysInfo::machineHostName() && QFileInfo(m_name).lastModified().msecsTo(QDateTime::currentDateTime()) < 30000)
            return false;
    } else {
        // Without a readable owner: its maker writes the owner within microseconds of making it.
        if (qAbs(QFileInfo(m_name).lastModified().msecsTo(QDateTime::currentDateTime())) < 1000)
            return false;
    }
    // Still the file checked above: another taker may have put a fresh lock there meanwhile.
    struct stat now;
    if (::lstat(name.constData(), &now) != 0)
        return errno == ENOENT;
    if (now.st_ino != st.st_ino || now.st_dev != st.st_dev)
        return true;
    if (::unlink(name.constData()) == 0) {
        qWarning().noquote() << "IniSave:" << m_name << "was left by"
                             << (owned ? QStringLiteral("process %1, which has ended").arg(pid)
                                       : QStringLiteral("a process killed while making it"))
                             << "and no process holds it: taken over";
        return true;
    }
    const int error = errno;
    if (error == ENOENT)
        return true;
    m_why = QStringLiteral("%1 is left by a process that has ended and cannot be taken away: %2").arg(m_name, errorText(error));
    m_reason = QCoreApplication::translate("IniSave", "无法移除遗留的锁文件“%1”：%2").arg(m_name, GuardedFile::reasonText(error));
    return false;
}

Lock::~Lock()
{
    // QLockFile unlocks (and removes the side file) when deleted. An empty lock of this save's
    // own goes while its flock still holds.
    if (m_emptyFd >= 0) {
        ::unlink(QFile::encodeName(m_name).constData());
        ::close(m_emptyFd);
    }
}

Result save(const QString &path, const QByteArray &givenBase, const QVariantMap &set, const QStringList &removed,
            bool onCurrentFile, int lockWaitMs, const std::atomic<bool> *stop)
{
    QString target;
    const GuardedFile::Status where = GuardedFile::saveTarget(path, target);
    if (where != GuardedFile::Status::Ok)
        return failed(QStringLiteral("%1: %2").arg(path, GuardedFile::describe(where)), GuardedFile::statusReason(where));
    const Lock lock(target, lockWaitMs, stop);
    if (!lock.held()) {
        Result r = failed(lock.why(), lock.reason());
        r.busy = lock.busy();
        return r;
    }
    QByteArray base = givenBase;
    if (onCurrentFile) {
        // Read under the lock: no other save can rename over the file until this one's is read back.
        const GuardedFile::Read now = GuardedFile::read(target, IniGuard::MaxFileBytes);
        if (now.ok() && IniGuard::checkBytes(now.bytes).ok())
            base = now.bytes;
    }
    const QByteArray targetName = QFile::encodeName(target);
    struct stat earlier;
    const bool existed = ::stat(targetName.constData(), &earlier) == 0;
    // A file made read-only is kept as it is (QSettings refused such a file too).
    if (existed && ::access(targetName.constData(), W_OK) != 0)
        return failed(QStringLiteral("%1 cannot be written: %2").arg(target, errorText(errno)),
                      GuardedFile::reasonText(errno));
    const QString folder = QFileInfo(target).absolutePath();
    const QString prefix = savingPrefix(target);
    const Room room = roomAt(folder);

    // The temporary, from the earlier text. Made with the kernel's mask as QSettings makes a file.
    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = prefix + QString::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        return failed(QStringLiteral("%1 cannot be written: %2").arg(folder, errorText(error)),
                      GuardedFile::reasonText(error));
    }
    const QByteArray tempName = QFile::encodeName(temp);
    const auto dropTemp = [&tempName] { ::unlink(tempName.constData()); };
    if (existed)
        ::fchmod(fd, earlier.st_mode & 07777);
    const bool based = writeAll(fd, base);
    const int writeError = based ? 0 : errno;
    const bool closed = ::close(fd) == 0;
    if (!based || !closed) {
        const int error = based ? errno : writeError;
        const QString cause = fullDiskCause(error, temp);
        dropTemp();
        return failed(QStringLiteral("%1: its temporary cannot be written: %2").arg(target, errorText(error)),
                      cause.isEmpty() ? GuardedFile::reasonText(error) : cause);
    }

    // QSettings' own text of the result. Its writes may fail without a word: checked below.
    QVariantMap values;
    int syncError = 0;
    bool refused = false;
    {
        QSettings ini(temp, QSettings::IniFormat);
        for (auto it = set.cbegin(); it != set.cend(); ++it)
            ini.setValue(it.key(), it.value());
        for (const QString &key : removed)
            ini.remove(key);
        errno = 0;
        ini.sync();
        syncError = errno;
        refused = ini.status() == QSettings::AccessError;
        for (const QString &key : ini.allKeys())
            values.insert(key, ini.value(key));
    }
    const GuardedFile::Read written = GuardedFile::read(temp, IniGuard::MaxFileBytes);
    const bool whole = written.ok() && (values.isEmpty() || (looksWhole(written.bytes) &&
                                                             IniGuard::entryLines(written.bytes) >= values.size()));
    if (refused || !whole) {
        // QSettings' commit hides the failed write's code: what the disk had says why.
        QString cause = fullDiskCause(syncError, temp);
        if (cause.isEmpty() && tooLittle(room, base.size(), qMax(qint64(written.bytes.size()) + 1, textBytes(base, set))))
            cause = GuardedFile::reasonText(ENOSPC);
        dropTemp();
        return failed(refused ? QStringLiteral("%1 cannot be written").arg(target)
                              : QStringLiteral("%1 was not written whole").arg(target),
                      cause,
                      refused ? QString()
                              : QStringLiteral(" (%1 bytes for %2 entries)").arg(written.bytes.size()).arg(values.size()));
    }
    fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    struct stat made;
    // A file system without fsync (EINVAL) holds the bytes once written.
    if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL) || ::fstat(fd, &made) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        dropTemp();
        return failed(QStringLiteral("%1: its temporary cannot be synced: %2").arg(target, errorText(error)),
                      GuardedFile::reasonText(error));
    }
    ::close(fd);

    const QByteArray kept = QFile::encodeName(prefix + QStringLiteral("kept"));
    ::unlink(kept.constData());
    const bool keeping = existed && ::link(targetName.constData(), kept.constData()) == 0;
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int error = errno;
        dropTemp();
        if (keeping)
            ::unlink(kept.constData());
        return failed(QStringLiteral("%1 cannot be replaced: %2").arg(target, errorText(error)),
                      GuardedFile::reasonText(error));
    }
    // Checked through one descriptor: what it reads is the file this save renamed there, unless
    // a writer that takes no lock replaced it since. That one's file is newer than this save's
    // and is neither checked nor replaced.
    QFile back;
    struct stat now;
    const bool opened = GuardedFile::open(target, IniGuard::MaxFileBytes, back) == GuardedFile::Status::Ok;
    const bool ours = opened && ::fstat(back.handle(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino;
    if (!opened || (ours && back.readAll() != written.bytes)) {
        const bool restored = keeping && ::rename(kept.constData(), targetName.constData()) == 0;
        return failed(QStringLiteral("%1 read back other bytes than were written%2")
                          .arg(target, restored ? QString() : QStringLiteral("; the earlier file could not be put back")),
                      QString());
    }
    if (keeping)
        ::unlink(kept.constData());
    Result r;
    r.ok = true;
    r.values = values;
    r.bytes = written.bytes;
    return r;
}

QStringList cleanUp(const QString &path)
{
    QStringList notes;
    QString target;
    if (GuardedFile::saveTarget(path, target) != GuardedFile::Status::Ok)
        return notes; // no file of ours: the settings guard deals with what is there
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".saving-");
    QStringList kept;
    for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
        bool number = false;
        const qint64 pid = parts.value(0).toLongLong(&number);
        // "s<start>" after the number: the start time of the process that made it.
        qint64 started = -1;
        if (parts.size() > 2 && parts.at(1).startsWith(QLatin1Char('s'))) {
            bool timed = false;
            started = parts.at(1).mid(1).toLongLong(&timed);
            if (!timed)
                started = -1;
        }
        // A save of another process still running; this process saves nothing yet.
        if (number && pid > 0 && pid != ::getpid() && ProcessLife::runs(pid, started))
            continue;
        if (name.endsWith(QLatin1String("-kept")))
            kept.append(folder.filePath(name));
        else
            QFile::remove(folder.filePath(name));
    }
    // The earlier file's second name under the name ".before-sync".
    if (QFileInfo(target + QStringLiteral(".before-sync")).isFile())
        kept.append(target + QStringLiteral(".before-sync"));
    for (const QString &copy : kept) {
        const GuardedFile::Read now = GuardedFile::read(target, IniGuard::MaxFileBytes);
        const GuardedFile::Read earlier = GuardedFile::read(copy, IniGuard::MaxFileBytes);
        const bool lost = now.status == GuardedFile::Status::Missing || (now.ok() && !looksWhole(now.bytes));
        if (lost && earlier.ok() && looksWhole(earlier.bytes) &&
            ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) == 0) {
            notes.append(QStringLiteral("%1 was not whole after a save that did not end: the earlier file kept as %2 "
                                        "was put back")
                             .arg(target, copy));
            continue;
        }
        QFile::remove(copy);
    }
    return notes;
}

} // namespace IniSave
