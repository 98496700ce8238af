// The one-parameter tuning page in the whole application over a simulated two-axis drive:
// the first display, the status lines, manual and automatic tuning from the hub's button to
// the result dialog, failed starts, exit, and screenshots.
#include "device/functions/FuncManager.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/onetune/OneParamTunningWin.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/onetune/OneTunningTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/TaskRig.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {
using Writes = QList<taskrig::OpWrite>;
using Refusal = SimTaskMotion::Refusal;

// Keeps the labels' order, so a whole block of lines is compared in one QCOMPARE and a mismatch in
// length or position fails too.
QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (QLabel *l : labels)
        out << l->text();
    return out;
}
} // namespace

// One application, drive and pair of hubs serve the whole run, so each test starts from what the
// last one left and cleanup() puts back. Qt Test calls the slots in the order declared:
// firstDisplay() has to stay first, because it expects pages that were never opened. The other
// tests open axis 0 only.
class tst_OneParamPage : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    AATFunc *func = nullptr;

    TunningWin *hub(int axis) const { return func->hubs().value(axis); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    // Null when the manager has no such task or it is of another class; firstDisplay() checks this
    // once for the later tests.
    OneTunningTask *task() const { return qobject_cast<OneTunningTask *>(tasks()->getTask(Task_OneParamTuning)); }
    OneParamTunningWin *page(int axis) const { return qobject_cast<OneParamTunningWin *>(hub(axis)->pageWindow(3)); }
    SimAutoTuning &sim() const { return *r.launcher->autoTunings().value(0); }
    // `from` is an earlier frameCount() of the drive, so only the writes sent after that mark are
    // listed.
    Writes opWrites(int from) const { return taskrig::opWritesSince(*r.drive(), from); }
    QGroupBox *group(const char *name) const { return page(0)->widget()->findChild<QGroupBox *>(QLatin1String(name)); }
    // The settings dialog has to be confirmed as well as accepted. The handler replaces the one
    // before, so a test that sets its own must confirm the settings itself if it still needs that.
    void answerDialogs()
    {
        r.dialogs->onExec = [](QDialog *d) {
            if (auto *s = qobject_cast<FunctionSetting *>(d))
                s->confirm();
            return int(QDialog::Accepted);
        };
    }
    // The page comes up some time after the click, hence the wait. A timeout is returned, not
    // reported, so call it inside QVERIFY to stop the test there.
    bool open(int axis)
    {
        hub(axis)->pageButton(3)->click();
        return screens::waitFor([&] { return hub(axis)->currentPage() == 3; }, 3000);
    }

private slots:
    void initTestCase();
    void cleanup();

    void firstDisplay();
    void statusLines_data();
    void statusLines();
    void manualTuning();
    void automaticTuning();
    void failedStart();
    void cycleWithoutResults();
    void screenshots();
};

void tst_OneParamPage::initTestCase()
{
    QVERIFY(r.start(2));
    FuncManager *m = r.plugin()->getFuncManager(0);
    QVERIFY(m);
    func = qobject_cast<AATFunc *>(m->getIFunction(FuncName_Tunning));
    QVERIFY(func);
    func->widget()->resize(1100, 900);
    func->widget()->show();
    for (int axis = 0; axis < 2; ++axis) {
        r.drive()->setValue(axis, RegArea_Pn, 0x170, 0x1400);
        r.drive()->setValue(axis, RegArea_Op, 0x050, 1);
        // manualTuning() expects this 33 in the second level box and again in the write to Op
        // 0x052; change them together.
        r.drive()->setValue(axis, RegArea_Op, 0x052, 33);
        r.drive()->setValue(axis, RegArea_Mon, 0x01D, 1);
    }
    answerDialogs();
}

// Runs after every test and every data row, also after a failed one, so a cycle that a test left
// running is ended here.
void tst_OneParamPage::cleanup()
{
    for (int axis = 0; axis < 2; ++axis)
        hub(axis)->on_pushButton_clicked();
    QTRY_VERIFY(hub(0)->currentPage() == 0 && hub(1)->currentPage() == 0);
    // A hub at its home page does not yet prove that the task has ended. The messages are cleared
    // only after both waits, so that a late box does not count in the next test.
    QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    r.dialogs->messages.clear();
    answerDialogs();
    r.launcher->motions().value(0)->clearRules();
    // Undoes the scripts that never end or that end in failure; with one of those left in place
    // the next cycle would bring no result dialog.
    sim().setScript(SimAutoTuning::OneParam, {0, 2, 0, 1, 1});
}

void tst_OneParamPage::firstDisplay()
{
    OneParamTunningWin *p = page(1);
    QVERIFY(p && task());
    QCOMPARE(p->widget()->objectName(), QStringLiteral("OneParamTunningWin"));
    // The numbers are the labels' texts before any configuration is read; manualTuning() sees them
    // replaced after opening.
    QCOMPARE(texts(p->configLabels()), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(texts(p->statusLabels()), OneParamTunningWin::statusLines(0, 0, 0, 0, 0));
    QCOMPARE(p->shownStep(), 0);
    // isHidden() and not !isVisible(): the hub still shows its home page, so nothing on this page
    // is visible anyway and the weaker check would always pass.
    QVERIFY(p->widget()->findChild<QGroupBox *>(QStringLiteral("groupBox_Manual"))->isHidden());
    QVERIFY(p->widget()->findChild<QGroupBox *>(QStringLiteral("groupBox_Auto"))->isHidden());
    QCOMPARE(p->levelBox()->maximum(), 2000);
    // Kept beside the page, never shown.
    QVERIFY(p->jatOffline());
    QCOMPARE(p->jatOffline()->widget()->objectName(), QStringLiteral("JatOfflineWin"));
    QVERIFY(!p->jatOffline()->widget()->isVisible());
    // A state signal of another axis changes nothing.
    page(0)->slot_taskStateChanged(1, Task_OneParamTuning, 3);
    QCOMPARE(page(0)->shownStep(), 0);
}

// The codes stand in the order of the lines: notch stage 2, notch stage 1, notch detection, A-type
// completion, A-type detection.
void tst_OneParamPage::statusLines_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("lines");

    // The A-type lines begin with "A型减振完成状态" at code 1 but with "A型减振结束状态" at 0, 2 and 3, so the
    // prefix depends on the code as well.
    QTest::newRow("all set") << QList<int>{1, 1, 1, 1, 1}
                             << QStringList{"自动陷波完成状态：第2级设置完成", "自动陷波完成状态：第1级设置完成",
                                            "自动陷波完成状态：振动检测中", "A型减振完成状态：设定完成",
                                            "A型减振完成状态：振动检测中"};
    QTest::newRow("failed and errors") << QList<int>{2, 2, 3, 2, 3}
                                       << QStringList{"自动陷波完成状态：第2级设置失败", "自动陷波完成状态：第1级设置失败",
                                                      "自动陷波完成状态：检测错误", "A型减振结束状态：设定失败",
                                                      "A型减振结束状态：检测错误"};
    // Stages and completion have no code 3, the detections no code 4.
    QTest::newRow("beyond the tables") << QList<int>{3, 3, 4, 3, 4} << QStringList{"", "", "", "", ""};
    // Each line follows its own code: the stages at 0 do not blank or change the detections at 3.
    // At 0 the stage is written "段", elsewhere "级".
    QTest::newRow("detections still at 3") << QList<int>{0, 0, 3, 0, 3}
                                           << QStringList{"自动陷波完成状态：第2段未实施", "自动陷波完成状态：第1段未实施",
                                                          "自动陷波完成状态：检测错误", "A型减振结束状态：未实施",
                                                          "A型减振结束状态：检测错误"};
}

void tst_OneParamPage::statusLines()
{
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, lines);
    QCOMPARE(OneParamTunningWin::statusLines(codes.at(0), codes.at(1), codes.at(2), codes.at(3), codes.at(4)), lines);
}

// A full manual cycle: the configuration is read, a level is entered, the drive sets its gains,
// and the accepted result dialog sends the acceptance.
void tst_OneParamPage::manualTuning()
{
    OneParamTunningWin *p = page(0);
    QVERIFY(open(0));
    // The configuration arrives after the page is open. The checks below do not wait themselves;
    // they rely on this one.
    QTRY_COMPARE_WITH_TIMEOUT(p->configLabels().first()->text(), QStringLiteral("1H :标准"), 3000);
    QCOMPARE(p->configLabels().at(4)->text(), QStringLiteral("PI控制"));
    QCOMPARE(p->shownStep(), 1);
    // Loaded from the drive's levels read at configuration.
    QCOMPARE(p->secondBox()->value(), 33);
    p->button("toolButton_manualMode")->click();
    QVERIFY(!group("groupBox_Manual")->isHidden());
    QCOMPARE(p->widget()->findChild<QLabel *>(QStringLiteral("label_SpatLevel"))->text(), QStringLiteral("调谐值"));
    QVERIFY(p->secondBox()->isHidden());
    p->levelBox()->setValue(55);
    int rows = 0;
    // The tree can be counted only while the dialog is being executed, so the row count is carried
    // out through `rows`.
    r.dialogs->onExec = [&](QDialog *d) {
        if (auto *save = qobject_cast<FunctionParamSave *>(d))
            rows = save->tree()->topLevelItemCount();
        if (auto *s = qobject_cast<FunctionSetting *>(d))
            s->confirm();
        return int(QDialog::Accepted);
    };
    // Taken before the click, so the exact list below holds this cycle alone; one extra Op write
    // would fail it.
    const int from = r.drive()->frameCount();
    p->button("toolButton_setParam")->click();
    QTRY_COMPARE_WITH_TIMEOUT(p->shownStep(), 3, 4000);
    QVERIFY(!p->levelBox()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(rows, 24, 6000);
    QCOMPARE(p->shownStep(), 4);
    QVERIFY(p->levelBox()->isEnabled());
    // The hidden second editor still sent the value it was loaded with.
    QCOMPARE(opWrites(from), (Writes{{0, 0x051, 55}, {0, 0x052, 33}, {0, 5, 1}, {0, 5, 7}}));
    // The simulated gain is computed from both levels, so this also shows that the hidden 33 took
    // effect and not only the 55.
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x100), SimAutoTuning::oneParamGain(55, 33));
    QVERIFY(r.dialogs->messages.isEmpty());
    p->button("toolButton_Exit")->click();
    QTRY_COMPARE(hub(0)->currentPage(), 0);
    // Leaving the page forgets the chosen mode: the next opening starts with neither group shown.
    QVERIFY(group("groupBox_Manual")->isHidden());
    QVERIFY(group("groupBox_Auto")->isHidden());
}

void tst_OneParamPage::automaticTuning()
{
    OneParamTunningWin *p = page(0);
    // With Never the cycle does not finish, so the page stays in state 3 for the checks; cleanup()
    // ends it.
    sim().setScript(SimAutoTuning::OneParam, {SimAutoTuning::Never, 2, 0, 2, 1});
    QVERIFY(open(0));
    p->button("toolButton_autoMode")->click();
    QVERIFY(!group("groupBox_Auto")->isHidden());
    QVERIFY(group("groupBox_Manual")->isHidden());
    p->button("toolButton_AutoBegin")->click();
    // The automatic cycle passes through step 2 first, while the manual one reports state 3 at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(p->shownStep(), 2, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(p->shownStep(), 3, 5000);
    // The lines as the status was when the state changed: stage 2 set.
    QCOMPARE(texts(p->statusLabels()), OneParamTunningWin::statusLines(1, 0, 0, 1, 0));
    // The poll does not refresh them.
    r.drive()->setValue(0, RegArea_Op, SimAutoTuning::NotchStatus, 0x0023);
    // A line that must not change gives nothing to wait for, so the test lets time pass and then
    // compares.
    QTest::qWait(1200);
    QCOMPARE(texts(p->statusLabels()), OneParamTunningWin::statusLines(1, 0, 0, 1, 0));
    // In state 3 the buttons wait.
    QVERIFY(!p->button("toolButton_AutoBegin")->isEnabled());
}

void tst_OneParamPage::failedStart()
{
    OneParamTunningWin *p = page(0);
    QVERIFY(open(0));
    QTRY_COMPARE_WITH_TIMEOUT(p->shownStep(), 1, 3000);
    // Both starts below write Op 5, and the count of 2 lets the rule refuse each of them once.
    r.launcher->motions().value(0)->refuseWrite(0, RegArea_Op, 5, -1, Refusal::Exception, 2);
    p->button("toolButton_AutoBegin")->click();
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->shown(), QStringList{QStringLiteral("错误: 自动调谐启动失败!")}, 3000);
    p->button("toolButton_setParam")->click();
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->shown().size(), 2, 4000);
    QCOMPARE(r.dialogs->shown().last(), QStringLiteral("错误: 手动调谐启动失败!"));
    // A refused start leaves the page at the step it had before, ready for another try.
    QCOMPARE(p->shownStep(), 1);
}

// The drive ends the gain setting with Op 0x053 = 2: a failure. No "调谐完成", no result to
// review, no acceptance written; the message says so and the page waits for the next cycle.
void tst_OneParamPage::cycleWithoutResults()
{
    OneParamTunningWin *p = page(0);
    // Differs from the script in cleanup() only in the first value, 2 instead of 0.
    sim().setScript(SimAutoTuning::OneParam, {2, 2, 0, 1, 1});
    QVERIFY(open(0));
    QTRY_COMPARE_WITH_TIMEOUT(p->shownStep(), 1, 3000);
    int reviews = 0;
    // Set after the page is open, since this handler does not confirm the settings dialog that
    // opening may bring.
    r.dialogs->onExec = [&](QDialog *d) {
        if (qobject_cast<FunctionParamSave *>(d))
            ++reviews;
        return int(QDialog::Accepted);
    };
    QList<int> steps;
    QObject receiver; // ends the connection with the test
    // Queued to `receiver`, the lambda runs in the test's own thread, so `steps` is not touched
    // from the thread that emits. `receiver` is declared after `steps` and so is destroyed first,
    // which cuts the connection while the list still exists.
    connect(task(), &BaseTaskObj::signal_stateChanged, &receiver, [&steps](int axis, int, int state) {
        if (axis == 0)
            steps << state;
    }, Qt::QueuedConnection);
    const int from = r.drive()->frameCount();
    // The simulation's list of acceptances grows over the whole run, so the count before the cycle
    // is compared, not zero.
    const int accepted = sim().accepts().size();
    p->button("toolButton_setParam")->click();
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->shown(), QStringList{QStringLiteral("错误: 调谐失败!")}, 8000);
    QCOMPARE(p->shownStep(), 1);
    // From 3 straight back to 1, with no finished state between them.
    QCOMPARE(steps, (QList<int>{3, 1}));
    QCOMPARE(reviews, 0);
    QCOMPARE(tasksteps::statusOnceFree([&](bool *ok) { return task()->getTunningStatus(0, ok); }).endMark, 6);
    const Writes writes = opWrites(from);
    QVERIFY2(!writes.contains({0, 5, 7}), qPrintable(QString::number(writes.size())));
    QCOMPARE(sim().accepts().size(), accepted);
    // The page takes the next cycle.
    QVERIFY(p->button("toolButton_setParam")->isEnabled());
}

void tst_OneParamPage::screenshots()
{
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    QWidget *top = func->widget();
    for (const QString theme : {"Normal", "Dark"}) {
        screens::setTheme(r.app(), theme);
        // A cycle that does not end holds the page at step 3, so the picture does not depend on
        // timing.
        sim().setScript(SimAutoTuning::OneParam, {SimAutoTuning::Never, 2, 0, 1, 1});
        QVERIFY(open(0));
        QTRY_COMPARE_WITH_TIMEOUT(page(0)->configLabels().first()->text(), QStringLiteral("1H :标准"), 3000);
        page(0)->button("toolButton_autoMode")->click();
        page(0)->button("toolButton_AutoBegin")->click();
        QTRY_COMPARE_WITH_TIMEOUT(page(0)->shownStep(), 3, 6000);
        QTest::qWait(300);
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/oneparam-%1-gains.png").arg(theme.toLower())));
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        // The second theme opens the same page again, and cleanup() does not run between the two
        // passes, so the task has to be gone here.
        QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    }
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

QTEST_MAIN(tst_OneParamPage)
#include "tst_OneParamPage.moc"
