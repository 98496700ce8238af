// Idle cost of an online project: one simulated 4-axis drive, the axis status bar shown, no
// function window open, and the real USB scan beside it. Reports the process's CPU share and
// wake-ups, every thread counted (over 60 s, ZK_IDLE_SECONDS), the GUI thread's wake-ups and
// time per second, each thread's share and wake-ups and the link's frames per purpose (stderr),
// one refresh of the four cards, and what applying an unchanged style sheet would cost (what the
// cards skip).
#include "app/api/AppTimer.h"
#include "app/core/ZKApplication.h"
#include "bench/BenchIdle.h"
#include "bench/BenchLauncher.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "device/statusbar/AxisStateCard.h"
#include "device/statusbar/AxisStateWidget.h"
#include "devicelib/nodes/CommuNode.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/support/SimDrive.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QtTest>


namespace {

BenchLauncherApp *g_app = nullptr;

DeviceApplication *plugin()
{
    return g_app->plugin();
}

// What a register access of the idle traffic is for: the monitor task's lists, by name.
QString pollPurpose(const SimAccess &a)
{
    QString what = QStringLiteral("other");
    if (a.area == RegArea_Mon && a.index == WatchTask::kServoStatusIndex)
        what = QStringLiteral("servo status (status bar), every 1 s");
    else if (a.area == RegArea_Mon && WatchTask::fullListIndexes().contains(a.index))
        what = QStringLiteral("full monitor list, every 2.5 s (or the fast list)");
    return QStringLiteral("%1 area %2 %3").arg(what).arg(a.area).arg(a.write ? "write" : "read");
}

// Runs the application's event loop for `seconds` and reports the CPU it took, with the
// busiest threads on stderr.
// Counts the GUI thread's events by type while it lives; with BENCH_EVENT_RECEIVERS set, also
// by receiver class, to find who wakes the GUI thread.
struct EventCounter : QObject
{
    QMap<int, int> counts;
    QMap<QString, int> byReceiver;
    EventCounter() { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        ++counts[int(e->type())];
        if (qEnvironmentVariableIsSet("BENCH_EVENT_RECEIVERS"))
            ++byReceiver[QString::number(int(e->type())) + QLatin1Char(' ') + QLatin1String(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName()];
        return false;
    }
};

void measureIdle(benchmark::State &state, double seconds)
{
    for (auto _ : state) {
        EventCounter events;
        SimDrive *drive = g_app->launcher && !g_app->launcher->drives().isEmpty() ? g_app->launcher->drives().first().get() : nullptr;
        const int frames0 = drive ? drive->frameCount() : 0;
        const benchidle::Meter meter;
        const double gui0 = benchThreadCpuSeconds();
        const long long wakeups0 = benchThreadWakeups();
        QElapsedTimer wall;
        wall.start();
        // The application's own loop: blocks until the next event, as at run time.
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.counters["cpu_percent"] = meter.cpuPercent();
        state.counters["wakeups_per_s"] = meter.wakeupsPerS();
        state.counters["gui_ms_per_s"] = 1000.0 * (benchThreadCpuSeconds() - gui0) / elapsed;
        state.counters["gui_wakeups_per_s"] = double(benchThreadWakeups() - wakeups0) / elapsed;
        for (auto it = events.counts.cbegin(); it != events.counts.cend(); ++it)
            if (it.value() / elapsed >= 5)
                std::fprintf(stderr, "  event %4d: %6.1f /s\n", it.key(), it.value() / elapsed);
        for (auto it = events.byReceiver.cbegin(); it != events.byReceiver.cend(); ++it)
            if (it.value() / elapsed >= 0.2)
                std::fprintf(stderr, "  %-60s %6.1f /s\n", qPrintable(it.key()), it.value() / elapsed);
        // The link's traffic: frames, and per register read or written what it is for.
        if (drive) {
            state.counters["frames_per_s"] = (drive->frameCount() - frames0) / elapsed;
            QMap<QString, int> byRegister;
            for (const SimAccess &a : drive->accessesSince(frames0))
                ++byRegister[pollPurpose(a)];
            for (auto it = byRegister.cbegin(); it != byRegister.cend(); ++it)
                std::fprintf(stderr, "  link %-44s %6.2f registers/s\n", qPrintable(it.key()), it.value() / elapsed);
            // Frames by what they are for: each one wakes the link's threads on its way.
            QMap<QString, int> byFrame;
            const QList<SimRequest> log = drive->frameLog();
            for (int i = frames0; i < log.size(); ++i) {
                const SimRequest &r = log.at(i);
                SimAccess a;
                quint8 axis = 0;
                uint area = 0;
                int index = 0;
                if (r.function == 0x42 && !r.busAddrs.isEmpty()
                    && DecodeVirtualAddr(r.busAddrs.first(), axis, area, index)) {
                    a.area = int(area);
                    a.index = index;
                    a.write = r.subFunction == 2 || r.subFunction == 4;
                }
                const int registers = r.subFunction == 1 || r.subFunction == 2 ? 1 : r.busAddrs.size();
                ++byFrame[QStringLiteral("%1, %2 address(es) of %3-byte values")
                              .arg(pollPurpose(a))
                              .arg(registers)
                              .arg(r.dataLen)];
            }
            for (auto it = byFrame.cbegin(); it != byFrame.cend(); ++it)
                std::fprintf(stderr, "  frames %-70s %6.2f /s\n", qPrintable(it.key()), it.value() / elapsed);
        }
        state.counters["paints_per_s"] = events.counts.value(QEvent::Paint) / elapsed;
        state.counters["events_per_s"] = [&events] {
            int n = 0;
            for (int c : qAsConst(events.counts))
                n += c;
            return n;
        }() / elapsed;
        // Per thread: its CPU share and how often it woke; on this VM a wake-up costs more than
        // most of what it does.
        meter.printSources(stderr);
    }
}

// The goal's measure: 60 s (ZK_IDLE_SECONDS) of the idle application, under 0.5 % of one core.
// Every thread of the shipped program runs: the USB scan of the real bus with its find and
// libusb event threads beside the simulated drive, whose full-speed link hands each answer over
// from a thread of its own as the libusb event thread does.
void BM_IdleOnline4Axes(benchmark::State &state)
{
    SimDrive *drive = g_app->launcher->drives().first().get();
    SimLinkModel link = SimLinkModel::fullSpeed();
    link.ownThread = true;
    drive->setLinkModel(link);
    const double seconds = qEnvironmentVariableIsSet("ZK_IDLE_SECONDS") ? qEnvironmentVariable("ZK_IDLE_SECONDS").toDouble() : 60;
    measureIdle(state, seconds > 0 ? seconds : 60);
    state.counters["goal_cpu_percent"] = 0.5;
    drive->setLinkModel(SimLinkModel());
}
BENCHMARK(BM_IdleOnline4Axes)->Iterations(1)->Unit(benchmark::kSecond);

// The same application while the software oscilloscope records two channels continuously
// (the drive's default trace setting, a batch every 50 ms) over a modelled USB full-speed link
// (about 1 ms per request): the process's CPU share, the GUI thread's wake-ups, and per thread
// (stderr) the trace thread's. 10 s (ZK_SCOPE_SECONDS).
void BM_ScopeRunning(benchmark::State &state)
{
    SimDrive *drive = g_app->launcher->drives().first().get();
    SimLinkModel link = SimLinkModel::fullSpeed();
    link.ownThread = true;
    drive->setLinkModel(link);
    CDockWidgetCell *cell = plugin()->projectCells().value(FuncName_Trace);
    auto *func = cell ? qobject_cast<TraceContiFunc *>(cell->function()) : nullptr;
    if (!func && cell) {
        cell->action()->trigger();
        func = qobject_cast<TraceContiFunc *>(cell->function());
    }
    OscilloscopeModel *osc = func ? func->model() : nullptr;
    if (!osc || !benchWaitFor(20000, [osc] { return osc->hasDeviceSet(); })) {
        state.SkipWithError("no oscilloscope");
        drive->setLinkModel(SimLinkModel());
        return;
    }
    for (quint32 key : {TraceChannelKey::value(0, 0x10), TraceChannelKey::value(1, 0x12)})
        oscrig::click(*osc, key, true);
    osc->contiAction()->trigger();
    if (osc->getTraceSetting().state != 1
        || !benchWaitFor(10000, [osc] { return osc->getDeviceReceive(0)->valueRings.at(1)->count() > 1000; })) {
        state.SkipWithError("the trace did not run");
        drive->setLinkModel(SimLinkModel());
        return;
    }
    const double seconds = qEnvironmentVariableIsSet("ZK_SCOPE_SECONDS") ? qEnvironmentVariable("ZK_SCOPE_SECONDS").toDouble() : 10;
    measureIdle(state, seconds > 0 ? seconds : 10);
    osc->contiAction()->trigger();
    benchWaitFor(10000, [osc] { return !osc->contiAction()->isChecked(); });
    osc->calculationThread()->wait(10000);
    drive->setLinkModel(SimLinkModel());
}
BENCHMARK(BM_ScopeRunning)->Iterations(1)->Unit(benchmark::kSecond);

// For comparison: the same application with the project closed and the drive unplugged.
void BM_IdleNoProject(benchmark::State &state)
{
    plugin()->closeProjectStep1();
    QElapsedTimer t;
    t.start();
    while ((plugin()->isClosing() || !plugin()->getDeviceIndexList().isEmpty()) && t.elapsed() < 5000)
        QTest::qWait(20);
    g_app->launcher->unplug(0);
    QTest::qWait(3000);
    measureIdle(state, 10);
}

// One tick's refresh of the four cards, nothing changed since the last one.
void BM_CardsRefresh(benchmark::State &state)
{
    const QMap<int, AxisStateCard *> cards = plugin()->getFuncManager(0)->statusWidget()->cards();
    for (auto _ : state)
        for (AxisStateCard *card : cards)
            card->slot_appTimeout(10);
    state.counters["refresh_us"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CardsRefresh)->Unit(benchmark::kMicrosecond);

// Applying the same style sheet again: what a naive refresh would pay per label and tick.
void BM_ReapplySameStyle(benchmark::State &state)
{
    QLabel *lamp = plugin()->getFuncManager(0)->statusWidget()->label(AxisProperty_POT);
    const QString style = lamp->styleSheet();
    for (auto _ : state)
        lamp->setStyleSheet(QString(style));
}
BENCHMARK(BM_ReapplySameStyle)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_IdleNoProject)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = 4;
        o.scanIntervalMs = 1000; // the USB scan's period
        o.usbScan = true;
        BenchLauncherApp app(o);
        g_app = &app;
        if (!app.waitOnline(1) || !benchWaitFor(20000, [&app] { return app.plugin()->getFuncManager(0) != nullptr; })) {
            std::fprintf(stderr, "the simulated drive did not come online\n");
            return 1;
        }
        // No function window: the drive information opens with the project; close it.
        if (CDockWidgetCell *info = plugin()->getFuncManager(0)->dockCells().value(FuncName_DeviceInfo))
            if (info->action()->isChecked())
                info->action()->trigger();
        // Link-up work is not idle time: the monitor first reads every Pn register once.
        auto *watch = qobject_cast<WatchTask *>(plugin()->getTaskManager(0)->getTask(0));
        if (!watch || !benchWaitFor(120000, [watch] { return watch->pendingCount() == 0; })) {
            std::fprintf(stderr, "the link-up reads did not end\n");
            return 1;
        }
        QTest::qWait(3000);
        struct Receivers : ZKTW::AppTimer
        {
            int count() { return receivers(SIGNAL(signal_timeout(int))); }
        };
        std::fprintf(stderr, "tick receivers: %d\n", static_cast<Receivers *>(app.app()->appTimer())->count());
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
