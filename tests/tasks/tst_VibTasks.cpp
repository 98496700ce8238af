// The type-A notch and EasyFFT tasks against the simulated drive's vibration suppression
// modes: the state roads with their frame logs, every failure text and the state it leaves,
// starts whose reads fail, commands cut to 16 bits or dropped by state, the servo state taken
// from the monitor task, the analysis outcomes and the EEPROM store that follows.
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/vib/ATypeNotchTask.h"
#include "tasks/tuning/vib/EasyFFTask.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/VibRig.h"

#include <QTextBrowser>
#include <QTreeWidget>

namespace {

using OpWrite = taskrig::OpWrite;
using Writes = QList<OpWrite>;
using Refusal = SimTaskMotion::Refusal;
using Texts = QList<QPair<int, QString>>;
const QString kStartFailed = QStringLiteral("启动失败!");

// "type:value" of each result, in order; `skip` leaves a type out.
QStringList describe(const QList<S_TaskMsg> &list, int skip = -1)
{
    QStringList out;
    for (const S_TaskMsg &m : list)
        if (m.type != skip)
            out << QStringLiteral("%1:%2").arg(m.type).arg(m.value.toString());
    return out;
}

// The writes of one register.
Writes only(const Writes &all, int index)
{
    Writes out;
    for (const OpWrite &w : all)
        if (w.index == index)
            out.append(w);
    return out;
}

} // namespace

class tst_VibTasks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void notchRoads_data();
    void notchRoads();
    void notchDetectionFailures_data();
    void notchDetectionFailures();
    void notchRegisterFailures_data();
    void notchRegisterFailures();
    void notchReadFailsAfterApply();
    void notchStart_data();
    void notchStart();
    void notchCommandsCutAndDropped();
    void notchResultDialog();
    void storeRefused_data();
    void storeRefused();

    void fftServoFollowsMonitor();
    void fftAnalysis_data();
    void fftAnalysis();
    void fftStartList_data();
    void fftStartList();
    void fftServoDropsMidRun();
    void fftCommandsByState();
    void fftStartSentAtTheAnnouncement();
    void fftStart_data();
    void fftStart();
    void fftBesideTrace();
    void fftTexts();

private:
    std::unique_ptr<VibRig> r;
    QList<S_TaskMsg> results;

    BaseTaskObj *notch() const { return r->manager->getTask(Task_NotchA); }
    BaseTaskObj *fft() const { return r->manager->getTask(Task_FFT); }
    int reached = 0; // the rig's state records up to here were reached already
    // Waits for `cond`, collecting the task's results of the axis meanwhile (generous: it ends as
    // soon as the condition holds).
    bool until(BaseTaskObj *task, int axis, const std::function<bool()> &cond, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            results += task->takeResults(axis);
            if (cond()) {
                // A step may have reported and then changed state between the take and the
                // look: what it reported before the change is collected too.
                results += task->takeResults(axis);
                return true;
            }
            QTest::qWait(20);
        }
        results += task->takeResults(axis);
        return cond();
    }
    // Waits until the task entered `state` after the state last reached, or is in it: told by
    // its announcements, so a state left again before the test looked still counts.
    bool reach(BaseTaskObj *task, int axis, int state)
    {
        return until(task, axis, [&] {
            const QList<TaskStateRecorder::Entry> &entries = r->states.entries;
            for (int i = reached; i < entries.size(); ++i) {
                if (entries.at(i) == TaskStateRecorder::Entry{axis, task->taskId(), state}) {
                    reached = i + 1;
                    return true;
                }
            }
            if (task->getState(axis) != state)
                return false;
            reached = entries.size();
            return true;
        });
    }
    // Lets `periods` run steps of the task pass, collecting results.
    bool pass(BaseTaskObj *task, int axis, int periods)
    {
        const bool passed = tasksteps::pass(r->manager.get(), task->taskId(), axis, periods,
                                            [&] { results += task->takeResults(axis); });
        results += task->takeResults(axis);
        return passed;
    }
    // Rig up, the type-A task started on axis 1 and the start's results taken.
    bool startNotch()
    {
        r.reset(new VibRig(2));
        results.clear();
        reached = 0;
        if (!r->startVib() || r->manager->startTask(1, Task_NotchA) != QString())
            return false;
        results = notch()->takeResults(1);
        return notch()->getState(1) == 1;
    }
    bool manualState()
    {
        notch()->pushCommand(1, 0);
        return reach(notch(), 1, 2);
    }
    // Rig up, EasyFFT started on axis 0 and the servo switched on.
    bool startFftServoOn()
    {
        r.reset(new VibRig(2));
        results.clear();
        reached = 0;
        if (!r->startVib() || r->manager->startTask(0, Task_FFT) != QString())
            return false;
        fft()->pushCommand(0, 0);
        return reach(fft(), 0, 2);
    }
};

void tst_VibTasks::cleanup()
{
    if (r && r->manager)
        r->manager->stopAllTask(false);
    r.reset();
    reached = 0;
    rig::flushDeferredDeletes();
}

void tst_VibTasks::notchRoads_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<quint32>("pn161");
    QTest::addColumn<quint32>("pn162");

    QTest::newRow("manual") << false << QList<int>{1, 2, 5, 6}
                            << Writes{{1, 0xA0, 1}, {1, 0xA2, 700}, {1, 0xA3, 150}, {1, 5, 1}}
                            << QStringList{"3:700", "4:150", "3:700", "4:150", "5:"} << 700u << 150u;
    QTest::newRow("automatic") << true << QList<int>{1, 3, 4, 5, 6} << Writes{{1, 0xA0, 0}, {1, 5, 8}, {1, 5, 1}}
                               << QStringList{"3:380", "4:120", "3:380", "4:120", "5:"} << 380u << 120u;
}

void tst_VibTasks::notchRoads()
{
    QFETCH(bool, automatic);
    QFETCH(QList<int>, states);
    QFETCH(Writes, writes);
    QFETCH(QStringList, seen);
    QFETCH(quint32, pn161);
    QFETCH(quint32, pn162);
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_NotchA), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 4, 0x1204}}));
    // The start reports the drive's current values.
    results = notch()->takeResults(1);
    QCOMPARE(describe(results).size(), 2);
    results.clear();
    from = r->mark();
    if (automatic) {
        notch()->pushCommand(1, 1);
        QVERIFY(reach(notch(), 1, 3));
        notch()->pushCommand(1, 5);
    } else {
        notch()->pushCommand(1, 0);
        QVERIFY(reach(notch(), 1, 2));
        notch()->pushCommand(1, 3, 700);
        notch()->pushCommand(1, 4, 150);
        notch()->pushCommand(1, 5);
    }
    QVERIFY(reach(notch(), 1, 6));
    QTRY_COMPARE(r->statesOf(1, Task_NotchA), states);
    QCOMPARE(r->opWrites(from), writes);
    QCOMPARE(describe(results), seen);
    QCOMPARE(r->pn(1, 0x161), pn161);
    QCOMPARE(r->pn(1, 0x162), pn162);
    QVERIFY(r->pn(1, 0x160) & 1u);

    // Store, then back to the mode used; the stop writes command 0, then mode 0.
    results.clear();
    notch()->pushCommand(1, 6);
    QVERIFY(until(notch(), 1, [&] { return !results.isEmpty(); }));
    QCOMPARE(describe(results), QStringList{"6:"});
    QCOMPARE(r->vib->saves(), (QList<SimTuning::Save>{{1, SimVibration::NotchA}}));
    notch()->pushCommand(1, automatic ? 1 : 0);
    QVERIFY(reach(notch(), 1, automatic ? 3 : 2));
    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_NotchA), QString());
    QCOMPARE(r->opWrites(from), (Writes{{1, 5, 0}, {1, 4, 0}}));
    QCOMPARE(notch()->getState(1), 0);
}

void tst_VibTasks::notchDetectionFailures_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");

    QTest::newRow("timed out") << 2 << QStringLiteral("振动检出超时!");
    QTest::newRow("out of range") << 3 << QStringLiteral("频域范围超限,请使用其他陷波器类型!");
    QTest::newRow("nothing found") << 4 << QStringLiteral("振动未检出!");
}

void tst_VibTasks::notchDetectionFailures()
{
    QFETCH(int, outcome);
    QFETCH(QString, text);
    QVERIFY(startNotch());
    r->vib->setScript(SimVibration::NotchA, {outcome, 1});
    notch()->pushCommand(1, 1);
    QVERIFY(reach(notch(), 1, 3));
    // Cleared before the start: a starved test thread may see the detection's end together
    // with its start.
    results.clear();
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 4));
    QVERIFY(reach(notch(), 1, 1));
    QCOMPARE(describe(results), QStringList{QStringLiteral("2:") + text});
    // Back at the mode choice the user picks again.
    notch()->pushCommand(1, 0);
    QVERIFY(reach(notch(), 1, 2));
}

void tst_VibTasks::notchRegisterFailures_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stateAfter");

    // A failed apply goes to the other mode: manual values to the detection, detected ones
    // to the manual setting.
    QTest::newRow("apply after manual") << false << 5 << qint64(1) << true << "参数生效失败!" << 3;
    QTest::newRow("apply after automatic") << true << 5 << qint64(1) << true << "参数生效失败!" << 2;
    QTest::newRow("manual write") << false << 0xA2 << qint64(-1) << true << "频率或增益写入失败!" << 2;
    QTest::newRow("manual read back") << false << 0xA3 << qint64(-1) << false << "频率与增益读取失败!" << 2;
    QTest::newRow("detection start") << true << 5 << qint64(8) << true << "自动振动检出启动失败!" << 3;
}

void tst_VibTasks::notchRegisterFailures()
{
    QFETCH(bool, automatic);
    QFETCH(int, index);
    QFETCH(qint64, value);
    QFETCH(bool, write);
    QFETCH(QString, text);
    QFETCH(int, stateAfter);
    QVERIFY(startNotch());
    notch()->pushCommand(1, automatic ? 1 : 0);
    QVERIFY(reach(notch(), 1, automatic ? 3 : 2));
    if (write)
        r->motion->refuseWrite(1, RegArea_Op, index, value, Refusal::Exception);
    else
        r->motion->refuseRead(1, RegArea_Op, index, Refusal::Exception);
    results.clear();
    const int from = r->mark();
    if (!automatic) {
        notch()->pushCommand(1, 3, 500);
        notch()->pushCommand(1, 4, 90);
    }
    notch()->pushCommand(1, 5);
    QVERIFY(until(notch(), 1, [&] {
        return std::any_of(results.begin(), results.end(), [](const S_TaskMsg &m) { return m.type == 2; });
    }));
    QVERIFY(pass(notch(), 1, 2));
    QCOMPARE(describe(results, 3).filter(QStringLiteral("2:")), QStringList{QStringLiteral("2:") + text});
    QCOMPARE(notch()->getState(1), stateAfter);
    // Nothing is retried by the task itself.
    if (write) {
        const Writes tries = only(r->opWrites(from), index);
        QCOMPARE(std::count_if(tries.begin(), tries.end(),
                               [&](const OpWrite &w) { return value < 0 || w.value == quint32(value); }),
                 1);
    }
}

void tst_VibTasks::notchReadFailsAfterApply()
{
    QVERIFY(startNotch());
    QVERIFY(manualState());
    // The read after the apply write fails once: the state stays 5 and the next step
    // writes the apply again.
    QMetaObject::Connection armed = connect(notch(), &BaseTaskObj::signal_stateChanged, this,
                                            [this](int axis, int, int state) {
                                                if (axis == 1 && state == 5)
                                                    r->motion->refuseRead(1, RegArea_Op, 0xA2, Refusal::Exception);
                                            },
                                            Qt::DirectConnection);
    results.clear();
    const int from = r->mark();
    notch()->pushCommand(1, 3, 640);
    notch()->pushCommand(1, 4, 110);
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 6));
    disconnect(armed);
    QCOMPARE(only(r->opWrites(from), 5), (Writes{{1, 5, 1}, {1, 5, 1}}));
    QCOMPARE(describe(results), (QStringList{"3:640", "4:110", "2:频率与增益读取失败!", "3:640", "4:110", "5:"}));
    QTRY_COMPARE(r->statesOf(1, Task_NotchA), (QList<int>{1, 2, 5, 6}));
}

void tst_VibTasks::notchStart_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<int>("valueResults");

    // Without the current values the task still starts.
    QTest::newRow("values read") << int(RegArea_Op) << 0xA2 << QString() << Writes{{1, 4, 0x1204}} << 0;
    // A failed parameter read takes the drive out of the mode again.
    QTest::newRow("parameters read") << int(RegArea_Pn) << 0x163 << kStartFailed
                                     << Writes{{1, 4, 0x1204}, {1, 5, 0}, {1, 4, 0}} << 2;
    // A refused mode write: command 0 and mode 0 all the same.
    QTest::newRow("mode write") << int(RegArea_Op) << 4 << kStartFailed
                                << Writes{{1, 4, 0x1204}, {1, 5, 0}, {1, 4, 0}} << 0;
}

void tst_VibTasks::notchStart()
{
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(QString, answer);
    QFETCH(Writes, writes);
    QFETCH(int, valueResults);
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    if (area == RegArea_Op && index == 4)
        r->motion->refuseWrite(1, area, index, -1, Refusal::Exception);
    else
        r->motion->refuseRead(1, area, index, Refusal::Exception);
    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_NotchA), answer);
    QCOMPARE(r->opWrites(from), writes);
    QCOMPARE(notch()->takeResults(1).size(), valueResults);
    QCOMPARE(notch()->getState(1), answer.isEmpty() ? 1 : 0);
    if (!answer.isEmpty())
        return;
    // The manual values stayed 0: an apply writes zeros.
    QVERIFY(manualState());
    const int applyFrom = r->mark();
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 6));
    QCOMPARE(only(r->opWrites(applyFrom), 0xA2), (Writes{{1, 0xA2, 0}}));
    QCOMPARE(only(r->opWrites(applyFrom), 0xA3), (Writes{{1, 0xA3, 0}}));
}

void tst_VibTasks::notchCommandsCutAndDropped()
{
    QVERIFY(startNotch());
    // Command 5 and values in state 1 are dropped.
    int from = r->mark();
    notch()->pushCommand(1, 5);
    notch()->pushCommand(1, 3, 123);
    QVERIFY(pass(notch(), 1, 2));
    QCOMPARE(notch()->getState(1), 1);
    QCOMPARE(r->opWrites(from), Writes{});

    // Above 65535 only the low 16 bits are kept.
    QVERIFY(manualState());
    from = r->mark();
    notch()->pushCommand(1, 3, 70000);
    notch()->pushCommand(1, 4, 65537);
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 6));
    QCOMPARE(only(r->opWrites(from), 0xA2), (Writes{{1, 0xA2, 4464}}));
    QCOMPARE(only(r->opWrites(from), 0xA3), (Writes{{1, 0xA3, 1}}));

    // During a detection that never ends every command is dropped.
    r->vib->setScript(SimVibration::NotchA, {SimTuning::Never, 0});
    notch()->pushCommand(1, 1);
    QVERIFY(reach(notch(), 1, 3));
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 4));
    from = r->mark();
    for (int type : {0, 1, 3, 5, 6})
        notch()->pushCommand(1, type, 9);
    QVERIFY(pass(notch(), 1, 3));
    QCOMPARE(notch()->getState(1), 4);
    QCOMPARE(r->opWrites(from), Writes{});
    QVERIFY(!r->accesses(from, RegArea_Op, 0xA1, false).isEmpty());
}

void tst_VibTasks::notchResultDialog()
{
    QVERIFY(startNotch());
    QVERIFY(manualState());
    notch()->pushCommand(1, 3, 321);
    notch()->pushCommand(1, 4, 77);
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 6));
    DialogAnswers answers;
    QStringList rows;
    answers.onExec = [&](QDialog *d) {
        auto *save = qobject_cast<FunctionParamSave *>(d);
        for (int i = 0; save && i < save->tree()->topLevelItemCount(); ++i)
            rows << save->tree()->topLevelItem(i)->text(1);
        return int(QDialog::Accepted);
    };
    results.clear();
    QVERIFY(notch()->uiSaveRunResult(1));
    QCOMPARE(rows.size(), 6);
    // Accepting queues the store (command 6, int 1), which state 6 carries out.
    QVERIFY(until(notch(), 1, [&] { return !results.isEmpty(); }));
    QCOMPARE(describe(results), QStringList{"6:"});
    QCOMPARE(r->vib->saves().size(), 1);
    answers.onExec = [](QDialog *) { return int(QDialog::Rejected); };
    QVERIFY(!notch()->uiSaveRunResult(1));
    QVERIFY(pass(notch(), 1, 2));
    QCOMPARE(r->vib->saves().size(), 1);

    // Stored on the first question, then the review accepted while the run step waited: one
    // store, no second "saved" result.
    notch()->pushCommand(1, 0);
    QVERIFY(reach(notch(), 1, 2));
    notch()->pushCommand(1, 5);
    QVERIFY(reach(notch(), 1, 6));
    results.clear();
    notch()->pushCommand(1, 6);
    QVERIFY(until(notch(), 1, [&] { return !results.isEmpty(); }));
    QCOMPARE(describe(results), QStringList{"6:"});
    QCOMPARE(r->vib->saves().size(), 2);
    answers.onExec = [](QDialog *) { return int(QDialog::Accepted); };
    const int from = r->mark();
    QVERIFY(notch()->uiSaveRunResult(1));
    pass(notch(), 1, 2);
    QCOMPARE(describe(results), QStringList{"6:"});
    QCOMPARE(r->vib->saves().size(), 2);
    QCOMPARE(only(r->opWrites(from), 5), Writes{});

    // The gain editor's limits come from Pn162.
    auto *task = qobject_cast<ATypeNotchTask *>(notch());
    QCOMPARE(task->getNotchRegDefs().second.RegNumber, 0x162u);
    QCOMPARE(task->getNotchRegDefs().second.LowerLimit, 1);
    QCOMPARE(task->getNotchRegDefs().second.UpperLimit, 1000);
    QCOMPARE(task->getNotchRegDefs().first.RegNumber, 0x161u);
}

void tst_VibTasks::storeRefused_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<int>("stateAfter");

    QTest::newRow("type-A") << int(Task_NotchA) << "2:EEPROM写入失败!" << 6;
    // The store the analysis queued by itself: reported once, not repeated.
    QTest::newRow("EasyFFT") << int(Task_FFT) << "10:写EEPROM失败!" << 2;
}

void tst_VibTasks::storeRefused()
{
    QFETCH(int, task);
    QFETCH(QString, seen);
    QFETCH(int, stateAfter);
    BaseTaskObj *t = nullptr;
    int axis = 0;
    if (task == Task_NotchA) {
        QVERIFY(startNotch());
        QVERIFY(manualState());
        notch()->pushCommand(1, 5);
        QVERIFY(reach(notch(), 1, 6));
        r->motion->refuseWrite(1, RegArea_Op, 5, 7, Refusal::Exception);
        results.clear();
        notch()->pushCommand(1, 6);
        t = notch();
        axis = 1;
    } else {
        QVERIFY(startFftServoOn());
        r->motion->refuseWrite(0, RegArea_Op, 1, 7, Refusal::Exception);
        results.clear();
        fft()->pushCommand(0, 2, 60);
        fft()->pushCommand(0, 5, true);
        QVERIFY(reach(fft(), 0, 3));
        t = fft();
    }
    const int from = r->mark();
    QVERIFY(until(t, axis, [&] { return describe(results, 1).filter(QStringLiteral("EEPROM")).size() == 1; }));
    QVERIFY(pass(t, axis, 2));
    QCOMPARE(describe(results, 1).filter(QStringLiteral("EEPROM")), QStringList{seen});
    QCOMPARE(t->getState(axis), stateAfter);
    QCOMPARE(r->vib->saves().size(), 0);
    const Writes stores = only(r->opWrites(from), task == Task_NotchA ? 5 : 1);
    QCOMPARE(std::count_if(stores.begin(), stores.end(), [](const OpWrite &w) { return w.value == 7; }), 1);
}

void tst_VibTasks::fftServoFollowsMonitor()
{
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    r->vib->setServoPolls(2);
    int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_FFT), QString());
    QCOMPARE(r->opWrites(from), (Writes{{0, 0, 0x1206}}));
    // Pn456, Pn453, Pn454 as results 2, 3, 4. The task's first step may already have run on a
    // busy machine: its results follow the start's and count as the steps' below.
    QList<S_TaskMsg> start = fft()->takeResults(0);
    results = start.mid(3);
    start = start.mid(0, 3);
    QCOMPARE(describe(start),
             (QStringList{QStringLiteral("2:%1").arg(r->pn(0, 0x456)), QStringLiteral("3:%1").arg(r->pn(0, 0x453)),
                          QStringLiteral("4:%1").arg(r->pn(0, 0x454))}));
    // The servo is off: result 1 false every step.
    QVERIFY(pass(fft(), 0, 2));
    QVERIFY(describe(results).count(QStringLiteral("1:false")) >= 2);
    QCOMPARE(fft()->getState(0), 1);

    // The switch goes out at once; the state follows the monitor task's readings.
    from = r->mark();
    results.clear();
    fft()->pushCommand(0, 0);
    QVERIFY(reach(fft(), 0, 2));
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 4}}));
    // The step announces the state before it reports the servo: wait for the report.
    QVERIFY(until(fft(), 0, [&] { return describe(results).contains(QStringLiteral("1:true")); }));
    QVERIFY(r->accesses(from, RegArea_Mon, SimVibration::ServoStatus, false).size() >= 2);

    // Switched off again: back to 1.
    fft()->pushCommand(0, 0);
    QVERIFY(reach(fft(), 0, 1));
    QTRY_COMPARE(r->statesOf(0, Task_FFT), (QList<int>{1, 2, 1}));
}

void tst_VibTasks::fftAnalysis_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<quint32>("notch1");
    QTest::addColumn<quint32>("notch2");
    QTest::addColumn<bool>("readRefused");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<bool>("saved");

    QTest::newRow("notch 1") << 0 << 420u << 0u << false
                             << QStringList{"6:420", "7:420", "8:No.1 Notch filter", "5:"} << 2 << true;
    QTest::newRow("notch 2") << 0 << 0u << 800u << false
                             << QStringList{"6:420", "7:800", "8:No.2 Notch filter", "5:"} << 2 << true;
    QTest::newRow("both set") << 0 << 430u << 800u << false
                              << QStringList{"6:420", "7:430", "8:No.1 Notch filter", "5:"} << 2 << true;
    QTest::newRow("none set") << 0 << 0u << 0u << false
                              << QStringList{"6:420", "7:0", "8:No Notch filters set", "5:"} << 2 << true;
    QTest::newRow("result read fails") << 0 << 420u << 0u << true << QStringList{"10:结果读取失败!"} << 2 << false;
    QTest::newRow("no vibration") << 2 << 420u << 0u << false << QStringList{"10:未能检出振动!"} << 1 << false;
    QTest::newRow("execution error") << 3 << 420u << 0u << false << QStringList{"10:执行发送错误!"} << 1 << false;
}

void tst_VibTasks::fftAnalysis()
{
    QFETCH(int, outcome);
    QFETCH(quint32, notch1);
    QFETCH(quint32, notch2);
    QFETCH(bool, readRefused);
    QFETCH(QStringList, seen);
    QFETCH(int, stateAfter);
    QFETCH(bool, saved);
    QVERIFY(startFftServoOn());
    r->vib->setScript(SimVibration::Fft, {outcome, 2});
    r->vib->setFftResult({420, notch1, notch2});
    if (readRefused)
        r->motion->refuseRead(0, RegArea_Op, SimVibration::Notch1, Refusal::Exception);
    results.clear();
    fft()->pushCommand(0, 2, 150);
    fft()->pushCommand(0, 5, true);
    QVERIFY(reach(fft(), 0, 3));
    // Told by the announcement: with the servo on, state 1 lasts a single step.
    QVERIFY(reach(fft(), 0, stateAfter));
    // The store follows one period after a finished analysis.
    QVERIFY(pass(fft(), 0, 2));
    QCOMPARE(describe(results, 1), seen);
    QCOMPARE(r->vib->analyses(), (QList<SimVibration::Analysis>{{0, 150, true}}));
    QCOMPARE(r->vib->saves().size(), saved ? 1 : 0);
    if (saved) {
        QCOMPARE(r->pn(0, 0x409), notch1 ? notch1 : r->pn(0, 0x409));
        QCOMPARE(bool(r->pn(0, 0x408) & 1u), notch1 != 0);
    }
}

void tst_VibTasks::fftStartList_data()
{
    QTest::addColumn<bool>("sendAmplitude");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<quint32>("amplitude");

    QTest::addColumn<bool>("started");

    QTest::newRow("forward") << true << true << 210u << true;
    QTest::newRow("reverse") << true << false << 40u << true;
    // Without command 2 the last amplitude goes out: 0 at first, below Pn456's range, so the
    // drive refuses it.
    QTest::newRow("no amplitude") << false << true << 0u << false;
}

void tst_VibTasks::fftStartList()
{
    QFETCH(bool, sendAmplitude);
    QFETCH(bool, forward);
    QFETCH(quint32, amplitude);
    QFETCH(bool, started);
    QVERIFY(startFftServoOn());
    r->vib->setScript(SimVibration::Fft, {SimTuning::Never, 0});
    const int from = r->mark();
    results.clear();
    if (sendAmplitude)
        fft()->pushCommand(0, 2, int(amplitude) + 0x10000); // the high bits are dropped
    fft()->pushCommand(0, 5, forward);
    if (started) {
        QVERIFY(reach(fft(), 0, 3));
    } else {
        QVERIFY(until(fft(), 0, [&] { return !describe(results, 1).isEmpty(); }));
        QCOMPARE(describe(results, 1), QStringList{"10:启动失败!"});
        QCOMPARE(fft()->getState(0), 2);
    }
    // Amplitude, its setting through the EEPROM address, then the command.
    QList<SimAccess> writes;
    for (const SimAccess &a : r->drive->accessesSince(from))
        if (a.write)
            writes.append(a);
    QCOMPARE(writes.size(), 3);
    QCOMPARE(std::make_tuple(writes.at(0).area, writes.at(0).index, writes.at(0).value),
             std::make_tuple(int(RegArea_Op), 0x062, amplitude));
    QCOMPARE(std::make_tuple(writes.at(1).index, writes.at(1).value), std::make_tuple(0x456, amplitude));
    QVERIFY(writes.at(1).area == RegArea_PnEEPROM);
    QCOMPARE(std::make_tuple(writes.at(2).area, writes.at(2).index, writes.at(2).value),
             std::make_tuple(int(RegArea_Op), 1, forward ? 2u : 3u));
    if (started)
        QCOMPARE(r->vib->analyses(), (QList<SimVibration::Analysis>{{0, amplitude, forward}}));
}

void tst_VibTasks::fftServoDropsMidRun()
{
    QVERIFY(startFftServoOn());
    r->vib->setScript(SimVibration::Fft, {SimTuning::Never, 0});
    fft()->pushCommand(0, 2, 100);
    fft()->pushCommand(0, 5, true);
    QVERIFY(reach(fft(), 0, 3));
    // The step that sees the servo off still follows the analysis, once.
    std::atomic_int dropMark{-1};
    QMetaObject::Connection c = connect(fft(), &BaseTaskObj::signal_stateChanged, this,
                                        [&](int axis, int, int state) {
                                            if (axis == 0 && state == 1)
                                                dropMark = r->mark();
                                        },
                                        Qt::DirectConnection);
    results.clear();
    r->vib->dropServo(*r->drive, 0);
    QVERIFY(reach(fft(), 0, 1));
    QVERIFY(pass(fft(), 0, 2));
    disconnect(c);
    QVERIFY(dropMark >= 0);
    QCOMPARE(r->accesses(dropMark, RegArea_Op, SimVibration::FftState, false).size(), 1);
    QVERIFY(describe(results).contains(QStringLiteral("1:false")));
}

// A start sent the moment the servo-on state is announced (from the announcement itself, in the
// task's thread, before the step that announced it goes on) is carried out, not dropped as a
// command of the state before.
void tst_VibTasks::fftStartSentAtTheAnnouncement()
{
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    QCOMPARE(r->manager->startTask(0, Task_FFT), QString());
    r->vib->setScript(SimVibration::Fft, {SimTuning::Never, 0});
    const QMetaObject::Connection c = connect(fft(), &BaseTaskObj::signal_stateChanged, this,
                                              [this](int axis, int, int state) {
                                                  if (axis == 0 && state == 2) {
                                                      fft()->pushCommand(0, 2, 100);
                                                      fft()->pushCommand(0, 5, true);
                                                  }
                                              },
                                              Qt::DirectConnection);
    fft()->pushCommand(0, 0);
    QVERIFY(reach(fft(), 0, 2));
    disconnect(c);
    QVERIFY(reach(fft(), 0, 3));
    QCOMPARE(r->vib->analyses(), (QList<SimVibration::Analysis>{{0, 100, true}}));
}

void tst_VibTasks::fftCommandsByState()
{
    QVERIFY(startFftServoOn());
    // Command 0 in state 3 still reaches the drive.
    r->vib->setScript(SimVibration::Fft, {SimTuning::Never, 0});
    fft()->pushCommand(0, 2, 100);
    fft()->pushCommand(0, 5, true);
    QVERIFY(reach(fft(), 0, 3));
    int from = r->mark();
    fft()->pushCommand(0, 2, 99);
    fft()->pushCommand(0, 5, false);
    fft()->pushCommand(0, 9);
    fft()->pushCommand(0, 0);
    QVERIFY(reach(fft(), 0, 1));
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 4}}));
    // In state 1 amplitude, start and store are dropped.
    from = r->mark();
    fft()->pushCommand(0, 2, 99);
    fft()->pushCommand(0, 5, false);
    fft()->pushCommand(0, 9);
    QVERIFY(pass(fft(), 0, 2));
    QCOMPARE(r->opWrites(from), Writes{});
    QCOMPARE(fft()->getState(0), 1);
    QCOMPARE(r->vib->analyses().size(), 1);
    // A refused switch is reported.
    r->motion->refuseWrite(0, RegArea_Op, 1, 4, Refusal::Exception);
    results.clear();
    fft()->pushCommand(0, 0);
    QVERIFY(until(fft(), 0, [&] { return describe(results, 1).size() == 1; }));
    QCOMPARE(describe(results, 1), QStringList{"10:伺服状态切换失败!"});
}

void tst_VibTasks::fftStart_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Writes>("writes");

    QTest::newRow("mode write") << int(RegArea_Op) << 0 << true << kStartFailed
                                << Writes{{1, 0, 0x1206}, {1, 1, 0}, {1, 0, 0}};
    // The setting read fails after the mode write: command 0, then mode 0.
    QTest::newRow("Pn453 read") << int(RegArea_Pn) << 0x453 << false << kStartFailed
                                << Writes{{1, 0, 0x1206}, {1, 1, 0}, {1, 0, 0}};
    // The notch parameters are read for the dialog only.
    QTest::newRow("Pn409 read") << int(RegArea_Pn) << 0x409 << false << QString() << Writes{{1, 0, 0x1206}};
}

void tst_VibTasks::fftStart()
{
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(bool, write);
    QFETCH(QString, answer);
    QFETCH(Writes, writes);
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    if (write)
        r->motion->refuseWrite(1, area, index, -1, Refusal::Exception);
    else
        r->motion->refuseRead(1, area, index, Refusal::Exception);
    const int from = r->mark();
    QCOMPARE(r->manager->startTask(1, Task_FFT), answer);
    QCOMPARE(r->opWrites(from), writes);
    QCOMPARE(fft()->getState(1), answer.isEmpty() ? 1 : 0);
}

void tst_VibTasks::fftBesideTrace()
{
    r.reset(new VibRig(2));
    r->addProbes({Task_ContinuousTrace});
    QVERIFY(r->startVib());
    QCOMPARE(r->manager->startTask(-1, Task_ContinuousTrace), QString());
    const int from = r->mark();
    QCOMPARE(r->manager->startTask(0, Task_FFT), QStringLiteral("本任务执行前，请停止轨迹跟踪!"));
    QCOMPARE(only(r->opWrites(from), 0), Writes{});
    // The type-A notch task may run beside it.
    QCOMPARE(r->manager->startTask(0, Task_NotchA), QString());
}

void tst_VibTasks::fftTexts()
{
    const QString d = QStringLiteral("\n") + QString(16, ' ') + QStringLiteral("使机器产生振动，根据机器产生的振动检出共振频率，\n")
        + QString(16, ' ') + QStringLiteral("再根据该共振频率设定相应的陷波滤波器，\n") + QString(16, ' ')
        + QStringLiteral("从而去除高频振动和异常声音.\n") + QString(16, ' ') + QStringLiteral("相关Prm：408,409,40C \n")
        + QString(14, ' ');
    QCOMPARE(EasyFFTask::description(), d);
    QCOMPARE(EasyFFTask::notes(), QStringLiteral("调整说明: \n") + QString(14, ' ')
                                      + QStringLiteral("测试时可以将Pn408设置为0，再进入调谐。 \n") + QString(14, ' '));

    // The hub's check shows both in the description dialog; a refusal refuses the start.
    r.reset(new VibRig(2));
    QVERIFY(r->startVib());
    DialogAnswers answers;
    QString shownText;
    answers.onExec = [&](QDialog *dialog) {
        for (QTextBrowser *b : dialog->findChildren<QTextBrowser *>())
            shownText += b->toPlainText();
        return int(QDialog::Rejected);
    };
    QString error;
    QVERIFY(!fft()->uiCheckRunCondition(0, error));
    QCOMPARE(answers.execs, 1);
    QVERIFY(shownText.contains(QStringLiteral("相关Prm：408,409,40C")));
    QVERIFY(error.isEmpty());
    // The type-A check has no dialog.
    QVERIFY(notch()->uiCheckRunCondition(0, error));
    QCOMPARE(answers.execs, 1);
}

QTEST_MAIN(tst_VibTasks)
#include "tst_VibTasks.moc"
