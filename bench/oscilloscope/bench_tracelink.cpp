// Continuous trace over the simulated USB full-speed link (about 1 ms per request, 1.2 MB/s):
// for each configuration the link's busy share, the drive's trace demand, the samples shown as
// lost (fillers) and those shown although the drive had written over them before their read
// (always 0: such words are lost), beside the refusal rule for 62.5 us 32-bit traces of more
// than 8 channels; the kept share beside the share the link's frames can carry at all; then two
// and four drives on one link master, each with a link of its own or all behind one hub. Each configuration runs for
// ZK_TRACE_BENCH_SECONDS (default 5) on the wall clock.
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

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// One drive of the link master with its node, trace recording and task manager.
struct TraceDrive
{
    QPointer<ZKServoNode> node;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimTraceBuffer> buffer;
    std::unique_ptr<TaskManager> manager;
    std::unique_ptr<TraceCheck> check;

    ~TraceDrive()
    {
        check.reset();
        manager.reset();
        drive.reset();
    }
    TraceTask *task() const { return qobject_cast<TraceTask *>(manager->getTask(Task_ContinuousTrace)); }
};

struct TraceRow
{
    int drives = 1;
    int slotCount = 2;
    int dataLength = 1;
    quint16 sampTime = 125;
    int multiple = 8;
    bool highSpeed = false;
    int askInterval = 50;
    bool sharedLink = false; // the drives behind one hub share one link
};

// The share of the demanded samples the link's frames can carry at all, `linkDrives` drives
// sharing the link. A sample is kept only when every slot's word of it was read before the
// writer came round to it: a span of n samples, read in one frame per slot with the link to
// itself, fits when the writer moves less than the ring's rest while its frames go. The link
// carries most with the longest span that fits (the turnaround is paid once per frame); the
// spans of the drives behind one link follow one another.
double ceilingShare(const TraceRow &row, const S_TraceSetting &s, int linkDrives)
{
    const SimLinkModel model = row.highSpeed ? SimLinkModel::highSpeed() : SimLinkModel::fullSpeed();
    const int ringSamples = quint16(s.TrcBuffSize) / row.dataLength;
    const int longest = std::min(ringSamples, int(quint16(s.MaxFrameLen)) / row.dataLength);
    const double stepUs = row.sampTime * row.multiple / 10.0;
    // A consecutive read: 14 request bytes; the answer's 8 header bytes, the words and the CRC.
    const auto spanUs = [&](int n) {
        return row.slotCount * double(model.delayUs(14, 8 + 2 * row.dataLength * n + 2));
    };
    int n = longest;
    while (n > 0 && n + spanUs(n) / stepUs > ringSamples)
        --n;
    if (n <= 0)
        return 0;
    const double keptPerUs = n / spanUs(n) / linkDrives;
    return std::min(100.0, 100.0 * keptPerUs * stepUs);
}

// Traces on `row.drives` drives of one link master, each on a link of its own, side by side
// for ZK_TRACE_BENCH_SECONDS; per drive (d0_ … when more than one) the shares of the samples
// shown that are counted lost (fillers) and that a later pass had written over before their
// read, and the worst of the drives without a prefix.
void runTraceRow(benchmark::State &state, const TraceRow &row)
{
    const int seconds = qEnvironmentVariableIntValue("ZK_TRACE_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZK_TRACE_BENCH_SECONDS")
                            : 5;

    SimHarness sim(20);
    ZKServoMaster master;
    TaskRegistry registry;
    OscilloscopeTasks::registerTasks(registry);
    std::vector<std::unique_ptr<TraceDrive>> drives;
    const auto hub = std::make_shared<SimSharedLink>();
    S_TraceSetting s;
    s.TrcChNum = qint16(row.slotCount);
    s.DataLength = row.dataLength;
    s.UploadFormat = 0;
    s.SampTime = qint16(row.sampTime);
    s.SampMultiple = qint16(row.multiple);
    s.AskInterval = qint16(row.askInterval);
    s.TrcBuffSize = qint16((0x4000 / row.slotCount) & ~1);
    for (int i = 0; i < 16; ++i) {
        s.ValChIndex[i] = qint16(0x10 + i);
        s.IoChIndex[i] = qint16(i);
    }
    for (int d = 0; d < row.drives; ++d) {
        auto t = std::make_unique<TraceDrive>();
        t->node = master.builtServoNode(d + 1, 1, entryTW());
        t->drive = std::make_shared<SimDrive>(QStringLiteral("BENCH-TRACE-%1").arg(d), 1);
        SimIdentity id;
        id.sampTime = row.sampTime;
        id.maxTrcBuffSize = 0x4000;
        t->drive->defineIdentity(id);
        SimDriveDatabase::define(*t->drive, entryTW());
        t->buffer = std::make_shared<SimTraceBuffer>();
        t->drive->addBehaviour(t->buffer);
        TaskDeviceParts parts;
        parts.commuNode = t->node->getCommuNode();
        parts.servoModel = t->node->getServoModel();
        t->manager.reset(new TaskManager(d, nullptr, parts, registry));
        // Behind one hub, or each on a root port of its own, as its driver reports the place.
        sim.bus()->setPlace(t->drive.get(), 1,
                            row.sharedLink ? QList<quint8>{1, quint8(d + 1)} : QList<quint8>{quint8(d + 1)});
        // One at a time: a drive no node knows binds to the first node without one.
        sim.bus()->plug(t->drive);
        if (!waitOnline(t->node->getCommuNode())) {
            state.SkipWithError("drive did not come online");
            return;
        }
        SimLinkModel model = row.highSpeed ? SimLinkModel::highSpeed() : SimLinkModel::fullSpeed();
        model.catchUp = true; // the machine's load is no link time
        if (row.sharedLink)
            model.shared = hub;
        t->drive->setLinkModel(model);
        TraceTask *task = t->task();
        task->slot_setTraceSetting(s);
        task->setPeriod(s.AskInterval);
        t->check.reset(new TraceCheck(task, t->buffer, s.sampleStepMs(), row.slotCount, row.slotCount,
                                      s.samplesPerSlot()));
        drives.push_back(std::move(t));
    }

    for (auto _ : state) {
        for (const auto &t : drives)
            t->drive->clearLinkStats();
        QElapsedTimer timer;
        timer.start();
        for (const auto &t : drives) {
            if (!t->manager->startTask(-1, Task_ContinuousTrace).isEmpty()) {
                state.SkipWithError("start refused");
                return;
            }
        }
        spin(seconds * 1000);
        for (const auto &t : drives)
            t->manager->stopTask(-1, Task_ContinuousTrace);
        const double elapsedUs = timer.nsecsElapsed() / 1000.0;
        spin(100);
        const bool refused = row.slotCount > 8 && row.multiple == 1 && row.sampTime == 625 && row.dataLength == 2;
        double busy = 0, worstLost = 0, worstOverwritten = 0, worstWrong = 0, leastKept = 100;
        for (size_t d = 0; d < drives.size(); ++d) {
            const TraceCheck &c = *drives[d]->check;
            const double share = c.samples ? 100.0 / c.samples : 0;
            const double lost = c.lost * share;
            const double overwritten = c.overwritten * share;
            busy = std::max(busy, 100.0 * drives[d]->drive->linkStats().busyUs / elapsedUs);
            worstLost = std::max(worstLost, lost);
            worstOverwritten = std::max(worstOverwritten, overwritten);
            worstWrong = std::max(worstWrong, c.mismatches * share);
            leastKept = std::min(leastKept, 100.0 - lost - overwritten - c.mismatches * share);
            if (drives.size() > 1) {
                const std::string prefix = "d" + std::to_string(d) + "_";
                state.counters[prefix + "lost_%"] = lost;
                state.counters[prefix + "overwritten_%"] = overwritten;
            }
        }
        state.counters["link_busy_%"] = busy;
        state.counters["demand_kB/s"] = row.slotCount * 2.0 * row.dataLength * 1e7 / (row.sampTime * row.multiple) / 1000.0;
        state.counters["ring_ms"] = s.TrcBuffSize / row.dataLength * s.sampleStepMs();
        state.counters["lost_%"] = worstLost;
        state.counters["overwritten_%"] = worstOverwritten;
        state.counters["wrong_%"] = worstWrong;
        state.counters["refused_by_rule"] = refused ? 1 : 0;
        // What the least served drive kept, beside what the link can carry at all.
        const double ceiling = ceilingShare(row, s, row.sharedLink ? row.drives : 1);
        state.counters["kept_%"] = leastKept;
        state.counters["ceiling_%"] = ceiling;
        state.counters["kept_of_ceiling_%"] = ceiling > 0 ? 100.0 * leastKept / ceiling : 0;
    }
}

// slot count, data length, base period (0.1 us), multiple, high-speed link, ms between reads
void BM_TraceLink(benchmark::State &state)
{
    TraceRow row;
    row.slotCount = int(state.range(0));
    row.dataLength = int(state.range(1));
    row.sampTime = quint16(state.range(2));
    row.multiple = int(state.range(3));
    row.highSpeed = state.range(4) != 0;
    row.askInterval = int(state.range(5));
    runTraceRow(state, row);
}

// drives on one master, slot count, data length, base period (0.1 us), multiple, one link
// shared by all drives; the default ask interval over the full-speed link.
void BM_TraceLinkDrives(benchmark::State &state)
{
    TraceRow row;
    row.sharedLink = state.range(5) != 0;
    row.drives = int(state.range(0));
    row.slotCount = int(state.range(1));
    row.dataLength = int(state.range(2));
    row.sampTime = quint16(state.range(3));
    row.multiple = int(state.range(4));
    runTraceRow(state, row);
}

} // namespace

BENCHMARK(BM_TraceLink)
    ->ArgNames({"slots", "dataLen", "sampTime", "mult", "hs", "ask"})
    ->Args({2, 1, 125, 8, 0, 50})
    ->Args({16, 1, 125, 8, 0, 50})
    ->Args({16, 1, 625, 1, 0, 50})
    ->Args({8, 2, 625, 1, 0, 50})
    ->Args({8, 2, 625, 1, 0, 25})
    ->Args({16, 1, 625, 1, 0, 25})
    ->Args({9, 2, 625, 1, 0, 50})
    ->Args({16, 2, 625, 1, 0, 50})
    ->Args({16, 2, 625, 2, 0, 50})
    ->Args({16, 2, 625, 1, 1, 50})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The trace form's defaults (two slots, 16-bit, 10 kS/s), sixteen slots at 10 kS/s, and the
// heaviest settings the window accepts (16-bit at 62.5 us, 32-bit at 125 us).
BENCHMARK(BM_TraceLinkDrives)
    ->ArgNames({"drives", "slots", "dataLen", "sampTime", "mult", "hub"})
    ->Args({2, 2, 1, 125, 8, 0})
    ->Args({2, 16, 1, 125, 8, 0})
    ->Args({2, 16, 1, 625, 1, 0})
    ->Args({2, 16, 2, 625, 2, 0})
    ->Args({4, 2, 1, 125, 8, 0})
    ->Args({4, 16, 1, 125, 8, 0})
    ->Args({4, 16, 1, 625, 1, 0})
    ->Args({4, 16, 2, 625, 2, 0})
    ->Args({4, 2, 1, 125, 8, 1})
    ->Args({4, 16, 1, 125, 8, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("ZK_BENCH_LOG"))
        benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
