// The diagnostic windows' costs: the console at 100, 1,000 and 10,000 answers per second (GUI
// time per second, flush time, pending lines), one drive information refresh of a 4-axis drive
// on a USB full-speed link model, and the monitor table scanning 200 registers on 4 axes every
// 510 ms for 30 s (link share and the monitor task's queue length).
#include "bench/BenchSupport.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/console/CommuWin.h"
#include "functions/monitor/info/DeviceInfoFunc.h"
#include "functions/monitor/table/MonitorTableFunc.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/functions/monitor/DiagDatabase.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int kAxes = 4;
// USB full speed: one 1 ms frame each way per request and answer, at most 19 bulk packets of
// 64 bytes per frame.
constexpr double kRoundTripsPerSecond = 500.0;
constexpr double kBytesPerSecond = 19.0 * 64.0 * 1000.0;

SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

S_RegResult monitorAnswer(int i, bool error)
{
    S_RegResult rs;
    rs.valid = true;
    rs.frameType = 1;
    rs.errorCode = error ? 8 : 0;
    rs.time = QStringLiteral("12:00:00");
    rs.addrList = {VirtualAddrCell(quint8(i % 4), RegArea_Pn, 0x100 + i % 64, 2)};
    rs.valueList = {quint32(i)};
    return rs;
}

// Ten seconds of answers at the given rate into a console that logs every answer, with the
// 10 ms tick; GUI time is the thread CPU time of the handlers and flushes.
void BM_ConsoleAnswers(benchmark::State &state)
{
    const int perSecond = int(state.range(0));
    double maxFlushMs = 0, guiMs = 0, maxPending = 0;
    int blocks = 0;
    for (auto _ : state) {
        CommuFunc f(0, nullptr);
        f.form()->checkBox_onlyError->setChecked(false);
        const double start = threadCpuMs();
        const int perTick = perSecond / 100;
        int carry = 0;
        for (int tick = 0; tick < 1000; ++tick) {
            carry += perSecond % 100;
            const int n = perTick + (carry >= 100 ? 1 : 0);
            if (carry >= 100)
                carry -= 100;
            for (int i = 0; i < n; ++i)
                f.slot_DataFrameReceived(monitorAnswer(tick * 100 + i, i % 10 == 0));
            maxPending = qMax(maxPending, double(f.pendingLines().size()));
            const bool flushNow = f.elapsedMs() >= CommuFunc::FlushPeriodMs;
            const double before = threadCpuMs();
            f.slot_appTimeout(10);
            if (flushNow)
                maxFlushMs = qMax(maxFlushMs, threadCpuMs() - before);
        }
        guiMs += threadCpuMs() - start;
        blocks = f.form()->plainTextEdit_receive->document()->blockCount();
    }
    state.counters["gui_share_pct"] = 100.0 * guiMs / (10000.0 * state.iterations());
    state.counters["max_flush_ms"] = maxFlushMs;
    state.counters["max_pending_lines"] = maxPending;
    state.counters["log_blocks"] = blocks;
}
BENCHMARK(BM_ConsoleAnswers)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

// One refresh: 35 blocking reads on the GUI thread over the full-speed link model.
void BM_DriveInfoRefresh(benchmark::State &state)
{
    auto *f = qobject_cast<DeviceInfoFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_DeviceInfo));
    SimDrive &drive = *g_launcher->drives().first();
    drive.setLinkModel(kBytesPerSecond, 1000000 / int(kRoundTripsPerSecond));
    TaskManager *tasks = plugin()->getTaskManager(0);
    tasks->switchWatchThread(false);
    QTest::qWait(300);
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f->slot_readInfo();
        worst = qMax(worst, double(t.nsecsElapsed()) / 1e6);
    }
    tasks->switchWatchThread(true);
    drive.setLinkModel(0, 0);
    state.counters["worst_block_ms"] = worst;
}
BENCHMARK(BM_DriveInfoRefresh)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every monitor register ticked, period value 1 (a scan every 510 ms), 30 s on the real tick.
void BM_MonitorTableScan(benchmark::State &state)
{
    auto *f = qobject_cast<MonitorTableFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
    PnPrmUserModel *view = plugin()->getDeviceModel(0)->monitorUserModel;
    SimDrive &drive = *g_launcher->drives().first();
    drive.setLinkModel(kBytesPerSecond, 1000000 / int(kRoundTripsPerSecond));
    auto *watch = qobject_cast<WatchTask *>(plugin()->getTaskManager(0)->getTask(Task_Monitor));
    double requests = 0, maxQueue = 0, seconds = 0;
    for (auto _ : state) {
        for (int row = 0; row < view->rowCount(); ++row)
            view->setData(view->index(row, 1), Qt::Checked, Qt::CheckStateRole);
        f->window()->periodBox->setValue(1);
        QTest::qWait(1000);
        drive.clearFrameLog();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QTest::qWait(100);
            maxQueue = qMax(maxQueue, double(watch->pendingCount()));
        }
        seconds += t.elapsed() / 1000.0;
        requests += drive.frameLog().size();
    }
    drive.setLinkModel(0, 0);
    state.counters["rows"] = view->rowCount();
    state.counters["req_per_s"] = requests / seconds;
    state.counters["round_trip_share_pct"] = 100.0 * requests / seconds / kRoundTripsPerSecond;
    state.counters["max_queue"] = maxQueue;
}
BENCHMARK(BM_MonitorTableScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!diag::writeDatabase(dir.path(), 200))
        return 1;
    SimLauncher::Options o;
    o.axes = kAxes;
    o.databaseFolder = dir.path();
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) {
        a->settings()->setValue("ZKOption/UserLevel", 4);
        launcher.install(a);
    };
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
    QTest::qWait(2000); // the link-up reads
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
