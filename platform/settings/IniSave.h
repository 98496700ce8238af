#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Saves an INI file in QSettings' own text without letting QSettings write the file: QSettings
// takes a write that a full disk cut short for done (its commit does not see the failed flush)
// and leaves the file empty or cut. Here a QSettings writes a temporary beside the file, starting
// from `base` (the file's earlier text, so that its order and the entries others wrote stay),
// with `set` and `removed` applied; the temporary is read back, checked whole and synced, and
// only then renamed over the file. The name therefore holds the earlier or the new file whole at
// every moment, a kill or a crash in the middle included. The earlier file keeps a second name
// (a hard link: no byte copied) until the new one was read back, and is put back when that
// differs. Links at the name are followed as GuardedFile's save follows them; a read-only file
// is not replaced. Pure functions over the files they are given; blocking file I/O in the
// caller's thread; any thread.
namespace IniSave {

struct Result
{
    bool ok = false;
    QString why;        // English, for the log; empty when ok
    QString reason;     // why in the user's words (GuardedFile::reasonText), empty when unknown
    QVariantMap values; // every entry the file holds now (ok only)
    QByteArray bytes;   // the file's bytes now (ok only)
};

Result save(const QString &path, const QByteArray &base, const QVariantMap &set, const QStringList &removed);

// Takes away what saves to `path` left behind when their process ended in the middle (by a
// kill or a crash): temporaries, and the earlier file's second name, which is put back first
// when the file itself is missing or not whole. Saves of processes still running are left
// alone. One line per file put back, for the start-up notes.
QStringList cleanUp(const QString &path);

} // namespace IniSave
