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

void BM_CloseWithTaskOnEveryAxis(benchmark::State &state)
{
    g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
    for (int i = 0; i < kDrives; ++i) {
        g_app->launcher->drives().at(i)->setLatencyMs(1);
        g_app->launcher->plug(i);
    }
    if (!waitUntil([] { return foundDrives() == kDrives; })) {
        state.SkipWithError("drives not found");
        return;
    }
    g_app->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    double endMs = 0, windowsMs = 0, linksMs = 0;
    for (auto _ : state) {
        plugin()->builtProjectOnline();
        if (!waitUntil([] { return allOnline(); }) || !startJogs()) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        QTest::qWait(600); // the direction commands are repeating
        // Each drive's clock at the close and its frame count, to find the end writes.
        QList<qint64> driveStart;
        QList<int> framesBefore;
        for (const auto &drive : g_app->launcher->drives()) {
            driveStart << drive->elapsedMs();
            framesBefore << drive->frameCount();
        }
        std::atomic<qint64> linksDownNs{0};
        std::atomic<int> linksDown{0};
        QList<QMetaObject::Connection> connections;
        const auto start = Clock::now();
        for (int d : plugin()->getDeviceIndexList()) {
            CommuNode *node = plugin()->getCommuNode(d).data();
            connections << QObject::connect(
                node, &CommuNode::signal_commuStateChanged, node,
                [&linksDownNs, &linksDown, start](int s) {
                    if (s == CommuState_Online)
                        return;
                    linksDownNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
                    ++linksDown;
                },
                Qt::DirectConnection);
        }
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
        for (int i = 0; i < g_app->launcher->drives().size(); ++i) {
            const auto &drive = g_app->launcher->drives().at(i);
            for (const SimAccess &a : drive->accessesSince(framesBefore.at(i))) {
                if (a.write && a.area == RegArea_Op && (a.index == 0 || a.index == 1) && a.value == 0)
                    lastEnd = qMax(lastEnd, a.atMs - driveStart.at(i));
            }
        }
        state.SetIterationTime(stepMs / 1000.0);
        endMs += double(lastEnd);
        windowsMs += double(windowsGoneNs.load()) / 1e6;
        linksMs += double(linksDownNs.load()) / 1e6;
        waitUntil([] { return !plugin()->isClosing(); });
        // A closed link comes back as a new driver: wait until every drive is known again.
        waitUntil([] { return foundDrives() == kDrives; });
        QTest::qWait(800);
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
    g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
    for (int i = 0; i < kDrives; ++i) {
        g_app->launcher->drives().at(i)->setLatencyMs(1);
        if (i < kUsed)
            g_app->launcher->plug(i);
        else
            g_app->launcher->unplug(i);
    }
    if (!waitUntil([] { return foundDrives() == kUsed; })) {
        state.SkipWithError("drives not found");
        return;
    }
    g_app->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    double endMs = 0, gapMs = 0, linksMs = 0, stepMs = 0;
    for (auto _ : state) {
        plugin()->builtProjectOnline();
        if (!waitUntil([] { return allOnline(kUsed); }) || !startJogs()) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        QTest::qWait(600); // the direction commands are repeating
        const std::shared_ptr<SimDrive> silent = driveOf(0);
        const std::shared_ptr<SimDrive> answering = driveOf(1);
        if (!silent || !answering) {
            state.SkipWithError("devices without drives");
            break;
        }
        const qint64 answeringStart = answering->elapsedMs();
        const int framesBefore = answering->frameCount();
        std::atomic<qint64> linksDownNs{0};
        QList<QMetaObject::Connection> connections;
        const auto start = Clock::now();
        for (int d : plugin()->getDeviceIndexList()) {
            CommuNode *node = plugin()->getCommuNode(d).data();
            connections << QObject::connect(
                node, &CommuNode::signal_commuStateChanged, node,
                [&linksDownNs, start](int s) {
                    if (s == CommuState_Online)
                        return;
                    linksDownNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
                },
                Qt::DirectConnection);
        }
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
        qint64 lastEnd = 0;
        for (const SimAccess &a : answering->accessesSince(framesBefore)) {
            if (a.write && a.area == RegArea_Op && (a.index == 0 || a.index == 1) && a.value == 0)
                lastEnd = qMax(lastEnd, a.atMs - answeringStart);
        }
        const double closeMs = std::chrono::duration<double, std::milli>(now - start).count();
        state.SetIterationTime(closeMs / 1000.0);
        stepMs += closeMs;
        endMs += double(lastEnd);
        gapMs += longestGap;
        linksMs += double(linksDownNs.load()) / 1e6;
        waitUntil([] { return !plugin()->isClosing(); });
        waitUntil([] { return foundDrives() == kUsed; });
        QTest::qWait(800);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["answering_last_end_write_ms"] = endMs / n;
    state.counters["gui_longest_gap_ms"] = gapMs / n;
    state.counters["links_down_ms"] = linksMs / n;
    state.counters["close_step_ms"] = stepMs / n;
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
