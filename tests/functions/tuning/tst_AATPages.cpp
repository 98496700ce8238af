// The first-generation auto-tuning pages in the whole application over a simulated two-axis
// drive: opening "调谐" and running a page from the hub's button to the result dialog, the
// step display by progress code, the failure box, the hidden page, and screenshots.
#include "device/functions/FuncManager.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/aat/AATAxisFunc.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/aat/AATTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/tasks/TaskRig.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolButton>

namespace {
using Writes = QList<taskrig::OpWrite>;

// Every step a page highlights, in order: told by the step labels' style changes, so a step
// shown only between two looks of the test is not missed.
class StepRecorder : public QObject
{
public:
    explicit StepRecorder(AATAxisFunc *page) : m_page(page)
    {
        for (QLabel *l : page->widget()->findChild<QWidget *>(QStringLiteral("groupBox_page2"))->findChildren<QLabel *>())
            l->installEventFilter(this);
    }
    QList<int> steps;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange && (steps.isEmpty() || steps.last() != m_page->shownStep()))
            steps.append(m_page->shownStep());
        return false;
    }

private:
    AATAxisFunc *m_page;
};
} // namespace

class tst_AATPages : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    AATFunc *func = nullptr;
    QString settingShot; // where the next settings dialog is drawn; empty: not drawn

    TunningWin *hub(int axis) const { return func->hubs().value(axis); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    AATTask *task(int id) const { return qobject_cast<AATTask *>(tasks()->getTask(id)); }
    AATAxisFunc *page(int axis, int number) const { return qobject_cast<AATAxisFunc *>(hub(axis)->pageWindow(number)); }
    SimAutoTuning &sim() const { return *r.launcher->autoTunings().value(0); }
    Writes opWrites(int from) const { return taskrig::opWritesSince(*r.drive(), from); }
    QString label(int axis, int number, const char *name) const
    {
        QLabel *l = page(axis, number)->widget()->findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    bool open(int axis, int number)
    {
        hub(axis)->pageButton(number)->click();
        return screens::waitFor([&] { return hub(axis)->currentPage() == number; }, 30000);
    }
    // Axis 0's error code register answers `ms` late.
    void slowErrorCode(int ms)
    {
        r.drive()->setFaultFilter([](const SimRequest &req) {
            quint8 axis = 0;
            uint area = 0;
            int index = -1;
            return req.function == 0x42 && req.busAddrs.size() == 1
                   && DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) && axis == 0
                   && area == RegArea_Op && index == AATTask::kResultCodeRegister;
        });
        r.drive()->setFault(SimFault::LateAnswer, -1, ms);
    }
    void answerDialogs(bool acceptResult)
    {
        r.dialogs->onExec = [this, acceptResult](QDialog *d) {
            if (auto *setting = qobject_cast<FunctionSetting *>(d)) {
                if (!settingShot.isEmpty()) {
                    d->resize(560, 520);
                    d->show();
                    QCoreApplication::processEvents();
                    d->grab().save(settingShot);
                    d->hide();
                }
                setting->confirm();
            }
            if (qobject_cast<FunctionParamSave *>(d))
                return acceptResult ? int(QDialog::Accepted) : int(QDialog::Rejected);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void initTestCase();
    void cleanup();

    void pages();
    void steps_data();
    void steps();
    void runToTheEnd_data();
    void runToTheEnd();
    void failureBox_data();
    void failureBox();
    void hiddenPageDrainsNothing();
    void screenshots();
};

void tst_AATPages::initTestCase()
{
    QVERIFY(r.start(2));
    FuncManager *m = r.plugin()->getFuncManager(0);
    QVERIFY(m);
    func = qobject_cast<AATFunc *>(m->getIFunction(FuncName_Tunning));
    QVERIFY(func);
    func->widget()->resize(1100, 980);
    func->widget()->show();
    // The auto-tuning switch of Pn170 would ask to be cleared first.
    for (int axis = 0; axis < 2; ++axis) {
        r.drive()->setValue(axis, RegArea_Pn, 0x170, 0x1400);
        r.drive()->setValue(axis, RegArea_Pn, 0xF03, 20);
        r.drive()->setValue(axis, RegArea_Op, 0x092, 10);
    }
    answerDialogs(true);
}

void tst_AATPages::cleanup()
{
    for (int axis = 0; axis < 2; ++axis)
        hub(axis)->on_pushButton_clicked();
    QTRY_VERIFY(hub(0)->currentPage() == 0 && hub(1)->currentPage() == 0);
    QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    // The next test's first trigger must switch on.
    for (int axis = 0; axis < 2; ++axis)
        if (AATAxisFunc *p = page(axis, 1))
            QTRY_VERIFY(!p->tuningSwitch() || !p->tuningSwitch()->isChecked());
    r.dialogs->messages.clear();
    answerDialogs(true);
    sim().setScript(SimAutoTuning::AutoTune, {});
    sim().setScript(SimAutoTuning::RefAutoTune, {});
}

void tst_AATPages::pages()
{
    QVERIFY(task(Task_AdvTuningNoHost));
    QVERIFY(task(Task_AdvTuningHost));
    AATAxisFunc *p1 = page(0, 1);
    AATAxisFunc *p2 = page(0, 2);
    QVERIFY(p1 && p2);
    QCOMPARE(p1->widget()->objectName(), QStringLiteral("AATFunc"));
    // Task 21: the switch action drives the servo button; task 22: no switch at all.
    QVERIFY(p1->tuningSwitch());
    QToolButton *servo = p1->widget()->findChild<QToolButton *>(QStringLiteral("toolButton_ServoState"));
    QCOMPARE(servo->defaultAction(), p1->tuningSwitch());
    QCOMPARE(servo->text(), QStringLiteral("调谐开关"));
    QVERIFY(!p2->tuningSwitch());
    QVERIFY(p2->widget()->findChild<QWidget *>(QStringLiteral("widget"))->isHidden());
    QCOMPARE(label(0, 1, "label_config_distanceUnit"), QStringLiteral("动作限制 指令脉冲"));
    QCOMPARE(p1->shownStep(), 0);
}

void tst_AATPages::steps_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("step");

    QTest::newRow("failure 17") << 17 << 7;
    QTest::newRow("failure 49") << 49 << 7;
    QTest::newRow("initial setting") << 65 << 2;
    QTest::newRow("inertia 80") << 80 << 3;
    QTest::newRow("inertia 81") << 81 << 3;
    QTest::newRow("vibration") << 96 << 4;
    QTest::newRow("gain search") << 128 << 5;
    QTest::newRow("finished keeps the step") << 1 << -1;
    QTest::newRow("unlisted") << 2 << -1;
}

void tst_AATPages::steps()
{
    QFETCH(int, progress);
    QFETCH(int, step);
    QCOMPARE(AATAxisFunc::stepOfProgress(progress), step);
}

void tst_AATPages::runToTheEnd_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("codeReadMs");

    QTest::newRow("without host") << 1 << 1 << 0;
    QTest::newRow("with host") << 2 << 5 << 0;
    // The end is announced before the error code's read, which keeps the task's lock far beyond
    // the page's 10 ms wait for it.
    QTest::newRow("without host, slow error code") << 1 << 1 << 200;
}

void tst_AATPages::runToTheEnd()
{
    QFETCH(int, number);
    QFETCH(int, command);
    QFETCH(int, codeReadMs);
    const int id = number == 1 ? Task_AdvTuningNoHost : Task_AdvTuningHost;
    if (codeReadMs > 0)
        slowErrorCode(codeReadMs);
    const SimFaultOff faultOff{r.drive().get()};
    sim().setScript(number == 1 ? SimAutoTuning::AutoTune : SimAutoTuning::RefAutoTune, {1, 2, 0, 1, 1});
    AATAxisFunc *p = page(0, number);
    QVERIFY(open(0, number));
    StepRecorder shown(p);
    // The configuration confirmed before the start.
    QTRY_COMPARE_WITH_TIMEOUT(label(0, number, "label_config_distanceUnit"), QStringLiteral("Distance  10000 pulse "), 30000);
    QCOMPARE(label(0, number, "label_config_distanceTurn"), QStringLiteral("Rotation 0.01 rev"));
    const int from = r.drive()->frameCount();
    if (number == 1) {
        QCOMPARE(task(id)->getState(0), 1);
        QVERIFY(!p->tuningSwitch()->isChecked());
        p->tuningSwitch()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(task(id)->getState(0) >= 3, 30000);
    }
    // The accepted result dialog wrote the acceptance, after the end was shown.
    auto progress = [&] {
        QStringList steps;
        for (int step : shown.steps)
            steps << QString::number(step);
        return QStringLiteral("state %1, steps %2, boxes: %3")
            .arg(task(id)->getState(0))
            .arg(steps.join(','))
            .arg(r.dialogs->shown().join(';'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(opWrites(from).contains(taskrig::OpWrite{0, command, 7}), qPrintable(progress()), 30000);
    QCOMPARE(p->shownStep(), 6);
    QTest::qWait(700);
    // Every step on the way, the end's highlight once and last: progress 1 came after and
    // left it.
    const QList<int> &steps = shown.steps;
    QVERIFY2(steps.contains(2) && steps.contains(3) && steps.contains(4) && steps.contains(5),
             qPrintable(QString::number(steps.size())));
    QCOMPARE(steps.last(), 6);
    QCOMPARE(steps.count(6), 1);
    QCOMPARE(p->shownStep(), 6);
    QCOMPARE(sim().accepts().last(), (SimAutoTuning::Accept{0, number == 1 ? SimAutoTuning::AutoTune : SimAutoTuning::RefAutoTune}));
    QVERIFY(r.dialogs->messages.isEmpty());
    // Exit: the task stops and the hub goes home.
    p->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_exit"))->click();
    QTRY_COMPARE(hub(0)->currentPage(), 0);
}

void tst_AATPages::failureBox_data()
{
    QTest::addColumn<int>("codeReadMs");
    QTest::newRow("prompt error code") << 0;
    // Far beyond the page's 10 ms wait for the task's lock, which the read holds.
    QTest::newRow("slow error code") << 200;
}

void tst_AATPages::failureBox()
{
    QFETCH(int, codeReadMs);
    sim().setScript(SimAutoTuning::AutoTune, {49, 1, -5, 1, 1});
    if (codeReadMs > 0)
        slowErrorCode(codeReadMs);
    const SimFaultOff faultOff{r.drive().get()};
    QVERIFY(open(0, 1));
    page(0, 1)->tuningSwitch()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(task(Task_AdvTuningNoHost)->getState(0), 5, 10000);
    // Once the state is 5 the box is on its way (one queued state signal).
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->shown(),
                              QStringList{QStringLiteral("错误: ADAT_STS_JERR 惯量识别错误 \nADAT_J_ERR 惯性识别错误")}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(page(0, 1)->shownStep(), 7, 30000);
    // Shown once, on entering the state.
    QTest::qWait(1200);
    QCOMPARE(r.dialogs->messages.size(), 1);
    // The switch off: servo off, then the stop.
    const int from = r.drive()->frameCount();
    page(0, 1)->tuningSwitch()->trigger();
    QTRY_COMPARE(hub(0)->currentPage(), 0);
    QCOMPARE(opWrites(from).mid(0, 2), (Writes{{0, 1, 0}, {0, 0, 0}}));
}

void tst_AATPages::hiddenPageDrainsNothing()
{
    sim().setScript(SimAutoTuning::AutoTune, {SimAutoTuning::Never, 1, 0, 1, 1});
    QVERIFY(open(0, 1));
    page(0, 1)->tuningSwitch()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(page(0, 1)->shownStep(), 5, 10000);
    // The hub shows its home page while the task goes on.
    hub(0)->setCurrentPage(0);
    task(Task_AdvTuningNoHost)->takeResults(0);
    QTest::qWait(1300);
    const QList<S_TaskMsg> waiting = task(Task_AdvTuningNoHost)->takeResults(0);
    QVERIFY(waiting.size() >= 2);
    for (const S_TaskMsg &m : waiting)
        QCOMPARE(m.type, 4);
    hub(0)->setCurrentPage(1);
}

void tst_AATPages::screenshots()
{
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    QWidget *top = func->widget();
    for (const QString theme : {"Normal", "Dark"}) {
        screens::setTheme(r.app(), theme);
        const QString t = theme.toLower();
        sim().setScript(SimAutoTuning::AutoTune, {SimAutoTuning::Never, 1, 0, 1, 1});
        settingShot = QStringLiteral(ZK_SHOT_DIR "/aat-%1-setting.png").arg(t);
        QVERIFY(open(0, 1));
        settingShot.clear();
        page(0, 1)->tuningSwitch()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(page(0, 1)->shownStep(), 5, 10000);
        QTest::qWait(600);
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/aat-%1-tuning.png").arg(t)));
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
        // The page hears of the stop later than the task list: a switch still on would be
        // switched off by the next trigger, and nothing would start.
        QTRY_VERIFY(!page(0, 1)->tuningSwitch()->isChecked());

        // The failure box as the page shows it.
        sim().setScript(SimAutoTuning::AutoTune, {49, 1, -5, 1, 1});
        r.dialogs->messages.clear();
        QVERIFY(open(0, 1));
        page(0, 1)->tuningSwitch()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!r.dialogs->messages.isEmpty(), 10000);
        const ZKapi::Dialogs::Message m = r.dialogs->messages.first();
        QMessageBox box(QMessageBox::Information, m.title, m.text, QMessageBox::Ok, r.app()->mainWindow());
        box.show();
        QCoreApplication::processEvents();
        QVERIFY(box.grab().save(QStringLiteral(ZK_SHOT_DIR "/aat-%1-failure.png").arg(t)));
        box.hide();
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
        // The page hears of the stop later than the task list: a switch still on would be
        // switched off by the next trigger, and nothing would start.
        QTRY_VERIFY(!page(0, 1)->tuningSwitch()->isChecked());
    }
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

QTEST_MAIN(tst_AATPages)
#include "tst_AATPages.moc"
