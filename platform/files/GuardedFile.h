#pragma once

#include <QByteArray>
#include <QString>

#include <QIODevice>

class QFile;
class QSaveFile;

// The one way a file named from outside (a setting, a dialog, a folder scan) is opened for
// reading, and the one way a named file is saved. Only a regular file is opened, and only when it is no larger than the caller's bound:
// a FIFO would block the reader for ever, a device would read without end, a huge file would
// take the memory. The name is opened without blocking (a FIFO returns at once) and checked on
// the opened descriptor, so nothing can be swapped in between. Links are followed. Compiled-in
// resources (":/...") are opened as they are. Blocking file I/O in the caller's thread; any
// thread.
namespace GuardedFile {

enum class Status {
    Ok,
    Missing,    // no such file
    NotRegular, // a FIFO, a device, a folder, a socket
    TooLarge,   // larger than the bound
    Unreadable, // no right to read it, or an I/O error
    Unwritable, // a save that could not be opened, written or committed
};

struct Read
{
    Status status = Status::Missing;
    QByteArray bytes; // empty unless ok()
    bool ok() const { return status == Status::Ok; }
};

// Opens `file` (not open yet) read-only on the named file when the file passes the checks.
// `size` receives the size found by the check.
Status open(const QString &path, qint64 maxBytes, QFile &file, qint64 *size = nullptr);

// The whole file, at most maxBytes (a file that grew past the bound meanwhile is TooLarge).
// Whole-file reads go up to 1 GiB; larger files are read through open().
Read read(const QString &path, qint64 maxBytes);

// At most `limit` bytes from the start of a file of at most maxBytes.
Read readHead(const QString &path, qint64 maxBytes, qint64 limit);

// Where a save to `path` goes: each link followed (as QSaveFile would) until a name that is no
// link. `resolved` gets that name; Ok when it is a regular file or not there yet, NotRegular when
// it is anything else or the links loop, Unwritable when a link cannot be read.
Status saveTarget(const QString &path, QString &resolved);

// Opens `file` (not open yet) for a save to `path`. QSaveFile follows links and renames its
// temporary over whatever they end at, so a link onto a device would replace the device node
// and a plain write would go into the device: the links are resolved here, and only a regular
// file or a name not there yet is saved to (the resolved name, without QSaveFile's direct-write
// fallback). Anything else (a device, a FIFO, a folder, a socket, a loop of links) is refused
// with NotRegular and a log line, and nothing is written. Unwritable when the open fails.
Status openForSave(QSaveFile &file, const QString &path, QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Ends a save opened by openForSave: Ok only when every byte written reached the file (the
// device's buffer flushed without error, the data synced, the size on disk at least what was
// written) and the file was renamed into place. QSaveFile alone buffers small writes and its
// commit() reports success when the flush inside it failed (a full disk left an empty file).
// Otherwise the temporary is dropped, the target keeps its earlier content, a log line names
// the cause and Unwritable is returned. The file is closed either way. `streamed` false: the
// caller's stream into the file failed already (a short write), so the save fails as well.
Status commitSave(QSaveFile &file, bool streamed = true);

// The whole file through openForSave and commitSave: complete, or the old file left as it was.
Status saveWhole(const QString &path, const QByteArray &bytes);

// Renames the name itself to "<path><suffix>" (replacing an older one there): a link is moved,
// never what it points to, and nothing is copied or written, so it works on a full disk and
// never blocks on a FIFO. True when the name is gone from `path`.
bool moveAside(const QString &path, const QString &suffix);

// A short English text for logs ("not a regular file").
QString describe(Status status);

// Why the last save of the calling thread through openForSave, commitSave or saveWhole failed, in
// the user's words (reasonText); empty after a save that succeeded or when the cause is unknown.
QString lastFailure();

// The user's words for the cause of a failed write: "磁盘空间不足" when the disk is full or the
// file reached the size the system allows (ENOSPC, EFBIG, EDQUOT), else the system's text.
QString reasonText(int error);

// The user's words for a save refused before any write: "不是普通文件" for a name that holds no
// regular file (a device, a FIFO, a folder, a loop of links); empty for the other states.
QString statusReason(Status status);

// The cause of a write into the open descriptor `fd` that failed without an error code: a full
// disk when its file system has no free block left or the file reached the process's size
// limit; empty otherwise.
QString reasonAt(int fd);

// What the user reads when a save failed: `head`, the window's own words saying that saving
// failed, then why when known ("参数表文件保存失败!（磁盘空间不足）").
QString failureText(const QString &head, const QString &why);

} // namespace GuardedFile
