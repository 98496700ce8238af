/*
 * Runs the magnetic pole detection window against the rig's simulated drive, from the button click
 * through the detection task to the registers written, the dialogs and the panel texts. The task
 * reports states to a panel through slot_taskStateChanged() and queues results that the slot
 * fetches, so tests either run a real detection or push results and call the slot by hand. The
 * plugin's window, the task and the drive are shared between tests: init() sets the drive and
 * dialog answers, cleanup() stops both axes and empties their results. Tests that need an
 * untouched panel build a window of their own.
 */
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "functions/jog/pole/MagneticPoleDetecFunc.h"
#include "functions/jog/pole/PoloAdjustAxisFunc.h"
#include "tasks/operation/PoleAdjustTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/functions/jog/JogTaskHelpers.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimTaskMotion.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Task number used to fetch the task from the manager, to ask whether it is running, and as the
// task argument of slot_taskStateChanged().
constexpr int kTask = 18;
const QString kStart = QStringLiteral("启动检测任务");
const QString kStop = QStringLiteral("终止检测任务");

} // namespace

class tst_PoleDetect : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    std::shared_ptr<SimTaskMotion> motion;
    // The window held by the plugin's function manager, not owned here. Its panels keep their
    // state from one test to the next.
    MagneticPoleDetecFunc *func = nullptr;

    PoloAdjustAxisFunc *panel(int axis) const { return func->axisFuncs().value(axis); }
    // The cast gives null when the manager holds another type under this number.
    PoleAdjustTask *task() const
    {
        return qobject_cast<PoleAdjustTask *>(r.plugin()->getTaskManager(0)->getTask(kTask));
    }
    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    DialogAnswers &dialogs() { return *r.dialogs; }
    QStringList opWrites(int axis, int from) const { return jogtasks::opWrites(*drive(), axis, from); }
    // Label and button are joined into one string, so a single comparison catches a panel whose
    // two texts disagree about the state.
    static QString look(PoloAdjustAxisFunc *p)
    {
        return p->label_state->text() + QLatin1Char('|') + p->pushButton_start->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
        // The launcher's drive already runs the task sequences; a second copy would answer first.
        motion = r.launcher->motions().value(0);
        func = qobject_cast<MagneticPoleDetecFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_Check));
        QVERIFY(func);
        QCOMPARE(func->axisFuncs().size(), 2);
        QCOMPARE(func->info().key, QStringLiteral("func/Check"));
        QCOMPARE(func->info().name, QStringLiteral("磁极检测"));
    }

    // The drive starts with phase 3605, and a detection ends with 7300 and no alarm. The panel
    // shows these as 0.5 and 10, so a test can tell the value at the start from the detected one.
    void init()
    {
        motion->clearRules();
        motion->setPoleDetection(600, 7300, 0);
        for (int axis : {0, 1}) {
            drive()->setValue(axis, RegArea_Mon, SimTaskMotion::PolePhase, 3605);
            drive()->setValue(axis, RegArea_Mon, SimOperation::AlarmCode, 0);
            drive()->setValue(axis, RegArea_Op, SimTaskMotion::PoleStatus, 0);
        }
        // The dialog record is shared as well; without the reset, counts and messages of an
        // earlier row would be added to this one.
        dialogs().messages.clear();
        dialogs().execs = 0;
        dialogs().onExec = {};
    }

    void cleanup()
    {
        // The handlers capture locals of the test by reference. They are dropped first, because a
        // dialog opened during the clean-up would otherwise write into variables that no longer
        // exist.
        dialogs().onExec = {};
        for (int axis : {0, 1}) {
            task()->stopTask(axis);
            // Results left in the queue would be shown by the next state report for this axis, in
            // some later test.
            task()->takeResults(axis);
        }
        // Waits until the task channels are free again, so the next detection does not find one
        // still held by this one.
        QTRY_VERIFY(jogtasks::channelsAFree(r.plugin()->getTaskManager(0)));
    }

    void construction()
    {
        const QStringList names{"磁极检测速度环增益",   "磁极检测速度环路积分时间", "磁极检测指令加减速时间",
                                "磁极检测指令恒定速度时间", "磁极检测指令等待时间",     "磁极检测负载电平",
                                "磁极检测指令速度",     "磁极检测可动范围",         "磁极检测确认扭矩指令",
                                "磁极检测误差允许范围"};
        // Parallel to the names above: the position is the table row, so row 5 is 0x490 and row 9
        // is 0x498. Later tests rely on these two rows.
        const QList<uint> indexes{0x481, 0x482, 0x486, 0x487, 0x488, 0x490, 0x493, 0x494, 0x495, 0x498};
        MagneticPoleDetecFunc fresh(0, r.app());
        for (int axis : {0, 1}) {
            PoloAdjustAxisFunc *p = fresh.axisFuncs().value(axis);
            QCOMPARE(look(p), QStringLiteral("任务未启动|启动检测任务"));
            QVERIFY(p->lineEdit_MpfPhaseOffset->isReadOnly());
            QVERIFY(!p->pushButton_start->isCheckable());
            QCOMPARE(p->tableWidget->rowCount(), 10);
            QCOMPARE(p->tableWidget->horizontalHeaderItem(0)->text(), QStringLiteral("参数名称"));
            QCOMPARE(p->tableWidget->horizontalHeaderItem(1)->text(), QStringLiteral("参数值"));
            QCOMPARE(p->groupBox->title(), QStringLiteral("参数"));
            QCOMPARE(p->groupBox_2->title(), QStringLiteral("执行磁极检出"));
            for (int row = 0; row < 10; ++row) {
                QCOMPARE(p->tableWidget->item(row, 0)->text(), names.at(row));
                // The flags must be exactly this one, so the name column can be neither edited nor
                // selected.
                QCOMPARE(p->tableWidget->item(row, 0)->flags(), Qt::ItemIsEnabled);
                auto *value = dynamic_cast<RegTableWidgetItem *>(p->tableWidget->item(row, 1));
                QVERIFY(value);
                QVERIFY(value->flags().testFlag(Qt::ItemIsEditable));
                // Compares the cell pointer itself: the item has to show the shared register cell
                // of its own axis, not a copy or the other axis's cell.
                QCOMPARE(value->cell(), r.cell(axis, indexes.at(row)));
            }
        }
    }

    // The offset arrives in tenths of a degree. Values above 3600 lose whole turns before the
    // division by ten: 3605 leaves 5 and shows 0.5, 7300 loses two turns, leaves 100 and shows 10.
    // Exactly 3600 and negative values are only divided, giving 360 and -5.
    void offsetDisplay_data()
    {
        QTest::addColumn<QVariantList>("results"); // type-0 results; a QPoint is a type-1 result
        QTest::addColumn<QString>("shown");
        QTest::newRow("text 3605") << QVariantList{QStringLiteral("3605")} << "0.5";
        QTest::newRow("number 3605") << QVariantList{3605u} << "0.5";
        QTest::newRow("7300 reduced twice") << QVariantList{7300u} << "10";
        QTest::newRow("3600 is not reduced") << QVariantList{3600u} << "360";
        QTest::newRow("negative not reduced") << QVariantList{-50} << "-5";
        QTest::newRow("three queued, the last stays") << QVariantList{100u, QStringLiteral("200"), 3605u} << "0.5";
        QTest::newRow("other types ignored") << QVariantList{1234u, QPoint(1, 99)} << "123.4";
        QTest::newRow("many turns") << QVariantList{1234567u} << "336.7"; // 123456.7 - 342 * 360
    }
    void offsetDisplay()
    {
        QFETCH(QVariantList, results);
        QFETCH(QString, shown);
        // Results are queued before the slot is called, because the slot fetches what is waiting
        // at that moment. A point stands for a type-1 result, of which only y is pushed.
        for (const QVariant &v : results) {
            if (v.type() == QVariant::Point)
                task()->pushResult(1, 1, v.toPoint().y());
            else
                task()->pushResult(1, 0, v);
        }
        // Marker texts make an untouched field visible: panel 0 must still read A at the end, and
        // panel 1 must change only on a report for its own axis.
        panel(0)->lineEdit_MpfPhaseOffset->setText(QStringLiteral("A"));
        panel(1)->lineEdit_MpfPhaseOffset->setText(QStringLiteral("B"));
        panel(1)->slot_taskStateChanged(0, kTask, 3); // another axis: nothing taken, nothing shown
        QCOMPARE(panel(1)->lineEdit_MpfPhaseOffset->text(), QStringLiteral("B"));
        QCOMPARE(look(panel(1)), QStringLiteral("任务未启动|启动检测任务"));
        panel(1)->slot_taskStateChanged(1, kTask, 3);
        QCOMPARE(panel(1)->lineEdit_MpfPhaseOffset->text(), shown);
        QCOMPARE(look(panel(1)), QStringLiteral("磁极检测中...|终止检测任务"));
        QCOMPARE(panel(0)->lineEdit_MpfPhaseOffset->text(), QStringLiteral("A"));
        // The report has emptied the queue, including the type-1 result that was not displayed.
        QVERIFY(task()->takeResults(1).isEmpty());
        // These are the shared panels, and the next row expects this one to be idle before its
        // first report.
        panel(1)->slot_taskStateChanged(1, kTask, 0);
    }

    void stateTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << "任务未启动|启动检测任务";
        QTest::newRow("1") << 1 << "初始化中...|终止检测任务";
        QTest::newRow("2") << 2 << "磁极检测中...|终止检测任务";
        QTest::newRow("5") << 5 << "磁极检测中...|终止检测任务";
        // An unknown state changes only the button. The label keeps its previous text, here the
        // idle one of a new window.
        QTest::newRow("8 keeps the label") << 8 << "任务未启动|终止检测任务";
        QTest::newRow("-1 keeps the label") << -1 << "任务未启动|终止检测任务";
    }
    void stateTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, expected);
        // A new window for each row: states 8 and -1 keep the old label, so on a shared panel the
        // expected text would depend on the row before.
        MagneticPoleDetecFunc fresh(0, r.app());
        PoloAdjustAxisFunc *p = fresh.axisFuncs().value(1);
        p->slot_taskStateChanged(1, kTask, state);
        QCOMPARE(look(p), expected);
        QCOMPARE(look(fresh.axisFuncs().value(0)), QStringLiteral("任务未启动|启动检测任务"));
    }

    void detectionCompletes()
    {
        const int from = drive()->frameCount();
        quint32 modeAtDialog = 0;
        QStringList writesAtDialog;
        // Runs in place of the user while the result dialog is open, and records what the drive
        // has received up to then.
        dialogs().onExec = [&](QDialog *) {
            modeAtDialog = drive()->value(1, RegArea_Op, 0);
            writesAtDialog = opWrites(1, from);
            return int(QDialog::Accepted);
        };
        panel(1)->pushButton_start->click();
        // Checked directly after the click, without waiting: the start and its first state report
        // are handled inside it, and the phase 3605 is already shown as 0.5.
        QCOMPARE(look(panel(1)), QStringLiteral("磁极检测中...|终止检测任务"));
        QCOMPARE(panel(1)->lineEdit_MpfPhaseOffset->text(), QStringLiteral("0.5"));
        QCOMPARE(look(panel(0)), QStringLiteral("任务未启动|启动检测任务"));
        QTRY_COMPARE_WITH_TIMEOUT(look(panel(1)), QStringLiteral("磁极检测完成!|启动检测任务"), 10000);
        QCOMPARE(panel(1)->lineEdit_MpfPhaseOffset->text(), QStringLiteral("10"));
        QCOMPARE(dialogs().execs, 1);
        QCOMPARE(modeAtDialog, PoleAdjustTask::kMode);
        // While the dialog waits, the drive has only the mode and the start command; the detection
        // mode is still active.
        QCOMPARE(writesAtDialog, (QStringList{"0=1080", "1=1"}));
        // Accepting adds 1=7, and only then does the task stop with 1=0 and leave the mode with
        // 0=0. The manual stop below has the opposite order.
        QCOMPARE(opWrites(1, from), (QStringList{"0=1080", "1=1", "1=7", "1=0", "0=0"}));
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("消息: 磁极检测完成!")});
        QVERIFY(opWrites(0, from).isEmpty());
    }

    void detectionFails()
    {
        // The third argument is not zero this time, which makes the drive end the detection with
        // an error.
        motion->setPoleDetection(300, 1234, 0x0A1);
        const int from = drive()->frameCount();
        panel(0)->pushButton_start->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().messages.size(), 1, 10000);
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("消息: 磁极发生错误!")});
        QCOMPARE(look(panel(0)), QStringLiteral("任务未启动|启动检测任务"));
        QCOMPARE(dialogs().execs, 0);
        // A failed detection stops and leaves the mode, but opens no dialog and sends no 1=7.
        QCOMPARE(opWrites(0, from), (QStringList{"0=1080", "1=1", "1=0", "0=0"}));
    }

    void manualStopStopsBeforeTheDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("rejected") << false;
    }
    void manualStopStopsBeforeTheDialog()
    {
        QFETCH(bool, accept);
        // Long enough that the detection cannot finish by itself before the stop button is
        // pressed.
        motion->setPoleDetection(60000, 1234, 0);
        const int from = drive()->frameCount();
        QStringList writesAtDialog;
        dialogs().onExec = [&](QDialog *) {
            writesAtDialog = opWrites(0, from);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
        panel(0)->pushButton_start->click();
        // Detecting (state 4) and its report handled, as the user sees it before pressing stop.
        QTRY_COMPARE_WITH_TIMEOUT(task()->getState(0), 4, 5000);
        // The task can be in state 4 before the panel has handled the report, so the event loop
        // runs a little longer before the button text is checked.
        QTest::qWait(50);
        QVERIFY(opWrites(0, from).contains(QStringLiteral("1=1")));
        QCOMPARE(panel(0)->pushButton_start->text(), kStop);
        // The same button now takes the stop path. The click returns only after the dialog is
        // answered, so the results can be compared at once.
        panel(0)->pushButton_start->click();
        QCOMPARE(dialogs().execs, 1);
        // The stop has already gone out when the dialog opens, so the motor command does not stay
        // active while the user decides.
        QCOMPARE(writesAtDialog, (QStringList{"0=1080", "1=1", "1=0", "0=0"}));
        QStringList expected = writesAtDialog;
        // The answer decides only about 1=7; rejecting adds no write after the stop.
        if (accept)
            expected << QStringLiteral("1=7");
        QCOMPARE(opWrites(0, from), expected);
        QCOMPARE(look(panel(0)), QStringLiteral("任务未启动|启动检测任务"));
        QVERIFY(dialogs().messages.isEmpty());
    }

    void refusedStart()
    {
        // Refuses the mode write, the first one a start makes. The messages are compared right
        // after the click, so the whole failure is handled within it.
        motion->refuseWrite(0, RegArea_Op, 0, PoleAdjustTask::kMode, SimTaskMotion::Refusal::Exception);
        panel(0)->pushButton_start->click();
        // The failed start reports the failure state, which stops the task, then the refusal.
        QCOMPARE(dialogs().shown(), (QStringList{QStringLiteral("消息: 磁极发生错误!"), QStringLiteral(": 启动失败!")}));
        QCOMPARE(dialogs().messages.last().icon, QMessageBox::Warning);
        QCOMPARE(look(panel(0)), QStringLiteral("任务未启动|启动检测任务"));
    }

    void tableWritesTheAxisParameter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("written");
        // 31 and 30 lie on either side of the upper limit, so the pair pins down the boundary
        // itself.
        QTest::newRow("above the limit") << "31" << false;
        QTest::newRow("within") << "30" << true;
    }
    void tableWritesTheAxisParameter()
    {
        QFETCH(QString, input);
        QFETCH(bool, written);
        // Starts from a value other than 30, so the text can match only after the write has been
        // taken over.
        drive()->setValue(1, RegArea_Pn, 0x498, 10);
        const int from = drive()->frameCount();
        panel(1)->tableWidget->item(9, 1)->setData(Qt::EditRole, input);
        QStringList writes;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (a.write)
                writes << QStringLiteral("%1:%2.%3=%4").arg(a.axis).arg(a.area).arg(a.index, 0, 16).arg(a.value);
        // The text reads axis:area.index=value with only the index in hex. The write is already
        // logged when setData() returns; the table text follows later and is waited for.
        QCOMPARE(writes, written ? QStringList{QStringLiteral("1:1.498=") + input} : QStringList());
        if (written)
            QTRY_COMPARE(panel(1)->tableWidget->item(9, 1)->text(), input);
    }

    // Made on an online drive, the table asks for its parameters and shows them: on opening,
    // on opening again, and after the link came back with other values. A theme change then
    // recolours without a read.
    void tableShowsTheDriveWhenOpened()
    {
        const QList<uint> indexes = PoloAdjustAxisFunc::parameterIndexes();
        // Each cell gets its own number: base 20 on axis 1, row 9 is 20 + 100 + 9 = 129. Swapped
        // rows or axes, and values kept from an earlier base, therefore fail the comparison.
        auto setDrive = [&](int base) {
            for (int axis : {0, 1})
                for (int row = 0; row < indexes.size(); ++row)
                    drive()->setValue(axis, RegArea_Pn, int(indexes.at(row)), quint32(base + 100 * axis + row));
        };
        // Requires every row of both axes to match, so a partly finished read does not end the
        // wait.
        auto shows = [&](MagneticPoleDetecFunc &f, int base) {
            for (int axis : {0, 1})
                for (int row = 0; row < indexes.size(); ++row)
                    if (f.axisFuncs().value(axis)->tableWidget->item(row, 1)->text()
                        != QString::number(base + 100 * axis + row))
                        return false;
            return true;
        };
        setDrive(10);
        {
            MagneticPoleDetecFunc fresh(0, r.app());
            QTRY_VERIFY(shows(fresh, 10));
        }
        setDrive(20);
        {
            MagneticPoleDetecFunc again(0, r.app());
            QTRY_VERIFY(shows(again, 20));
            r.launcher->unplug(0);
            // The loss has to be noticed before the drive is plugged in again. Otherwise the state
            // could still be the old online one, and the next wait would pass without any
            // reconnect.
            QTRY_COMPARE_WITH_TIMEOUT(r.commu()->getCommuState(), int(CommuState_Unable), 20000);
            setDrive(30);
            r.launcher->plug(0);
            QTRY_COMPARE_WITH_TIMEOUT(r.commu()->getCommuState(), int(CommuState_Online), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(shows(again, 30), 20000);

            PoloAdjustAxisFunc *p = again.axisFuncs().value(0);
            const QColor before = p->tableWidget->item(0, 1)->background().color();
            const int from = drive()->frameCount();
            r.settings()->setValue("App/Qss", QStringLiteral("Dark"));
            // Another option must not recolour the table, although the theme setting has already
            // changed. Only option/app makes the panel take up the new theme.
            p->applyOption(QStringLiteral("option/other"));
            QCOMPARE(p->tableWidget->item(0, 1)->background().color(), before);
            p->applyOption(QStringLiteral("option/app"));
            QCOMPARE(p->tableWidget->item(0, 1)->background().color(), themeColor(QStringLiteral("Dark"), 15));
            // Axis 0, row 0 holds 30 + 0 + 0, so the recolouring has left the value alone.
            QCOMPARE(p->tableWidget->item(0, 1)->text(), QString::number(30));
            // Other link-up work of the replug may still reach the drive meanwhile: only the
            // table's own registers count.
            QStringList tableAccesses;
            for (const SimAccess &a : drive()->accessesSince(from))
                if (a.area == RegArea_Pn && indexes.contains(uint(a.index)))
                    tableAccesses << QStringLiteral("%1:%2").arg(a.axis).arg(a.index, 0, 16);
            QCOMPARE(tableAccesses, QStringList());
            // The settings belong to the shared rig, so the theme is put back for the tests that
            // follow.
            r.settings()->setValue("App/Qss", QStringLiteral("Normal"));
        }
    }

    // The drive unplugged while the result dialog is open: the GUI stays responsive, the task
    // ends without a write, the panel shows idle. A GUI thread that blocks ends the test.
    void linkLossWithResultDialogOpen()
    {
        const int axis = 1;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        // Runs in its own thread because a blocked GUI thread could not run a timer. If finished
        // is not set within 60 s, qFatal() ends the process instead of letting the test hang.
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (!done.wait_for(guard, std::chrono::seconds(60), [&] { return finished; }))
                qFatal("the GUI thread is blocked: link loss with the result dialog open");
        });
        int stateInDialog = -1;
        bool runningInDialog = true;
        int framesAfterDrop = -1;
        dialogs().onExec = [&](QDialog *) {
            // Taken before unplugging, so a frame sent while the loss is being handled counts too;
            // the test expects none.
            const int from = drive()->frameCount();
            r.launcher->unplug(0);
            // The link-loss handler runs in this nested loop, beside the open dialog.
            QElapsedTimer t;
            t.start();
            // Both conditions must be met: the link reported as lost and the task no longer
            // running. The 10 s limit lets the dialog return even if one of them never is.
            while ((r.commu()->getCommuState() != CommuState_Unable
                    || r.plugin()->getTaskManager(0)->isTaskRunning(axis, kTask))
                   && t.elapsed() < 10000)
                QTest::qWait(10);
            stateInDialog = task()->getState(axis);
            runningInDialog = r.plugin()->getTaskManager(0)->isTaskRunning(axis, kTask);
            framesAfterDrop = drive()->frameCount() - from;
            // The user still accepts after the link is gone, the case in which a confirmation
            // write would be attempted.
            return int(QDialog::Accepted);
        };
        const int from = drive()->frameCount();
        panel(axis)->pushButton_start->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().execs, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(look(panel(axis)), QStringLiteral("任务未启动|启动检测任务"), 10000);
        {
            // Set under the mutex that the watchdog holds when it tests the flag, so the wake-up
            // cannot be lost. The scope ends before the notify, letting the watchdog take the lock
            // at once.
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
        QCOMPARE(stateInDialog, 0);
        QVERIFY(!runningInDialog);
        QCOMPARE(framesAfterDrop, 0);
        // The confirmation found no link: nothing after the start reached the drive.
        QCOMPARE(opWrites(axis, from), (QStringList{"0=1080", "1=1"}));
        // No message box appears either: neither the completion text nor the error text belongs to
        // a lost link.
        QCOMPARE(dialogs().shown(), QStringList());
        // The drive is shared, so the link is restored and seen online before the next test
        // begins.
        r.launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(r.commu()->getCommuState(), int(CommuState_Online), 20000);
    }

    void screenshots_data() { jogshots::addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, theme);
        r.settings()->setValue("App/Qss", theme);
        // The window reads its parameters as it opens; a later read of one of them is refused.
        for (uint index : PoloAdjustAxisFunc::parameterIndexes())
            r.cell(0, index)->setRegState(0, 0);
        MagneticPoleDetecFunc shot(0, r.app());
        QTRY_VERIFY([this] {
            for (uint index : PoloAdjustAxisFunc::parameterIndexes())
                if (r.cell(0, index)->getRegState(0) != 2)
                    return false;
            return true;
        }());
        // The refusal covers just this one blocking read and is lifted again afterwards. The
        // failed read turns row 5, which holds 0x490, to the failure colour while the other rows
        // stay as they were read.
        drive()->setAxisException(0, RegArea_Pn, 0x490, 2);
        r.commu()->ReadRegCellListBlock({r.cell(0, 0x490)}, true, CommuIF::DFPriority_Normal, 5000);
        drive()->setAxisException(0, RegArea_Pn, 0x490, 0);
        QTRY_COMPARE(shot.axisFuncs().value(0)->tableWidget->item(5, 1)->background().color(),
                     themeColor(theme, 16));
        for (PoloAdjustAxisFunc *p : shot.axisFuncs())
            p->applyOption(QStringLiteral("option/app"));
        // Queued before the state report, which fetches it: the picture then shows a running
        // detection with an offset of 0.5.
        task()->pushResult(0, 0, 3605u);
        shot.axisFuncs().value(0)->slot_taskStateChanged(0, kTask, 4);
        jogshots::showAllAxes(shot.widget(), 1500, 560);
        QVERIFY(jogshots::save(shot.widget(), QStringLiteral("pole-detection"), theme));
        shot.axisFuncs().value(0)->slot_taskStateChanged(0, kTask, 0);
    }
};

QTEST_MAIN(tst_PoleDetect)
#include "tst_PoleDetect.moc"
