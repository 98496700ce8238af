#pragma once

// Start-up pieces shared by the benchmark programs.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>

// Keeps the figures readable: only warnings and errors reach the terminal.
inline void benchQuietLog()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
}

// Points the simulated drives at the sample drive database unless the caller chose one.
inline void benchSampleDatabase()
{
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
}

// CPU time of the calling thread, in seconds.
inline double benchThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times the calling thread went to sleep and was woken again (its voluntary context switches);
// -1 when the system does not tell.
inline long long benchThreadWakeups()
{
    FILE *f = fopen("/proc/thread-self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long n = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1)
            break;
    fclose(f);
    return n;
}

// Runs the events until `done`; false after timeoutMs.
inline bool benchWaitFor(int timeoutMs, const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return true;
}

// Runs the events until the link (a pointer to anything with getCommuState) reaches `state`;
// false after timeoutMs.
template <class Link>
bool benchWaitState(const Link &link, int state, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (link->getCommuState() != state) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return true;
}

// A benchmark program's main: the Qt application App (offscreen unless a platform was chosen),
// warnings only on the terminal, the sample database, then `run`, which sets up what the
// benchmarks share and calls benchmark::RunSpecifiedBenchmarks(); its result is the exit code.
template <class App>
int benchMain(int argc, char **argv, const std::function<int()> &run = [] {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    const int rc = run();
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
