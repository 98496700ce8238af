// The second-generation auto-tuning task against the simulated drive's v2 tuning: generation
// choice, the fourteen start reads and the start message, the writes of a start request, its
// failures and time-out, the stop request, stale requests, the task's stop, and two axes
// pumping one bus.
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/LogCapture.h"
#include "tests/tasks/AATV2Rig.h"

namespace {

using namespace aatv2;
using Refusal = SimTaskMotion::Refusal;
// What startTask returns when one of the start reads fails; a start that succeeds returns an empty
// string, so the two are told apart by text alone.
const QString kStartFailed = QStringLiteral("启动失败!");

// One register access without its axis and direction: accesses() has already filtered by both.
// Equality takes all three fields, so comparing two lists checks order, count and values at once.
struct Access
{
    int area, index;
    quint32 value;
    bool operator==(const Access &o) const { return area == o.area && index == o.index && value == o.value; }
};

// Text for the QVERIFY2 messages. The index is in hex without padding, so a write of 3 to index
// 0x091 ends in ":91=3".
QString describe(const QList<Access> &list)
{
    QStringList parts;
    for (const Access &a : list)
        parts << QStringLiteral("%1:%2=%3").arg(a.area).arg(a.index, 0, 16).arg(a.value);
    return parts.join(QStringLiteral(", "));
}

// Register writes (or reads, value 0) of one axis from frame `from` on.
QList<Access> accesses(const SimDrive &drive, int from, int axis, bool write)
{
    // The Info area is left out so that its traffic can't break the exact lists the tests compare.
    // A read is stored with value 0, which lets an expected read list be written without knowing
    // what the drive held.
    QList<Access> out;
    for (const SimAccess &a : drive.accessesSince(from))
        if (a.axis == axis && a.write == write && a.area != RegArea_Info)
            out.append({a.area, a.index, write ? a.value : 0u});
    return out;
}

} // namespace

// Needed for SimFault to be a column of a data table: QTest keeps column values by their meta
// type.
Q_DECLARE_METATYPE(SimFault)

class tst_AATTaskV2 : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row. It also takes back the debug output that
    // handlesLogTheirTypesWhenTheTaskGoes() turns on, so that a later test starts quiet.
    void init() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); }

    void generationChoosesTask_data();
    void generationChoosesTask();
    void startReadsAndInit_data();
    void startReadsAndInit();
    void startRequestWrites_data();
    void startRequestWrites();
    void refusedWrites_data();
    void refusedWrites();
    void slowHandlerIsNoTimeOut();
    void stopRequest_data();
    void stopRequest();
    void staleRequests_data();
    void staleRequests();
    void failingTuningReported();
    void taskStopWrites_data();
    void taskStopWrites();
    void twoAxesPumpOneBus();
    void handlesLogTheirTypesWhenTheTaskGoes();
};

// The limit itself, 0x4B150000, still belongs to the first generation and the next number to the
// second. 0xFFFFFFFF would be -1 in a signed comparison and land on the wrong side, so the last
// row holds the comparison to unsigned.
void tst_AATTaskV2::generationChoosesTask_data()
{
    QTest::addColumn<quint32>("firmware");
    QTest::addColumn<bool>("second");
    QTest::newRow("0x4B150000 first") << 0x4B150000u << false;
    QTest::newRow("0x4B150001 second") << 0x4B150001u << true;
    QTest::newRow("0xFFFFFFFF second (unsigned)") << 0xFFFFFFFFu << true;
}

void tst_AATTaskV2::generationChoosesTask()
{
    QFETCH(quint32, firmware);
    QFETCH(bool, second);
    AATV2Rig r(2, firmware);
    QVERIFY(r.startTuning());
    QCOMPARE(r.aat(0) != nullptr, second);
    QCOMPARE(r.aat(1) != nullptr, second);
    // aat() gave null for a first-generation drive, so there is nothing to call below and the row
    // ends here.
    if (!second)
        return;
    // The argument of aat() is the `mode` of the tables below: 0 is the task without the host,
    // with operation mode 0x1201, and 1 the one with the host, with 0x1202.
    QCOMPARE(r.aat(0)->taskId(), int(Task_AdvTuningNoHost));
    QCOMPARE(r.aat(0)->operationMode(), 0x1201u);
    QCOMPARE(r.aat(1)->taskId(), int(Task_AdvTuningHost));
    QCOMPARE(r.aat(1)->operationMode(), 0x1202u);
    // 21 on channel A, 22 on channel B
    QCOMPARE(r.manager->startTask(1, Task_AdvTuningNoHost), QString());
    // The two tasks are started on different axes at the same time, so each has to show up on its
    // own channel without disturbing the other.
    QCOMPARE(r.manager->startTask(0, Task_AdvTuningHost), QString());
    QTRY_VERIFY(r.channel(1).running && r.channel(1).task == Task_AdvTuningNoHost);
    QTRY_VERIFY(r.channel(0, true).running && r.channel(0, true).task == Task_AdvTuningHost);
}

// A failArea of -1 means that no read is refused. The refused registers cover the first read, ones
// further on and the last, to show that the position of a failure does not cut the sequence short.
void tst_AATTaskV2::startReadsAndInit_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("failArea");
    QTest::addColumn<int>("failIndex");
    QTest::newRow("21 all read") << 0 << -1 << -1;
    QTest::newRow("22 all read") << 1 << -1 << -1;
    QTest::newRow("21 Pn6B4 fails") << 0 << int(RegArea_Pn) << 0x6B4;
    QTest::newRow("22 first read fails") << 1 << int(RegArea_Op) << 0x09A;
    QTest::newRow("21 Mon 0x705 fails") << 0 << int(RegArea_Mon) << 0x705;
    QTest::newRow("22 PnF03 (last) fails") << 1 << int(RegArea_Pn) << 0xF03;
}

void tst_AATTaskV2::startReadsAndInit()
{
    QFETCH(int, mode);
    QFETCH(int, failArea);
    QFETCH(int, failIndex);
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(mode);
    QVERIFY(task);
    Listener l;
    l.listen(task, 1);
    if (failArea >= 0)
        r.motion->refuseRead(1, failArea, failIndex, Refusal::Exception, 2);
    // Taken before the start, as the reads under test happen inside startTask.
    const int mark = r.mark();
    const bool ok = failArea < 0;
    QCOMPARE(r.manager->startTask(1, task->taskId()), ok ? QString() : kStartFailed);
    // A single failed read is enough to refuse the start: the text comes back and the axis stays
    // in state 0.
    QCOMPARE(task->getState(1), ok ? 1 : 0);

    // Every one of the fourteen is attempted, in order, whatever an earlier one gave.
    QList<Access> expected;
    // The expected list comes from the task itself, so its size and first index are checked
    // separately: an empty or swapped list would otherwise agree with itself.
    for (const auto &reg : task->startReads())
        expected.append({reg.first, reg.second, 0u});
    QCOMPARE(expected.size(), 14);
    QCOMPARE(expected.first().index, mode == 0 ? 0x090 : 0x09A);
    // Cut to fourteen because a task that did start goes on reading for its monitor, and those
    // reads may already be in the record.
    QList<Access> reads = accesses(*r.drive, mark, 1, false).mid(0, 14);
    QVERIFY2(reads == expected, qPrintable(describe(reads)));

    // Published whatever the outcome, with 0 for what failed (nothing read before).
    QTRY_COMPARE(l.inits.size(), 1);
    const V2::Topic_AAT_Init init = l.inits.first();
    // What the message should hold for a register: the simulated drive's value, or 0 for the
    // refused one. In the row "21 Pn6B4 fails" inertiaLevel must be 0 while gainLevel, read from
    // Pn6B3, still has its value.
    auto chosen = [&](int area, int index) {
        return area == failArea && index == failIndex ? 0 : int(SimTuningV2::chosen(area, index));
    };
    QCOMPARE(init.unit, QStringLiteral("0.1rev"));
    QCOMPARE(int(init.rangeMax), chosen(RegArea_Op, 0x098));
    QCOMPARE(int(init.rangeMin), chosen(RegArea_Op, 0x099));
    QCOMPARE(init.inertiaEstimate, mode == 0 ? chosen(RegArea_Op, 0x090) : chosen(RegArea_Op, 0x09A));
    QCOMPARE(init.tuningMode, chosen(RegArea_Op, 0x091));
    QCOMPARE(init.mechanism, chosen(RegArea_Op, 0x095));
    // Only the low sixteen bits are compared, so a distance held as a negative number matches the
    // register's word: -10 & 0xFFFF is 0xFFF6.
    QCOMPARE(init.moveDistance & 0xFFFF, chosen(RegArea_Pn, 0x6B2));
    QCOMPARE(init.gainLevel, chosen(RegArea_Pn, 0x6B3));
    QCOMPARE(init.inertiaLevel, chosen(RegArea_Pn, 0x6B4));
    QCOMPARE(init.positioningLevel, chosen(RegArea_Pn, 0x6B5));
    QCOMPARE(init.gainSavePercent, chosen(RegArea_Pn, 0x6B6));
    QCOMPARE(init.reserved, 0);
    // Guards against taking the estimate from the other mode's register: 0x090 belongs to 21 and
    // 0x09A to 22. It is passed over for a failed start, where the estimate may be 0.
    QVERIFY(init.inertiaEstimate != (mode == 0 ? int(SimTuningV2::chosen(RegArea_Op, 0x09A))
                                                : int(SimTuningV2::chosen(RegArea_Op, 0x090))) || !ok);
}

void tst_AATTaskV2::startRequestWrites_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("21") << 0;
    QTest::newRow("22") << 1;
}

void tst_AATTaskV2::startRequestWrites()
{
    QFETCH(int, mode);
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(mode);
    Listener l;
    l.listen(task, 0);
    QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
    // Taken after the start, so that only what the request causes is compared.
    const int mark = r.mark();
    const V2::Srv_AAT_Set req = startRequest();
    // The 0 tells only that the request went out. Its outcome arrives later as an answer in the
    // listener, which is waited for before the writes are looked at.
    QCOMPARE(l.request(task, 0, req), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(0), 3000);

    // The order is part of the check: the settings come first, then the operation mode in Op
    // 0x000, and Op 0x09B last, so the drive has its settings before it is told to tune. The
    // moving distance Pn6B2 is written without the host only; 0xFFF6 is -10 in sixteen bits.
    QList<Access> expected = {{RegArea_Op, 0x09A, 1}, {RegArea_Op, 0x091, 3}, {RegArea_Op, 0x095, 1}};
    if (mode == 0)
        expected.append({RegArea_Pn, 0x6B2, 0xFFF6});
    expected += QList<Access>{{RegArea_Pn, 0x6B6, 55}, {RegArea_Pn, 0x6B3, 4}, {RegArea_Pn, 0x6B4, 2},
                              {RegArea_Pn, 0x6B5, 7}, {RegArea_Op, 0x000, mode == 0 ? 0x1201u : 0x1202u},
                              {RegArea_Op, 0x09B, 1}};
    const QList<Access> writes = accesses(*r.drive, mark, 0, true);
    QVERIFY2(writes == expected, qPrintable(describe(writes)));
    // Three Op settings, four Pn settings, then the mode and the start make 9; the moving distance
    // makes it 10.
    QCOMPARE(writes.size(), mode == 0 ? 10 : 9);
    // Finished by the handler itself, without a text.
    QCOMPARE(l.answers[0]->state, 2);
    QVERIFY(!l.answers[0]->hasText);
    // No response time is set for a start, unlike the answer to a stop request, whose time is
    // measured in stopRequest().
    QCOMPARE(l.answers[0]->responseNs, std::int64_t(0));
    QCOMPARE(r.v2->runsEntered(0), 1);

    // The drive's tuning shows in the monitor stream up to the saved gains.
    QTRY_VERIFY_WITH_TIMEOUT(!l.monitors.isEmpty() && l.monitors.last().stage == SimTuningV2::SavedStage, 15000);
    // The saved stage carries no gains of its own: each must still be the one of the last run
    // stage, with result code 0.
    const V2::Topic_AAT_Monitor last = l.monitors.last();
    QCOMPARE(last.resultCode, 0);
    QCOMPARE(quint32(last.speedLoopGain), SimTuningV2::gainAt(0x100, SimTuningV2::LastRunStage));
    QCOMPARE(quint32(last.speedIntegralTime), SimTuningV2::gainAt(0x101, SimTuningV2::LastRunStage));
    QCOMPARE(quint32(last.positionLoopGain), SimTuningV2::gainAt(0x102, SimTuningV2::LastRunStage));
    QCOMPARE(quint32(last.inertiaRatio), SimTuningV2::gainAt(0x103, SimTuningV2::LastRunStage));
    QCOMPARE(quint32(last.modelFollowingGain), SimTuningV2::gainAt(0x141, SimTuningV2::LastRunStage));
    // Several polls fall into one stage, so repeats are folded: 0, 0, 1, 1, 2 becomes 0, 1, 2. The
    // leading 0, sent before the drive began to tune, is then dropped, which leaves 1, 2.
    QList<int> stages;
    for (const auto &m : l.monitors)
        if (stages.isEmpty() || stages.last() != m.stage)
            stages.append(m.stage);
    while (!stages.isEmpty() && stages.first() == 0)
        stages.removeFirst();
    // The whole walk is expected, from stage 1 to the last run stage and then the saved one. A
    // stage that the monitor skipped or showed out of order makes the lists differ.
    QList<int> walk;
    for (int stage = 1; stage <= SimTuningV2::LastRunStage; ++stage)
        walk.append(stage);
    walk.append(SimTuningV2::SavedStage);
    QCOMPARE(stages, walk);
    // The end of the drive's tuning does not end the task: the axis stays in state 1 until it is
    // stopped.
    QCOMPARE(task->getState(0), 1);
}

// Two kinds of failure with two texts. A refused setting ends the request before the mode register
// is touched; a refused mode or start write comes after the settings and has to be undone, which
// `modeWritten` selects below.
void tst_AATTaskV2::refusedWrites_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("modeWritten");
    const QString config = QStringLiteral("配置失败!");
    const QString enter = QStringLiteral("任务进入失败!");
    QTest::newRow("21 Op 0x091") << 0 << int(RegArea_Op) << 0x091 << config << false;
    QTest::newRow("21 Pn6B2") << 0 << int(RegArea_Pn) << 0x6B2 << config << false;
    QTest::newRow("22 Pn6B5 (last)") << 1 << int(RegArea_Pn) << 0x6B5 << config << false;
    QTest::newRow("21 Op 0x000") << 0 << int(RegArea_Op) << 0x000 << enter << true;
    QTest::newRow("22 Op 0x09B") << 1 << int(RegArea_Op) << 0x09B << enter << true;
}

void tst_AATTaskV2::refusedWrites()
{
    QFETCH(int, mode);
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(bool, modeWritten);
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(mode);
    Listener l;
    l.listen(task, 1);
    QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    // Armed after startTask, so the start is not affected. The -1 stands where a value could be
    // given and leaves the refusal open to whatever the request writes.
    r.motion->refuseWrite(1, area, index, -1, Refusal::Exception);
    const int mark = r.mark();
    QCOMPARE(l.request(task, 1, startRequest()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(0), 3000);
    QCOMPARE(l.answers[0]->state, 2);
    QVERIFY(l.answers[0]->hasText);
    QCOMPARE(l.answers[0]->text, text);
    const QList<Access> writes = accesses(*r.drive, mark, 1, true);
    // The mode register tells the two failures apart: it may appear in the record only if the
    // settings went through.
    const bool opWritten = std::any_of(writes.begin(), writes.end(),
                                       [](const Access &a) { return a.area == RegArea_Op && a.index == 0x000; });
    QCOMPARE(opWritten, modeWritten);
    if (modeWritten) {
        // Every setting is attempted; a failed entry leaves no mode behind: command 0, mode 0.
        QVERIFY(writes.size() >= 3);
        // Holds for both rows of this kind, so Op 0x09B is still attempted after a refused mode
        // write, and the two clearing writes follow it.
        QCOMPARE(writes.at(writes.size() - 3).index, 0x09B);
        QCOMPARE(writes.mid(writes.size() - 2), (QList<Access>{{RegArea_Op, 0x001, 0}, {RegArea_Op, 0x000, 0}}));
        // In the Op 0x09B row the drive had taken the mode before the refusal, so this shows that
        // the clearing write reached it.
        QCOMPARE(r.drive->value(1, RegArea_Op, 0x000), 0u);
    } else {
        // Every setting after a refused one is still attempted.
        QCOMPARE(writes.last().index, 0x6B5);
    }
    // The failed request leaves the drive out of tuning but the task running, ready for another
    // request.
    QCOMPARE(r.v2->runsEntered(1), 0);
    QCOMPARE(task->getState(1), 1);
}

// A settings write answered 1.2 s late: the drive took the start, so the request is done (no
// time-out counted from the request while the drive tunes).
void tst_AATTaskV2::slowHandlerIsNoTimeOut()
{
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(0);
    Listener l;
    l.listen(task, 0);
    QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
    // One write is delayed by 1200 ms. The answer is therefore given more time here than in the
    // other tests, and must still be a plain success.
    r.motion->refuseWrite(0, RegArea_Op, 0x091, -1, Refusal::Late, 1, 1200);
    QCOMPARE(l.request(task, 0, startRequest()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(0), 5000);
    QCOMPARE(l.answers[0]->state, 2);
    QVERIFY(!l.answers[0]->hasText);
    QCOMPARE(r.v2->runsEntered(0), 1);
}

void tst_AATTaskV2::stopRequest_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("21") << 0;
    QTest::newRow("22") << 1;
}

void tst_AATTaskV2::stopRequest()
{
    QFETCH(int, mode);
    AATV2Rig r;
    // Makes each stage last fifty polls, so that the drive is still tuning when the stop request
    // arrives.
    r.v2->setPollsPerStage(50);
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(mode);
    Listener l;
    l.listen(task, 0);
    QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
    QCOMPARE(l.request(task, 0, startRequest()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(0), 3000);
    QCOMPARE(l.answers[0]->state, 2);
    const int mark = r.mark();
    // The command is the only field set: 0 asks for the stop, and the settings are not written, as
    // the list of writes below shows.
    V2::Srv_AAT_Set stop;
    stop.command = 0;
    QCOMPARE(l.request(task, 0, stop), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(1), 3000);
    // A stop is answered with a text that is present but empty, where a successful start has none.
    // The response time must lie at least 500 ms, or 500000000 ns, after the request.
    const Answer &a = *l.answers[1];
    QCOMPARE(a.state, 2);
    QVERIFY(a.hasText);
    QVERIFY(a.text.isEmpty());
    QVERIFY2(a.responseNs - a.requestNs >= std::int64_t(500) * 1000000, qPrintable(QString::number(a.responseNs - a.requestNs)));
    // A stop gives the axis back: command 0, then mode 0.
    QCOMPARE(accesses(*r.drive, mark, 0, true), (QList<Access>{{RegArea_Op, 0x001, 0}, {RegArea_Op, 0x000, 0}}));
    // The task keeps running and shows the drive's abort (before the mode is left).
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(l.monitors.cbegin(), l.monitors.cend(),
                                         [](const auto &m) { return m.stage == SimTuningV2::AbortedStage; }),
                             3000);
    QCOMPARE(task->getState(0), 1);
}

void tst_AATTaskV2::staleRequests_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("sent while stopped") << QStringLiteral("stopped");
    QTest::newRow("sent during a link loss") << QStringLiteral("link");
    QTest::newRow("axis not running, served by another axis's pump") << QStringLiteral("other");
}

// Each branch sends a start request for axis 1 while that axis is not running. Such a request must
// be answered with -1 once some axis pumps the bus, and must never start a tuning.
void tst_AATTaskV2::staleRequests()
{
    QFETCH(QString, how);
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(0);
    Listener l;
    l.listen(task, 1);
    if (how == QLatin1String("stopped")) {
        QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
        r.manager->stopTask(1, task->taskId());
        // The request may go out only when the task has really ended, or the running task could
        // still serve it as a fresh one.
        QTRY_VERIFY(!r.manager->hasRunningTask(nullptr));
        QCOMPARE(l.request(task, 1, startRequest()), 0);
        QTest::qWait(600);
        QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    } else if (how == QLatin1String("link")) {
        QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
        // State 0 is waited for before the request is sent, so the request falls into the link
        // loss. After plugging in again the start waits until nothing runs any more.
        r.node.harness->bus()->unplug(r.drive);
        QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 0, 10000);
        QCOMPARE(l.request(task, 1, startRequest()), 0);
        QVERIFY(r.plugAndWaitOnline());
        QTRY_VERIFY(!r.manager->hasRunningTask(nullptr));
        QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    } else {
        // Only axis 0 runs. Its thread pumps the bus both axes share, finds the request for axis 1
        // and has to turn it down instead of serving it.
        QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
        QCOMPARE(l.request(task, 1, startRequest()), 0);
    }
    const int mark = r.mark();
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(0), 3000);
    QCOMPARE(l.answers[0]->state, -1);
    // A write could still follow the answer, so the record is looked at only after a further wait.
    QTest::qWait(600);
    QCOMPARE(accesses(*r.drive, mark, 1, true), QList<Access>());
    QCOMPARE(r.v2->runsEntered(1), 0);

    // A request sent while the axis runs is served.
    if (how == QLatin1String("other"))
        QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    QCOMPARE(l.request(task, 1, startRequest()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(l.answered(1), 3000);
    QCOMPARE(l.answers[1]->state, 2);
    // One run in total: the second request was served and the stale one was not carried out later.
    QCOMPARE(r.v2->runsEntered(1), 1);
}

void tst_AATTaskV2::failingTuningReported()
{
    AATV2Rig r;
    // The result code is negative and has to reach the monitor message with its sign.
    r.v2->setFailure(-5, 3);
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(1);
    Listener l;
    l.listen(task, 0);
    QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
    QCOMPARE(l.request(task, 0, startRequest()), 0);
    // The failure comes by the monitor stream, since the start request is answered while the drive
    // still has its tuning ahead.
    QTRY_VERIFY_WITH_TIMEOUT(!l.monitors.isEmpty() && l.monitors.last().stage == SimTuningV2::ErrorStage, 10000);
    QCOMPARE(l.monitors.last().resultCode, -5);
}

void tst_AATTaskV2::taskStopWrites_data()
{
    QTest::addColumn<SimFault>("fault");
    QTest::newRow("answered") << SimFault::None;
    // The end is repeated until the drive confirms it: the panel shows idle only then.
    QTest::newRow("mode 0 answer lost") << SimFault::NoAnswer;
    QTest::newRow("mode 0 request lost") << SimFault::RequestLost;
}

void tst_AATTaskV2::taskStopWrites()
{
    QFETCH(SimFault, fault);
    AATV2Rig r;
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(1);
    QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    QTRY_VERIFY(r.channel(1, true).running);
    // The drive tunes with the host.
    r.drive->setValue(1, RegArea_Op, 0x000, V2::AATTask::kModeHost);
    const int mark = r.mark();
    if (fault != SimFault::None) {
        // Picks one request out of the stop: the write of 0 to the mode register of axis 1. The
        // command write before it goes through, so the fault falls on the last step. The lists are
        // tested for being empty first, as first() needs an element.
        r.drive->setFaultFilter([](const SimRequest &q) {
            quint8 axis = 0;
            uint area = 0;
            int index = -1;
            if (q.function != 0x42 || q.busAddrs.isEmpty() || q.values.isEmpty())
                return false;
            DecodeVirtualAddr(q.busAddrs.first(), axis, area, index);
            return axis == 1 && area == RegArea_Op && index == 0x000 && q.values.first() == 0;
        });
        r.drive->setFault(fault, 1);
    }
    // Declared after the rig, so it is destroyed before it, while the drive it points to still
    // exists.
    SimFaultOff off{r.drive.get()};
    // The stop reports success in the fault rows too: one lost request or answer must not show as
    // an error or leave the axis in another state.
    QCOMPARE(r.manager->stopTask(1, task->taskId()), QString());
    const QList<Access> writes = accesses(*r.drive, mark, 1, true);
    QVERIFY2(writes == (QList<Access>{{RegArea_Op, 0x001, 0}, {RegArea_Op, 0x000, 0}}), qPrintable(describe(writes)));
    QCOMPARE(r.drive->value(1, RegArea_Op, 0x000), 0u);
    QCOMPARE(task->getState(1), 0);
}

// Both axes' channel threads pump the one bus; each request is served once, on its own axis.
void tst_AATTaskV2::twoAxesPumpOneBus()
{
    AATV2Rig r;
    // Long stages, so a later round's start request can come while the drive is still tuning from
    // the round before.
    r.v2->setPollsPerStage(100);
    QVERIFY(r.startTuning());
    V2::AATTask *task = r.aat(0);
    Listener l0, l1;
    l0.listen(task, 0);
    l1.listen(task, 1);
    QCOMPARE(r.manager->startTask(0, task->taskId()), QString());
    QCOMPARE(r.manager->startTask(1, task->taskId()), QString());
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(l0.request(task, 0, startRequest()), 0);
        QCOMPARE(l1.request(task, 1, startRequest()), 0);
        // Both answers are awaited before the next round, which keeps the index of an answer equal
        // to its round.
        QTRY_VERIFY_WITH_TIMEOUT(l0.answered(round) && l1.answered(round), 5000);
        QCOMPARE(l0.answers[round]->state, 2);
        QCOMPARE(l1.answers[round]->state, 2);
    }
    // Exactly three on each axis: a request served twice, or on the wrong axis, would change one
    // of the counts.
    QCOMPARE(r.v2->runsEntered(0), 3);
    QCOMPARE(r.v2->runsEntered(1), 3);
    QTRY_VERIFY(l0.monitors.size() >= 4 && l1.monitors.size() >= 4);
}

// Each axis's three handles write their line, with the message types spelled the same on
// every compiler.
void tst_AATTaskV2::handlesLogTheirTypesWhenTheTaskGoes()
{
    AATV2Rig r;
    QVERIFY(r.startTuning());
    // Turned on only after the rig has started and just before the capture, so that little else is
    // logged. Destroying the manager then destroys the tasks and their handles, which write the
    // lines.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    LogCapture log;
    r.manager.reset();
    // Four of each kind: two tasks, without and with the host, times two axes.
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("QMsgSchedule::TopicHandle<struct V2::Topic_AAT_Init>::~TopicHandle")), 4);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("QMsgSchedule::TopicHandle<struct V2::Topic_AAT_Monitor>::~TopicHandle")),
             4);
    QCOMPARE(log.count(QtDebugMsg,
                       QStringLiteral("QMsgSchedule::ServiceHandle<struct V2::Srv_AAT_Set,class QString>::~ServiceHandle")),
             4);
}

QTEST_MAIN(tst_AATTaskV2)
#include "tst_AATTaskV2.moc"
