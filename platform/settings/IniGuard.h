#pragma once

#include <QString>
#include <QStringList>

// Checks INI settings files before QSettings reads them. QSettings rebuilds a value written as
// "@Variant(...)" from the bytes in it, and a size in those bytes can ask for more memory than
// exists: std::bad_alloc inside QSettings::value, and the process ends. Such an entry is found
// by reading each "@Variant(" line alone, from a scratch file, under a guard. A name that is no
// regular file (a FIFO would block the reader for ever, a device would read without end) or a
// file far larger than any settings file is not read at all. Any thread; touches only the
// file it is given and scratch files of its own.
namespace IniGuard {

// Larger settings files are refused unread.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

struct Check
{
    bool exists = false;
    bool regularFile = true; // false: a FIFO, a device, a folder, a dangling link...
    bool tooLarge = false;
    QStringList unreadable;  // "section/key" of each entry QSettings cannot read
    bool ok() const { return regularFile && !tooLarge && unreadable.isEmpty(); }
};

// A missing file is fine (ok() and !exists).
Check check(const QString &iniFile);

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
