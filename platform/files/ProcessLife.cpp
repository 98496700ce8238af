#include "platform/files/ProcessLife.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessLife {

qint64 startTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    const QByteArray name = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return -1;
    const QByteArray stat(buffer, int(n));
    // The command name in parentheses may hold spaces and parentheses itself: the fields after
    // it start at the last ')'. The start time is field 22 of the line, the 20th after the name.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 started = fields.at(19).toLongLong(&ok);
    return ok ? started : -1;
}

qint64 ownStartTime()
{
    static const qint64 own = startTime(qint64(::getpid()));
    return own;
}

bool runs(qint64 pid, qint64 started)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    if (started < 0)
        return true;
    const qint64 now = startTime(pid);
    // No /proc to ask: the id alone.
    return now < 0 || now == started;
}

} // namespace ProcessLife
