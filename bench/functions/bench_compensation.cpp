// The compensation family on a USB full-speed link model, in the application over a simulated
// drive: the GUI block of a sweep configuration at N 4096, what a sweep costs beyond its own
// pauses, and the compensation table's 255-register read and write against 255 bare round trips.
#include "bench/BenchSupport.h"
#include "app/core/ZKApplication.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/compensation/poscor/PosCorModel.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "tasks/core/TaskManager.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/SimTableRun.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

// Needs the task manager of device 0, which main checks before the benchmarks run.
TABCMDTask *sweepTask()
{
    return qobject_cast<TABCMDTask *>(plugin()->getTaskManager(0)->getTask(Task_TableRun));
}

// The feedback code must be the one main gives a plant to, and dataLen the 4096 that
// BM_SweepOverhead uses for its table time.
S_SweepSetting sweepSetting()
{
    S_SweepSetting s;
    s.feedbackCode = 0x51;
    s.beginFreq = 10;
    s.endFreq = 8000;
    s.amplitude = 2000;
    s.dataLen = 4096;
    return s;
}

// Times the whole setSweepConfig call on the GUI thread and keeps the longest of the five.
void BM_SweepConfig(benchmark::State &state)
{
    TABCMDTask *task = sweepTask();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        task->setSweepConfig(sweepSetting());
        worst = qMax(worst, t.nsecsElapsed() / 1e6);
    }
    state.counters["worst_gui_block_ms"] = worst;
}
BENCHMARK(BM_SweepConfig)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole sweep on the real clock; the pauses it sleeps are taken off its wall time.
void BM_SweepOverhead(benchmark::State &state)
{
    TABCMDTask *task = sweepTask();
    // The clock given to the task is not put back at the end, so its functions must not refer to
    // this stack frame: the counter is shared and start is captured by value. It is atomic so that
    // the sleeps may be counted on another thread than the one reading it.
    auto slept = std::make_shared<std::atomic<qint64>>(0);
    const auto start = std::chrono::steady_clock::now();
    TABCMDTask::Clock clock;
    clock.sleep = [slept](int ms) {
        // The real length of the sleep is counted, not the requested ms, because msleep may
        // overrun and that excess would otherwise look like the sweep's own cost.
        QElapsedTimer t;
        t.start();
        QThread::msleep(ulong(ms));
        *slept += t.nsecsElapsed() / 1000;
    };
    clock.nowMs = [start] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count());
    };
    task->setClock(clock);
    task->setSweepConfig(sweepSetting());
    // Points times period in µs, divided by 1000 for ms: a period of 125 µs would give 512 ms.
    double worst = 0, tableMs = 4096 * task->basePeriodUs() / 1000.0;
    for (auto _ : state) {
        *slept = 0;
        // Connected before the run starts, so that an early end is not missed.
        QSignalSpy spy(task, &TABCMDTask::signal_finished);
        QElapsedTimer t;
        t.start();
        task->startRun(0);
        spy.wait(30000);
        const double wall = t.nsecsElapsed() / 1e6;
        // wall is in ms and slept in µs: a wall time of 900 ms with 850000 µs slept leaves 50 ms.
        worst = qMax(worst, wall - *slept / 1000.0);
    }
    state.counters["worst_beyond_pauses_ms"] = worst;
    state.counters["table_ms"] = tableMs;
}
BENCHMARK(BM_SweepOverhead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0 times the table's read, 1 its write. The reported iteration time also contains the
// bare reads, so the counters are the figures to compare.
void BM_PosCorTable(benchmark::State &state)
{
    const bool write = state.range(0) == 1;
    // 127 x 2 cells and the spin box make 255 values, the same count as the bare reads below. Both
    // widgets are declared before the model that holds their addresses, so they outlive it.
    QTableWidget table(127, 2);
    QSpinBox box;
    PosCorModel model(0, g_rig->app(), 0, &table, &box);
    const QPointer<CommuNode> node = plugin()->getCommuNode(0);
    double ratio = 0, ms = 0, bareMs = 0;
    for (auto _ : state) {
        QElapsedTimer bare;
        bare.start();
        // The baseline is 255 single reads of one address, each finished before the next. It is
        // taken anew in each iteration, right before the table, so both meet similar conditions;
        // the write is compared with reads as well.
        for (int i = 0; i < 255; ++i) {
            QList<uint32_t> out;
            node->ReadOneParmBlock(out, VirtualAddrCell(0, RegArea_Op, 0x15000, 4), 4, 1, CommuIF::DFPriority_Normal,
                                   5000);
        }
        bareMs = bare.nsecsElapsed() / 1e6;
        QElapsedTimer t;
        t.start();
        if (write)
            model.writeConfig();
        else
            model.readConfig();
        ms = t.nsecsElapsed() / 1e6;
        // The worst ratio is kept, while table_ms and bare_255_ms come from the last iteration:
        // 612 ms against 510 ms gives 1.2.
        ratio = qMax(ratio, ms / bareMs);
    }
    state.counters["table_ms"] = ms;
    state.counters["bare_255_ms"] = bareMs;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_PosCorTable)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    SimLauncher::Options o;
    o.axes = 1;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) { launcher.install(a); };
    AppRig rig(rigOptions);
    g_launcher = &launcher;
    // plugin() goes through g_rig, so this must be set before the wait below.
    g_rig = &rig;
    (void)QTest::qWaitFor([] { return bool(plugin()->getCommuNode(0)); }, 15000);
    const QPointer<CommuNode> node = plugin()->getCommuNode(0);
    // The order matters: the node is checked for null before its state is waited for. Without a
    // node online or a task manager the program ends with 2 and runs no benchmark.
    if (!node || !benchWaitState(node, CommuState_Online, 15000) || !plugin()->getTaskManager(0))
        return 2;
    QTest::qWait(1000);
    // Switched off, with 300 ms for work under way to end, so that the watch thread's traffic does
    // not share the link with the measured reads and writes.
    plugin()->getTaskManager(0)->switchWatchThread(false);
    QTest::qWait(300);
    // Same code as feedbackCode in sweepSetting(); change both together.
    launcher.tableRuns().first()->setPlant(0x51, SimTableRun::Plant());
    // Set only after the link-up, which thus runs without the model's delays, and left on for all
    // the benchmarks.
    launcher.drives().first()->setLinkModel(SimLinkModel::fullSpeed());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
