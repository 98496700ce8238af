#pragma once

#include <QStringList>
#include <QtGlobal>

// Records every Qt log line (from any thread) while it exists; lines still reach the
// previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    int count(const QString &needle) const;
    bool contains(const QString &needle) const { return count(needle) > 0; }
    // Lines of the given type only (QtDebugMsg, QtCriticalMsg, ...).
    int count(QtMsgType type, const QString &needle) const;
    void clear();
};
