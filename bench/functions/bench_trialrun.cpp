// The trial run in the application over a simulated two-axis drive on a modelled full-speed
// link (1.2 MB/s, 1 ms per turnaround):
// - speed jog: from releasing the held forward button to the stop command (operation 1 := 0)
//   reaching the drive;
// - torque jog: from "停止" to the stop command reaching the drive (taken by the next run step);
// - the GUI thread's time for a mode change that stops a running speed jog, and the share of
//   it taken by the blocking test-digit read (Pn6A0).
#include "bench/BenchSupport.h"
#include "tests/functions/jog/trial/TrialRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

TrialRig *g_rig = nullptr;

// Waits until a write of `value` to the operation command register of `axis` was logged from
// frame `from` on; the elapsed ns of `clock` then, or -1 after 3 s.
qint64 waitCommand(int from, int axis, quint32 value, const QElapsedTimer &clock)
{
    while (clock.elapsed() < 3000) {
        for (const SimAccess &a : g_rig->drive()->accessesSince(from))
            if (a.write && a.axis == axis && a.area == RegArea_Op && a.index == 1 && a.value == value)
                return clock.nsecsElapsed();
        QThread::usleep(50);
    }
    return -1;
}

void fullSpeed()
{
    g_rig->drive()->setLinkModel(SimLinkModel::fullSpeed());
}

void BM_SpeedRelease(benchmark::State &state)
{
    fullSpeed();
    if (!g_rig->startSpeed(0)) {
        state.SkipWithError("speed jog not ready");
        return;
    }
    JogFuncWin *w = g_rig->speed(0)->form();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int from = g_rig->drive()->frameCount();
        QTest::mousePress(w->pushButton_forward, Qt::LeftButton);
        QElapsedTimer clock;
        clock.start();
        waitCommand(from, 0, 2, clock);
        from = g_rig->drive()->frameCount();
        state.ResumeTiming();
        clock.restart();
        QTest::mouseRelease(w->pushButton_forward, Qt::LeftButton);
        const qint64 ns = waitCommand(from, 0, 0, clock);
        state.SetIterationTime(ns / 1e9);
        worst = qMax(worst, ns / 1e6);
        if (ns < 0) {
            state.SkipWithError("no stop on the wire");
            break;
        }
    }
    state.counters["worst_ms"] = worst;
    g_rig->stopJogs();
}
BENCHMARK(BM_SpeedRelease)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TorqueStop(benchmark::State &state)
{
    fullSpeed();
    if (!g_rig->startTorque(0)) {
        state.SkipWithError("torque jog not ready");
        return;
    }
    CJogAxisFunc *p = g_rig->torque(0);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int from = g_rig->drive()->frameCount();
        p->pushButton_forwardHold->click();
        QElapsedTimer clock;
        clock.start();
        while (waitCommand(from, 0, 2, clock) < 0 && clock.elapsed() < 3000)
            QCoreApplication::processEvents();
        from = g_rig->drive()->frameCount();
        state.ResumeTiming();
        clock.restart();
        p->pushButton_stop->click();
        const qint64 ns = waitCommand(from, 0, 0, clock);
        state.SetIterationTime(ns / 1e9);
        worst = qMax(worst, ns / 1e6);
        if (ns < 0) {
            state.SkipWithError("no stop on the wire");
            break;
        }
        QTest::qWait(20);
    }
    state.counters["worst_ms"] = worst;
    g_rig->stopJogs();
}
BENCHMARK(BM_TorqueStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Arg 0: the mode change with a running jog; arg 1: the Pn6A0 read alone.
void BM_ModeChange(benchmark::State &state)
{
    fullSpeed();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0 && !g_rig->startSpeed(0)) {
            state.SkipWithError("speed jog not ready");
            break;
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (state.range(0) == 0) {
            g_rig->selectMode(0, TrailRunFunc::Torque);
        } else {
            QList<uint32_t> v;
            g_rig->r.commu()->ReadOneParmBlock(v, VirtualAddrCell(0, RegArea_Pn, 0x6A0), 2, 1,
                                               CommuIF::DFPriority_Normal, 5000);
        }
        const qint64 ns = clock.nsecsElapsed();
        state.SetIterationTime(ns / 1e9);
        worst = qMax(worst, ns / 1e6);
        state.PauseTiming();
        g_rig->selectMode(0, TrailRunFunc::Speed);
        QTest::qWait(30);
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ModeChange)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchSampleDatabase();
    QApplication qapp(argc, argv);
    benchQuietLog();
    benchmark::Initialize(&argc, argv);
    int rc = 0;
    {
        TrialRig rig;
        g_rig = &rig;
        if (!rig.open(2)) {
            fprintf(stderr, "drive did not come online\n");
            rc = 1;
        } else {
            rig.trial->widget()->resize(1500, 900);
            rig.trial->widget()->show();
            benchmark::RunSpecifiedBenchmarks();
        }
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    return rc;
}
