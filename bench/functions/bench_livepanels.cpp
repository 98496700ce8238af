// The live panels' GUI-thread costs in the application over a 4-axis simulated drive on a USB
// full-speed link model: the digital IO window's lamp refresh of 48 rows per 500 ms tick
// (levels unchanged, every level flipping), and the GUI thread's share of time while the
// monitor task reads the single-turn counts of 4 axes at the fast refresh, with and without
// the 4 encoder feedback panes open. The fast list's share of the link itself is measured by
// bench_tasks (BM_MonitorTenSeconds/1).
#include "bench/BenchLauncher.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/feedback/FeedbackAxisFunc.h"
#include "functions/monitor/feedback/FeedbackFunc.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/functions/monitor/dio/IoDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kAxes = 4;

BenchLauncherApp *g_app = nullptr;

DeviceApplication *plugin()
{
    return g_app->plugin();
}

RegisterCell *monitorCell(int axis, uint index)
{
    return plugin()->getDeviceModel(0)->servoModel->getRegisterCell(quint8(axis), RegArea_Mon, index);
}

// One lamp tick of the IO window with 48 rows: both update slots and the repaints they cause.
// 0: levels as last shown; 1: one input flips between ticks; 2: every level flips.
void BM_IoLampRefresh(benchmark::State &state)
{
    const int flip = int(state.range(0));
    auto *io = qobject_cast<IOSettingFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_DigitalIO));
    if (!io || io->inputRows().size() + io->outputRows().size() != 48) {
        state.SkipWithError("the IO window has not 48 rows");
        return;
    }
    QWidget *w = io->widget();
    w->resize(1009, 2000); // every lamp in sight, so every touched lamp repaints
    w->show();
    RegisterCell *inputs = monitorCell(0, 6);
    RegisterCell *outputs = monitorCell(0, 7);
    quint32 level = 0;
    io->slot_updateInputState();
    io->slot_updateOutputState();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        if (flip == 1) {
            level ^= 1u << 19;
            inputs->setRegRawValue(0, level);
        } else if (flip == 2) {
            level = ~level;
            inputs->setRegRawValue(0, level);
            outputs->setRegRawValue(0, level & 0xFFFF);
        }
        state.ResumeTiming();
        io->slot_updateInputState();
        io->slot_updateOutputState();
        QCoreApplication::processEvents(); // the lamps' repaints
    }
    state.counters["rows"] = 48;
    if (flip == 2)
        state.counters["goal_us"] = 1000;
}
BENCHMARK(BM_IoLampRefresh)->Arg(0)->Arg(1)->Arg(2)->ArgName("flip")->Iterations(500)->Unit(benchmark::kMicrosecond);

// Five seconds of an idle GUI event loop while the monitor task runs with the fast refresh
// on all 4 axes and a thread turns the drive's single-turn counts. 0: no feedback pane open;
// 1: the 4 feedback panes open, shown and switched to the fast refresh.
void BM_FeedbackPanesGuiShare(benchmark::State &state)
{
    const bool panes = state.range(0) == 1;
    TaskManager *tasks = plugin()->getTaskManager(0);
    auto *watch = qobject_cast<WatchTask *>(tasks->getTask(0));
    FeedbackFunc *feedback = nullptr;
    if (panes) {
        feedback = qobject_cast<FeedbackFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Feedback));
        if (!feedback) {
            state.SkipWithError("no feedback function");
            return;
        }
        feedback->widget()->resize(1400, 700);
        feedback->widget()->show();
        for (FeedbackAxisFunc *pane : feedback->panels())
            pane->form()->checkBox_switch->setChecked(true);
    } else {
        for (int a = 0; a < kAxes; ++a)
            watch->slot_feedbackHightFreq(a, true);
    }
    std::shared_ptr<SimDrive> drive = g_app->launcher->drives().value(0);
    std::atomic<bool> run{true};
    std::thread turner([&] {
        quint32 p = 0;
        while (run) {
            p += 9973;
            for (int a = 0; a < kAxes; ++a)
                drive->setValue(a, RegArea_Mon, 0x003, (p + quint32(a) * 1000) & 0x7FFFFF);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    tasks->switchWatchThread(true);
    QTest::qWait(1000); // settle
    double cpu = 0, seconds = 0;
    const int before = drive->frameCount();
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
    const int frames = drive->frameCount() - before;
    tasks->switchWatchThread(false);
    run = false;
    turner.join();
    for (int a = 0; a < kAxes; ++a)
        watch->slot_feedbackHightFreq(a, false);
    state.counters["gui_share_pct"] = 100.0 * cpu / seconds;
    state.counters["frames_per_s"] = frames / seconds;
}
BENCHMARK(BM_FeedbackPanesGuiShare)->Arg(0)->Arg(1)->ArgName("panes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        QTemporaryDir dir;
        if (!iodb::writeDatabase(dir.path(), true))
            return 1;
        SimLauncher::Options o;
        o.axes = kAxes;
        o.databaseFolder = dir.path();
        BenchLauncherApp app(o);
        g_app = &app;
        app.waitOnline(1, 15000);
        if (!plugin()->getFuncManager(0))
            return 2;
        app.launcher->drives().value(0)->setLinkModel(SimLinkModel::fullSpeed());
        // The link-up queues a read of every Pn register: let the monitor send them all first.
        auto *watch = qobject_cast<WatchTask *>(plugin()->getTaskManager(0)->getTask(0));
        QElapsedTimer t;
        t.start();
        QTest::qWait(1000);
        while (watch->pendingCount() > 0 && t.elapsed() < 60000)
            QTest::qWait(100);
        QTest::qWait(1500);
        plugin()->getTaskManager(0)->switchWatchThread(false);
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
