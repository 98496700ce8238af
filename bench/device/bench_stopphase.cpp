// The close of a project with work on every axis: four simulated drives of four axes each at
// 1 ms latency, a speed jog held on every axis. Measured from the close on: the last end write
// that reaches a drive, the windows gone, the links down. And the same close of two of those
// drives in four rows: drive 0 silent from the close on (the answering drive's last end write,
// the GUI thread's longest pause between two timer ticks, the links down); drive 1 answering
// 150 ms late (when each of its axes had its end confirmed, in the drive's round trips); and
// drive 0 silent while one-parameter tuning on its axis 1 waits in a run step (the stop phase's
// own length against its bound; the links down counted from the phase's start); drive 1 losing
// one answer, closed at moments spread over 0-150 ms after the loss (median and worst). Last,
// the drive information refresh on a silent drive: the GUI thread's longest pause. And two
// rows of one drive: the close with a jog turning on two axes and one end frame lost (every
// axis ended, against the end's bound), and the stop button on a drive answering in 200 ms
// while the monitor polls (the GUI thread's longest pause, against one answer time and the
// link's pause).
#include "app/core/ZKApplication.h"
#include "tests/support/GuiGapProbe.h"
#include "bench/BenchLauncher.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/transport/BaseCommuDriver.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "tasks/core/TaskManager.h"
#include "tasks/operation/JogTasks.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/functions/IFunction.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrives = 4;
constexpr int kAxes = 4;

BenchLauncherApp *g_app = nullptr;

DeviceApplication *plugin()
{
    return g_app->plugin();
}

bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    return benchWaitFor(ms, done);
}

int foundDrives()
{
    return plugin()->servoMaster()->getServoBaseInfoHash().size();
}

bool allOnline(int drives = kDrives)
{
    const QList<int> devices = plugin()->getDeviceIndexList();
    if (devices.size() != drives)
        return false;
    for (int d : devices) {
        const QPointer<CommuNode> node = plugin()->getCommuNode(d);
        if (!node || node->getCommuState() != CommuState_Online)
            return false;
    }
    return true;
}

// A jog on every axis (the first `axes` of each drive), each holding a direction; false when
// one would not start.
bool startJogs(int axes = kAxes)
{
    for (int d : plugin()->getDeviceIndexList()) {
        TaskManager *tasks = plugin()->getTaskManager(d);
        auto *jog = qobject_cast<JogTask *>(tasks ? tasks->getTask(Task_Jog) : nullptr);
        if (!jog)
            return false;
        for (int axis = 0; axis < axes; ++axis) {
            if (!tasks->startTask(axis, Task_Jog).isEmpty())
                return false;
        }
        for (int axis = 0; axis < axes; ++axis) {
            if (!waitUntil([jog, axis] { return jog->getState(axis) == 2; }, 10000))
                return false;
            jog->slot_jogSwitch_Direction(axis, true, true);
        }
    }
    return true;
}

// Plugs the first `used` drives at 1 ms latency (the others unplugged) and waits until the
// master knows them; the build window is answered from then on.
bool plugDrives(int used)
{
    g_app->app()->settings()->setValue("ZKOption/AutoProject", false);
    for (int i = 0; i < kDrives; ++i) {
        g_app->launcher->drives().at(i)->setLatencyMs(1);
        if (i < used)
            g_app->launcher->plug(i);
        else
            g_app->launcher->unplug(i);
    }
    if (!waitUntil([used] { return foundDrives() == used; }))
        return false;
    g_app->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    return true;
}

// Builds the project online with a jog held on every axis (the first `axes` of each drive);
// false when it would not.
bool buildWithJogs(int used, int axes = kAxes)
{
    plugin()->builtProjectOnline();
    if (!waitUntil([used] { return allOnline(used); }) || !startJogs(axes))
        return false;
    QTest::qWait(600); // the direction commands are repeating
    return true;
}

// Notes in `ns` the last time a link of the project left the online state, from `start`.
QList<QMetaObject::Connection> watchLinksDown(std::atomic<qint64> &ns, Clock::time_point start)
{
    QList<QMetaObject::Connection> connections;
    for (int d : plugin()->getDeviceIndexList()) {
        CommuNode *node = plugin()->getCommuNode(d).data();
        connections << QObject::connect(
            node, &CommuNode::signal_commuStateChanged, node,
            [&ns, start](int s) {
                if (s != CommuState_Online)
                    ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            },
            Qt::DirectConnection);
    }
    return connections;
}

// The drive's last end write (0 to operation register 0 or 1) since frame `from`, in ms of the
// drive's clock after `sinceMs`.
qint64 lastEndWrite(const SimDrive &drive, int from, qint64 sinceMs)
{
    qint64 last = 0;
    for (const SimAccess &a : drive.accessesSince(from)) {
        if (a.write && a.area == RegArea_Op && (a.index == 0 || a.index == 1) && a.value == 0)
            last = qMax(last, a.atMs - sinceMs);
    }
    return last;
}

// After a close: the second step done and, as a closed link comes back as a new driver, every
// drive known again.
void awaitDrivesBack(int used)
{
    waitUntil([] { return !plugin()->isClosing(); });
    waitUntil([used] { return foundDrives() == used; });
    QTest::qWait(800);
}

void BM_CloseWithTaskOnEveryAxis(benchmark::State &state)
{
    if (!plugDrives(kDrives)) {
        state.SkipWithError("drives not found");
        return;
    }
    double endMs = 0, windowsMs = 0, linksMs = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kDrives)) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        // Each drive's clock at the close and its frame count, to find the end writes.
        QList<qint64> driveStart;
        QList<int> framesBefore;
        for (const auto &drive : g_app->launcher->drives()) {
            driveStart << drive->elapsedMs();
            framesBefore << drive->frameCount();
        }
        std::atomic<qint64> linksDownNs{0};
        const auto start = Clock::now();
        const QList<QMetaObject::Connection> connections = watchLinksDown(linksDownNs, start);
        std::atomic<qint64> windowsGoneNs{0};
        for (int d : plugin()->getDeviceIndexList()) {
            QObject::connect(plugin()->getFuncManager(d), &QObject::destroyed, [&windowsGoneNs, start] {
                windowsGoneNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            });
        }
        plugin()->closeProjectStep1();
        const double stepMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (const QMetaObject::Connection &c : connections)
            QObject::disconnect(c);
        qint64 lastEnd = 0;
        for (int i = 0; i < g_app->launcher->drives().size(); ++i)
            lastEnd = qMax(lastEnd, lastEndWrite(*g_app->launcher->drives().at(i), framesBefore.at(i), driveStart.at(i)));
        state.SetIterationTime(stepMs / 1000.0);
        endMs += double(lastEnd);
        windowsMs += double(windowsGoneNs.load()) / 1e6;
        linksMs += double(linksDownNs.load()) / 1e6;
        awaitDrivesBack(kDrives);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["last_end_write_ms"] = endMs / n;
    state.counters["windows_gone_ms"] = windowsMs / n;
    state.counters["links_down_ms"] = linksMs / n;
}
BENCHMARK(BM_CloseWithTaskOnEveryAxis)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The launcher's drive behind a device of the project.
std::shared_ptr<SimDrive> driveOf(int device)
{
    const QPointer<CommuNode> node = plugin()->getCommuNode(device);
    if (!node)
        return nullptr;
    const QString serial = node->getServoBaseInfo().serialNumber;
    for (const auto &drive : g_app->launcher->drives())
        if (drive->serial() == serial)
            return drive;
    return nullptr;
}

// The rows of BM_CloseWithSilentDrive.
// LostAnswer: drive 1 loses the answer of one of its jogs' direction writes, and the close
// comes at a moment spread over 0-150 ms after the drive took that write (drive 0 answers).
enum CloseRow { SilentDrive, SlowDrive, TuningOnSilentDrive, LostAnswer };
constexpr int kLostAnswerRuns = 7;
constexpr int kLostAnswerSpreadMs = 150;

double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}
constexpr int kSlowLatencyMs = 150;
constexpr int kTuningAxis = 1;

// The first end write (command 0) of the frames since `from`, in ms of the drive's clock after
// `sinceMs`; -1 when there is none.
qint64 firstEndWrite(const SimDrive &drive, int from, qint64 sinceMs)
{
    for (const SimAccess &a : drive.accessesSince(from)) {
        if (a.write && a.area == RegArea_Op && a.value == 0 && (a.index == 1 || a.index == 5))
            return a.atMs - sinceMs;
    }
    return -1;
}

// For each axis of the drive, when its last end (mode 0, after command 0) of the frames since
// `from` was confirmed, in ms of the drive's clock after `sinceMs`: its receipt plus the answer's
// latency. The latest of the axes; -1 when an axis got none.
qint64 lastAxisConfirmed(const SimDrive &drive, int from, qint64 sinceMs, int latencyMs)
{
    qint64 last = 0;
    for (int axis = 0; axis < drive.axisCount(); ++axis) {
        qint64 at = -1;
        for (const SimAccess &a : drive.accessesSince(from)) {
            if (a.write && a.area == RegArea_Op && a.axis == axis && a.value == 0 && (a.index == 0 || a.index == 4))
                at = a.atMs - sinceMs + latencyMs;
        }
        if (at < 0)
            return -1;
        last = qMax(last, at);
    }
    return last;
}

// One-parameter tuning in place of the jog on axis kTuningAxis of every drive; device 0 (the
// one to fall silent) runs the tuning alone, without its monitor, so that nothing queues before
// the tuning's run step's read.
bool startTuning()
{
    for (int d : plugin()->getDeviceIndexList()) {
        TaskManager *tasks = plugin()->getTaskManager(d);
        if (!tasks)
            return false;
        for (int axis = 0; axis < kAxes; ++axis) {
            if ((d == 0 || axis == kTuningAxis) && !tasks->stopTask(axis, Task_Jog).isEmpty())
                return false;
        }
        // The jog's channel counts as taken until its thread's end was handled.
        if (!waitUntil([tasks] { return tasks->startTask(kTuningAxis, Task_OneParamTuning).isEmpty(); }))
            return false;
    }
    TaskManager *first = plugin()->getTaskManager(0);
    first->switchWatchThread(false);
    const QPointer<CommuNode> node = plugin()->getCommuNode(0);
    // Back once the link has sent whatever the monitor and the jogs queued before it.
    return node && node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr, CommuIF::DFPriority_Low, 5000);
}

void BM_CloseWithSilentDrive(benchmark::State &state)
{
    constexpr int kUsed = 2;
    const auto row = CloseRow(state.range(0));
    if (!plugDrives(kUsed)) {
        state.SkipWithError("drives not found");
        return;
    }
    double endMs = 0, gapMs = 0, linksMs = 0, stepMs = 0, phaseMs = 0, axisRoundTrips = 0, closeRoundTrips = 0;
    double worstEndMs = 0, worstGapMs = 0, worstLinksMs = 0, worstPhaseMs = 0, worstRoundTrips = 0,
           worstCloseRoundTrips = 0;
    QVector<double> lostFirstEnds, lostGaps;
    int run = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kUsed) || (row == TuningOnSilentDrive && !startTuning())) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        const std::shared_ptr<SimDrive> silent = driveOf(0);
        const std::shared_ptr<SimDrive> answering = driveOf(1);
        if (!silent || !answering) {
            state.SkipWithError("devices without drives");
            break;
        }
        if (row == TuningOnSilentDrive) {
            // The tuning's run step on drive 0 waits for a status read the drive never answers.
            const int from = silent->frameCount();
            silent->setFault(SimFault::NoAnswer);
            const bool waiting = waitUntil([&] {
                for (const SimAccess &a : silent->accessesSince(from))
                    if (!a.write && a.axis == kTuningAxis && a.area == RegArea_Op && a.index == 0x53)
                        return true;
                return false;
            });
            if (!waiting) {
                state.SkipWithError("tuning run step not waiting");
                break;
            }
        }
        if (row == LostAnswer) {
            // One direction write of drive 1's jogs goes unanswered; the close follows it. The
            // filter is asked only while the loss is armed, so a match is the loss itself.
            const int from = answering->frameCount();
            auto lostSerial = std::make_shared<std::atomic<quint64>>(0);
            answering->setFault(SimFault::None, 0);
            answering->setFaultFilter([lostSerial](const SimRequest &q) {
                if (q.function != 0x42 || q.values.value(0) != 2)
                    return false;
                lostSerial->store(q.serial);
                return true;
            });
            answering->setFault(SimFault::NoAnswer, 1);
            // Certain once the drive's log holds that write, taken and left unanswered.
            qint64 lostAtNs = -1;
            const bool lost = waitUntil([&] {
                const QList<SimRequest> log = answering->frameLog();
                for (int i = from; i < log.size(); ++i) {
                    if (lostSerial->load() != 0 && log.at(i).serial == lostSerial->load() && log.at(i).answeredNs == 0)
                        lostAtNs = log.at(i).atNs;
                }
                return lostAtNs >= 0;
            });
            if (!lost) {
                state.SkipWithError("no direction write lost");
                break;
            }
            // The close at its moment after the loss: 0, 25, ... 150 ms.
            const qint64 delayMs = qint64(run % kLostAnswerRuns) * kLostAnswerSpreadMs / (kLostAnswerRuns - 1);
            const Clock::time_point closeAt = Clock::time_point(std::chrono::nanoseconds(lostAtNs + delayMs * 1000000));
            while (Clock::now() < closeAt)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ++run;
        const qint64 answeringStart = answering->elapsedMs();
        const int framesBefore = answering->frameCount();
        std::atomic<qint64> linksDownNs{0};
        const auto start = Clock::now();
        const QList<QMetaObject::Connection> connections = watchLinksDown(linksDownNs, start);
        // The GUI thread's pauses: the longest time between two ticks of a 1 ms timer.
        auto lastTick = Clock::now();
        double longestGap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGap = qMax(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });
        tick.start();
        if (row == SlowDrive)
            answering->setLatencyMs(kSlowLatencyMs);
        else if (row != LostAnswer)
            silent->setFault(SimFault::NoAnswer);
        lastTick = Clock::now();
        if (row == TuningOnSilentDrive) {
            // The phase alone, against its bound; the close after it finds nothing to end.
            const auto phaseStart = Clock::now();
            plugin()->stopDrives(plugin()->getDeviceIndexList());
            const double phase = std::chrono::duration<double, std::milli>(Clock::now() - phaseStart).count();
            phaseMs += phase;
            worstPhaseMs = qMax(worstPhaseMs, phase);
        }
        plugin()->closeProjectStep1();
        const auto now = Clock::now();
        longestGap = qMax(longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        tick.stop();
        silent->setFault(SimFault::None);
        answering->setLatencyMs(1);
        answering->setFault(SimFault::None);
        answering->setFaultFilter(nullptr);
        if (row == LostAnswer) {
            // From the close to the first end frame on the drive 1's wire.
            const qint64 first = firstEndWrite(*answering, framesBefore, answeringStart);
            lostFirstEnds.append(first < 0 ? 99999.0 : double(first));
            lostGaps.append(longestGap);
        }
        if (row == SlowDrive) {
            // From the phase's first end write, and from the close (a frame already on the link
            // then is answered first).
            const qint64 confirmed = lastAxisConfirmed(*answering, framesBefore, answeringStart, kSlowLatencyMs);
            const qint64 first = firstEndWrite(*answering, framesBefore, answeringStart);
            const double trips = confirmed < 0 || first < 0 ? 99.0 : double(confirmed - first) / kSlowLatencyMs;
            const double fromClose = confirmed < 0 ? 99.0 : double(confirmed) / kSlowLatencyMs;
            axisRoundTrips += trips;
            worstRoundTrips = qMax(worstRoundTrips, trips);
            closeRoundTrips += fromClose;
            worstCloseRoundTrips = qMax(worstCloseRoundTrips, fromClose);
        }
        for (const QMetaObject::Connection &c : connections)
            QObject::disconnect(c);
        const double closeMs = std::chrono::duration<double, std::milli>(now - start).count();
        state.SetIterationTime(closeMs / 1000.0);
        stepMs += closeMs;
        const double end = double(lastEndWrite(*answering, framesBefore, answeringStart));
        // From the close on, a stop phase run before it included.
        const double links = std::max(0.0, double(linksDownNs.load()) / 1e6);
        endMs += end;
        gapMs += longestGap;
        linksMs += links;
        worstEndMs = qMax(worstEndMs, end);
        worstGapMs = qMax(worstGapMs, longestGap);
        worstLinksMs = qMax(worstLinksMs, links);
        awaitDrivesBack(kUsed);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["answering_last_end_write_ms"] = endMs / n;
    state.counters["gui_longest_gap_ms"] = gapMs / n;
    state.counters["links_down_ms"] = linksMs / n;
    state.counters["close_step_ms"] = stepMs / n;
    // A user meets any one close, so the worst of the runs stands beside each goal.
    state.counters["worst_answering_last_end_write_ms"] = worstEndMs;
    state.counters["goal_answering_last_end_write_ms"] = 200;
    state.counters["worst_gui_longest_gap_ms"] = worstGapMs;
    state.counters["goal_gui_longest_gap_ms"] = 100;
    state.counters["worst_links_down_ms"] = worstLinksMs;
    state.counters["goal_links_down_ms"] = 2100;
    if (row == SlowDrive) {
        // Every axis of the slow drive: its end confirmed, in that drive's round trips.
        state.counters["slow_axis_ended_round_trips"] = axisRoundTrips / n;
        state.counters["worst_slow_axis_ended_round_trips"] = worstRoundTrips;
        state.counters["goal_slow_axis_ended_round_trips"] = 2;
        state.counters["slow_axis_ended_from_close_round_trips"] = closeRoundTrips / n;
        state.counters["worst_slow_axis_ended_from_close_round_trips"] = worstCloseRoundTrips;
    }
    if (row == LostAnswer) {
        // Closes spread over 0-150 ms after the loss: the median and the worst, each goal beside
        // (one answer time as the link counts it while a device stops).
        state.counters["median_lost_answer_first_end_write_ms"] = median(lostFirstEnds);
        state.counters["worst_lost_answer_first_end_write_ms"] =
            lostFirstEnds.isEmpty() ? 0 : *std::max_element(lostFirstEnds.begin(), lostFirstEnds.end());
        state.counters["goal_lost_answer_first_end_write_ms"] = BaseCommuDriver::answerTimeFloorMs();
        state.counters["median_lost_answer_gui_longest_gap_ms"] = median(lostGaps);
        state.counters["worst_lost_answer_gui_longest_gap_ms"] =
            lostGaps.isEmpty() ? 0 : *std::max_element(lostGaps.begin(), lostGaps.end());
    }
    if (row == TuningOnSilentDrive) {
        state.counters["phase_ms"] = phaseMs / n;
        state.counters["worst_phase_ms"] = worstPhaseMs;
        state.counters["goal_phase_ms"] = DeviceApplication::kStopBoundMs + 100;
    }
}
BENCHMARK(BM_CloseWithSilentDrive)
    ->ArgName("row")
    ->Arg(SilentDrive)
    ->Arg(SlowDrive)
    ->Arg(TuningOnSilentDrive)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWithSilentDrive)
    ->ArgName("row")
    ->Arg(LostAnswer)
    ->UseManualTime()
    ->Iterations(kLostAnswerRuns)
    ->Unit(benchmark::kMillisecond);

// Runs `call` from the event loop, as a button's click does, during a 1.5 s wait, and answers
// the GUI thread's longest pause over the whole of it, however long the call blocked; `callMs`
// gets the call's own length.
double gapOverCall(QObject *context, const std::function<void()> &call, double *callMs)
{
    GuiGapProbe gaps;
    bool done = false;
    gaps.start();
    QTimer::singleShot(0, context, [&] {
        const auto begin = Clock::now();
        call();
        *callMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        done = true;
    });
    QTest::qWait(1500);
    waitUntil([&] { return done; }, 60000);
    return gaps.stop();
}

// The measure's own check: a deliberate 3 s block of the GUI thread reads as at least 3000 ms,
// run from the event loop as a refresh is, and up to the probe's stop with no tick after it.
void BM_GapProbeSelfCheck(benchmark::State &state)
{
    QObject context;
    double gapMs = 0, untilStopMs = 0, callMs = 0;
    for (auto _ : state) {
        gapMs = gapOverCall(&context, [] { QThread::msleep(3000); }, &callMs);
        GuiGapProbe probe;
        probe.start();
        QThread::msleep(3000);
        untilStopMs = probe.stop();
        if (gapMs < 3000 || untilStopMs < 3000)
            state.SkipWithError("a 3 s block of the GUI thread measured short");
    }
    state.counters["gui_longest_gap_ms"] = gapMs;
    state.counters["block_until_stop_gap_ms"] = untilStopMs;
    state.counters["block_ms"] = callMs;
    state.counters["goal_min_gui_longest_gap_ms"] = 3000;
}
BENCHMARK(BM_GapProbeSelfCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

// The drive information window's refresh with its drive silent: the GUI thread's longest pause
// over the whole refresh, against one answer time.
void BM_DriveInfoRefreshSilentDrive(benchmark::State &state)
{
    constexpr int kUsed = 1;
    if (!plugDrives(kUsed) || !buildWithJogs(kUsed)) {
        state.SkipWithError("project not built");
        return;
    }
    FuncManager *functions = plugin()->getFuncManager(0);
    QObject *info = functions ? functions->getIFunction(FuncName_DeviceInfo) : nullptr;
    const std::shared_ptr<SimDrive> drive = driveOf(0);
    const QPointer<CommuNode> node = plugin()->getCommuNode(0);
    if (!info || !drive || !node) {
        state.SkipWithError("no drive information window");
        return;
    }
    double gapMs = 0, worstGapMs = 0, refreshMs = 0;
    for (auto _ : state) {
        drive->setFault(SimFault::NoAnswer);
        const auto start = Clock::now();
        double refresh = 0;
        const double longestGap =
            gapOverCall(info, [info] { QMetaObject::invokeMethod(info, "slot_readInfo"); }, &refresh);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        gapMs += longestGap;
        worstGapMs = qMax(worstGapMs, longestGap);
        refreshMs += refresh;
        drive->setFault(SimFault::None);
        // The link in step again before the next refresh.
        waitUntil([&] { return node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr,
                                                       CommuIF::DFPriority_Low, 2000); });
    }
    plugin()->closeProjectStep1();
    awaitDrivesBack(kUsed);
    g_app->dialogs->onExec = nullptr;
    state.counters["refresh_ms"] = refreshMs / double(state.iterations());
    state.counters["gui_longest_gap_ms"] = gapMs / double(state.iterations());
    state.counters["worst_gui_longest_gap_ms"] = worstGapMs;
    state.counters["goal_gui_longest_gap_ms"] = 1000 + 100; // one answer time of the window
}
BENCHMARK(BM_DriveInfoRefreshSilentDrive)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Whether the request writes `value` to operation register `index` of `axis` (anywhere in it).
bool writesOp(const SimRequest &q, int axis, int index, quint32 value)
{
    if (q.function != 0x42 || (q.subFunction != 2 && q.subFunction != 4))
        return false;
    const bool consecutive = q.subFunction == 2;
    for (int k = 0; k < q.values.size(); ++k) {
        quint8 a = 0;
        uint area = 0;
        int i = 0;
        if (!DecodeVirtualAddr(q.busAddrs.value(consecutive ? 0 : k), a, area, i))
            continue;
        if (a == axis && area == RegArea_Op && i + (consecutive ? k : 0) == index && q.values.at(k) == value)
            return true;
    }
    return false;
}

// Loses the first request writing `value` to operation register `index` of `axis` on its way
// (`request`), or its answer.
void loseOne(SimDrive &drive, bool request, int axis, int index, quint32 value)
{
    drive.setFaultFilter([axis, index, value](const SimRequest &q) { return writesOp(q, axis, index, value); });
    drive.setFault(request ? SimFault::RequestLost : SimFault::NoAnswer, 1);
}

// When the axis's last end write of register `index` (0 written) since frame `from` reached
// the drive, in ms of the drive's clock after `sinceMs`; -1 when none did.
qint64 lastZeroOf(const SimDrive &drive, int from, qint64 sinceMs, int axis, int index)
{
    qint64 at = -1;
    for (const SimAccess &a : drive.accessesSince(from)) {
        if (a.write && a.area == RegArea_Op && a.axis == axis && a.index == index && a.value == 0)
            at = a.atMs - sinceMs;
    }
    return at;
}

// The close with a jog turning on two axes of one drive, the end frame of axis 0's command 0
// lost on its way (the drive never saw it; LostEndRequest) or its answer lost
// (LostEndAnswer): from the close, when every jogging axis had mode 0 and command 0 on the
// drive, against the end's bound; the lost frame costs one answer time, not the bound.
enum LostEndRow { LostEndRequest, LostEndAnswer };
constexpr int kJoggingAxes = 2;

void BM_CloseWithLostEndFrame(benchmark::State &state)
{
    constexpr int kUsed = 1;
    const bool request = state.range(0) == LostEndRequest;
    if (!plugDrives(kUsed)) {
        state.SkipWithError("drives not found");
        return;
    }
    double endedMs = 0, worstEndedMs = 0, boundMs = 0, answerMs = 0;
    int leftRunning = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kUsed, kJoggingAxes)) {
            state.SkipWithError("project or jogs not started");
            break;
        }
        const std::shared_ptr<SimDrive> drive = driveOf(0);
        const QPointer<CommuNode> node = plugin()->getCommuNode(0);
        if (!drive || !node) {
            state.SkipWithError("device without drive");
            break;
        }
        boundMs = qMax(boundMs, double(node->endBoundMs(2)));
        answerMs = qMax(answerMs, double(node->actionAnswerMs()));
        loseOne(*drive, request, 0, 1, 0);
        const qint64 driveStart = drive->elapsedMs();
        const int from = drive->frameCount();
        const auto start = Clock::now();
        plugin()->closeProjectStep1();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        drive->setFault(SimFault::None);
        drive->setFaultFilter(nullptr);
        qint64 ended = 0;
        for (int axis = 0; axis < kJoggingAxes; ++axis) {
            for (int index : {0, 1}) {
                const qint64 at = lastZeroOf(*drive, from, driveStart, axis, index);
                ended = at < 0 ? 99999 : qMax(ended, at);
            }
            if (drive->value(axis, RegArea_Op, 0) != 0 || drive->value(axis, RegArea_Op, 1) != 0)
                ++leftRunning;
        }
        endedMs += double(ended);
        worstEndedMs = qMax(worstEndedMs, double(ended));
        awaitDrivesBack(kUsed);
    }
    g_app->dialogs->onExec = nullptr;
    state.counters["all_axes_ended_ms"] = endedMs / double(state.iterations());
    state.counters["worst_all_axes_ended_ms"] = worstEndedMs;
    state.counters["goal_all_axes_ended_ms"] = boundMs;
    state.counters["answer_time_ms"] = answerMs;
    state.counters["axes_left_running"] = leftRunning;
    state.counters["goal_axes_left_running"] = 0;
}
BENCHMARK(BM_CloseWithLostEndFrame)
    ->ArgName("row")
    ->Arg(LostEndRequest)
    ->Arg(LostEndAnswer)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The stop button of a jog turning on axis 0 of a drive that answers every frame in 200 ms
// while the monitor polls (an open project), clean (StopClean) and with the answer of its
// mode-0 frame lost (StopModeAnswerLost): the GUI thread's longest pause over the click,
// against one answer time and the link's pause after a lost answer.
enum SlowStopRow { StopClean, StopModeAnswerLost };
constexpr int kSlowStopLatencyMs = 200;

void BM_StopButtonSlowDrive(benchmark::State &state)
{
    constexpr int kUsed = 1;
    const bool lost = state.range(0) == StopModeAnswerLost;
    if (!plugDrives(kUsed)) {
        state.SkipWithError("drives not found");
        return;
    }
    double gapMs = 0, worstGapMs = 0, stopMs = 0, goalMs = 0;
    int notIdle = 0, told = 0;
    for (auto _ : state) {
        if (!buildWithJogs(kUsed, 1)) {
            state.SkipWithError("project or jog not started");
            break;
        }
        const std::shared_ptr<SimDrive> drive = driveOf(0);
        const QPointer<CommuNode> node = plugin()->getCommuNode(0);
        TaskManager *tasks = plugin()->getTaskManager(0);
        BaseTaskObj *jog = tasks ? tasks->getTask(Task_Jog) : nullptr;
        if (!drive || !node || !jog) {
            state.SkipWithError("device without drive or jog");
            break;
        }
        drive->setLatencyMs(kSlowStopLatencyMs);
        // The link has learnt the drive's pace.
        waitUntil([&] { return node->actionAnswerMs() >= 3 * kSlowStopLatencyMs; });
        goalMs = qMax(goalMs, double(node->actionAnswerMs() + node->lostAnswerPauseMs()));
        if (lost)
            loseOne(*drive, false, 0, 0, 0);
        QString text;
        double call = 0;
        const auto start = Clock::now();
        const double gap = gapOverCall(jog, [&] { text = jog->stopTask(0); }, &call);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        drive->setFault(SimFault::None);
        drive->setFaultFilter(nullptr);
        notIdle += jog->getState(0) != 0 ? 1 : 0;
        told += text.isEmpty() ? 0 : 1;
        gapMs += gap;
        worstGapMs = qMax(worstGapMs, gap);
        stopMs += call;
        drive->setLatencyMs(1);
        plugin()->closeProjectStep1();
        awaitDrivesBack(kUsed);
    }
    g_app->dialogs->onExec = nullptr;
    const double n = double(state.iterations());
    state.counters["stop_ms"] = stopMs / n;
    state.counters["gui_longest_gap_ms"] = gapMs / n;
    state.counters["worst_gui_longest_gap_ms"] = worstGapMs;
    state.counters["goal_gui_longest_gap_ms"] = goalMs;
    state.counters["stops_not_idle"] = notIdle;
    state.counters["stops_told_unconfirmed"] = told;
}
BENCHMARK(BM_StopButtonSlowDrive)
    ->ArgName("row")
    ->Arg(StopClean)
    ->Arg(StopModeAnswerLost)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv, [] {
        SimLauncher::Options o;
        o.drives = kDrives;
        o.axes = kAxes;
        o.plugAtStart = false;
        o.scanIntervalMs = 20;
        BenchLauncherApp app(o);
        g_app = &app;
        benchmark::RunSpecifiedBenchmarks();
        g_app = nullptr;
        return 0;
    });
}
