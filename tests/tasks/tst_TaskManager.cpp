// The task manager against the simulated drive: admission texts, start and stop, stop-all,
// link loss, task generations by firmware, one-shot commands and software reset.
#include "tests/support/LogCapture.h"
#include "tests/tasks/TaskRig.h"

namespace {

using Start = QPair<int, int>; // axis, task id
using OpWrite = taskrig::OpWrite;

// Every probe the admission cases need: channel A types 0 and 1, channel B, traces, and the
// tasks a running trace refuses.
const QList<int> kProbeIds{Task_Jog,          Task_OriginSearch, Task_ProgramJog,     Task_UserParamInit,
                           Task_MultiTurnClear, Task_MultiTurnLimitSet, Task_CurrentJog, Task_NotchA,
                           Task_FFT,          Task_AlarmReset,   Task_ContinuousTrace, Task_TableRun,
                           Task_TriggerTrace};

// An id without a row in the map gives an empty name. That is why the text expected for id 36
// begins with a space.
QString name(int id)
{
    return g_DriveTaskMap.value(id).name;
}

// Asks the channel's state every 5 ms for at most 5 s and gives false when time runs out. qWait()
// keeps the event loop going, so queued signals are still delivered meanwhile.
bool waitIdle(TaskRig &r, int axis, bool channelB = false)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (r.channel(axis, channelB).task == Task_Idle)
            return true;
        QTest::qWait(5);
    }
    return false;
}

} // namespace

// Lets the list be used as a column of test data. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<Start>)

class tst_TaskManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void offlineRefusesEveryStart_data();
    void offlineRefusesEveryStart();
    void admissionTexts_data();
    void admissionTexts();
    void stopTexts();
    void otherSubsystemsNotImplemented();
    void startStopStart();
    void stopOfAnotherTaskLeavesTheRunningOne();
    void quickSecondStartFindsChannelBusy();
    void commandsClearedAtStartAndStop();
    void stopAll_data();
    void stopAll();
    void threadStatesAndWatchSwitch();
    void linkLossEndsThreadsWithoutWrites();
    void tuningGenerationByFirmware_data();
    void tuningGenerationByFirmware();
    void oneShotWriteSequences_data();
    void oneShotWriteSequences();
    void oneShotFailedWriteKeepsGoing();
    void softwareReset_data();
    void softwareReset();
    void managerReleasesTasksAndThreads();

private:
    // Built anew by each test and dropped in cleanup(), so drive, link, manager and counters do
    // not carry over.
    std::unique_ptr<TaskRig> r;
};

void tst_TaskManager::cleanup()
{
    // The rig is taken down first, so that deletions it puts off are carried out by the next call,
    // before another test begins.
    r.reset();
    rig::flushDeferredDeletes();
}

void tst_TaskManager::offlineRefusesEveryStart_data()
{
    QTest::addColumn<QString>("link");
    // The four words pick the path in the test: no link object at all, a link that never got a
    // drive, and two links that were online first and then lost it.
    QTest::newRow("no node") << "none";
    QTest::newRow("no drive (0)") << "unbound";
    QTest::newRow("link closed (1)") << "closed";
    QTest::newRow("drive gone (0)") << "gone";
}

void tst_TaskManager::offlineRefusesEveryStart()
{
    QFETCH(QString, link);
    r.reset(new TaskRig(2));
    r->addProbes(kProbeIds);
    if (link == "none") {
        // Builds the manager by hand with a null link, in place of the rig's own build().
        TaskDeviceParts parts;
        parts.servoModel = r->node.model();
        r->manager.reset(new TaskManager(0, nullptr, parts, r->registry));
    } else {
        r->build();
    }
    if (link == "closed") {
        QVERIFY(r->plugAndWaitOnline());
        QVERIFY(r->node.commu->switchDeviceCommuBlock(false));
        // The link notices the change in its own time, so the start is tried only once the new
        // state is seen.
        QTRY_COMPARE_WITH_TIMEOUT(r->node.commu->getCommuState(), int(CommuState_Enable), 5000);
    } else if (link == "gone") {
        QVERIFY(r->plugAndWaitOnline());
        r->node.harness->bus()->unplug(r->drive);
        QTRY_COMPARE_WITH_TIMEOUT(r->node.commu->getCommuState(), int(CommuState_Unable), 5000);
    }
    const QString offline = QStringLiteral("离线状态不可启动任务!");
    QCOMPARE(r->manager->startTask(0, Task_Jog), offline);
    QCOMPARE(r->manager->startTask(-1, Task_ContinuousTrace), offline);
    // Id 36 has no task, yet the offline text comes back: the link is checked before the task is
    // looked up.
    QCOMPARE(r->manager->startTask(0, 36), offline);
    // A start through the task itself meets the same refusal, and the start step has not run for
    // either way in.
    QCOMPARE(r->probe(Task_Jog)->startTask(1), offline);
    QCOMPARE(r->probe(Task_Jog)->starts.load(), 0);
}

void tst_TaskManager::admissionTexts_data()
{
    // The pairs in "before" are started in order, then the one task on the one axis is tried. The
    // answer must match to the letter, and an empty answer means the start was accepted.
    QTest::addColumn<QList<Start>>("before");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("answer");

    const QString busy = QStringLiteral("通道正在被 %1 占用!");
    const QString excl = QStringLiteral("本任务与 %1 互斥!");
    const QString stopTrace = QStringLiteral("本任务执行前，请停止轨迹跟踪!");
    // Each line ends with a line break, so the lines for several tasks can simply be joined.
    const QString traceLine = QStringLiteral("轴 %1:%2 正在执行,不可启动示波器任务! \n");
    const QList<Start> none;
    const QList<Start> trace{{-1, Task_ContinuousTrace}};

    QTest::newRow("no task, no row") << none << 0 << 36 << QStringLiteral(" 尚未实现！");
    QTest::newRow("no task of a tuning id") << none << 0 << int(Task_AdvTuningNoHost)
                                            << name(Task_AdvTuningNoHost) + QStringLiteral(" 尚未实现！");
    // With two axes the valid numbers are 0 and 1, so -1 and 2 lie just outside. Channel B has its
    // own row because its axis must be checked too.
    QTest::newRow("axis -1") << none << -1 << int(Task_Jog) << QStringLiteral("轴号错误！");
    QTest::newRow("axis = axis count") << none << 2 << int(Task_Jog) << QStringLiteral("轴号错误！");
    QTest::newRow("channel B axis out of range") << none << 2 << int(Task_NotchA) << QStringLiteral("轴号错误！");
    QTest::newRow("monitor is not started here") << none << 0 << int(Task_Monitor) << QStringLiteral("启动失败!");
    QTest::newRow("free channel") << none << 1 << int(Task_Jog) << QString();
    // The text names the task that holds the channel, not the one that was asked for.
    QTest::newRow("channel A busy") << QList<Start>{{0, Task_Jog}} << 0 << int(Task_OriginSearch)
                                    << busy.arg(name(Task_Jog));
    QTest::newRow("channel B busy") << QList<Start>{{1, Task_NotchA}} << 1 << int(Task_NotchA)
                                    << busy.arg(name(Task_NotchA));
    QTest::newRow("other axis is free") << QList<Start>{{0, Task_Jog}} << 1 << int(Task_OriginSearch) << QString();
    // These rows set the rule between the channels of one axis: a type 1 task and a channel B task
    // exclude each other whichever came first. A type 0 task or another axis is no obstacle.
    QTest::newRow("type 1 excludes channel B") << QList<Start>{{1, Task_NotchA}} << 1 << int(Task_Jog)
                                               << excl.arg(name(Task_NotchA));
    QTest::newRow("channel B excludes type 1") << QList<Start>{{0, Task_CurrentJog}} << 0 << int(Task_NotchA)
                                               << excl.arg(name(Task_CurrentJog));
    QTest::newRow("type 1 beside channel B of another axis") << QList<Start>{{1, Task_NotchA}} << 0 << int(Task_Jog)
                                                             << QString();
    QTest::newRow("type 0 beside channel B") << QList<Start>{{1, Task_NotchA}} << 1 << int(Task_AlarmReset) << QString();
    // Makes five rows. Each of these tasks is refused while a trace runs, even though its channel
    // is free.
    for (int id : {Task_UserParamInit, Task_MultiTurnClear, Task_MultiTurnLimitSet, Task_FFT, Task_TableRun})
        QTest::newRow(qPrintable(QStringLiteral("trace refuses %1").arg(id))) << trace << 0 << id << stopTrace;
    QTest::newRow("trace allows channel A") << trace << 0 << int(Task_Jog) << QString();
    QTest::newRow("trace allows channel B") << trace << 1 << int(Task_NotchA) << QString();
    // Both obstacles are reported in one answer, the trace first and then the busy channel.
    QTest::newRow("trace and busy channel") << QList<Start>{{-1, Task_ContinuousTrace}, {0, Task_Jog}} << 0
                                            << int(Task_MultiTurnClear) << stopTrace + busy.arg(name(Task_Jog));
    QTest::newRow("second trace") << trace << -1 << int(Task_TriggerTrace) << QStringLiteral("跟踪任务正在执行!");
    QTest::newRow("trace beside multi-turn clear")
        << QList<Start>{{0, Task_MultiTurnClear}} << -1 << int(Task_ContinuousTrace)
        << traceLine.arg(0).arg(name(Task_MultiTurnClear));
    // One line for each task in the way, ordered by axis: axis 0 first, then axis 1.
    QTest::newRow("trace beside two refusing tasks")
        << QList<Start>{{0, Task_MultiTurnClear}, {1, Task_UserParamInit}} << -1 << int(Task_TriggerTrace)
        << traceLine.arg(0).arg(name(Task_MultiTurnClear)) + traceLine.arg(1).arg(name(Task_UserParamInit));
    QTest::newRow("trace beside compatible tasks") << QList<Start>{{0, Task_Jog}, {1, Task_NotchA}} << -1
                                                   << int(Task_ContinuousTrace) << QString();
}

void tst_TaskManager::admissionTexts()
{
    QFETCH(QList<Start>, before);
    QFETCH(int, axis);
    QFETCH(int, task);
    QFETCH(QString, answer);
    r.reset(new TaskRig(2));
    r->addProbes(kProbeIds);
    QVERIFY(r->start());
    // The tasks that set the scene must be accepted themselves, or the answer below would prove
    // nothing.
    for (const Start &s : before)
        QCOMPARE(r->manager->startTask(s.first, s.second), QString());
    QCOMPARE(r->manager->startTask(axis, task), answer);

    // A refused start wrote nothing and started nothing.
    if (!answer.isEmpty() && r->probe(task)) {
        // In some rows the refused task is already running, such as the second start of
        // Task_NotchA on axis 1. Its start count is then 1 from the first start, not 0.
        const bool startedBefore = std::any_of(before.begin(), before.end(), [&](const Start &s) { return s.second == task; });
        QCOMPARE(r->probe(task)->starts.load(), startedBefore ? 1 : 0);
    }
    r->manager->stopAllTask(false);
}

void tst_TaskManager::stopTexts()
{
    r.reset(new TaskRig(2));
    r->addProbes(kProbeIds);
    QVERIFY(r->start());
    QCOMPARE(r->manager->stopTask(0, 36), QStringLiteral(" 尚未实现！"));
    QCOMPARE(r->manager->stopTask(0, Task_AdvTuningHost), name(Task_AdvTuningHost) + QStringLiteral(" 尚未实现！"));
    // Task_Jog is refused on -1 and Task_NotchA on 2, the two sides of the valid range. The count
    // after them shows that a refused stop runs no stop step.
    QCOMPARE(r->manager->stopTask(-1, Task_Jog), QStringLiteral("轴号错误！"));
    QCOMPARE(r->manager->stopTask(2, Task_NotchA), QStringLiteral("轴号错误！"));
    QCOMPARE(r->probe(Task_Jog)->stops.load(), 0);
    // A stop of a task that does not run still runs its stop step.
    QCOMPARE(r->manager->stopTask(1, Task_Jog), QString());
    QCOMPARE(r->probe(Task_Jog)->stops.load(), 1);
}

void tst_TaskManager::otherSubsystemsNotImplemented()
{
    r.reset(new TaskRig(2));
    // No probes are added here, so only tasks that the rig registers by itself exist. The monitor
    // must be among them.
    QVERIFY(r->start());
    QVERIFY(r->watch());
    // Tuning, trace and table-run tasks belong to subsystems that register them later.
    for (int id : {Task_Rigidity, Task_AdvTuningNoHost, Task_AdvTuningHost, Task_OneParamTuning, Task_NotchA, Task_MFC,
                   Task_FFT, Task_VMonitor, Task_ContinuousTrace, Task_TriggerTrace, Task_TableRun}) {
        QVERIFY(!r->manager->getTask(id));
        const QString text = name(id) + QStringLiteral(" 尚未实现！");
        QCOMPARE(r->manager->startTask(0, id), text);
        QCOMPARE(r->manager->stopTask(0, id), text);
    }
}

void tst_TaskManager::startStopStart()
{
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog});
    QVERIFY(r->start());
    ProbeTask *jog = r->probe(Task_Jog);
    TaskStateRecorder states;
    states.follow(jog);
    // Everything checked at the end looks only at frames from here on, so traffic from going
    // online is left out.
    const int from = r->drive->frameCount();

    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(jog->startTask(1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(r->channel(1).running, 3000);
        const S_TaskThreadState rec = r->channel(1);
        QCOMPARE(rec.axis, 1);
        QCOMPARE(rec.task, int(Task_Jog));
        QCOMPARE(rec.info.name, name(Task_Jog));
        QCOMPARE(rec.periodMs, 100);
        QVERIFY(rec.maxRunMs >= rec.lastRunMs);
        // The counters run on over both rounds, so the limit grows with them: 3 steps after the
        // first round, 6 after the second.
        QTRY_VERIFY_WITH_TIMEOUT(jog->runs.load() >= 3 * round, 3000);
        // A run's write still queued at the stop is withdrawn, so the stop waits until the
        // drive has taken three of this round's.
        QTRY_VERIFY_WITH_TIMEOUT(taskrig::opWritesSince(*r->drive, from).count(OpWrite{1, 1, 2}) >= 3 * round,
                                 5000);
        QCOMPARE(jog->stopTask(1), QString());
        const int runsAtStop = jog->runs.load();
        QVERIFY(waitIdle(*r, 1));
        // 250 ms is more than two periods of 100 ms, so a thread that still ran would show up in
        // the count.
        QTest::qWait(250);
        QCOMPARE(jog->runs.load(), runsAtStop);
        QCOMPARE(jog->starts.load(), round);
        QCOMPARE(jog->stops.load(), round);
    }
    // The state signals may arrive after the stop has returned, hence the wait. Two rounds give
    // two zeros and two ones.
    QTRY_COMPARE_WITH_TIMEOUT(states.count(1, Task_Jog, 0), 2, 30000);
    QCOMPARE(states.count(1, Task_Jog, 1), 2);

    // Each round: the mode written on start, direction commands while running, mode 0 on stop.
    const QList<OpWrite> w = taskrig::opWritesSince(*r->drive, from);
    // Each round has at least one start write, three direction writes and one stop write, which
    // makes 5 x 2 = 10.
    QVERIFY(w.size() >= 10);
    QCOMPARE(w.first(), (OpWrite{1, 0, 0x1002}));
    QCOMPARE(w.last(), (OpWrite{1, 0, 0}));
    QCOMPARE(w.count(OpWrite{1, 0, 0x1002}), 2);
    QCOMPARE(w.count(OpWrite{1, 0, 0}), 2);
    for (const OpWrite &x : w)
        QCOMPARE(x.axis, 1);
}

void tst_TaskManager::stopOfAnotherTaskLeavesTheRunningOne()
{
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog, Task_OriginSearch});
    QVERIFY(r->start());
    ProbeTask *jog = r->probe(Task_Jog);
    ProbeTask *origin = r->probe(Task_OriginSearch);
    QCOMPARE(jog->startTask(0), QString());
    QTRY_VERIFY_WITH_TIMEOUT(r->channel(0).running, 3000);

    // Same channel, another task: its own stop step runs, the jog keeps its thread.
    QCOMPARE(origin->stopTask(0), QString());
    QCOMPARE(origin->stops.load(), 1);
    QCOMPARE(jog->stops.load(), 0);
    const int runs = jog->runs.load();
    // Asks for at least two further steps, since one may already have been under way when the
    // other task was stopped.
    QTRY_VERIFY_WITH_TIMEOUT(jog->runs.load() > runs + 1, 3000);
    QCOMPARE(r->channel(0).task, int(Task_Jog));

    QCOMPARE(jog->stopTask(0), QString());
    QCOMPARE(jog->stops.load(), 1);
    QVERIFY(waitIdle(*r, 0));
}

void tst_TaskManager::quickSecondStartFindsChannelBusy()
{
    r.reset(new TaskRig(2));
    // The long period and the 400 ms first step keep the jog inside that step while the second
    // start is tried.
    r->addProbes({Task_Jog, Task_OriginSearch}, 1000);
    QVERIFY(r->start());
    ProbeTask *jog = r->probe(Task_Jog);
    jog->firstStepMs = 400;
    QCOMPARE(jog->startTask(0), QString());
    // The first run step has not completed: the channel is taken all the same.
    QCOMPARE(r->manager->startTask(0, Task_OriginSearch),
             QStringLiteral("通道正在被 %1 占用!").arg(name(Task_Jog)));
    QCOMPARE(r->probe(Task_OriginSearch)->starts.load(), 0);
    QStringList running;
    // The task counts as running in the list too, although its first step is not finished.
    QVERIFY(r->manager->hasRunningTask(&running));
    QCOMPARE(running, QStringList{QStringLiteral("轴 0 - %1").arg(name(Task_Jog))});
    QTRY_VERIFY_WITH_TIMEOUT(jog->runs.load() >= 1, 3000);
    QCOMPARE(r->channel(0).task, int(Task_Jog));
    QCOMPARE(jog->stopTask(0), QString());
}

void tst_TaskManager::commandsClearedAtStartAndStop()
{
    r.reset(new TaskRig(1));
    r->addProbes({Task_OriginSearch});
    QVERIFY(r->start());
    ProbeTask *t = r->probe(Task_OriginSearch);
    // Queued before the start, so it must be thrown away. The task may take only the command
    // pushed while it runs.
    t->pushCommand(0, 1, QStringLiteral("stale before start"));
    QCOMPARE(t->startTask(0), QString());
    t->pushCommand(0, 2, QStringLiteral("while running"));
    QTRY_COMPARE_WITH_TIMEOUT(t->taken().size(), 1, 3000);
    QCOMPARE(t->taken().first().value.toString(), QStringLiteral("while running"));
    QCOMPARE(t->stopTask(0), QString());
    QVERIFY(waitIdle(*r, 0));

    // Left behind after the stop: must not reach the next run.
    t->pushCommand(0, 1, QStringLiteral("stale after stop"));
    QCOMPARE(t->startTask(0), QString());
    const int runs = t->runs.load();
    // Three more steps give the task time to take a leftover command. The count staying at 1 shows
    // that the second start cleared the queue.
    QTRY_VERIFY_WITH_TIMEOUT(t->runs.load() >= runs + 3, 3000);
    QCOMPARE(t->taken().size(), 1);
    QCOMPARE(t->stopTask(0), QString());
    // Nothing was pushed since the last start, and the stop too must leave the queue empty.
    QVERIFY(t->takeCommand(0).isEmpty());
}

void tst_TaskManager::stopAll_data()
{
    QTest::addColumn<bool>("keepMonitor");
    QTest::newRow("keep monitor") << true;
    QTest::newRow("everything") << false;
}

void tst_TaskManager::stopAll()
{
    QFETCH(bool, keepMonitor);
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog, Task_NotchA, Task_ContinuousTrace, Task_AlarmReset});
    QVERIFY(r->start());
    // The monitor has to be running before the stop, or the two rows could not be told apart.
    QTRY_VERIFY_WITH_TIMEOUT(r->manager->getThreadStates().watch.running, 30000);
    QCOMPARE(r->manager->startTask(0, Task_Jog), QString());
    QCOMPARE(r->manager->startTask(1, Task_NotchA), QString());
    QCOMPARE(r->manager->startTask(-1, Task_ContinuousTrace), QString());
    QStringList running;
    QVERIFY(r->manager->hasRunningTask(&running));
    // The trace comes first and without an axis, as it belongs to the whole device. The axis tasks
    // follow in order of axis.
    QCOMPARE(running, (QStringList{name(Task_ContinuousTrace), QStringLiteral("轴 0 - %1").arg(name(Task_Jog)),
                                   QStringLiteral("轴 1 - %1").arg(name(Task_NotchA))}));

    LogCapture log;
    r->manager->stopAllTask(keepMonitor);
    QVERIFY(log.contains(QStringLiteral("task stop begin")));
    QVERIFY(log.contains(QStringLiteral("task stop stop")));
    // The stop step ran once on each axis that ran a task, and nowhere else: a drive with
    // nothing running gets no end writes.
    QCOMPARE(r->probe(Task_Jog)->stops.load(), 1);
    QCOMPARE(r->probe(Task_NotchA)->stops.load(), 1);
    QCOMPARE(r->probe(Task_AlarmReset)->stops.load(), 0);
    QCOMPARE(r->probe(Task_ContinuousTrace)->stops.load(), 1);
    QVERIFY(waitIdle(*r, 0));
    // Task_NotchA ran on channel B, so that channel is the one to watch on axis 1.
    QVERIFY(waitIdle(*r, 1, true));
    QTRY_COMPARE_WITH_TIMEOUT(r->manager->getThreadStates().trace.task, int(Task_Idle), 3000);
    // The list is optional, and null is passed here. The monitor does not count as a running task:
    // in the first row it is still going and the answer is false.
    QVERIFY(!r->manager->hasRunningTask(nullptr));

    if (keepMonitor) {
        const int reads = r->drive->frameCount();
        // A growing frame count is the proof of life, since the record alone could be out of date.
        QTRY_VERIFY_WITH_TIMEOUT(r->drive->frameCount() > reads, 3000); // the monitor still reads
        QVERIFY(r->manager->getThreadStates().watch.running);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(r->manager->getThreadStates().watch.task, int(Task_Idle), 3000);
    }
}

void tst_TaskManager::threadStatesAndWatchSwitch()
{
    r.reset(new TaskRig(3));
    r->addProbes({Task_Jog});
    r->build();
    S_TaskManagerState s = r->manager->getThreadStates();
    // Each channel has one record per axis, here three, while monitor and trace have a single one
    // with axis -1.
    QCOMPARE(s.channelA.size(), 3);
    QCOMPARE(s.channelB.size(), 3);
    QCOMPARE(s.watch.task, int(Task_Monitor)); // given at construction, not started
    QCOMPARE(s.watch.axis, -1);
    QVERIFY(!s.watch.running);
    QCOMPARE(s.trace.task, int(Task_Idle));
    QCOMPARE(s.trace.axis, -1);
    QVERIFY(s.trace.info.name.isEmpty());

    QVERIFY(r->plugAndWaitOnline());
    QTRY_VERIFY_WITH_TIMEOUT(r->manager->getThreadStates().watch.running, 30000);
    s = r->manager->getThreadStates();
    QCOMPARE(s.watch.info.name, name(Task_Monitor));
    QCOMPARE(s.watch.periodMs, 500);

    r->manager->switchWatchThread(false);
    QTRY_COMPARE_WITH_TIMEOUT(r->manager->getThreadStates().watch.task, int(Task_Idle), 3000);
    // The console's switch: stopped, the monitor sends nothing more.
    QVERIFY(r->flushLink()); // what was posted before the stop has gone out
    const int frames = r->drive->frameCount();
    // The monitor's period is 500 ms, so 1200 ms would hold at least two of its reads if it were
    // still going.
    QTest::qWait(1200);
    QCOMPARE(r->drive->frameCount(), frames);
    r->manager->switchWatchThread(true);
    QTRY_VERIFY_WITH_TIMEOUT(r->drive->frameCount() > frames, 3000);
}

void tst_TaskManager::linkLossEndsThreadsWithoutWrites()
{
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog, Task_NotchA});
    QVERIFY(r->start());
    ProbeTask *jog = r->probe(Task_Jog);
    TaskStateRecorder states;
    states.follow(jog);
    // The monitor is followed by the same recorder, so that its own zero can be counted after the
    // loss.
    states.follow(r->watch());
    QCOMPARE(jog->startTask(1), QString());
    QTRY_VERIFY_WITH_TIMEOUT(jog->runs.load() >= 2, 3000);

    LogCapture log;
    r->node.harness->bus()->unplug(r->drive);
    QVERIFY(waitIdle(*r, 1));
    QTRY_COMPARE_WITH_TIMEOUT(r->manager->getThreadStates().watch.task, int(Task_Idle), 3000);
    const int runsAtLoss = jog->runs.load();
    const int framesAtLoss = r->drive->frameCount();
    QVERIFY(log.contains(QStringLiteral("setAllRegisterUnknown")));
    // Only axis 1 was running, but the loss sets the jog's state to 0 on axis 1, on axis 0 and on
    // the device entry -1, once each.
    QTRY_COMPARE_WITH_TIMEOUT(states.count(1, Task_Jog, 0), 1, 30000);
    QCOMPARE(states.count(-1, Task_Jog, 0), 1);
    QCOMPARE(states.count(0, Task_Jog, 0), 1);
    QCOMPARE(states.count(-1, Task_Monitor, 0), 1);
    // No stop step runs on a lost link, as there is no drive left to take its writes. The state is
    // 0 all the same.
    QCOMPARE(jog->stops.load(), 0);
    QCOMPARE(jog->getState(1), 0);
    // One monitor cell is taken as a sample: after the loss its state must be back at 0.
    RegisterCell *status = r->node.model()->getRegisterCell(0, RegArea_Mon, 1307);
    QVERIFY(status);
    QCOMPARE(status->getRegState(0), 0);

    // Back in its boot loader: the drive answers, yet nothing is written and no task runs.
    r->drive->setBootMode(true);
    r->node.harness->bus()->plug(r->drive);
    QTRY_COMPARE_WITH_TIMEOUT(r->node.commu->getCommuState(), int(CommuState_Upgrade), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(r->drive->frameCount() > framesAtLoss, 10000); // identification reads
    QTest::qWait(800); // long enough for a task's run step to have written
    // Looks at all frames since the loss, so a write sent on the way back online would be caught
    // as well.
    QVERIFY(!taskrig::anyWriteSince(*r->drive, framesAtLoss));
    QCOMPARE(jog->runs.load(), runsAtLoss);
    QVERIFY(!r->manager->getThreadStates().watch.running);
    QVERIFY(!r->manager->hasRunningTask(nullptr));
}

void tst_TaskManager::tuningGenerationByFirmware_data()
{
    QTest::addColumn<quint32>("firmware");
    QTest::addColumn<QString>("generation");
    QTest::newRow("zero") << 0u << "first";
    QTest::newRow("just below") << 0x4B14FFFFu << "first";
    // The border value itself still belongs to the first generation; the second begins one above
    // it.
    QTest::newRow("exactly 0x4B150000") << 0x4B150000u << "first";
    QTest::newRow("just above") << 0x4B150001u << "second";
    // Read as a signed number this version would be negative and fall to the first generation, so
    // the row holds the comparison to unsigned.
    QTest::newRow("top bit set (unsigned)") << 0xFFFF0000u << "second";
}

void tst_TaskManager::tuningGenerationByFirmware()
{
    QFETCH(quint32, firmware);
    QFETCH(QString, generation);
    r.reset(new TaskRig(1, firmware));
    for (int id : {Task_AdvTuningNoHost, Task_AdvTuningHost}) {
        // Each id is registered twice, once per generation, with the tag as object name. The name
        // later tells which of the two the manager built.
        for (auto g : {TaskRegistry::FirstGeneration, TaskRegistry::SecondGeneration}) {
            const QString tag = g == TaskRegistry::FirstGeneration ? "first" : "second";
            QVERIFY(r->registry.add(
                id,
                [id, tag](const TaskContext &c) {
                    auto *t = new ProbeTask(c, id, 500);
                    t->setObjectName(tag);
                    return t;
                },
                g));
        }
    }
    // The same id and generation are already taken, so this must be refused and the first entry
    // kept.
    QVERIFY(!r->registry.add(Task_AdvTuningHost, [](const TaskContext &c) { return new ProbeTask(c, Task_AdvTuningHost); },
                             TaskRegistry::SecondGeneration));
    // The manager of a project is built once the drive's identity is known.
    QVERIFY(r->plugAndWaitOnline());
    QCOMPARE(quint32(r->node.commu->getServoBaseInfo().firmVersion), firmware);
    r->build();
    for (int id : {Task_AdvTuningNoHost, Task_AdvTuningHost}) {
        QVERIFY(r->manager->getTask(id));
        QCOMPARE(r->manager->getTask(id)->objectName(), generation);
        QCOMPARE(r->manager->getTask(id)->taskId(), id);
    }
}

void tst_TaskManager::oneShotWriteSequences_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<OpWrite>>("writes");
    // Each entry is axis, register and value. An axis gets three writes, so two axes make six,
    // with axis 0 finished before axis 1 begins.
    QTest::newRow("alarm reset of all axes")
        << "alarm" << QList<OpWrite>{{0, 0, 0}, {0, 0, 0x2001}, {0, 1, 1}, {1, 0, 0}, {1, 0, 0x2001}, {1, 1, 1}};
    QTest::newRow("user parameter initialisation of axis 1")
        << "init" << QList<OpWrite>{{1, 0, 0}, {1, 0, 0x1005}, {1, 1, 1}};
}

void tst_TaskManager::oneShotWriteSequences()
{
    QFETCH(QString, command);
    QFETCH(QList<OpWrite>, writes);
    r.reset(new TaskRig(2));
    QVERIFY(r->start());
    // Silences the monitor, so that its traffic does not mix with the command's.
    r->manager->switchWatchThread(false);
    r->drive->setValue(0, RegArea_Mon, SimOperation::AlarmCode, 0x710);
    r->drive->setValue(1, RegArea_Mon, SimOperation::AlarmCode, 0x720);
    const quint32 default100 = r->drive->value(1, RegArea_Pn, 0x100);
    const quint32 default101 = r->drive->value(1, RegArea_Pn, 0x101);
    // The offsets 3, 4 and 5 all differ, so a value restored on the wrong axis or from the wrong
    // register would be noticed.
    r->drive->setValue(0, RegArea_Pn, 0x100, default100 + 3);
    r->drive->setValue(1, RegArea_Pn, 0x100, default100 + 4);
    r->drive->setValue(1, RegArea_Pn, 0x101, default101 + 5);
    const int from = r->drive->frameCount();

    const bool ok = command == "alarm" ? r->manager->alarmResetAll() : r->manager->userParamInit(1);
    QVERIFY(ok);
    // Compared right after the call, with no wait: the command must return only when its writes
    // have reached the drive, and in exactly this order.
    QCOMPARE(taskrig::opWritesSince(*r->drive, from), writes);
    if (command == "alarm") {
        QCOMPARE(r->drive->value(0, RegArea_Mon, SimOperation::AlarmCode), 0u);
        QCOMPARE(r->drive->value(1, RegArea_Mon, SimOperation::AlarmCode), 0u);
    } else {
        // Axis 1 is back at its defaults; axis 0 keeps its values.
        QCOMPARE(r->drive->value(0, RegArea_Pn, 0x100), default100 + 3);
        QCOMPARE(r->drive->value(1, RegArea_Pn, 0x100), default100);
        QCOMPARE(r->drive->value(1, RegArea_Pn, 0x101), default101);
    }
}

void tst_TaskManager::oneShotFailedWriteKeepsGoing()
{
    r.reset(new TaskRig(2));
    QVERIFY(r->start());
    r->manager->switchWatchThread(false);
    // Register 1 is now refused on both axes, so the third write of each sequence fails.
    r->drive->setException(RegArea_Op, 1, 0x04);
    const int from = r->drive->frameCount();
    QVERIFY(!r->manager->alarmResetAll());
    // Every write was still sent, the refused ones included.
    QCOMPARE(taskrig::opWritesSince(*r->drive, from).size(), 6);
    QVERIFY(!r->manager->userParamInit(0));
    QCOMPARE(taskrig::opWritesSince(*r->drive, from).size(), 9);
    // Taking the refusal away must be enough for the same command to succeed: the failures before
    // leave nothing behind.
    r->drive->setException(RegArea_Op, 1, 0);
    QVERIFY(r->manager->userParamInit(0));
}

void tst_TaskManager::softwareReset_data()
{
    QTest::addColumn<int>("backMs");
    QTest::addColumn<bool>("neverLeave");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("drive restarts") << 600 << false << int(TaskManager::SoftResetDone) << QStringLiteral("软复位成功!");
    // A return time of -1 stands for a drive that stays away.
    QTest::newRow("drive never comes back") << -1 << false << int(TaskManager::SoftResetNotBack)
                                            << QStringLiteral("重新连接超时!");
    QTest::newRow("drive never restarts") << 0 << true << int(TaskManager::SoftResetNeverLeft)
                                          << QStringLiteral("驱动器未响应软复位!");
}

void tst_TaskManager::softwareReset()
{
    QFETCH(int, backMs);
    QFETCH(bool, neverLeave);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog});
    QVERIFY(r->start());
    r->op->setResetTiming(50, backMs, neverLeave);
    // A task runs on axis 1 during the reset, so that the test also shows what becomes of it.
    QCOMPARE(r->manager->startTask(1, Task_Jog), QString());
    const int from = r->drive->frameCount();

    // True in all three rows, even when the drive ignores the reset. It tells that the command was
    // sent; how it ended comes from the wait after it.
    QVERIFY(r->manager->softwareReset());
    const TaskManager::SoftResetOutcome result = r->manager->waitSoftwareReset(1500, 3000);
    QCOMPARE(int(result), outcome);
    QCOMPARE(TaskManager::softResetText(result), text);
    QList<OpWrite> axis0;
    // The jog on axis 1 writes to the same drive meanwhile, so only the writes to axis 0, where
    // the reset goes, are compared.
    for (const OpWrite &w : taskrig::opWritesSince(*r->drive, from)) {
        if (w.axis == 0)
            axis0.append(w);
    }
    // A drive that did not reset is taken out of the reset mode again.
    QList<OpWrite> expected{{0, 0, 0}, {0, 0, 0x2006}, {0, 1, 1}};
    // The reset is undone in reverse order, register 1 before register 0, which makes five writes
    // in place of three.
    if (neverLeave)
        expected << OpWrite{0, 1, 0} << OpWrite{0, 0, 0};
    QCOMPARE(axis0, expected);
    if (neverLeave) {
        QCOMPARE(r->drive->value(0, RegArea_Op, 0), 0u);
        QCOMPARE(r->drive->value(0, RegArea_Op, 1), 0u);
    }
    if (!neverLeave) {
        // The restart ended the running task without its stop writes.
        QCOMPARE(r->probe(Task_Jog)->stops.load(), 0);
        QVERIFY(waitIdle(*r, 1));
    }
    // Nothing here switches the monitor on, so after a finished reset it has to start again by
    // itself.
    if (outcome == TaskManager::SoftResetDone)
        QTRY_VERIFY_WITH_TIMEOUT(r->manager->getThreadStates().watch.running, 30000);
    r->manager->stopAllTask(false);
}

void tst_TaskManager::managerReleasesTasksAndThreads()
{
    r.reset(new TaskRig(2));
    r->addProbes({Task_Jog, Task_NotchA});
    QVERIFY(r->start());
    QCOMPARE(r->manager->startTask(0, Task_Jog), QString());
    QCOMPARE(r->manager->startTask(1, Task_NotchA), QString());
    // QPointer turns null when its object is destroyed, which lets the test see that the manager
    // really deleted the tasks.
    QPointer<BaseTaskObj> jog = r->manager->getTask(Task_Jog);
    QPointer<BaseTaskObj> watch = r->manager->getTask(Task_Monitor);
    // Waits for a first step, so that the manager is released while a task thread is truly at
    // work.
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<ProbeTask *>(jog.data())->runs.load() >= 1, 3000);

    LogCapture log;
    // Releases the manager with two tasks and perhaps the monitor still active, and without a
    // stop. The rig's drive and link stay, so later traffic could still be seen.
    r->manager.reset();
    QVERIFY(jog.isNull());
    QVERIFY(watch.isNull());
    QVERIFY(log.contains(QStringLiteral("WatchTask::~WatchTask")));
    // Gone without stop writes, and nothing runs on afterwards.
    QVERIFY(r->flushLink()); // what was posted before the release has gone out
    const int frames = r->drive->frameCount();
    // 600 ms is longer than the monitor's period of 500 ms and several periods of the probes, so a
    // surviving thread would add frames.
    QTest::qWait(600);
    QCOMPARE(r->drive->frameCount(), frames);
}

QTEST_GUILESS_MAIN(tst_TaskManager)
#include "tst_TaskManager.moc"
