/*
 * Exercises the home search window of a simulated two-axis drive and reduces each pane to one
 * short string that a test can compare whole. One application, started once, serves all the tests,
 * so the code around each test clears refusal rules and messages before it, then stops the search
 * task on both axes after it. Tests of the look alone build a fresh ZSearchFunc and feed task
 * states straight into its slot. The others click the buttons of the shared window and check the
 * pane, the messages or the operation writes that reached the drive.
 */
#include "device/functions/FuncManager.h"
#include "functions/jog/home/ZSearchAxisFunc.h"
#include "functions/jog/home/ZSearchFunc.h"
#include "app/api/Theme.h"
#include "tasks/operation/OriginSearchTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/functions/jog/JogTaskHelpers.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimTaskMotion.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int kTask = 3;
const QString kStart = QStringLiteral("任务启动");
const QString kClose = QStringLiteral("任务关闭");

} // namespace

class tst_ZSearch : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    std::shared_ptr<SimTaskMotion> motion;
    // Found once in initTestCase() and shared by the tests, so a pane's state text can carry over
    // from one test to the next.
    ZSearchFunc *func = nullptr;

    ZSearchWin *pane(int axis) const { return func->axisFuncs().value(axis)->form(); }
    BaseTaskObj *task() const { return r.plugin()->getTaskManager(0)->getTask(kTask); }
    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    // `from` is a frame count taken before the action, which keeps the writes of earlier tests out
    // of the result.
    QStringList opWrites(int axis, int from) const { return jogtasks::opWrites(*drive(), axis, from); }
    // State text, mode caption, then one digit each for the servo, up and down buttons, 1 meaning
    // enabled. "伺服已使能|任务关闭|011" is a pane whose servo button is disabled and whose two direction
    // buttons can be pressed. Callers use section('|', 1) to drop the state text.
    static QString look(ZSearchWin *w)
    {
        return QStringLiteral("%1|%2|%3%4%5")
            .arg(w->label_taskState->text(), w->pushButton_mode->text())
            .arg(int(w->pushButton_svon->isEnabled()))
            .arg(int(w->pushButton_up->isEnabled()))
            .arg(int(w->pushButton_down->isEnabled()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
        // The launcher's drive already runs the task sequences; a second copy would answer first.
        motion = r.launcher->motions().value(0);
        // The cast gives null if the manager holds another class under this name, and a failure
        // here keeps the tests from running at all.
        func = qobject_cast<ZSearchFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_Home));
        QVERIFY(func);
        QCOMPARE(func->axisFuncs().size(), 2);
        QCOMPARE(func->info().key, QStringLiteral("func/Home"));
        QCOMPARE(func->info().name, QStringLiteral("原点搜索"));
    }

    void init()
    {
        motion->clearRules();
        // 600 ms keeps a search well inside the 5000 ms that searchOnAxisB() waits for its end.
        motion->setOriginSearchMs(600);
        r.dialogs->messages.clear();
    }

    // Qt Test runs this after a failed test too, so a search left half way does not leak into the
    // next one. The wait matters because a start is refused while the axis's channel is still
    // held.
    void cleanup()
    {
        for (int axis : {0, 1})
            task()->stopTask(axis);
        QTRY_VERIFY(jogtasks::channelsAFree(r.plugin()->getTaskManager(0)));
    }

    void construction()
    {
        ZSearchFunc fresh(0, r.app());
        for (ZSearchAxisFunc *p : fresh.axisFuncs()) {
            QCOMPARE(p->form()->pushButton_mode->text(), kStart);
            // Before any report the label has a text of its own, not the "任务未启动" of state 0,
            // though the caption and buttons are the same for both.
            QCOMPARE(p->form()->label_taskState->text(), QStringLiteral("任务状态"));
            QVERIFY(!p->form()->pushButton_svon->isEnabled());
            QVERIFY(!p->form()->pushButton_up->isEnabled());
            QVERIFY(!p->form()->pushButton_down->isEnabled());
        }
    }

    void stateLook_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 idle") << 0 << "任务未启动|任务启动|000";
        QTest::newRow("1 servo off") << 1 << "伺服未使能,请点击“伺服使能”|任务关闭|100";
        QTest::newRow("2 servo on") << 2 << "伺服已使能|任务关闭|011";
        QTest::newRow("3 finished") << 3 << "原点搜索结束,请点击“任务关闭”|任务关闭|000";
        QTest::newRow("7 unknown keeps texts") << 7 << "伺服已使能|任务关闭|000";
        QTest::newRow("-1 unknown keeps texts") << -1 << "伺服已使能|任务关闭|000";
    }
    // State 2 always comes first, so an unknown state has something to keep: for 7 the texts stay
    // "伺服已使能|任务关闭" while the buttons go from 011 to 000.
    void stateLook()
    {
        QFETCH(int, state);
        QFETCH(QString, expected);
        ZSearchFunc fresh(0, r.app());
        ZSearchAxisFunc *p = fresh.axisFuncs().value(1);
        p->slot_taskStateChanged(1, kTask, 2); // a known look first: unknown states keep it
        const QString otherBefore = look(fresh.axisFuncs().value(0)->form());
        p->slot_taskStateChanged(1, kTask, state);
        QCOMPARE(look(p->form()), expected);
        QCOMPARE(look(fresh.axisFuncs().value(0)->form()), otherBefore);
        // A report of the other axis leaves the pane alone.
        p->slot_taskStateChanged(0, kTask, 1);
        QCOMPARE(look(p->form()), expected);
    }

    void searchOnAxisB_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("forward") << true;
        QTest::newRow("reverse") << false;
    }
    // Walks one pane through states 1, 2, 3 and back to 0 using its buttons alone. The looks after
    // the two mode clicks are compared without waiting, so starting and stopping must be finished
    // when click() returns; servo on and the end of the search arrive later and are polled for.
    void searchOnAxisB()
    {
        QFETCH(bool, forward);
        const int from = drive()->frameCount();
        pane(1)->pushButton_mode->click();
        QCOMPARE(look(pane(1)), QStringLiteral("伺服未使能,请点击“伺服使能”|任务关闭|100"));
        // The state text is left out because an idle pane may show either its initial text or the
        // one for state 0.
        QCOMPARE(look(pane(0)).section('|', 1), QStringLiteral("任务启动|000"));
        pane(1)->pushButton_svon->click();
        QTRY_COMPARE_WITH_TIMEOUT(look(pane(1)), QStringLiteral("伺服已使能|任务关闭|011"), 5000);
        (forward ? pane(1)->pushButton_up : pane(1)->pushButton_down)->click();
        QTRY_COMPARE_WITH_TIMEOUT(look(pane(1)), QStringLiteral("原点搜索结束,请点击“任务关闭”|任务关闭|000"), 5000);
        QCOMPARE(look(pane(0)).section('|', 1), QStringLiteral("任务启动|000"));
        pane(1)->pushButton_mode->click();
        QCOMPARE(look(pane(1)), QStringLiteral("任务未启动|任务启动|000"));
        // Entries read register=value in the order sent. Only the third depends on the direction,
        // 1=2 forward and 1=3 reverse; register 0 is written first to enter the mode and last to
        // leave it.
        const QStringList expected{"0=1003", "1=4", forward ? "1=2" : "1=3", "1=0", "0=0"};
        QCOMPARE(opWrites(1, from), expected);
        QVERIFY(opWrites(0, from).isEmpty());
    }

    void servoDropReturnsToServoOff()
    {
        pane(0)->pushButton_mode->click();
        pane(0)->pushButton_svon->click();
        QTRY_COMPARE_WITH_TIMEOUT(look(pane(0)), QStringLiteral("伺服已使能|任务关闭|011"), 5000);
        // Changes the status on the drive without any button, so the pane can only learn of it
        // through the running task.
        drive()->setValue(0, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusBaseBlock);
        QTRY_COMPARE_WITH_TIMEOUT(look(pane(0)), QStringLiteral("伺服未使能,请点击“伺服使能”|任务关闭|100"), 5000);
        // The caption decides: stopping works whatever the task's state.
        pane(0)->pushButton_mode->click();
        QCOMPARE(look(pane(0)), QStringLiteral("任务未启动|任务启动|000"));
    }

    void refusedStart_data()
    {
        QTest::addColumn<bool>("channelBusy");
        QTest::addColumn<QString>("text");
        QTest::newRow("mode write refused") << false << "启动失败!";
        QTest::newRow("channel held by program jog") << true << "通道正在被";
    }
    // Provokes a failed start in two ways, by another task holding axis 0's channel or by the
    // drive refusing the mode write, and expects one message and an unchanged caption from both.
    void refusedStart()
    {
        QFETCH(bool, channelBusy);
        QFETCH(QString, text);
        BaseTaskObj *progJog = r.plugin()->getTaskManager(0)->getTask(4);
        if (channelBusy)
            QCOMPARE(progJog->startTask(0), QString());
        else
            motion->refuseWrite(0, RegArea_Op, 0, OriginSearchTask::kMode, SimTaskMotion::Refusal::Exception);
        pane(0)->pushButton_mode->click();
        if (channelBusy) {
            // Stopped before the checks, since a failing check leaves the function at once and
            // cleanup() stops only the search task, not this one. The direct call to cleanup()
            // then waits for the channel to come free.
            progJog->stopTask(0);
            cleanup();
        }
        QCOMPARE(r.dialogs->messages.size(), 1);
        QCOMPARE(r.dialogs->messages.first().title, QStringLiteral("任务启动失败"));
        // Only the beginning is compared, as the busy text continues after these words.
        QVERIFY2(r.dialogs->messages.first().text.startsWith(text), qPrintable(r.dialogs->messages.first().text));
        QCOMPARE(look(pane(0)).section('|', 1), QStringLiteral("任务启动|000"));
    }

    void themeRestyles()
    {
        const QString before = pane(0)->pushButton_up->styleSheet();
        const QString theme = r.settings()->value("App/Qss").toString();
        // Differs from the current theme whatever that is: Dark gives Light, anything else gives
        // Dark.
        const QString other = theme == QLatin1String("Dark") ? QStringLiteral("Light") : QStringLiteral("Dark");
        r.settings()->setValue("App/Qss", other);
        func->axisFuncs().value(0)->applyOption(QStringLiteral("option/other"));
        // Neither the changed setting nor a notice for another option may restyle the button; only
        // "option/app" does.
        QCOMPARE(pane(0)->pushButton_up->styleSheet(), before);
        func->axisFuncs().value(0)->applyOption(QStringLiteral("option/app"));
        QCOMPARE(pane(0)->pushButton_up->styleSheet(),
                 themeButtonStyleSheet(other, QStringLiteral("QPushButton"), 12, 5));
        QVERIFY(pane(0)->pushButton_up->styleSheet() != before);
        // The settings are shared with the later tests, so the earlier theme is put back and
        // applied.
        r.settings()->setValue("App/Qss", theme);
        func->axisFuncs().value(0)->applyOption(QStringLiteral("option/app"));
    }

    void screenshots_data() { jogshots::addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, theme);
        r.settings()->setValue("App/Qss", theme);
        // Built after the theme is set, with the panes put in different states so that one picture
        // shows both enabled and disabled buttons.
        ZSearchFunc shot(0, r.app());
        shot.axisFuncs().value(0)->slot_taskStateChanged(0, kTask, 2);
        shot.axisFuncs().value(1)->slot_taskStateChanged(1, kTask, 0);
        jogshots::showAllAxes(shot.widget(), 900, 320);
        QVERIFY(jogshots::save(shot.widget(), QStringLiteral("origin-search"), theme));
    }
};

QTEST_MAIN(tst_ZSearch)
#include "tst_ZSearch.moc"
