// The alarm reset and multi-turn clear windows in the whole application over a simulated
// 2-axis drive: the boxes they show and the operation registers the click writes.
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/monitor/alarm/AlarmResetFunc.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskRegistry.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimTaskMotion.h"
#include "tests/tasks/TaskRig.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

using Writes = QList<taskrig::OpWrite>;

// Stands in for the continuous trace: it runs until stopped and touches no register.
class StandInTrace : public PlainTaskObj
{
    Q_OBJECT
public:
    explicit StandInTrace(const TaskContext &c) : PlainTaskObj(c, Task_ContinuousTrace, 100) {}
    bool taskStartTask(int) override { return true; }
    bool taskStopTask(int) override { return true; }
    bool taskRunTask(int, int) override { return false; }
};

struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    bool operator==(const Box &o) const
    {
        return icon == o.icon && title == o.title && text == o.text && buttons == o.buttons &&
               defaultButton == o.defaultButton;
    }
};

// A refused write of the drive: axis, operation index, value.
struct Refuse
{
    int axis;
    int index;
    qint64 value;
};

} // namespace

Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(QList<Box>)
Q_DECLARE_METATYPE(Refuse)
Q_DECLARE_METATYPE(QList<Refuse>)

namespace QTest {
template <> char *toString(const Box &b)
{
    return qstrdup(QStringLiteral("[%1 \"%2\" \"%3\" %4 %5]")
                       .arg(int(b.icon))
                       .arg(b.title, b.text)
                       .arg(int(b.buttons), 0, 16)
                       .arg(int(b.defaultButton), 0, 16)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class tst_AlarmReset : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    std::shared_ptr<SimTaskMotion> motion;

    template <class F> F *function(int id) const
    {
        FuncManager *m = r.plugin()->getFuncManager(0);
        return m ? qobject_cast<F *>(m->getIFunction(id)) : nullptr;
    }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    QList<Box> boxes() const
    {
        QList<Box> out;
        for (const auto &m : r.dialogs->messages)
            out << Box{m.icon, m.title, m.text, m.buttons, m.defaultButton};
        return out;
    }
    // Clicks the button of one axis; the writes of the click and the boxes it showed.
    Writes click(TaskButtonFunc *f, int axis)
    {
        r.dialogs->messages.clear();
        const int from = r.drive()->frameCount();
        f->axisFuncs().at(axis)->pushButton->click();
        return taskrig::opWritesSince(*r.drive(), from);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) {
            o.registerTasks = [](TaskRegistry &t) {
                t.add(Task_ContinuousTrace, [](const TaskContext &c) { return new StandInTrace(c); });
            };
        }));
        r.drive()->addBehaviour(std::make_shared<SimOperation>(r.drive(), r.launcher->harness()->bus()));
        motion = r.launcher->motions().value(0);
    }

    void cleanup()
    {
        r.drive()->setFault(SimFault::None);
        r.drive()->setFaultFilter(nullptr);
        r.drive()->setLatencyMs(0);
        motion->clearRules();
        tasks()->stopTask(-1, Task_ContinuousTrace);
        // The thread's record is cleared by its queued finish.
        QTRY_VERIFY(!tasks()->getThreadStates().trace.running);
    }

    // Both windows: one pane per axis with the button at the top left, under the catalogue ids.
    void panes_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::newRow("alarm reset") << int(FuncName_AlrmClr) << "报警清除" << "报警清除";
        QTest::newRow("multi-turn clear") << int(FuncName_EncoderClr) << "编码器多圈值清零" << "编码器多圈值清零";
    }
    void panes()
    {
        QFETCH(int, id);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        auto *f = function<TaskButtonFunc>(id);
        QVERIFY(f);
        QCOMPARE(f->info().name, name);
        QCOMPARE(f->info().key, id == FuncName_AlrmClr ? QStringLiteral("func/AlrmClr") : QStringLiteral("func/Home"));
        auto *w = qobject_cast<BaseMutiAxisWidget *>(f->widget().data());
        QVERIFY(w);
        QCOMPARE(f->axisFuncs().size(), 2);
        QCOMPARE(w->axisPanels().size(), 2);
        for (int axis = 0; axis < 2; ++axis) {
            TaskButtonAxisFunc *a = f->axisFuncs().at(axis);
            QCOMPARE(a->axisIndex(), axis);
            QCOMPARE(w->axisPanels().at(axis), a->widget().data());
            QCOMPARE(a->pushButton->text(), caption);
            QCOMPARE(a->pushButton->minimumHeight(), 40);
            QCOMPARE(a->widget()->font().pointSize(), 12);
            QCOMPARE(a->info().name, name);
        }
    }

    void alarmReset_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("trace");
        QTest::addColumn<QList<Refuse>>("refusals");
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QString>("result");

        const Box confirm{QMessageBox::Information, "报警复位", "确认要报警复位么？",
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
        const Writes run{{1, 0, 0x2001}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}};
        const Writes stop{{1, 1, 0}, {1, 0, 0}};
        QTest::newRow("reset") << true << false << QList<Refuse>{} << run + stop << "报警复位完成!";
        QTest::newRow("cancel") << false << false << QList<Refuse>{} << Writes{} << QString();
        // Beside a running trace the reset is allowed.
        QTest::newRow("beside a trace") << true << true << QList<Refuse>{} << run + stop
                                        << "报警复位完成!";
        // The first write refused: the task puts the mode back, the stop still writes.
        QTest::newRow("first write refused")
            << true << false << QList<Refuse>{{1, 0, 0x2001}} << Writes{{1, 0, 0x2001}, {1, 0, 0}} + stop
            << "报警复位失败! 原因：启动失败!";
    }
    void alarmReset()
    {
        QFETCH(bool, confirm);
        const QMessageBox::StandardButton reply = confirm ? QMessageBox::Ok : QMessageBox::Cancel;
        QFETCH(bool, trace);
        QFETCH(QList<Refuse>, refusals);
        QFETCH(Writes, writes);
        QFETCH(QString, result);
        auto *f = function<AlarmResetFunc>(FuncName_AlrmClr);
        QVERIFY(f);
        if (trace)
            QCOMPARE(tasks()->startTask(-1, Task_ContinuousTrace), QString());
        for (const Refuse &x : refusals)
            motion->refuseWrite(x.axis, RegArea_Op, x.index, x.value, SimTaskMotion::Refusal::Exception);
        r.drive()->setValue(1, RegArea_Mon, SimOperation::AlarmCode, 0x0A10);

        r.dialogs->replies = {reply};
        QCOMPARE(click(f, 1), writes);

        const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        QList<Box> expected{{QMessageBox::Information, "报警复位", "确认要报警复位么？", okCancel, QMessageBox::Ok}};
        if (!result.isEmpty())
            expected << Box{refusals.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, "报警复位", result,
                            okCancel, QMessageBox::Ok};
        QCOMPARE(boxes(), expected);
        const bool cleared = reply == QMessageBox::Ok && refusals.isEmpty();
        QCOMPARE(r.drive()->value(1, RegArea_Mon, SimOperation::AlarmCode), cleared ? 0u : 0x0A10u);
        // Nothing is left running on the axis.
        QTRY_COMPARE(tasks()->getThreadStates().channelA.at(1).task, int(Task_Idle));
    }

    // Answers lost in the click's start on a drive answering every frame 200 ms late: the
    // start's writes and the alarm code's read-back wait on the manager's worker, so the window
    // keeps painting, and a start that failed for lost answers alone is judged by the alarm code
    // the drive reports.
    void lostAnswers_data()
    {
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("result");
        // The mode's answer lost: the start takes the mode back; the reset never reached the
        // drive, which says so.
        QTest::newRow("mode answer lost") << QStringList{"W a1 2:0=0x2001"} << false
                                          << "报警复位失败! 原因：启动失败!";
        // The reset's answer and its read-back both lost: the start failed, but the drive
        // carried the reset out, and its alarm code tells.
        QTest::newRow("reset and read-back unanswered")
            << QStringList{"W a1 2:1=0x1", "R a1 2:1"} << true << "报警复位完成!";
    }
    void lostAnswers()
    {
        QFETCH(QStringList, lost);
        QFETCH(bool, cleared);
        QFETCH(QString, result);
        auto *f = function<AlarmResetFunc>(FuncName_AlrmClr);
        QVERIFY(f);
        r.drive()->setValue(1, RegArea_Mon, SimOperation::AlarmCode, 0x0A10);
        r.drive()->setLatencyMs(200);
        // Each listed frame's first occurrence loses its answer.
        auto left = std::make_shared<QStringList>(lost);
        r.drive()->setFaultFilter([left](const SimRequest &req) { return left->removeOne(faultsweep::frameKey(req)); });
        r.drive()->setFault(SimFault::NoAnswer, lost.size());

        r.dialogs->replies = {QMessageBox::Ok};
        r.dialogs->messages.clear();
        const int from = r.drive()->frameCount();
        GuiGapProbe gaps;
        gaps.start();
        f->axisFuncs().at(1)->pushButton->click();
        const double gapMs = gaps.stop();

        const QList<SimRequest> log = r.drive()->frameLog().mid(from);
        QStringList keys;
        for (const SimRequest &req : log)
            keys << faultsweep::frameKey(req);
        QVERIFY2(left->isEmpty(), qPrintable(keys.join(QStringLiteral("; "))));
        const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        const QList<Box> expected{
            {QMessageBox::Information, "报警复位", "确认要报警复位么？", okCancel, QMessageBox::Ok},
            {cleared ? QMessageBox::Information : QMessageBox::Warning, "报警复位", result, okCancel, QMessageBox::Ok}};
        QCOMPARE(boxes(), expected);
        QCOMPARE(r.drive()->value(1, RegArea_Mon, SimOperation::AlarmCode), cleared ? 0u : 0x0A10u);
        // The start failed for lost answers alone: the alarm code was read back.
        QVERIFY2(keys.contains(QStringLiteral("R a1 4:1290")), qPrintable(keys.join(QStringLiteral("; "))));
        const QStringList held = faultsweep::guiGapViolation(gapMs, r.commu().data());
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QStringLiteral("; "))));
        QTRY_COMPARE(tasks()->getThreadStates().channelA.at(1).task, int(Task_Idle));
        QCOMPARE(r.drive()->value(1, RegArea_Op, 0), 0u);
    }

    void multiTurnClear_data()
    {
        QTest::addColumn<bool>("trace");
        QTest::addColumn<QList<Refuse>>("refusals");
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QString>("error");

        QTest::newRow("clear") << false << QList<Refuse>{}
                               << Writes{{0, 0, 0x1008}, {0, 1, 2}, {0, 1, 1}, {0, 0, 0}} << QString();
        QTest::newRow("beside a trace") << true << QList<Refuse>{} << Writes{} << "本任务执行前，请停止轨迹跟踪!";
        // A mid-sequence failure ends with mode 0; the stop writes nothing.
        QTest::newRow("second write refused") << false << QList<Refuse>{{0, 1, 2}}
                                              << Writes{{0, 0, 0x1008}, {0, 1, 2}, {0, 0, 0}} << "启动失败!";
    }
    void multiTurnClear()
    {
        QFETCH(bool, trace);
        QFETCH(QList<Refuse>, refusals);
        QFETCH(Writes, writes);
        QFETCH(QString, error);
        auto *f = function<EncoderAlarmResetFunc>(FuncName_EncoderClr);
        QVERIFY(f);
        if (trace)
            QCOMPARE(tasks()->startTask(-1, Task_ContinuousTrace), QString());
        for (const Refuse &x : refusals)
            motion->refuseWrite(x.axis, RegArea_Op, x.index, x.value, SimTaskMotion::Refusal::Exception);

        QCOMPARE(click(f, 0), writes);
        const Box shown = error.isEmpty()
                              ? Box{QMessageBox::Information, QString(), "任务执行完毕！", QMessageBox::Ok, QMessageBox::NoButton}
                              : Box{QMessageBox::Critical, QString(), error, QMessageBox::Ok, QMessageBox::NoButton};
        QCOMPARE(boxes(), QList<Box>{shown});
        QTRY_COMPARE(tasks()->getThreadStates().channelA.at(0).task, int(Task_Idle));
    }
};

QTEST_MAIN(tst_AlarmReset)
#include "tst_AlarmReset.moc"
