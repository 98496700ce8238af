// The gantry page and the register table item against the simulated two-axis drive on a USB
// full-speed link model: the monitor's link load with monitoring ticked and unticked, the GUI
// thread's block while "配置参数并伺服使能" starts both axes, and the GUI block of one item edit.
#include "bench/BenchSupport.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/project/DeviceApplication.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "tasks/core/TaskManager.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <benchmark/benchmark.h>

namespace {

// USB full speed: one 1 ms frame each way per request and answer.
constexpr double kRoundTripsPerSecond = 500.0;
constexpr double kBytesPerSecond = 19.0 * 64.0 * 1000.0;

SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

SimDrive &drive()
{
    return *g_launcher->drives().first();
}

MutiAxisSynFunc *gantry()
{
    return qobject_cast<MutiAxisSynFunc *>(plugin()->getFuncManager(0)->getIFunction(FuncName_MultiAxisPJog));
}

bool isGantryMonitor(const SimRequest &r)
{
    for (quint32 address : r.busAddrs) {
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        if (DecodeVirtualAddr(address, axis, area, index) && area == RegArea_Mon && index >= 0x048 && index <= 0x04E)
            return true;
    }
    return false;
}

// Ten seconds on the real tick with monitoring ticked (1) or not (0): the gantry monitor's
// frames and request bytes per second and their share of the link's round trips.
void BM_GantryMonitor(benchmark::State &state)
{
    MutiAxisSynFunc *f = gantry();
    drive().setLinkModel(kBytesPerSecond, 1000000 / int(kRoundTripsPerSecond));
    double frames = 0, bytes = 0, seconds = 0;
    for (auto _ : state) {
        f->checkBox_watchSwitch->setChecked(state.range(0) != 0);
        QTest::qWait(1000);
        drive().clearFrameLog();
        QElapsedTimer t;
        t.start();
        QTest::qWait(10000);
        seconds += t.elapsed() / 1000.0;
        for (const SimRequest &r : drive().frameLog()) {
            if (isGantryMonitor(r)) {
                ++frames;
                bytes += r.bytes.size();
            }
        }
        f->checkBox_watchSwitch->setChecked(false);
    }
    drive().setLinkModel(0, 0);
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["request_bytes_per_s"] = bytes / seconds;
    state.counters["round_trip_share_pct"] = 100.0 * frames / seconds / kRoundTripsPerSecond;
}
BENCHMARK(BM_GantryMonitor)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GUI thread inside the start click (Pn680 read, parameter write and read-back, both
// axes' starts with their 1000 ms settling waits); the page is left again between runs.
void BM_GantryStartBlock(benchmark::State &state)
{
    MutiAxisSynFunc *f = gantry();
    drive().setLinkModel(kBytesPerSecond, 1000000 / int(kRoundTripsPerSecond));
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f->pushButton_pjogOn->click();
        worst = qMax(worst, double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        f->pushButton_pjogOff->click();
        QTest::qWait(300);
        state.ResumeTiming();
    }
    drive().setLinkModel(0, 0);
    state.counters["worst_block_ms"] = worst;
}
BENCHMARK(BM_GantryStartBlock)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One accepted edit of a register table item: the blocking EEPROM write on the GUI thread.
void BM_ItemEditBlock(benchmark::State &state)
{
    RegisterCell *cell = plugin()->getDeviceModel(0)->servoModel->getRegisterCell(0, RegArea_Pn, 0x454);
    RegTableWidgetItem item(plugin()->getCommuNode(0), cell);
    drive().setLinkModel(kBytesPerSecond, 1000000 / int(kRoundTripsPerSecond));
    double worst = 0;
    int value = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        item.setData(Qt::EditRole, QString::number(100 + (value++ % 500)));
        worst = qMax(worst, double(t.nsecsElapsed()) / 1e6);
    }
    drive().setLinkModel(0, 0);
    state.counters["worst_block_ms"] = worst;
    state.counters["round_trip_ms"] = 1000.0 / kRoundTripsPerSecond;
}
BENCHMARK(BM_ItemEditBlock)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    g_launcher = &launcher;
    g_rig = &rig;
    QElapsedTimer t;
    t.start();
    while (!(plugin()->getCommuNode(0) && plugin()->getCommuNode(0)->getCommuState() == CommuState_Online) &&
           t.elapsed() < 15000)
        QTest::qWait(50);
    if (!plugin()->getFuncManager(0) || !gantry())
        return 2;
    QTest::qWait(2000); // the link-up reads
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
