// One full paint of each dial design through grab(); and a shown dial following a moving value,
// which repaints only where the needle and the text changed.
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

// One value change of a shown mechanical dial and its repaint: steps of 1 degree (a slow turn)
// or 97 (the needle jumps across the dial).
static void BM_MeterOnScreen(benchmark::State &state)
{
    QWidget window;
    window.resize(320, 320);
    auto *meter = new Meter(0, &window);
    window.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int step = int(state.range(0));
    int value = 0;
    for (auto _ : state) {
        value = (value + step) % 360;
        meter->setValue(value);
        QCoreApplication::processEvents();
    }
    state.counters["face_renders"] = meter->faceRenders();
}
BENCHMARK(BM_MeterOnScreen)->Arg(1)->Arg(97)->ArgName("step")->Iterations(2000)->Unit(benchmark::kMicrosecond);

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
