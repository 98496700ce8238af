// Register calls through a drive node against the zero-latency simulated drive, compared
// with the bare communication master; a full 16-channel trace read; arrival-to-online time.
#include "bench/BenchSupport.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/registers/ServoModel.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimDriveMaker.h"
#include "tests/support/SimHarness.h"
#include "tests/support/SimTraceBuffer.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

SimHarness *g_sim = nullptr;
ZKServoMaster *g_master = nullptr;
CommuNode *g_node = nullptr;
std::shared_ptr<SimDrive> g_drive;
QList<RegisterCell *> g_twoByte;

S_DatabaseEntry entryTW()
{
    return SimDriveDatabase::sampleEntry(1, 3, 0xB001);
}

// The drive the sample entry describes, with the identity, versions and monitor values the
// master reads at link-up.
std::shared_ptr<SimDrive> makeDrive(const QString &serial)
{
    return makeSimDrive(serial, SimDriveSpec());
}

// CPU time of the calling thread, ns: what a call costs its caller, whatever the machine's load.
double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

void BM_MasterReadOne(benchmark::State &state)
{
    const QUuid id = g_node->getUuid();
    const VirtualAddrCell addr(0, RegArea_Pn, 0x103, 2);
    for (auto _ : state) {
        QSharedPointer<RegTaskFuture> f =
            g_sim->master()->ReadConRegister42(id, addr, 2, 1, CommuIF::DFPriority_Normal, 1000);
        if (!f || !f->WaitFinished(1000, 0) || f->getResult().errorCode != 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MasterReadOne)->UseRealTime();

void BM_ReadOneParamBlock(benchmark::State &state)
{
    const VirtualAddrCell addr(0, RegArea_Pn, 0x103, 2);
    int out = 0;
    for (auto _ : state) {
        if (!g_node->ReadOneParamBlock(addr, &out, CommuIF::DFPriority_Normal, 1000)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOneParamBlock)->UseRealTime();

// One waiting read through the node against the same read through the bare master, side by
// side in one run (goal: node within 1.1 of the master).
void BM_WaitingReadNodeVsMaster(benchmark::State &state)
{
    const QUuid id = g_node->getUuid();
    const VirtualAddrCell addr(0, RegArea_Pn, 0x103, 2);
    double masterNs = 0, nodeNs = 0;
    QElapsedTimer t;
    int out = 0;
    for (auto _ : state) {
        t.start();
        QSharedPointer<RegTaskFuture> f =
            g_sim->master()->ReadConRegister42(id, addr, 2, 1, CommuIF::DFPriority_Normal, 1000);
        if (!f || !f->WaitFinished(1000, 0) || f->getResult().errorCode != 0) {
            state.SkipWithError("master read failed");
            break;
        }
        masterNs += double(t.nsecsElapsed());
        t.start();
        if (!g_node->ReadOneParamBlock(addr, &out, CommuIF::DFPriority_Normal, 1000)) {
            state.SkipWithError("node read failed");
            break;
        }
        nodeNs += double(t.nsecsElapsed());
    }
    const double rounds = double(state.iterations());
    state.counters["master_us"] = masterNs / rounds / 1000.0;
    state.counters["node_us"] = nodeNs / rounds / 1000.0;
    state.counters["ratio"] = masterNs > 0 ? nodeNs / masterNs : 0.0;
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_WaitingReadNodeVsMaster)->UseRealTime();

// The listed reads the node sends for the first n two-byte registers: groups of 11.
QList<QList<VirtualAddrCell>> listedReadGroups(int n)
{
    QList<QList<VirtualAddrCell>> groups;
    for (int i = 0; i < n; ++i) {
        if (i % 11 == 0)
            groups.append(QList<VirtualAddrCell>());
        groups.last().append(g_twoByte.at(i)->getVirtualAddr(false));
    }
    return groups;
}

// The groups sent straight through the master, waited for together.
bool masterListedReads(const QUuid &id, const QList<QList<VirtualAddrCell>> &groups)
{
    QList<QSharedPointer<RegTaskFuture>> parts;
    for (const auto &g : groups)
        parts.append(g_sim->master()->ReadRegisterInv42(id, g, 2, CommuIF::DFPriority_Normal, 5000));
    RegTaskFuture all(parts);
    return all.WaitFinished(5000, 0);
}

// The link's pace for a run: with `paced`, as USB high speed, the answer handed over from a
// thread of the link's own; without, the drive answers at once.
void paceLink(bool paced)
{
    SimLinkModel link;
    if (paced) {
        link = SimLinkModel::highSpeed();
        link.ownThread = true;
    }
    g_drive->setLinkModel(link);
}

// The list lengths read, the drive answering at once, and one frame's at the link's pace.
void listReadArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"regs", "paced"})->Args({11, 0})->Args({100, 0})->Args({1000, 0})->Args({11, 1})->UseRealTime();
}

// Bare master: the same listed reads the node sends for the list, without the node layer.
void BM_MasterListedReads(benchmark::State &state)
{
    const int n = int(state.range(0));
    paceLink(state.range(1) != 0);
    const QUuid id = g_node->getUuid();
    const QList<QList<VirtualAddrCell>> groups = listedReadGroups(n);
    for (auto _ : state) {
        if (!masterListedReads(id, groups)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    paceLink(false);
}
BENCHMARK(BM_MasterListedReads)->Apply(listReadArgs);

void BM_ReadRegCellListBlock(benchmark::State &state)
{
    const QList<RegisterCell *> list = g_twoByte.mid(0, int(state.range(0)));
    paceLink(state.range(1) != 0);
    for (auto _ : state) {
        if (!g_node->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 5000)) {
            state.SkipWithError("read failed");
            break;
        }
        // The cells' history updates queued by the node thread run in the GUI thread, which
        // this loop stands in for.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * list.size());
    paceLink(false);
}
BENCHMARK(BM_ReadRegCellListBlock)->Apply(listReadArgs);

// The node-level list read against the bare master's listed reads of the same frames, side by
// side in one run: the two take turns, each call timed on its own, and the ratios of their total
// times and of the caller's CPU are reported with their goals (time ≤ 1.05×, CPU ≤ 1.3×).
// Arguments: the registers read; the link's pace (1: USB high speed, the answer handed over from
// a thread of the link's own; 0: the drive answers at once); the calls per turn. One call per
// turn is the plain setting (each side pays for where the scheduler put the threads for the
// other side's waits, up to a tenth of a call on a VM); turns of 32 calls show the calls without
// that.
// After each call the caller's thread runs its queued events, as the GUI thread's loop does in
// the application: the *_with_gui figures count that work for both sides (for the master it is
// the cost of a loop turn that finds nothing to do).
void BM_ListReadNodeVsMaster(benchmark::State &state)
{
    const int n = int(state.range(0));
    paceLink(state.range(1) != 0);
    const int callsPerTurn = int(std::max<int64_t>(1, state.range(2)));
    const QList<RegisterCell *> list = g_twoByte.mid(0, n);
    const QUuid id = g_node->getUuid();
    const QList<QList<VirtualAddrCell>> groups = listedReadGroups(n);
    double masterNs = 0;
    double nodeNs = 0;
    double guiNs = 0;
    double masterGuiNs = 0;
    double masterGuiCpu = 0;
    double masterCpu = 0;
    double nodeCpu = 0;
    double guiCpu = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        for (int i = 0; i < callsPerTurn; ++i) {
            double cpu = threadCpuNs();
            t.start();
            if (!masterListedReads(id, groups)) {
                state.SkipWithError("master read failed");
                break;
            }
            masterNs += double(t.nsecsElapsed());
            masterCpu += threadCpuNs() - cpu;
            cpu = threadCpuNs();
            t.start();
            QCoreApplication::processEvents();
            masterGuiNs += double(t.nsecsElapsed());
            masterGuiCpu += threadCpuNs() - cpu;
        }
        if (state.error_occurred())
            break;
        for (int i = 0; i < callsPerTurn; ++i) {
            double cpu = threadCpuNs();
            t.start();
            if (!g_node->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 5000)) {
                state.SkipWithError("node read failed");
                break;
            }
            nodeNs += double(t.nsecsElapsed());
            nodeCpu += threadCpuNs() - cpu;
            // Work the cells queued for this (their owning) thread.
            cpu = threadCpuNs();
            t.start();
            QCoreApplication::processEvents();
            guiNs += double(t.nsecsElapsed());
            guiCpu += threadCpuNs() - cpu;
        }
        if (state.error_occurred())
            break;
    }
    const double rounds = double(state.iterations()) * callsPerTurn;
    state.counters["master_us"] = masterNs / rounds / 1000.0;
    state.counters["node_us"] = nodeNs / rounds / 1000.0;
    state.counters["ratio"] = masterNs > 0 ? nodeNs / masterNs : 0.0;
    state.counters["ratio_with_gui"] = masterNs > 0 ? (nodeNs + guiNs) / (masterNs + masterGuiNs) : 0.0;
    state.counters["goal_ratio"] = 1.05;
    // The caller's own CPU time per call on both sides.
    state.counters["master_cpu_us"] = masterCpu / rounds / 1000.0;
    state.counters["node_cpu_us"] = nodeCpu / rounds / 1000.0;
    state.counters["gui_cpu_us"] = guiCpu / rounds / 1000.0;
    state.counters["master_gui_cpu_us"] = masterGuiCpu / rounds / 1000.0;
    state.counters["cpu_ratio"] = masterCpu > 0 ? nodeCpu / masterCpu : 0.0;
    state.counters["cpu_ratio_with_gui"] = masterCpu > 0 ? (nodeCpu + guiCpu) / (masterCpu + masterGuiCpu) : 0.0;
    state.counters["goal_cpu_ratio"] = 1.3;
    state.SetItemsProcessed(int64_t(rounds) * n);
    paceLink(false);
}
BENCHMARK(BM_ListReadNodeVsMaster)
    ->ArgNames({"regs", "paced", "turn"})
    ->Args({11, 0, 1})
    ->Args({100, 0, 1})
    ->Args({11, 0, 32})
    ->Args({100, 0, 32})
    ->Args({1000, 0, 32})
    ->Args({11, 1, 32})
    ->Args({100, 1, 32})
    ->UseRealTime();

// 16 channels x 1000 words: must fit the 100 ms wait of the trace call with a wide margin.
void BM_TraceRead16x1000(benchmark::State &state)
{
    S_TraceSetting s;
    s.TrcChNum = 16;
    s.DataLength = 1;
    s.UploadFormat = 0;
    s.TrcBuffSize = 1000;
    s.SampTime = 625;
    if (!g_node->writeTraceConfigBlock(s)) {
        state.SkipWithError("trace setting refused");
        return;
    }
    double timeBase = 0;
    for (auto _ : state) {
        S_TraceOriData out;
        if (!g_node->readTraceChannelData(s, 0, 1000, &timeBase, &out)) {
            state.SkipWithError("trace read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 16 * 1000);
}
BENCHMARK(BM_TraceRead16x1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Plug to online with a 20 ms scan: the arrival pause of 500 ms dominates.
void BM_ArrivalToOnline(benchmark::State &state)
{
    QPointer<ZKServoNode> node = g_master->builtServoNode(2, 1, entryTW());
    // One drive plugged again each round: a node that had a drive waits for that drive and
    // takes no other, so a new serial number each round would never come online.
    auto drive = makeDrive(QStringLiteral("BENCH-ARRIVE"));
    for (auto _ : state) {
        g_sim->bus()->plug(drive);
        if (!benchWaitState(node->getCommuNode(), CommuState_Online, 10000)) {
            state.SkipWithError("drive did not come online");
            g_sim->bus()->unplug(drive);
            break;
        }
        state.PauseTiming();
        g_sim->bus()->unplug(drive);
        const bool gone = benchWaitState(node->getCommuNode(), CommuState_Unable, 10000);
        state.ResumeTiming();
        if (!gone) {
            state.SkipWithError("unplugged drive still online");
            break;
        }
    }
}
BENCHMARK(BM_ArrivalToOnline)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    if (!entryTW().header.valid)
        return 1;

    SimHarness sim(20);
    g_sim = &sim;
    int rc = 0;
    {
        ZKServoMaster master;
        g_master = &master;
        QPointer<ZKServoNode> node = master.builtServoNode(1, 1, entryTW());
        g_node = node->getCommuNode();
        for (const QList<RegisterCell *> &cells : node->getServoModel()->getRegisterMap().value(RegArea_Pn)) {
            if (cells.first()->regDef().DataLength() == 2 && cells.first()->regDef().NumOfArray == 1)
                g_twoByte.append(cells.first());
        }
        // The Pn table holds ~300 two-byte registers; a 1000-register list repeats them.
        const int distinct = g_twoByte.size();
        for (int i = distinct; i < 1000 && distinct > 0; ++i)
            g_twoByte.append(g_twoByte.at(i % distinct));
        auto drive = makeDrive(QStringLiteral("BENCH-NODE"));
        g_drive = drive;
        sim.bus()->plug(drive);
        if (!benchWaitState(g_node, CommuState_Online, 10000)) {
            fprintf(stderr, "node did not come online\n");
            rc = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
        g_twoByte.clear();
        g_drive.reset();
    }
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
