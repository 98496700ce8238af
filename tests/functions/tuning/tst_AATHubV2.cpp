// The second-generation auto-tuning from the tuning hub, end to end in the whole application
// over a simulated drive whose firmware selects the second generation: the hub's pages, the
// description dialog, a start that fills the page, a tuning run followed on the page, a failing
// start, "退出任务", and screenshots of the page in both themes.
#include "device/functions/FuncManager.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/v2/AATAxisFuncV2.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/v2/AATTaskV2.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"

#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QTextBrowser>
#include <QToolButton>

namespace {
using Refusal = SimTaskMotion::Refusal;
}

// The hub, its pages and the simulated drive are built once and shared, so texts, filled boxes and
// simulator settings carry over from one test to the next. A test opens a page through its hub
// button, works the page's own buttons and reads the results from the page or from the drive's
// registers. cleanup() brings both axes back to hub page 0 and resets the simulator and dialog
// hook.
class tst_AATHubV2 : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    AATFunc *func = nullptr;
    QStringList described; // class names of the modal windows asked for

    TunningWin *hub(int axis) const { return func->hubs().value(axis); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    // Dereferences the launcher's entry without a check, so call it after initTestCase() has
    // started the rig with a second-generation drive.
    SimTuningV2 &sim() const { return *r.launcher->tuningsV2().value(0); }
    SimTaskMotion &refusals() const { return *r.launcher->motions().value(0); }
    // Gives null when the hub holds a window of another class under that number;
    // hubBuildsSecondGenerationPages() relies on this to prove the page type.
    V2::AATAxisFunc *page(int axis, int number) const
    {
        return qobject_cast<V2::AATAxisFunc *>(hub(axis)->pageWindow(number));
    }
    // The click also raises the description dialog, which the onExec hook answers. Returns false
    // if the hub has not switched to the page within 3 s, so callers wrap it in QVERIFY.
    bool open(int axis, int number)
    {
        hub(axis)->pageButton(number)->click();
        return screens::waitFor([&] { return hub(axis)->currentPage() == number; }, 3000);
    }
    // Goes back to the hub and waits for the task to end as well as for the page change, because
    // the page can be gone while its task is still stopping. A failed wait returns from this
    // helper alone, not from the calling test.
    void leave(int axis)
    {
        hub(axis)->on_pushButton_clicked();
        QTRY_COMPARE(hub(axis)->currentPage(), 0);
        QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    }

private slots:
    void initTestCase();
    void cleanup();
    void hubBuildsSecondGenerationPages();
    void tuningFromTheHub_data();
    void tuningFromTheHub();
    void refusedDescriptionStartsNothing();
    void failingStartStillFillsPage();
    void screenshots();
};

void tst_AATHubV2::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) { o.firmware = 0x4B150001u; }));
    // Records the dialog's class and accepts it, so a page opens without a user and the test can
    // still check which dialog was asked for.
    r.dialogs->onExec = [this](QDialog *d) {
        described.append(QString::fromLatin1(d->metaObject()->className()));
        return int(QDialog::Accepted);
    };
    FuncManager *m = r.plugin()->getFuncManager(0);
    func = qobject_cast<AATFunc *>(m->getIFunction(FuncName_Tunning));
    QVERIFY(func);
    func->widget()->resize(1100, 1000);
    func->widget()->show();
}

// Runs after each data row too. Open pages are left first, and the simulator settings change once
// no task is running, so a tuning cut short by a failed check cannot see them change midway. The
// hook is set again because refusedDescriptionStartsNothing() replaces it with one that rejects.
void tst_AATHubV2::cleanup()
{
    for (int axis = 0; axis < 2; ++axis)
        if (hub(axis)->currentPage() != 0)
            leave(axis);
    QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    refusals().clearRules();
    sim().setFailure(0);
    sim().setPollsPerStage(1);
    r.dialogs->messages.clear();
    described.clear();
    r.dialogs->onExec = [this](QDialog *d) {
        described.append(QString::fromLatin1(d->metaObject()->className()));
        return int(QDialog::Accepted);
    };
}

void tst_AATHubV2::hubBuildsSecondGenerationPages()
{
    for (int axis = 0; axis < 2; ++axis) {
        QCOMPARE(int(hub(axis)->generation()), int(TaskRegistry::SecondGeneration));
        QVERIFY(page(axis, 1));
        QVERIFY(page(axis, 2));
        QCOMPARE(page(axis, 1)->taskId(), int(Task_AdvTuningNoHost));
        QCOMPARE(page(axis, 2)->taskId(), int(Task_AdvTuningHost));
        QCOMPARE(hub(axis)->pageWidget(1), page(axis, 1)->widget().data());
    }
    QVERIFY(qobject_cast<V2::AATTask *>(tasks()->getTask(Task_AdvTuningNoHost)));
    QVERIFY(qobject_cast<V2::AATTask *>(tasks()->getTask(Task_AdvTuningHost)));
}

// Between them the two rows cover both axes and both page numbers.
void tst_AATHubV2::tuningFromTheHub_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("number");
    QTest::newRow("axis A, without controller") << 0 << 1;
    QTest::newRow("axis B, with controller") << 1 << 2;
}

void tst_AATHubV2::tuningFromTheHub()
{
    QFETCH(int, axis);
    QFETCH(int, number);
    V2::AATAxisFunc *p = page(axis, number);
    sim().setPollsPerStage(2);
    QVERIFY(open(axis, number));
    // cleanup() empties the list after each row, so exactly one dialog belongs to this opening.
    QCOMPARE(described.size(), 1);
    QCOMPARE(described.first(), QString::fromLatin1(FunctionDescription::staticMetaObject.className()));
    QTRY_COMPARE(p->inertiaBox()->count(), 2);
    // Task 21 reports Op 0x090, task 22 Op 0x09A.
    QCOMPARE(p->inertiaBox()->currentData().toInt(), number == 1 ? 1 : 0);
    // isVisibleTo() asks about the box relative to its page, so the result does not depend on the
    // windows above it being on screen.
    QCOMPARE(p->distanceBox()->isVisibleTo(p->widget()), number == 1);
    p->beginButton()->click();
    // The two waits follow the order of the run: a running stage has to be seen before the text of
    // the saved gains.
    QTRY_VERIFY_WITH_TIMEOUT(p->stateBrowser()->toPlainText().contains(QStringLiteral("调谐运行中")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(p->stateBrowser()->toPlainText().contains(QStringLiteral("增益结果保存完成")), 20000);
    // Op 0x000 still holds the task's own value after the tuning has finished, 0x1201 for page 1
    // and 0x1202 for page 2. It drops to 0 once the task is left through the exit button.
    QCOMPARE(r.drive()->value(axis, RegArea_Op, 0x000), number == 1 ? 0x1201u : 0x1202u);
    QCOMPARE(r.dialogs->shown(), QStringList());
    p->exitButton()->click();
    QTRY_COMPARE(hub(axis)->currentPage(), 0);
    QCOMPARE(r.drive()->value(axis, RegArea_Op, 0x000), 0u);
    // The page keeps its last texts.
    QVERIFY(p->stateBrowser()->toPlainText().contains(QStringLiteral("增益结果保存完成")));
}

void tst_AATHubV2::refusedDescriptionStartsNothing()
{
    r.dialogs->onExec = [](QDialog *) { return int(QDialog::Rejected); };
    const int from = r.drive()->frameCount();
    hub(0)->pageButton(1)->click();
    // There is no change to wait for when nothing should happen, so a fixed time is given in which
    // a wrongly started task would show itself.
    QTest::qWait(300);
    QCOMPARE(hub(0)->currentPage(), 0);
    QCOMPARE(tasks()->getTask(Task_AdvTuningNoHost)->getState(0), 0);
    // Looks at the accesses made since the click, on both axes; one touching Pn 0x6B2 would mean
    // the start had begun.
    for (const SimAccess &a : r.drive()->accessesSince(from))
        QVERIFY2(!(a.area == RegArea_Pn && a.index == 0x6B2), "a start read ran");
}

void tst_AATHubV2::failingStartStillFillsPage()
{
    V2::AATAxisFunc *p = page(1, 1);
    // The page lives as long as the hub and may have been filled before. Emptying the box ensures
    // that the two items found below come from this failing start.
    p->inertiaBox()->clear();
    refusals().refuseRead(1, RegArea_Pn, 0xF03, Refusal::Exception);
    hub(1)->pageButton(1)->click();
    QTRY_COMPARE(r.dialogs->shown(), QStringList{QStringLiteral("任务启动失败: 启动失败!")});
    QCOMPARE(hub(1)->currentPage(), 0);
    // Published whatever the outcome: the hidden page is filled all the same.
    QTRY_COMPARE(p->inertiaBox()->count(), 2);
    QCOMPARE(p->gainSaveBox()->value(), 80);
}

void tst_AATHubV2::screenshots()
{
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    QWidget *top = func->widget();
    // Pending events are handled first so that theme and text changes reach the widgets before the
    // grab. A failed save returns from the lambda and marks the test failed, but the loop goes on.
    auto shot = [&](const QString &name) {
        QCoreApplication::processEvents();
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/aatv2-%1.png").arg(name)));
    };
    V2::AATAxisFunc *p = page(0, 1);
    for (const QString theme : {"Normal", "Dark"}) {
        screens::setTheme(r.app(), theme);
        const QString t = theme.toLower();
        // Mid-tuning: filled from the start message, monitor texts of a running stage.
        sim().setFailure(0);
        // With this many polls per stage the run stays in its early stage long enough for the wait
        // and the grab; cleanup() normally sets 1.
        sim().setPollsPerStage(1000);
        QVERIFY(open(0, 1));
        QTRY_COMPARE(p->inertiaBox()->count(), 2);
        p->beginButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(p->stateBrowser()->toPlainText().contains(QStringLiteral("伺服等待使能")), 5000);
        shot(t + "-running");
        leave(0);
        // A failed tuning: the error in red.
        sim().setPollsPerStage(1);
        // The code -5 is the one whose text, 位置环回路增益到达下限, is awaited below. The page keeps old
        // texts, so each wait looks for a text other than the one the previous run was followed
        // to.
        sim().setFailure(-5, 2);
        QVERIFY(open(0, 1));
        QTRY_COMPARE(p->inertiaBox()->count(), 2);
        p->beginButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(p->stateBrowser()->toPlainText().contains(QStringLiteral("位置环回路增益到达下限")), 8000);
        shot(t + "-error");
        leave(0);
    }
    // The theme belongs to the application, not to the page, so it is put back by hand; cleanup()
    // does not do it.
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

QTEST_MAIN(tst_AATHubV2)
#include "tst_AATHubV2.moc"
