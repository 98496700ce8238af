// Link share of the running auto-tuning (task 21, tuning) and one-parameter tuning (task 23,
// waiting for a command) against the simulated drive: requests per second against the round
// trips of a USB full-speed link; the run without a task gives the rest of the link's load.
#include "bench/BenchSupport.h"
#include "tasks/tuning/aat/AATTask.h"
#include "tasks/tuning/onetune/OneTunningTask.h"
#include "tests/tasks/TuningRig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr double kRoundTripsPerSecond = 500.0; // USB full speed: one frame each way

void BM_TuningLinkShare(benchmark::State &state)
{
    const int id = int(state.range(0));
    TuningRig r(1);
    r.autoTuning->setScript(SimAutoTuning::AutoTune, {SimAutoTuning::Never, 1, 0, 1, 1});
    // Id 0: no tuning task, the link's load without it (the monitor task's).
    if (!r.startTuning() || (id != 0 && r.manager->startTask(0, id) != QString())) {
        state.SkipWithError("task not started");
        return;
    }
    BaseTaskObj *task = id != 0 ? r.manager->getTask(id) : nullptr;
    if (id == Task_AdvTuningNoHost) {
        task->pushCommand(0, 1, 0);
        task->pushCommand(0, 3, 0);
        QElapsedTimer wait;
        wait.start();
        while (task->getState(0) != 3 && wait.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    double requests = 0, seconds = 0;
    for (auto _ : state) {
        const int from = r.drive->frameCount();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        requests += r.drive->frameCount() - from;
        seconds += t.elapsed() / 1000.0;
    }
    state.counters["req_per_s"] = requests / seconds;
    state.counters["round_trip_share_pct"] = 100.0 * requests / seconds / kRoundTripsPerSecond;
    state.counters["task_state"] = task ? task->getState(0) : 0;
    r.manager->stopAllTask(false);
}
BENCHMARK(BM_TuningLinkShare)->Arg(0)->Arg(Task_AdvTuningNoHost)->Arg(Task_OneParamTuning)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchQuietLog();
    benchSampleDatabase();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
