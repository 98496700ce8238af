// Replot and auto-scale figures of the plot library (offscreen, 1600 x 900).
#include "bench/BenchMouse.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QtMath>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// noise: share of the sine amplitude taken by uniform noise (0.5 is harsh, 0.02 a typical feedback ripple).
QVector<QCPGraphData> noisySine(int points, int phase, double noise = 0.5)
{
    QVector<QCPGraphData> data(points);
    quint32 state = 12345u + phase;
    for (int i = 0; i < points; ++i) {
        // Unsigned overflow wraps here, and the seed is fixed per phase, so every run draws
        // identical curves for the same arguments.
        state = state * 1664525u + 1013904223u;
        const double t = i * 1e-4;
        // The top 10 bits give 0 to 1023, so the noise only adds: up to about 511 at 0.5 and about
        // 20 at 0.02, on a sine of amplitude 1000. Keys rise by 1e-4, 3333 points per sine period.
        data[i] = QCPGraphData(t, 1000 * qSin(2 * M_PI * 3 * t + phase) + (state >> 22) * noise);
    }
    return data;
}

// Builds one coordinate with one value axis under axis type 0, its graphs keyed from 0. The
// benchmarks rely on these keys when they call getGraph(0, 0, g) and getCoordinate(0, 0).
LOscScheme scheme(int graphs, bool antialiased)
{
    LOscScheme s;
    // Only switching off is written; otherwise the scheme's own default stands.
    if (!antialiased)
        s.antialiasedElements = 0;
    LCoordinateScheme c;
    LAxisScheme axis;
    axis.range = QCPRange(-1500, 1500);
    c.valueAxes << axis;
    for (int g = 0; g < graphs; ++g) {
        LGraphScheme gs;
        gs.name = QStringLiteral("G%1").arg(g);
        // 37 shares no factor with 360, so hues repeat only after 360 graphs; graph 10 gets 370 %
        // 360 = 10.
        gs.color = QColor::fromHsv((g * 37) % 360, 200, 200);
        c.graphs.insert(g, gs);
    }
    LAxisTypeScheme at;
    at.coordinates.insert(0, c);
    s.axisTypes.insert(0, at);
    return s;
}

// The widget under test, filled and drawn once before any timing. Members initialise in
// declaration order and each uses the one before it, so host, osc and priv must stay in this
// order.
struct Plot
{
    std::unique_ptr<QWidget> host{new QWidget};
    LOscilloscope *osc = new LOscilloscope(host.get());
    LOscilloscopePrivate *priv = qobject_cast<LOscilloscopePrivate *>(osc->getWidget());

    Plot(int graphs, int points, bool antialiased, double noise = 0.5)
    {
        // The scheme goes first because it defines the graphs that the loop below looks up.
        osc->setOscScheme(scheme(graphs, antialiased));
        for (int g = 0; g < graphs; ++g)
            osc->getGraph(0, 0, g)->getDataContainer()->set(noisySine(points, g, noise), true);
        // Matches the key step of noisySine, so every point is in view: 64000 points span 0 to
        // 6.4.
        osc->getCoordinate(0, 0)->keyAxis()->setRange(0, points * 1e-4);
        priv->resize(1600, 900);
        priv->show();
        // Handles the pending show and resize events, so that the replot after it, not the first
        // timed one, pays for the initial layout.
        QCoreApplication::processEvents();
        osc->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
};

// The same curves on a bare QCustomPlot: what drawing alone costs.
struct BarePlot
{
    QCustomPlot plot;
    BarePlot(int graphs, int points, bool antialiased, double noise = 0.5)
    {
        plot.setAntialiasedElements(antialiased ? QCP::AntialiasedElements(0xA0) : QCP::AntialiasedElements());
        plot.setPlottingHint(QCP::phFastPolylines, true);
        plot.setNoAntialiasingOnDrag(true);
        plot.legend->setVisible(true);
        for (int g = 0; g < graphs; ++g) {
            QCPGraph *graph = plot.addGraph();
            // Adaptive sampling condenses points that share a pixel column. 64000 points over at
            // most 1600 pixels are 40 or more per column, so noise height affects the drawing cost
            // more than the point count suggests.
            graph->setAdaptiveSampling(true);
            graph->setPen(QPen(QColor::fromHsv((g * 37) % 360, 200, 200), 1));
            graph->setName(QStringLiteral("G%1").arg(g));
            graph->setData(QSharedPointer<QCPGraphDataContainer>(new QCPGraphDataContainer));
            // The keys are already ascending, which the true flag promises; unsorted data would
            // break the container's lookups.
            graph->data()->set(noisySine(points, g, noise), true);
        }
        plot.xAxis->setRange(0, points * 1e-4);
        plot.yAxis->setRange(-1500, 1500);
        plot.resize(1600, 900 - 40);
        plot.show();
        QCoreApplication::processEvents();
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
};

// Data and ranges stay fixed, so each iteration redraws the same picture, including the immediate
// repaint of the widget.
void BM_Replot(benchmark::State &state)
{
    Plot plot(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    for (auto _ : state)
        plot.osc->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["graphs"] = double(state.range(0));
    state.counters["points"] = double(state.range(1));
}

// Replot of smooth curves with a small ripple, as drive feedback usually looks.
void BM_ReplotSmooth(benchmark::State &state)
{
    Plot plot(int(state.range(0)), int(state.range(1)), state.range(2) != 0, 0.02);
    for (auto _ : state)
        plot.osc->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
}

// The widget's replot against the same curves on a bare QCustomPlot, noisy (noise 1) and
// smooth (noise 0) data side by side, antialiased as the scheme's default.
void BM_ReplotVsBare(benchmark::State &state)
{
    const int graphs = int(state.range(0)), points = int(state.range(1));
    // The argument is a switch, not the noise share itself.
    const double noise = state.range(2) ? 0.5 : 0.02;
    Plot plot(graphs, points, true, noise);
    BarePlot bare(graphs, points, true, noise);
    double libraryNs = 0, bareNs = 0;
    QElapsedTimer timer;
    // Both replots alternate within an iteration, so a drift in machine load hits them alike. The
    // benchmark's own time is therefore their sum; the counters separate them.
    for (auto _ : state) {
        timer.start();
        plot.osc->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
        libraryNs += timer.nsecsElapsed();
        timer.start();
        bare.plot.replot(QCustomPlot::rpImmediateRefresh);
        bareNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["widget_ms"] = libraryNs / n / 1e6;
    state.counters["bare_ms"] = bareNs / n / 1e6;
    // 30 ms against 20 ms gives 1.5: the widget adds half the bare cost.
    state.counters["widget_per_bare"] = bareNs > 0 ? libraryNs / bareNs : 0;
}

// One cursor click (press and release in cursor mode) on long traces, cursors a quarter of the
// trace apart: the statistics between them and whatever the click hit-tests.
void BM_CursorClick(benchmark::State &state)
{
    const int graphs = int(state.range(0)), points = int(state.range(1));
    Plot plot(graphs, points, true, 0.02);
    LCustomPlot *canvas = plot.priv->canvas();
    plot.priv->toolAction(QStringLiteral("Oscillogram/Cursor"))->trigger();
    // The rectangle has its real geometry only because the Plot constructor has already replotted.
    QCPAxisRect *rect = plot.osc->getCoordinate(0, 0)->axisRect();
    const QPoint a(rect->left() + rect->width() / 4, rect->top() + rect->height() / 2);
    const QPoint b(rect->left() + rect->width() / 2, a.y());
    // Runs once and untimed; the loop repeats only the left click at a. With 500000 points in
    // view, the quarter between them holds about 125000 per graph.
    benchClick(canvas, b, Qt::RightButton);
    for (auto _ : state)
        benchClick(canvas, a, Qt::LeftButton);
}

// The host is never shown and no replot is requested here, so Plot's drawing setup is left out.
// One vector serves all graphs.
void BM_AutoScaleScan(benchmark::State &state)
{
    const int graphs = int(state.range(0)), points = int(state.range(1));
    std::unique_ptr<QWidget> host(new QWidget);
    auto *osc = new LOscilloscope(host.get());
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc->getWidget());
    osc->setOscScheme(scheme(graphs, true));
    const QVector<QCPGraphData> data = noisySine(points, 1);
    for (int g = 0; g < graphs; ++g)
        osc->getGraph(0, 0, g)->getDataContainer()->set(data, true);
    for (auto _ : state) {
        // Waiting for the calculator and then handling pending events keeps each scan's work
        // inside its own iteration.
        osc->startAdapt(3);
        priv->waitCalculator();
        QCoreApplication::processEvents();
    }
    state.counters["graphs"] = graphs;
    state.counters["points"] = points;
}

} // namespace

// 24 combinations; the largest holds 16 million points of two doubles each, about 256 MB.
BENCHMARK(BM_Replot)
    ->ArgsProduct({{1, 4, 8, 16}, {10000, 100000, 1000000}, {1, 0}})
    ->ArgNames({"graphs", "points", "aa"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
BENCHMARK(BM_Replot)->Args({8, 64000, 1})->ArgNames({"graphs", "points", "aa"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplotSmooth)->Args({8, 64000, 1})->Args({8, 64000, 0})->ArgNames({"graphs", "points", "aa"})
    ->Unit(benchmark::kMillisecond);
// The two products add up rather than multiply: four runs in all.
BENCHMARK(BM_ReplotVsBare)
    ->ArgsProduct({{8}, {64000}, {1, 0}})
    ->ArgsProduct({{16}, {50000}, {1, 0}})
    ->ArgNames({"graphs", "points", "noisy"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_CursorClick)->Args({16, 500000})->ArgNames({"graphs", "points"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoScaleScan)->Args({32, 500000})->ArgNames({"graphs", "points"})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks the platform when constructed. A value set by the
    // user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("zk.plot.debug=false"));
    // Widgets need a live QApplication. Registration ran before main, but the benchmark bodies run
    // only in RunSpecifiedBenchmarks.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
