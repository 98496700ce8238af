// Soak: the whole application over four simulated four-axis drives for a long run. Every
// function window of every drive is open, the monitor and the real-time scope run, and the link
// of the last drive flaps (unplugged 200 ms, plugged 200 ms) the whole time. Every 30 s it prints
// resident memory, threads, open descriptors, the errors shown so far (message boxes and red
// event-log lines), how many drives are online, the longest stall of the GUI thread, and how many
// of the drives that do not flap were ever seen offline. At the end the flapping drive stays
// plugged in and the time until it is online again is measured. ZK_SOAK_SECONDS sets the length
// of the run (600). To tell a backlog from a leak it also prints the scope batches taken by the
// GUI thread, the most that waited for it at once, the samples dropped on the way, the memory
// of the points the receive rings hold (they fill up to the scope's capacity, 500000 points a
// channel) and the rest, and the frames the simulated drives logged; the drives' frame logs
// (test support, not the product) are emptied every second so that the figure measures the
// product. ZK_SOAK_GUI_SLOW_MS makes the GUI thread spend that long on every scope batch it
// takes (a GUI that cannot keep pace, as under a heap profiler); ZK_SOAK_HANDOVER_LIMIT sets the
// samples a trace hand-over may hold. Goals: flat memory and thread count after the first minute, no stall that looks like
// a hang, no crash, every drive online at the end.
// Before the soak, an idle row: one drive online with nothing open beyond the monitor, its CPU
// share beside the goal and its wake-ups per second by source (ZK_SOAK_IDLE_SECONDS, 60).
#include "bench/BenchIdle.h"
#include "bench/BenchLauncher.h"
#include "app/core/ZKApplication.h"
#include "app/log/TextOutput.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceBatchHandOver.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "oscilloscope/trace/TraceTaskBase.h"
#include "devicelib/records/DriveTaskTable.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "devicelib/transport/BaseDriverFactory.h"
#include "tests/support/SimCommuDriver.h"
#include "tests/support/SimHarness.h"
#include "tests/support/EventLogLines.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox> // the windows' headers hold QPointers to these three
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int kDrives = 4;
constexpr int kAxes = 4;
constexpr int kFlapping = kDrives - 1;
constexpr int kFlapMs = 200;
constexpr int kReportMs = 30000;

BenchLauncherApp *g_app = nullptr;

struct Proc
{
    double rssMb = 0;
    int threads = 0;
    int fds = 0;
};

Proc procNow()
{
    Proc p;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                p.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                p.threads = line.mid(8).trimmed().toInt();
        }
    }
    p.fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
    return p;
}

ZKTW::ZKApplication *app()
{
    return g_app->app();
}

DeviceApplication *plugin()
{
    return qobject_cast<DeviceApplication *>(app()->deviceManager());
}

bool online(int device)
{
    QPointer<CommuNode> node = plugin()->getCommuNode(device);
    return node && node->getCommuState() == CommuState_Online;
}

// The project's node of the launcher's drive `drive`: nodes are numbered in build order, which
// need not be the launcher's, so the node is found by the drive's serial number.
int nodeOfDrive(int drive)
{
    const QString serial = g_app->launcher->drives().at(drive)->serial();
    for (int d : plugin()->getDeviceIndexList()) {
        QPointer<CommuNode> node = plugin()->getCommuNode(d);
        if (node && node->getServoBaseInfo().serialNumber == serial)
            return d;
    }
    return -1;
}

// Message boxes with a warning or critical icon, and event-log lines in the error colour.
int errorsShown()
{
    int n = 0;
    for (const auto &m : g_app->dialogs->messages)
        n += m.icon == QMessageBox::Critical || m.icon == QMessageBox::Warning ? 1 : 0;
    if (TextOutput *log = app()->outputWindow()) {
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
            n += b.text().isEmpty() || eventLogLineColor(b) != log->errorColor() ? 0 : 1;
    }
    return n;
}

// Scope batches between the trace threads and the GUI thread. Batches wait in each trace
// task's hand-over until the GUI thread takes them; a thread of its own looks every 20 ms how
// many wait (the GUI thread could only look once it has taken them).
struct BatchBacklog
{
    QList<QPointer<TraceBatchHandOver>> handOvers; // set before start()
    std::atomic<qint64> taken{0};                  // batches the scope received
    std::atomic<int> most{0};                      // the most waiting at once since the last look
    std::atomic<bool> stop{false};
    std::thread sampler;
    QObject context; // GUI thread
    int slowMs = 0;  // spent in the GUI thread on every batch taken

    void watch(TraceTaskBase *task)
    {
        handOvers.append(task->batchHandOver());
        QObject::connect(task, &TraceTaskBase::signal_traceOriData, &context, [this] {
            ++taken;
            if (slowMs > 0)
                QThread::msleep(ulong(slowMs));
        });
    }
    void start()
    {
        QList<TraceBatchHandOver *> all;
        for (const QPointer<TraceBatchHandOver> &h : qAsConst(handOvers))
            all.append(h.data());
        // The tasks live as long as the project, which outlives the run.
        sampler = std::thread([this, all] {
            while (!stop) {
                int waiting = 0;
                for (TraceBatchHandOver *h : all)
                    waiting += h->waiting();
                int seen = most;
                while (waiting > seen && !most.compare_exchange_weak(seen, waiting)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~BatchBacklog()
    {
        stop = true;
        if (sampler.joinable())
            sampler.join();
    }
    int takeMost() { return most.exchange(0); }
    qint64 dropped() const
    {
        qint64 n = 0;
        for (const QPointer<TraceBatchHandOver> &h : handOvers)
            n += h ? h->dropped() : 0;
        return n;
    }
};

// Points held by every receive ring of the scope.
qint64 ringPoints(OscilloscopeModel *osc)
{
    qint64 n = 0;
    for (int d : osc->deviceObjects().keys()) {
        if (S_OscReceive *r = osc->getDeviceReceive(d)) {
            for (const SampleRing *ring : qAsConst(r->valueRings))
                n += ring->count();
            for (const SampleRing *ring : qAsConst(r->ioRings))
                n += ring->count();
        }
    }
    return n;
}

// Frames the simulated drives logged since the last call; empties their logs.
qint64 takeFrameLogs()
{
    qint64 n = 0;
    for (const auto &drive : g_app->launcher->drives()) {
        n += drive->frameCount();
        drive->clearFrameLog();
    }
    return n;
}

// Runs the events for `ms`, as the application's loop does.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool buildAllDrives()
{
    g_app->dialogs->replies = {QMessageBox::Ok}; // closing the automatic one-drive project
    g_app->dialogs->onExec = [](QDialog *d) {
        auto *w = qobject_cast<ProjectBuiltWindow *>(d);
        if (!w)
            return int(QDialog::Rejected);
        benchWaitFor(20000, [w] { return w->getDeviceInfoMap().size() == kDrives; });
        return int(QDialog::Accepted);
    };
    plugin()->buildOnlineAction()->trigger();
    g_app->dialogs->onExec = nullptr;
    return plugin()->getDeviceIndexList().size() == kDrives &&
           benchWaitFor(60000, [] {
               for (int d = 0; d < kDrives; ++d)
                   if (!online(d))
                       return false;
               return true;
           });
}

int openEveryWindow()
{
    int opened = 0;
    for (CDockWidgetCell *cell : plugin()->projectCells()) {
        if (!cell->action()->isChecked())
            cell->action()->trigger();
        ++opened;
        QCoreApplication::processEvents();
    }
    for (int d : plugin()->getDeviceIndexList()) {
        for (CDockWidgetCell *cell : plugin()->getFuncManager(d)->dockCells()) {
            if (!cell->action()->isChecked())
                cell->action()->trigger();
            ++opened;
            QCoreApplication::processEvents();
        }
    }
    return opened;
}

// Value channels of every drive (as many as the scope takes, up to four a drive), then
// continuous acquisition.
OscilloscopeModel *startScope()
{
    CDockWidgetCell *cell = plugin()->projectCells().value(FuncName_Trace);
    auto *func = cell ? dynamic_cast<TraceContiFunc *>(cell->function()) : nullptr;
    if (!func)
        return nullptr;
    OscilloscopeModel *osc = func->model();
    LTreeModel *choice = osc->getChannelChoiceModel();
    QMap<int, int> chosen; // by drive
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < choice->rowCount(parent); ++r) {
            const QModelIndex idx = choice->index(r, 0, parent);
            LTreeItem *item = choice->itemFromIndex(idx);
            for (int c = 1; c < 5 && item && item->type == 1; ++c) {
                const QVariant key = item->data(c, Qt::UserRole + 1);
                const QVariant device = item->data(c, Qt::UserRole);
                if (!key.isValid() || !device.isValid() || TraceChannelKey::isIo(key.toUInt()) ||
                    chosen.value(device.toInt()) >= 4)
                    continue;
                if (choice->setData(choice->index(r, c, parent), Qt::Checked, Qt::CheckStateRole))
                    ++chosen[device.toInt()];
            }
            walk(idx);
        }
    };
    walk(QModelIndex());
    osc->contiAction()->trigger();
    return osc->getTraceSetting().state == 1 ? osc : nullptr;
}

// The simulated bus's scan timer in the master's thread: the soak scans every 100 ms to follow
// its flapping link; the idle row scans as the shipped program does.
void setBusScanMs(int fromMs, int toMs)
{
    DriverMaster *master = g_app->launcher->harness() ? g_app->launcher->harness()->master() : nullptr;
    if (!master)
        return;
    for (BaseDriverFactory *factory : master->findChildren<BaseDriverFactory *>())
        for (QTimer *t : factory->findChildren<QTimer *>())
            if (t->interval() == fromMs)
                QMetaObject::invokeMethod(t, [t, toMs] { t->start(toMs); }, Qt::BlockingQueuedConnection);
}

// Idle: the automatic project's one drive of four axes online, the other drives not yet plugged
// in, no window open (the monitor task and the axis status bar run), the link modelled at full speed
// with each answer handed over from a thread of its own as the libusb event thread does. The
// tool's CPU share beside its goal, and wake-ups per second by source: each thread, the GUI
// thread's timers and the link's frames; the simulated drive's threads and its answers' work
// are the drive's, apart from the tool's.
void BM_SoakIdle(benchmark::State &state)
{
    const double seconds = qEnvironmentVariableIsSet("ZK_SOAK_IDLE_SECONDS")
                               ? qEnvironmentVariable("ZK_SOAK_IDLE_SECONDS").toDouble()
                               : 60;
    for (auto _ : state) {
        // The first drive alone: the plug-in builds its automatic one-drive project.
        const int idleDrive = 0;
        g_app->launcher->plug(idleDrive);
        if (!benchWaitFor(60000, [] {
                const QList<int> nodes = plugin()->getDeviceIndexList();
                return nodes.size() == 1 && online(nodes.first());
            })) {
            state.SkipWithError("the automatic one-drive project did not come online");
            return;
        }
        const int node = plugin()->getDeviceIndexList().first();
        setBusScanMs(g_app->launcher->options().scanIntervalMs, 1000);
        for (CDockWidgetCell *cell : plugin()->projectCells())
            if (cell->action()->isChecked())
                cell->action()->trigger();
        for (CDockWidgetCell *cell : plugin()->getFuncManager(node)->dockCells())
            if (cell->action()->isChecked())
                cell->action()->trigger();
        // Link-up work is not idle time: the monitor first reads every Pn register once.
        auto *watch = qobject_cast<WatchTask *>(plugin()->getTaskManager(node)->getTask(0));
        if (!watch || !benchWaitFor(120000, [watch] { return watch->pendingCount() == 0; })) {
            state.SkipWithError("the link-up reads did not end");
            return;
        }
        SimDrive *drive = g_app->launcher->drives().at(idleDrive).get();
        SimLinkModel link = SimLinkModel::fullSpeed();
        link.ownThread = true;
        drive->setLinkModel(link);
        spin(3000);

        const int frames0 = drive->frameCount();
        const qint64 driveNs0 = SimCommuDriver::driveCpuNs();
        const benchidle::Meter meter;
        spin(int(seconds * 1000));
        const double elapsed = meter.elapsedS();
        const double cpu = meter.cpuPercent();
        const double wakeups = meter.wakeupsPerS();
        printf("soak idle: 1 drive x %d axes online, no window open, %.0f s\n", kAxes, elapsed);
        fflush(stdout);
        const benchidle::Sources sources = meter.printSources(stdout, SimCommuDriver::driveCpuNs() - driveNs0);
        const double frames = (drive->frameCount() - frames0) / elapsed;
        printf("  link frames %.2f /s, the tool's wake-ups per frame %.2f\n", frames,
               frames > 0 ? sources.toolWakeups / frames : 0.0);
        // The simulated drive runs in this process: its link thread and its answers are the
        // drive's, not the tool's, and the process's figures (preemptions included) hold both.
        printf("soak idle: tool CPU %.2f %% (goal 0.5 %%), %.1f wake-ups/s of its threads; simulated drive CPU %.2f %%, "
               "%.1f wake-ups/s; whole process CPU %.2f %%, %.1f context switches/s\n",
               sources.toolPercent, sources.toolWakeups, sources.drivePercent, sources.driveWakeups, cpu, wakeups);
        fflush(stdout);
        state.counters["cpu_percent"] = sources.toolPercent;
        state.counters["goal_cpu_percent"] = 0.5;
        state.counters["wakeups_per_s"] = sources.toolWakeups;
        state.counters["drive_cpu_percent"] = sources.drivePercent;
        state.counters["drive_wakeups_per_s"] = sources.driveWakeups;
        state.counters["process_cpu_percent"] = cpu;
        state.counters["process_switches_per_s"] = wakeups;
        state.counters["frames_per_s"] = frames;

        drive->setLinkModel(SimLinkModel());
        setBusScanMs(1000, g_app->launcher->options().scanIntervalMs);
    }
}
BENCHMARK(BM_SoakIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Soak(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("ZK_SOAK_SECONDS") ? qEnvironmentVariableIntValue("ZK_SOAK_SECONDS")
                                                                      : 600;
    for (auto _ : state) {
        for (const auto &drive : g_app->launcher->drives())
            if (!g_app->launcher->harness()->bus()->isPlugged(drive.get()))
                g_app->launcher->harness()->bus()->plug(drive);
        if (!buildAllDrives()) {
            state.SkipWithError("the four drives did not come online");
            return;
        }
        const int flappingNode = nodeOfDrive(kFlapping);
        if (flappingNode < 0) {
            state.SkipWithError("no node holds the flapping drive");
            return;
        }
        const int windows = openEveryWindow();
        OscilloscopeModel *osc = startScope();
        BatchBacklog backlog;
        if (osc) {
            for (TraceDeviceObj *obj : osc->deviceObjects())
                if (TraceTaskBase *task = obj->traceTask(Task_ContinuousTrace))
                    backlog.watch(task);
        }
        if (qEnvironmentVariableIsSet("ZK_SOAK_HANDOVER_LIMIT")) {
            for (const QPointer<TraceBatchHandOver> &h : qAsConst(backlog.handOvers))
                h->setLimit(qEnvironmentVariableIntValue("ZK_SOAK_HANDOVER_LIMIT"));
        }
        backlog.slowMs = qEnvironmentVariableIntValue("ZK_SOAK_GUI_SLOW_MS");
        backlog.start();
        qint64 frames = takeFrameLogs();
        QTimer frameLogs;
        QObject::connect(&frameLogs, &QTimer::timeout, [&frames] { frames += takeFrameLogs(); });
        frameLogs.start(1000);
        printf("soak: %d drives x %d axes, %d function windows open, scope %s, drive %d (node %d) flapping every "
               "%d ms, %d s%s\n",
               kDrives, kAxes, windows, osc ? "running" : "NOT running", kFlapping, flappingNode, kFlapMs, seconds,
               backlog.slowMs > 0 ? qPrintable(QStringLiteral(", %1 ms of the GUI thread per scope batch").arg(backlog.slowMs))
                                  : "");
        fflush(stdout);

        QElapsedTimer clock;
        clock.start();
        // The GUI thread's longest gap between two 20 ms ticks (a hang shows here).
        qint64 lastTick = 0, maxStallMs = 0, windowStallMs = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            windowStallMs = std::max(windowStallMs, now - lastTick);
            lastTick = now;
        });
        heartbeat.start(20);
        int flaps = 0;
        bool plugged = true;
        QTimer flap;
        QObject::connect(&flap, &QTimer::timeout, [&] {
            plugged = !plugged;
            if (plugged) {
                g_app->launcher->plug(kFlapping);
            } else {
                g_app->launcher->unplug(kFlapping);
                ++flaps;
            }
        });
        flap.start(kFlapMs);
        int othersOffline = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (int d = 0; d < kDrives; ++d)
                othersOffline += d == flappingNode || online(d) ? 0 : 1;
        });
        watch.start(1000);

        const Proc start = procNow();
        Proc atMinute = start, end = start;
        printf("%6s %9s %8s %5s %7s %7s %6s %9s %8s %8s %9s %9s %9s %8s\n", "t[s]", "RSS[MB]", "threads", "fds", "errors",
               "online", "flaps", "stall[ms]", "batches", "waiting", "dropped", "ring[MB]", "other[MB]", "frames");
        for (int t = 0; t < seconds * 1000; t += kReportMs) {
            spin(std::min(kReportMs, seconds * 1000 - t));
            const Proc p = procNow();
            if (clock.elapsed() >= 60000 && atMinute.rssMb == start.rssMb)
                atMinute = p;
            int up = 0;
            for (int d = 0; d < kDrives; ++d)
                up += online(d) ? 1 : 0;
            // batches: taken by the scope so far; waiting: the most waiting at once in the period;
            // dropped: samples the hand-overs dropped so far.
            // ring: the receive rings' points, which fill up to the capacity set for the scope;
            // other: resident memory besides them.
            const double ringMb = osc ? ringPoints(osc) * double(sizeof(S_RingPoint)) / (1024.0 * 1024.0) : 0.0;
            printf("%6lld %9.1f %8d %5d %7d %5d/%d %6d %9lld %8lld %8lld %9lld %9.1f %9.1f %8lld\n",
                   clock.elapsed() / 1000, p.rssMb, p.threads, p.fds, errorsShown(), up, kDrives, flaps, windowStallMs,
                   qint64(backlog.taken), qint64(backlog.takeMost()), backlog.dropped(), ringMb, p.rssMb - ringMb,
                   frames);
            frames = 0;
            fflush(stdout);
            maxStallMs = std::max(maxStallMs, windowStallMs);
            windowStallMs = 0;
            end = p;
        }
        flap.stop();
        watch.stop();
        frameLogs.stop();
        if (!plugged)
            g_app->launcher->plug(kFlapping);
        QElapsedTimer back;
        back.start();
        const bool recovered = benchWaitFor(300000, [flappingNode] { return online(flappingNode); });
        const double recoveryS = back.nsecsElapsed() * 1e-9;
        int up = 0;
        for (int d = 0; d < kDrives; ++d)
            up += online(d) ? 1 : 0;
        printf("soak end: drive %d %s %.1f s after its last flap; %d/%d drives online; %d offline samples of the "
               "drives that do not flap; RSS %.1f -> %.1f MB after the first minute, threads %d -> %d, fds %d -> %d; "
               "%d errors shown; longest GUI stall %lld ms\n",
               kFlapping, recovered ? "online" : "NOT online", recoveryS, up, kDrives, othersOffline, atMinute.rssMb,
               end.rssMb, atMinute.threads, end.threads, atMinute.fds, end.fds, errorsShown(), maxStallMs);
        fflush(stdout);
        if (osc && osc->contiAction()->isChecked())
            osc->contiAction()->trigger();
        state.counters["rss_1min_MB"] = atMinute.rssMb;
        state.counters["rss_end_MB"] = end.rssMb;
        state.counters["threads_1min"] = atMinute.threads;
        state.counters["threads_end"] = end.threads;
        state.counters["fds_end"] = end.fds;
        state.counters["errors"] = errorsShown();
        state.counters["flaps"] = flaps;
        state.counters["recovery_s"] = recovered ? recoveryS : -1;
        state.counters["others_offline"] = othersOffline;
        state.counters["stall_max_ms"] = double(maxStallMs);
    }
}
BENCHMARK(BM_Soak)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        SimLauncher::Options o;
        o.drives = kDrives;
        o.axes = kAxes;
        o.plugAtStart = false; // the idle row's drive first, then every drive for the soak
        BenchLauncherApp app(o);
        g_app = &app;
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
