// The tuning function in the application over a 4-axis simulated drive: its twelve pages take
// their tasks' results on every 10 ms application tick. Measured: the GUI thread's share of a
// core with the application alone (the function not yet open), with the function open and
// idle, and with one tuning task running per axis on a drive answering every frame after
// 200 ms; the time from a page command until its register write reaches the drive, and from a
// drive-side value change until the page shows it.
#include "bench/BenchSupport.h"
#include "app/api/AppTimer.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/RigidityWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimTuning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int kAxes = 4;
constexpr int kRigidityPage = 4;
constexpr int kMfcPage = 7;
constexpr int kCommandRegister = 1; // the channel-A command register
// One task per axis, each of a page built so far; the two MFC axes poll the drive every period.
const QList<int> kAxisTasks = {Task_Rigidity, Task_MFC, Task_VMonitor, Task_MFC};

SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;
AATFunc *g_tuning = nullptr;

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

TaskManager *tasks()
{
    return plugin()->getTaskManager(0);
}

std::shared_ptr<SimDrive> drive()
{
    return g_launcher->drives().value(0);
}

AATFunc *openTuning()
{
    if (!g_tuning) {
        g_tuning = qobject_cast<AATFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Tunning));
        if (g_tuning) {
            g_tuning->widget()->resize(1600, 700);
            g_tuning->widget()->show();
            QTest::qWait(500);
        }
    }
    return g_tuning;
}

// Starts one tuning task per axis on a drive answering after `latencyMs`; false with the
// refusal in `error`.
bool startAxisTasks(int latencyMs, QString *error)
{
    drive()->setLatencyMs(latencyMs);
    for (int axis = 0; axis < kAxes; ++axis) {
        const QString refused = tasks()->getTask(kAxisTasks.at(axis))->startTask(axis);
        if (!refused.isEmpty()) {
            *error = QStringLiteral("axis %1: %2").arg(axis).arg(refused);
            return false;
        }
    }
    // Each hub shows its page once the task's state arrives.
    const bool shown = benchWaitFor(10000, [] {
        for (int axis = 0; axis < kAxes; ++axis)
            if (g_tuning->hubs().at(axis)->currentPage() == 0)
                return false;
        return true;
    });
    if (!shown)
        *error = QStringLiteral("pages not shown");
    return shown;
}

void stopAxisTasks()
{
    for (int axis = 0; axis < kAxes; ++axis)
        tasks()->stopTask(axis, kAxisTasks.at(axis));
    benchWaitFor(10000, [] { return !tasks()->hasRunningTask(nullptr); });
    drive()->setLatencyMs(0);
}

// Opens the function when the run's first argument is 1; a run without it needs the function
// not opened yet. False, with the run skipped, when that cannot be.
bool prepareOpen(benchmark::State &state)
{
    const bool open = state.range(0) == 1;
    if (!open && g_tuning)
        state.SkipWithError("the function is open already: run the baseline first");
    else if (open && !openTuning())
        state.SkipWithError("no tuning function");
    else
        return true;
    return false;
}

// The GUI thread's CPU time over 10 s of its event loop. open: 0 the application alone, 1 the
// tuning function open; tasks: 0 idle, 1 a task per axis on a drive answering after 200 ms.
void BM_TuningGuiShare(benchmark::State &state)
{
    const bool running = state.range(1) == 1;
    if (!prepareOpen(state))
        return;
    QString error;
    if (running && !startAxisTasks(200, &error)) {
        stopAxisTasks();
        state.SkipWithError(qPrintable(error));
        return;
    }
    QTest::qWait(2000); // settle
    double cpu = 0, seconds = 0;
    const int before = drive()->frameCount();
    const long long wakeups = benchThreadWakeups();
    for (auto _ : state) {
        const double c0 = benchThreadCpuSeconds();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += benchThreadCpuSeconds() - c0;
        seconds += t.elapsed() / 1000.0;
    }
    const int frames = drive()->frameCount() - before;
    const long long woken = benchThreadWakeups() - wakeups;
    if (running)
        stopAxisTasks();
    state.counters["gui_share_pct"] = 100.0 * cpu / seconds;
    // Each wake-up of the GUI thread costs more than most of the work it brings.
    state.counters["wakeups_per_s"] = woken / seconds;
    state.counters["frames_per_s"] = frames / seconds;
}

// The GUI thread's time per application tick, the function open or not: a thread emits bursts
// of the tick as the timer's thread does and the GUI thread then handles them, so the figure is
// the work the tick brings without the idle event loop around it.
void BM_TickCost(benchmark::State &state)
{
    if (!prepareOpen(state))
        return;
    ZKTW::AppTimer *timer = g_rig->app()->appTimer();
    constexpr int kBurst = 1000;
    double cpu = 0;
    qint64 ticks = 0;
    for (auto _ : state) {
        std::atomic<bool> handled{false};
        std::thread emitter([&] {
            for (int i = 0; i < kBurst; ++i)
                emit timer->signal_timeout(10);
            QMetaObject::invokeMethod(qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
        });
        emitter.join();
        const double c0 = benchThreadCpuSeconds();
        while (!handled)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        cpu += benchThreadCpuSeconds() - c0;
        ticks += kBurst;
    }
    state.counters["gui_us_per_tick"] = cpu * 1e6 / double(ticks);
    // At the application's 100 ticks a second.
    state.counters["share_pct_at_100Hz"] = cpu * 1e4 / double(ticks);
}
// The function opens once and stays open: every figure without it is taken first.
BENCHMARK(BM_TuningGuiShare)->Args({0, 0})->ArgNames({"open", "tasks"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickCost)->Arg(0)->ArgName("open")->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TuningGuiShare)
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"open", "tasks"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TickCost)->Arg(1)->ArgName("open")->Iterations(50)->Unit(benchmark::kMillisecond);

// Opens the function and starts the tasks for a latency run; false, with the run skipped, when
// that fails.
bool startLatencyRun(benchmark::State &state, int latency)
{
    QString error;
    if (openTuning() && startAxisTasks(latency, &error))
        return true;
    stopAxisTasks();
    state.SkipWithError(error.isEmpty() ? "no tuning function" : qPrintable(error));
    return false;
}

// When the drive received the first write of `value` to operation register `index` of axis A
// since frame `mark`, on the drive's clock; -1 when none came.
qint64 writeArrival(int mark, int index, quint32 value)
{
    for (const SimAccess &a : drive()->accessesSince(mark))
        if (a.write && a.axis == 0 && a.area == RegArea_Op && a.index == index && a.value == value)
            return a.atMs;
    return -1;
}

void reportLatencies(benchmark::State &state, QList<double> ms)
{
    if (ms.isEmpty())
        return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    state.counters["mean_ms"] = sum / ms.size();
    state.counters["median_ms"] = ms.at(ms.size() / 2);
    state.counters["max_ms"] = ms.last();
}

// A level change on the rigidity page of axis A until the drive receives the level write,
// with the four tasks running on a drive answering after `latency` ms. Each command comes at a
// random point of the task period.
void BM_CommandToWrite(benchmark::State &state)
{
    const int latency = int(state.range(0));
    if (!startLatencyRun(state, latency))
        return;
    auto *page = qobject_cast<RigidityWin *>(g_tuning->hubs().at(0)->pageWindow(kRigidityPage));
    auto *level = page ? page->widget()->findChild<QSpinBox *>(QStringLiteral("spinBox_level")) : nullptr;
    if (!level) {
        stopAxisTasks();
        state.SkipWithError("no rigidity level box");
        return;
    }
    QList<double> ms;
    for (auto _ : state) {
        QTest::qWait(int(QRandomGenerator::global()->bounded(500)));
        const int value = level->value() % 30 + 1;
        const int mark = drive()->frameCount();
        const qint64 t0 = drive()->elapsedMs();
        level->setValue(value);
        qint64 at = -1;
        benchWaitFor(10000, [&] { return (at = writeArrival(mark, SimTuning::RigidityLevel, quint32(value))) >= 0; });
        if (at < 0) {
            state.SkipWithError("the level write never came");
            break;
        }
        ms << double(at - t0);
        // The apply write and the result box come next: the next command waits for them, so
        // that each one finds the link with the tasks' own traffic only.
        benchWaitFor(10000, [&] { return writeArrival(mark, kCommandRegister, 1) >= 0; });
        QTest::qWait(latency + 50);
    }
    stopAxisTasks();
    reportLatencies(state, ms);
}
BENCHMARK(BM_CommandToWrite)->Arg(0)->Arg(200)->ArgName("answer_ms")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new measured frequency in the drive until the MFC page of axis B shows it, with the four
// tasks running on a drive answering after `latency` ms.
void BM_DriveToDisplay(benchmark::State &state)
{
    const int latency = int(state.range(0));
    if (!startLatencyRun(state, latency))
        return;
    auto *page = qobject_cast<VibMFCWin *>(g_tuning->hubs().at(1)->pageWindow(kMfcPage));
    if (!page) {
        stopAxisTasks();
        state.SkipWithError("no MFC page");
        return;
    }
    QList<double> ms;
    quint32 value = 500;
    for (auto _ : state) {
        QTest::qWait(int(QRandomGenerator::global()->bounded(500)));
        ++value;
        const QString shown = QString::number(value);
        const qint64 t0 = drive()->elapsedMs();
        drive()->setValue(1, RegArea_Mon, SimTuning::MeasuredFreq, value);
        if (!benchWaitFor(10000, [&] { return page->measuredEdit()->text() == shown; })) {
            state.SkipWithError("the page never showed the value");
            break;
        }
        ms << double(drive()->elapsedMs() - t0);
    }
    stopAxisTasks();
    reportLatencies(state, ms);
}
BENCHMARK(BM_DriveToDisplay)->Arg(0)->Arg(200)->ArgName("answer_ms")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    DialogAnswers dialogs; // the pages' result boxes answer themselves
    SimLauncher::Options o;
    o.axes = kAxes;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) { launcher.install(a); };
    AppRig rig(rigOptions);
    g_launcher = &launcher;
    g_rig = &rig;
    QElapsedTimer t;
    t.start();
    while (!(plugin()->getCommuNode(0) && plugin()->getCommuNode(0)->getCommuState() == CommuState_Online) &&
           t.elapsed() < 15000)
        QTest::qWait(50);
    if (!plugin()->getFuncManager(0))
        return 2;
    // The link-up queues a read of every Pn register: let the monitor send them all, then
    // leave it off so the figures are the tuning function's own.
    auto *watch = qobject_cast<WatchTask *>(tasks()->getTask(0));
    t.restart();
    QTest::qWait(1000);
    while (watch->pendingCount() > 0 && t.elapsed() < 60000)
        QTest::qWait(100);
    QTest::qWait(1500);
    tasks()->switchWatchThread(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_tuning = nullptr;
    return 0;
}
