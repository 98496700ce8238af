#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Checks INI settings files before QSettings reads them. QSettings rebuilds a value written as
// "@Variant(...)" or "@DateTime(...)" from the bytes in it, and a size in those bytes can ask
// for more memory than exists: QtCore throws std::bad_alloc, Qt's GUI types dereference the
// null they get instead, and the process ends either way. So every such value is found the way
// QSettings finds it (its line, quote and escape rules, list items included) and its bytes are
// walked before Qt sees them: each size or count must fit the bytes that follow, nesting is
// bounded, and only value types a settings file can hold are let through (no GUI, user or
// pointer types). A name that is no regular file (a FIFO would block the reader for ever, a
// device would read without end) or a file far larger than any settings file is not read at
// all. Pure functions over the file they are given; any thread.
namespace IniGuard {

// Larger settings files are refused unread.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

struct Check
{
    bool exists = false;
    bool regularFile = true; // false: a FIFO, a device, a folder, a dangling link...
    bool tooLarge = false;
    QStringList unreadable;  // "section/key" of each entry QSettings cannot read safely
    QStringList reasons;     // why, one per unreadable entry
    QList<int> lines;        // the line each starts on (from 1), one per unreadable entry
    bool ok() const { return regularFile && !tooLarge && unreadable.isEmpty(); }
};

// A missing file is fine (ok() and !exists).
Check check(const QString &iniFile);
// The same check on the bytes of a settings file.
Check checkBytes(const QByteArray &bytes);

// Why the serialized value (the bytes after "@Variant(" or "@DateTime(") cannot be read
// safely; empty when it can. `dateTimeForm`: the "@DateTime(" stream form.
QString variantProblem(const QByteArray &bytes, bool dateTimeForm = false);

// The first line of a settings file that QSettings' INI reader takes for nothing it knows:
// neither an entry ("key=value"), a section ("[name]") nor a comment, or a section without its
// "]", or a "#" comment that a quote or an escaped line end carries on over the lines after it
// (QSettings passes over those lines with it). QSettings reports such a file as badly formed. What
// it reads around without losing an entry is fine: a UTF-8 byte-order mark, comment lines (";"
// and, as QSettings passes over them, "#" lines without "="), blank lines, and LF, CRLF or CR line
// ends, mixed or not.
struct LineProblem
{
    int line = 0;   // from 1; 0: every line is fine
    QString reason; // in the user's words
};
LineProblem formatProblem(const QByteArray &bytes);

// For a file whose every value is one line of text (a key scheme): the first entry whose value a
// quote left open or an escaped line end carries on over the next lines (QSettings takes those
// lines into the value, and their entries with them), or the first NUL byte (QSettings ends the
// value there, or reads it as an empty one). line 0: neither.
LineProblem oneLineProblem(const QByteArray &bytes);

// The name of the encoding of a text QSettings' INI reader cannot read, as its byte-order mark
// or its NUL bytes show it ("UTF-16 LE", "UTF-32 BE", ...); empty for UTF-8, ASCII and Latin-1.
QString unreadableEncoding(const QByteArray &bytes);

// The line (from 1) that byte `pos` of `bytes` lies on; LF, CRLF and CR each end a line.
int lineAt(const QByteArray &bytes, int pos);

// Lines of a settings file that hold an entry (QSettings writes one line per key): a file
// QSettings wrote whole has at least as many as it has keys.
int entryLines(const QByteArray &bytes);

struct Repair
{
    bool usable = true;  // the file can be opened with QSettings now (or does not exist)
    QStringList notes;   // what was done, one log line each; empty when nothing was needed
};

// Makes the file safe to open: unreadable entries are removed from it; a name that is no
// regular file, or a file too large, is moved aside. What was there is kept as
// "<file>.damaged" (replacing an older one). `usable` is false when that failed.
Repair repair(const QString &iniFile);

} // namespace IniGuard
