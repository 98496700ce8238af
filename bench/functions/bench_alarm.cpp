// The alarm window's costs on a 4-axis drive: the history rebuild and current-alarm redraw that
// every slow monitor cycle brings (GUI time per axis), one black-box read over the USB full-speed
// link model (how long the GUI thread blocks), and the block's decoding with the table fill.
#include "bench/BenchSupport.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/blackbox/BlackBoxBlock.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimAlarms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <benchmark/benchmark.h>

namespace {

// The launcher builds this many axes, the cycle cost is divided by it, and kAxes - 1 = 3 picks the
// last axis (D), both for the pane that reads and for the block stored in main.
constexpr int kAxes = 4;

// Both point at objects on main's stack and are set before the first call of plugin() or window().
SimLauncher *g_launcher = nullptr;
AppRig *g_rig = nullptr;
std::shared_ptr<SimAlarms> g_alarms;

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(g_rig->app()->deviceManager());
}

// Null while the device has no function manager or no alarm window; main checks this once, and the
// benchmarks then use the result unchecked.
ErrorFuncFunc *window()
{
    FuncManager *m = plugin()->getFuncManager(0);
    return m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
}

// Speed, current, inputs and position change with the sample index, so the ten columns differ:
// uCurrent runs from 0 to -135 and motorSpeed from 0 to 0x00900000. The simulated drive serves
// this block, and the decode benchmark uses it directly.
SimBlackBoxBlock sampleBlock()
{
    SimBlackBoxBlock b;
    b.runMode = 1;
    b.alarmCode = 0x20;
    b.timeStamp = 123456;
    for (int j = 0; j < 10; ++j) {
        SimBlackBoxSample &s = b.samples[j];
        s.motorSpeed = quint32(0x00100000 * j);
        s.torqueCommand = 0x00400000;
        s.uCurrent = qint16(-15 * j);
        s.inputs = quint32(j);
        s.statusWord = 0x1237;
        s.singleTurn = 100000 + j;
    }
    return b;
}

// One slow cycle's work on every axis: ten history rows and a current alarm with a new code.
void BM_AlarmCycle(benchmark::State &state)
{
    ErrorFuncFunc *f = window();
    // Taken once outside the timed part; the indices below are taken modulo its size, so the table
    // needs at least one alarm.
    const QList<quint32> codes = plugin()->getDeviceModel(0)->getAlarmTable().keys();
    int n = 0;
    double guiSeconds = 0;
    for (auto _ : state) {
        const double start = benchThreadCpuSeconds();
        for (ErrorAxisFunc *pane : f->axisFuncs()) {
            for (int row = 0; row < 10; ++row)
                pane->setHistoryRow(codes.at((n + row) % codes.size()), 36610u * row, 0x5DC, 0x137, 0x1F4, 5, 1, row);
            // n moves the codes on by one each cycle, so with more than one alarm in the table no
            // cell is redrawn with its previous code. At n = 3 the rows take keys 3 to 12 and the
            // current alarm takes key 3, wrapping at the table's end.
            pane->showCurrentAlarm(quint16(codes.at(n % codes.size())));
        }
        guiSeconds += benchThreadCpuSeconds() - start;
        ++n;
    }
    // Seconds summed over all cycles, turned into ms per cycle and axis: 0.8 s over 1000 cycles
    // gives 0.8 ms a cycle and 0.2 ms an axis.
    state.counters["gui_ms_per_axis"] = guiSeconds * 1e3 / double(state.iterations()) / kAxes;
    state.counters["alarms_in_table"] = codes.size();
}
BENCHMARK(BM_AlarmCycle)->Unit(benchmark::kMicrosecond);

// The read button of axis D: two 213-word reads over the full-speed link, decoding, filling.
void BM_BlackBoxRead(benchmark::State &state)
{
    SimDrive &drive = *g_launcher->drives().first();
    drive.setLinkModel(SimLinkModel::fullSpeed());
    DialogAnswers answers;
    // Must be the axis whose block main stored with setBlock.
    QPushButton *read = window()->axisFuncs().at(kAxes - 1)->form()->pushButton_readData;
    double maxMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The click is timed as one call, so the elapsed time is how long the GUI thread stays
        // inside the button's handler.
        read->click();
        maxMs = qMax(maxMs, t.nsecsElapsed() / 1e6);
    }
    // The drive is shared by all benchmarks, so the link model is taken off again here.
    drive.setLinkModel(0, 0);
    state.counters["gui_block_max_ms"] = maxMs;
    // 1 only if the last message collected is the success text; no message at all gives 0.
    state.counters["ok"] = answers.messages.isEmpty() ? 0 : answers.messages.last().text == "读取成功!";
}
// The wait for the link costs wall time rather than CPU time, hence UseRealTime; the count is
// fixed because each read is slow.
BENCHMARK(BM_BlackBoxRead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding one block and writing its 310 texts into the table.
void BM_BlackBoxDecodeFill(benchmark::State &state)
{
    QList<quint32> first, second;
    // The words are split at HalfWords into the two lists that fromHalves joins again, as if two
    // reads had delivered them. This happens before the loop, so only joining, decoding and
    // filling are timed.
    const QVector<quint16> w = sampleBlock().words();
    for (int k = 0; k < w.size(); ++k)
        (k < BlackBoxBlock::HalfWords ? first : second).append(w.at(k));
    // QTableWidget::item() is null for a cell that never got an item, so the loop relies on the
    // pane having filled its table beforehand.
    QTableWidget *table = window()->axisFuncs().first()->form()->tableWidget_blackBox;
    for (auto _ : state) {
        BlackBoxBlock block;
        BlackBoxBlock::decode(BlackBoxBlock::fromHalves(first, second), 3000, 300, &block);
        for (int r = 0; r < BlackBoxBlock::Rows; ++r)
            for (int c = 0; c < BlackBoxBlock::Samples; ++c)
                table->item(r, c)->setText(block.cells.at(r).at(c));
    }
}
BENCHMARK(BM_BlackBoxDecodeFill)->Unit(benchmark::kMicrosecond);

} // namespace

// The launcher must exist before the rig, whose beforeInit hook installs it in the application,
// and it is destroyed after the rig. Benchmarks run only once the window exists and the drive
// holds a black-box block.
int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while the QApplication is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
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
    // qWait keeps the event loop running between the checks, so the link can come up on this
    // thread; after 15 s the loop gives up.
    while (!(plugin()->getCommuNode(0) && plugin()->getCommuNode(0)->getCommuState() == CommuState_Online) &&
           t.elapsed() < 15000)
        QTest::qWait(50);
    if (!window())
        return 2;
    QTest::qWait(2000); // the link-up reads
    g_alarms = std::make_shared<SimAlarms>();
    launcher.drives().first()->addBehaviour(g_alarms, true);
    // Set after the behaviour is attached and before any benchmark runs, for the same axis that
    // BM_BlackBoxRead clicks.
    g_alarms->setBlock(*launcher.drives().first(), kAxes - 1, sampleBlock());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
