/*
 * Keeps log lines in one list shared by the whole process and guarded by s_mutex. The constructor
 * empties the list and installs the handler, which stays installed after the destructor; s_active
 * then stops the recording while lines still pass on to s_previous. Captures must not overlap, as
 * the start or end of one clears the lines of the other.
 */
#include "tests/support/LogCapture.h"

#include <QList>
#include <mutex>
#include <QPair>

namespace {

std::mutex s_mutex;
QList<QPair<QtMsgType, QString>> s_lines;
QtMessageHandler s_previous = nullptr;
bool s_active = false;

void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    QtMessageHandler prev = nullptr;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        if (s_active)
            s_lines.append({type, msg});
        // Copied under the lock but called outside it, so a previous handler that logs does not
        // deadlock on s_mutex.
        prev = s_previous;
    }
    if (prev)
        prev(type, ctx, msg);
}

} // namespace

LogCapture::LogCapture()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    s_lines.clear();
    s_active = true;
    lock.unlock();
    QtMessageHandler prev = qInstallMessageHandler(handler);
    lock.lock();
    // When an earlier capture left this handler installed, Qt returns it here; storing it would
    // make it call itself without end.
    s_previous = prev == handler ? s_previous : prev;
}

LogCapture::~LogCapture()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    s_active = false;
    s_lines.clear();
}

QStringList LogCapture::lines() const
{
    std::unique_lock<std::mutex> lock(s_mutex);
    QStringList out;
    for (const auto &l : qAsConst(s_lines))
        out.append(l.second);
    return out;
}

int LogCapture::count(const QString &needle) const
{
    std::unique_lock<std::mutex> lock(s_mutex);
    int n = 0;
    for (const auto &l : qAsConst(s_lines))
        n += l.second.contains(needle) ? 1 : 0;
    return n;
}

int LogCapture::count(QtMsgType type, const QString &needle) const
{
    std::unique_lock<std::mutex> lock(s_mutex);
    int n = 0;
    for (const auto &l : qAsConst(s_lines))
        n += (l.first == type && l.second.contains(needle)) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    s_lines.clear();
}
