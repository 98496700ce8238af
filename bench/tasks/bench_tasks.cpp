// Monitor task load on the link with a 4-axis drive (requests and bytes per second against a
// USB full-speed link), the GUI-thread cost of queueing the link-up reads, and the GUI-thread
// time per second while the watch thread monitors 4 axes.
#include "bench/BenchSupport.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/MonitorTasks.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kAxes = 4;
// USB full speed: one 1 ms frame each way per request and answer, and at most 19 bulk
// packets of 64 bytes per frame.
constexpr double kRoundTripsPerSecond = 500.0;
constexpr double kBytesPerSecond = 19.0 * 64.0 * 1000.0;

SimHarness *g_sim = nullptr;
std::shared_ptr<SimDrive> g_drive;
CommuNode *g_node = nullptr;
TaskManager *g_manager = nullptr;
WatchTask *g_watch = nullptr;
QList<quint32> g_allPn;

S_DatabaseEntry entryTW()
{
    return SimDriveDatabase::sampleEntry(1, 3, 0xB001);
}

// Waits until the drive has received nothing new for 30 ms.
void waitQuiet()
{
    int last = -1;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 30) {
        const int n = g_drive->frameCount();
        if (n != last) {
            last = n;
            still.restart();
        }
        QCoreApplication::processEvents(); // the cells' history calls queued to this thread
        QThread::msleep(2);
    }
}

// Request and answer bytes of one logged request, as the drive answers it.
int exchangeBytes(const SimRequest &r)
{
    const bool read = r.subFunction == 1 || r.subFunction == 3;
    return r.bytes.size() + 10 + (read ? r.count * r.dataLen : 0);
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Ten seconds of monitoring in 20 run steps. Scenario 0: no fast feedback, empty queue (the
// steady state); 1: fast feedback on every axis; 2: link-up with every Pn of the view queued.
void BM_MonitorTenSeconds(benchmark::State &state)
{
    const int scenario = int(state.range(0));
    double requests = 0, bytes = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int a = 0; a < kAxes; ++a)
            g_watch->slot_feedbackHightFreq(a, scenario == 1);
        if (scenario == 2) {
            QList<int> axes;
            for (int a = 0; a < kAxes; ++a)
                axes.append(a);
            g_watch->slot_readParam(RegArea_Pn, axes, g_allPn);
        }
        waitQuiet();
        g_drive->clearFrameLog();
        state.ResumeTiming();
        for (int step = 0; step < 20; ++step)
            g_watch->taskRunTask(-1, 500);
        waitQuiet();
        state.PauseTiming();
        for (const SimRequest &r : g_drive->frameLog()) {
            requests += 1;
            bytes += exchangeBytes(r);
        }
        runs += 1;
        // Whatever the queue still holds is dropped by draining it offline.
        while (g_watch->pendingCount() > 0) {
            g_watch->taskRunTask(-1, 1000);
            waitQuiet();
        }
        state.ResumeTiming();
    }
    const double perSecond = 1.0 / (10.0 * runs);
    state.counters["req_per_s"] = requests * perSecond;
    state.counters["bytes_per_s"] = bytes * perSecond;
    state.counters["round_trip_share_pct"] = 100.0 * requests * perSecond / kRoundTripsPerSecond;
    state.counters["byte_share_pct"] = 100.0 * bytes * perSecond / kBytesPerSecond;
}
BENCHMARK(BM_MonitorTenSeconds)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// GUI-thread cost of the link-up handler's queueing: every Pn register on 4 axes.
void BM_LinkUpQueueing(benchmark::State &state)
{
    const S_DatabaseEntry entry = entryTW();
    ServoModel model(kAxes, entry);
    TaskRegistry registry;
    MonitorTasks::registerTasks(registry);
    TaskDeviceParts parts;
    parts.servoModel = &model;
    TaskManager offline(0, nullptr, parts, registry);
    auto *watch = qobject_cast<WatchTask *>(offline.getTask(Task_Monitor));
    const QList<int> axes{0, 1, 2, 3};
    for (auto _ : state) {
        watch->slot_readParam(RegArea_Pn, axes, g_allPn);
        state.PauseTiming();
        while (watch->pendingCount() > 0)
            watch->taskRunTask(-1, 1000); // no link: drains without sending
        state.ResumeTiming();
    }
    state.counters["reads_queued"] = benchmark::Counter(double(g_allPn.size() * kAxes));
}
BENCHMARK(BM_LinkUpQueueing)->Unit(benchmark::kMicrosecond);

// GUI-thread CPU per second and per 10 ms tick of an idle event loop while the watch thread
// monitors 4 axes. 0: monitor off; 1: monitoring; 2: monitoring with fast feedback on every
// axis. Every answer stored in a register cell costs the GUI thread one queued history call.
void BM_MonitorGuiTime(benchmark::State &state)
{
    const int scenario = int(state.range(0));
    for (int a = 0; a < kAxes; ++a)
        g_watch->slot_feedbackHightFreq(a, scenario == 2);
    g_manager->switchWatchThread(scenario != 0);
    benchWaitFor(500, [] { return false; }); // settle: whatever earlier runs left queued
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        const double c0 = threadCpuMs();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += threadCpuMs() - c0;
        seconds += t.elapsed() / 1000.0;
    }
    g_manager->switchWatchThread(false);
    state.counters["gui_cpu_ms_per_s"] = cpu / seconds;
    state.counters["gui_cpu_us_per_tick"] = 1000.0 * cpu / (seconds * 100.0);
}
BENCHMARK(BM_MonitorGuiTime)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    const S_DatabaseEntry entry = entryTW();
    if (!entry.header.valid)
        return 1;

    SimHarness sim(20);
    g_sim = &sim;
    int rc = 0;
    {
        ZKServoMaster master;
        QPointer<ZKServoNode> node = master.builtServoNode(1, kAxes, entry);
        g_node = node->getCommuNode();
        for (uint index : node->getServoModel()->getRegisterMap().value(RegArea_Pn).keys())
            g_allPn.append(index);

        SimIdentity id;
        id.axisCount = kAxes;
        g_drive = std::make_shared<SimDrive>(QStringLiteral("BENCH-MONITOR"), kAxes);
        g_drive->defineIdentity(id);
        SimDriveDatabase::define(*g_drive, entry);
        sim.bus()->plug(g_drive);
        if (!benchWaitFor(10000, [] { return g_node->getCommuState() == CommuState_Online; })) {
            fprintf(stderr, "node did not come online\n");
            rc = 1;
        } else {
            // Built once online, so its watch thread stays stopped until a benchmark starts it.
            TaskRegistry registry;
            MonitorTasks::registerTasks(registry);
            TaskDeviceParts parts;
            parts.commuNode = g_node;
            parts.servoModel = node->getServoModel();
            TaskManager manager(0, nullptr, parts, registry);
            g_manager = &manager;
            g_watch = qobject_cast<WatchTask *>(manager.getTask(Task_Monitor));
            benchmark::RunSpecifiedBenchmarks();
            g_manager = nullptr;
            g_watch = nullptr;
        }
        g_drive.reset();
    }
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
