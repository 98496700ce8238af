// The replay window on a long recording. Goals: with 16 value channels of 500k points
// replayed, one replot and one cursor click each under 100 ms. Also reported: opening the
// recording until its curves are in the plot. Offscreen, window 1600 x 900.
#include "app/api/Dialogs.h"
#include "bench/BenchSupport.h"
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/replay/TraceReplayFunc.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "bench/BenchMouse.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/support/TestApplication.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kChannels = 16;
constexpr int kPoints = 499999; // a full ring of the default 500000 capacity

// 16 curves 100 us apart: a slow sine with a small ripple (feedback-like), or with harsh
// noise taking half the amplitude (`noisy`).
S_OscProject recording(bool noisy)
{
    S_OscProject p;
    S_OscDeviceSet set;
    set.info.axisNum = 4;
    for (int k = 0; k < kChannels; ++k) {
        S_OscValueChannel c;
        c.axis = quint8(k % 4);
        c.Unit = QStringLiteral("rpm");
        c.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("通道%1").arg(k));
        c.color = QColor::fromHsv((k * 37) % 360, 200, 200);
        set.valueChannels.insert(TraceChannelKey::value(k % 4, quint16(0x10 + k)), c);
    }
    p.deviceSets.insert(0, set);
    QSharedPointer<S_OscReceive> r(new S_OscReceive(kPoints + 1));
    quint32 noise = 12345u;
    for (int i = 0; i < kPoints; ++i) {
        const double t = i * 0.1;
        for (int k = 0; k < kChannels; ++k) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 1000.0 * std::sin(2 * M_PI * 0.3 * t / 1000.0 + k) + (noise >> 22) * (noisy ? 0.5 : 0.02);
            r->valueRings[k]->push(t, v);
        }
    }
    p.receives.insert(0, r);
    return p;
}

struct Replay
{
    std::unique_ptr<TestApplication> app{new TestApplication};
    TraceReplayFunc *func = nullptr;
    QTemporaryDir dir;
    QString path;
    double loadMs = 0;

    explicit Replay(bool noisy)
    {
        path = dir.filePath(QStringLiteral("long.zkosc"));
        writeOscProjectFile(path, recording(noisy), true);
        func = new TraceReplayFunc(app.get(), new OscilloscopeModel(app.get(), 1));
        func->window()->resize(1600, 900);
        func->window()->show();
        QCoreApplication::processEvents();
        loadMs = open();
        fitAll();
    }
    // The whole recording in view, as "全域显示" gives it (opening a recording rebuilds the axes).
    void fitAll()
    {
        priv()->toolButton(QStringLiteral("Oscillogram/DulAdapt"))->click();
        priv()->waitCalculator();
        QCoreApplication::processEvents();
        canvas()->replot(QCustomPlot::rpImmediateRefresh);
    }
    ~Replay()
    {
        delete func;
    }
    // Opens the recording through the window's button; ms until its curves are in the plot.
    double open()
    {
        const auto previous = ZKapi::Dialogs::setFileAnswer([this](const ZKapi::Dialogs::FileRequest &) { return path; });
        QElapsedTimer t;
        t.start();
        func->toolButton(TraceReplayFunc::OpenKey)->click();
        func->model()->calculationThread()->wait();
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        ZKapi::Dialogs::setFileAnswer(previous);
        return ms;
    }
    LOscilloscopePrivate *priv() const
    {
        return qobject_cast<LOscilloscopePrivate *>(func->model()->getOscilloscope()->getWidget());
    }
    LCustomPlot *canvas() const { return priv()->canvas(); }
    int shownPoints() const
    {
        int n = 0;
        for (const S_OscValueChannel &c : func->model()->getDeviceSetMap().value(0).valueChannels)
            n += c.timeData ? c.timeData->size() : 0;
        return n;
    }
};

// One replay per kind of data, made once for all benchmarks; let go before the application.
std::unique_ptr<Replay> g_replay;
bool g_noisy = false;

Replay &replay(bool noisy)
{
    if (!g_replay || g_noisy != noisy) {
        g_replay.reset();
        g_replay.reset(new Replay(noisy));
        g_noisy = noisy;
    }
    return *g_replay;
}

void BM_ReplayOpen(benchmark::State &state)
{
    Replay &r = replay(state.range(0) != 0);
    double total = 0;
    for (auto _ : state)
        total += r.open();
    r.fitAll();
    state.counters["open_ms"] = total / double(state.iterations());
    state.counters["points_shown"] = r.shownPoints();
    if (r.shownPoints() != kChannels * kPoints)
        state.SkipWithError("the replay does not show every recorded point");
}

void BM_ReplayReplot(benchmark::State &state)
{
    Replay &r = replay(state.range(0) != 0);
    for (auto _ : state)
        r.canvas()->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["points_shown"] = r.shownPoints();
    QCPAxisRect *rect = r.func->model()->getOscilloscope()->getCoordinate(0, 0)->axisRect();
    // The whole recording is in view: keys from 0 to the last point's time.
    state.counters["key_span_ms"] = rect->axis(QCPAxis::atBottom)->range().size();
    state.counters["canvas_w"] = r.canvas()->width();
    state.counters["graphs"] = r.canvas()->graphCount();
}

// One cursor click (press and release in cursor mode), cursors a quarter of the trace apart:
// the between-cursor statistics over 16 x 125k points and whatever the click hit-tests.
void BM_ReplayCursorClick(benchmark::State &state)
{
    Replay &r = replay(state.range(0) != 0);
    LCustomPlot *canvas = r.canvas();
    QAction *cursor = r.priv()->toolAction(QStringLiteral("Oscillogram/Cursor"));
    if (!cursor->isChecked())
        r.priv()->toolButton(QStringLiteral("Oscillogram/Cursor"))->click();
    QCPAxisRect *rect = r.func->model()->getOscilloscope()->getCoordinate(0, 0)->axisRect();
    const QPoint a(rect->left() + rect->width() / 4, rect->top() + rect->height() / 2);
    const QPoint b(rect->left() + rect->width() / 2, a.y());
    benchClick(canvas, b, Qt::RightButton);
    for (auto _ : state)
        benchClick(canvas, a, Qt::LeftButton);
}

} // namespace

// noisy 0: feedback-like curves; 1: harsh noise, the worst case for drawing.
BENCHMARK(BM_ReplayOpen)->Arg(0)->ArgName("noisy")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplayReplot)->Arg(0)->ArgName("noisy")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReplayCursorClick)->Arg(0)->ArgName("noisy")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReplayReplot)->Arg(1)->ArgName("noisy")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReplayCursorClick)->Arg(1)->ArgName("noisy")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchQuietLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_replay.reset();
    return 0;
}
