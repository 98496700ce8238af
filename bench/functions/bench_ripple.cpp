// The ripple window's GUI thread for one constant-speed capture: analysis (scaling, the tiled
// transform, the peak table) plus plotting of the curves and the spectrum until the queued
// replots have run, and the peak memory above the idle process, for captures of n samples
// between the first and the last electrical-angle wrap and the form's repeat count.
#include "bench/BenchSupport.h"
#include "app/api/Dialogs.h"
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "tasks/core/TaskManager.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"

#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

#include <cmath>

namespace {

ReduceRippleAxisFunc *g_pane = nullptr;
QPointer<CommuNode> g_node;

// Resident and peak resident memory of the process in MB; the peak can be reset.
double statusMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A capture at constant speed: n samples per electrical period, the angle wrapping at n and
// 2n, torque the 3rd and 6th harmonic of the angle, speed around its level.
S_TraceOriData capture(int n)
{
    S_TraceOriData d;
    const int total = 2 * n + 8;
    for (int i = 0; i < total; ++i) {
        const double x = double((i % n)) / n;
        d.time << i * 0.5;
        d.values[0] << 100000 * std::cos(2 * M_PI * 3 * x + 0.5) + 30000 * std::cos(2 * M_PI * 6 * x + 3.5);
        d.values[1] << 167000 + 1500 * std::sin(2 * M_PI * x);
        d.values[2] << std::floor(65536 * x);
    }
    return d;
}

void BM_RippleAnalysePlot(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int repeat = int(state.range(1));
    ReduceRippleAxisFunc *p = g_pane;
    p->spinBox_repeat->setValue(repeat);
    p->spinBox_SampleNum->setValue(qMin(n, 500));
    // n samples per electrical period at this sampling: period = 2000 / (pp * rpm / 60).
    p->spinBox_SampleFreq->setValue(8);
    const S_TraceOriData data = capture(n);
    const S_TraceSetting setting = p->traceSetting();
    const S_ServoBaseInfo info = g_node->getServoBaseInfo();
    double peakMb = 0;
    double cpu = 0;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        const double idle = statusMb("VmRSS:");
        resetPeak();
        const double cpu0 = benchThreadCpuSeconds();
        S_RippleCurveData curves;
        p->analyseTraceData(0, info, setting, data, curves);
        const QPointer<LGraph> graphs[] = {p->comparisonGraph(4), p->comparisonGraph(0), p->comparisonGraph(2),
                                           p->detectionGraph(0), p->detectionGraph(1)};
        graphs[0]->getGraph()->setData(curves.time, curves.angle, false);
        graphs[1]->getGraph()->setData(curves.time, curves.torque, false);
        graphs[2]->getGraph()->setData(curves.time, curves.speed, false);
        graphs[3]->getGraph()->setData(curves.orders, curves.amplitudes, false);
        graphs[4]->getGraph()->setData(curves.orders, curves.phases, false);
        p->comparisonPlot()->startAdapt(3);
        p->detectionPlot()->startAdapt(3);
        p->comparisonPlot()->replot();
        p->detectionPlot()->replot();
        QCoreApplication::processEvents(); // the queued replots
        p->comparisonPlot()->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
        p->detectionPlot()->getCustomPlot()->replot(QCustomPlot::rpImmediateRefresh);
        cpu += benchThreadCpuSeconds() - cpu0;
        peakMb = qMax(peakMb, statusMb("VmHWM:") - idle);
    }
    state.counters["gui_cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["peak_MB_above_idle"] = peakMb;
}

} // namespace

BENCHMARK(BM_RippleAnalysePlot)
    ->ArgsProduct({{2048, 2039, 4095}, {10, 100, 1000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchQuietLog();
    benchSampleDatabase();
    benchmark::Initialize(&argc, argv);
    SimLauncher::Options o;
    o.axes = 1;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) { launcher.install(a); };
    AppRig rig(rigOptions);
    auto *plugin = qobject_cast<DeviceApplication *>(rig.app()->deviceManager());
    (void)QTest::qWaitFor([plugin] { return bool(plugin->getCommuNode(0)); }, 15000);
    const QPointer<CommuNode> node = plugin->getCommuNode(0);
    if (!node || !benchWaitState(node, CommuState_Online, 15000))
        return 2;
    ZKapi::Dialogs::setMessageAnswer([](const ZKapi::Dialogs::Message &) { return QMessageBox::Ok; });
    auto *func = qobject_cast<ReduceRippleFunc *>(plugin->getFuncManager(0)->getIFunction(FuncName_Ripple));
    if (!func || func->axisFuncs().isEmpty())
        return 3;
    g_pane = func->axisFuncs().first();
    g_node = node;
    g_pane->widget()->resize(1700, 1200);
    g_pane->widget()->show();
    // The capture's scales come from the drive: 5 pole pairs at 60 rpm; the arming is undone.
    launcher.drives().first()->setValue(0, RegArea_Pn, 0xF06, 5u << 9);
    launcher.drives().first()->setValue(0, RegArea_Pn, 0x304, 6000);
    g_pane->slot_trigger();
    g_pane->exitTrigger();
    (void)QTest::qWaitFor([plugin] { return !plugin->getTaskManager(0)->hasRunningTask(nullptr); }, 5000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
