#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QLockFile;

// Saves an INI file in QSettings' own text without letting QSettings write the file: QSettings
// takes a write that a full disk cut short for done (its commit does not see the failed flush)
// and leaves the file empty or cut. Here a QSettings writes a temporary beside the file, starting
// from `base` (the file's earlier text, so that its order and the entries others wrote stay),
// with `set` and `removed` applied; the temporary is read back, checked whole and synced, and
// only then renamed over the file. The name therefore holds the earlier or the new file whole at
// every moment, a kill or a crash in the middle included. The earlier file keeps a second name
// (a hard link: no byte copied) until the new one was read back, and is put back when that
// differs (never over a newer file that a writer taking no lock renamed there meanwhile). Links
// at the name are followed as GuardedFile's save follows them; a read-only file is not replaced.
// Saves of several processes to one file follow one another: each holds the lock QSettings takes
// for its own sync ("<file>.lock", a QLockFile, beside the file the links at the name end at)
// from the read of its base to the read-back, so a save never writes over another's result from
// an earlier base, and processes writing the file through QSettings wait for it too; a save that
// cannot hold it writes nothing and says why. Pure functions over the files they are given;
// blocking file I/O in the caller's thread; any thread.
namespace IniSave {

// The lock of the file at `path`, as QSettings names and takes it, beside the file the save
// writes: "<target>.lock", the links at `path` followed (the temporary and the rename are made
// there too). Taken when made: waits while another process holds it (up to `waitMs`, or until
// `*stop` is set). A lock nobody holds is taken over at once, whoever made it and whatever it
// is: a file of a process that ended, an empty or cut one, a folder left empty, a link (dangling
// or not), as far as the folder allows removing it. On a disk too full for the lock's owner
// line the lock is an empty file held by its flock (how every lock here is judged). Not held otherwise, and then why() and
// reason() say why: another live process holds it (busy()), the name is something no lock
// could be and cannot be taken away, or the side file cannot be made at all (a full disk, a
// folder that cannot be written). Not for two holders on one file in one thread (the second
// would wait for the first).
class Lock
{
public:
    explicit Lock(const QString &path, int waitMs = 10000, const std::atomic<bool> *stop = nullptr);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    bool held() const { return m_held; }
    // Another live process held the lock past the wait.
    bool busy() const { return m_busy; }
    // The lock's name.
    QString name() const { return m_name; }
    // Why it is not held: English for the log, and in the user's words; empty when held.
    QString why() const { return m_why; }
    QString reason() const { return m_reason; }

private:
    // Removes what stands under the lock's name when nobody holds it: true when gone.
    bool takeOver();

    std::unique_ptr<QLockFile> m_file;
    // The lock made here, held by its flock, when its owner could not be written (else -1).
    int m_emptyFd = -1;
    QString m_name;
    bool m_held = false;
    bool m_busy = false;
    QString m_why;
    QString m_reason;
};

struct Result
{
    bool ok = false;
    QString why;        // English, for the log; empty when ok
    QString cause;      // `why` without what changes from one try to the next (sizes): the same
                        // cause gives the same text
    QString reason;     // why in the user's words (GuardedFile::reasonText), empty when unknown
    QVariantMap values; // every entry the file holds now (ok only)
    QByteArray bytes;   // the file's bytes now (ok only)
    bool busy = false;  // another process held the file's lock the whole wait: worth a retry
};

// `base` is the text the new file starts from. `onCurrentFile`: the file as it is once the lock
// is held is the base when it reads as a settings file (so what other processes saved stays);
// `base` only when it does not.
// Nothing is written without the file's Lock held; `lockWaitMs` and `stop` bound its wait.
Result save(const QString &path, const QByteArray &base, const QVariantMap &set, const QStringList &removed,
            bool onCurrentFile = false, int lockWaitMs = 10000, const std::atomic<bool> *stop = nullptr);

// Takes away what saves to `path` left behind when their process ended in the middle (by a
// kill or a crash): temporaries, and the earlier file's second name, which is put back first
// when the file itself is missing or not whole. Saves of processes still running are left
// alone (judged by process id and start time, so a process id handed out again does not keep
// them). One line per file put back, for the start-up notes. Call it holding the file's Lock.
QStringList cleanUp(const QString &path);

} // namespace IniSave
