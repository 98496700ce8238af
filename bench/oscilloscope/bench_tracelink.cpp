// Continuous trace over the simulated USB full-speed link (about 1 ms per request, 1.2 MB/s):
// for each configuration the link's busy share, the drive's trace demand, overrun fillers and
// samples read after the drive had overwritten them, beside the refusal rule for 62.5 us
// 32-bit traces of more than 8 channels. Each configuration runs for ZK_TRACE_BENCH_SECONDS
// (default 5) on the wall clock.
#include "bench/BenchSupport.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "oscilloscope/trace/OscilloscopeTasks.h"
#include "oscilloscope/trace/TraceTask.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tests/oscilloscope/TraceCheck.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimHarness.h"
#include "tests/support/SimTraceBuffer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

S_DatabaseEntry entryTW()
{
    return SimDriveDatabase::sampleEntry(1, 3, 0xB001);
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool waitOnline(CommuNode *node)
{
    QElapsedTimer t;
    t.start();
    while (node->getCommuState() != CommuState_Online) {
        if (t.elapsed() > 10000)
            return false;
        spin(5);
    }
    return true;
}

// slot count, data length, base period (0.1 us), multiple, high-speed link, ms between reads
void BM_TraceLink(benchmark::State &state)
{
    const int slotCount = int(state.range(0));
    const int dataLength = int(state.range(1));
    const quint16 sampTime = quint16(state.range(2));
    const int multiple = int(state.range(3));
    const bool highSpeed = state.range(4) != 0;
    const int askInterval = int(state.range(5));
    const int seconds = qEnvironmentVariableIntValue("ZK_TRACE_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZK_TRACE_BENCH_SECONDS")
                            : 5;

    SimHarness sim(20);
    ZKServoMaster master;
    QPointer<ZKServoNode> node = master.builtServoNode(1, 1, entryTW());
    auto drive = std::make_shared<SimDrive>(QStringLiteral("BENCH-TRACE"), 1);
    SimIdentity id;
    id.sampTime = sampTime;
    id.maxTrcBuffSize = 0x4000;
    drive->defineIdentity(id);
    SimDriveDatabase::define(*drive, entryTW());
    auto buffer = std::make_shared<SimTraceBuffer>();
    drive->addBehaviour(buffer);
    TaskRegistry registry;
    OscilloscopeTasks::registerTasks(registry);
    TaskDeviceParts parts;
    parts.commuNode = node->getCommuNode();
    parts.servoModel = node->getServoModel();
    TaskManager manager(0, nullptr, parts, registry);
    sim.bus()->plug(drive);
    if (!waitOnline(node->getCommuNode())) {
        state.SkipWithError("drive did not come online");
        return;
    }
    SimLinkModel model = highSpeed ? SimLinkModel::highSpeed() : SimLinkModel::fullSpeed();
    model.catchUp = true; // the machine's load is no link time
    drive->setLinkModel(model);

    S_TraceSetting s;
    s.TrcChNum = qint16(slotCount);
    s.DataLength = dataLength;
    s.UploadFormat = 0;
    s.SampTime = qint16(sampTime);
    s.SampMultiple = qint16(multiple);
    s.AskInterval = qint16(askInterval);
    s.TrcBuffSize = qint16((0x4000 / slotCount) & ~1);
    for (int i = 0; i < 16; ++i) {
        s.ValChIndex[i] = qint16(0x10 + i);
        s.IoChIndex[i] = qint16(i);
    }
    auto *task = qobject_cast<TraceTask *>(manager.getTask(Task_ContinuousTrace));
    task->slot_setTraceSetting(s);
    task->setPeriod(s.AskInterval);
    TraceCheck check(task, buffer, s.sampleStepMs(), slotCount, slotCount, s.samplesPerSlot());

    for (auto _ : state) {
        drive->clearLinkStats();
        QElapsedTimer timer;
        timer.start();
        if (!manager.startTask(-1, Task_ContinuousTrace).isEmpty()) {
            state.SkipWithError("start refused");
            return;
        }
        spin(seconds * 1000);
        manager.stopTask(-1, Task_ContinuousTrace);
        const double elapsedUs = timer.nsecsElapsed() / 1000.0;
        spin(100);
        const SimLinkStats link = drive->linkStats();
        const bool refused = slotCount > 8 && multiple == 1 && sampTime == 625 && dataLength == 2;
        state.counters["link_busy_%"] = 100.0 * link.busyUs / elapsedUs;
        state.counters["demand_kB/s"] = slotCount * 2.0 * dataLength * 1e7 / (sampTime * multiple) / 1000.0;
        state.counters["ring_ms"] = s.TrcBuffSize / dataLength * s.sampleStepMs();
        state.counters["fillers_%"] = check.samples ? 100.0 * check.fillers / check.samples : 0;
        state.counters["overwritten_%"] = check.samples ? 100.0 * check.overwritten / check.samples : 0;
        state.counters["wrong_%"] = check.samples ? 100.0 * check.mismatches / check.samples : 0;
        state.counters["refused_by_rule"] = refused ? 1 : 0;
    }
    drive.reset();
}

} // namespace

BENCHMARK(BM_TraceLink)
    ->ArgNames({"slots", "dataLen", "sampTime", "mult", "hs", "ask"})
    ->Args({2, 1, 125, 8, 0, 50})
    ->Args({16, 1, 125, 8, 0, 50})
    ->Args({16, 1, 625, 1, 0, 50})
    ->Args({8, 2, 625, 1, 0, 50})
    ->Args({8, 2, 625, 1, 0, 25})
    ->Args({9, 2, 625, 1, 0, 50})
    ->Args({16, 2, 625, 1, 0, 50})
    ->Args({16, 2, 625, 2, 0, 50})
    ->Args({16, 2, 625, 1, 1, 50})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
