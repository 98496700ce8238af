// The download flow thread against the simulated boot loader through the real master:
// its own cost per 2832-byte FlashWrite frame at zero latency (wall time and the flow
// thread's CPU time), and, with a full-speed link model and a flash time per block, the
// throughput it reaches as a share of what the modelled link and flash allow.
#include "bench/BenchSupport.h"
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/S_DefaultSteps.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

using namespace ZK_DLD;

namespace {

constexpr double FullSpeedBytesPerSecond = 1.216e6;
constexpr int TurnaroundUs = 100;
constexpr int FlashUsPerBlock = 1000;

DeviceWorkFlow *g_flow = nullptr;
std::shared_ptr<SimDrive> g_drive;
std::shared_ptr<SimBootLoader> g_boot;

// The flow thread's CPU time of its last run, measured inside the thread.
std::atomic<double> g_cpuStart{0};
std::atomic<double> g_cpuUsed{0};

bool runFlow(const QList<S_StepConfig> &steps)
{
    if (!g_flow->setSteps(steps))
        return false;
    g_flow->start(QThread::TimeCriticalPriority);
    while (!g_flow->wait(5)) // the master's answers need no GUI thread; lines go nowhere
        QCoreApplication::processEvents();
    return true;
}

QList<S_StepConfig> core2Flow()
{
    const S_DefaultSteps d;
    S_StepConfig erase = d.FlashErase;
    erase.flashErase.beginAddr = 0x98100000;
    erase.flashErase.eraseSize = 0x100000;
    S_StepConfig write = d.FlashWrite;
    write.flashWrite.beginAddr = 0x98100000;
    fixtures::CoreSpec spec;
    spec.name = "PLAIN-CORE2";
    spec.size = 0x100000;
    write.fileData = fixtures::coreFirmware(spec);
    return {erase, write};
}

QList<S_StepConfig> prmFlow()
{
    const S_DefaultSteps d;
    S_StepConfig write = d.EEPROMWrite_prm;
    fixtures::PrmSpec spec;
    spec.blockLength = 8000;
    spec.nonEmptyBlocks = 4;
    write.fileData = fixtures::prmImage(spec).mid(20, 32000);
    return {write};
}

QList<S_StepConfig> xmlFlow()
{
    const S_DefaultSteps d;
    const QByteArray image = fixtures::escImage(2048);
    S_StepConfig pre = d.PreUpdateIIC;
    pre.dataList = preUpdateList(0x489C); // CRC-16/MODBUS of the bytes 0..255 eight times
    S_StepConfig write = d.WriteXml;
    write.fileData = image;
    return {d.EnterEscBridgeIIC, pre, write, d.FinishUpdate, d.ExitEscBridgeIIC};
}

QList<S_StepConfig> flowOf(int kind)
{
    return kind == 0 ? core2Flow() : kind == 1 ? prmFlow() : xmlFlow();
}

// What the modelled link and flash allow for the frames of the last run (µs).
double modelledCeilingUs()
{
    double us = 0;
    for (const SimRequest &r : g_drive->frameLog()) {
        if (r.function != BootFunctionCode)
            continue;
        int answer = 6; // 01 50 sub sub 00 00
        if (r.subFunCode == BootSub_EEPROMRead)
            answer = 14 + int(SimDrive::readBE(r.bytes, 8, 2));
        us += (r.bytes.size() + answer + 2) * 1e6 / FullSpeedBytesPerSecond + TurnaroundUs;
        if (r.subFunCode == BootSub_FlashWrite)
            us += FlashUsPerBlock;
    }
    return us;
}

// Zero latency: what the engine itself costs per FlashWrite frame of a 1 MiB core 2 image.
void BM_FlowCore2ZeroLatency(benchmark::State &state)
{
    g_drive->setLinkModel(0, 0);
    g_boot->setFlashTimePerBlockUs(0);
    const QList<S_StepConfig> steps = core2Flow();
    double cpu = 0;
    qint64 wallNs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!runFlow(steps)) {
            state.SkipWithError("flow refused");
            break;
        }
        wallNs += t.nsecsElapsed();
        cpu += g_cpuUsed.load();
    }
    const double blocks = 373.0 * double(state.iterations());
    state.counters["us_per_block"] = wallNs / 1000.0 / blocks;
    state.counters["flow_cpu_us_per_block"] = cpu * 1e6 / blocks;
    // The same frame's time on a full-speed link: (2832 + 8) bytes at 1.216 MB/s.
    state.counters["share_of_link_time_%"] = wallNs / 1000.0 / blocks / (2840 / 1.216) * 100.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * 0x100000);
}
BENCHMARK(BM_FlowCore2ZeroLatency)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Full-speed link model and 1 ms of flash time per flash block: the share of the modelled
// ceiling reached, for core 2 (0), prm with its read-back (1) and the EtherCAT image (2).
void BM_FlowLinkModel(benchmark::State &state)
{
    g_drive->setLinkModel(FullSpeedBytesPerSecond, TurnaroundUs);
    g_boot->setFlashTimePerBlockUs(FlashUsPerBlock);
    const QList<S_StepConfig> steps = flowOf(int(state.range(0)));
    double ceilingUs = 0;
    qint64 wallNs = 0;
    qint64 bytes = 0;
    for (const S_StepConfig &s : steps)
        bytes += s.fileData.size();
    for (auto _ : state) {
        g_drive->clearFrameLog();
        QElapsedTimer t;
        t.start();
        if (!runFlow(steps)) {
            state.SkipWithError("flow refused");
            break;
        }
        wallNs += t.nsecsElapsed();
        ceilingUs += modelledCeilingUs();
    }
    state.counters["share_of_ceiling_%"] = ceilingUs * 1000.0 / double(wallNs) * 100.0;
    state.counters["ceiling_ms"] = ceilingUs / 1000.0 / double(state.iterations());
    state.SetBytesProcessed(bytes * int64_t(state.iterations()));
    g_drive->setLinkModel(0, 0);
    g_boot->setFlashTimePerBlockUs(0);
}
BENCHMARK(BM_FlowLinkModel)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    const S_DatabaseEntry entry = SimDriveDatabase::sampleEntry(1, 3, 0xB001);
    if (!entry.header.valid)
        return 1;

    int rc = 0;
    {
        SimHarness sim(20);
        ZKServoMaster master;
        QPointer<ZKServoNode> node = master.builtServoNode(1, 2, entry);
        g_flow = node->getDeviceWorkFlow();
        QObject::connect(g_flow, &QThread::started, [] { g_cpuStart = benchThreadCpuSeconds(); });
        QObject::connect(g_flow, &QThread::finished, [] { g_cpuUsed = benchThreadCpuSeconds() - g_cpuStart; });

        SimIdentity id;
        id.axisCount = 2;
        g_drive = std::make_shared<SimDrive>(QStringLiteral("BENCH-FLOW"), 2);
        g_drive->defineIdentity(id);
        g_drive->setBootMode(true); // no restarts: the transfer alone is measured
        g_boot = SimBootLoader::install(g_drive, sim.bus());
        sim.bus()->plug(g_drive);
        if (!benchWaitState(node->getCommuNode(), CommuState_Upgrade, 10000)) {
            fprintf(stderr, "drive did not come up in boot mode\n");
            rc = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
        g_boot.reset();
        g_drive.reset();
    }
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
