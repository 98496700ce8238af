// The monitor task: its read queue, the fast feedback axes, and its traffic against the
// simulated drive's frame log, step by step over ten seconds and on the live watch thread.
#include "tests/support/TaskSteps.h"
#include "tests/tasks/TaskRig.h"

#include <QSet>

#include <atomic>

namespace {

using Key = std::tuple<int, int, int>; // axis, area, index

// Every register read the drive received from frame `from` on: each address of a listed read,
// and each register of the model that a consecutive read's words cover.
QList<SimAccess> readsSince(const SimDrive &drive, const ServoModel &model, int from)
{
    const ServoModel::RegisterMap map = model.getRegisterMap();
    QList<SimAccess> out;
    const QList<SimRequest> log = drive.frameLog();
    for (int i = qMax(0, from); i < log.size(); ++i) {
        const SimRequest &q = log.at(i);
        if (q.lost || q.function != 0x42 || (q.subFunction != 1 && q.subFunction != 3))
            continue;
        for (quint32 bus : q.busAddrs) {
            SimAccess a;
            quint8 axis = 0;
            uint area = 0;
            if (!DecodeVirtualAddr(bus, axis, area, a.index))
                continue;
            a.axis = axis;
            a.area = int(area);
            a.atMs = q.atMs;
            if (q.subFunction == 3) {
                out.append(a);
                continue;
            }
            const auto registers = map.value(a.area);
            int words = 0;
            for (auto it = registers.constFind(uint(a.index)); it != registers.cend() && words < q.count; ++it) {
                a.index = int(it.key());
                out.append(a);
                words += it->isEmpty() ? 1 : qMax<int>(1, it->first()->regDef().NumOfArray);
            }
            if (words == 0)
                out.append(a); // a register the model lacks
        }
    }
    return out;
}

QMap<Key, int> tally(const QList<SimAccess> &reads)
{
    QMap<Key, int> m;
    for (const SimAccess &r : reads)
        ++m[Key(r.axis, r.area, r.index)];
    return m;
}

QString describe(const QMap<Key, int> &m)
{
    QStringList parts;
    for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        parts.append(QStringLiteral("%1/%2/%3x%4")
                         .arg(std::get<0>(it.key()))
                         .arg(std::get<1>(it.key()))
                         .arg(std::get<2>(it.key()), 0, 16)
                         .arg(it.value()));
    return parts.join(' ');
}

// The monitor registers of one axis that the register model defines (the rest are dropped).
QList<int> defined(ServoModel *model, const QList<int> &indexes)
{
    QList<int> out;
    for (int index : indexes) {
        if (model->getRegisterCell(0, RegArea_Mon, uint(index)))
            out.append(index);
    }
    return out;
}

// Pn indexes of the model that are not axis-common and not read by the node itself at link-up.
QList<quint32> plainPnIndexes(ServoModel *model, int count)
{
    static const QSet<uint> identification{0xE73, 0xE71, 0xE72, 0xF03, 0x305, 0x306, 0x103,
                                           0x530, 0x531, 0x533, 0x534, 0x535, 0x536};
    QList<quint32> out;
    const auto pn = model->getRegisterMap().value(RegArea_Pn);
    for (auto it = pn.constBegin(); it != pn.constEnd() && out.size() < count; ++it) {
        RegisterCell *cell = it.value().value(0);
        if (cell && !cell->regDef().AxisCommon() && !identification.contains(it.key()))
            out.append(it.key());
    }
    return out;
}

quint32 axisCommonPn(ServoModel *model)
{
    const auto pn = model->getRegisterMap().value(RegArea_Pn);
    for (auto it = pn.constBegin(); it != pn.constEnd(); ++it) {
        if (it.value().value(0) && it.value().value(0)->regDef().AxisCommon())
            return it.key();
    }
    return 0;
}

} // namespace

class tst_WatchTask : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readQueue_data();
    void readQueue();
    void highRateAxes();
    void taskSteps();
    void quietStepsSleptThrough_data();
    void quietStepsSleptThrough();
    void cadenceOverTenSeconds();
    void periodicReadsInListFrames_data();
    void periodicReadsInListFrames();
    void adjacentArraysInOneRead_data();
    void adjacentArraysInOneRead();
    void liveThreadAtLinkUp();

private:
    std::unique_ptr<ServoModel> model;
    TaskRegistry registry;
    std::unique_ptr<TaskManager> manager;
    std::unique_ptr<TaskRig> r;
    WatchTask *offlineWatch(int axes);
};

void tst_WatchTask::init()
{
    registry = TaskRegistry();
    MonitorTasks::registerTasks(registry);
}

void tst_WatchTask::cleanup()
{
    manager.reset();
    model.reset();
    r.reset();
    rig::flushDeferredDeletes();
}

WatchTask *tst_WatchTask::offlineWatch(int axes)
{
    model.reset(new ServoModel(axes, rig::entryTW()));
    TaskDeviceParts parts;
    parts.servoModel = model.get();
    manager.reset(new TaskManager(0, nullptr, parts, registry));
    return qobject_cast<WatchTask *>(manager->getTask(Task_Monitor));
}

void tst_WatchTask::readQueue_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<QList<int>>("axes");
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("queued");
    const QList<int> all{0, 1, 2, 3};
    QTest::newRow("per-axis register, 4 axes") << int(RegArea_Pn) << all << "plain" << 4;
    QTest::newRow("axis-common register, 4 axes") << int(RegArea_Pn) << all << "common" << 1;
    QTest::newRow("axis-common register, axes 1-3 only") << int(RegArea_Pn) << QList<int>{1, 2, 3} << "common" << 0;
    // A register still waiting is not queued again: the queue stays bounded.
    QTest::newRow("same register twice, queued once") << int(RegArea_Pn) << QList<int>{0} << "twice" << 1;
    QTest::newRow("index the database lacks") << int(RegArea_Pn) << all << "missing" << 0;
    QTest::newRow("monitor registers") << int(RegArea_Mon) << QList<int>{0, 3} << "monitor" << 4;
    QTest::newRow("axis beyond the drive") << int(RegArea_Mon) << QList<int>{4, 7, -1} << "monitor" << 0;
    QTest::newRow("information registers") << int(RegArea_Info) << QList<int>{0} << "info" << 1;
}

void tst_WatchTask::readQueue()
{
    QFETCH(int, area);
    QFETCH(QList<int>, axes);
    QFETCH(QString, which);
    QFETCH(int, queued);
    WatchTask *watch = offlineWatch(4);
    QVERIFY(watch);
    QList<quint32> indexes;
    if (which == "plain")
        indexes = plainPnIndexes(model.get(), 1);
    else if (which == "common")
        indexes = {axisCommonPn(model.get())};
    else if (which == "twice")
        indexes = plainPnIndexes(model.get(), 1) + plainPnIndexes(model.get(), 1);
    else if (which == "missing")
        indexes = {0xDFE};
    else if (which == "monitor")
        indexes = {0x51B, 0x50A};
    else
        indexes = {0x845};
    QVERIFY(which != "missing" || !model->getRegisterCell(0, RegArea_Pn, 0xDFE));
    watch->slot_readParam(area, axes, indexes);
    QCOMPARE(watch->pendingCount(), queued);
    // Asking again before the reads went out adds nothing.
    watch->slot_readParam(area, axes, indexes);
    QCOMPARE(watch->pendingCount(), queued);
}

void tst_WatchTask::highRateAxes()
{
    WatchTask *watch = offlineWatch(2);
    watch->slot_feedbackHightFreq(1, true);
    watch->slot_feedbackHightFreq(1, true);
    QCOMPARE(watch->highRateAxes(), QList<int>{1});
    watch->slot_feedbackHightFreq(1, false);
    QVERIFY(watch->highRateAxes().isEmpty());
    watch->slot_feedbackHightFreq(0, true);
    watch->slot_feedbackHightFreq(1, true);
    watch->slot_feedbackHightFreq(2, true);  // the drive has no axis 2
    watch->slot_feedbackHightFreq(-1, true);
    QCOMPARE(watch->highRateAxes(), (QList<int>{0, 1}));
    watch->slot_feedbackHightFreq(0, false);
    watch->slot_feedbackHightFreq(0, false);
    QCOMPARE(watch->highRateAxes(), QList<int>{1});
}

void tst_WatchTask::taskSteps()
{
    WatchTask *watch = offlineWatch(1);
    QString error;
    QVERIFY(watch->uiCheckRunCondition(-1, error));
    QVERIFY(watch->uiSetRunConfig(-1, error));
    QVERIFY(watch->uiSaveRunResult(-1));
    QVERIFY(!watch->taskStartTask(-1));
    QVERIFY(!watch->taskStopTask(-1));
    QCOMPARE(watch->period(), 500);
    QCOMPARE(WatchTask::fullListIndexes().size(), 30);
    // Without a drive link a step sends nothing and still drains the queue.
    watch->slot_readParam(RegArea_Mon, {0}, {0x51B});
    QVERIFY(!watch->taskRunTask(-1, 1000));
    QCOMPARE(watch->pendingCount(), 0);
    // Once sent, the same register may be queued again.
    watch->slot_readParam(RegArea_Mon, {0}, {0x51B});
    QCOMPARE(watch->pendingCount(), 1);
}

// The thread sleeps through the steps the task calls quiet: with no fast list, it wakes at the
// status and full-list times only, the same times as a step every 500 ms gives; with a fast
// list every step reads, so none is quiet. Turning a fast list on tells the thread.
void tst_WatchTask::quietStepsSleptThrough_data()
{
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QList<int>>("wakeMs");
    // Status every 1000 ms; the full list at the fourth step, then every fifth.
    QTest::newRow("no fast list") << false << QList<int>{1000, 2000, 3000, 4000, 4500, 5000, 6000, 7000, 8000, 9000, 9500, 10000};
    QList<int> every;
    for (int t = 500; t <= 10000; t += 500)
        every << t;
    QTest::newRow("fast list") << true << every;
}

void tst_WatchTask::quietStepsSleptThrough()
{
    QFETCH(bool, fast);
    QFETCH(QList<int>, wakeMs);
    WatchTask *watch = offlineWatch(2);
    QSignalSpy workAhead(watch, &BaseTaskObj::signal_workAhead);
    if (fast)
        watch->slot_feedbackHightFreq(1, true);
    QCOMPARE(workAhead.size(), fast ? 1 : 0);
    // As the thread runs it: each step is told the time it stands for. Queued reads drain at
    // the status times, so each status step finds the one queued before it.
    QList<int> woke;
    QList<int> drainedAt;
    for (int t = 0; t < 10000;) {
        watch->slot_readParam(RegArea_Mon, {0}, {0x51B});
        const int periods = 1 + watch->quietStepsAhead();
        t += periods * watch->period();
        watch->taskRunTask(-1, periods * watch->period());
        woke << t;
        if (watch->pendingCount() == 0)
            drainedAt << t;
    }
    QCOMPARE(woke, wakeMs);
    QList<int> seconds;
    for (int t = 1000; t <= 10000; t += 1000)
        seconds << t;
    QCOMPARE(drainedAt, seconds);
    watch->slot_feedbackHightFreq(1, false);
    QCOMPARE(workAhead.size(), fast ? 1 : 0);
}

void tst_WatchTask::cadenceOverTenSeconds()
{
    r.reset(new TaskRig(2));
    // Online before the manager exists: its watch thread stays stopped and the test drives
    // the run steps itself, 20 steps of 500 ms.
    QVERIFY(r->plugAndWaitOnline());
    r->build();
    WatchTask *watch = r->watch();
    ServoModel *m = r->node.model();
    QVERIFY(watch && m);
    QVERIFY(!r->manager->getThreadStates().watch.running);

    const QList<int> full = defined(m, WatchTask::fullListIndexes());
    const QList<int> fast = defined(m, WatchTask::fastListIndexes());
    QVERIFY(full.size() >= 25);
    QCOMPARE(fast.size(), 3);
    const QList<quint32> queued = plainPnIndexes(m, 200);
    QCOMPARE(queued.size(), 200);
    watch->slot_readParam(RegArea_Pn, {0, 1}, queued);
    QCOMPARE(watch->pendingCount(), 400);
    watch->slot_feedbackHightFreq(0, true);

    // The queued reads in the order they will be sent: index-major, axis-minor.
    QList<Key> queue;
    for (quint32 index : queued) {
        for (int axis : {0, 1})
            queue.append(Key(axis, RegArea_Pn, int(index)));
    }

    QList<int> statusSteps, fullSteps;
    int drainedTotal = 0;
    QList<int> drained;
    for (int step = 1; step <= 20; ++step) {
        if (step == 11) {
            // The feedback panel of axis 0 closes; axis 1 opens twice and closes once.
            watch->slot_feedbackHightFreq(0, false);
            watch->slot_feedbackHightFreq(1, true);
            watch->slot_feedbackHightFreq(1, true);
            watch->slot_feedbackHightFreq(1, false);
        }
        QMap<Key, int> expected;
        if (step <= 10) {
            for (int index : fast)
                ++expected[Key(0, RegArea_Mon, index)];
        }
        const bool status = step % 2 == 0;
        if (status) {
            for (int axis : {0, 1})
                ++expected[Key(axis, RegArea_Mon, WatchTask::kServoStatusIndex)];
            const int n = qMin(150, queue.size());
            for (int i = 0; i < n; ++i)
                ++expected[queue.takeFirst()];
            if (n) {
                drained.append(n);
                drainedTotal += n;
            }
            statusSteps.append(step);
        }
        const bool fullNow = step == 4 || (step > 4 && (step - 4) % 5 == 0);
        if (fullNow) {
            for (int axis : {0, 1}) {
                for (int index : full)
                    ++expected[Key(axis, RegArea_Mon, index)];
            }
            fullSteps.append(step);
        }
        int total = 0;
        for (int n : expected)
            total += n;

        const int from = r->drive->frameCount();
        QVERIFY(!watch->taskRunTask(-1, 500));
        QTRY_VERIFY_WITH_TIMEOUT(readsSince(*r->drive, *m, from).size() >= total, 5000);
        QTest::qWait(30); // nothing beyond what this step asked for
        const QMap<Key, int> got = tally(readsSince(*r->drive, *m, from));
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("step %1\n got: %2\n expected: %3").arg(step).arg(describe(got), describe(expected))));
    }
    // Status once a second per axis, the full list at 2.0 s and then every 2.5 s, the queue
    // at 150 per second.
    QCOMPARE(statusSteps, (QList<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
    QCOMPARE(fullSteps, (QList<int>{4, 9, 14, 19}));
    QCOMPARE(drained, (QList<int>{150, 150, 100}));
    QCOMPARE(drainedTotal, 400);
    QCOMPARE(watch->pendingCount(), 0);
}

// The periodic reads go out in listed reads: over ten steps of 500 ms the status of every axis
// takes one frame per status time and the full list one frame per 11 plain registers of a data
// length plus one per array register, whatever the number of axes; every register is read.
void tst_WatchTask::periodicReadsInListFrames_data()
{
    QTest::addColumn<int>("axes");
    QTest::newRow("1 axis") << 1;
    QTest::newRow("2 axes") << 2;
    QTest::newRow("4 axes") << 4;
}

void tst_WatchTask::periodicReadsInListFrames()
{
    QFETCH(int, axes);
    r.reset(new TaskRig(axes));
    // Online before the manager exists: the watch thread stays stopped, the test steps it.
    QVERIFY(r->plugAndWaitOnline());
    r->build();
    WatchTask *watch = r->watch();
    ServoModel *m = r->node.model();
    QVERIFY(watch && m);

    // One listed read carries at most 11 registers of one data length; array registers are
    // read whole, one consecutive read for each run of them that follow each other without a
    // gap (the sample drive's alarm histories 0x835, 0x83F, 0x849 and 0x853 are one run).
    int plain[2] = {0, 0};
    int arrays = 0;
    int arrayRuns = 0;
    for (int axis = 0; axis < axes; ++axis) {
        int runEnd = -1; // the word after the last array register of the run
        int runLen = 0;
        for (int index : WatchTask::fullListIndexes()) {
            RegisterCell *cell = m->getRegisterCell(quint8(axis), RegArea_Mon, uint(index));
            if (!cell)
                continue;
            const S_RegDef &def = cell->regDef();
            if (def.NumOfArray <= 1) {
                ++plain[def.DataLength() == 2 ? 0 : 1];
                continue;
            }
            ++arrays;
            if (index != runEnd || runLen != def.DataLength())
                ++arrayRuns;
            runEnd = index + def.NumOfArray;
            runLen = def.DataLength();
        }
    }
    QVERIFY(plain[0] + plain[1] >= 20 * axes);
    QVERIFY(arrayRuns < arrays);
    const int perFull = (plain[0] + 10) / 11 + (plain[1] + 10) / 11 + arrayRuns;
    const int perStatus = (axes + 10) / 11;
    // Ten steps: the status at steps 2, 4, 6, 8 and 10, the full list at steps 4 and 9.
    const int statusTimes = 5;
    const int fullTimes = 2;
    const int registers = statusTimes * axes + fullTimes * (plain[0] + plain[1] + arrays);

    const int from = r->drive->frameCount();
    for (int step = 1; step <= 10; ++step)
        QVERIFY(!watch->taskRunTask(-1, 500));
    QTRY_VERIFY_WITH_TIMEOUT(readsSince(*r->drive, *m, from).size() >= registers, 20000);

    int statusFrames = 0;
    int fullFrames = 0;
    int otherFrames = 0;
    QMap<int, int> statusReads; // by axis
    const QList<SimRequest> log = r->drive->frameLog();
    for (int i = from; i < log.size(); ++i) {
        const SimRequest &q = log.at(i);
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        if (q.function != 0x42 || q.busAddrs.isEmpty() || !DecodeVirtualAddr(q.busAddrs.first(), axis, area, index)) {
            ++otherFrames;
            continue;
        }
        if (area == RegArea_Mon && index == WatchTask::kServoStatusIndex) {
            ++statusFrames;
            for (quint32 addr : q.busAddrs) {
                if (DecodeVirtualAddr(addr, axis, area, index) && index == WatchTask::kServoStatusIndex)
                    ++statusReads[axis];
            }
        } else {
            ++fullFrames;
        }
    }
    QCOMPARE(otherFrames, 0);
    for (int axis = 0; axis < axes; ++axis)
        QCOMPARE(statusReads.value(axis), statusTimes);
    QCOMPARE(statusFrames, statusTimes * perStatus);
    QCOMPARE(fullFrames, fullTimes * perFull);
    // Far fewer frames than one per register.
    QVERIFY2(statusFrames + fullFrames <= registers / 2,
             qPrintable(QStringLiteral("%1 frames for %2 registers").arg(statusFrames + fullFrames).arg(registers)));
}

// Array registers that follow each other without a gap share one consecutive read: answered,
// every register takes its own words; refused, every register it covered reads as failed.
void tst_WatchTask::adjacentArraysInOneRead_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("answered") << false;
    QTest::newRow("refused") << true;
}

void tst_WatchTask::adjacentArraysInOneRead()
{
    QFETCH(bool, refused);
    r.reset(new TaskRig(2));
    QVERIFY(r->plugAndWaitOnline());
    r->build();
    ServoModel *m = r->node.model();
    QVERIFY(m);
    // Four alarm histories of ten 4-byte words each, one after the other, on axis 1; 0x867
    // follows after a gap.
    const QList<int> run{0x835, 0x83F, 0x849, 0x853};
    QList<RegisterCell *> cells;
    QList<VirtualAddrCell> addrs;
    for (int index : run + QList<int>{0x867}) {
        RegisterCell *cell = m->getRegisterCell(1, RegArea_Mon, uint(index));
        QVERIFY(cell && cell->regDef().NumOfArray == 10);
        cells.append(cell);
        addrs.append(VirtualAddrCell(1, RegArea_Mon, index, 0));
        for (int k = 0; k < 10; ++k)
            r->drive->setValue(1, RegArea_Mon, index + k, quint32(index * 16 + k));
    }
    SimFaultOff off{r->drive.get()};
    if (refused) {
        r->drive->setFaultFilter([](const SimRequest &q) { return q.subFunction == 1; });
        r->drive->setFault(SimFault::Exception, -1, 0, 2);
    }
    const int from = r->drive->frameCount();
    r->node.commu->ReadParamList(addrs);
    QTRY_VERIFY_WITH_TIMEOUT(r->drive->frameCount() - from >= 2, 10000);
    for (RegisterCell *cell : qAsConst(cells))
        QTRY_COMPARE_WITH_TIMEOUT(cell->getRegState(0), refused ? 3 : 2, 10000);
    // Two frames: the run of four, then the register after the gap.
    const QList<SimRequest> log = r->drive->frameLog();
    QCOMPARE(log.size() - from, 2);
    QCOMPARE(log.at(from).count, 40);
    QCOMPARE(log.at(from + 1).count, 10);
    if (refused)
        return;
    for (RegisterCell *cell : qAsConst(cells)) {
        const int index = int(cell->regDef().RegNumber);
        for (int k = 0; k < 10; ++k)
            QCOMPARE(cell->getRegValueAt(0, k), quint32(index * 16 + k));
    }
}

void tst_WatchTask::liveThreadAtLinkUp()
{
    r.reset(new TaskRig(2));
    r->build();
    ServoModel *m = r->node.model();
    const quint32 common = axisCommonPn(m);
    QVERIFY(common);
    // A parameter view filtered to 20 rows, one of them common to all axes.
    r->visible = plainPnIndexes(m, 19) + QList<quint32>{common};
    // What the drive received before the link came up is the identification.
    std::atomic_int onlineFrom{-1};
    const QMetaObject::Connection c = connect(r->node.commu, &CommuNode::signal_commuStateChanged, this,
                                              [&](int state) {
                                                  int none = -1;
                                                  if (state == CommuState_Online)
                                                      onlineFrom.compare_exchange_strong(none, r->drive->frameCount());
                                              },
                                              Qt::DirectConnection);
    QVERIFY(r->plugAndWaitOnline());
    // The state reads online before the node's thread has run the signal's direct slot.
    QTRY_VERIFY(onlineFrom >= 0);
    disconnect(c);
    // Nine run steps of the live thread, counted, not timed.
    QVERIFY(tasksteps::pass(r->manager.get(), Task_Monitor, -1, 9));
    const int stepsBefore = tasksteps::completed(r->manager.get(), Task_Monitor, -1);
    QVERIFY(stepsBefore >= 9);
    auto fullsBy = [](int steps) { return steps >= 4 ? 1 + (steps - 4) / 5 : 0; };

    QList<SimAccess> all;
    QMap<Key, int> pnReads;
    QList<int> status0; // positions in `all`
    int firstFull = -1;
    int fulls = 0;
    auto look = [&] {
        all = readsSince(*r->drive, *m, onlineFrom);
        pnReads.clear();
        status0.clear();
        firstFull = -1;
        fulls = 0;
        for (int i = 0; i < all.size(); ++i) {
            const SimAccess &x = all.at(i);
            if (x.area == RegArea_Pn)
                ++pnReads[Key(x.axis, x.area, x.index)];
            if (x.area == RegArea_Mon && x.axis == 0 && x.index == WatchTask::kServoStatusIndex)
                status0.append(i);
            if (x.area == RegArea_Mon && x.axis == 1 && x.index == 1290 && fulls++ == 0)
                firstFull = i;
        }
        return status0.size() >= stepsBefore / 2 && fulls >= fullsBy(stepsBefore);
    };
    // The reads of the steps done have reached the drive (a step does not wait for them).
    QTRY_VERIFY_WITH_TIMEOUT(look(), 30000);
    const int stepsAfter = tasksteps::completed(r->manager.get(), Task_Monitor, -1);
    QVERIFY(stepsAfter >= stepsBefore);
    // Up to 40 reads at link-up: 19 rows on both axes, the common row once.
    QMap<Key, int> expected;
    for (quint32 index : plainPnIndexes(m, 19)) {
        ++expected[Key(0, RegArea_Pn, int(index))];
        ++expected[Key(1, RegArea_Pn, int(index))];
    }
    ++expected[Key(0, RegArea_Pn, int(common))];
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(pnReads.value(it.key()), 1);
    QCOMPARE(pnReads.value(Key(1, RegArea_Pn, int(common))), 0);

    // On the live thread (500 ms steps): the servo status every second step; the full list on
    // the fourth step, after that step's status read, and every fifth step after. A step's
    // duration is bench_tasks' figure.
    const QString counted = QStringLiteral("%1 status and %2 full reads in %3-%4 steps")
                                .arg(status0.size()).arg(fulls).arg(stepsBefore).arg(stepsAfter);
    QVERIFY2(status0.size() <= (stepsAfter + 1) / 2, qPrintable(counted));
    QVERIFY2(fulls <= fullsBy(stepsAfter + 1), qPrintable(counted));
    QVERIFY2(firstFull > status0.at(1), qPrintable(counted));
    const S_TaskThreadState rec = r->manager->getThreadStates().watch;
    QVERIFY(rec.running);
    QCOMPARE(rec.periodMs, 500);
}

QTEST_GUILESS_MAIN(tst_WatchTask)
#include "tst_WatchTask.moc"
