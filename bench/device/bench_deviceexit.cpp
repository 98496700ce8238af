// The application's exit: deleting the whole application without a project (the plug-in waits
// for its second close step, about a second) and with an online project of two drives (every
// link and thread gone). The tests check the order; the time is measured here.
#include "bench/BenchLauncher.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// One application over `drives` simulated drives; with drives, the project is built and online.
std::unique_ptr<BenchLauncherApp> startApp(int drives)
{
    SimLauncher::Options o;
    o.drives = drives;
    o.axes = 2;
    o.plugAtStart = drives > 0;
    return std::unique_ptr<BenchLauncherApp>(new BenchLauncherApp(
        o, [](ZKTW::ZKApplication *a) { a->settings()->setValue("ZKOption/AutoProject", true); }));
}

void BM_ApplicationExit(benchmark::State &state)
{
    const int drives = int(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<BenchLauncherApp> app = startApp(drives);
        if (!app->waitOnline(drives, 30000)) {
            state.SkipWithError("not online");
            break;
        }
        const auto start = Clock::now();
        app->closeApplication();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ApplicationExit)->ArgName("drives")->Arg(0)->Arg(2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv);
}
