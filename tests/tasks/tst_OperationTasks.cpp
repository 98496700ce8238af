// The drive operation tasks against the simulated drive: the write sequences and state paths
// of multi-turn clear, alarm reset, speed and current jog, program jog, origin search and pole
// detection, seen in the drive's frame log.
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"
#include "tasks/operation/CommandTasks.h"
#include "tasks/operation/JogTasks.h"
#include "tasks/operation/OriginSearchTask.h"
#include "tasks/operation/PoleAdjustTask.h"
#include "tasks/operation/ProgJogTask.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/OperationRig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

namespace {

using OpWrite = taskrig::OpWrite;
using Writes = QList<OpWrite>;
using Refusal = SimTaskMotion::Refusal;
const QString kStartFailed = QStringLiteral("启动失败!");

// One write the drive refuses: register (operation area unless given), value (-1 any), how.
struct Refuse
{
    int index = -1;
    qint64 value = -1;
    Refusal how = Refusal::Exception;
    int area = RegArea_Op;
};

// Direction writes (2 or 3 to operation register 1) of an axis, with their drive times.
QList<SimAccess> directionWrites(const OperationRig &r, int from, int axis)
{
    QList<SimAccess> out;
    for (const SimAccess &a : r.accesses(from, RegArea_Op, 1, true))
        if (a.axis == axis && (a.value == 2 || a.value == 3))
            out.append(a);
    return out;
}

int countOf(const Writes &writes, const OpWrite &w)
{
    return int(std::count(writes.begin(), writes.end(), w));
}

// Whether the request writes `value` to operation register `index` of `axis`, first in its frame.
bool writesOp(const SimRequest &q, int axis, int index, quint32 value)
{
    if (q.function != 0x42 || q.busAddrs.isEmpty() || q.values.isEmpty())
        return false;
    quint8 a = 0;
    uint area = 0;
    int i = -1;
    DecodeVirtualAddr(q.busAddrs.first(), a, area, i);
    return a == axis && area == RegArea_Op && i == index && q.values.first() == value;
}

// Arms one fault on the `nth` request writing `value` to operation register `index` of `axis`.
void faultOn(SimDrive &drive, SimFault fault, int axis, int index, quint32 value, int nth = 1, int delayMs = 0)
{
    auto seen = std::make_shared<std::atomic<int>>(0);
    drive.setFaultFilter([=](const SimRequest &q) { return writesOp(q, axis, index, value) && ++*seen == nth; });
    drive.setFault(fault, 1, delayMs);
}

// The requests from frame `from` on that write `value` to operation register `index` of `axis`,
// lost ones included.
int requestsWriting(const SimDrive &drive, int from, int axis, int index, quint32 value)
{
    int n = 0;
    const QList<SimRequest> log = drive.frameLog();
    for (int i = from; i < log.size(); ++i)
        n += writesOp(log.at(i), axis, index, value) ? 1 : 0;
    return n;
}

QList<S_TaskMsg> collectResults(BaseTaskObj *task, int axis, QList<S_TaskMsg> *into)
{
    *into += task->takeResults(axis);
    return *into;
}

} // namespace

Q_DECLARE_METATYPE(QList<Refuse>)
Q_DECLARE_METATYPE(SimFault)

class tst_OperationTasks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void multiTurnClear_data();
    void multiTurnClear();
    void alarmReset_data();
    void alarmReset();
    void alarmResetStopOfAnIdleAxis();

    void speedJog();
    void jogLinkLoss();
    void speedJogSpeed();
    void speedJogStartRefused();
    void currentJog();
    void currentJogWrites();

    void programJogConfig();
    void programJog();
    void programJogErrorAndFailedStart();

    void originSearch();
    void originSearchStatusAndDone();
    void originSearchFailedStop();

    void poleDetection();
    void poleDetectionFailures_data();
    void poleDetectionFailures();
    void poleStopWhileDetecting();
    void poleResultOffsets_data();
    void poleResultOffsets();

    // A user's stop and start against lost and late frames.
    void stopButtonEndLost_data();
    void stopButtonEndLost();
    void stopServesGuiThread();
    void managerGoneDuringStop();
    void programJogStopOnSlowDrive_data();
    void programJogStopOnSlowDrive();
    void startGivesLinksAnswerTime();

private:
    // A new rig with the jog task `taskId` ready on axis 0 (turning forward when asked), its
    // frames so far gone to the drive.
    bool jogOnAxis0(int taskId, bool turning = false);

    std::unique_ptr<OperationRig> r;
};

bool tst_OperationTasks::jogOnAxis0(int taskId, bool turning)
{
    r.reset(new OperationRig(2));
    BaseTaskObj *task = r->startOnline() ? r->manager->getTask(taskId) : nullptr;
    if (!task || !r->manager->startTask(0, taskId).isEmpty()
        || !QTest::qWaitFor([&] { return task->getState(0) == 2; }, 10000))
        return false;
    if (turning) {
        if (auto *jog = qobject_cast<JogTask *>(task))
            jog->slot_jogSwitch_Direction(0, true, true);
        if (!QTest::qWaitFor([&] { return r->op(0, 1) == 2u; }, 10000))
            return false;
    }
    return r->flushLink();
}

void tst_OperationTasks::cleanup()
{
    if (r && r->manager)
        r->manager->stopAllTask(false);
    r.reset();
    rig::flushDeferredDeletes();
}

void tst_OperationTasks::multiTurnClear_data()
{
    QTest::addColumn<QList<Refuse>>("refusals");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<quint32>("command");

    const Writes all{{0, 0, 0x1008}, {0, 1, 2}, {0, 1, 1}, {0, 0, 0}};
    QTest::newRow("all answered") << QList<Refuse>{} << all << QString() << 0u << 1u;
    QTest::newRow("mode refused") << QList<Refuse>{{0, 0x1008}} << Writes{{0, 0, 0x1008}, {0, 0, 0}} << kStartFailed
                                  << 0u << 0u;
    // The second write refused: the mode is put back to 0.
    QTest::newRow("second write refused") << QList<Refuse>{{1, 2}} << Writes{{0, 0, 0x1008}, {0, 1, 2}, {0, 0, 0}}
                                          << kStartFailed << 0u << 0u;
    // The third write gets no answer and never takes effect: the link stays up, so the mode is
    // put back to 0 as for a refusal; the drive keeps command 2.
    QTest::newRow("third write unanswered") << QList<Refuse>{{1, 1, Refusal::NoAnswer}}
                                            << Writes{{0, 0, 0x1008}, {0, 1, 2}, {0, 1, 1}, {0, 0, 0}}
                                            << kStartFailed << 0u << 2u;
    QTest::newRow("last write refused") << QList<Refuse>{{0, 0}} << all + Writes{{0, 0, 0}} << kStartFailed << 0u
                                        << 1u;
}

void tst_OperationTasks::multiTurnClear()
{
    QFETCH(QList<Refuse>, refusals);
    QFETCH(Writes, writes);
    QFETCH(QString, answer);
    QFETCH(quint32, mode);
    QFETCH(quint32, command);
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    for (const Refuse &f : refusals)
        r->motion->refuseWrite(0, f.area, f.index, f.value, f.how);

    const int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_MultiTurnClear), answer);
    QCOMPARE(r->opWrites(from), writes);
    QCOMPARE(r->op(0, 0), mode);
    QCOMPARE(r->op(0, 1), command);
    if (answer.isEmpty())
        QTRY_COMPARE(r->states.count(0, Task_MultiTurnClear, 0), 1);
    QTest::qWait(100);
    QCOMPARE(r->states.count(0, Task_MultiTurnClear, 0), answer.isEmpty() ? 1 : 0);

    // Stopping writes nothing.
    const int beforeStop = r->mark();
    QCOMPARE(r->manager->stopTask(0, Task_MultiTurnClear), QString());
    QCOMPARE(r->opWrites(beforeStop), Writes{});
}

void tst_OperationTasks::alarmReset_data()
{
    QTest::addColumn<QList<Refuse>>("refusals");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<quint32>("alarm");
    QTest::addColumn<quint32>("mode");

    const Writes all{{1, 0, 0x2001}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}};
    QTest::newRow("reset") << QList<Refuse>{} << all << QString() << 0u << 0u;
    QTest::newRow("clearing writes refused") << QList<Refuse>{{1, 0}, {0, 0}} << all << QString() << 0u << 0x2001u;
    QTest::newRow("reset command refused") << QList<Refuse>{{1, 1}} << Writes{{1, 0, 0x2001}, {1, 1, 1}, {1, 0, 0}}
                                           << kStartFailed << 0x0A10u << 0u;
    QTest::newRow("mode refused") << QList<Refuse>{{0, 0x2001}} << Writes{{1, 0, 0x2001}, {1, 0, 0}} << kStartFailed
                                  << 0x0A10u << 0u;
}

void tst_OperationTasks::alarmReset()
{
    QFETCH(QList<Refuse>, refusals);
    QFETCH(Writes, writes);
    QFETCH(QString, answer);
    QFETCH(quint32, alarm);
    QFETCH(quint32, mode);
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    r->drive->setValue(1, RegArea_Mon, SimOperation::AlarmCode, 0x0A10);
    r->drive->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusAlarm);
    for (const Refuse &f : refusals)
        r->motion->refuseWrite(1, f.area, f.index, f.value, f.how);

    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_AlarmReset), answer);
    QCOMPARE(r->opWrites(from), writes);
    QCOMPARE(r->drive->value(1, RegArea_Mon, SimOperation::AlarmCode), alarm);
    QCOMPARE(r->op(1, 0), mode);
}

void tst_OperationTasks::alarmResetStopOfAnIdleAxis()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    const int from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_AlarmReset), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 1, 0}, {1, 0, 0}}));

    // Ending every task writes nothing to an axis that runs nothing, and ends a task mode the
    // drive holds though no task shows it.
    r->drive->setValue(0, RegArea_Op, 0, JogTask::kMode);
    const int all = r->mark();
    QCOMPARE(r->manager->stopAllTask(true), QStringList());
    const Writes w = r->opWrites(all);
    QVERIFY(countOf(w, {0, 1, 0}) >= 1);
    QVERIFY(countOf(w, {0, 0, 0}) >= 1);
    QCOMPARE(countOf(w, {1, 1, 0}) + countOf(w, {1, 0, 0}), 0);
    QCOMPARE(r->op(0, 0), 0u);
}

void tst_OperationTasks::speedJog()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *jog = r->task<JogTask>(Task_Jog);
    QVERIFY(jog);

    // The drive energises the motor only when the test lets it, so the press below comes
    // before it whatever the task's thread does meanwhile.
    r->TaskRig::op->setNeverReady(0, true);
    int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_Jog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0}, {0, 0, 0x1002}, {0, 1, 4}}));
    QCOMPARE(jog->getState(0), 1);
    // A jog button pressed before the drive reports the motor energised is ignored.
    jog->slot_jogSwitch_Direction(0, true, true);
    QCOMPARE(jog->getState(0), 1);
    QVERIFY(tasksteps::pass(r->manager.get(), Task_Jog, 0, 2));
    QCOMPARE(jog->getState(0), 1);
    r->TaskRig::op->setNeverReady(0, false);
    r->drive->setValue(0, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusRun);
    // Ready on the task's own status read; the ignored press left no direction behind.
    QTRY_COMPARE_WITH_TIMEOUT(jog->getState(0), 2, 5000);

    // Releasing in state 2 writes nothing, over whole steps.
    from = r->mark();
    jog->slot_jogSwitch_Direction(0, false, false);
    QVERIFY(tasksteps::pass(r->manager.get(), Task_Jog, 0, 2));
    QCOMPARE(r->opWrites(from), Writes{});

    // Held forward: 2 every period until released. Counted against the run steps: the press
    // writes once, then at most one write a step (a step may be under way at either end).
    from = r->mark();
    const int stepsAtPress = tasksteps::completed(r->manager.get(), Task_Jog, 0);
    QVERIFY(stepsAtPress >= 0);
    jog->slot_jogSwitch_Direction(0, true, true);
    QCOMPARE(jog->getState(0), 3);
    QTRY_VERIFY_WITH_TIMEOUT(directionWrites(*r, from, 0).size() >= 6, 30000);
    const QList<SimAccess> held = directionWrites(*r, from, 0);
    QVERIFY(tasksteps::pass(r->manager.get(), Task_Jog, 0, 1)); // the step under way ends
    const int steps = tasksteps::completed(r->manager.get(), Task_Jog, 0) - stepsAtPress;
    for (int i = 1; i < held.size(); ++i)
        QCOMPARE(held.at(i).value, 2u);
    QVERIFY2(held.size() <= steps + 1, qPrintable(QStringLiteral("%1 writes in %2 steps").arg(held.size()).arg(steps)));

    // Turning to reverse needs no stop in between.
    from = r->mark();
    jog->slot_jogSwitch_Direction(0, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(!directionWrites(*r, from, 0).isEmpty(), 30000);
    QCOMPARE(directionWrites(*r, from, 0).first().value, 3u);
    QCOMPARE(countOf(r->opWrites(from), {0, 1, 0}), 0);

    // Released: one stop, then nothing more.
    from = r->mark();
    jog->slot_jogSwitch_Direction(0, false, false);
    QCOMPARE(jog->getState(0), 2);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(r->opWrites(from), {0, 1, 0}), 1, 30000);
    const int released = r->mark();
    QVERIFY(tasksteps::pass(r->manager.get(), Task_Jog, 0, 3));
    QCOMPARE(directionWrites(*r, released, 0).size(), 0);

    from = r->mark();
    QCOMPARE(r->manager->stopTask(0, Task_Jog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0}}));
    QCOMPARE(jog->getState(0), 0);
    QCOMPARE(r->drive->value(0, RegArea_Mon, SimOperation::ServoStatus), quint32(SimOperation::StatusBaseBlock));
}

void tst_OperationTasks::jogLinkLoss()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *jog = r->task<JogTask>(Task_Jog);
    QCOMPARE(r->manager->startTask(1, Task_Jog), QString());
    QTRY_COMPARE_WITH_TIMEOUT(jog->getState(1), 2, 5000);
    jog->slot_jogSwitch_Direction(1, true, true);
    const int zeros = r->states.count(1, Task_Jog, 0);
    const int from = r->mark();
    r->node.harness->bus()->unplug(r->drive);
    QTRY_COMPARE_WITH_TIMEOUT(r->states.count(1, Task_Jog, 0), zeros + 1, 5000);
    QCOMPARE(jog->getState(1), 0);
    QTRY_COMPARE(r->channel(1).task, int(Task_Idle));
    // Nothing but what was on its way when the drive went: no stop writes.
    for (const OpWrite &w : r->opWrites(from))
        QVERIFY2(w.index == 1 && w.value == 2, qPrintable(taskrig::describe(w)));
}

void tst_OperationTasks::speedJogSpeed()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *jog = r->task<JogTask>(Task_Jog);
    const int from = r->mark();
    jog->slot_setSpeed(1, 1234);
    QTRY_COMPARE(r->drive->value(1, RegArea_Pn, JogTask::kSpeedRegister), 1234u);
    const QList<SimAccess> writes = r->accesses(from, RegArea_PnEEPROM, JogTask::kSpeedRegister, true);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().axis, 1);
    // Read back through the RAM address so the register model shows it.
    RegisterCell *cell = r->node.model()->getRegisterCell(1, RegArea_Pn, JogTask::kSpeedRegister);
    QVERIFY(cell);
    QTRY_COMPARE(cell->getRegValue(0), 1234u);
    QCOMPARE(r->accesses(from, RegArea_Pn, JogTask::kSpeedRegister, false).size(), 1);
}

void tst_OperationTasks::speedJogStartRefused()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    r->motion->refuseWrite(1, RegArea_Op, 1, 4, Refusal::Exception);
    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_Jog), kStartFailed);
    // The drive is not left in the jog mode.
    QCOMPARE(r->opWrites(from), (Writes{{1, 0, 0}, {1, 0, 0x1002}, {1, 1, 4}, {1, 0, 0}}));
    QCOMPARE(r->op(1, 0), 0u);
    QCOMPARE(r->task<JogTask>(Task_Jog)->getState(1), 0);
    QCOMPARE(r->channel(1).task, int(Task_Idle));
}

void tst_OperationTasks::currentJog()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *cjog = r->task<CJogTask>(Task_CurrentJog);
    QVERIFY(cjog);
    r->drive->setValue(1, RegArea_Pn, CJogTask::kCurrentRegister, 30);
    r->drive->setValue(1, RegArea_Pn, CJogTask::kAngleRegister, 90);

    int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_CurrentJog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 0, 0}, {1, 0, 0x1082}, {1, 1, 4}}));
    QCOMPARE(r->accesses(from, RegArea_PnEEPROM, CJogTask::kCurrentRegister, false).size(), 1);
    const QList<S_TaskMsg> started = cjog->takeResults(1);
    QCOMPARE(started.size(), 2);
    QCOMPARE(started.at(0).type, 3);
    QCOMPARE(started.at(0).value.toUInt(), 30u);
    QCOMPARE(started.at(1).type, 4);
    QCOMPARE(started.at(1).value.toUInt(), 90u);
    QCOMPARE(cjog->getState(1), 1);
    QTRY_COMPARE_WITH_TIMEOUT(cjog->getState(1), 2, 5000);

    from = r->mark();
    cjog->pushCommand(1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(cjog->getState(1), 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(directionWrites(*r, from, 1).size() >= 2, 30000);
    for (const SimAccess &a : directionWrites(*r, from, 1))
        QCOMPARE(a.value, 3u);

    // The motor is no longer energised: back to 1, and the direction is no longer repeated.
    r->drive->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusBaseBlock);
    QTRY_COMPARE_WITH_TIMEOUT(cjog->getState(1), 1, 3000);
    from = r->mark();
    QTest::qWait(1100);
    QCOMPARE(directionWrites(*r, from, 1).size(), 0);

    // Jog and stop taken in one period: stop written, ready again.
    r->drive->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusRun);
    QTRY_COMPARE_WITH_TIMEOUT(cjog->getState(1), 2, 3000);
    from = r->mark();
    cjog->pushCommand(1, 0);
    cjog->pushCommand(1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(r->opWrites(from), {1, 1, 0}), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(cjog->getState(1), 2, 30000);
    // Ready again: no more direction writes.
    const int stopped = r->mark();
    QTest::qWait(1100);
    QCOMPARE(directionWrites(*r, stopped, 1).size(), 0);
    QCOMPARE(cjog->getState(1), 2);

    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_CurrentJog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 0, 0}}));
    QCOMPARE(cjog->getState(1), 0);
}

void tst_OperationTasks::currentJogWrites()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *cjog = r->task<CJogTask>(Task_CurrentJog);
    QCOMPARE(r->manager->startTask(0, Task_CurrentJog), QString());
    cjog->takeResults(0);
    r->motion->refuseWrite(0, RegArea_PnEEPROM, CJogTask::kCurrentRegister, -1, Refusal::Exception);
    r->drive->setValue(0, RegArea_Pn, CJogTask::kCurrentRegister, 7);
    cjog->pushCommand(0, 3, 50u);
    cjog->pushCommand(0, 4, 120u);
    QTRY_COMPARE_WITH_TIMEOUT(r->drive->value(0, RegArea_Pn, CJogTask::kAngleRegister), 120u, 3000);
    QList<S_TaskMsg> results;
    QTRY_COMPARE_WITH_TIMEOUT(collectResults(cjog, 0, &results).size(), 1, 3000);
    QTest::qWait(600);
    collectResults(cjog, 0, &results);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().type, 5);
    QCOMPARE(results.first().value.toString(), QStringLiteral("电流写入失败!"));
    QCOMPARE(r->drive->value(0, RegArea_Pn, CJogTask::kCurrentRegister), 7u);
}

void tst_OperationTasks::programJogConfig()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *prog = r->task<ProgJogTask>(Task_ProgramJog);
    QVERIFY(prog);
    QSignalSpy refreshed(prog, &ProgJogTask::signal_reflashConfig);

    const int from = r->mark();
    QVERIFY(prog->writeConfig(1, 32768, 500, 100, 100, 2, 1));
    QMap<int, quint32> written;
    for (const SimAccess &a : r->drive->accessesSince(from))
        if (a.write) {
            QCOMPARE(a.area, int(RegArea_PnEEPROM));
            QCOMPARE(a.axis, 1);
            written.insert(a.index, a.value);
        }
    const QMap<int, quint32> expected{{0x530, 1}, {0x531, 32768}, {0x533, 500}, {0x534, 100}, {0x535, 100}, {0x536, 2}};
    QCOMPARE(written, expected);

    QTRY_VERIFY(refreshed.count() > 0);
    for (const QList<QVariant> &args : qAsConst(refreshed))
        QCOMPARE(args.at(0).toInt(), 1);
    bool ok = false;
    QTRY_COMPARE(prog->getConfig(1, &ok).distance, 32768);
    const S_ProgJogConfig c = prog->getConfig(1, &ok);
    QVERIFY(ok);
    QCOMPARE(c.mode, 1);
    QCOMPARE(c.speed, 500);
    QCOMPARE(c.accTime, 100);
    QCOMPARE(c.waitTime, 100);
    QCOMPARE(c.moveCount, 2);
    QCOMPARE(prog->getConfig(5, &ok).distance, 0);
    QVERIFY(!ok);

    // A refused write is a failure even though the read-back works.
    r->motion->refuseWrite(1, RegArea_PnEEPROM, 0x533, -1, Refusal::Exception);
    QVERIFY(!prog->writeConfig(1, 1000, 600, 100, 100, 2, 1));

    // A window's request reads all six once, and the answers refresh the copy.
    r->drive->setValue(0, RegArea_Pn, 0x535, 77);
    const int read = r->mark();
    prog->readConfig(0);
    QTRY_COMPARE(prog->getConfig(0).waitTime, 77);
    for (int index : ProgJogTask::paramRegisters())
        QCOMPARE(r->accesses(read, RegArea_Pn, index, false).size(), 1);
}

void tst_OperationTasks::programJog()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *prog = r->task<ProgJogTask>(Task_ProgramJog);
    // The program runs until the test has seen what it needs of the run, then ends by itself.
    r->motion->setProgramRunMs(60000);
    QVERIFY(prog->writeConfig(0, 10000, 500, 100, 100, 1, 3));

    int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_ProgramJog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0x1004}, {0, 1, 4}}));
    // The enable follows the mode after the settling wait (bench_optasks measures it).
    QCOMPARE(prog->getState(0), 5);
    QCOMPARE(prog->getConfig(0).state, 5);

    // Pattern 3 is odd: the run code is 3, repeated while the drive runs; then finished.
    from = r->mark();
    prog->pushCommand(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(0), 1, 30000);
    // The run code is repeated while the drive runs.
    QTRY_VERIFY_WITH_TIMEOUT(directionWrites(*r, from, 0).size() >= 2, 30000);
    r->motion->setProgramRunMs(0);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(0), 2, 30000);
    const QList<SimAccess> runs = directionWrites(*r, from, 0);
    for (const SimAccess &a : runs)
        QCOMPARE(a.value, 3u);

    // Pattern 0, endless: run code 2 until the stop command, which writes 0 and gives 2.
    QVERIFY(prog->writeConfig(0, 10000, 500, 100, 100, 0, 0));
    from = r->mark();
    prog->pushCommand(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(0), 1, 30000);
    QCOMPARE(directionWrites(*r, from, 0).first().value, 2u);
    const int stopFrom = r->mark();
    prog->pushCommand(0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(0), 2, 30000);
    QVERIFY(countOf(r->opWrites(stopFrom), {0, 1, 0}) >= 1);
    QCOMPARE(r->drive->value(0, RegArea_Op, SimTaskMotion::ProgramStatus), 2u);

    from = r->mark();
    QCOMPARE(r->manager->stopTask(0, Task_ProgramJog), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}}));
    QCOMPARE(prog->getState(0), 0);
    QCOMPARE(prog->getConfig(0).state, 0);
}

void tst_OperationTasks::programJogErrorAndFailedStart()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *prog = r->task<ProgJogTask>(Task_ProgramJog);

    // A drive error ends in 3; commands are then dropped.
    r->motion->setProgramError(true);
    QCOMPARE(r->manager->startTask(1, Task_ProgramJog), QString());
    prog->pushCommand(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(1), 3, 3000);
    int from = r->mark();
    prog->pushCommand(1, 0);
    QTest::qWait(1100);
    QCOMPARE(directionWrites(*r, from, 1).size(), 0);
    QCOMPARE(r->manager->stopTask(1, Task_ProgramJog), QString());
    QTRY_COMPARE(r->channel(1).task, int(Task_Idle));

    // A refused mode write is a failed start: no enable, command 0 and mode 0 back, no thread,
    // the channel stays free for the next start.
    r->motion->setProgramError(false);
    r->motion->refuseWrite(1, RegArea_Op, 0, 0x1004, Refusal::Exception);
    from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_ProgramJog), QStringLiteral("启动失败!"));
    QCOMPARE(prog->getState(1), 0);
    QCOMPARE(countOf(r->opWrites(from), {1, 1, 4}), 0);
    QCOMPARE(countOf(r->opWrites(from), {1, 1, 0}), 1);
    QCOMPARE(countOf(r->opWrites(from), {1, 0, 0}), 1);
    QCOMPARE(r->channel(1).task, int(Task_Idle));
    QVERIFY(!r->manager->isTaskRunning(1, Task_ProgramJog));
    QCOMPARE(r->manager->startTask(1, Task_ProgramJog), QString());
    QCOMPARE(prog->getState(1), 5);
}

void tst_OperationTasks::originSearch()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *search = r->task<OriginSearchTask>(Task_OriginSearch);
    QVERIFY(search);
    r->motion->setOriginSearchMs(700);

    // A servo-on command left from before the start is not carried out.
    search->pushCommand(0, 0, 1);
    int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_OriginSearch), QString());
    QCOMPARE(search->getState(0), 1);
    // A servo-off command in state 1 is taken and dropped.
    search->pushCommand(0, 0, 0);
    QTest::qWait(700);
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0x1003}}));
    QCOMPARE(search->getState(0), 1);

    from = r->mark();
    search->pushCommand(0, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(0), 2, 3000);
    QTest::qWait(700);
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 4}}));
    // A servo-on command in state 2 is taken and dropped.
    from = r->mark();
    search->pushCommand(0, 0, 1);
    QTest::qWait(700);
    QCOMPARE(r->opWrites(from), Writes{});

    from = r->mark();
    search->pushCommand(0, 2);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(0), 3, 4000);
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 3}}));
    // Finished: a further search command stays unhandled.
    from = r->mark();
    search->pushCommand(0, 1);
    QTest::qWait(700);
    QCOMPARE(r->opWrites(from), Writes{});

    from = r->mark();
    QCOMPARE(r->manager->stopTask(0, Task_OriginSearch), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}, {0, 0, 0}}));
    QCOMPARE(search->getState(0), 0);
}

void tst_OperationTasks::originSearchStatusAndDone()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *search = r->task<OriginSearchTask>(Task_OriginSearch);
    r->motion->setOriginSearchMs(60000);
    QCOMPARE(r->manager->startTask(1, Task_OriginSearch), QString());
    search->pushCommand(1, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(1), 2, 3000);

    // The motor leaves RUN: back to 1.
    r->drive->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusBaseBlock);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(1), 1, 3000);
    r->drive->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusRun);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(1), 2, 3000);

    // The done register wins over a queued search command, which is not sent.
    const int from = r->mark();
    r->drive->setValue(1, RegArea_Op, OriginSearchTask::kDoneRegister, 1);
    search->pushCommand(1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(search->getState(1), 3, 3000);
    QTest::qWait(400);
    QCOMPARE(r->opWrites(from), Writes{});
}

void tst_OperationTasks::originSearchFailedStop()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *search = r->task<OriginSearchTask>(Task_OriginSearch);
    QCOMPARE(r->manager->startTask(0, Task_OriginSearch), QString());
    r->motion->refuseWrite(0, RegArea_Op, 1, 0, Refusal::Exception);
    const int from = r->mark();
    r->manager->stopTask(0, Task_OriginSearch);
    // The mode write waits for a good command write; the state stays.
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}}));
    QCOMPARE(search->getState(0), 1);
}

void tst_OperationTasks::poleDetection()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *pole = r->task<PoleAdjustTask>(Task_PoleDetection);
    QVERIFY(pole);
    r->drive->setValue(0, RegArea_Mon, SimTaskMotion::PolePhase, 3650);
    r->motion->setPoleDetection(1200, 4500, 0);

    int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_PoleDetection), QString());
    QCOMPARE(r->accesses(from, RegArea_Mon, SimTaskMotion::PolePhase, false).size(), 1);
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0x1080}}));
    RegisterCell *phase = pole->phaseCell(0);
    QVERIFY(phase);
    QCOMPARE(phase->getSnapshotSize(), 1);
    QCOMPARE(phase->getSnapshot(0).getRegValue(), 3650u);

    QTRY_COMPARE_WITH_TIMEOUT(pole->getState(0), 7, 6000);
    // The announcements arrive queued.
    QTRY_COMPARE(r->states.count(0, Task_PoleDetection, 7), 1);
    for (int state : {2, 3, 4, 5, 7})
        QCOMPARE(r->states.count(0, Task_PoleDetection, state), 1);
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0x1080}, {0, 1, 1}}));

    const QList<S_TaskMsg> results = pole->takeResults(0);
    QVERIFY(results.size() >= 3);
    QCOMPARE(results.first().value.toString(), phase->getSnapshot(0).getRegText());
    for (const S_TaskMsg &m : results)
        QCOMPARE(m.type, 0);
    QCOMPARE(results.last().value.toUInt(), 4500u);
    for (int i = 1; i < results.size() - 1; ++i) {
        const uint v = results.at(i).value.toUInt();
        QVERIFY2(v >= 3650 && v <= 4500, "phases while detecting lie on the way");
    }

    // The window stops the task, then the result step asks for confirmation.
    from = r->mark();
    QCOMPARE(r->manager->stopTask(0, Task_PoleDetection), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}, {0, 0, 0}}));
    QCOMPARE(pole->getState(0), 0);

    DialogAnswers answers;
    QString before, after;
    answers.onExec = [&](QDialog *d) {
        auto *w = qobject_cast<PoleAdjustResultWidget *>(d);
        before = w ? w->beforeText() : QString();
        after = w ? w->afterText() : QString();
        return d->windowTitle() == QStringLiteral("磁极检测结果") ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    from = r->mark();
    QVERIFY(pole->uiSaveRunResult(0));
    QCOMPARE(before, QStringLiteral("5"));
    QCOMPARE(after, QStringLiteral("85"));
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 7}}));

    answers.onExec = [](QDialog *) { return int(QDialog::Rejected); };
    from = r->mark();
    QVERIFY(!pole->uiSaveRunResult(0));
    QCOMPARE(r->opWrites(from), Writes{});
    QCOMPARE(answers.execs, 2);
}

void tst_OperationTasks::poleDetectionFailures_data()
{
    QTest::addColumn<QList<Refuse>>("refusals");
    QTest::addColumn<quint32>("alarm");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Writes>("writes");

    QTest::newRow("alarm after detection") << QList<Refuse>{} << 0x0A10u << QString()
                                           << Writes{{1, 0, 0x1080}, {1, 1, 1}};
    // The start command's answer is waited for 100 ms; a later one is settled by the drive.
    QTest::newRow("start command late") << QList<Refuse>{{1, 1, Refusal::Late}} << 0u << QString()
                                        << Writes{{1, 0, 0x1080}, {1, 1, 1}};
    QTest::newRow("mode refused") << QList<Refuse>{{0, 0x1080}} << 0u << kStartFailed
                                  << Writes{{1, 0, 0x1080}, {1, 0, 0}};
}

void tst_OperationTasks::poleDetectionFailures()
{
    QFETCH(QList<Refuse>, refusals);
    QFETCH(quint32, alarm);
    QFETCH(QString, answer);
    QFETCH(Writes, writes);
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *pole = r->task<PoleAdjustTask>(Task_PoleDetection);
    r->motion->setPoleDetection(300, 1800, alarm);
    for (const Refuse &f : refusals)
        r->motion->refuseWrite(1, f.area, f.index, f.value, f.how, 1, 400);

    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_PoleDetection), answer);
    const bool late = !refusals.isEmpty() && refusals.first().how == Refusal::Late;
    if (late) {
        // A command that left the host started the detection, and the read-back says so: the
        // detection goes on to its result. One the host could not send in its 100 ms is never
        // sent (a motion command late from the host is better never sent): the start fails.
        QTRY_VERIFY_WITH_TIMEOUT(pole->getState(1) == 7 || pole->getState(1) == 6, 5000);
        Writes expected = writes;
        if (r->opWrites(from).size() < expected.size()) {
            expected.removeLast();
            QCOMPARE(pole->getState(1), 6);
        } else {
            QCOMPARE(pole->getState(1), 7);
            QCOMPARE(r->states.count(1, Task_PoleDetection, 6), 0);
        }
        QCOMPARE(r->opWrites(from), expected);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(pole->getState(1), 6, 5000);
    QTest::qWait(700);
    QCOMPARE(pole->getState(1), 6);
    QCOMPARE(r->states.count(1, Task_PoleDetection, 7), 0);
    QCOMPARE(r->opWrites(from), writes);
    if (alarm != 0) {
        // No final phase after an alarm: the last result is a phase on the way.
        const QList<S_TaskMsg> results = pole->takeResults(1);
        QVERIFY(!results.isEmpty());
        QCOMPARE(r->states.count(1, Task_PoleDetection, 5), 1);
    }
}

void tst_OperationTasks::poleStopWhileDetecting()
{
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *pole = r->task<PoleAdjustTask>(Task_PoleDetection);
    r->motion->setPoleDetection(60000, 100, 0);
    QCOMPARE(r->manager->startTask(0, Task_PoleDetection), QString());
    QTRY_COMPARE_WITH_TIMEOUT(pole->getState(0), 4, 3000);
    // Still detecting: one phase value per period (300 ms), never more, however late the
    // host runs the task's steps.
    pole->takeResults(0);
    QElapsedTimer clock;
    clock.start();
    int phases = 0;
    QTRY_VERIFY_WITH_TIMEOUT((phases += pole->takeResults(0).size()) >= 2, 20000);
    const qint64 periods = clock.elapsed() / 300;
    QVERIFY2(phases <= periods + 2, qPrintable(QStringLiteral("%1 phases in %2 periods").arg(phases).arg(periods)));
    QCOMPARE(pole->getState(0), 4);

    const int from = r->mark();
    const int zeros = r->states.count(0, Task_PoleDetection, 0);
    QCOMPARE(r->manager->stopTask(0, Task_PoleDetection), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}, {0, 0, 0}}));
    QTRY_COMPARE(r->states.count(0, Task_PoleDetection, 0), zeros + 1);
}

void tst_OperationTasks::poleResultOffsets_data()
{
    QTest::addColumn<bool>("hasSnapshot");
    QTest::addColumn<double>("snapshot");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");

    QTest::newRow("reduced once") << true << 3650.0 << 4500.0 << 5.0 << 85.0;
    QTest::newRow("no snapshot") << false << 0.0 << 0.0 << -9999.0 << 279.0;
    QTest::newRow("360 stays") << true << 3600.0 << 3600.0 << 360.0 << 0.0;
    QTest::newRow("negative stays") << true << 900.0 << 0.0 << 90.0 << -90.0;
    QTest::newRow("reduced twice") << true << 7300.0 << 100.0 << 10.0 << -720.0;
}

void tst_OperationTasks::poleResultOffsets()
{
    QFETCH(bool, hasSnapshot);
    QFETCH(double, snapshot);
    QFETCH(double, current);
    QFETCH(double, before);
    QFETCH(double, after);
    double b = 0, a = 0;
    PoleAdjustResultWidget::phaseOffsets(hasSnapshot, snapshot, current, &b, &a);
    QCOMPARE(b, before);
    QCOMPARE(a, after);
}

QTEST_MAIN(tst_OperationTasks)
void tst_OperationTasks::stopButtonEndLost_data()
{
    QTest::addColumn<int>("taskId");
    QTest::addColumn<bool>("turning");
    QTest::addColumn<int>("lostIndex"); // the operation register whose end write is lost
    QTest::addColumn<SimFault>("fault");
    for (const auto &[fault, how] : {std::pair{SimFault::NoAnswer, "answer lost"}, {SimFault::RequestLost, "request lost"}}) {
        QTest::addRow("speed jog ready, mode 0 %s", how) << int(Task_Jog) << false << 0 << fault;
        QTest::addRow("current jog ready, mode 0 %s", how) << int(Task_CurrentJog) << false << 0 << fault;
        QTest::addRow("speed jog turning, command 0 %s", how) << int(Task_Jog) << true << 1 << fault;
        QTest::addRow("speed jog turning, mode 0 %s", how) << int(Task_Jog) << true << 0 << fault;
    }
}

void tst_OperationTasks::stopButtonEndLost()
{
    QFETCH(int, taskId);
    QFETCH(bool, turning);
    QFETCH(int, lostIndex);
    QFETCH(SimFault, fault);
    QVERIFY(jogOnAxis0(taskId, turning));
    BaseTaskObj *task = r->manager->getTask(taskId);

    faultOn(*r->drive, fault, 0, lostIndex, 0);
    SimFaultOff off{r->drive.get()};
    const int from = r->mark();
    // As the window's button does.
    QCOMPARE(task->stopTask(0), QString());
    // The loss met the stop, which went on until the drive confirmed the end.
    QVERIFY(requestsWriting(*r->drive, from, 0, lostIndex, 0) >= 1);
    if (fault == SimFault::RequestLost)
        QVERIFY(requestsWriting(*r->drive, from, 0, lostIndex, 0) >= 2);
    QCOMPARE(task->getState(0), 0);
    QCOMPARE(r->op(0, 0), 0u);
    // A ready axis ends by its mode alone; a turning one had its command ended first.
    if (turning)
        QCOMPARE(r->op(0, 1), 0u);
    QCOMPARE(r->drive->value(0, RegArea_Mon, SimOperation::ServoStatus), quint32(SimOperation::StatusBaseBlock));
}

void tst_OperationTasks::stopServesGuiThread()
{
    QVERIFY(jogOnAxis0(Task_Jog));
    auto *jog = r->task<JogTask>(Task_Jog);

    // The mode-0 request is lost: the stop waits at least an answer time (half a second) for
    // the drive, then reads back and writes again.
    faultOn(*r->drive, SimFault::RequestLost, 0, 0, 0);
    SimFaultOff off{r->drive.get()};

    // A timer of the GUI thread, as a window's refresh: it ticks while the stop waits, and what
    // it asks meanwhile (a start, the same stop again) starts nothing.
    int ticks = 0;
    QString startMeanwhile = QStringLiteral("not asked");
    QString stopAgain = QStringLiteral("not asked");
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            startMeanwhile = r->manager->startTask(1, Task_Jog);
            stopAgain = jog->stopTask(0);
        }
    });
    const int from = r->mark();
    tick.start();
    const QString told = jog->stopTask(0);
    const int ticksDuringStop = ticks;
    tick.stop();

    QCOMPARE(told, QString());
    QCOMPARE(jog->getState(0), 0);
    QCOMPARE(r->op(0, 0), 0u);
    QVERIFY(requestsWriting(*r->drive, from, 0, 0, 0) >= 2);
    // The stop waited a lost request's answer time and more: the timer kept ticking.
    QVERIFY2(ticksDuringStop >= 3, qPrintable(QStringLiteral("%1 ticks").arg(ticksDuringStop)));
    QCOMPARE(startMeanwhile, QStringLiteral("设备正在停止任务，不可启动任务!"));
    QCOMPARE(stopAgain, QString());
    QCOMPARE(countOf(r->opWrites(from), {1, 0, 0x1002}), 0);
    // Over, a start goes again.
    QCOMPARE(r->manager->startTask(1, Task_Jog), QString());
}

void tst_OperationTasks::managerGoneDuringStop()
{
    QVERIFY(jogOnAxis0(Task_Jog));
    const QPointer<JogTask> jog = r->task<JogTask>(Task_Jog);
    faultOn(*r->drive, SimFault::RequestLost, 0, 0, 0);
    SimFaultOff off{r->drive.get()};
    // A close that deletes the manager while its stop waits on the drive: it waits for the
    // stop's work, and the stop answers without touching what went.
    bool deleted = false;
    QTimer::singleShot(20, [&] {
        r->manager.reset();
        deleted = true;
    });
    // As the window's button does.
    const QString told = jog->stopTask(0);
    QVERIFY(deleted);
    QVERIFY(!jog);
    QCOMPARE(told, QString());
    // The end went to the drive before the manager went.
    QCOMPARE(r->op(0, 0), 0u);
}

void tst_OperationTasks::programJogStopOnSlowDrive_data()
{
    QTest::addColumn<int>("lostIndex");
    QTest::addColumn<int>("nth");
    QTest::addColumn<SimFault>("fault");
    QTest::newRow("first command 0 answer lost") << 1 << 1 << SimFault::NoAnswer;
    QTest::newRow("last mode 0 answer lost") << 0 << 2 << SimFault::NoAnswer;
    QTest::newRow("first mode 0 request lost") << 0 << 1 << SimFault::RequestLost;
}

void tst_OperationTasks::programJogStopOnSlowDrive()
{
    QFETCH(int, lostIndex);
    QFETCH(int, nth);
    QFETCH(SimFault, fault);
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *prog = r->task<ProgJogTask>(Task_ProgramJog);
    r->motion->setProgramRunMs(600000);
    QCOMPARE(r->manager->startTask(0, Task_ProgramJog), QString());
    prog->pushCommand(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(prog->getState(0), 1, 10000);
    // A drive answering every frame in 200 ms while the monitor polls both axes.
    for (int axis = 0; axis < 2; ++axis)
        r->watch()->slot_feedbackHightFreq(axis, true);
    r->drive->setLatencyMs(200);
    // The link has learnt the drive's pace.
    QTRY_VERIFY_WITH_TIMEOUT(r->node.commu->actionAnswerMs() >= 4 * 150, 20000);
    QVERIFY(r->flushLink());

    faultOn(*r->drive, fault, 0, lostIndex, 0, nth);
    SimFaultOff off{r->drive.get()};
    const int from = r->mark();
    QCOMPARE(prog->stopTask(0), QString());
    QVERIFY(requestsWriting(*r->drive, from, 0, lostIndex, 0) >= nth);
    QCOMPARE(prog->getState(0), 0);
    QCOMPARE(r->op(0, 0), 0u);
    QCOMPARE(r->op(0, 1), 0u);
}

void tst_OperationTasks::startGivesLinksAnswerTime()
{
    FrameLedger::setEnabled(true);
    FrameLedger::clear();
    struct LedgerOff
    {
        ~LedgerOff() { FrameLedger::setEnabled(false); }
    } ledgerOff;
    r.reset(new OperationRig(2));
    QVERIFY(r->startOnline());
    auto *jog = r->task<JogTask>(Task_Jog);
    QVERIFY(r->flushLink());
    // The mode write is answered 3 s late, past any answer time of this link but inside an
    // operation write's own 5 s.
    auto serial = std::make_shared<std::atomic<quint64>>(0);
    r->drive->setFaultFilter([serial](const SimRequest &q) {
        if (!writesOp(q, 0, 0, 0x1002))
            return false;
        serial->store(q.hostSerial);
        return true;
    });
    r->drive->setFault(SimFault::LateAnswer, 1, 3000);
    SimFaultOff off{r->drive.get()};
    // Straight to the manager, as a window's start reaches it: the waited calls get the link's
    // answer time, and the start settles the unanswered mode by reading it back.
    QCOMPARE(r->manager->startTask(0, Task_Jog), QString());
    QVERIFY(serial->load() != 0);
    const FrameLedger::Entry mode = FrameLedger::entry(serial->load());
    QVERIFY(mode.serial != 0);
    // Timed out after the link's answer time (its late answer may have come since).
    QVERIFY2(mode.outcome == RequestOutcome::Unknown || mode.lateAnswer, "the start waited for the late answer");
    QCOMPARE(r->op(0, 0), 0x1002u);
    QTRY_COMPARE_WITH_TIMEOUT(jog->getState(0), 2, 10000);
}

#include "tst_OperationTasks.moc"
