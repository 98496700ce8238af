#pragma once

// A folder on which no further byte can be written, for tests of saves that must fail and
// leave the earlier file as it was. Two kinds, so that every machine covers the failure:
// - Tmpfs: a real file system of its own, 1 MiB, mounted over the folder and filled up (needs
//   the right to mount, i.e. root; elsewhere ready() is false and skipReason() says why);
// - SizeCap: the kernel's file-size limit of the process set to nothing (or to the room left),
//   so every write into a regular file past it fails at the file layer (EFBIG), as on a full
//   disk. It holds for the whole
//   process, so only between fill() and release(); SIGXFSZ is ignored meanwhile.
// Files made before fill() are the "earlier files". Owner thread only (the test's).

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

class FullDisk
{
public:
    enum Kind { Tmpfs, SizeCap };

    explicit FullDisk(Kind kind);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool ready() const { return m_skipReason.isEmpty(); }
    QString skipReason() const { return m_skipReason; }
    // The folder (on the small file system for Tmpfs).
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // From now on nothing more fits, or only about `room` bytes (a nearly full disk: a write
    // then arrives in part).
    void fill(qint64 room = 0);
    // Room again (the filler removed, the size limit lifted).
    void release();

    static const char *kindName(Kind kind) { return kind == Tmpfs ? "full tmpfs" : "write refused (size limit)"; }

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QString m_skipReason;
    bool m_mounted = false;
    bool m_filled = false;
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = nullptr;
};
