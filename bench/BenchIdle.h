#pragma once

// What an idle application costs, by source: the process's CPU share and wake-ups, each
// thread's share and wake-ups (the application's apart from a simulated drive's), and the GUI
// thread's timer events by the object that owns the timer. GUI thread only.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace benchidle {

inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times any thread of the process, ended ones included, left the CPU (woken again later, or
// preempted).
inline long long processWakeups()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// CPU time and wake-ups (voluntary context switches) per thread name, from /proc.
struct ThreadUse
{
    qint64 ns = 0;
    qint64 wakeups = 0;
};

inline QMap<QString, ThreadUse> threadUse()
{
    QMap<QString, ThreadUse> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> f = line.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || f.size() < 13)
            continue;
        ThreadUse &use = out[QString::fromLocal8Bit(line.mid(open + 1, close - open - 1))];
        // Time on the CPU in ns where the kernel keeps it (schedstat), else in clock ticks.
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (sched.open(QIODevice::ReadOnly))
            use.ns += sched.readAll().split(' ').value(0).toLongLong();
        else
            use.ns += (f.at(11).toLongLong() + f.at(12).toLongLong()) * (1000000000LL / sysconf(_SC_CLK_TCK));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &row : status.readAll().split('\n'))
            if (row.startsWith("voluntary_ctxt_switches:"))
                use.wakeups += row.mid(row.indexOf(':') + 1).trimmed().toLongLong();
    }
    return out;
}

// Timer events the GUI thread delivers, by the class and name of the object whose timer fired.
struct GuiTimers : QObject
{
    QMap<QString, int> byOwner;
    GuiTimers() { qApp->installEventFilter(this); }
    ~GuiTimers() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Timer)
            return false;
        // A bare timer is named by the object that holds it.
        QString owner = QLatin1String(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
        if (o->parent())
            owner += QLatin1String(" in ") + QLatin1String(o->parent()->metaObject()->className());
        ++byOwner[owner];
        return false;
    }
};

// A simulated drive's threads in the process are named "Sim ...": the drive's cost, not the
// application's.
inline bool isDriveThread(const QString &name)
{
    return name.startsWith(QLatin1String("Sim "));
}

// A window's figures split between the application's threads and a simulated drive's.
struct Sources
{
    double toolPercent = 0;
    double toolWakeups = 0; // per second
    double drivePercent = 0;
    double driveWakeups = 0; // per second
};

// One measurement window: construct, run the events, then report.
class Meter
{
public:
    Meter() : m_threads0(threadUse()), m_cpu0(processCpuSeconds()), m_wakeups0(processWakeups()) { m_wall.start(); }

    double elapsedS() const { return double(m_wall.nsecsElapsed()) / 1e9; }
    double cpuPercent() const { return 100.0 * (processCpuSeconds() - m_cpu0) / elapsedS(); }
    double wakeupsPerS() const { return double(processWakeups() - m_wakeups0) / elapsedS(); }

    // Each thread's share and wake-ups per second (a simulated drive's threads marked as the
    // drive's), then the GUI thread's timers; to `out` (threads below both floors are left out).
    // `driveNs`: CPU time a simulated drive spent on the application's threads in the window
    // (working out its answers inside the link's writes), counted as the drive's.
    Sources printSources(FILE *out, qint64 driveNs = 0) const
    {
        const double elapsed = elapsedS();
        Sources sum;
        const QMap<QString, ThreadUse> threads1 = threadUse();
        for (auto it = threads1.cbegin(); it != threads1.cend(); ++it) {
            const ThreadUse before = m_threads0.value(it.key());
            const double percent = 100.0 * double(it.value().ns - before.ns) / 1e9 / elapsed;
            const double wakeups = double(it.value().wakeups - before.wakeups) / elapsed;
            const bool drive = isDriveThread(it.key());
            (drive ? sum.drivePercent : sum.toolPercent) += percent;
            (drive ? sum.driveWakeups : sum.toolWakeups) += wakeups;
            if (percent >= 0.01 || wakeups >= 0.05)
                std::fprintf(out, "  thread %-24s %5.2f %%  %6.2f wake-ups/s%s\n", qPrintable(it.key()), percent,
                             wakeups, drive ? "  (simulated drive)" : "");
        }
        if (driveNs > 0) {
            const double percent = 100.0 * double(driveNs) / 1e9 / elapsed;
            sum.toolPercent -= percent;
            sum.drivePercent += percent;
            std::fprintf(out, "  the simulated drive's answers worked out on the tool's threads %5.2f %%\n", percent);
        }
        for (auto it = m_timers.byOwner.cbegin(); it != m_timers.byOwner.cend(); ++it)
            if (it.value() / elapsed >= 0.05)
                std::fprintf(out, "  gui timer %-40s %6.2f /s\n", qPrintable(it.key()), it.value() / elapsed);
        return sum;
    }

private:
    QMap<QString, ThreadUse> m_threads0;
    double m_cpu0;
    long long m_wakeups0;
    QElapsedTimer m_wall;
    GuiTimers m_timers;
};

} // namespace benchidle
