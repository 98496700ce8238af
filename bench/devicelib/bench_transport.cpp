// Register round trips through DriverMaster against the simulated drive: throughput,
// latency percentiles, CPU used by the waiting callers, and priority-0 latency under a
// saturating priority-2 load.
#include "bench/BenchSupport.h"
#include "devicelib/master/DriverMaster.h"
#include "tests/support/SimDriverFactory.h"
#include "tests/support/SimHarness.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Points to a local of main, so it is valid only while main runs the benchmarks.
SimHarness *g_sim = nullptr;
std::shared_ptr<SimDrive> g_drive;
QUuid g_uuid;

// Counts only the time the calling thread actually runs: a caller that sleeps while waiting adds
// almost nothing, one that spins adds its full wait.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Both benchmarks and the loaders send this same one-value read, so only the priority differs
// between them. The handle can be null, which roundTrips checks before waiting.
QSharedPointer<RegTaskFuture> readOne(CommuIF::E_DFPriority priority)
{
    return g_sim->master()->ReadConRegister42(g_uuid, VirtualAddrCell(0, RegArea_Info, 0x845), 2, 1, priority, 1000);
}

// Latencies of all threads of one run, merged for the percentiles.
struct Latencies
{
    std::mutex mutex;
    std::vector<double> us;
    // Each thread hands over its whole list once, after its loop, so the lock never falls inside a
    // timed round trip.
    void add(const std::vector<double> &v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        us.insert(us.end(), v.begin(), v.end());
    }
    double percentile(double p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (us.empty())
            return 0;
        std::sort(us.begin(), us.end());
        // Takes the sample at index p times the count, without interpolation: 200 samples give
        // index 100 for p = 0.50. The min keeps p = 1 inside the vector.
        return us[std::min(us.size() - 1, size_t(p * double(us.size())))];
    }
};

// The measured loop shared by both benchmarks. Every calling thread sends one read, waits for it
// and only then sends the next, so it has at most one request in flight.
void roundTrips(benchmark::State &state, CommuIF::E_DFPriority priority, Latencies &lat)
{
    std::vector<double> mine;
    // Keeps the vector from reallocating inside the timed loop for the first 100000 samples.
    mine.reserve(100000);
    const double cpu0 = threadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QSharedPointer<RegTaskFuture> f = readOne(priority);
        if (!f || !f->WaitFinished(-1, 0) || f->getResult().errorCode != 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = threadCpuSeconds() - cpu0;
    lat.add(mine);
    // The library sums counters over the threads; kAvgThreads divides that sum again, giving the
    // figure for one caller. A caller using 0.1 s of CPU in 1 s of wall time shows 10 percent.
    state.counters["caller_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgThreads);
    state.counters["caller_cpu_pct"] = benchmark::Counter(wall > 0 ? 100.0 * cpu / wall : 0, benchmark::Counter::kAvgThreads);
    // Not averaged: the threads' iterations are added up and divided by the elapsed time, giving
    // the throughput of all callers together.
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RoundTrip(benchmark::State &state)
{
    // Static because each benchmark thread runs this function itself and all must add to the same
    // list. It also outlives a run, so thread 0 empties it first; the others add only after the
    // loop, whose start waits for all threads.
    static Latencies lat;
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> lock(lat.mutex);
        lat.us.clear();
        g_drive->setLatencyMs(int(state.range(0)));
    }
    roundTrips(state, CommuIF::DFPriority_Normal, lat);
    if (state.thread_index() == 0) {
        // Thread 0 reports after its own loop; the others have finished theirs by then.
        state.counters["p50_us"] = lat.percentile(0.50);
        state.counters["p99_us"] = lat.percentile(0.99);
    }
}
BENCHMARK(BM_RoundTrip)->ArgName("latency_ms")->Arg(0)->Arg(1)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->MinTime(1.0);

// Two loaders keep the link busy with priority-2 reads (1 ms per answer); the measured
// thread sends reads of the priority under test and waits for each.
void BM_PriorityUnderLoad(benchmark::State &state)
{
    Latencies lat;
    // The drive is shared between benchmarks, so each sets the latency it needs before its first
    // read.
    g_drive->setLatencyMs(1);
    std::atomic_bool stop{false};
    std::vector<std::thread> loaders;
    for (int i = 0; i < 2; ++i) {
        loaders.emplace_back([&stop] {
            std::deque<QSharedPointer<RegTaskFuture>> outstanding;
            while (!stop) {
                outstanding.push_back(readOne(CommuIF::DFPriority_Low));
                // Each loader keeps up to 20 reads outstanding: the 21st makes it wait for its
                // oldest, which bounds the queue while keeping the link supplied.
                if (outstanding.size() > 20) {
                    outstanding.front()->WaitFinished(-1, 0);
                    outstanding.pop_front();
                }
            }
            // Waits for the reads still outstanding, so none of this load runs on into the next
            // benchmark.
            for (auto &f : outstanding)
                f->WaitFinished(-1, 0);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the queue fill
    roundTrips(state, CommuIF::E_DFPriority(state.range(0)), lat);
    stop = true;
    // The loaders hold a reference to the local stop flag, so they must end before this function
    // returns.
    for (auto &t : loaders)
        t.join();
    state.counters["p50_us"] = lat.percentile(0.50);
    state.counters["p99_us"] = lat.percentile(0.99);
}
// The fixed count gives both priorities 200 samples, so p99 is the second largest.
BENCHMARK(BM_PriorityUnderLoad)->ArgName("priority")->Arg(0)->Arg(2)->UseRealTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchQuietLog();
    benchmark::Initialize(&argc, argv);
    SimHarness sim(50);
    g_sim = &sim;
    SimIdentity id;
    g_drive = sim.plugDrive(QStringLiteral("BENCH-01"), id);
    // Needed before any benchmark runs, since readOne addresses the drive by this id.
    g_uuid = sim.waitForDriver(g_drive);
    if (g_uuid.isNull())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Drops the global's hold on the drive while the harness still exists, rather than at static
    // destruction after main.
    g_drive.reset();
    return 0;
}
