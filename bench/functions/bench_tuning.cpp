// The tuning hub's GUI-thread share in the application over a 2-axis simulated drive, with all
// eight pages built (the type-A and EasyFFT pages take their results on every 10 ms tick):
// the application alone as the baseline, idle with the hub shown, and with a task per axis running (a type-A detection on axis 0, an
// EasyFFT analysis on axis 1, both never ending) on a drive answering in 200 ms.
#include "bench/BenchSupport.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/tuning/hub/AATFunc.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <benchmark/benchmark.h>

namespace {

SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

bool waitState(BaseTaskObj *task, int axis, int state)
{
    QElapsedTimer t;
    t.start();
    while (task->getState(axis) != state && t.elapsed() < 15000)
        QTest::qWait(20);
    return task->getState(axis) == state;
}

// Builds the tuning function and shows its hubs (once).
bool showTuning()
{
    FuncManager *functions = plugin()->getFuncManager(0);
    auto *tuning = functions ? qobject_cast<AATFunc *>(functions->getIFunction(FuncName_Tunning)) : nullptr;
    if (!tuning)
        return false;
    tuning->widget()->resize(1100, 620);
    tuning->widget()->show();
    return true;
}

// 0: the application without the tuning function (the baseline); 1: the hub shown, idle;
// 2: a task per axis on a drive answering in 200 ms.
void BM_TuningHubGuiShare(benchmark::State &state)
{
    const bool running = state.range(0) == 2;
    if (state.range(0) > 0 && !showTuning()) {
        state.SkipWithError("no tuning function");
        return;
    }
    TaskManager *tasks = plugin()->getTaskManager(0);
    std::shared_ptr<SimDrive> drive = g_launcher->drives().value(0);
    BaseTaskObj *notch = tasks->getTask(Task_NotchA);
    BaseTaskObj *fft = tasks->getTask(Task_FFT);
    if (!notch || !fft) {
        state.SkipWithError("tasks missing");
        return;
    }
    if (running) {
        g_launcher->vibrations().value(0)->setScript(0x1204, {-1, 0});
        g_launcher->vibrations().value(0)->setScript(0x1206, {-1, 0});
        bool ok = tasks->startTask(0, Task_NotchA).isEmpty() && tasks->startTask(1, Task_FFT).isEmpty();
        notch->pushCommand(0, 1);
        ok = ok && waitState(notch, 0, 3);
        notch->pushCommand(0, 5);
        fft->pushCommand(1, 0);
        ok = ok && waitState(notch, 0, 4) && waitState(fft, 1, 2);
        fft->pushCommand(1, 2, 50);
        fft->pushCommand(1, 5, true);
        ok = ok && waitState(fft, 1, 3);
        if (!ok) {
            state.SkipWithError("tasks did not reach their running states");
            return;
        }
        drive->setLatencyMs(200);
    }
    QTest::qWait(1000); // settle
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        const double c0 = benchThreadCpuSeconds();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += benchThreadCpuSeconds() - c0;
        seconds += t.elapsed() / 1000.0;
    }
    if (running) {
        drive->setLatencyMs(0);
        tasks->stopTask(0, Task_NotchA);
        tasks->stopTask(1, Task_FFT);
    }
    state.counters["gui_share_pct"] = 100.0 * cpu / seconds;
}
BENCHMARK(BM_TuningHubGuiShare)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    SimLauncher::Options o;
    o.axes = 2;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) { launcher.install(a); };
    AppRig rig(rigOptions);
    DialogAnswers answers;
    g_launcher = &launcher;
    g_rig = &rig;
    QElapsedTimer t;
    t.start();
    while (!(plugin()->getCommuNode(0) && plugin()->getCommuNode(0)->getCommuState() == CommuState_Online) &&
           t.elapsed() < 15000)
        QTest::qWait(50);
    if (!plugin()->getFuncManager(0))
        return 2;
    QTest::qWait(1500);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
