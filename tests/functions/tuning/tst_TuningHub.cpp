// The tuning hub and its rigidity, residual vibration and vibration detection pages in the
// whole application over a simulated two-axis drive: page switching, the one-page rule, the
// inertia ratio, "退出所有调谐", the pages' boxes and dialogs, and screenshots.
#include "app/api/AppTimer.h"
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/RigidityWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "functions/tuning/pages/VibMonWin.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TextContrast.h"
#include "tests/tasks/TaskRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using Writes = QList<taskrig::OpWrite>;
using Refusal = SimTaskMotion::Refusal;
const QList<int> kStandIns = {Task_AdvTuningNoHost, Task_AdvTuningHost, Task_OneParamTuning, Task_NotchA, Task_FFT};

// A page that counts the ticks it gets.
class TickCounter : public BaseAxisFunc
{
public:
    TickCounter(uint8_t axis, ZKTW::IFunction *owner, QList<int> *ticks)
        : BaseAxisFunc(axis, owner, 0), m_widget(new QWidget), m_ticks(ticks)
    {
    }
    ~TickCounter() override { delete m_widget.data(); }
    QPointer<QWidget> widget() override { return m_widget; }
    void applyOption(QString) override {}
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override { ++(*m_ticks)[axis]; }

private:
    QPointer<QWidget> m_widget;
    QList<int> *m_ticks;
};

} // namespace

class tst_TuningHub : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    AATFunc *func = nullptr;

    TunningWin *hub(int axis) const { return func->hubs().value(axis); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    BaseTaskObj *task(int id) const { return tasks()->getTask(id); }
    SimTuning &sim() const { return *r.launcher->tunings().value(0); }
    SimTaskMotion &refusals() const { return *r.launcher->motions().value(0); }
    template <class W> W *page(int axis, int number) const { return qobject_cast<W *>(hub(axis)->pageWindow(number)); }
    int mark() const { return r.drive()->frameCount(); }
    bool channelsIdle() const
    {
        const S_TaskManagerState s = tasks()->getThreadStates();
        for (const S_TaskThreadState &t : s.channelA + s.channelB)
            if (t.task != int(Task_Idle))
                return false;
        return true;
    }
    Writes opWrites(int from) const { return taskrig::opWritesSince(*r.drive(), from); }
    QStringList shown() const { return r.dialogs->shown(); }
    // Presses a page button and waits for the page.
    bool open(int axis, int number)
    {
        hub(axis)->pageButton(number)->click();
        const bool opened = screens::waitFor([&] { return hub(axis)->currentPage() == number; }, 3000);
        if (!opened)
            qWarning() << "page" << number << "of axis" << axis << "not opened:" << shown();
        return opened;
    }

private slots:
    void initTestCase();
    void cleanup();

    void homePage();
    void generation_data();
    void generation();
    void pageSwitching();
    void inertia();
    void exitAll();
    void rigidityPage();
    void rigidityExit_data();
    void rigidityExit();
    void boxesDoNotStack();
    void mfcFrequencyMustBeEntered();
    void mfcPage_data();
    void mfcPage();
    void vibrationPage();
    void screenshots();
    void tickReachesEachPageOnce();
};

void tst_TuningHub::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) {
        // Stand-ins for the tasks of the pages still to come: their stop writes show in the log.
        o.registerTasks = [](TaskRegistry &t) {
            // For every generation: the build's own tasks of a generation would win otherwise.
            for (int id : kStandIns)
                for (auto g : {TaskRegistry::AnyGeneration, TaskRegistry::FirstGeneration, TaskRegistry::SecondGeneration})
                    t.add(id, [id](const TaskContext &c) { return new ProbeTask(c, id, 500); }, g);
        };
        o.tuningScripts.insert(SimTuning::Mfc, {0, 1});
        o.tuningScripts.insert(SimTuning::VibDetect, {0, 1});
    }));
    r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    FuncManager *m = r.plugin()->getFuncManager(0);
    QVERIFY(m);
    func = qobject_cast<AATFunc *>(m->getIFunction(FuncName_Tunning));
    QVERIFY(func);
    QCOMPARE(func->hubs().size(), 2);
    func->widget()->resize(1100, 620);
    func->widget()->show();
}

void tst_TuningHub::cleanup()
{
    for (int axis = 0; axis < 2; ++axis)
        hub(axis)->on_pushButton_clicked();
    QTRY_VERIFY(hub(0)->currentPage() == 0 && hub(1)->currentPage() == 0);
    // The channel records are cleared by the threads' queued finish.
    QTRY_VERIFY(channelsIdle());
    refusals().clearRules();
    r.dialogs->messages.clear();
    r.dialogs->replies.clear();
    r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
}

void tst_TuningHub::homePage()
{
    TunningWin *h = hub(0);
    QCOMPARE(func->info().key, QStringLiteral("func/Tunning"));
    QCOMPARE(h->currentPage(), 0);
    QVERIFY(!h->pageWidget(0)->isHidden());
    const QStringList texts = {"无控制器自动调谐", "有控制器自动调谐", "单参数调谐", "刚性表设置",
                               "自动振动检测",     "自动A型抑振",     "自动MFC振动检测", "EasyFFT"};
    for (int p = 1; p <= 8; ++p) {
        QToolButton *b = h->pageButton(p);
        QVERIFY(b);
        QCOMPARE(b->text(), texts.at(p - 1));
        QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        QVERIFY(h->pageWidget(p)->isHidden());
    }
    // Every page has its window on a first-generation drive.
    QVERIFY(page<RigidityWin>(0, 4));
    QVERIFY(page<VibMonWin>(0, 5));
    QVERIFY(page<VibMFCWin>(0, 7));
    for (int p = 1; p <= 8; ++p)
        QVERIFY2(h->pageWindow(p), qPrintable(QString::number(p)));
    QCOMPARE(h->exitAllButton()->text(), QStringLiteral("退出所有调谐"));
}

void tst_TuningHub::generation_data()
{
    QTest::addColumn<quint32>("firmware");
    QTest::addColumn<int>("generation");
    QTest::newRow("0x4B150000: first") << 0x4B150000u << int(TaskRegistry::FirstGeneration);
    QTest::newRow("0x4B150001: second") << 0x4B150001u << int(TaskRegistry::SecondGeneration);
}

void tst_TuningHub::generation()
{
    QFETCH(quint32, firmware);
    QFETCH(int, generation);
    // The drive reports the new firmware word after a reconnect.
    r.launcher->unplug(0);
    QVERIFY(screens::waitFor([&] { return r.commu()->getCommuState() != CommuState_Online; }, 5000));
    r.drive()->setValue(0, RegArea_Info, 5, firmware);
    r.launcher->plug(0);
    QVERIFY(screens::waitFor([&] { return r.commu()->getCommuState() == CommuState_Online; }, 10000));
    QCOMPARE(quint32(r.commu()->getServoBaseInfo().firmVersion), firmware);
    TuningPages::Registry none;
    TunningWin fresh(0, func, none, nullptr);
    QCOMPARE(int(fresh.generation()), generation);
}

void tst_TuningHub::pageSwitching()
{
    QVERIFY(open(1, 4));
    QVERIFY(!hub(1)->pageWidget(4)->isHidden());
    QVERIFY(hub(1)->pageWidget(0)->isHidden());
    // Axis B has a page open: a press on axis A names B and starts nothing.
    const int from = mark();
    hub(0)->pageButton(5)->click();
    QCOMPARE(shown(), QStringList{QStringLiteral("警告: 轴 B 正在调谐,请先退出任务！")});
    QCOMPARE(opWrites(from), Writes{});
    QCOMPARE(task(Task_VMonitor)->getState(0), 0);
    // A 0 from a task of another page, or for another axis, changes nothing.
    hub(1)->slot_taskStateChanged(1, Task_VMonitor, 0);
    hub(1)->slot_taskStateChanged(0, Task_Rigidity, 0);
    hub(1)->slot_taskStateChanged(1, Task_Monitor, 0);
    QCOMPARE(hub(1)->currentPage(), 4);
    // A running report that arrives after its task went idle opens nothing.
    hub(0)->slot_taskStateChanged(0, Task_Rigidity, 1);
    QCOMPARE(hub(0)->currentPage(), 0);
    // The page's own task at 0: home again.
    QCOMPARE(task(Task_Rigidity)->stopTask(1), QString());
    QTRY_COMPARE(hub(1)->currentPage(), 0);
    QVERIFY(!hub(1)->pageWidget(0)->isHidden());
}

void tst_TuningHub::inertia()
{
    TunningWin *h = hub(0);
    RegisterCell *cell = r.cell(0, 0x103);
    r.drive()->setValue(0, RegArea_Pn, 0x103, 180);
    QVERIFY(r.commu()->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE(h->inertiaLabel()->text(), QStringLiteral("当前惯性力矩比: 180"));
    // The label's own green, or where it does not read on this theme one of its hue that does.
    const QString sheet = h->inertiaLabel()->styleSheet();
    QVERIFY2(sheet.startsWith(QLatin1String("color: #")) && sheet.endsWith(QLatin1Char(';')), qPrintable(sheet));
    QVERIFY2(contrast::isReadableVariant(QColor(sheet.mid(7, 7)), QColor(0x68, 0xb1, 0x57), themeColor(appQssTheme(), 24)),
             qPrintable(sheet));
    QCOMPARE(h->inertiaBox()->value(), 180);
    QCOMPARE(h->inertiaBox()->maximum(), 20000);

    // A read that fails: unknown, the spin box keeps its value.
    r.drive()->setAxisException(0, RegArea_Pn, 0x103, 2);
    r.commu()->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 3000);
    QTRY_COMPARE(h->inertiaLabel()->text(), QStringLiteral("当前惯性力矩比: 未知"));
    QCOMPARE(h->inertiaLabel()->styleSheet(), QString());
    QCOMPARE(h->inertiaBox()->value(), 180);

    // A refused write: the box, nothing read back.
    h->inertiaBox()->setValue(250);
    h->inertiaWriteButton()->click();
    QCOMPARE(shown(), QStringList{QStringLiteral("错误: 惯量写入失败")});
    r.drive()->setAxisException(0, RegArea_Pn, 0x103, 0);
    r.dialogs->messages.clear();

    // Written through the EEPROM address, then read back.
    const int from = mark();
    h->inertiaWriteButton()->click();
    QCOMPARE(shown(), QStringList{});
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x103), 250u);
    QList<SimAccess> accesses;
    for (const SimAccess &a : r.drive()->accessesSince(from))
        if (a.index == 0x103 && a.axis == 0)
            accesses << a;
    QCOMPARE(accesses.size(), 2);
    QVERIFY(accesses.at(0).write && accesses.at(0).area == RegArea_PnEEPROM);
    QVERIFY(!accesses.at(1).write && accesses.at(1).area == RegArea_PnEEPROM);
    QTRY_COMPARE(h->inertiaLabel()->text(), QStringLiteral("当前惯性力矩比: 250"));
}

void tst_TuningHub::exitAll()
{
    auto stops = [this] {
        int n = 0;
        for (int id : kStandIns)
            n += qobject_cast<ProbeTask *>(task(id))->stops.load();
        return n;
    };
    // Nothing runs: nothing is sent, no box.
    const int idleStops = stops();
    int from = mark();
    hub(1)->exitAllButton()->click();
    QCOMPARE(stops(), idleStops);
    QCOMPARE(opWrites(from), Writes{});

    // A speed jog on axis A is no tuning: the exit leaves its mode and command alone.
    QCOMPARE(tasks()->startTask(0, Task_Jog), QString());
    QTRY_COMPARE(r.drive()->value(0, RegArea_Op, 0), 0x1002u);
    from = mark();
    hub(0)->exitAllButton()->click();
    QCOMPARE(opWrites(from), Writes{});
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0x1002u);
    QVERIFY(task(Task_Jog)->getState(0) != 0);
    QCOMPARE(tasks()->stopTask(0, Task_Jog), QString());
    QTRY_VERIFY(channelsIdle());

    // A running tuning on axis B: its own stop only.
    QVERIFY(open(1, 4));
    from = mark();
    hub(1)->exitAllButton()->click();
    QTRY_COMPARE(hub(1)->currentPage(), 0);
    QCOMPARE(stops(), idleStops);
    const Writes writes = opWrites(from);
    QCOMPARE(writes.count({1, 1, 0}), 1);
    QCOMPARE(writes.count({1, 0, 0}), 1);
    QCOMPARE(writes.count({1, 5, 0}) + writes.count({1, 4, 0}), 0);
    QCOMPARE(shown(), QStringList{});
}

void tst_TuningHub::rigidityPage()
{
    auto *p = page<RigidityWin>(0, 4);
    const int level = p->levelBox()->value();
    // Not running: a change sends nothing.
    int from = mark();
    p->levelBox()->setValue(level == 5 ? 6 : 5);
    QTest::qWait(700);
    QCOMPARE(opWrites(from), Writes{});

    QVERIFY(open(0, 4));
    from = mark();
    r.dialogs->messages.clear();
    // Two changes in one period: two applies in order, two boxes in turn.
    p->levelBox()->setValue(11);
    p->levelBox()->setValue(12);
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->messages.size(), 2, 3000);
    QCOMPARE(shown(), (QStringList{QStringLiteral(": 刚性表生效成功!"), QStringLiteral(": 刚性表生效成功!")}));
    QCOMPARE(opWrites(from), (Writes{{0, 0x80A, 11}, {0, 1, 1}, {0, 0x80A, 12}, {0, 1, 1}}));
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x100), SimTuning::gains(12).at(0));

    // A refused level write.
    r.dialogs->messages.clear();
    refusals().refuseWrite(0, RegArea_Op, 0x80A, -1, Refusal::Exception);
    from = mark();
    p->levelBox()->setValue(13);
    QTRY_VERIFY_WITH_TIMEOUT(!shown().isEmpty(), 3000);
    QCOMPARE(shown().first(), QStringLiteral("错误: 刚性表生效失败!"));
    QTest::qWait(1200);
    QCOMPARE(shown(), QStringList{QStringLiteral("错误: 刚性表生效失败!")});
    // Both writes of the apply went out.
    QCOMPARE(opWrites(from), (Writes{{0, 0x80A, 13}, {0, 1, 1}}));

    // The save answered after 1200 ms is a failure; answered at once a success.
    r.dialogs->messages.clear();
    refusals().refuseWrite(0, RegArea_Op, 1, 7, Refusal::Late, 1, 1200);
    p->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shown().isEmpty(), 4000);
    QCOMPARE(shown().first(), QStringLiteral("错误: EEPROM写入失败!"));
    // Once the late answer is in and the link has settled (the level display may re-apply
    // the drive's level after the link's recovery), a save answered at once succeeds.
    QTest::qWait(2500);
    r.dialogs->messages.clear();
    p->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shown().isEmpty(), 4000);
    QTest::qWait(300);
    QCOMPARE(shown().join('|'), QStringLiteral(": EEPROM写入成功!"));
}

void tst_TuningHub::rigidityExit_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void tst_TuningHub::rigidityExit()
{
    QFETCH(bool, accept);
    auto *p = page<RigidityWin>(1, 4);
    QVERIFY(open(1, 4));
    p->levelBox()->setValue(p->levelBox()->value() == 20 ? 21 : 20);
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->messages.size(), 1, 3000);
    QStringList rows;
    Writes writesBeforeDialog;
    int from = mark();
    r.dialogs->onExec = [&](QDialog *d) {
        writesBeforeDialog = opWrites(from);
        from = mark();
        if (auto *save = qobject_cast<FunctionParamSave *>(d))
            for (int i = 0; i < save->tree()->topLevelItemCount(); ++i)
                rows << save->tree()->topLevelItem(i)->text(0);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    p->exitButton()->click();
    // Stop writes first, then the four-row dialog; the dialog itself writes nothing.
    QCOMPARE(writesBeforeDialog, (Writes{{1, 1, 0}, {1, 0, 0}}));
    QCOMPARE(rows.size(), 4);
    QVERIFY(!taskrig::anyWriteSince(*r.drive(), from));
    QTRY_COMPARE(hub(1)->currentPage(), 0);
}

void tst_TuningHub::boxesDoNotStack()
{
    auto *p = page<RigidityWin>(0, 4);
    QVERIFY(open(0, 4));
    int depth = 0, deepest = 0, boxes = 0;
    const auto previous = ZKapi::Dialogs::setMessageAnswer([&](const ZKapi::Dialogs::Message &) {
        ++boxes;
        deepest = qMax(deepest, ++depth);
        if (boxes == 1) {
            // While this box is open another result arrives.
            p->levelBox()->setValue(p->levelBox()->value() == 3 ? 4 : 3);
            QTest::qWait(1300);
        }
        --depth;
        return QMessageBox::Ok;
    });
    p->levelBox()->setValue(p->levelBox()->value() == 8 ? 9 : 8);
    QTRY_COMPARE_WITH_TIMEOUT(boxes, 2, 5000);
    ZKapi::Dialogs::setMessageAnswer(previous);
    // A fresh recorder: the old one first puts back what it found.
    r.dialogs.reset();
    r.dialogs.reset(new DialogAnswers);
    QCOMPARE(deepest, 1);
}

// The MFC frequency is the user's to enter: an empty box is refused, saying so, and nothing goes
// to the drive.
void tst_TuningHub::mfcFrequencyMustBeEntered()
{
    auto *p = page<VibMFCWin>(1, 7);
    QVERIFY(p->frequencyBox()->text().isEmpty());
    QVERIFY(open(1, 7));
    QTRY_VERIFY(p->applyButton()->isEnabled());
    r.dialogs->messages.clear();
    const int from = mark();
    p->applyButton()->click();
    QCOMPARE(shown(), QStringList{QStringLiteral("错误: 请先输入MFC频率!")});
    QTest::qWait(800); // a run step or more
    for (const auto &w : opWrites(from))
        QVERIFY2(w.index != 0xB0 && !(w.index == 5 && w.value == 1), qPrintable(QString::number(w.index, 16)));
}

void tst_TuningHub::mfcPage_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("done") << 0 << QStringList{};
    QTest::newRow("timed out") << 2 << QStringList{QStringLiteral("错误: 参数设置超时!")};
}

void tst_TuningHub::mfcPage()
{
    QFETCH(int, outcome);
    QFETCH(QStringList, boxes);
    sim().setScript(SimTuning::Mfc, {outcome, 1});
    auto *p = page<VibMFCWin>(0, 7);
    QVERIFY(open(0, 7));
    // The description dialog came first.
    QVERIFY(r.dialogs->execs > 0);
    QTRY_COMPARE(p->measuredEdit()->text(), QStringLiteral("456"));
    p->measuredEdit()->setText(QStringLiteral("3000"));
    p->takeButton()->click();
    QCOMPARE(p->frequencyBox()->value(), 2500);
    p->frequencyBox()->setValue(1234);
    const int from = mark();
    p->applyButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!p->applyButton()->isEnabled(), 3000);
    QVERIFY(p->stateLabel(2)->styleSheet() == func->labelStyleSheet(true));
    QTRY_VERIFY_WITH_TIMEOUT(p->applyButton()->isEnabled(), 5000);
    QTest::qWait(800);
    QCOMPARE(shown(), boxes);
    const Writes writes = opWrites(from);
    QCOMPARE(writes.mid(0, 2), (Writes{{0, 0xB0, 1234}, {0, 5, 1}}));
    QCOMPARE(writes.contains({0, 5, 7}), outcome == 0);
}

void tst_TuningHub::vibrationPage()
{
    sim().setDetectedFrequency(420);
    auto *p = page<VibMonWin>(1, 5);
    QVERIFY(open(1, 5));
    p->detectButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{QStringLiteral("消息: 执行完成")}, 5000);
    QCOMPARE(p->frequencyEdit()->text(), QStringLiteral("420"));
    QCOMPARE(p->switchEdit()->text(), QStringLiteral("已生效"));
    QVERIFY(p->saveButton()->isEnabled());
    // The save dialog accepted: the drive stores.
    const int from = mark();
    p->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(opWrites(from).contains({1, 5, 7}), 3000);
    // An error from the drive.
    r.dialogs->messages.clear();
    sim().setScript(SimTuning::VibDetect, {2, 1});
    p->detectButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{QStringLiteral("错误发生: 振动检测错误!")}, 5000);
    sim().setScript(SimTuning::VibDetect, {0, 1});
}

void tst_TuningHub::screenshots()
{
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    QWidget *top = func->widget();
    RegisterCell *cell = r.cell(0, 0x103);
    QVERIFY(r.commu()->ReadRegCellListBlock({cell, r.cell(1, 0x103)}, false, CommuIF::DFPriority_Normal, 3000));
    auto shot = [&](const QString &name, QWidget *w) {
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(QStringLiteral(ZK_SHOT_DIR "/tuning-%1.png").arg(name)));
    };
    for (const QString theme : {"Normal", "Dark"}) {
        screens::setTheme(r.app(), theme);
        const QString t = theme.toLower();
        shot(t + "-home", top);
        QVERIFY(open(0, 4));
        shot(t + "-rigidity", top);
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(channelsIdle());

        sim().setScript(SimTuning::Mfc, {SimTuning::Never, 0});
        QVERIFY(open(0, 7));
        page<VibMFCWin>(0, 7)->applyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page<VibMFCWin>(0, 7)->applyButton()->isEnabled(), 3000);
        shot(t + "-mfc", top);
        r.dialogs->onExec = [](QDialog *) { return int(QDialog::Rejected); };
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(channelsIdle());
        sim().setScript(SimTuning::Mfc, {0, 1});

        r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
        QVERIFY(open(0, 5));
        r.dialogs->messages.clear();
        page<VibMonWin>(0, 5)->detectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("消息: 执行完成")), 5000);
        QVERIFY(page<VibMonWin>(0, 5)->saveButton()->isEnabled());
        shot(t + "-vibration", top);
        // The before/after dialog of the vibration page, drawn instead of answered.
        r.dialogs->onExec = [&](QDialog *d) {
            d->resize(820, 360);
            d->show();
            shot(t + "-beforeafter", d);
            return int(QDialog::Rejected);
        };
        page<VibMonWin>(0, 5)->saveButton()->click();
        r.dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
        hub(0)->on_pushButton_clicked();
        QTRY_COMPARE(hub(0)->currentPage(), 0);
        QTRY_VERIFY(channelsIdle());
    }
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

// The function takes the application tick once and hands it to every page of every hub: each
// page gets each tick exactly once.
void tst_TuningHub::tickReachesEachPageOnce()
{
    QList<int> ticks = {0, 0};
    TuningPages::Registry registry;
    registry.add(4, [&ticks](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) {
        return new TickCounter(axis, owner, &ticks);
    });
    AATFunc counted(0, r.app(), registry);
    QCOMPARE(counted.hubs().size(), 2);
    // Emitted from this thread the tick calls its receivers at once; the timer's own ticks wait
    // in the event queue meanwhile.
    for (int i = 0; i < 5; ++i)
        emit r.app()->appTimer()->signal_timeout(10);
    QCOMPARE(ticks, QList<int>({5, 5}));
}

QTEST_MAIN(tst_TuningHub)
#include "tst_TuningHub.moc"
