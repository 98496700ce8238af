// One lost answer at each step of the actions a user runs in the GUI thread, in the whole
// application over a simulated 2-axis drive that carries every request out and loses exactly
// one answer: the alarm reset (window and tool bar), the software reset, the origin search's
// start and stop, the speed jog's servo switch and its stop button, the motor identification's
// servo switch. Each row checks the operation writes that reached the drive, the drive's state
// afterwards, the text shown, and the longest pause of a timer ticking on the GUI thread.
#include "device/functions/FuncManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/jog/home/ZSearchAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/jog/home/ZSearchFunc.h"
#include "functions/monitor/alarm/AlarmResetFunc.h"
#include "functions/monitor/alarm/TaskButtonFunc.h"
#include "tasks/operation/OriginSearchTask.h"
#include "tests/functions/jog/trial/TrialRig.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/SimOperation.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr int kAxes = 2;
constexpr quint32 kAlarm = 0x0A10;

bool isOpWrite(const SimRequest &req)
{
    if (req.function != 0x42 || req.values.isEmpty() || req.busAddrs.isEmpty())
        return false;
    for (quint32 bus : req.busAddrs) {
        quint8 axis = 0;
        uint area = 0;
        int index = -1;
        if (!DecodeVirtualAddr(bus, axis, area, index) || area != RegArea_Op)
            return false;
    }
    return true;
}

} // namespace

class tst_LostAnswers : public QObject
{
    Q_OBJECT

    TrialRig t;
    ParamAppRig &r = t.r;

    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    FuncManager *funcs() const { return r.plugin()->getFuncManager(0); }
    quint32 op(int axis, int index) const { return drive()->value(axis, RegArea_Op, index); }
    quint32 alarm(int axis) const { return drive()->value(axis, RegArea_Mon, SimOperation::AlarmCode); }

    // The answer of the drive's `nth` operation-register write from now on is lost (0: the
    // next one); the write itself is carried out.
    void loseOpWrite(int nth)
    {
        auto seen = std::make_shared<std::atomic<int>>(0);
        drive()->setFaultFilter([seen, nth](const SimRequest &req) { return isOpWrite(req) && seen->fetch_add(1) == nth; });
        drive()->setFault(SimFault::NoAnswer, 1);
    }
    // Operation writes since frame `from`, as "axis:index=value" (hex).
    QStringList opWrites(int from) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (a.write && a.area == RegArea_Op)
                out << QStringLiteral("%1:%2=%3").arg(a.axis).arg(a.index, 0, 16).arg(a.value, 0, 16);
        return out;
    }
    QStringList boxes() const { return r.dialogs->shown(); }
    // What one lost answer is meant to cost an action's GUI thread: the longest wait of one of
    // its calls (the link's answer time, the link's pause before the next frame, the next answer
    // time) and one more answer time for the rest of the action. Printed, not asserted: a busy
    // host stretches it.
    qint64 gapGoal() const { return r.commu()->actionWaitMs() + r.commu()->actionAnswerMs(); }
    // Each of `lost` answers held the GUI thread less than its call's own limit: the call gave
    // up after the action's answer time. A call waiting its whole limit per lost answer reaches
    // the bound, whatever the host's pace; the action's own wait stays well below it.
    static bool heldLessThanOwnLimit(qint64 gap, int lost = 1) { return gap < lost * OperationTask::kOpWaitMs; }
    // Runs `action` from the event loop, as a click does, until `done`; the longest GUI pause.
    qint64 runFromLoop(const std::function<void()> &action, const std::function<bool()> &done, int ms = 20000)
    {
        GuiGapProbe gaps(5);
        gaps.start();
        QTimer::singleShot(0, [action] { action(); });
        const bool ok = QTest::qWaitFor(done, ms);
        const qint64 longest = qint64(gaps.stop());
        if (!ok)
            qWarning() << "the action did not end in" << ms << "ms";
        qInfo("longest GUI pause %lld ms (goal %lld ms)", longest, gapGoal());
        return ok ? longest : -1;
    }
    bool linkOnline() const { return r.commu() && r.commu()->getCommuState() == CommuState_Online; }
    // The link back in step: an answered read after the lost one's pause.
    bool linkAnswers() const
    {
        return QTest::qWaitFor([this] {
            return r.commu()->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0, 2), nullptr,
                                                CommuIF::DFPriority_Normal, 2000);
        }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(t.open(kAxes));
        QVERIFY(r.stopMonitor());
    }

    void init()
    {
        r.dialogs->messages.clear();
        r.dialogs->replies.clear();
        QVERIFY(linkOnline());
        for (int axis = 0; axis < kAxes; ++axis)
            drive()->setValue(axis, RegArea_Mon, SimOperation::AlarmCode, kAlarm);
    }

    void cleanup()
    {
        drive()->setFault(SimFault::None);
        drive()->setFaultFilter(nullptr);
        t.stopJogs();
        QVERIFY(QTest::qWaitFor([this] { return linkOnline(); }, 30000));
        QVERIFY(linkAnswers());
    }

    // The tool bar's alarm reset writes mode 0, the reset mode and command 1 on every axis:
    // each lost answer still lets the rest go, and the alarms read back cleared tell the user
    // it was done.
    void toolBarAlarmReset_data()
    {
        QTest::addColumn<int>("lost");
        for (int lost = 0; lost < 6; ++lost)
            QTest::addRow("answer %d lost", lost) << lost;
    }
    void toolBarAlarmReset()
    {
        QFETCH(int, lost);
        const int from = drive()->frameCount();
        loseOpWrite(lost);
        const qint64 gap = runFromLoop([this] { funcs()->alarmResetAction()->trigger(); },
                                       [this] { return !r.dialogs->messages.isEmpty(); });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), (QStringList{"0:0=0", "0:0=2001", "0:1=1", "1:0=0", "1:0=2001", "1:1=1"}));
        QCOMPARE(boxes(), QStringList{"完成: 报警清除指令执行完毕!"});
        QCOMPARE(alarm(0), 0u);
        QCOMPARE(alarm(1), 0u);
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The reset command's answer lost, and then the alarm read's too: nothing tells whether the
    // drive cleared its alarms, and the box says the drive did not confirm (not that it failed).
    void toolBarAlarmResetUnconfirmed()
    {
        auto seen = std::make_shared<std::atomic<int>>(0);
        drive()->setFaultFilter([seen](const SimRequest &req) {
            if (isOpWrite(req))
                return seen->fetch_add(1) == 5;
            quint8 axis = 0;
            uint area = 0;
            int index = -1;
            return seen->load() > 5 && req.values.isEmpty() && !req.busAddrs.isEmpty()
                   && DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) && area == RegArea_Mon
                   && index == SimOperation::AlarmCode;
        });
        drive()->setFault(SimFault::NoAnswer, 2);
        const qint64 gap = runFromLoop([this] { funcs()->alarmResetAction()->trigger(); },
                                       [this] { return !r.dialogs->messages.isEmpty(); });
        QVERIFY(gap >= 0);
        QCOMPARE(boxes(), QStringList{"错误: 驱动器未确认报警清除指令!"});
        QCOMPARE(alarm(1), 0u);
        // Two lost answers: each gave up before its call's own limit.
        QVERIFY2(heldLessThanOwnLimit(gap, 2), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The window's reset of axis 1: mode, command 1, command 0, mode 0, then the stop's command
    // 0 and mode 0. A lost answer before the reset command is a reset not done; of the command
    // or after it, the command and the alarm read back tell that the drive did it.
    void windowAlarmReset_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("cleared");
        const QStringList stop{"1:1=0", "1:0=0"};
        const QStringList run = QStringList{"1:0=2001", "1:1=1", "1:1=0", "1:0=0"} + stop;
        QTest::newRow("mode") << 0 << QStringList{"1:0=2001", "1:0=0"} + stop
                              << "报警复位: 报警复位失败! 原因：启动失败!" << false;
        // Its answer lost, the command is read back: the drive took it, and the reset goes on.
        QTest::newRow("command 1") << 1 << run << "报警复位: 报警复位完成!" << true;
        for (int lost = 2; lost < 6; ++lost)
            QTest::addRow("answer %d", lost) << lost << run << "报警复位: 报警复位完成!" << true;
    }
    void windowAlarmReset()
    {
        QFETCH(int, lost);
        QFETCH(QStringList, writes);
        QFETCH(QString, box);
        QFETCH(bool, cleared);
        auto *f = qobject_cast<TaskButtonFunc *>(funcs()->getIFunction(FuncName_AlrmClr));
        QVERIFY(f);
        const int from = drive()->frameCount();
        loseOpWrite(lost);
        const qint64 gap = runFromLoop([f] { f->axisFuncs().at(1)->pushButton->click(); },
                                       [this] { return r.dialogs->messages.size() >= 2; });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), writes);
        QCOMPARE(boxes(), (QStringList{"报警复位: 确认要报警复位么？", box}));
        QCOMPARE(alarm(1) == 0, cleared);
        QCOMPARE(op(1, 0), 0u);
        QCOMPARE(op(1, 1), 0u);
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The software reset writes mode 0 and the reset mode waited, then command 1: with any of
    // their answers lost the drive resets, and the box says so.
    void softwareReset_data()
    {
        QTest::addColumn<int>("lost");
        for (int lost = 0; lost < 3; ++lost)
            QTest::addRow("answer %d lost", lost) << lost;
    }
    void softwareReset()
    {
        QFETCH(int, lost);
        const int from = drive()->frameCount();
        const int resets = r.launcher->operations().value(0)->executed().size();
        loseOpWrite(lost);
        const qint64 gap = runFromLoop([this] { funcs()->softwareResetAction()->trigger(); },
                                       [this] { return r.dialogs->messages.size() >= 2; }, 30000);
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), (QStringList{"0:0=0", "0:0=2006", "0:1=1"}));
        QCOMPARE(r.launcher->operations().value(0)->executed().size(), resets + 1);
        QCOMPARE(boxes(), (QStringList{"确认: 软件复位可能要花费10秒，是否确认开始复位流程?", "软复位执行结果: 软复位成功!"}));
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The origin search's start with its mode write's answer lost: the start puts the mode
    // back and says it failed; the drive is left in mode 0.
    void originSearchStart()
    {
        auto *f = qobject_cast<ZSearchFunc *>(funcs()->getIFunction(FuncName_Home));
        QVERIFY(f);
        ZSearchWin *pane = f->axisFuncs().at(0)->form();
        const int from = drive()->frameCount();
        loseOpWrite(0);
        const qint64 gap = runFromLoop([pane] { pane->pushButton_mode->click(); },
                                       [this] { return !r.dialogs->messages.isEmpty(); });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), (QStringList{"0:0=1003", "0:0=0"}));
        QCOMPARE(boxes(), QStringList{"任务启动失败: 启动失败!"});
        QCOMPARE(op(0, 0), 0u);
        QCOMPARE(tasks()->getTask(Task_OriginSearch)->getState(0), 0);
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The origin search's stop with the servo on: whichever end write's answer is lost, both go
    // and the pane shows the idle state the drive is in.
    void originSearchStop_data()
    {
        QTest::addColumn<int>("lost");
        QTest::newRow("command 0") << 0;
        QTest::newRow("mode 0") << 1;
    }
    void originSearchStop()
    {
        QFETCH(int, lost);
        auto *f = qobject_cast<ZSearchFunc *>(funcs()->getIFunction(FuncName_Home));
        QVERIFY(f);
        ZSearchWin *pane = f->axisFuncs().at(0)->form();
        BaseTaskObj *task = tasks()->getTask(Task_OriginSearch);
        pane->pushButton_mode->click();
        QTRY_COMPARE(task->getState(0), 1);
        QTRY_VERIFY(pane->pushButton_svon->isEnabled());
        pane->pushButton_svon->click();
        QTRY_COMPARE_WITH_TIMEOUT(pane->label_taskState->text(), QStringLiteral("伺服已使能"), 10000);
        QCOMPARE(op(0, 0), OriginSearchTask::kMode);

        const int from = drive()->frameCount();
        loseOpWrite(lost);
        const qint64 gap = runFromLoop([pane] { pane->pushButton_mode->click(); },
                                       [pane] { return pane->label_taskState->text() == QStringLiteral("任务未启动"); });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), (QStringList{"0:1=0", "0:0=0"}));
        QCOMPARE(op(0, 0), 0u);
        QCOMPARE(op(0, 1), 0u);
        QVERIFY(drive()->value(0, RegArea_Mon, SimOperation::ServoStatus) != quint32(SimOperation::StatusRun));
        QCOMPARE(task->getState(0), 0);
        QCOMPARE(pane->pushButton_mode->text(), QStringLiteral("任务启动"));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('\n')));
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The speed jog's servo switch on: mode 0, the jog mode, command 4. The drive carried out
    // the write whose answer was lost: reading the register back says so, and the start goes on
    // (no failure for what the drive did).
    void jogServoOn_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("started");
        QTest::newRow("mode 0") << 0 << QStringList{"0:0=0", "0:0=1002", "0:1=4"} << true;
        QTest::newRow("jog mode") << 1 << QStringList{"0:0=0", "0:0=1002", "0:1=4"} << true;
        QTest::newRow("command 4") << 2 << QStringList{"0:0=0", "0:0=1002", "0:1=4"} << true;
    }
    void jogServoOn()
    {
        QFETCH(int, lost);
        QFETCH(QStringList, writes);
        QFETCH(bool, started);
        t.selectMode(0, TrailRunFunc::Speed);
        QVERIFY(QTest::qWaitFor([this] { return jogChannelFree(); }, 20000));
        QPushButton *servo = t.speed(0)->form()->pushButton_servo_on;
        const int from = drive()->frameCount();
        loseOpWrite(lost);
        bool clicked = false;
        const qint64 gap = runFromLoop(
            [servo, &clicked] {
                servo->click();
                clicked = true;
            },
            [&clicked] { return clicked; });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), writes);
        if (started) {
            QVERIFY(t.waitState(Task_Jog, 0, 2));
            QCOMPARE(op(0, 0), 0x1002u);
        } else {
            QCOMPARE(op(0, 0), 0u);
            QCOMPARE(t.task(Task_Jog)->getState(0), 0);
            QCOMPARE(r.dialogs->messages.size(), 1);
        }
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The servo switch off with its mode write's answer lost: the drive leaves the jog mode.
    void jogServoOff()
    {
        QVERIFY(t.startSpeed(0));
        QPushButton *servo = t.speed(0)->form()->pushButton_servo_on;
        const int from = drive()->frameCount();
        loseOpWrite(0);
        const qint64 gap = runFromLoop([servo] { servo->click(); },
                                       [this] { return t.task(Task_Jog)->getState(0) == 0; });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), QStringList{"0:0=0"});
        QCOMPARE(op(0, 0), 0u);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('\n')));
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // A continuous jog whose first direction write lost its answer, then the stop button and
    // the servo switch: both go through with the GUI thread serving, and the drive ends at
    // command 0 and mode 0 with no direction write after them.
    void jogStopAfterLostDirection()
    {
        QVERIFY(t.startSpeed(0));
        JogFuncWin *w = t.speed(0)->form();
        const int from = drive()->frameCount();
        loseOpWrite(0);
        w->pushButton_for->click();
        // The lost direction write's answer is overdue.
        QVERIFY(QTest::qWaitFor([&] { return opWrites(from).contains(QStringLiteral("0:1=2")); }, 20000));
        const qint64 gap = runFromLoop(
            [w] {
                w->pushButton_stop->click();
                w->pushButton_servo_on->click();
            },
            [this] { return t.task(Task_Jog)->getState(0) == 0; });
        QVERIFY(gap >= 0);
        QVERIFY(QTest::qWaitFor([this] { return op(0, 0) == 0 && op(0, 1) == 0; }, 10000));
        const QStringList all = opWrites(from);
        const int stop = int(all.lastIndexOf(QStringLiteral("0:1=0")));
        QVERIFY2(stop >= 0 && all.lastIndexOf(QStringLiteral("0:1=2")) < stop, qPrintable(all.join(' ')));
        QVERIFY2(all.lastIndexOf(QStringLiteral("0:0=0")) > stop, qPrintable(all.join(' ')));
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

    // The motor identification's servo switch: the mode, then command 4. Whichever answer is
    // lost, the mode is left again and the box says the step failed; the drive is in mode 0.
    void identifyServoOn_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("box");
        QTest::newRow("mode") << 0 << QStringList{"1:0=1211", "1:0=0"} << "错误: 进入功能失败!";
        QTest::newRow("servo on") << 1 << QStringList{"1:0=1211", "1:1=4", "1:0=0"} << "错误: 电机使能失败!";
    }
    void identifyServoOn()
    {
        QFETCH(int, lost);
        QFETCH(QStringList, writes);
        QFETCH(QString, box);
        MotorIdentifyFunc f(0, r.app());
        MotorIdentifyAxisFunc *p = f.axisFuncs().value(1);
        QVERIFY(p);
        const int from = drive()->frameCount();
        loseOpWrite(lost);
        const qint64 gap = runFromLoop([p] { p->pushButton_ServoSwitch->click(); },
                                       [this] { return !r.dialogs->messages.isEmpty(); });
        QVERIFY(gap >= 0);
        QCOMPARE(opWrites(from), writes);
        QCOMPARE(boxes(), QStringList{box});
        QVERIFY(!p->entered());
        QCOMPARE(op(1, 0), 0u);
        QVERIFY2(heldLessThanOwnLimit(gap), qPrintable(QStringLiteral("GUI paused %1 ms").arg(gap)));
    }

private:
    bool jogChannelFree() const
    {
        const S_TaskManagerState s = tasks()->getThreadStates();
        return !s.channelA.value(0).running;
    }
};

QTEST_MAIN(tst_LostAnswers)
#include "tst_LostAnswers.moc"
