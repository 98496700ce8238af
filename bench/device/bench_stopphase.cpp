// The close of a project with work on every axis: four simulated drives of four axes each at
// 1 ms latency, a speed jog held on every axis. Measured from the close on: the last end write
// that reaches a drive, the windows gone, the links down. And the same close of two of those
// drives with drive 0 silent from the close on: the answering drive's last end write, the GUI
// thread's longest pause between two timer ticks, the links down.
#include "app/core/ZKApplication.h"
#include "bench/BenchLauncher.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "tasks/core/TaskManager.h"
#include "tasks/operation/JogTasks.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrives = 4;
constexpr int kAxes = 4;

BenchLauncherApp *g_app = nullptr;

DeviceApplication *plugin()
{
    return g_app->plugin();
}

bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    return benchWaitFor(ms, done);
}

int foundDrives()
{
    return plugin()->servoMaster()->getServoBaseInfoHash().size();
}

bool allOnline(int drives = kDrives)
{
    const QList<int> devices = plugin()->getDeviceIndexList();
    if (devices.size() != drives)
        return false;
    for (int d : devices) {
        const QPointer<CommuNode> node = plugin()->getCommuNode(d);
        if (!node || node->getCommuState() != CommuState_Online)
            return false;
    }
    return true;
}

// A jog on every axis, each holding a direction; false when one would not start.
bool startJogs()
{
    for (int d : plugin()->getDeviceIndexList()) {
        TaskManager *tasks = plugin()->getTaskManager(d);
        auto *jog = qobject_cast<JogTask *>(tasks ? tasks->getTask(Task_Jog) : nullptr);
        if (!jog)
            return false;
        for (int axis = 0; axis < kAxes; ++axis) {
            if (!tasks->startTask(axis, Task_Jog).isEmpty())
                return false;
        }
        for (int axis = 0; axis < kAxes; ++axis) {
            if (!waitUntil([jog, axis] { return jog->getState(axis) == 2; }, 10000))
                return false;
            jog->slot_jogSwitch_Direction(axis, true, true);
        }
    }
    return true;
}

// Plugs the first `used` drives at 1 ms latency (the others unplugged) and waits until the
// master knows them; the build window is answered from then on.
bool plugDrives(int used)
{
    g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
    for (int i = 0; i < kDrives; ++i) {
        g_app->launcher->drives().at(i)->setLatencyMs(1);
        if (i < used)
            g_app->launcher->plug(i);
        else
            g_app->launcher->unplug(i);
    }
    if (!waitUntil([used] { return foundDrives() == used; }))
        return false;
    g_app->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    return true;
}

// Builds the project online with a jog held on every axis; false when it would not.
bool buildWithJogs(int used)
{
    plugin()->builtProjectOnline();
    if (!waitUntil([used] { return allOnline(used); }) || !startJogs())
        return false;
    QTest::qWait(600); // the direction commands are repeating
    return true;
}

// Notes in `ns` the last time a link of the project left the online state, from `start`.
QList<QMetaObject::Connection> watchLinksDown(std::atomic<qint64> &ns, Clock::time_point start)
{
    QList<QMetaObject::Connection> connections;
    for (int d : plugin()->getDeviceIndexList()) {
        CommuNode *node = plugin()->getCommuNode(d).data();
        connections << QObject::connect(
            node, &CommuNode::signal_commuStateChanged, node,
            [&ns, start](int s) {
                if (s != CommuState_Online)
                    ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            },
            Qt::DirectConnection);
    }
    return connections;
}

// The drive's last end write (0 to operation register 0 or 1) since frame `from`, in ms of the
// drive's clock after `sinceMs`.
qint64 lastEndWrite(const SimDrive &drive, int from, qint64 sinceMs)
{
    qint64 last = 0;
    for (const SimAccess &a : drive.accessesSince(from)) {
        if (a.write && a.area == RegArea_Op && (a.index == 0 || a.index == 1) && a.value == 0)
            last = qMax(last, a.atMs - sinceMs);
    }
    return last;
}

// After a close: the second step done and, as a closed link comes back as a new driver, every
// drive known again.
void awaitDrivesBack(int used)
{
    waitUntil([] { return !plugin()->isClosing(); });
    waitUntil([used] { return foundDrives() == used; });
    QTest::qWait(800);
}

void BM_CloseWithTaskOnEveryAxis(benchmark::State &state)
{
    if (!plugDrives(kDrives)) {
        state.SkipWithError("drives not found");
        return;
    }
    double endMs = 0, windowsMs = 0, linksMs = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kDrives)) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        // Each drive's clock at the close and its frame count, to find the end writes.
        QList<qint64> driveStart;
        QList<int> framesBefore;
        for (const auto &drive : g_app->launcher->drives()) {
            driveStart << drive->elapsedMs();
            framesBefore << drive->frameCount();
        }
        std::atomic<qint64> linksDownNs{0};
        const auto start = Clock::now();
        const QList<QMetaObject::Connection> connections = watchLinksDown(linksDownNs, start);
        std::atomic<qint64> windowsGoneNs{0};
        for (int d : plugin()->getDeviceIndexList()) {
            QObject::connect(plugin()->getFuncManager(d), &QObject::destroyed, [&windowsGoneNs, start] {
                windowsGoneNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            });
        }
        plugin()->closeProjectStep1();
        const double stepMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (const QMetaObject::Connection &c : connections)
            QObject::disconnect(c);
        qint64 lastEnd = 0;
        for (int i = 0; i < g_app->launcher->drives().size(); ++i)
            lastEnd = qMax(lastEnd, lastEndWrite(*g_app->launcher->drives().at(i), framesBefore.at(i), driveStart.at(i)));
        state.SetIterationTime(stepMs / 1000.0);
        endMs += double(lastEnd);
        windowsMs += double(windowsGoneNs.load()) / 1e6;
        linksMs += double(linksDownNs.load()) / 1e6;
        awaitDrivesBack(kDrives);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["last_end_write_ms"] = endMs / n;
    state.counters["windows_gone_ms"] = windowsMs / n;
    state.counters["links_down_ms"] = linksMs / n;
}
BENCHMARK(BM_CloseWithTaskOnEveryAxis)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The launcher's drive behind a device of the project.
std::shared_ptr<SimDrive> driveOf(int device)
{
    const QPointer<CommuNode> node = plugin()->getCommuNode(device);
    if (!node)
        return nullptr;
    const QString serial = node->getServoBaseInfo().serialNumber;
    for (const auto &drive : g_app->launcher->drives())
        if (drive->serial() == serial)
            return drive;
    return nullptr;
}

void BM_CloseWithSilentDrive(benchmark::State &state)
{
    constexpr int kUsed = 2;
    if (!plugDrives(kUsed)) {
        state.SkipWithError("drives not found");
        return;
    }
    double endMs = 0, gapMs = 0, linksMs = 0, stepMs = 0;
    double worstEndMs = 0, worstGapMs = 0, worstLinksMs = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kUsed)) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        const std::shared_ptr<SimDrive> silent = driveOf(0);
        const std::shared_ptr<SimDrive> answering = driveOf(1);
        if (!silent || !answering) {
            state.SkipWithError("devices without drives");
            break;
        }
        const qint64 answeringStart = answering->elapsedMs();
        const int framesBefore = answering->frameCount();
        std::atomic<qint64> linksDownNs{0};
        const auto start = Clock::now();
        const QList<QMetaObject::Connection> connections = watchLinksDown(linksDownNs, start);
        // The GUI thread's pauses: the longest time between two ticks of a 1 ms timer.
        auto lastTick = Clock::now();
        double longestGap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGap = qMax(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });
        tick.start();
        silent->setFault(SimFault::NoAnswer);
        lastTick = Clock::now();
        plugin()->closeProjectStep1();
        const auto now = Clock::now();
        longestGap = qMax(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        tick.stop();
        silent->setFault(SimFault::None);
        for (const QMetaObject::Connection &c : connections)
            QObject::disconnect(c);
        const double closeMs = std::chrono::duration<double, std::milli>(now - start).count();
        state.SetIterationTime(closeMs / 1000.0);
        stepMs += closeMs;
        const double end = double(lastEndWrite(*answering, framesBefore, answeringStart));
        const double links = double(linksDownNs.load()) / 1e6;
        endMs += end;
        gapMs += longestGap;
        linksMs += links;
        worstEndMs = qMax(worstEndMs, end);
        worstGapMs = qMax(worstGapMs, longestGap);
        worstLinksMs = qMax(worstLinksMs, links);
        awaitDrivesBack(kUsed);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["answering_last_end_write_ms"] = endMs / n;
    state.counters["gui_longest_gap_ms"] = gapMs / n;
    state.counters["links_down_ms"] = linksMs / n;
    state.counters["close_step_ms"] = stepMs / n;
    // A user meets any one close, so the worst of the runs stands beside each goal.
    state.counters["worst_answering_last_end_write_ms"] = worstEndMs;
    state.counters["goal_answering_last_end_write_ms"] = 200;
    state.counters["worst_gui_longest_gap_ms"] = worstGapMs;
    state.counters["goal_gui_longest_gap_ms"] = 100;
    state.counters["worst_links_down_ms"] = worstLinksMs;
    state.counters["goal_links_down_ms"] = 2100;
}
BENCHMARK(BM_CloseWithSilentDrive)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        SimLauncher::Options o;
        o.drives = kDrives;
        o.axes = kAxes;
        o.plugAtStart = false;
        o.scanIntervalMs = 20;
        BenchLauncherApp app(o);
        g_app = &app;
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
