// The type-A vibration suppression and EasyFFT pages in the whole application over a simulated
// two-axis drive: opened from the function tree and the hub, the tabs and mode buttons by
// state, the two questions after a setting took effect and where each answer leads, the
// servo label and the analysis results, the error boxes, and screenshots.
#include "device/docking/CDockWidgetCell.h"
#include "app/api/AppTimer.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/FormFields.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/vib/AVibSupWin.h"
#include "functions/tuning/pages/vib/EasyFFTFunc.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/TaskRig.h"
#include "widgets/TabWidgetPlus.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using Writes = QList<taskrig::OpWrite>;
using Button = QMessageBox::StandardButton;
const QString kApplied = QStringLiteral("写入结果: 参数生效成功，是否写入EEPROM？");
const QString kSaved = QStringLiteral("写入结果: EEPROM写入成功，是否继续调整？");

QString tabs(const QTabWidget *t)
{
    QStringList out;
    for (int i = 0; i < t->count(); ++i)
        out << t->tabText(i);
    return out.join(QLatin1Char(','));
}

} // namespace

class tst_VibPages : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    AATFunc *func = nullptr;

    TunningWin *hub(int axis) const { return func->hubs().value(axis); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    BaseTaskObj *task(int id) const { return tasks()->getTask(id); }
    SimVibration &sim() const { return *r.launcher->vibrations().value(0); }
    AVibSupWin *notchPage(int axis) const { return qobject_cast<AVibSupWin *>(hub(axis)->pageWindow(6)); }
    EasyFFTFunc *fftPage(int axis) const { return qobject_cast<EasyFFTFunc *>(hub(axis)->pageWindow(8)); }
    int mark() const { return r.drive()->frameCount(); }
    Writes opWrites(int from) const { return taskrig::opWritesSince(*r.drive(), from); }
    QStringList shown() const { return r.dialogs->shown(); }
    bool channelsIdle() const
    {
        const S_TaskManagerState s = tasks()->getThreadStates();
        for (const S_TaskThreadState &t : s.channelA + s.channelB)
            if (t.task != int(Task_Idle))
                return false;
        return true;
    }
    bool open(int axis, int number)
    {
        hub(axis)->pageButton(number)->click();
        const bool opened = screens::waitFor([&] { return hub(axis)->currentPage() == number; }, 3000);
        if (!opened)
            qWarning() << "page" << number << "of axis" << axis << "not opened:" << shown();
        return opened;
    }
    bool stateIs(int id, int axis, int state, int ms = 30000)
    {
        return screens::waitFor([&] { return task(id)->getState(axis) == state; }, ms);
    }
    void closeAll()
    {
        for (int axis = 0; axis < 2; ++axis)
            hub(axis)->on_pushButton_clicked();
    }

private slots:
    void initTestCase();
    void cleanup();

    void openFromFunctionTree();
    void notchQuestions_data();
    void notchQuestions();
    void notchEditorsShowTheDrive();
    void notchEditorsUnreadRefused();
    void reviewOpenLongStoresOnce();
    void notchModeButtons();
    void notchValuesAndErrors();
    void fftFailedStart();
    void fftPage();
    void fftErrors();
    void screenshots();
};

void tst_VibPages::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) {
        o.tuningScripts.insert(SimVibration::NotchA, {1, 1});
        o.tuningScripts.insert(SimVibration::Fft, {0, 1});
    }));
    r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    FuncManager *m = r.plugin()->getFuncManager(0);
    QVERIFY(m);
    func = qobject_cast<AATFunc *>(m->getIFunction(FuncName_Tunning));
    QVERIFY(func);
}

void tst_VibPages::cleanup()
{
    closeAll();
    QTRY_VERIFY(hub(0)->currentPage() == 0 && hub(1)->currentPage() == 0);
    QTRY_VERIFY(channelsIdle());
    r.launcher->motions().value(0)->clearRules();
    sim().setScript(SimVibration::NotchA, {1, 1});
    sim().setScript(SimVibration::Fft, {0, 1});
    r.dialogs->messages.clear();
    r.dialogs->replies.clear();
    r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
}

void tst_VibPages::openFromFunctionTree()
{
    FuncManager *m = r.plugin()->getFuncManager(0);
    QVERIFY(m);
    CDockWidgetCell *cell = m->dockCells().value(FuncName_Tunning);
    QVERIFY(cell);
    QCOMPARE(cell->info().name, QStringLiteral("调谐"));
    cell->action()->trigger();
    QVERIFY(cell->action()->isChecked());
    QVERIFY(cell->dockWidget());
    QCOMPARE(cell->function(), static_cast<ZKTW::IFunction *>(func));
    QTRY_VERIFY(func->widget()->isVisible());
    QCOMPARE(func->hubs().size(), 2);

    // The home page's "自动A型抑振" opens the type-A page; the start reported the drive's values.
    QCOMPARE(hub(0)->pageButton(6)->text(), QStringLiteral("自动A型抑振"));
    r.drive()->setValue(0, RegArea_Op, 0xA2, 260);
    r.drive()->setValue(0, RegArea_Op, 0xA3, 90);
    const int from = mark();
    QVERIFY(open(0, 6));
    AVibSupWin *p = notchPage(0);
    QVERIFY(p);
    QVERIFY(p->widget()->isVisible());
    QCOMPARE(opWrites(from).value(0), (taskrig::OpWrite{0, 4, 0x1204}));
    QTRY_COMPARE(p->stateLabel(1)->styleSheet(), func->labelStyleSheet(true));
    QVERIFY(p->tabWidget()->isHidden());
    QVERIFY(!p->manualModeButton()->isChecked() && !p->autoModeButton()->isChecked());
    QTRY_COMPARE(p->autoFreqEdit()->text(), QStringLiteral("260"));
    QCOMPARE(p->autoGainEdit()->text(), QStringLiteral("90"));
    QCOMPARE(p->manualFreqBox()->value(), 260.0);
    QCOMPARE(p->manualGainBox()->value(), 90.0);
    // The gain editor's range is Pn162's.
    QCOMPARE(p->manualGainBox()->minimum(), 1.0);
    QCOMPARE(p->manualGainBox()->maximum(), 1000.0);
    QCOMPARE(p->manualFreqBox()->maximum(), 1000.0);
    // No dialog before the type-A start.
    QCOMPARE(r.dialogs->execs, 0);

    // "退出任务" stops it; the hub returns home.
    p->exitButton()->click();
    QTRY_COMPARE(hub(0)->currentPage(), 0);
    QCOMPARE(task(Task_NotchA)->getState(0), 0);
}

void tst_VibPages::notchQuestions_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<bool>("saved");

    QTest::newRow("manual, store, stop") << false << QList<int>{QMessageBox::Ok, QMessageBox::Cancel}
                                         << QStringList{kApplied, kSaved} << 0 << true;
    QTest::newRow("manual, store, go on") << false << QList<int>{QMessageBox::Ok, QMessageBox::Ok}
                                          << QStringList{kApplied, kSaved} << 2 << true;
    QTest::newRow("manual, no store") << false << QList<int>{QMessageBox::Cancel} << QStringList{kApplied} << 2
                                      << false;
    QTest::newRow("automatic, no store") << true << QList<int>{QMessageBox::Cancel} << QStringList{kApplied} << 3
                                         << false;
    QTest::newRow("automatic, store, go on") << true << QList<int>{QMessageBox::Ok, QMessageBox::Ok}
                                             << QStringList{kApplied, kSaved} << 3 << true;
}

void tst_VibPages::notchQuestions()
{
    QFETCH(bool, automatic);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, questions);
    QFETCH(int, stateAfter);
    QFETCH(bool, saved);
    const int saves = sim().saves().size();
    QVERIFY(open(1, 6));
    AVibSupWin *p = notchPage(1);
    QStringList rows;
    r.dialogs->onExec = [&](QDialog *d) {
        if (auto *save = qobject_cast<FunctionParamSave *>(d))
            for (int i = 0; i < save->tree()->topLevelItemCount(); ++i)
                rows << save->tree()->topLevelItem(i)->text(1);
        return int(QDialog::Rejected);
    };
    for (int a : answers)
        r.dialogs->replies << Button(a);
    const int from = mark();
    if (automatic) {
        p->autoModeButton()->click();
        QVERIFY(stateIs(Task_NotchA, 1, 3));
        p->autoBeginButton()->click();
    } else {
        p->manualModeButton()->click();
        QVERIFY(stateIs(Task_NotchA, 1, 2));
        // The drive's values reach the page on a tick after the start; an entry equal to the
        // shown value before that would stay unread.
        QTRY_VERIFY(p->manualFields()->missing().isEmpty());
        p->manualFreqBox()->setValue(480);
        p->manualGainBox()->setValue(130);
        p->manualSetButton()->click();
    }
    QVERIFY(screens::waitFor([&] { return shown().size() == questions.size(); }, 8000));
    QCOMPARE(shown(), questions);
    QVERIFY(stateIs(Task_NotchA, 1, stateAfter));
    // A whole task period later (or, after a stop, once the task's thread is gone) the state
    // still holds and nothing more was asked.
    if (stateAfter == 0)
        QVERIFY(screens::waitFor([&] { return channelsIdle(); }, 8000));
    else
        QVERIFY(tasksteps::pass(tasks(), Task_NotchA, 1, 2));
    QCOMPARE(task(Task_NotchA)->getState(1), stateAfter);
    QCOMPARE(shown(), questions);
    const Writes writes = opWrites(from);
    QCOMPARE(writes.contains({1, 5, 7}), saved);
    QCOMPARE(sim().saves().size(), saves + (saved ? 1 : 0));
    if (stateAfter == 0) {
        // Cancel on the second question: the six-row review, then the stop.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(writes.mid(writes.size() - 2), (Writes{{1, 5, 0}, {1, 4, 0}}));
        QTRY_COMPARE(hub(1)->currentPage(), 0);
    } else {
        QVERIFY(rows.isEmpty());
        QCOMPARE(p->manualFlag(), !automatic);
        QCOMPARE(tabs(p->tabWidget()), automatic ? QStringLiteral("自动检测") : QStringLiteral("手动设置"));
    }
    if (!automatic) {
        QVERIFY(writes.contains({1, 0xA2, 480}));
        QVERIFY(writes.contains({1, 0xA3, 130}));
    }
}

// The drive holds 0/0: the manual editors show 0/0 (not their lowest entries), marked as the
// drive's; applied without an edit, the drive gets its own values back.
void tst_VibPages::notchEditorsShowTheDrive()
{
    r.drive()->setValue(0, RegArea_Op, 0xA2, 0);
    r.drive()->setValue(0, RegArea_Op, 0xA3, 0);
    QVERIFY(open(0, 6));
    AVibSupWin *p = notchPage(0);
    p->manualModeButton()->click();
    QVERIFY(stateIs(Task_NotchA, 0, 2));
    QTRY_COMPARE(p->manualFields()->origin(p->manualFreqBox()), FormFields::FromDrive);
    QCOMPARE(p->manualFields()->origin(p->manualGainBox()), FormFields::FromDrive);
    QCOMPARE(p->manualFreqBox()->value(), 0.0);
    QCOMPARE(p->manualGainBox()->value(), 0.0);
    r.dialogs->replies << QMessageBox::Cancel;
    const int from = mark();
    p->manualSetButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{kApplied}, 8000);
    const Writes writes = opWrites(from);
    QVERIFY(writes.contains({0, 0xA2, 0}));
    QVERIFY(writes.contains({0, 0xA3, 0}));
}

// A page opened on an idle task has no drive values: its manual apply is refused with a
// message and sends nothing.
void tst_VibPages::notchEditorsUnreadRefused()
{
    AVibSupWin *p = notchPage(0);
    QCOMPARE(p->manualFields()->origin(p->manualFreqBox()), FormFields::Unread);
    const int from = mark();
    p->manualSetButton()->click();
    QCOMPARE(shown().size(), 1);
    QVERIFY(shown().first().startsWith(QStringLiteral("错误发生: ")));
    QVERIFY(p->manualFreqBox()->text().isEmpty());
    QCOMPARE(opWrites(from), Writes{});
}

// The review stays open for two task periods before it is accepted: the store is written once,
// and neither the question nor the review comes back once the hub is home.
void tst_VibPages::reviewOpenLongStoresOnce()
{
    QVERIFY(open(1, 6));
    AVibSupWin *p = notchPage(1);
    int reviews = 0;
    r.dialogs->onExec = [&](QDialog *d) {
        if (qobject_cast<FunctionParamSave *>(d)) {
            ++reviews;
            // The user reads the review for a while: the scenario, not a synchronisation.
            QTest::qWait(1200); // two of the task's 500 ms periods and more
        }
        return int(QDialog::Accepted);
    };
    r.dialogs->replies << QMessageBox::Ok << QMessageBox::Cancel;
    p->manualModeButton()->click();
    QVERIFY(stateIs(Task_NotchA, 1, 2));
    // The gain stays the drive's: the values reach the page on a tick after the start.
    QTRY_VERIFY(p->manualFields()->missing().isEmpty());
    p->manualFreqBox()->setValue(480);
    const int from = mark();
    p->manualSetButton()->click();
    QTRY_VERIFY2_WITH_TIMEOUT(reviews == 1, qPrintable(shown().join('\n')), 8000);
    QTRY_COMPARE(hub(1)->currentPage(), 0);
    QCOMPARE(task(Task_NotchA)->getState(1), 0);
    // The page keeps taking its results on the ticks after the stop.
    int ticks = 0;
    {
        // The timer runs on its own thread: its ticks reach the counter queued. Deleting the
        // counter at the end of this block drops the ones still queued, which a disconnect
        // alone would leave to land on a dead stack.
        QObject counter;
        connect(r.app()->appTimer(), &ZKTW::AppTimer::signal_timeout, &counter, [&ticks] { ++ticks; });
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 100, 8000);
    }
    QCOMPARE(shown(), (QStringList{kApplied, kSaved}));
    QCOMPARE(reviews, 1);
    QCOMPARE(opWrites(from).count({1, 5, 7}), 1);
}

void tst_VibPages::notchModeButtons()
{
    QVERIFY(open(0, 6));
    AVibSupWin *p = notchPage(0);
    p->manualModeButton()->click();
    QVERIFY(stateIs(Task_NotchA, 0, 2));
    QTRY_VERIFY(p->manualModeButton()->isChecked());
    QTRY_COMPARE(tabs(p->tabWidget()), QStringLiteral("手动设置"));
    QVERIFY(!p->tabWidget()->isHidden());
    QTRY_COMPARE(p->stateLabel(2)->styleSheet(), func->labelStyleSheet(true));

    // A click on the checked button unchecks it and hides the tabs; the command still goes
    // out and state 2 drops it.
    p->manualModeButton()->click();
    QVERIFY(!p->manualModeButton()->isChecked());
    QVERIFY(p->tabWidget()->isHidden());
    QVERIFY(tasksteps::pass(tasks(), Task_NotchA, 0, 2)); // a whole step ran after the click
    QCOMPARE(task(Task_NotchA)->getState(0), 2);

    // The other mode: only the automatic tab.
    p->autoModeButton()->click();
    QVERIFY(!p->tabWidget()->isHidden());
    QVERIFY(stateIs(Task_NotchA, 0, 3));
    QTRY_COMPARE(tabs(p->tabWidget()), QStringLiteral("自动检测"));
    QVERIFY(p->autoModeButton()->isChecked());
    QVERIFY(!p->manualModeButton()->isChecked());
    // And back.
    p->manualModeButton()->click();
    QVERIFY(stateIs(Task_NotchA, 0, 2));
    QTRY_COMPARE(tabs(p->tabWidget()), QStringLiteral("手动设置"));
    QVERIFY(!p->autoModeButton()->isChecked());

    // A state signal of the other axis changes nothing.
    p->slot_stateChanged(1, Task_NotchA, 3);
    QCOMPARE(tabs(p->tabWidget()), QStringLiteral("手动设置"));
}

void tst_VibPages::notchValuesAndErrors()
{
    // A detected gain beyond the editor's range: the field and the editor show it as the drive
    // holds it.
    sim().setDetected(555, 1500);
    sim().setScript(SimVibration::NotchA, {1, 1});
    QVERIFY(open(0, 6));
    AVibSupWin *p = notchPage(0);
    r.dialogs->replies = {QMessageBox::Cancel};
    p->autoModeButton()->click();
    QVERIFY(stateIs(Task_NotchA, 0, 3));
    p->autoBeginButton()->click();
    QVERIFY(screens::waitFor([&] { return shown().size() == 1; }, 8000));
    QCOMPARE(p->autoGainEdit()->text(), QStringLiteral("1500"));
    QCOMPARE(p->manualGainBox()->value(), 1500.0);
    QCOMPARE(p->autoFreqEdit()->text(), QStringLiteral("555"));
    QCOMPARE(p->manualFreqBox()->value(), 555.0);
    QVERIFY(stateIs(Task_NotchA, 0, 3));

    // A failed detection: the box, then the mode choice with the tabs hidden.
    r.dialogs->messages.clear();
    sim().setScript(SimVibration::NotchA, {4, 1});
    p->autoBeginButton()->click();
    QVERIFY(screens::waitFor([&] { return !shown().isEmpty(); }, 8000));
    QCOMPARE(shown(), QStringList{QStringLiteral("错误发生: 振动未检出!")});
    QVERIFY(stateIs(Task_NotchA, 0, 1));
    QTRY_VERIFY(p->tabWidget()->isHidden());
    QVERIFY(!p->autoModeButton()->isChecked());
    sim().setDetected(380, 120);
}

// A start the drive refuses (its amplitude cannot be read) leaves the page as before the start:
// its servo and start buttons disabled, the hub at home.
void tst_VibPages::fftFailedStart()
{
    EasyFFTFunc *p = fftPage(1);
    QVERIFY(p);
    QCOMPARE(task(Task_FFT)->getState(1), 0);
    QVERIFY(!p->servoButton()->isEnabled());
    QVERIFY(!p->startButton()->isEnabled());
    r.drive()->setAxisException(1, RegArea_Pn, 0x456, 2);
    const auto restore = qScopeGuard([this] { r.drive()->setAxisException(1, RegArea_Pn, 0x456, 0); });
    hub(1)->pageButton(8)->click();
    QTRY_COMPARE(shown(), QStringList{QStringLiteral("任务启动失败: 启动失败!")});
    QCOMPARE(task(Task_FFT)->getState(1), 0);
    QCOMPARE(hub(1)->currentPage(), 0);
    QVERIFY(!p->servoButton()->isEnabled());
    QVERIFY(!p->startButton()->isEnabled());
}

void tst_VibPages::fftPage()
{
    QVERIFY(open(1, 8));
    EasyFFTFunc *p = fftPage(1);
    QVERIFY(p);
    // The description dialog came before the start.
    QVERIFY(r.dialogs->execs > 0);
    QVERIFY(p->servoButton()->isEnabled());
    QVERIFY(!p->startButton()->isEnabled());
    QTRY_COMPARE(p->beginFreqEdit()->text(), QString::number(r.drive()->value(1, RegArea_Pn, 0x453)));
    QCOMPARE(p->endFreqEdit()->text(), QString::number(r.drive()->value(1, RegArea_Pn, 0x454)));
    QCOMPARE(p->amplitudeBox()->value(), int(r.drive()->value(1, RegArea_Pn, 0x456)));
    QTRY_COMPARE(p->servoLabel()->text(), QStringLiteral("伺服未使能"));
    QCOMPARE(p->directionBox()->itemText(0), QStringLiteral("正转"));
    QCOMPARE(p->directionBox()->itemText(1), QStringLiteral("反转"));
    QCOMPARE(p->amplitudeBox()->maximum(), 300);
    QCOMPARE(p->amplitudeBox()->minimum(), 1);

    // The servo follows the drive's status as the monitor task reads it.
    int from = mark();
    p->servoButton()->click();
    QVERIFY(stateIs(Task_FFT, 1, 2));
    QCOMPARE(opWrites(from), (Writes{{1, 1, 4}}));
    QTRY_COMPARE(p->servoLabel()->text(), QStringLiteral("伺服已使能"));
    QCOMPARE(p->servoLabel()->styleSheet(), QStringLiteral("QLabel{background-color:rgb(154,255,154);}"));
    QTRY_VERIFY(p->startButton()->isEnabled());

    sim().setFftResult({512, 0, 640});
    p->amplitudeBox()->setValue(120);
    p->directionBox()->setCurrentIndex(1);
    int reviews = 0;
    r.dialogs->onExec = [&](QDialog *d) {
        reviews += qobject_cast<FunctionParamSave *>(d) ? 1 : 0;
        return int(QDialog::Rejected);
    };
    from = mark();
    p->startButton()->click();
    QVERIFY(screens::waitFor([&] { return reviews == 1; }, 8000));
    QCOMPARE(shown(), QStringList{QStringLiteral("完成: 执行结束!")});
    QCOMPARE(sim().analyses().last(), (SimVibration::Analysis{1, 120, false}));
    QCOMPARE(p->resonanceEdit()->text(), QStringLiteral("512"));
    QCOMPARE(p->optimalEdit()->text(), QStringLiteral("640"));
    QCOMPARE(p->filterEdit()->text(), QStringLiteral("No.2 Notch filter"));
    // The store follows although the review was refused.
    QTRY_VERIFY_WITH_TIMEOUT(opWrites(from).contains({1, 1, 7}), 3000);
    QCOMPARE(task(Task_FFT)->getState(1), 2);

    // "退出任务": command 0, mode 0, home.
    from = mark();
    p->exitButton()->click();
    QTRY_COMPARE(hub(1)->currentPage(), 0);
    QCOMPARE(opWrites(from), (Writes{{1, 1, 0}, {1, 0, 0}}));
    QVERIFY(!p->servoButton()->isEnabled());
    QVERIFY(!p->startButton()->isEnabled());
}

void tst_VibPages::fftErrors()
{
    sim().setScript(SimVibration::Fft, {3, 1});
    QVERIFY(open(0, 8));
    EasyFFTFunc *p = fftPage(0);
    p->servoButton()->click();
    QVERIFY(stateIs(Task_FFT, 0, 2));
    QTRY_VERIFY(p->startButton()->isEnabled());
    // Told by the announcements: with the servo on, state 1 lasts a single step.
    QList<int> states;
    const QMetaObject::Connection c = connect(task(Task_FFT), &BaseTaskObj::signal_stateChanged, this,
                                              [&](int axis, int, int state) {
                                                  if (axis == 0)
                                                      states << state;
                                              });
    p->startButton()->click();
    QVERIFY(screens::waitFor([&] { return !shown().isEmpty(); }, 8000));
    QCOMPARE(shown(), QStringList{QStringLiteral("错误发生: 执行发送错误!")});
    // The servo is still on: the next step takes the task back to 2.
    const bool backToTwo = screens::waitFor([&] { return states.size() >= 3; }, 6000);
    disconnect(c);
    QVERIFY(backToTwo);
    QCOMPARE(states.mid(0, 3), (QList<int>{3, 1, 2}));
}

void tst_VibPages::screenshots()
{
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    QWidget *top = func->widget();
    top->resize(1100, 620);
    sim().setFftResult({420, 420, 0});
    auto shot = [&](const QString &name, QWidget *w) {
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(QStringLiteral(ZK_SHOT_DIR "/tuning-%1.png").arg(name)));
    };
    for (const QString theme : {"Normal", "Dark"}) {
        screens::setTheme(r.app(), theme);
        const QString t = theme.toLower();
        QVERIFY(open(0, 6));
        AVibSupWin *p = notchPage(0);
        p->manualModeButton()->click();
        QVERIFY(stateIs(Task_NotchA, 0, 2));
        QTRY_COMPARE(tabs(p->tabWidget()), QStringLiteral("手动设置"));
        shot(t + "-typea-manual", top);
        p->autoModeButton()->click();
        QVERIFY(stateIs(Task_NotchA, 0, 3));
        QTRY_COMPARE(tabs(p->tabWidget()), QStringLiteral("自动检测"));
        shot(t + "-typea-automatic", top);
        // The question after the detected values took effect, drawn instead of answered.
        bool drawn = false;
        const auto previous = ZKapi::Dialogs::setMessageAnswer([&](const ZKapi::Dialogs::Message &m) {
            if (drawn)
                return QMessageBox::Cancel;
            QMessageBox box(m.icon == QMessageBox::NoIcon ? QMessageBox::Question : m.icon, m.title, m.text, m.buttons,
                            r.app()->mainWindow());
            box.show();
            shot(t + "-typea-question", &box);
            drawn = true;
            return QMessageBox::Cancel;
        });
        p->autoBeginButton()->click();
        QVERIFY(screens::waitFor([&] { return drawn; }, 8000));
        ZKapi::Dialogs::setMessageAnswer(previous);
        closeAll();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(channelsIdle());

        QVERIFY(open(0, 8));
        EasyFFTFunc *f = fftPage(0);
        f->servoButton()->click();
        QVERIFY(stateIs(Task_FFT, 0, 2));
        QTRY_VERIFY(f->startButton()->isEnabled());
        r.dialogs->messages.clear();
        f->startButton()->click();
        QVERIFY(screens::waitFor([&] { return shown().size() == 1; }, 8000));
        QTRY_COMPARE(f->filterEdit()->text(), QStringLiteral("No.1 Notch filter"));
        shot(t + "-easyfft", top);
        closeAll();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(channelsIdle());
        r.dialogs->messages.clear();
    }
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

QTEST_MAIN(tst_VibPages)
#include "tst_VibPages.moc"
