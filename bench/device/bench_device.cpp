// The device plug-in: project build from a drive's arrival to the filled function tree, the
// online build of several drives, the two-step close, and the idle cost of the real
// application without drives (its USB scan once a second).
#include "app/core/ZKApplication.h"
#include "bench/BenchLauncher.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "devicelib/nodes/ZKServoMaster.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

BenchLauncherApp *g_app = nullptr;

DeviceApplication *plugin()
{
    return g_app->plugin();
}

bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(1);
    }
    return true;
}

int foundDrives()
{
    return plugin()->servoMaster()->getServoBaseInfoHash().size();
}

bool treeFilled(int devices)
{
    return plugin()->funcBoxWin()->toolBox()->pages().size() == devices + 1;
}

// Closes the project without asking and waits until its nodes are gone; returns seconds.
double closeProject()
{
    const auto start = Clock::now();
    plugin()->closeProjectStep1();
    waitUntil([] { return !plugin()->isClosing() && plugin()->servoMaster()->getServoNodeMap().isEmpty(); });
    QTest::qWait(0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void unplugAll()
{
    for (int i = 0; i < g_app->launcher->drives().size(); ++i)
        g_app->launcher->unplug(i);
    waitUntil([] { return foundDrives() == 0; });
}

// From the master's announcement of an identified drive (after its 500 ms pause and identity
// read) to the function tree showing the device: the automatic build.
void BM_ArrivalToTree(benchmark::State &state)
{
    std::atomic<qint64> announced{0};
    QObject guard;
    QObject::connect(plugin()->servoMaster(), &ZKServoMaster::signal_availableDeviceChanged, &guard,
                     [&announced] {
                         qint64 expected = 0;
                         announced.compare_exchange_strong(
                             expected, Clock::now().time_since_epoch().count());
                     }, Qt::DirectConnection);
    double closeSeconds = 0;
    for (auto _ : state) {
        g_app->app()->settings()->setValue("ZKOption/AutoProject", true);
        announced = 0;
        g_app->launcher->plug(0);
        if (!waitUntil([] { return treeFilled(1) && plugin()->getFuncManager(0); })) {
            state.SkipWithError("no automatic build");
            break;
        }
        const auto done = Clock::now().time_since_epoch().count();
        state.SetIterationTime(double(done - announced.load()) * Clock::period::num / Clock::period::den);
        g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
        closeSeconds += closeProject();
        unplugAll();
    }
    state.counters["close_ms"] = 1000.0 * closeSeconds / double(state.iterations());
}
BENCHMARK(BM_ArrivalToTree)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The online build of n found drives through the build window, and the close after it.
void BM_BuildOnline(benchmark::State &state)
{
    const int n = int(state.range(0));
    g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
    for (int i = 0; i < n; ++i)
        g_app->launcher->plug(i);
    if (!waitUntil([n] { return foundDrives() == n; })) {
        state.SkipWithError("drives not found");
        return;
    }
    g_app->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    double closeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        plugin()->builtProjectOnline();
        if (!treeFilled(n)) {
            state.SkipWithError("project not built");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        closeSeconds += closeProject();
        // A closed link comes back as a new driver: wait until every drive is known again.
        waitUntil([n] { return foundDrives() == n; });
        QTest::qWait(800);
    }
    g_app->dialogs->onExec = nullptr;
    state.counters["close_ms"] = 1000.0 * closeSeconds / double(state.iterations());
    unplugAll();
}
BENCHMARK(BM_BuildOnline)->Arg(1)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The real application on a machine without drives: CPU over 10 s once started, and the
// lines it logs meanwhile (nothing per scan).
void BM_IdleWithoutDrives(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        QDir(root.path()).mkpath("bin");
        QDir(root.path()).mkpath("LocalSet/LocalSet");
        const QString exe = root.filePath("bin/ZKKalvix");
        QFile::copy(QStringLiteral(ZK_APP_EXE), exe);
        QFile::link(QStringLiteral(ZK_APP_RESOURCES), root.filePath("Resource"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Line-buffered, so that what start-up printed is read before the idle time starts.
        p.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("-eL"), exe});
        if (!p.waitForStarted()) {
            state.SkipWithError("not started");
            break;
        }
        QThread::sleep(4); // start-up and the first scans are not idle time
        auto drain = [&p] {
            QByteArray out;
            while (p.waitForReadyRead(200))
                out += p.readAll();
            return out + p.readAll();
        };
        drain();
        auto cpuTicks = [&p] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p.processId()));
            stat.open(QIODevice::ReadOnly);
            const QList<QByteArray> f = stat.readAll().split(' ');
            return f.size() > 15 ? f.at(13).toLongLong() + f.at(14).toLongLong() : 0;
        };
        const double seconds = 10;
        const long long before = cpuTicks();
        QThread::sleep(10);
        const long long after = cpuTicks();
        const QByteArray lines = drain();
        if (!lines.isEmpty())
            std::fprintf(stderr, "logged while idle:\n%s", lines.constData());
        p.kill();
        p.waitForFinished();
        state.counters["cpu_percent"] = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
        state.counters["log_lines_per_s"] = double(lines.count('\n')) / seconds;
    }
}
BENCHMARK(BM_IdleWithoutDrives)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        SimLauncher::Options o;
        o.drives = 4;
        o.axes = 4;
        o.plugAtStart = false;
        o.scanIntervalMs = 20;
        BenchLauncherApp app(o);
        g_app = &app;
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
