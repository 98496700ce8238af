#pragma once

// A folder on a file system of its own that is read-only once made: nothing can be made,
// removed or renamed in it, not even by root (EROFS), while what was put there beforehand (a
// link to a file elsewhere, say) stays. Needs the right to mount (root); elsewhere ready() is
// false and skipReason() says why. Owner thread only (the test's).

#include <QString>
#include <QTemporaryDir>

#include <functional>

class ReadOnlyFolder
{
public:
    // `fill` puts in the folder what it holds, before it turns read-only.
    explicit ReadOnlyFolder(const std::function<void(const QString &folder)> &fill);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ready() const { return m_skipReason.isEmpty(); }
    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_skipReason;
    bool m_mounted = false;
};
