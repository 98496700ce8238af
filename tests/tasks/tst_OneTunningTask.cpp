// The one-parameter tuning task against the simulated drive's one-parameter mode: run
// condition, configuration, the detection and gain-setting cycles, dropped commands, failed
// writes, the status record and its lock, stop and the result dialog.
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/onetune/OneTunningTask.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/TuningRig.h"

#include <QGroupBox>
#include <QTreeWidget>

#include <future>

namespace {

using OpWrite = taskrig::OpWrite;
using Writes = QList<OpWrite>;
using Refusal = SimTaskMotion::Refusal;
using tuningrig::describe;

// Keeps the order of the remaining writes and looks only at the register index, whatever the axis
// or value. An index of -1 matches no register, so such a call returns the whole list.
Writes without(const Writes &writes, int index)
{
    Writes out;
    for (const OpWrite &w : writes)
        if (w.index != index)
            out.append(w);
    return out;
}

} // namespace

// Each test that needs a drive builds its own rig, and cleanup() tears it down again. Most then
// push commands by number to the task and judge the outcome from three sides: the task's state,
// its queued results and the drive's access log counted from a mark.
class tst_OneTunningTask : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void texts_data();
    void texts();
    void runCondition_data();
    void runCondition();
    void configuration_data();
    void configuration();
    void cycles_data();
    void cycles();
    void writeButtonTakesThreePeriods();
    void commandsDuringCycleDropped();
    void failedCommands_data();
    void failedCommands();
    void statusLockMiss();
    void stopResetsStatus_data();
    void stopResetsStatus();
    void resultDialog();

private:
    // Owns the manager and with it the task objects, so a task pointer from started() is dead once
    // this is reset.
    std::unique_ptr<TuningRig> r;
    // In the script the first value is the completion outcome, the fourth the notch stage and the
    // fifth that stage's result, as cycles() fills them. The default therefore completes with 0
    // and reports result 1 for stage 1.
    OneTunningTask *started(int axis, const SimAutoTuning::Script &script = {0, 1, 0, 1, 1});
    void underAxisLock(OneTunningTask *task, int axis, const std::function<void()> &f);
    int reads(int from, int index) const { return r->accesses(from, RegArea_Op, index, false).size(); }
};

// Runs after every test function and data row, including ones that failed half way, so it can't
// assume a rig or a manager exists; texts() never builds one.
void tst_OneTunningTask::cleanup()
{
    // Tasks are ended while the simulated drive is still there to answer them; resetting the rig
    // first would leave them nothing to talk to.
    if (r && r->manager)
        r->manager->stopAllTask(false);
    r.reset();
    rig::flushDeferredDeletes();
}

// Returns null on any failed step instead of asserting, because a QVERIFY in a helper would only
// leave the helper. Callers must check the pointer themselves.
OneTunningTask *tst_OneTunningTask::started(int axis, const SimAutoTuning::Script &script)
{
    r.reset(new TuningRig(2));
    // The script is in place before the task starts, so the first cycle already follows it.
    r->autoTuning->setScript(SimAutoTuning::OneParam, script);
    if (!r->startTuning())
        return nullptr;
    auto *task = qobject_cast<OneTunningTask *>(r->manager->getTask(Task_OneParamTuning));
    // An empty string from startTask() means the start succeeded; any text is the reason it did
    // not.
    if (!task || r->manager->startTask(axis, Task_OneParamTuning) != QString())
        return nullptr;
    return task;
}

// Borrows the condition check to get a moment when the axis lock is known to be held, and runs f
// there. What f captures by reference must outlive this call.
void tst_OneTunningTask::underAxisLock(OneTunningTask *task, int axis, const std::function<void()> &f)
{
    // The condition check reads Pn000 with the axis lock held (its dialogs run without it).
    r->drive->addBehaviour(std::make_shared<ReadProbe>(axis, 0x000, f), true);
    DialogAnswers answers;
    // The description is accepted, a condition box that may follow is not.
    int shown = 0;
    // The counter is raised before the comparison, so dialog 1 is accepted and dialog 2 and later
    // ones are rejected. Rejecting the condition box keeps the helper from writing the condition
    // registers.
    answers.onExec = [&shown](QDialog *) { return int(++shown == 1 ? QDialog::Accepted : QDialog::Rejected); };
    QString error;
    task->uiCheckRunCondition(axis, error);
}

void tst_OneTunningTask::texts_data()
{
    QTest::addColumn<quint32>("pn10B");
    QTest::addColumn<QString>("control");
    QTest::addColumn<quint32>("mon01D");
    QTest::addColumn<QString>("gain");

    // The control text follows the second hex digit from the right: 0x0003 has 0 there and gives
    // PI, 0x0020 has 2 and gives IP, 0x0010 has 1 and gives the unknown text.
    QTest::newRow("PI, first") << 0x0003u << "PI控制" << 1u << "第一增益";
    QTest::newRow("IP, second") << 0x0020u << "IP控制" << 2u << "第二增益";
    QTest::newRow("other, none") << 0x0010u << "??" << 0u << "??";
    // 0x1200 still has 0 in the second digit, so the digits above it must not change the answer. A
    // gain number of 3 is outside 1 and 2 and reads as unknown.
    QTest::newRow("high nibble, three") << 0x1200u << "PI控制" << 3u << "??";
}

void tst_OneTunningTask::texts()
{
    QFETCH(quint32, pn10B);
    QFETCH(QString, control);
    QFETCH(quint32, mon01D);
    QFETCH(QString, gain);
    QCOMPARE(OneTunningTask::controlText(pn10B), control);
    QCOMPARE(OneTunningTask::gainText(mon01D), gain);
}

void tst_OneTunningTask::runCondition_data()
{
    QTest::addColumn<quint32>("pn00C");
    QTest::addColumn<quint32>("pn170");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("answer");
    // Number of rows in the condition box, or -1 when no box may appear at all.
    QTest::addColumn<int>("rows");

    QTest::newRow("clear") << 0x0100u << 0x1400u << true << true << -1;
    // The check answers false even though the box was accepted and the registers were written:
    // accepting corrects the conditions but does not let this run go on.
    QTest::newRow("Pn00C on, accepted") << 0x0001u << 0x1400u << true << false << 1;
    QTest::newRow("both on, refused") << 0x0001u << 0x1401u << false << false << 2;
}

void tst_OneTunningTask::runCondition()
{
    QFETCH(quint32, pn00C);
    QFETCH(quint32, pn170);
    QFETCH(bool, accept);
    QFETCH(bool, answer);
    QFETCH(int, rows);
    r.reset(new TuningRig(1));
    QVERIFY(r->startTuning());
    auto *task = qobject_cast<OneTunningTask *>(r->manager->getTask(Task_OneParamTuning));
    QVERIFY(task);
    r->drive->setValue(0, RegArea_Pn, 0x00C, pn00C);
    r->drive->setValue(0, RegArea_Pn, 0x170, pn170);
    DialogAnswers answers;
    // Stays -1 unless a condition box really opens, which is how the clear row proves that none
    // was shown.
    int seenRows = -1;
    QString description;
    answers.onExec = [&](QDialog *d) {
        if (auto *c = qobject_cast<FunctionCondition *>(d)) {
            seenRows = tuningrig::conditionRows(c);
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    };
    const int from = r->mark();
    QString error;
    QCOMPARE(task->uiCheckRunCondition(0, error), answer);
    QCOMPARE(seenRows, rows);
    // This register is read once in every row, whether or not a condition box follows.
    QCOMPARE(r->accesses(from, RegArea_PnEEPROM, 0x460, false).size(), 1);
    // Two calls, both registers, through the EEPROM addresses.
    const QList<SimAccess> w00C = r->accesses(from, RegArea_PnEEPROM, 0x00C, true);
    const QList<SimAccess> w170 = r->accesses(from, RegArea_PnEEPROM, 0x170, true);
    // Both registers are written as soon as the box is accepted, even if only one was on. In the
    // accepted row Pn170 holds 0x1400 and is still written.
    const bool written = rows > 0 && accept;
    QCOMPARE(w00C.size(), written ? 1 : 0);
    QCOMPARE(w170.size(), written ? 1 : 0);
    if (written) {
        // Only the lowest hex digit is cleared and the rest of the word must survive: 0x0001
        // becomes 0x0000, while 0x1400 goes back as 0x1400.
        QCOMPARE(w00C.first().value, pn00C & 0xFFF0u);
        QCOMPARE(w170.first().value, pn170 & 0xFFF0u);
    }
}

void tst_OneTunningTask::configuration_data()
{
    QTest::addColumn<int>("failArea");
    QTest::addColumn<int>("failIndex");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<QString>("error");
    QTest::addColumn<quint32>("op095"); // the drive's value; options 0-2, its range 0-3
    QTest::addColumn<QString>("op95Text");

    // A failArea of -1 arms no refusal, so the index and direction beside it are unused.
    QTest::newRow("accepted") << -1 << 0 << false << QString() << 2u << QStringLiteral("2H :皮带传动");
    // Offered by no choice: confirmed untouched, it goes back as the drive gave it.
    QTest::newRow("drive value outside the choices") << -1 << 0 << false << QString() << 3u << QStringLiteral("3");
    QTest::newRow("read refused") << int(RegArea_Op) << 0x095 << false << "读取当前设置失败! \n" << 2u << QString();
    QTest::newRow("write refused") << int(RegArea_Op) << 0x050 << true << "配置参数写入失败! \n" << 2u << QString();
    // This refusal gives the same message as a refused first read; only a refused write has its
    // own text.
    QTest::newRow("read-back refused") << int(RegArea_Mon) << 0x01D << false << "读取当前设置失败! \n" << 2u << QString();
}

void tst_OneTunningTask::configuration()
{
    QFETCH(int, failArea);
    QFETCH(int, failIndex);
    QFETCH(bool, failWrite);
    QFETCH(QString, error);
    QFETCH(quint32, op095);
    QFETCH(QString, op95Text);
    r.reset(new TuningRig(1));
    QVERIFY(r->startTuning());
    auto *task = qobject_cast<OneTunningTask *>(r->manager->getTask(Task_OneParamTuning));
    r->drive->setValue(0, RegArea_Op, 0x050, 1);
    r->drive->setValue(0, RegArea_Op, 0x095, op095);
    // The low digit is the option shown as 1H later. The leading 1 lies outside that option and is
    // there to show that merging leaves it alone.
    r->drive->setValue(0, RegArea_Pn, 0x408, 0x1001);
    r->drive->setValue(0, RegArea_Pn, 0x10B, 0x0020);
    r->drive->setValue(0, RegArea_Mon, 0x01D, 2);
    // The levels differ from the 1 the task starts with, so finding 40 and 90 in the status record
    // proves they were read from the drive.
    r->drive->setValue(0, RegArea_Op, 0x051, 40);
    r->drive->setValue(0, RegArea_Op, 0x052, 90);
    if (failArea >= 0) {
        if (failWrite)
            r->motion->refuseWrite(0, failArea, failIndex, -1, Refusal::Exception);
        else
            r->motion->refuseRead(0, failArea, failIndex, Refusal::Exception);
    }
    DialogAnswers answers;
    answers.onExec = [](QDialog *d) {
        if (auto *s = qobject_cast<FunctionSetting *>(d))
            s->confirm();
        return int(QDialog::Accepted);
    };
    const int from = r->mark();
    // Starts with stale text, so the success rows also prove that the call clears the message.
    QString text = QStringLiteral("old");
    QCOMPARE(task->uiSetRunConfig(0, text), error.isEmpty());
    QCOMPARE(text, error);
    const QString results = describe(task->takeResults(0));
    if (!error.isEmpty()) {
        // A failed configuration must leave no result behind for the window to pick up.
        QCOMPARE(results, QString());
        return;
    }
    QCOMPARE(results, QStringLiteral("4:1"));
    // One register a call, bit fields merged into the drive's words.
    const QList<SimAccess> pn408 = r->accesses(from, RegArea_Pn, 0x408, true);
    QCOMPARE(pn408.size(), 1);
    QCOMPARE(pn408.first().value, 0x1001u);
    // The list is exact: the mode goes before 0x095, and the two levels are read but not written
    // at this stage.
    QCOMPARE(r->opWrites(from), (Writes{{0, 0x050, 1}, {0, 0x095, op095}}));
    QCOMPARE(r->drive->value(0, RegArea_Op, 0x095), op095);
    // A status read can miss the axis lock and return a default record, so the fields are compared
    // only on a read that got the lock.
    const S_OneTunningStatus st = tasksteps::statusOnceFree([&](bool *ok) { return task->getTunningStatus(0, ok); });
    QCOMPARE(st.tuningMode, 1);
    QCOMPARE(st.modeText, QStringLiteral("1H :标准"));
    QCOMPARE(st.op95Text, op95Text);
    QCOMPARE(st.pn408Text, QStringLiteral("1H :使用摩擦补偿"));
    QCOMPARE(st.controlText, QStringLiteral("IP控制"));
    QCOMPARE(st.gainText, QStringLiteral("第二增益"));
    QCOMPARE(st.level1, 40);
    QCOMPARE(st.level2, 90);
}

void tst_OneTunningTask::cycles_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("stageResult");
    QTest::addColumn<int>("outcome");
    // 4 is a cycle completed with results, 1 is back to waiting and 2 is a detection that is still
    // not finished.
    QTest::addColumn<int>("finalState");
    QTest::addColumn<int>("endMark");
    QTest::addColumn<QString>("status"); // stage2, stage1, detect, type-A detect, type-A result

    QTest::newRow("detect, stage 1 set, done") << 0 << 1 << 1 << 0 << 4 << 0 << "0 1 0 0 1";
    QTest::newRow("detect, stage 2 set, done") << 0 << 2 << 1 << 0 << 4 << 0 << "1 0 0 0 1";
    // Completion 2 is a failure: back to waiting, nothing to review.
    QTest::newRow("detect, no results") << 0 << 1 << 1 << 2 << 1 << 6 << "0 1 0 0 1";
    // The stage result 2 shows up both as stage 1 and as the type-A result, and the task stays in
    // state 2 although the script's completion outcome is 0.
    QTest::newRow("detect, stage failed") << 0 << 1 << 2 << 0 << 2 << 0 << "0 2 0 0 2";
    QTest::newRow("detect, never set") << 0 << 1 << int(SimAutoTuning::Never) << 0 << 2 << 0 << "0 0 1 1 0";
    // The script still names stage 1 with result 1, but the gain-setting cycle leaves all five
    // notch fields at 0.
    QTest::newRow("gains, done") << 1 << 1 << 1 << 0 << 4 << 0 << "0 0 0 0 0";
    QTest::newRow("gains, no results") << 1 << 1 << 1 << 2 << 1 << 6 << "0 0 0 0 0";
}

// Runs one scripted cycle on axis 1: the push leads to the busy state, the start code reaches
// register 5, and the script then decides the final state, mark, notch fields and results.
void tst_OneTunningTask::cycles()
{
    QFETCH(int, command);
    QFETCH(int, stage);
    QFETCH(int, stageResult);
    QFETCH(int, outcome);
    QFETCH(int, finalState);
    QFETCH(int, endMark);
    QFETCH(QString, status);
    auto *task = started(1, {outcome, 2, 0, stage, stageResult});
    QVERIFY(task);
    QCOMPARE(task->getState(1), 1);
    const quint32 pn101 = r->pn(1, 0x101);
    int from = r->mark();
    task->pushCommand(1, command, 0);
    const int busy = command == 0 ? 2 : 3;
    // Accepts any state from the busy one up, since a quick cycle may already have moved on when
    // it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(task->getState(1) >= busy, 3000);
    // The first level the task was given: 1 since the start, not the drive's.
    const Writes writes = r->opWrites(from);
    QCOMPARE(writes.mid(0, 1), (Writes{{1, 0x051, 1}}));
    QCOMPARE(writes.last(), command == 0 ? (OpWrite{1, 5, 4}) : (OpWrite{1, 5, 1}));
    const int waitMs = finalState == 2 ? 3000 : 8000;
    QTest::qWait(200);
    // Failure ends in state 1, the same state as before the command, so the mark is awaited first
    // as the sign that the cycle is over.
    if (endMark == 6)
        QTRY_COMPARE_WITH_TIMEOUT(task->getTunningStatus(1).endMark, 6, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), finalState, waitMs);
    // State 2 is already true when the wait above begins, so the extra time is what shows that the
    // task remains there.
    if (finalState == 2)
        QTest::qWait(1500);
    QCOMPARE(task->getState(1), finalState);
    const S_OneTunningStatus st = tasksteps::statusOnceFree([&](bool *ok) { return task->getTunningStatus(1, ok); });
    QCOMPARE(st.state, finalState);
    QCOMPARE(st.endMark, endMark);
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5").arg(st.notchStage2).arg(st.notchStage1).arg(st.notchDetect)
                 .arg(st.typeADetect).arg(st.typeAResult), status);
    // The command's own result only says that the cycle started. Completion 2 adds a second
    // message, so a failed detection reads "0:true, 5:false".
    QCOMPARE(describe(task->takeResults(1)),
             endMark == 6 ? QStringLiteral("%1:true, 5:false").arg(command) : QStringLiteral("%1:true").arg(command));
    if (finalState == 4) {
        // Completion 0 changed the parameters and the task read them back; 2 read nothing.
        QCOMPARE(r->pn(1, 0x101), outcome == 0 ? pn101 + 1 : pn101);
        // The count starts before the command: one read is taken ahead of the cycle and a second
        // after completion 0.
        const int resultReads = r->accesses(from, RegArea_Pn, 0x101, false).size();
        QCOMPARE(resultReads, outcome == 0 ? 2 : 1);
    }
}

void tst_OneTunningTask::writeButtonTakesThreePeriods()
{
    // The completion never comes, which holds the gain cycle in state 3 for the checks.
    auto *task = started(0, {SimAutoTuning::Never, 1, 0, 1, 1});
    QVERIFY(task);
    int from = 0;
    // Pushed at once, between two run steps.
    underAxisLock(task, 0, [&] {
        // Marked under the lock, so that nothing logged earlier counts and all three commands are
        // queued before a step can take one.
        from = r->mark();
        task->pushCommand(0, 2, 50u);
        task->pushCommand(0, 3, 70u);
        task->pushCommand(0, 1, 0);
    });
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 3, 4000);
    // The pushed levels are not written when their commands are taken; they go out together with
    // the start, 50 and 70 in place of the initial 1.
    QCOMPARE(r->opWrites(from), (Writes{{0, 0x051, 50}, {0, 0x052, 70}, {0, 5, 1}}));
    // Three steps, each polling first: the writes came after the third poll.
    const QList<SimAccess> all = r->drive->accessesSince(from);
    // Counts reads of the end code up to the first write. One command is taken per step, so two
    // levels and a start need three.
    int polls = 0;
    for (const SimAccess &a : all) {
        if (a.write)
            break;
        if (a.area == RegArea_Op && a.index == SimAutoTuning::EndCode)
            ++polls;
    }
    QCOMPARE(polls, 3);
}

void tst_OneTunningTask::commandsDuringCycleDropped()
{
    // The stage result never arrives, so the detection stays in state 2 while the other commands
    // are pushed.
    auto *task = started(0, {0, 1, 0, 1, SimAutoTuning::Never});
    QVERIFY(task);
    task->pushCommand(0, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 2, 3000);
    const int from = r->mark();
    task->pushCommand(0, 2, 77u);
    task->pushCommand(0, 1, 0);
    QTest::qWait(1300);
    QVERIFY(r->opWrites(from).isEmpty());
    QCOMPARE(task->getState(0), 2);
    // Dropped commands are silent: the only result is the one from the detection's start.
    QCOMPARE(describe(task->takeResults(0)), QStringLiteral("0:true"));
    // After a stop and a new start the dropped level is not used either.
    QCOMPARE(r->manager->stopTask(0, Task_OneParamTuning), QString());
    // The new start has to wait until the old run has fully ended, not just until the stop call
    // returns.
    QTRY_VERIFY(!r->manager->hasRunningTask(nullptr));
    QCOMPARE(r->manager->startTask(0, Task_OneParamTuning), QString());
    const int again = r->mark();
    task->pushCommand(0, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 2, 3000);
    // The level is 1 again, not the 77 pushed during the earlier cycle.
    QCOMPARE(r->opWrites(again).mid(0, 1), (Writes{{0, 0x051, 1}}));
}

void tst_OneTunningTask::failedCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("write");
    // The log also holds writes the drive refused, so a refused register still appears in the
    // expected list.
    QTest::addColumn<Writes>("writes");

    QTest::newRow("detect, level refused") << 0 << int(RegArea_Op) << 0x051 << true << Writes{{0, 0x051, 1}};
    // The parameters are read before anything is written, so a refused read leaves the list empty.
    QTest::newRow("detect, results unread") << 0 << int(RegArea_Pn) << 0x40D << false << Writes{};
    // The second level is tried even after the first failed; the start is not.
    QTest::newRow("gains, first level refused") << 1 << int(RegArea_Op) << 0x051 << true
                                                << Writes{{0, 0x051, 1}, {0, 0x052, 1}};
    QTest::newRow("gains, start refused") << 1 << int(RegArea_Op) << 5 << true
                                          << Writes{{0, 0x051, 1}, {0, 0x052, 1}, {0, 5, 1}};
}

void tst_OneTunningTask::failedCommands()
{
    QFETCH(int, command);
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(bool, write);
    QFETCH(Writes, writes);
    auto *task = started(0);
    QVERIFY(task);
    if (write)
        r->motion->refuseWrite(0, area, index, -1, Refusal::Exception);
    else
        r->motion->refuseRead(0, area, index, Refusal::Exception);
    const int from = r->mark();
    task->pushCommand(0, command, 0);
    QList<S_TaskMsg> results;
    // takeResults() empties the queue, so each poll adds to the list; otherwise an answer fetched
    // by one poll would be lost to the comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(!(results += task->takeResults(0)).isEmpty(), 3000);
    QCOMPARE(describe(results), QStringLiteral("%1:false").arg(command));
    QCOMPARE(r->opWrites(from), writes);
    // A command that fails leaves the axis waiting, ready for the next one.
    QCOMPARE(task->getState(0), 1);
}

void tst_OneTunningTask::statusLockMiss()
{
    auto *task = started(0);
    QVERIFY(task);
    task->pushCommand(0, 2, 300u);
    // Gives the task time to take the level of 300, so that the default record seen later differs
    // from what the task holds.
    QTest::qWait(700);
    bool ok = true;
    S_OneTunningStatus seen;
    // Preset to a value the default record doesn't have, so the comparison with 1 proves the
    // record was replaced.
    seen.level1 = 99;
    underAxisLock(task, 0, [&] {
        // The status is asked from a second thread, as the probe itself runs under the lock.
        // Waiting with get() keeps the lock held until the answer is there.
        seen = std::async(std::launch::async, [&] { return task->getTunningStatus(0, &ok); }).get();
    });
    QVERIFY(!ok);
    QCOMPARE(seen.state, 0);
    QCOMPARE(seen.modeMax, 3);
    QCOMPARE(seen.level1, 1);
    QCOMPARE(seen.level2, 1);
    QVERIFY(seen.modeText.isEmpty());
    // With the lock free again the same call returns the real state, so the miss changed nothing
    // in the task.
    QCOMPARE(task->getTunningStatus(0, &ok).state, 1);
    QVERIFY(ok);
}

void tst_OneTunningTask::stopResetsStatus_data()
{
    QTest::addColumn<bool>("refuseMode");
    QTest::newRow("stopped") << false;
    QTest::newRow("mode write refused") << true;
}

void tst_OneTunningTask::stopResetsStatus()
{
    QFETCH(bool, refuseMode);
    // Completion 2 leaves a mark and notch results in the record, which gives the stop something
    // to reset.
    auto *task = started(0, {2, 1, 0, 1, 1});
    QVERIFY(task);
    task->pushCommand(0, 0, 0);
    // Completion 2: back to waiting with the mark set.
    QTRY_COMPARE_WITH_TIMEOUT(task->getTunningStatus(0).endMark, 6, 8000);
    QCOMPARE(task->getState(0), 1);
    if (refuseMode)
        r->motion->refuseWrite(0, RegArea_Op, 4, 0, Refusal::Exception, 1000);
    const int from = r->mark();
    r->manager->stopTask(0, Task_OneParamTuning);
    QTRY_VERIFY(!r->manager->hasRunningTask(nullptr));
    // Register 5 is cleared before register 4. Only the first two writes are compared, and in the
    // refused row the second is logged although the drive rejects it.
    QCOMPARE(without(r->opWrites(from), -1).mid(0, 2), (Writes{{0, 5, 0}, {0, 4, 0}}));
    const S_OneTunningStatus st = tasksteps::statusOnceFree([&](bool *ok) { return task->getTunningStatus(0, ok); });
    // The record returns to its defaults in both rows, so the reset does not depend on the drive
    // accepting the mode write.
    QCOMPARE(st.state, 0);
    QCOMPARE(st.endMark, 0);
    QCOMPARE(st.notchStage1, 0);
    QCOMPARE(st.typeAResult, 0);
    QCOMPARE(st.modeMax, 3);
}

void tst_OneTunningTask::resultDialog()
{
    auto *task = started(1);
    QVERIFY(task);
    task->pushCommand(1, 1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 4, 8000);
    DialogAnswers answers;
    // Filled in only if the parameter save dialog opens, so the later count also proves that it
    // was shown.
    int rows = 0;
    answers.onExec = [&](QDialog *d) {
        if (auto *save = qobject_cast<FunctionParamSave *>(d))
            rows = save->tree()->topLevelItemCount();
        return int(QDialog::Accepted);
    };
    const int from = r->mark();
    QVERIFY(task->uiSaveRunResult(1));
    QCOMPARE(rows, 24);
    // Accepting the dialog sends one write, 7 to register 5, and the simulated drive must record
    // exactly one acceptance, for axis 1.
    QCOMPARE(r->opWrites(from), (Writes{{1, 5, 7}}));
    QCOMPARE(r->autoTuning->accepts(), (QList<SimAutoTuning::Accept>{{1, SimAutoTuning::OneParam}}));
}

QTEST_MAIN(tst_OneTunningTask)
#include "tst_OneTunningTask.moc"
