#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The one way a file named from outside (a setting, a dialog, a folder scan) is opened for
// reading. Only a regular file is opened, and only when it is no larger than the caller's bound:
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

// A short English text for logs ("not a regular file").
QString describe(Status status);

} // namespace GuardedFile
