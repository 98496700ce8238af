// One full paint of each dial design through grab(), the way a value change repaints it.
#include "widgets/Meter.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

static void BM_MeterGrab(benchmark::State &state)
{
    Meter meter(static_cast<int>(state.range(0)), nullptr);
    int value = 0;
    for (auto _ : state) {
        meter.setValue(value++ % 360);
        QPixmap pixmap = meter.grab();
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(BM_MeterGrab)->Arg(0)->Arg(1)->Arg(2)->ArgName("type")->Iterations(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
