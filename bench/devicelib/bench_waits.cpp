// How long the communication layer's own waits last against the simulated drive: a silent
// drive's identification (its one-second answer time-out), a register future's time-out, the
// driver's load report window and a drive stall holding an answer (the arrival pause before a
// new drive is identified is bench_nodes'). The tests check what these waits lead to, in
// order; the durations are measured here.
#include "bench/BenchSupport.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "tests/support/SimHarness.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

SimHarness *g_sim = nullptr;
std::shared_ptr<SimDrive> g_drive;
QUuid g_uuid;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The identity read of a drive that answers nothing: no answer within the frame's time-out.
void BM_SilentDriveIdentification(benchmark::State &state)
{
    g_drive->setFault(SimFault::NoAnswer);
    for (auto _ : state) {
        const auto start = Clock::now();
        const S_ServoBaseInfo info = g_sim->master()->ReadServoBaseInfoBlock(g_uuid);
        state.SetIterationTime(secondsSince(start));
        if (info.valid) {
            state.SkipWithError("a silent drive was identified");
            break;
        }
    }
    g_drive->setFault(SimFault::None);
}
BENCHMARK(BM_SilentDriveIdentification)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A register future nobody answers, waited on for 100 ms.
void BM_FutureTimeOut(benchmark::State &state)
{
    for (auto _ : state) {
        RegTaskFuture future(QList<DataFramePtr>{std::make_shared<DFReadCon42>(1, 0, RegArea_Pn, 1, 2, 1)});
        const auto start = Clock::now();
        const bool finished = future.WaitFinished(100, 0);
        state.SetIterationTime(secondsSince(start));
        if (finished) {
            state.SkipWithError("finished without an answer");
            break;
        }
    }
}
BENCHMARK(BM_FutureTimeOut)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The time between two load reports of the driver (one a second, counted in 10 ms ticks).
void BM_LoadReportWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QList<Clock::time_point> reports;
        QEventLoop loop;
        QObject guard;
        QObject::connect(g_sim->master(), &DriverMaster::signal_BandWidth, &guard, [&](QUuid, S_BandWidth) {
            reports.append(Clock::now());
            if (reports.size() == 2)
                loop.quit();
        });
        loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(reports.at(1) - reports.at(0)).count());
    }
}
BENCHMARK(BM_LoadReportWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A read sent while the drive stalls for 150 ms: its answer leaves when the stall ends.
void BM_StallHoldsAnswer(benchmark::State &state)
{
    for (auto _ : state) {
        g_drive->stall(150);
        const auto start = Clock::now();
        QSharedPointer<RegTaskFuture> f = g_sim->master()->ReadConRegister42(
            g_uuid, VirtualAddrCell(0, RegArea_Info, 0x845), 2, 1, CommuIF::DFPriority_Normal, 1000);
        const bool answered = f && f->WaitFinished(5000, 0);
        state.SetIterationTime(secondsSince(start));
        if (!answered) {
            state.SkipWithError("no answer after the stall");
            break;
        }
    }
}
BENCHMARK(BM_StallHoldsAnswer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QCoreApplication>(argc, argv, [] {
        SimHarness sim(20);
        g_sim = &sim;
        g_drive = sim.plugDrive(QStringLiteral("BENCH-01"), SimIdentity());
        g_uuid = sim.waitForDriver(g_drive);
        if (g_uuid.isNull())
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        g_drive.reset();
        g_sim = nullptr;
        return 0;
    });
}
