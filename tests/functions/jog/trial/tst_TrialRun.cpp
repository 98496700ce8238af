/*
 * Runs the trial run's pages, panels and jog tasks over a simulated drive with two axes and checks
 * panel texts, task states, dialogs and register writes. A test sets registers or faults on the
 * drive, notes the frame count, clicks or types as the user would, then compares the writes since
 * that frame with the expected text. The rig, the drive and its behaviours are shared by all
 * tests, so init() resets them before a test or data row and cleanup() stops the jogs. Tests run
 * in the order declared; the one that closes the project must stay last.
 */
#include "functions/jog/trial/ProgJogEditors.h"
#include <QAction>
#include <QPushButton>
#include "functions/jog/trial/TrailRunPannelFunc.h"
#include "device/widgets/FormFields.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/functions/jog/trial/TrialRig.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/SimCommissioning.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimTaskMotion.h"
#include "widgets/LightButton.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextBrowser>

namespace {
// The tests set the test digit in bits 8 to 11 of this register: 0x1234 gives digit 2, 0x04FF
// gives digit 4.
constexpr int kTest = 0x6A0;
// Set on axis 0 even where axis 1 is started. A lowest digit of 1 means gantry on; 0x1000 still
// lets a jog start.
constexpr int kGantry = 0x680;
// Both appear in the write texts by their hex index, as "W1.660=1e" for a current of 30 and
// "W1.661=5a" for an angle of 90.
constexpr int kCurrent = 0x660;
constexpr int kAngle = 0x661;
// Refused: the drive answers with an exception. Late: the answer comes after 1500 ms. Lost: the
// request is taken but its answer does not come.
enum Fault { NoFault, Refused, Late, Lost };
enum Panel { SpeedPanel, TorquePanel };
} // namespace
// QTest columns carry their values in QVariant, so both enums need a metatype. The macro
// specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Panel)

class tst_TrialRun : public QObject
{
    Q_OBJECT

    TrialRig t;
    std::shared_ptr<SimCommissioning> slow; // late answers of chosen registers
    // The launcher's own instance, shared with the running drive: run time, program error and
    // refusals set here act on the drive at once.
    std::shared_ptr<SimTaskMotion> motion;

    std::shared_ptr<SimDrive> drive() const { return t.drive(); }
    DialogAnswers &dialogs() { return *t.r.dialogs; }
    // Dereferences the first entry, so it may be called only once the rig is open and the launcher
    // has its operations.
    SimOperation &operation() const { return *t.r.launcher->operations().value(0); }


private slots:
    // Two axes are the least that can show an action on one axis leaving the other alone. The rig
    // has to be open before the slow-answer behaviour is made, as that one takes the drive.
    void initTestCase()
    {
        QVERIFY(t.open(2));
        slow = std::make_shared<SimCommissioning>(*drive());
        drive()->addBehaviour(slow);
        // The launcher's drive already runs the task sequences; a second copy would answer first.
        motion = t.r.launcher->motions().value(0);
        jogshots::showAllAxes(t.trial->widget(), 1500, 900);
    }

    // QtTest calls this before a test function and again before each of its data rows, so a row
    // does not inherit the registers or faults of the row before it.
    void init()
    {
        // The link comes first: a test may end with it broken or unplugged, and stopping jogs and
        // selecting modes both need a drive that answers.
        QVERIFY(t.linkWorks());
        t.stopJogs();
        for (int axis = 0; axis < 2; ++axis) {
            // Code 0 takes back the exceptions that tests set with codes 2 and 3.
            for (int index : {kTest, kGantry, kCurrent, kAngle})
                drive()->setAxisException(axis, RegArea_Pn, index, 0);
            // Zeroed before the mode is selected below, because a mode change reads the digit and
            // sets up the editors from it.
            drive()->setValue(axis, RegArea_Pn, kTest, 0);
            operation().setNeverReady(axis, false);
            t.selectMode(axis, TrailRunFunc::Speed);
        }
        // Axis 0 only: no test sets this register on axis 1.
        drive()->setValue(0, RegArea_Pn, kGantry, 0);
        // A delay of 0 ms makes the register answer at normal speed again.
        slow->setSlowRegister(RegArea_Pn, kGantry, 0);
        slow->setSlowRegister(RegArea_Op, 1, 0);
        motion->setProgramError(false);
        // Tests that need to catch the running state raise this to 600000 and drop it to 0 to let
        // the program finish.
        motion->setProgramRunMs(1200);
        motion->clearRules();
        // Messages are cleared so that shown() lists just this test's dialogs, and replies so that
        // an unused answer does not go to a later question.
        dialogs().messages.clear();
        dialogs().replies.clear();
    }

    // Also runs after a failed check, which returns from the test at once and may leave a jog
    // running. After the project was closed the rig's trial pointer is null and stopJogs() does
    // nothing.
    void cleanup() { t.stopJogs(); }

    // The single jog functions and the console stay creatable through the registry but get no dock
    // cell of their own; just the trial run is docked.
    void registration()
    {
        const QMap<int, CDockWidgetCell *> cells = t.r.plugin()->getFuncManager(0)->dockCells();
        QVERIFY(cells.contains(FuncName_Trial));
        for (int id : {FuncName_TrialPannel, FuncName_CJog, FuncName_Jog, FuncName_ProgJog})
            QVERIFY2(!cells.contains(id), qPrintable(QString::number(id)));
        const FunctionRegistry &registry = t.r.plugin()->functionRegistry();
        for (E_FuncName id : {FuncName_TrialPannel, FuncName_Trial, FuncName_CJog, FuncName_Jog, FuncName_ProgJog})
            QVERIFY2(registry.hasDeviceFunction(id), qPrintable(QString::number(id)));
        QCOMPARE(t.trial->info().key, QStringLiteral("func/Trial"));
    }

    // Building a trial run reads the test digit but reaches no task and writes nothing.
    void construction()
    {
        // The running jog is the witness: a constructor that stopped tasks would show up as a
        // write, and as a state other than 2 in the check further down.
        QVERIFY(t.startSpeed(1));
        const int from = drive()->frameCount();
        // A second trial run of the same device beside the rig's, so both see the same task
        // manager and drive.
        auto *fresh = new TrailRunFunc(0, t.r.app());
        QCOMPARE(t.allWrites(from), QStringList());
        QCOMPARE(fresh->pages().size(), 2);
        for (TrailRunAxisFunc *page : fresh->pages()) {
            QCOMPARE(page->comboBox->count(), 3);
            const QStringList texts{"转矩模式", "速度模式", "位置模式"};
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(page->comboBox->itemText(i), texts.at(i));
                QCOMPARE(page->comboBox->itemData(i).toInt(), i);
                QVERIFY(page->panel(i));
                QVERIFY(page->page->isAncestorOf(page->panel(i)));
                // Speed is the mode a new page opens with, so its panel alone is not hidden.
                QCOMPARE(page->panel(i)->isHidden(), i != TrailRunFunc::Speed);
            }
            QCOMPARE(page->comboBox->currentData().toInt(), int(TrailRunFunc::Speed));
        }
        // The running jog of the other trial run is left alone.
        QCOMPARE(t.task(Task_Jog)->getState(1), 2);
        // A QPointer turns null when its widget is destroyed, which shows that deleting the trial
        // run takes its panels along.
        QPointer<QWidget> panel = fresh->pages().value(0)->panel(0);
        delete fresh;
        QVERIFY(panel.isNull());
    }

    // One row per digit, with the caption, the current limits and the group expected after a mode
    // change. Rows 2 and 4 set other digits as well, to show they have no influence.
    void testDigit_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<quint32>("pn6a0");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<bool>("frequencyShown");
        // Before each row: caption "[电流环开环模式]Vq :" 10..8192 and the frequency group shown.
        const QString vq = QStringLiteral("[电流环开环模式]Vq :");
        QTest::newRow("0") << NoFault << 0x0000u << "电流设置 :" << 0 << 100 << false;
        QTest::newRow("1") << NoFault << 0x0100u << vq << 10 << 8192 << true;
        QTest::newRow("2") << NoFault << 0x1234u << "[电流环带宽测试]电流设置(Hz) :" << 400 << 10000 << true;
        QTest::newRow("3") << NoFault << 0x0300u << "[电流环阶跃测试]电流设置(Hz) :" << 10 << 5000 << true;
        QTest::newRow("4") << NoFault << 0x04FFu << vq << 10 << 8192 << true;
        // Digit 15 stands for the values without a caption of their own: they show the same as
        // digit 1.
        QTest::newRow("15") << NoFault << 0x0F00u << vq << 10 << 8192 << true;
        // The register holds digit 3, but since it cannot be read the panel must look as it does
        // for digit 0.
        QTest::newRow("read refused") << Refused << 0x0300u << "电流设置 :" << 0 << 100 << false;
    }

    // Sets an axis up with two mode changes, applies the row's digit with a third and compares the
    // editors. Axis 0 is expected to keep a caption with a full-width colon, unlike the digit 0
    // row's "电流设置 :", so tests placed earlier should not change that axis's mode.
    void testDigit()
    {
        QFETCH(Fault, fault);
        QFETCH(quint32, pn6a0);
        const int axis = 1;
        // Digit 1 on the first change and digit 4 on the second leave the Vq caption and the
        // 30..5000 frequency range behind. A row that left the editors untouched would then fail
        // instead of passing on initial values.
        drive()->setValue(axis, RegArea_Pn, kTest, 0x0100);
        t.selectMode(axis, TrailRunFunc::Torque);
        drive()->setValue(axis, RegArea_Pn, kTest, 0x0400);
        t.selectMode(axis, TrailRunFunc::Position);
        JogFuncWin *speed = t.speed(axis)->form();
        CJogAxisFunc *torque = t.torque(axis);
        QCOMPARE(torque->label_valueSet->text(), QStringLiteral("[电流环开环模式]Vq :"));
        QVERIFY(speed->groupBox_test->isVisibleTo(speed));
        QCOMPARE(speed->spinBox_test->minimum(), 30);
        QCOMPARE(speed->spinBox_test->maximum(), 5000);

        // The register is set before the mode is selected: nothing reaches the editors until the
        // change reads it.
        drive()->setValue(axis, RegArea_Pn, kTest, pn6a0);
        if (fault == Refused)
            drive()->setAxisException(axis, RegArea_Pn, kTest, 2);
        t.selectMode(axis, TrailRunFunc::Torque);
        QTEST(torque->label_valueSet->text(), "caption");
        QTEST(torque->spinBox_current->minimum(), "lower");
        QTEST(torque->spinBox_current->maximum(), "upper");
        QTEST(speed->groupBox_test->isVisibleTo(speed), "frequencyShown");
        QFETCH(bool, frequencyShown);
        // The two groups exclude each other: one takes a frequency for the drive test, the other a
        // speed.
        QCOMPARE(speed->groupBox_setValue->isVisibleTo(speed), !frequencyShown);
        // The panel switch happens whatever the digit.
        QVERIFY(!t.page(axis)->panel(TrailRunFunc::Torque)->isHidden());
        QVERIFY(t.page(axis)->panel(TrailRunFunc::Speed)->isHidden());
        QVERIFY(t.page(axis)->panel(TrailRunFunc::Position)->isHidden());
        // The other axis keeps its editors.
        QCOMPARE(t.torque(0)->label_valueSet->text(), QStringLiteral("电流设置："));
    }

    // Both axes have a jog ready when axis 1 changes mode. Its stop has to be finished when
    // selectMode() returns, as the state is compared without waiting.
    void modeChangeStopsOnlyThatAxis()
    {
        QVERIFY(t.startSpeed(0));
        QVERIFY(t.startSpeed(1));
        const int from = drive()->frameCount();
        t.selectMode(1, TrailRunFunc::Position);
        QCOMPARE(t.task(Task_Jog)->getState(1), 0);
        QCOMPARE(t.task(Task_Jog)->getState(0), 2);
        // One stop, of the running jog only: the idle jogs write nothing.
        QCOMPARE(t.writes(from, 1), QStringList{"W2.0=0"});
        // Axis 0 must get no write at all, not even a repeated one, while its neighbour is
        // stopped.
        QCOMPARE(t.writes(from, 0), QStringList());
        // The speed panel showed the stop before it was hidden.
        QCOMPARE(t.speed(1)->form()->label_state->text(), QStringLiteral("任务未进入"));
        QCOMPARE(t.speed(0)->form()->label_state->text(), QStringLiteral("伺服ON"));
    }

    // An origin search occupies the axis's channel but is no jog of these panels, so a mode change
    // must neither stop it nor write to the drive. Two changes are made, so that leaving and
    // returning to the speed mode are both covered.
    void originSearchSurvivesModeChange()
    {
        QCOMPARE(t.tasks()->startTask(1, Task_OriginSearch), QString());
        QVERIFY(t.task(Task_OriginSearch)->getState(1) != 0);
        const int from = drive()->frameCount();
        t.selectMode(1, TrailRunFunc::Torque);
        t.selectMode(1, TrailRunFunc::Speed);
        QCOMPARE(t.writes(from, 1), QStringList());
        QVERIFY(t.task(Task_OriginSearch)->getState(1) != 0);
        // The channel is asked as well as the task, since a state alone does not show that the
        // thread kept its place.
        QCOMPARE(t.tasks()->getThreadStates().channelA.at(1).task, int(Task_OriginSearch));
    }

    // The refusal text tells two cases apart: gantry known to be on, and gantry unknown. The
    // unread rows exist with the register off too, so it is the missing answer that refuses, not
    // the value.
    void gantryGuard_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<quint32>("pn680");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("refusal"); // empty: it starts
        const QString on = QStringLiteral("警告: 龙门功能已使能，本功能禁止运行！");
        // A setting that could not be read never lets motion through.
        const QString unread = QStringLiteral("警告: 无法读取龙门功能设置(Pn680)，本功能禁止运行！");
        QTest::newRow("speed on") << SpeedPanel << 0x0001u << NoFault << on;
        // 0x1011 has other digits set beside the lowest, which must still be recognised as on.
        QTest::newRow("speed on, other digits") << SpeedPanel << 0x1011u << NoFault << on;
        QTest::newRow("speed off") << SpeedPanel << 0x0000u << NoFault << QString();
        QTest::newRow("speed jog axis B") << SpeedPanel << 0x1000u << NoFault << QString();
        QTest::newRow("speed read refused") << SpeedPanel << 0x0001u << Refused << unread;
        QTest::newRow("speed answer after 500 ms") << SpeedPanel << 0x0001u << Late << unread;
        QTest::newRow("speed off, answer after 500 ms") << SpeedPanel << 0x0000u << Late << unread;
        QTest::newRow("torque on") << TorquePanel << 0x0001u << NoFault << on;
        QTest::newRow("torque read refused") << TorquePanel << 0x0001u << Refused << unread;
        QTest::newRow("torque off") << TorquePanel << 0x0000u << NoFault << QString();
        // The read gets the link's answer time, as every click's call: a later answer is unread.
        QTest::newRow("torque answer after 500 ms") << TorquePanel << 0x0001u << Late << unread;
        QTest::newRow("torque off, answer after 500 ms") << TorquePanel << 0x0000u << Late << unread;
        // A lost answer costs the window no pause: the read waits on the task manager's worker.
        QTest::newRow("speed answer lost") << SpeedPanel << 0x0000u << Lost << unread;
        QTest::newRow("torque answer lost") << TorquePanel << 0x0000u << Lost << unread;
    }

    // Clicks the servo button of axis 1 while the gantry setting sits on axis 0. The click has to
    // return with the guard's decision made: the task state and the dialogs are compared directly
    // afterwards.
    void gantryGuard()
    {
        QFETCH(Panel, panel);
        QFETCH(quint32, pn680);
        QFETCH(Fault, fault);
        QFETCH(QString, refusal);
        const int axis = 1;
        const int taskId = panel == SpeedPanel ? Task_Jog : Task_CurrentJog;
        // The panel is chosen before the register and the fault are set, so that both meet just
        // the servo click.
        t.selectMode(axis, panel == SpeedPanel ? TrailRunFunc::Speed : TrailRunFunc::Torque);
        drive()->setValue(0, RegArea_Pn, kGantry, pn680);
        if (fault == Refused)
            drive()->setAxisException(0, RegArea_Pn, kGantry, 2);
        if (fault == Late)
            slow->setSlowRegister(RegArea_Pn, kGantry, 1500);
        // The filter limits the fault to one kind of frame, the read of this register on axis 0.
        // The key holds the index in decimal, so 0x680 appears as 1664; without the filter a
        // background read could take the fault instead.
        if (fault == Lost) {
            drive()->setFaultFilter([](const SimRequest &req) {
                return faultsweep::frameKey(req) == QStringLiteral("R a0 0:%1").arg(kGantry);
            });
            drive()->setFault(SimFault::NoAnswer, 1);
        }
        const int from = drive()->frameCount();
        GuiGapProbe gaps;
        gaps.start();
        if (panel == SpeedPanel)
            t.speed(axis)->form()->pushButton_servo_on->click();
        else
            t.torque(axis)->pushButton_switch->click();
        const double gapMs = gaps.stop();
        // Taken away before the first check: a failing check returns from the function, and init()
        // does not reset the drive's fault or its filter.
        drive()->setFault(SimFault::None);
        drive()->setFaultFilter(nullptr);
        const QStringList held = faultsweep::guiGapViolation(gapMs, t.r.commu().data());
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QStringLiteral("; "))));
        if (refusal.isEmpty()) {
            // Entered; the task's own thread may already have seen the drive energised.
            const int state = t.task(taskId)->getState(axis);
            QVERIFY2(state == 1 || state == 2, qPrintable(QStringLiteral("state %1").arg(state)));
            QCOMPARE(dialogs().shown(), QStringList());
        } else {
            // Refused means not entered: the state stays 0, exactly one dialog was shown and the
            // axis got no write.
            QCOMPARE(t.task(taskId)->getState(axis), 0);
            QCOMPARE(dialogs().shown(), QStringList{refusal});
            QCOMPARE(t.writes(from, axis), QStringList());
        }
        slow->setSlowRegister(RegArea_Pn, kGantry, 0);
        if (fault == Late)
            QTest::qWait(1600); // the late answer leaves the link before the next row
        // A lost answer can leave the link down, so it is tested and, if need be, plugged in again
        // before the next row.
        if (fault == Lost)
            QVERIFY(t.linkWorks());
    }

    // In the jog tasks' states 0 is idle, 1 entered, 2 ready and 3 running. Pressing moves 2 to 3,
    // releasing moves it back, and both happen within the mouse event. The direction goes to
    // operation register 1: 2 is forward, 3 reverse, 0 stop.
    void holdToRun()
    {
        QVERIFY(t.startSpeed(0));
        JogFuncWin *w = t.speed(0)->form();
        QVERIFY(w->pushButton_forward->isEnabled());
        int from = drive()->frameCount();
        QTest::mousePress(w->pushButton_forward, Qt::LeftButton);
        QCOMPARE(t.task(Task_Jog)->getState(0), 3);
        // Two run steps at least, each writing the direction again.
        QTRY_VERIFY_WITH_TIMEOUT(t.writes(from, 0).count("W2.1=2") >= 2, 10000);
        const QStringList running = t.writes(from, 0);
        QVERIFY(!running.contains("W2.1=3"));
        from = drive()->frameCount();
        QTest::mouseRelease(w->pushButton_forward, Qt::LeftButton);
        // The first write after the release has to be the stop. value(0) gives an empty string
        // while the list is still empty, so the retry simply goes on.
        QTRY_COMPARE(t.writes(from, 0).value(0), QStringLiteral("W2.1=0"));
        QCOMPARE(t.task(Task_Jog)->getState(0), 2);
        // Gives a run step that wrongly went on the time to write the direction again.
        QTest::qWait(700);
        QVERIFY(!t.writes(from, 0).contains("W2.1=2"));

        // Reverse, and any release ends a run.
        QTest::mousePress(w->pushButton_reversal, Qt::LeftButton);
        // The frame mark is still that of the first release; no reverse was written since, so a 3
        // can come only from this press.
        QTRY_VERIFY_WITH_TIMEOUT(t.writes(from, 0).contains("W2.1=3"), 10000);
        QTest::mouseRelease(w->pushButton_reversal, Qt::LeftButton);
        QCOMPARE(t.task(Task_Jog)->getState(0), 2);
    }

    // With test digit 4 the speed panel offers a frequency, and 250 must arrive in Pn304 as fa,
    // that is 250 without any speed scaling. Here a click starts the run and the stop button ends
    // it, with nothing held down.
    void frequencyGroupSendsUnscaled()
    {
        drive()->setValue(0, RegArea_Pn, kTest, 0x0400);
        t.selectMode(0, TrailRunFunc::Torque);
        QVERIFY(t.startSpeed(0));
        JogFuncWin *w = t.speed(0)->form();
        QVERIFY(w->groupBox_test->isVisibleTo(w));
        w->spinBox_test->setValue(250);
        // A value in the hidden speed box that differs from the frequency: had the run sent the
        // speed, the expected fa would not appear.
        w->doubleSpinBox_speed->setValue(500);
        const int from = drive()->frameCount();
        w->pushButton_for->click();
        QTRY_VERIFY(t.writes(from, 0).contains("W1.304=fa"));
        QCOMPARE(t.task(Task_Jog)->getState(0), 3);
        w->pushButton_stop->click();
        QCOMPARE(t.task(Task_Jog)->getState(0), 2);
    }

    // Each keystroke changes the box's value and is sent on its own: 1, 10, 100, 1000 arrive as 1,
    // a, 64, 3e8. No jog is running, so the panel sends these without a task.
    void softStartTyping()
    {
        JogFuncWin *w = t.speed(1)->form();
        auto *edit = w->spinBox_acc_add->findChild<QLineEdit *>();
        QVERIFY(edit);
        // With the old text selected the first key replaces it; otherwise the digits would be
        // added to the old number.
        edit->selectAll();
        int from = drive()->frameCount();
        QTest::keyClicks(edit, QStringLiteral("1000"));
        QCOMPARE(w->spinBox_acc_add->value(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(t.writes(from, 1), (QStringList{"W1.305=1", "W1.305=a", "W1.305=64", "W1.305=3e8"}),
                                  10000);
        QTRY_COMPARE(drive()->value(1, RegArea_Pn, 0x305), 1000u);

        // A value read from the drive is shown and not written back.
        drive()->setValue(1, RegArea_Pn, 0x306, 77);
        // Changing the simulated drive does not tell the application; the read below carries the
        // 77 to the panel. The mark is set after the typed writes have arrived, so they are not
        // counted.
        from = drive()->frameCount();
        QVERIFY(t.r.commu()->ReadOneParam(1, RegArea_Pn, 0x306, CommuIF::DFPriority_Normal, 5000));
        QTRY_COMPARE(w->spinBox_acc_del->value(), 77);
        QTest::qWait(100);
        QCOMPARE(t.writes(from, 1), QStringList());
    }

    void continuousGroupByUserLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("4") << 4 << true;
        QTest::newRow("other") << 7 << true;
    }

    // A new jog function is built under the given level, as the group's visibility is settled
    // while it is constructed. isVisibleTo() works although the form was never shown.
    void continuousGroupByUserLevel()
    {
        QFETCH(int, level);
        t.r.settings()->setValue(QStringLiteral("ZKOption/UserLevel"), level);
        JogFunc jog(0, t.r.app());
        // Removed before the checks, so that a failing row does not leave its level in the
        // settings.
        t.r.settings()->remove(QStringLiteral("ZKOption/UserLevel"));
        for (JogAxisFunc *p : jog.axisFuncs())
            QTEST(p->form()->groupBox_contiRun->isVisibleTo(p->form()), "shown");
    }

    // The start reads the drive's current and angle into the editors: each takes the drive's
    // value and sends it back once where the text changed. Also after entries of the user's in
    // the run before: they were sent in that run, and the drive has other values by now.
    void torqueStartPushesBack_data()
    {
        // The editor columns are what the boxes hold before the second start, read from the drive
        // or typed by the user; the shown columns are what the drive holds by then. 30 is sent as
        // 1e and 90 as 5a, current before angle.
        QTest::addColumn<bool>("entered");
        QTest::addColumn<int>("editorCurrent");
        QTest::addColumn<int>("editorAngle");
        QTest::addColumn<int>("shownCurrent");
        QTest::addColumn<int>("shownAngle");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both differ") << false << 0 << 0 << 30 << 90 << QStringList{"W1.660=1e", "W1.661=5a"};
        QTest::newRow("current equal") << false << 30 << 0 << 30 << 90 << QStringList{"W1.661=5a"};
        QTest::newRow("both equal") << false << 30 << 90 << 30 << 90 << QStringList();
        QTest::newRow("entries differ") << true << 0 << 0 << 30 << 90 << QStringList{"W1.660=1e", "W1.661=5a"};
        QTest::newRow("entered current equal") << true << 30 << 0 << 30 << 90 << QStringList{"W1.661=5a"};
        QTest::newRow("entries equal") << true << 30 << 90 << 30 << 90 << QStringList();
    }

    // Two starts: the first fills the editors, the second meets a drive with 30 and 90. Parameter
    // writes after the second start show which editors changed and were sent back.
    void torqueStartPushesBack()
    {
        QFETCH(bool, entered);
        QFETCH(int, editorCurrent);
        QFETCH(int, editorAngle);
        QFETCH(int, shownCurrent);
        QFETCH(int, shownAngle);
        const int axis = 1;
        CJogAxisFunc *p = t.torque(axis);
        // Forgets where the editors' values came from, so that the wait for FromDrive below is met
        // by this start's reads and not by those of an earlier row.
        p->fields()->forgetAll(true);
        // An earlier start showed the drive's values: these, or others the user then typed
        // (sent during that run); the drive has other values by the next start.
        drive()->setValue(axis, RegArea_Pn, kCurrent, quint32(entered ? 30 : editorCurrent));
        drive()->setValue(axis, RegArea_Pn, kAngle, quint32(entered ? 90 : editorAngle));
        QVERIFY(t.startTorque(axis));
        QTRY_VERIFY(p->fields()->origin(p->spinBox_current) == FormFields::FromDrive
                    && p->fields()->origin(p->spinBox_phase) == FormFields::FromDrive);
        if (entered) {
            // Types as a user does, after the first start's values have arrived; otherwise a late
            // read could overwrite the entries.
            for (const auto &e : {qMakePair(p->spinBox_current, editorCurrent), qMakePair(p->spinBox_phase, editorAngle)}) {
                e.first->selectAll();
                QTest::keyClicks(e.first, QString::number(e.second));
                QCOMPARE(e.first->value(), e.second);
            }
            // Both entries have to be in the drive before the jog is stopped, or one could still
            // be sent after the drive's values are changed below.
            QTRY_COMPARE(drive()->value(axis, RegArea_Pn, kCurrent), quint32(editorCurrent));
            QTRY_COMPARE(drive()->value(axis, RegArea_Pn, kAngle), quint32(editorAngle));
        } else {
            QCOMPARE(p->spinBox_current->value(), editorCurrent);
            QCOMPARE(p->spinBox_phase->value(), editorAngle);
        }
        // Stopped first, so that just the next start meets the new values.
        t.stopJogs();
        drive()->setValue(axis, RegArea_Pn, kCurrent, 30);
        drive()->setValue(axis, RegArea_Pn, kAngle, 90);
        QSet<QWidget *> filled;
        // The origin is FromDrive already for rows without entries, so it cannot tell that the
        // second start has read. The signal can, also where the value is the same as before.
        connect(p->fields(), &FormFields::filled, this, [&filled](QWidget *editor) { filled << editor; });
        const int from = drive()->frameCount();
        QVERIFY(t.startTorque(axis));
        QTRY_VERIFY(filled.contains(p->spinBox_current) && filled.contains(p->spinBox_phase));
        QCOMPARE(p->spinBox_current->value(), shownCurrent);
        QCOMPARE(p->spinBox_phase->value(), shownAngle);
        QCOMPARE(p->horizontalSlider_phase->value(), shownAngle);
        QTest::qWait(1200); // two task periods
        QStringList pushed;
        // Keeps the parameter area alone; the start's own operation writes of area 2 are not part
        // of the comparison.
        for (const QString &w : t.writes(from, axis))
            if (w.startsWith(QLatin1String("W1.")))
                pushed << w;
        QTEST(pushed, "expected");
        QCOMPARE(p->label_state->text(), QStringLiteral("伺服已使能"));
        QVERIFY(p->servoEnabled());
        QVERIFY(p->pushButton_forwardJog->isEnabled());
        disconnect(p->fields(), &FormFields::filled, this, nullptr);
    }

    // Box and slider show the same angle as long as the slider follows: 150 is sent as 96 and
    // moves both. 450 is sent as 1c2 while the slider stays at 150, so the box's value must not be
    // cut to the slider's.
    void torqueAngle()
    {
        const int axis = 0;
        // Set before the start, so that the arrival of 45 in the box proves the read is over.
        drive()->setValue(axis, RegArea_Pn, kAngle, 45);
        QVERIFY(t.startTorque(axis));
        CJogAxisFunc *p = t.torque(axis);
        // The angle read at the start has reached the box: later edits are the user's own.
        QTRY_COMPARE(p->spinBox_phase->value(), 45);
        QTRY_VERIFY(p->servoEnabled());
        int from = drive()->frameCount();
        p->spinBox_phase->setValue(150);
        QCOMPARE(p->horizontalSlider_phase->value(), 150);
        QTRY_VERIFY(t.writes(from, axis).contains("W1.661=96"));
        from = drive()->frameCount();
        p->spinBox_phase->setValue(450);
        QCOMPARE(p->horizontalSlider_phase->value(), 150);
        QTRY_VERIFY(t.writes(from, axis).contains("W1.661=1c2"));
        // The slider sends through the angle box.
        from = drive()->frameCount();
        p->horizontalSlider_phase->setValue(200);
        QCOMPARE(p->spinBox_phase->value(), 200);
        QTRY_VERIFY(t.writes(from, axis).contains("W1.661=c8"));
    }

    // The write fails on the drive's side after the user's edit, and the failure has to be told in
    // a dialog.
    void torqueRefusedWrite()
    {
        const int axis = 1;
        QVERIFY(t.startTorque(axis));
        QTest::qWait(400);
        // Refused from here on and not earlier, since the start itself reads this register.
        drive()->setAxisException(axis, RegArea_Pn, kCurrent, 3);
        CJogAxisFunc *p = t.torque(axis);
        // The new value must differ from the shown one: setting a spin box to the value it has
        // emits no change, and nothing would be sent.
        p->spinBox_current->setValue(p->spinBox_current->value() == 5 ? 6 : 5);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().shown(), QStringList{"错误: 电流写入失败!"}, 3000);
    }

    // The hold button keeps the run going after a single click, so the direction is written
    // repeatedly until the stop button. That stop ends the run, not the task: the state goes back
    // to 2, ready for another run.
    void torqueHoldAndStop()
    {
        const int axis = 0;
        QVERIFY(t.startTorque(axis));
        CJogAxisFunc *p = t.torque(axis);
        int from = drive()->frameCount();
        p->pushButton_forwardHold->click();
        QTRY_COMPARE(t.task(Task_CurrentJog)->getState(axis), 3);
        QTRY_VERIFY(t.writes(from, axis).count("W2.1=2") >= 2);
        QCOMPARE(p->label_state->text(), QStringLiteral("伺服执行中"));
        from = drive()->frameCount();
        p->pushButton_stop->click();
        QTRY_VERIFY(t.writes(from, axis).contains("W2.1=0"));
        QTRY_COMPARE(t.task(Task_CurrentJog)->getState(axis), 2);
    }

    // A drive that never reports ready leaves the task in state 1; the servo button stops it.
    void torqueNeverReadyIsStopped()
    {
        const int axis = 1;
        operation().setNeverReady(axis, true);
        t.selectMode(axis, TrailRunFunc::Torque);
        CJogAxisFunc *p = t.torque(axis);
        p->pushButton_switch->click();
        QCOMPARE(t.task(Task_CurrentJog)->getState(axis), 1);
        // The task has no time limit of its own within this wait: it stays entered, and the panel
        // must not show the servo as enabled.
        QTest::qWait(1500);
        QCOMPARE(t.task(Task_CurrentJog)->getState(axis), 1);
        QCOMPARE(p->label_state->text(), QStringLiteral("任务已进入"));
        QVERIFY(!p->servoEnabled());
        // The same button both starts and stops; in state 1 it has to stop, or the user could not
        // leave a drive that does not become ready.
        p->pushButton_switch->click();
        QCOMPARE(t.task(Task_CurrentJog)->getState(axis), 0);
        QCOMPARE(p->label_state->text(), QStringLiteral("任务未进入"));
        QCOMPARE(dialogs().shown(), QStringList());
    }

    // The number before the bar repeats the item's value. Rows 4 and 5 end their group with a
    // full-width bracket, unlike rows 0 to 3, and the comparison is exact.
    void programJogItems_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0|(等待时间Pn535→正转移动Pn531)×移动次数Pn536";
        QTest::newRow("1") << 1 << "1|(等待时间Pn535→反转移动Pn531)×移动次数Pn536";
        QTest::newRow("2") << 2
                           << "2|(等待时间Pn535→正转移动Pn531)×移动次数Pn536→(等待时间Pn535→反转移动Pn531)×移动次数Pn536";
        QTest::newRow("3") << 3
                           << "3|(等待时间Pn535→反转移动Pn531)×移动次数Pn536→(等待时间Pn535→正转移动Pn531)×移动次数Pn536";
        QTest::newRow("4") << 4 << "4|(等待时间Pn535→正转移动Pn531→等待时间Pn535→反转移动Pn531）× 移动次数Pn536";
        QTest::newRow("5") << 5 << "5|(等待时间Pn535→反转移动Pn531→等待时间Pn535→正转移动Pn531）× 移动次数Pn536";
    }

    void programJogItems()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        ProgramJogWin *w = t.program(0)->form();
        QCOMPARE(w->comboBox_proJogMode->count(), 6);
        QCOMPARE(w->comboBox_proJogMode->itemText(value).toUtf8(), text.toUtf8());
        QCOMPARE(w->comboBox_proJogMode->itemData(value).toInt(), value);
        QCOMPARE(progjog::modeText(value).getMark(), QString());
    }

    // Both lists run in parallel: the range at an index belongs to the box at that index. The
    // largest distance, 0x40000000, is 1073741824, the value programJogRun() enters.
    void programJogRanges()
    {
        ProgramJogWin *w = t.program(1)->form();
        const QList<QSpinBox *> boxes{w->spinBox_proJogDistance, w->spinBox_proJogSpeed, w->spinBox_proJogAcc,
                                      w->spinBox_proJogWaitT, w->spinBox_proJogRunT};
        const QList<QPair<int, int>> ranges{{1, 0x40000000}, {1, 10000}, {2, 10000}, {0, 10000}, {0, 1000}};
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes.at(i)->minimum(), ranges.at(i).first);
            QCOMPARE(boxes.at(i)->maximum(), ranges.at(i).second);
        }
        QVERIFY(w->groupBox_graphWidget->isHidden());
    }

    // Unlike the speed and torque jogs, the program jog asks when gantry is on and leaves the
    // choice to the user. On Cancel nothing may be written on either axis, the parameters
    // included.
    void programJogCancel()
    {
        drive()->setValue(0, RegArea_Pn, kGantry, 0x0001);
        t.selectMode(1, TrailRunFunc::Position);
        // Queued before the click, because the question is answered while the click is still being
        // handled.
        dialogs().replies = {QMessageBox::Cancel};
        const int from = drive()->frameCount();
        t.program(1)->form()->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList{"警告: 龙门功能已使能，确认启动JOG模式？"});
        QCOMPARE(t.allWrites(from), QStringList());
        QCOMPARE(t.task(Task_ProgramJog)->getState(1), 0);
    }

    // Follows one program jog through its panel: off, waiting, running, finished, off. One state
    // label is lit at a time, the buttons follow it, and the settings stay locked from the start
    // until the jog is switched off.
    void programJogRun()
    {
        const int axis = 1;
        // The run lasts until the test has seen it running, however slowly the test thread goes.
        motion->setProgramRunMs(600000);
        t.selectMode(axis, TrailRunFunc::Position);
        ProgramJogAxisFunc *p = t.program(axis);
        ProgramJogWin *w = p->form();
        w->comboBox_proJogMode->setCurrentIndex(3);
        w->spinBox_proJogDistance->setValue(1073741824);
        w->spinBox_proJogSpeed->setValue(300);
        w->spinBox_proJogAcc->setValue(1); // refused by the editor: stays at least 2
        w->spinBox_proJogWaitT->setValue(5000);
        w->spinBox_proJogRunT->setValue(2);
        QCOMPARE(w->spinBox_proJogAcc->value(), 2);
        drive()->setValue(0, RegArea_Pn, kGantry, 0x0001);
        dialogs().replies = {QMessageBox::Ok};
        const int from = drive()->frameCount();
        w->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList{"警告: 龙门功能已使能，确认启动JOG模式？"});
        // Values appear in hex: 300 is 12c and 5000 is 1388. The click returns with all of them
        // written, so the list is taken without waiting.
        const QStringList written = t.writes(from, axis);
        for (const char *w : {"W1.530=3", "W1.531=40000000", "W1.533=12c", "W1.534=2", "W1.535=1388", "W1.536=2"})
            QVERIFY2(written.contains(QLatin1String(w)), qPrintable(written.join(' ')));
        // 1004 in operation register 0 is the program jog's mode; the speed jog uses 1002 there.
        QVERIFY(written.contains("W2.0=1004"));
        const QString lit = p->labelStyleSheet(true);
        QTRY_COMPARE(w->label_state_wait->styleSheet(), lit);
        QVERIFY(!w->groupBox_config->isEnabled());
        QVERIFY(w->pushButton_pjogRun->isEnabled());
        QVERIFY(!w->pushButton_prjogStop->isEnabled());
        QCOMPARE(w->comboBox_proJogMode->currentText().left(2), QStringLiteral("3|"));

        w->pushButton_pjogRun->click();
        QTRY_COMPARE(w->label_state_running->styleSheet(), lit);
        QVERIFY(w->pushButton_prjogStop->isEnabled());
        QVERIFY(!w->pushButton_pjogRun->isEnabled());
        // Shortens the run already under way, so the finished state follows at once.
        motion->setProgramRunMs(0);
        QTRY_COMPARE_WITH_TIMEOUT(w->label_state_finished->styleSheet(), lit, 5000);
        QVERIFY(w->pushButton_pjogRun->isEnabled());
        QCOMPARE(w->label_state_off->styleSheet(), p->labelStyleSheet(false));

        w->pushButton_pjogOff->click();
        QCOMPARE(w->label_state_off->styleSheet(), lit);
        QVERIFY(w->groupBox_config->isEnabled());
        // Still the gantry question alone: neither the run nor its end brought up another dialog.
        QCOMPARE(dialogs().shown().size(), 1);
    }

    // The parameters' write (its frame of Pn531) goes unanswered: the registers read back decide.
    // Stored, the jog starts and no failure is told; not stored, "配置失败!" and nothing starts;
    // a late answer starts or is told unknown, never failed. The window keeps painting.
    void programJogConfigUnanswered_data()
    {
        // A SimFault value held as int, which QTest can store without a metatype declaration.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("told"); // "-": started, or told unknown
        QTest::newRow("answer lost: stored, started") << int(SimFault::NoAnswer) << QString();
        QTest::newRow("request lost: 配置失败!") << int(SimFault::RequestLost) << QStringLiteral("错误: 配置失败!");
        QTest::newRow("answer late") << int(SimFault::LateAnswer) << QStringLiteral("-");
    }
    void programJogConfigUnanswered()
    {
        QFETCH(int, fault);
        QFETCH(QString, told);
        const int axis = 1;
        motion->setProgramRunMs(600000);
        t.selectMode(axis, TrailRunFunc::Position);
        ProgramJogAxisFunc *p = t.program(axis);
        ProgramJogWin *w = p->form();
        // A known old value that differs from the 54321 entered, so the register shows whether the
        // write was stored.
        drive()->setValue(axis, RegArea_Pn, 0x531, 1000);
        w->spinBox_proJogDistance->setValue(54321);
        // 1329 is 0x531 in decimal: the fault hits the frame starting at this register on axis 1,
        // and other writes pass.
        drive()->setFaultFilter(
            [](const SimRequest &req) { return faultsweep::frameKey(req).startsWith(QStringLiteral("W a1 1:1329=")); });
        drive()->setFault(SimFault(fault), 1, 1500);
        GuiGapProbe gaps;
        gaps.start();
        w->pushButton_pjogOn->click();
        const double gapMs = gaps.stop();
        drive()->setFault(SimFault::None);
        drive()->setFaultFilter(nullptr);
        const QStringList held = faultsweep::guiGapViolation(gapMs, t.r.commu().data());
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QStringLiteral("; "))));
        // With a lost or late answer the drive has carried the write out; with a lost request it
        // never saw it.
        const bool stored = fault != int(SimFault::RequestLost);
        QCOMPARE(drive()->value(axis, RegArea_Pn, 0x531), stored ? 54321u : 1000u);
        const int state = t.task(Task_ProgramJog)->getState(axis);
        if (told.isEmpty()) {
            QCOMPARE(dialogs().shown(), QStringList());
            // State 5 is a program jog that was enabled and waits for its run button.
            QCOMPARE(state, 5);
        } else if (told == QLatin1String("-")) {
            const QStringList shown = dialogs().shown();
            // Timing decides between two right outcomes: started without a word, or not started
            // and told as unknown. Any other pairing of state and dialog fails.
            QVERIFY2((state == 5 && shown.isEmpty())
                         || (state == 0 && shown.size() == 1 && shown.first().contains(QStringLiteral("未知"))),
                     qPrintable(shown.join('\n')));
            QTest::qWait(1600); // the late answer leaves the link before the next row
        } else {
            QCOMPARE(dialogs().shown(), QStringList{told});
            QCOMPARE(state, 0);
            // Operation register 0 at 0 means the drive was not switched into the jog mode.
            QCOMPARE(drive()->value(axis, RegArea_Op, 0), 0u);
        }
        QVERIFY(t.linkWorks());
    }

    // The run step keeps its axis while a slow command write goes out right after it announced
    // a new state: the panel still shows that state.
    void programJogStateShownWhileTheStepHoldsTheAxis()
    {
        const int axis = 1;
        motion->setProgramRunMs(600000);
        t.selectMode(axis, TrailRunFunc::Position);
        ProgramJogAxisFunc *p = t.program(axis);
        ProgramJogWin *w = p->form();
        const QString lit = p->labelStyleSheet(true);
        w->pushButton_pjogOn->click();
        QTRY_COMPARE(w->label_state_wait->styleSheet(), lit);
        // Slowed only once the waiting state is shown, because the start writes this same register
        // to enable the jog.
        slow->setSlowRegister(RegArea_Op, 1, 150);
        w->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->label_state_running->styleSheet(), lit, 10000);
        QVERIFY(w->pushButton_prjogStop->isEnabled());
        motion->setProgramRunMs(0);
        QTRY_COMPARE_WITH_TIMEOUT(w->label_state_finished->styleSheet(), lit, 10000);
        slow->setSlowRegister(RegArea_Op, 1, 0);
        w->pushButton_pjogOff->click();
        QTRY_COMPARE(w->label_state_off->styleSheet(), lit);
    }

    // The drive reports its error once the run is started. The task has to end by itself and the
    // panel has to return to off, with the settings open and the run button disabled, so the user
    // can start over.
    void programJogDriveError()
    {
        const int axis = 0;
        motion->setProgramError(true);
        t.selectMode(axis, TrailRunFunc::Position);
        ProgramJogWin *w = t.program(axis)->form();
        w->pushButton_pjogOn->click();
        // The run button becomes enabled when the waiting state is reached; a click on it before
        // that would do nothing.
        QTRY_VERIFY(w->pushButton_pjogRun->isEnabled());
        w->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().shown(), QStringList{"错误: PJOG 错误发生!"}, 5000);
        QCOMPARE(t.task(Task_ProgramJog)->getState(axis), 0);
        QCOMPARE(w->label_state_off->styleSheet(), t.program(axis)->labelStyleSheet(true));
        QVERIFY(w->groupBox_config->isEnabled());
        QVERIFY(!w->pushButton_pjogRun->isEnabled());
    }

    // A parameter read by anyone reaches the panel of its axis: the two reads here do not come
    // from the panel itself. Axis 0 must not take over axis 1's distance.
    void programJogReloads()
    {
        drive()->setValue(1, RegArea_Pn, 0x531, 4321);
        drive()->setValue(1, RegArea_Pn, 0x530, 5);
        QVERIFY(t.r.commu()->ReadOneParam(1, RegArea_Pn, 0x531, CommuIF::DFPriority_Normal, 5000));
        QVERIFY(t.r.commu()->ReadOneParam(1, RegArea_Pn, 0x530, CommuIF::DFPriority_Normal, 5000));
        ProgramJogWin *w = t.program(1)->form();
        QTRY_COMPARE(w->spinBox_proJogDistance->value(), 4321);
        QTRY_COMPARE(w->comboBox_proJogMode->currentData().toInt(), 5);
        QCOMPARE(t.program(0)->form()->spinBox_proJogDistance->value() == 4321, false);
    }

    void consoleSendsNothing()
    {
        // The console has no dock cell, so the registry makes one. The pointer is owned here and
        // deletes it at the end of the test.
        std::unique_ptr<ZKTW::IFunction> f(
            t.r.plugin()->functionRegistry().createDeviceFunction(FuncName_TrialPannel, 0, t.r.app()));
        auto *console = qobject_cast<TrailRunPannelFunc *>(f.get());
        QVERIFY(console);
        QCOMPARE(console->info().key, QStringLiteral("func/TrialPannel"));
        QCOMPARE(console->groupBox_terminal->title(), QStringLiteral("Jog Terminal"));
        const int from = drive()->frameCount();
        console->lineEdit->setText(QStringLiteral("JOG 100"));
        console->pushButton->click();
        QTest::qWait(100);
        QCOMPARE(t.allWrites(from), QStringList());
        QCOMPARE(console->textBrowser->toPlainText(), QString());
        // The command stays in the line and the output stays empty: the button acts on neither.
        QCOMPARE(console->lineEdit->text(), QStringLiteral("JOG 100"));
    }

    void screenshots_data() { jogshots::addThemeRows(); }

    // Axis A: speed panel ready beside axis B in position mode waiting; then axis A's torque
    // panel at test digit 2, ready; then the frequency group.
    void screenshots()
    {
        QFETCH(QString, theme);
        screens::setTheme(t.r.app(), theme);
        QWidget *w = t.trial->widget();
        jogshots::showAllAxes(w, 1500, 900);
        QVERIFY(t.startSpeed(0));
        t.selectMode(1, TrailRunFunc::Position);
        t.program(1)->form()->pushButton_pjogOn->click();
        QTRY_COMPARE(t.program(1)->form()->label_state_wait->styleSheet(), t.program(1)->labelStyleSheet(true));
        QVERIFY(jogshots::save(w, QStringLiteral("trialrun-speed-position"), theme));

        w->show();
        // Set before startTorque(), whose mode change reads the digit; the panel would otherwise
        // be saved with the captions of digit 0.
        drive()->setValue(0, RegArea_Pn, kTest, 0x0200);
        QVERIFY(t.startTorque(0));
        QVERIFY(jogshots::save(w, QStringLiteral("trialrun-torque-digit2"), theme));

        w->show();
        drive()->setValue(0, RegArea_Pn, kTest, 0x0400);
        QVERIFY(t.startSpeed(0));
        QVERIFY(jogshots::save(w, QStringLiteral("trialrun-frequency"), theme));
        w->show();
        screens::setTheme(t.r.app(), QStringLiteral("Normal"));
    }

    // A direction held while the link drops: the jog ends without a write and its panel shows
    // idle, also once the button is let go. Back online, the panel shows the jog mode the drive
    // still holds, and the servo button ends it.
    void linkLossWithDirectionHeld()
    {
        const int axis = 1;
        QVERIFY(t.startSpeed(axis));
        JogFuncWin *w = t.speed(axis)->form();
        QTest::mousePress(w->pushButton_forward, Qt::LeftButton);
        // The drive must have received the direction before the link goes, or the loss would not
        // meet a running jog.
        QTRY_COMPARE(drive()->value(axis, RegArea_Op, 1), 2u);
        t.r.launcher->unplug(0);
        QTRY_COMPARE_WITH_TIMEOUT(t.r.commu()->getCommuState(), int(CommuState_Unable), 10000);
        // The link's state changes on its own thread; the tasks end when the GUI handles it.
        QTRY_COMPARE_WITH_TIMEOUT(t.task(Task_Jog)->getState(axis), 0, 10000);
        QTest::mouseRelease(w->pushButton_forward, Qt::LeftButton);
        // Letting go after the loss must not bring the ended task back to ready, as a release does
        // in a normal run.
        QCOMPARE(t.task(Task_Jog)->getState(axis), 0);
        QVERIFY(!t.tasks()->isTaskRunning(axis, Task_Jog));
        QCOMPARE(w->label_state->text(), QStringLiteral("任务未进入"));
        QVERIFY(!w->pushButton_forward->isEnabled());
        // The stop could not be sent, so the drive still holds the speed jog's mode.
        QCOMPARE(drive()->value(axis, RegArea_Op, 0), 0x1002u);

        const int back = drive()->frameCount();
        t.r.launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(t.r.commu()->getCommuState(), int(CommuState_Online), 20000);
        // Still the drive's jog mode: shown, with no task thread, and nothing written.
        QTRY_COMPARE_WITH_TIMEOUT(w->label_state->text(), QStringLiteral("伺服ON"), 5000);
        // State 1 comes from the mode read back from the drive, not from a start: the panel offers
        // the way out, but no thread occupies the channel.
        QCOMPARE(t.task(Task_Jog)->getState(axis), 1);
        QVERIFY(!t.tasks()->isTaskRunning(axis, Task_Jog));
        QCOMPARE(t.writes(back, axis), QStringList());
        const int stop = drive()->frameCount();
        w->pushButton_servo_on->click();
        // A single write of 0 to the mode register ends it, without a direction write, as no run
        // was begun here.
        QCOMPARE(t.writes(stop, axis), QStringList{"W2.0=0"});
        QCOMPARE(w->label_state->text(), QStringLiteral("任务未进入"));
        QCOMPARE(dialogs().shown(), QStringList());
    }

    // A jog started again right after a stop is ready only on a servo status read after its
    // start, and falls back when the drive no longer runs the motor.
    void restartReadsFreshServoStatus()
    {
        const int axis = 0;
        QVERIFY(t.startSpeed(axis));
        QCOMPARE(t.task(Task_Jog)->stopTask(axis), QString());
        // The channel is free again once the thread's end was handled.
        QTRY_VERIFY(!t.tasks()->getThreadStates().channelA.at(axis).running);
        // The model still holds the RUN of the jog just ended; the drive does not run again.
        operation().setNeverReady(axis, true);
        drive()->setValue(axis, RegArea_Mon, SimOperation::ServoStatus, 6);
        const int from = drive()->frameCount();
        QCOMPARE(t.task(Task_Jog)->startTask(axis), QString());
        // Counts this axis's reads of the servo status since the restart. The comparison gives
        // true or false and so adds 1 or 0 to the count.
        auto statusReads = [this, from] {
            int n = 0;
            for (const SimAccess &a : drive()->accessesSince(from))
                n += !a.write && a.axis == axis && a.area == RegArea_Mon && a.index == SimOperation::ServoStatus;
            return n;
        };
        // Several fresh reads have to pass before the state is compared; a task that trusted the
        // old RUN would be in state 2 by then.
        QTRY_VERIFY_WITH_TIMEOUT(statusReads() >= 3, 5000);
        QCOMPARE(t.task(Task_Jog)->getState(axis), 1);
        QCOMPARE(t.speed(axis)->form()->label_state->text(), QStringLiteral("伺服ON"));
        // The drive runs the motor: ready; it stops doing so: back to waiting.
        drive()->setValue(axis, RegArea_Mon, SimOperation::ServoStatus, 7);
        QVERIFY(t.waitState(Task_Jog, axis, 2));
        drive()->setValue(axis, RegArea_Mon, SimOperation::ServoStatus, 6);
        QVERIFY(t.waitState(Task_Jog, axis, 1));
        operation().setNeverReady(axis, false);
    }

    // A program jog the drive refuses to enable gives its axis back and keeps no channel: the
    // next start goes through.
    void programJogRefusedStartFreesChannel()
    {
        const int axis = 1;
        t.selectMode(axis, TrailRunFunc::Position);
        ProgramJogWin *w = t.program(axis)->form();
        // Refuses the write of 4 to operation register 1, the enable that follows the mode. The
        // second start below has to pass without clearRules(), so the rule is expected to serve
        // for one write.
        motion->refuseWrite(axis, RegArea_Op, 1, 4, SimTaskMotion::Refusal::Exception);
        const int from = drive()->frameCount();
        w->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList{"任务启动失败: 启动失败!"});
        QStringList ops;
        for (const QString &write : t.writes(from, axis))
            if (write.startsWith(QLatin1String("W2.")))
                ops << write;
        // The mode is set, the enable is refused, then both registers are put back in reverse
        // order. Without the last two writes the drive would stay in the program jog's mode with
        // no task attached.
        QCOMPARE(ops, (QStringList{"W2.0=1004", "W2.1=4", "W2.1=0", "W2.0=0"}));
        QCOMPARE(t.task(Task_ProgramJog)->getState(axis), 0);
        QVERIFY(!t.tasks()->isTaskRunning(axis, Task_ProgramJog));
        QTest::qWait(100); // a thread started late would occupy the channel by now
        QVERIFY(!t.tasks()->hasRunningTask(nullptr));
        // The first start's failure is dropped, so that the next comparison speaks for the second
        // start alone.
        dialogs().messages.clear();
        w->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList());
        QTRY_COMPARE(w->label_state_wait->styleSheet(), t.program(axis)->labelStyleSheet(true));
    }

    // A mode change frees the channel of a jog whose thread runs, whatever its state says.
    void modeChangeFreesRunningThread()
    {
        const int axis = 1;
        t.selectMode(axis, TrailRunFunc::Position);
        t.program(axis)->form()->pushButton_pjogOn->click();
        QVERIFY(t.waitState(Task_ProgramJog, axis, 5));
        // The state can be set shortly before the thread is reported as running, so this is waited
        // for separately; the test needs a live thread.
        QTRY_VERIFY(t.tasks()->isTaskRunning(axis, Task_ProgramJog));
        t.task(Task_ProgramJog)->setState(axis, 0); // a state that no longer tells the truth
        const int from = drive()->frameCount();
        t.selectMode(axis, TrailRunFunc::Speed);
        // Checked without waiting: the channel has to be free when the mode change returns, as the
        // user can start another jog right away.
        QVERIFY(!t.tasks()->isTaskRunning(axis, Task_ProgramJog));
        QVERIFY(t.writes(from, axis).contains("W2.0=0"));
        QVERIFY(t.startSpeed(axis));
    }

    // Closing the project with the trial run open and a jog running releases everything once.
    void closeProjectWithTrialOpen()
    {
        QVERIFY(t.startSpeed(1));
        // The rig keeps a plain pointer that would not notice the deletion; these two turn null
        // when their objects go.
        QPointer<TrailRunFunc> trial = t.trial;
        QPointer<QWidget> panel = t.page(1)->panel(TrailRunFunc::Position);
        // The answer to the question that closing asks while a jog is running.
        dialogs().replies = {QMessageBox::Ok};
        t.r.plugin()->closeProjectAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!t.r.plugin()->isClosing(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(trial.isNull(), 5000);
        QVERIFY(panel.isNull());
        // cleanup() still follows and would otherwise walk the pages of a deleted trial run.
        // init() needs the trial run too, so no test can come after this one.
        t.trial = nullptr;
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_TrialRun)
#include "tst_TrialRun.moc"
