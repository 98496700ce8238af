// The commissioning windows that write the operation registers themselves, in the application
// over a simulated two-axis drive on the modelled full-speed link (SimLinkModel::fullSpeed):
// - current zero, automatic run: how long the button's handler holds the GUI thread against
//   the drive's measuring time (goal: measuring time + at most 3 round trips), and the GUI
//   thread's CPU time meanwhile (its wait); without the link model as the simulated path's floor;
// - motor identification: the run time per state poll (the poll interval), the longest GUI-thread stall while the worker polls (goal under
//   20 ms), as the longest handling of one event (the worker's report included) and as the
//   longest gap of a 1 ms GUI timer (which also counts the machine's other load), and the link time of the run's frames as a share of its length (goal under
//   1 %); with the real 20 s limit and a drive that never finishes, the time from the start to
//   the "任务超时!" box (goal 20.0 to 20.6 s).
#include "bench/BenchSupport.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/SimCommissioning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kAxis = 1;

ParamAppRig *g_rig = nullptr;
// Longest handling of one event on the GUI thread while g_timeEvents is set (ns).
bool g_timeEvents = false;
qint64 g_maxEventNs = 0;

// Times every event the GUI thread handles, whoever receives it.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!g_timeEvents)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        g_maxEventNs = qMax(g_maxEventNs, t.nsecsElapsed());
        return r;
    }
};
std::shared_ptr<SimCommissioning> g_sim;

std::shared_ptr<SimDrive> drive()
{
    return g_rig->drive();
}

// Runs the GUI thread's events, without spinning, until `done` or `limitMs`.
template <class Done>
void runUntil(Done done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

// The longest gap between the ticks of a 1 ms timer on the GUI thread while it runs.
class GapProbe
{
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_clock.nsecsElapsed();
            if (gap > 8000000 && qEnvironmentVariableIsSet("ZK_BENCH_GAPS"))
                fprintf(stderr, "gap %.1f ms at %lld ms\n", gap / 1e6, m_since.elapsed());
            m_maxNs = qMax(m_maxNs, gap);
            m_clock.restart();
        });
        m_clock.start();
        m_since.start();
        m_timer.start(1);
    }
    double maxMs() const { return m_maxNs / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    qint64 m_maxNs = 0;
};

void BM_CurAdjAutomatic(benchmark::State &state)
{
    const int measureMs = int(state.range(0));
    const bool modelled = state.range(1) != 0;
    CurAdjFunc f(0, g_rig->app());
    CurAdjAxisFunc *p = f.axisFuncs().value(kAxis);
    drive()->setLinkModel(modelled ? SimLinkModel::fullSpeed() : SimLinkModel());
    g_sim->setMeasurement(measureMs, 2051, 1987);
    double worstBlockMs = 0;
    double sumBlockMs = 0;
    double cpuMs = 0;
    double busyUs = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        drive()->clearLinkStats();
        const double cpu0 = benchThreadCpuSeconds();
        QElapsedTimer t;
        t.start();
        p->pushButton_auto->click();
        const double blockMs = t.nsecsElapsed() / 1e6;
        cpuMs += (benchThreadCpuSeconds() - cpu0) * 1000.0;
        state.SetIterationTime(blockMs / 1000.0);
        if (p->label_auto_state->text() != QStringLiteral("执行完成！")) {
            state.SkipWithError(qPrintable(p->label_auto_state->text()));
            break;
        }
        worstBlockMs = qMax(worstBlockMs, blockMs);
        sumBlockMs += blockMs;
        const SimLinkStats s = drive()->linkStats();
        busyUs += s.busyUs;
        frames += s.frames;
    }
    drive()->setLinkModel(SimLinkModel());
    const double roundTripMs = frames ? busyUs / frames / 1000.0 : 0;
    state.counters["measure_ms"] = measureMs;
    state.counters["worst_block_ms"] = worstBlockMs;
    state.counters["worst_excess_ms"] = worstBlockMs - measureMs;
    state.counters["mean_excess_ms"] = sumBlockMs / state.iterations() - measureMs;
    state.counters["round_trip_ms"] = roundTripMs;
    state.counters["frames_per_run"] = double(frames) / state.iterations();
    state.counters["worst_excess_round_trips"] = roundTripMs > 0 ? (worstBlockMs - measureMs) / roundTripMs : 0;
    state.counters["gui_cpu_ms_per_run"] = cpuMs / state.iterations();
}
// Second argument 0: no link model, the simulated path's own floor for comparison.
BENCHMARK(BM_CurAdjAutomatic)->Args({500, 1})->Args({2000, 1})->Args({4000, 1})->Args({2000, 0})->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One identification run that ends after `polls` state polls.
void BM_IdentifyRun(benchmark::State &state)
{
    const int polls = int(state.range(0));
    MotorIdentifyFunc f(0, g_rig->app());
    MotorIdentifyAxisFunc *p = f.axisFuncs().value(kAxis);
    drive()->setLinkModel(SimLinkModel::fullSpeed());
    g_sim->setIdentification(polls);
    double worstGapMs = 0;
    double worstEventMs = 0;
    double worstShare = 0;
    double sumRunMs = 0;
    for (auto _ : state) {
        p->pushButton_ServoSwitch->click();
        if (!p->entered()) {
            state.SkipWithError("mode not entered");
            break;
        }
        drive()->clearLinkStats();
        QElapsedTimer t;
        t.start();
        p->pushButton_Start->click();
        GapProbe probe;
        g_maxEventNs = 0;
        g_timeEvents = true;
        runUntil([p] { return p->pendingRuns() == 0; }, 60000);
        g_timeEvents = false;
        const double runMs = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(runMs / 1000.0);
        sumRunMs += runMs;
        if (!p->textBrowser->toPlainText().contains(QStringLiteral("电阻"))) {
            state.SkipWithError("no result");
            break;
        }
        worstGapMs = qMax(worstGapMs, probe.maxMs());
        worstEventMs = qMax(worstEventMs, g_maxEventNs / 1e6);
        worstShare = qMax(worstShare, 100.0 * drive()->linkStats().busyUs / 1000.0 / runMs);
    }
    drive()->setLinkModel(SimLinkModel());
    state.counters["worst_gui_gap_ms"] = worstGapMs;
    state.counters["worst_gui_event_ms"] = worstEventMs;
    state.counters["worst_link_share_pct"] = worstShare;
    state.counters["ms_per_poll"] = sumRunMs / double(state.iterations()) / polls; // the poll interval
}
BENCHMARK(BM_IdentifyRun)->Arg(10)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The real limit against a drive that never reports the end.
void BM_IdentifyTimeout(benchmark::State &state)
{
    MotorIdentifyFunc f(0, g_rig->app());
    MotorIdentifyAxisFunc *p = f.axisFuncs().value(kAxis);
    drive()->setLinkModel(SimLinkModel::fullSpeed());
    g_sim->setIdentification(-1);
    double seconds = 0;
    for (auto _ : state) {
        g_rig->dialogs->messages.clear();
        p->pushButton_ServoSwitch->click();
        QElapsedTimer t;
        t.start();
        p->pushButton_Start->click();
        runUntil([] { return !g_rig->dialogs->messages.isEmpty(); }, 40000);
        seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (g_rig->dialogs->shown() != QStringList{QStringLiteral("错误: 任务超时!")}) {
            state.SkipWithError(qPrintable(g_rig->dialogs->shown().join(QLatin1Char('|'))));
            break;
        }
    }
    drive()->setLinkModel(SimLinkModel());
    g_sim->setIdentification(3);
    state.counters["timeout_s"] = seconds;
}
BENCHMARK(BM_IdentifyTimeout)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    ParamAppRig rig;
    if (!rig.start(2) || !rig.stopMonitor())
        return 1;
    g_rig = &rig;
    g_sim = std::make_shared<SimCommissioning>(*rig.drive());
    rig.drive()->addBehaviour(g_sim);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim.reset();
    return 0;
}
