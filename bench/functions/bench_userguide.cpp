// The user guide's step views blinking by themselves: the GUI thread's CPU time while two views
// (one per axis, side by side, shown offscreen) blink and walk their demonstration, as a share
// of one core, against the same event loop without views. Goal: under 0.5 % of a core.
#include "bench/BenchSupport.h"
#include "functions/jog/guide/FSMConfigWidget.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// Runs the events for `ms` and returns the GUI thread's CPU seconds spent.
double cpuOverMs(int ms)
{
    const double cpu0 = benchThreadCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return benchThreadCpuSeconds() - cpu0;
}

void BM_UserGuideBlink(benchmark::State &state)
{
    const int views = int(state.range(0));
    constexpr int kWindowMs = 10000;
    double baseline = 0;
    double blinking = 0;
    int blinks = 0;
    for (auto _ : state) {
        baseline = cpuOverMs(kWindowMs);
        FSMConfigWidget::resetDemoStepper();
        QWidget top;
        auto *row = new QHBoxLayout(&top);
        QList<FSMConfigWidget *> shown;
        for (int i = 0; i < views; ++i) {
            auto *v = new FSMConfigWidget(&top);
            row->addWidget(v);
            shown << v;
            QObject::connect(v->blinkTimer(), &QTimer::timeout, [&blinks] { ++blinks; });
        }
        top.resize(600 * views, 700);
        top.show();
        cpuOverMs(300); // first paint
        blinks = 0;
        blinking = cpuOverMs(kWindowMs);
        state.SetIterationTime(kWindowMs / 1000.0);
        state.counters["steps_walked"] = FSMConfigWidget::demoStep();
    }
    state.counters["blinks"] = blinks;
    state.counters["idle_loop_core_pct"] = 100.0 * baseline / (kWindowMs / 1000.0);
    state.counters["blinking_core_pct"] = 100.0 * blinking / (kWindowMs / 1000.0);
    state.counters["guide_core_pct"] = 100.0 * (blinking - baseline) / (kWindowMs / 1000.0);
}
BENCHMARK(BM_UserGuideBlink)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
