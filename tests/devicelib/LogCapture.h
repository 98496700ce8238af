/*
 * Redirects Qt's process-wide message handler into a list for as long as the object lives, then
 * puts the previous handler back, so a test can search what was logged. The list, its mutex and
 * the saved handler are static, so only one capture may exist at a time.
 */
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the log lines written while it exists (from any thread).
class LogCapture
{
public:
    LogCapture() { s_lines.clear(); s_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    QStringList lines() const
    {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    bool contains(const QString &part) const
    {
        // lines() hands out a copy, so the search runs without holding the mutex.
        for (const QString &line : lines())
            if (line.contains(part))
                return true;
        return false;
    }
    int count(const QString &part) const
    {
        int n = 0;
        // Counts lines, not occurrences: a line holding the part twice adds one.
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker locker(&s_mutex);
        s_lines.clear();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker locker(&s_mutex);
        s_lines.append(msg);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
