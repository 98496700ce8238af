// The tuning tasks against the simulated drive's tuning scripts: rigidity level and save,
// residual vibration apply with its own save, vibration detection outcomes, failed starts, the
// before/after dialogs, and a stop or link loss while a dialog holds the axis lock.
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/MFCTunask.h"
#include "tasks/tuning/RigidityTask.h"
#include "tasks/tuning/VibAutoSeTask.h"
#include "tests/support/DialogAnswers.h"
#include "tests/tasks/TuningRig.h"

#include "devicelib/registers/ServoModel.h"

#include <QTreeWidget>

namespace {

using OpWrite = taskrig::OpWrite;
using Writes = QList<OpWrite>;
using Refusal = SimTaskMotion::Refusal;
// The manager's answer to a start that failed; a start that worked gives back an empty QString,
// which is what the other tests compare with.
const QString kStartFailed = QStringLiteral("启动失败!");

// Takes results until `done` holds for the collected list or the time is up (generous: it ends
// as soon as `done` holds).
QList<S_TaskMsg> collect(BaseTaskObj *task, int axis, const std::function<bool(const QList<S_TaskMsg> &)> &done,
                         int timeoutMs = 30000)
{
    // Results are gathered over several polls, so a condition such as "two results" also holds
    // when they arrive in separate batches. On timeout the partial list comes back without an
    // error, so callers must check what they got.
    QList<S_TaskMsg> all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        all += task->takeResults(axis);
        if (done(all))
            break;
        // qWait runs the event loop while it waits, so timers and queued calls of this thread go
        // on between polls; a plain sleep would hold them up.
        QTest::qWait(20);
    }
    return all;
}

// The results without the measured-frequency reports (type 1) the MFC task sends each period.
QList<S_TaskMsg> withoutMeasured(const QList<S_TaskMsg> &all)
{
    QList<S_TaskMsg> out;
    for (const S_TaskMsg &m : all)
        if (m.type != 1)
            out.append(m);
    return out;
}

// Joins the results in order of arrival as "type:value", for example "2:2500, 0:true, 3:". A
// result without a value leaves nothing after its colon. One string comparison thus checks types,
// values, order and count together.
QString describe(const QList<S_TaskMsg> &list)
{
    QStringList parts;
    for (const S_TaskMsg &m : list)
        parts << QStringLiteral("%1:%2").arg(m.type).arg(m.value.toString());
    return parts.join(QStringLiteral(", "));
}

// Looks at the type alone; the value, which may be a false, has to be checked by the caller.
bool hasType(const QList<S_TaskMsg> &list, int type)
{
    return std::any_of(list.begin(), list.end(), [type](const S_TaskMsg &m) { return m.type == type; });
}

// Before and after columns of a before/after dialog, one "before>after" per row.
QStringList paramRows(QDialog *d)
{
    QStringList rows;
    // A dialog of another class gives an empty list, so the caller's check on the number of rows
    // fails instead of a null pointer being used.
    auto *save = qobject_cast<FunctionParamSave *>(d);
    if (!save)
        return rows;
    for (int i = 0; i < save->tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = save->tree()->topLevelItem(i);
        // Column 1 comes before the colon, column 3 is the value before and column 4 the value
        // after, so a row reads "name:100>250".
        rows << item->text(1) + QLatin1Char(':') + item->text(3) + QLatin1Char('>') + item->text(4);
    }
    return rows;
}

} // namespace

// Each test builds the rig it needs and Qt Test calls cleanup() after every test function and
// every data row, so no row sees the drive, the tasks or the refusals of the one before. A slot
// ending in _data supplies the rows that the slot of the same name fetches with QFETCH.
class tst_TuningTasks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void rigidityApplyAndSave();
    void rigidityFailures_data();
    void rigidityFailures();
    void rigidityResultDialog();

    void mfcOutcomes_data();
    void mfcOutcomes();
    void mfcCommandsWhileApplyingAreLost();
    void mfcRefusedFrequencyNotApplied();
    void mfcMeasuredLagsOnePeriod();

    void vibrationOutcomes_data();
    void vibrationOutcomes();
    void vibrationSave_data();
    void vibrationSave();

    void failedStart_data();
    void failedStart();
    void missingRegister_data();
    void missingRegister();

    void dialogHoldsLockWhile_data();
    void dialogHoldsLockWhile();

    void scriptOption_data();
    void scriptOption();

private:
    // A member, not a local of each test, because a failing QVERIFY or QCOMPARE returns at once
    // and cleanup() must still reach the running tasks.
    std::unique_ptr<TuningRig> r;
};

void tst_TuningTasks::cleanup()
{
    // Both can be null here: scriptOption builds no rig, and missingRegister drops the manager
    // itself. Tasks are stopped while the drive and the bus still exist.
    if (r && r->manager)
        r->manager->stopAllTask(false);
    r.reset();
    rig::flushDeferredDeletes();
}

void tst_TuningTasks::rigidityApplyAndSave()
{
    // Two axes: the task runs on axis 1, and axis 0 is there to show that nothing spills over to
    // it.
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    auto *task = r->task<RigidityTask>(Task_Rigidity);
    QVERIFY(task);
    const quint32 pn100Axis0 = r->pn(0, 0x100);
    // mark() notes the present place in the access log; opWrites(from) and accesses(from, ...)
    // then cover only what came later. It is taken again before each action so the expected lists
    // stay short and exact.
    int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_Rigidity), QString());
    QCOMPARE(task->getState(1), 1);
    // An expected write is given as axis, operation register, value: here axis 1, register 0,
    // value 0x1001.
    QCOMPARE(r->opWrites(from), (Writes{{1, 0, 0x1001}}));
    // Level and gains were read at start.
    QCOMPARE(r->accesses(from, RegArea_Op, RigidityTask::kLevelRegister, false).size(), 1);

    // Two levels within one period: two applies in order, two results.
    from = r->mark();
    task->pushCommand(1, 0, 12);
    task->pushCommand(1, 0, 20);
    const QList<S_TaskMsg> applied = collect(task, 1, [](const QList<S_TaskMsg> &l) { return l.size() >= 2; });
    QCOMPARE(applied.size(), 2);
    for (const S_TaskMsg &m : applied) {
        QCOMPARE(m.type, 0);
        QVERIFY(m.value.toBool());
    }
    // Each level must be followed by its own apply (1 to register 1) before the next level goes
    // out. Merging the two commands would leave one pair and one result; writing both levels first
    // would apply only the second.
    QCOMPARE(r->opWrites(from), (Writes{{1, 0x80A, 12}, {1, 1, 1}, {1, 0x80A, 20}, {1, 1, 1}}));
    const QList<quint32> gains = SimTuning::gains(20);
    // The gains belong to level 20, the later of the two, so the drive must have taken the second
    // apply as well as the first.
    QCOMPARE(r->pn(1, 0x100), gains.at(0));
    QCOMPARE(r->pn(1, 0x401), gains.at(3));
    // The other axis keeps its gain.
    QCOMPARE(r->pn(0, 0x100), pn100Axis0);

    // The save is one write of 7.
    from = r->mark();
    task->pushCommand(1, 1);
    const QList<S_TaskMsg> saved = collect(task, 1, [](const QList<S_TaskMsg> &l) { return !l.isEmpty(); });
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().type, 1);
    QVERIFY(saved.first().value.toBool());
    QCOMPARE(r->opWrites(from), (Writes{{1, 1, 7}}));
    QCOMPARE(r->tuning->saves(), (QList<SimTuning::Save>{{1, SimTuning::Rigidity}}));

    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_Rigidity), QString());
    // A stop clears the command register first and the mode register after it; the comparison
    // fails if the two are swapped.
    QCOMPARE(r->opWrites(from), (Writes{{1, 1, 0}, {1, 0, 0}}));
    QCOMPARE(task->getState(1), 0);
}

void tst_TuningTasks::rigidityFailures_data()
{
    // Command 0 applies a level and 1 saves. Index and value pick the write the drive will turn
    // down, where -1 matches whatever value is written, and param is the delay in milliseconds for
    // a late answer.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("param");
    QTest::addColumn<Writes>("writes");

    // Both writes of an apply go out even when the level is refused.
    QTest::newRow("level refused") << 0 << 0x80A << qint64(-1) << int(Refusal::Exception) << 2
                                   << Writes{{0, 0x80A, 7}, {0, 1, 1}};
    // The value matters here: register 1 takes 1 for apply, 7 for save and 0 at stop, so index and
    // value together single out the apply.
    QTest::newRow("apply refused") << 0 << 1 << qint64(1) << int(Refusal::Exception) << 2
                                   << Writes{{0, 0x80A, 7}, {0, 1, 1}};
    // The save waits 1000 ms only: an answer after 1200 ms is a failure.
    QTest::newRow("save answered late") << 1 << 1 << qint64(7) << int(Refusal::Late) << 1200 << Writes{{0, 1, 7}};
    QTest::newRow("save refused") << 1 << 1 << qint64(7) << int(Refusal::Exception) << 2 << Writes{{0, 1, 7}};
}

void tst_TuningTasks::rigidityFailures()
{
    QFETCH(int, command);
    QFETCH(int, index);
    QFETCH(qint64, value);
    QFETCH(int, how);
    QFETCH(int, param);
    QFETCH(Writes, writes);
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    auto *task = r->task<RigidityTask>(Task_Rigidity);
    QCOMPARE(r->manager->startTask(0, Task_Rigidity), QString());
    // Set after the start has succeeded, so the refusal meets the command under test and not a
    // write of the start.
    r->motion->refuseWrite(0, RegArea_Op, index, value, Refusal(how), 1, param);
    const int from = r->mark();
    // An apply carries level 7, which the expected writes repeat; a save takes no value, so it
    // gets an empty QVariant.
    task->pushCommand(0, command, command == 0 ? QVariant(7) : QVariant());
    const QList<S_TaskMsg> results = collect(task, 0, [](const QList<S_TaskMsg> &l) { return !l.isEmpty(); });
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().type, command);
    QCOMPARE(results.first().value.toBool(), false);
    // Only the leading writes are compared. A refused write still appears in the log, since the
    // log holds what was asked of the drive and not what it accepted.
    QCOMPARE(r->opWrites(from).mid(0, writes.size()), writes);
    // The task keeps running.
    QCOMPARE(task->getState(0), 1);
}

void tst_TuningTasks::rigidityResultDialog()
{
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    auto *task = r->task<RigidityTask>(Task_Rigidity);
    // Both values are read before the start, because the apply overwrites these parameters and the
    // dialog must show the old ones in its before column.
    const quint32 before = r->pn(0, 0x100);
    const quint32 pn401 = r->pn(0, 0x401);
    QCOMPARE(r->manager->startTask(0, Task_Rigidity), QString());
    task->pushCommand(0, 0, 30);
    // Waits for the apply to be answered; stopping earlier could end the task with the level 30
    // command still queued, and the after column would show no change.
    QVERIFY(!collect(task, 0, [](const QList<S_TaskMsg> &l) { return !l.isEmpty(); }).isEmpty());
    // The result dialog is opened after the stop, so the before values taken at the start have to
    // outlive the run.
    QCOMPARE(r->manager->stopTask(0, Task_Rigidity), QString());

    DialogAnswers answers;
    QStringList rows;
    QString title;
    // Called with the dialog when it is executed, in place of a user; the return value is the
    // dialog's answer. Rows and title are copied here because the dialog may be gone once
    // uiSaveRunResult() returns.
    answers.onExec = [&](QDialog *d) {
        rows = paramRows(d);
        title = d->windowTitle();
        return int(QDialog::Rejected);
    };
    const int from = r->mark();
    QVERIFY(!task->uiSaveRunResult(0));
    QCOMPARE(title, QStringLiteral("功能配置"));
    QCOMPARE(rows.size(), 4);
    QVERIFY2(rows.at(0).startsWith(QStringLiteral("速度环增益:")), qPrintable(rows.join('|')));
    // The value before the start beside the drive's level-30 gain.
    QCOMPARE(rows.at(0), QStringLiteral("速度环增益:%1>%2").arg(before).arg(SimTuning::gains(30).at(0)));
    // Row 3 pairs with entry 3 of the gains, the same entry that is compared with Pn401 after an
    // apply.
    QCOMPARE(rows.at(3), QStringLiteral("第1段第1转矩指令滤波时间参数:%1>%2").arg(pn401).arg(SimTuning::gains(30).at(3)));
    // Cancelling writes nothing.
    QVERIFY(!taskrig::anyWriteSince(*r->drive, from));
}

void tst_TuningTasks::mfcOutcomes_data()
{
    // State 1 is a started task ready for commands and 2 is an apply under way. An apply that
    // ends, well or badly, goes back to 1; one the drive never finishes stays at 2.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("finalState");
    QTest::addColumn<bool>("saved");

    QTest::newRow("done") << 0 << QString() << 1 << true;
    QTest::newRow("timed out") << 2 << QStringLiteral("参数设置超时!") << 1 << false;
    QTest::newRow("never finishes") << int(SimTuning::Never) << QString() << 2 << false;
}

void tst_TuningTasks::mfcOutcomes()
{
    QFETCH(int, outcome);
    QFETCH(QString, error);
    QFETCH(int, finalState);
    QFETCH(bool, saved);
    r.reset(new TuningRig(2));
    // The second number is the count of busy polls before the outcome, so the task has to poll
    // more than once and state 2 lasts long enough to be seen.
    r->tuning->setScript(SimTuning::Mfc, {outcome, 2});
    QVERIFY(r->startTuning());
    auto *task = r->task<MFCTunask>(Task_MFC);
    QVERIFY(task);
    int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_MFC), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 4, 0x1205}}));
    QCOMPARE(task->getState(1), 1);

    from = r->mark();
    // Command 2 sets the frequency and command 0 applies it; they are pushed back to back so that
    // a single step finds both in the queue.
    task->pushCommand(1, 2, 2500);
    task->pushCommand(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 2, 3000);
    // One step writes the frequency, then the apply.
    QCOMPARE(r->opWrites(from).mid(0, 2), (Writes{{1, 0xB0, 2500}, {1, 5, 1}}));

    // The condition to wait for depends on the row: type 3, the save's report, when the apply
    // succeeds, otherwise type 4, the error. With Never neither is due, so the wait is cut to 3
    // seconds and has to run out with nothing collected.
    QList<S_TaskMsg> results = withoutMeasured(collect(task, 1, [&](const QList<S_TaskMsg> &l) {
        return outcome == 0 ? hasType(l, 3) : hasType(l, 4);
    }, outcome == SimTuning::Never ? 3000 : 30000));
    QCOMPARE(task->getState(1), finalState);
    if (outcome == 0) {
        // The order is part of the check: frequency written, apply confirmed, then saved. The test
        // pushes no save command, so type 3 can only come from the task's own save.
        QCOMPARE(describe(results), QStringLiteral("2:2500, 0:true, 3:"));
        const QList<quint32> p = SimTuning::mfcParams(2500);
        QCOMPARE(r->pn(1, 0x145), p.at(2));
        // The save came by itself one period after the confirmation.
        const QList<OpWrite> writes = r->opWrites(from);
        QCOMPARE(writes.last(), (OpWrite{1, 5, 7}));
    } else if (!error.isEmpty()) {
        QCOMPARE(describe(results), QStringLiteral("4:") + error);
    } else {
        QVERIFY2(results.isEmpty(), qPrintable(describe(results)));
    }
    // Compared with the drive's own record of saves, so a timed-out or unfinished apply must not
    // have stored anything.
    QCOMPARE(!r->tuning->saves().isEmpty(), saved);
    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_MFC), QString());
    // The row that never finishes gets here in state 2, so this also shows that an apply under way
    // can be stopped with the same two writes.
    QCOMPARE(r->opWrites(from), (Writes{{1, 5, 0}, {1, 4, 0}}));
}

void tst_TuningTasks::mfcCommandsWhileApplyingAreLost()
{
    r.reset(new TuningRig(2));
    // Six busy polls keep the apply open long enough for the second pair of commands to arrive in
    // the middle of it.
    r->tuning->setScript(SimTuning::Mfc, {0, 6});
    QVERIFY(r->startTuning());
    auto *task = r->task<MFCTunask>(Task_MFC);
    QCOMPARE(r->manager->startTask(0, Task_MFC), QString());
    task->pushCommand(0, 2, 800);
    task->pushCommand(0, 0);
    // The mark below must come after the first frequency and its apply have gone out; otherwise
    // they would show up in the list that may hold only the save.
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 2, 3000);
    const int from = r->mark();
    task->pushCommand(0, 2, 1200);
    task->pushCommand(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 1, 8000);
    // State 1 is reached with the confirmation, but the save follows one period later. The extra
    // wait covers it, and also gives a wrongly kept 1200 the time to appear.
    QTest::qWait(1200);
    // Only the save after the confirmation went out; the frequency 1200 never did.
    const Writes writes = r->opWrites(from);
    QCOMPARE(writes, (Writes{{0, 5, 7}}));
    QCOMPARE(r->drive->value(0, RegArea_Op, MFCTunask::kFreqRegister), 800u);
}

// The drive refuses the frequency: the apply queued behind it is dropped, so the drive never
// applies (and stores) its old frequency while the window shows the failure.
void tst_TuningTasks::mfcRefusedFrequencyNotApplied()
{
    r.reset(new TuningRig(2));
    // With an outcome that never comes, an apply sent by mistake would leave the task in state 2,
    // so the check for state 1 at the end would fail too.
    r->tuning->setScript(SimTuning::Mfc, {SimTuning::Never, 0});
    QVERIFY(r->startTuning());
    auto *task = r->task<MFCTunask>(Task_MFC);
    QCOMPARE(r->manager->startTask(0, Task_MFC), QString());
    r->motion->refuseWrite(0, RegArea_Op, MFCTunask::kFreqRegister, -1, Refusal::Exception);
    const int from = r->mark();
    task->pushCommand(0, 2, 900);
    task->pushCommand(0, 0);
    const QList<S_TaskMsg> results =
        withoutMeasured(collect(task, 0, [](const QList<S_TaskMsg> &l) { return hasType(l, 4); }));
    QCOMPARE(describe(results), QStringLiteral("4:参数设置失败!"));
    // A measurement after them: the step that took both commands is over.
    QVERIFY(hasType(collect(task, 0, [](const QList<S_TaskMsg> &l) { return hasType(l, 1); }), 1));
    QCOMPARE(task->getState(0), 1);
    // The list must hold the refused frequency and nothing else; a 1 written to register 5 would
    // be the apply that should have been dropped.
    QCOMPARE(r->opWrites(from), (Writes{{0, 0xB0, 900}}));
}

namespace {
// Answers reads of one register from memory and, right after answering read number `at` (from 0),
// holds `next`: the change falls between two reads, never into one in flight.
class ChangeAfterRead : public SimBehaviour
{
public:
    ChangeAfterRead(int area, int index, int at, quint32 next) : m_area(area), m_index(index), m_at(at), m_next(next) {}
    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override
    {
        // Returning false declines the read, so other registers and axes are served as usual and
        // do not advance the counter.
        if (axis != 0 || area != m_area || index != m_index)
            return false;
        // The answer is taken before the register changes, so read number m_at still brings the
        // old value. With m_at = 3, reads 0 to 3 bring the old value and read 4 is the first to
        // bring the new one.
        value = drive.value(axis, area, index);
        if (m_reads++ == m_at)
            drive.setValue(axis, area, index, m_next);
        return true;
    }

private:
    int m_area, m_index, m_at;
    quint32 m_next;
    // Counts matching reads only, from the moment the behaviour is added to the drive.
    int m_reads = 0;
};
} // namespace

void tst_TuningTasks::mfcMeasuredLagsOnePeriod()
{
    r.reset(new TuningRig(1));
    r->drive->setLatencyMs(3);
    QVERIFY(r->startTuning());
    auto *task = r->task<MFCTunask>(Task_MFC);
    r->tuning->setMeasuredFrequency(*r->drive, 456);
    // Read 0 is the start's own, reads 1.. one per step; read 4 is the first to bring 321.
    r->drive->addBehaviour(std::make_shared<ChangeAfterRead>(RegArea_Mon, SimTuning::MeasuredFreq, 3, 321), true);
    // The behaviour has to be in place before this call, because the read made by the start counts
    // as read 0.
    QCOMPARE(r->manager->startTask(0, Task_MFC), QString());
    QList<S_TaskMsg> reports;
    // Adds the newly taken reports to the list on each call, so it must be called on every poll;
    // the check on reports.last() then looks at the grown list.
    auto measured = [&] {
        for (const S_TaskMsg &m : task->takeResults(0))
            if (m.type == 1)
                reports << m;
        return reports;
    };
    // The emptiness test comes first and protects last(), which must not be called on an empty
    // list.
    QTRY_VERIFY2_WITH_TIMEOUT(!measured().isEmpty() && reports.last().value.toUInt() == 321, qPrintable(describe(reports)), 20000);
    // Report i goes with read i. The start's read waits and reports the present value; each step
    // reports what the earlier reads brought, so the step that asked for 321 (report 4) still
    // shows 456, and 321 shows one step later at the earliest.
    QVERIFY2(reports.size() >= 6, qPrintable(describe(reports)));
    // Reports 0 to 4 must all show 456. Report 5 is the first that may show 321, which is why at
    // least six reports are needed.
    for (int i = 0; i <= 4; ++i)
        QVERIFY2(reports.at(i).value.toUInt() == 456u, qPrintable(describe(reports)));
}

void tst_TuningTasks::vibrationOutcomes_data()
{
    // An empty result text means that the task goes back to state 1 without reporting anything, as
    // it does for the third outcome.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("failFirstRead");
    QTest::addColumn<QString>("results");

    QTest::newRow("done") << 0 << false << QStringLiteral("2:350, 3:1, 0:true");
    QTest::newRow("error") << 2 << false << QStringLiteral("4:振动检测错误!");
    QTest::newRow("no result") << 3 << false << QString();
    // The result read fails once: read again next step, results as usual.
    QTest::newRow("done, result read fails once") << 0 << true << QStringLiteral("2:350, 3:1, 0:true");
}

void tst_TuningTasks::vibrationOutcomes()
{
    QFETCH(int, outcome);
    QFETCH(bool, failFirstRead);
    QFETCH(QString, results);
    r.reset(new TuningRig(2));
    r->tuning->setScript(SimTuning::VibDetect, {outcome, 2});
    // The same 350 is expected in the type 2 result and, after a successful detection, in Pn409.
    r->tuning->setDetectedFrequency(350);
    QVERIFY(r->startTuning());
    auto *task = r->task<VibAutoSeTask>(Task_VMonitor);
    QVERIFY(task);
    int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_VMonitor), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 4, 0x1207}}));
    QCOMPARE(task->getState(1), 1);
    // Armed after the start, which reads parameters of its own and would fail if one of those
    // reads were refused.
    if (failFirstRead)
        r->motion->refuseRead(1, RegArea_Pn, 0x401, Refusal::Exception);
    const quint32 pn409 = r->pn(1, 0x409);

    from = r->mark();
    task->pushCommand(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 2, 3000);
    QCOMPARE(r->opWrites(from), (Writes{{1, 5, 1}}));
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 1, 6000);
    QList<S_TaskMsg> given;
    // Results may come after the state is back at 1, so the comparison is repeated while they
    // build up in the list.
    QTRY_COMPARE_WITH_TIMEOUT(tuningrig::resultsSoFar(task, 1, given), results, 10000);
    if (failFirstRead)
        QVERIFY(r->accesses(from, RegArea_Pn, 0x401, false).size() >= 2);
    // Only a successful detection may change Pn409; after an error or no result it must still hold
    // the value read before the command.
    QCOMPARE(r->pn(1, 0x409), outcome == 0 ? 350u : pn409);
    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_VMonitor), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 5, 0}, {1, 4, 0}}));
}

void tst_TuningTasks::vibrationSave_data()
{
    // Accept is the answer to the dialog, refuseSave whether the drive turns down the write of 7.
    // The expected writes are the same for a save that works and one that fails; only the result
    // differs.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("refuseSave");
    QTest::addColumn<QString>("results");
    QTest::addColumn<Writes>("writes");

    QTest::newRow("accepted") << true << false << QStringLiteral("1:true") << Writes{{0, 5, 7}};
    QTest::newRow("accepted, save refused") << true << true << QStringLiteral("4:EEPROM写入失败!") << Writes{{0, 5, 7}};
    QTest::newRow("refused") << false << false << QString() << Writes{};
}

void tst_TuningTasks::vibrationSave()
{
    QFETCH(bool, accept);
    QFETCH(bool, refuseSave);
    QFETCH(QString, results);
    QFETCH(Writes, writes);
    r.reset(new TuningRig(1));
    r->tuning->setScript(SimTuning::VibDetect, {0, 0});
    QVERIFY(r->startTuning());
    auto *task = r->task<VibAutoSeTask>(Task_VMonitor);
    QCOMPARE(r->manager->startTask(0, Task_VMonitor), QString());
    task->pushCommand(0, 0);
    // A result of type 0 ends the detection, so the dialog opened next has a finished run to show.
    QVERIFY(hasType(collect(task, 0, [](const QList<S_TaskMsg> &l) { return hasType(l, 0); }), 0));
    if (refuseSave)
        r->motion->refuseWrite(0, RegArea_Op, 5, 7, Refusal::Exception);

    DialogAnswers answers;
    QStringList rows;
    answers.onExec = [&](QDialog *d) {
        rows = paramRows(d);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    const int from = r->mark();
    // The return value tells only how the dialog was answered: it is true even in the row where
    // the drive refuses the save, whose failure comes later as a type 4 result.
    QCOMPARE(task->uiSaveRunResult(0), accept);
    QCOMPARE(rows.size(), 3);
    // The last of the three rows carries the detected frequency in its after column. No frequency
    // is set in this test, so the 350 is the one the rig starts with.
    QVERIFY2(rows.at(2).endsWith(QStringLiteral(">350")), qPrintable(rows.join('|')));
    // Gives the task time to write and report the save. In the refused row the same wait would
    // bring an unwanted write to light.
    QTest::qWait(1200);
    QCOMPARE(describe(task->takeResults(0)), results);
    QCOMPARE(r->opWrites(from), writes);
}

void tst_TuningTasks::failedStart_data()
{
    // Rigidity uses registers 0 and 1 for mode and command, the other two tasks 4 and 5; the
    // expected clean-up is otherwise alike, command before mode.
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("failArea");
    QTest::addColumn<int>("failIndex");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<Writes>("writes");

    // A read failing after the mode write: command 0, then mode 0.
    QTest::newRow("rigidity, Pn101 read") << int(Task_Rigidity) << int(RegArea_Pn) << 0x101 << false
                                          << Writes{{1, 0, 0x1001}, {1, 1, 0}, {1, 0, 0}};
    QTest::newRow("mfc, Pn145 read") << int(Task_MFC) << int(RegArea_Pn) << 0x145 << false
                                     << Writes{{1, 4, 0x1205}, {1, 5, 0}, {1, 4, 0}};
    QTest::newRow("vibration, Pn408 read") << int(Task_VMonitor) << int(RegArea_Pn) << 0x408 << false
                                           << Writes{{1, 4, 0x1207}, {1, 5, 0}, {1, 4, 0}};
    // A refused mode write: command 0 and mode 0 all the same.
    QTest::newRow("rigidity, mode") << int(Task_Rigidity) << int(RegArea_Op) << 0 << true
                                    << Writes{{1, 0, 0x1001}, {1, 1, 0}, {1, 0, 0}};
    QTest::newRow("vibration, mode") << int(Task_VMonitor) << int(RegArea_Op) << 4 << true
                                     << Writes{{1, 4, 0x1207}, {1, 5, 0}, {1, 4, 0}};
}

void tst_TuningTasks::failedStart()
{
    QFETCH(int, task);
    QFETCH(int, failArea);
    QFETCH(int, failIndex);
    QFETCH(bool, failWrite);
    QFETCH(Writes, writes);
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    // Armed before the start, on axis 1 only. The -1 covers the mode write whatever its value, and
    // with it the start's first write.
    if (failWrite)
        r->motion->refuseWrite(1, failArea, failIndex, -1, Refusal::Exception);
    else
        r->motion->refuseRead(1, failArea, failIndex, Refusal::Exception);
    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, task), kStartFailed);
    QCOMPARE(r->opWrites(from), writes);
    // State 0 shows that the axis counts as not started, so a failed start leaves no half-running
    // task behind.
    QCOMPARE(r->manager->getTask(task)->getState(1), 0);
    // The failed read was the one asked.
    if (!failWrite)
        QCOMPARE(r->accesses(from, failArea, failIndex, false).size(), 1);
}

void tst_TuningTasks::missingRegister_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("stateAfterApply");

    // Without a parameter of the before/after list the start fails.
    QTest::newRow("Pn145") << int(RegArea_Pn) << 0x145 << kStartFailed << 0;
    // Without the apply result register the task starts and waits: a read that cannot be
    // made is a read that failed.
    QTest::newRow("Op 0xB1") << int(RegArea_Op) << 0xB1 << QString() << 2;
}

void tst_TuningTasks::missingRegister()
{
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(QString, answer);
    QFETCH(int, stateAfterApply);
    r.reset(new TuningRig(1));
    // The tasks see a register model whose database lacks the register.
    S_DatabaseEntry entry = rig::entryTW();
    (area == RegArea_Pn ? entry.PnRegDef : entry.OpeRegDef).remove(quint32(index));
    // The new manager is given a pointer to this local model while the rig outlives the function,
    // so the manager has to be dropped before the model goes out of scope.
    ServoModel model(1, entry);
    // Makes sure the register is really absent; otherwise the row would pass or fail for some
    // other reason.
    QVERIFY(!model.getRegisterCell(0, area, uint(index)));
    TaskDeviceParts parts;
    parts.commuNode = r->node.commu;
    parts.servoModel = &model;
    r->manager.reset(new TaskManager(0, nullptr, parts, r->registry));
    QVERIFY(r->plugAndWaitOnline());
    auto *task = r->task<MFCTunask>(Task_MFC);
    QVERIFY(task);
    QCOMPARE(r->manager->startTask(0, Task_MFC), answer);
    if (!answer.isEmpty()) {
        QCOMPARE(task->getState(0), 0);
        r->manager.reset();
        return;
    }
    // Applies without setting a frequency first, since only the wait for the apply result matters
    // here.
    task->pushCommand(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 2, 3000);
    // Leaves time for further steps, so that state 2 afterwards means the task is still waiting
    // and has not ended in an error.
    QTest::qWait(1200);
    QCOMPARE(task->getState(0), stateAfterApply);
    r->manager->stopAllTask(false);
    r->manager.reset();
}

void tst_TuningTasks::dialogHoldsLockWhile_data()
{
    QTest::addColumn<bool>("linkLoss");
    QTest::newRow("stop") << false;
    QTest::newRow("link loss") << true;
}

void tst_TuningTasks::dialogHoldsLockWhile()
{
    QFETCH(bool, linkLoss);
    r.reset(new TuningRig(1));
    QVERIFY(r->startTuning());
    auto *task = r->task<VibAutoSeTask>(Task_VMonitor);
    QCOMPARE(r->manager->startTask(0, Task_VMonitor), QString());
    DialogAnswers answers;
    // Stays false if the dialog never opens, so the check after the call also proves that the
    // callback ran.
    bool ended = false;
    answers.onExec = [&](QDialog *) {
        // The run step is due while this dialog holds the axis lock.
        QTest::qWait(700);
        if (linkLoss)
            r->node.harness->bus()->unplug(r->drive);
        else
            task->stopTask(0);
        QElapsedTimer t;
        t.start();
        // The wait takes place inside the dialog, with the axis lock still held. If ending the run
        // had to wait for that lock, the channel would not become idle within 5 seconds and ended
        // would stay false.
        while (t.elapsed() < 5000 && r->channel(0, true).task != int(Task_Idle))
            QTest::qWait(20);
        ended = r->channel(0, true).task == int(Task_Idle);
        return int(QDialog::Rejected);
    };
    QVERIFY(!task->uiSaveRunResult(0));
    QVERIFY(ended);
    // The channel is released first and the task's own state may follow only after the dialog has
    // closed, hence the retry.
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 0, 3000);
}

void tst_TuningTasks::scriptOption_data()
{
    // The text has the form mode=outcome:polls. In rows that must be rejected the last three
    // columns are mere fillers and are not compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("polls");

    QTest::newRow("hex mode") << "0x1205=2:5" << true << 0x1205u << 2 << 5;
    QTest::newRow("never") << "0x1207=never:0" << true << 0x1207u << int(SimTuning::Never) << 0;
    // The mode may be written in decimal as well: 4609 is 0x1201.
    QTest::newRow("decimal") << "4609=0:3" << true << 4609u << 0 << 3;
    QTest::newRow("no polls") << "0x1205=2" << false << 0u << 0 << 0;
    QTest::newRow("negative polls") << "0x1205=0:-1" << false << 0u << 0 << 0;
    QTest::newRow("bad outcome") << "0x1205=x:1" << false << 0u << 0 << 0;
    QTest::newRow("no mode") << "=0:1" << false << 0u << 0 << 0;
}

void tst_TuningTasks::scriptOption()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, mode);
    QFETCH(int, outcome);
    QFETCH(int, polls);
    quint32 m = 0;
    SimTuning::Script s;
    QCOMPARE(SimTuning::parseScript(text, &m, &s), ok);
    // A rejected text promises nothing about m and s, so the comparison ends here.
    if (!ok)
        return;
    QCOMPARE(m, mode);
    QCOMPARE(s.outcome, outcome);
    QCOMPARE(s.busyPolls, polls);
}

QTEST_MAIN(tst_TuningTasks)
#include "tst_TuningTasks.moc"
