// At a link-up every window that puts the drive in a mode by itself, and the jog panel's task,
// follows the mode the drive reports, both ways: a window that shows its mode entered where the
// drive holds none shows left, one that shows it left where the drive holds it shows it
// entered and offers its leave. A mode that could not be read leaves the window as it was and
// says so. The link goes down by the link switch (its stop phase ends the window's mode, or the
// drive refuses that end) or by an unplugged cable; meanwhile the drive holds, leaves or hides
// its mode. Each row on a fresh application over a two-axis simulated drive.

#include "device/functions/FuncManager.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/operation/JogTasks.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTableRun.h"

#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
constexpr int kRefused = 8;
// Outcomes come in well under a second on a quiet machine; a starved one takes many times
// longer, and a longer wait costs only a failing run.
constexpr int kWaitMs = 60000;

enum Window { Identify, CurAdj, Ripple, Sweep, Jog };
enum Down { SwitchEnded, SwitchRefused, Unplug };
enum AtLinkUp { Holds, Left, Unread };

struct Mode
{
    int index = 0;
    quint32 value = 0;
};

Mode modeOf(Window w)
{
    switch (w) {
    case Identify:
        return {0, 0x1211};
    case CurAdj:
        return {4, 0x100F}; // the manual adjustment
    case Ripple:
        return {0, 0x1212};
    case Sweep:
        return {0, SimTableRun::TableRunMode};
    case Jog:
        break;
    }
    return {0, quint32(g_DriveTaskMap.value(Task_Jog).cmdCode)};
}

} // namespace

Q_DECLARE_METATYPE(Window)
Q_DECLARE_METATYPE(Down)
Q_DECLARE_METATYPE(AtLinkUp)

class tst_linkupmodes : public QObject
{
    Q_OBJECT

    std::unique_ptr<ParamAppRig> r;

    std::shared_ptr<SimDrive> drive() const { return r->drive(); }
    FuncManager *functions() const { return r->plugin()->getFuncManager(0); }
    TaskManager *tasks() const { return r->plugin()->getTaskManager(0); }
    int linkState() const { return r->commu() ? r->commu()->getCommuState() : -1; }
    quint32 reg(int index) const { return drive()->value(kAxis, RegArea_Op, index); }

    MotorIdentifyAxisFunc *identify() const
    {
        auto *f = qobject_cast<MotorIdentifyFunc *>(functions()->getIFunction(FuncName_MotorIdentify));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    CurAdjAxisFunc *curAdj() const
    {
        auto *f = qobject_cast<CurAdjFunc *>(functions()->getIFunction(FuncName_CurAdj));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    ReduceRippleAxisFunc *ripple() const
    {
        auto *f = qobject_cast<ReduceRippleFunc *>(functions()->getIFunction(FuncName_Ripple));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    SystemAnalysisFunc *sweep() const
    {
        auto *f = qobject_cast<SystemAnalysisFunc *>(functions()->getIFunction(FuncName_MFC));
        return f && f->widget() ? f : nullptr;
    }
    TABCMDTask *sweepTask() const { return qobject_cast<TABCMDTask *>(tasks()->getTask(Task_TableRun)); }
    BaseTaskObj *jog() const { return tasks()->getTask(Task_Jog); }

    // Whether the window shows its mode entered (the jog: its task shows a state).
    bool shownEntered(Window w) const
    {
        switch (w) {
        case Identify:
            return identify()->entered();
        case CurAdj:
            return curAdj()->entered();
        case Ripple:
            return !ripple()->runningSequences().isEmpty();
        case Sweep:
            return sweepTask()->ownRunAxes().contains(kAxis);
        case Jog:
            break;
        }
        return jog()->getState(kAxis) != 0;
    }

    // The window's status text, where it has one.
    QString statusText(Window w) const
    {
        switch (w) {
        case Identify:
            return identify()->textBrowser->toPlainText();
        case CurAdj:
            return curAdj()->label_auto_state->text() + QLatin1Char('|') + curAdj()->label_manual_state->text();
        case Ripple:
            return ripple()->label_servoState->text();
        case Sweep:
            return sweep()->label_sweepState->text();
        case Jog:
            break;
        }
        return QString();
    }

    // Empty when the window looks as it does entered on a held mode (true) or as a fresh
    // window (false); else what differs.
    QString looksEntered(Window w, bool entered) const
    {
        QStringList wrong;
        const QString held = w == CurAdj ? QStringLiteral("驱动器仍处于零调模式") : QStringLiteral("驱动器仍处于检测模式");
        switch (w) {
        case Identify:
            if (identify()->pushButton_Start->isEnabled() != entered)
                wrong << QStringLiteral("Start enabled %1").arg(!entered);
            if (!identify()->pushButton_ServoSwitch->isEnabled())
                wrong << QStringLiteral("servo switch disabled");
            break;
        case CurAdj:
            if (curAdj()->label_manual_state->text() != (entered ? held : QStringLiteral("未启动")))
                wrong << curAdj()->label_manual_state->text();
            if (!entered && curAdj()->label_auto_state->text() != QStringLiteral("未启动"))
                wrong << curAdj()->label_auto_state->text();
            if (!entered && (curAdj()->groupBox_auto->isEnabled() || curAdj()->groupBox_manual->isEnabled()))
                wrong << QStringLiteral("a step group enabled");
            break;
        case Ripple:
            if ((ripple()->label_servoState->text() == held) != entered)
                wrong << ripple()->label_servoState->text();
            break;
        case Sweep:
            if (sweep()->label_sweepState->text()
                != (entered ? QStringLiteral("轴 %1: 驱动器仍处于扫频模式").arg(kAxis) : QString()))
                wrong << sweep()->label_sweepState->text();
            break;
        case Jog:
            break;
        }
        if (w == Sweep) {
            // Listed as running (the close question names it) exactly when entered.
            QStringList running;
            tasks()->hasRunningTask(&running);
            if (running.contains(QStringLiteral("轴 %1 - 表执行").arg(kAxis)) != entered)
                wrong << QStringLiteral("running: ") + running.join(QLatin1Char(';'));
            return wrong.join(QStringLiteral(", "));
        }
        // Listed as running (the close question names it) exactly when entered.
        const IDriveSequenceOwner *owner = w == Identify ? static_cast<IDriveSequenceOwner *>(identify())
                                           : w == CurAdj ? static_cast<IDriveSequenceOwner *>(curAdj())
                                                         : static_cast<IDriveSequenceOwner *>(ripple());
        if (w != Jog && owner->runningSequences().isEmpty() == entered)
            wrong << QStringLiteral("running: ") + owner->runningSequences().join(QLatin1Char(';'));
        return wrong.join(QStringLiteral(", "));
    }

    // Enters the window's mode; true once the drive holds it and the window shows it.
    bool enter(Window w)
    {
        const Mode m = modeOf(w);
        switch (w) {
        case Identify:
            identify()->pushButton_ServoSwitch->click();
            break;
        case CurAdj:
            curAdj()->pushButton_manual->click();
            break;
        case Ripple:
            ripple()->pushButton_posReduceStart->click();
            break;
        case Sweep:
            // A sweep whose table never ends: it holds the mode until it is ended.
            r->launcher->tableRuns().value(0)->setStuck(true);
            sweep()->comboBox_axisChoose->setCurrentIndex(kAxis);
            sweep()->pushButton_run->click();
            break;
        case Jog:
            if (!tasks()->startTask(kAxis, Task_Jog).isEmpty())
                return false;
            break;
        }
        return QTest::qWaitFor([this, w, m] { return reg(m.index) == m.value && shownEntered(w); }, kWaitMs);
    }

    // The window's own leave: its end button (the jog: its stop).
    void leave(Window w)
    {
        switch (w) {
        case Identify:
            identify()->pushButton_ServoSwitch->click();
            break;
        case CurAdj:
            curAdj()->pushButton_cancel->click();
            break;
        case Ripple:
            ripple()->pushButton_posReduceEnd->click();
            break;
        case Sweep:
            // The window's next sweep takes the held mode over and ends the axis after it.
            r->launcher->tableRuns().value(0)->setStuck(false);
            sweep()->comboBox_axisChoose->setCurrentIndex(kAxis);
            sweep()->pushButton_setting->click();
            sweep()->pushButton_run->click();
            break;
        case Jog:
            tasks()->stopTask(kAxis, Task_Jog);
            break;
        }
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Window>();
        qRegisterMetaType<Down>();
        qRegisterMetaType<AtLinkUp>();
    }

    void init()
    {
        r.reset(new ParamAppRig);
        QVERIFY(r->start(2));
        QVERIFY(r->stopMonitor());
        // A detection that runs until it is ended.
        r->launcher->ripples().value(0)->setPollsUntilEnd(-1);
        // A sweep waits for its table's end as long as it takes.
        TABCMDTask::Clock clock;
        clock.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
        clock.nowMs = [] { return qint64(0); };
        sweepTask()->setClock(clock);
    }

    void cleanup() { r.reset(); }

    void followsTheDrive_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<Down>("down");
        QTest::addColumn<AtLinkUp>("atLinkUp");
        const char *const windows[] = {"identification", "current zero", "ripple detection", "sweep", "jog"};
        struct Row
        {
            Down down;
            AtLinkUp atLinkUp;
            const char *name;
        };
        // The switch's stop phase ends the mode, so the drive holds it at the link-up only when
        // it took it again; a refused end leaves the window showing it entered.
        const Row rows[] = {{SwitchEnded, Holds, "switch, drive took the mode again"},
                            {SwitchRefused, Holds, "switch, end refused, drive holds"},
                            {SwitchRefused, Left, "switch, end refused, drive left meanwhile"},
                            {SwitchRefused, Unread, "switch, end refused, mode unread"},
                            {Unplug, Holds, "unplugged, drive holds"},
                            {Unplug, Left, "unplugged, drive left meanwhile"},
                            {Unplug, Unread, "unplugged, mode unread"}};
        for (Window w : {Identify, CurAdj, Ripple, Sweep, Jog})
            for (const Row &row : rows)
                QTest::addRow("%s: %s", windows[w], row.name) << w << row.down << row.atLinkUp;
    }

    void followsTheDrive()
    {
        QFETCH(Window, window);
        QFETCH(Down, down);
        QFETCH(AtLinkUp, atLinkUp);
        const Mode m = modeOf(window);
        // Made before the mode is entered, so that their opening reads see an idle drive.
        QVERIFY(identify() && curAdj() && ripple() && sweep());
        QVERIFY(enter(window));

        // Down.
        if (down == Unplug) {
            r->launcher->unplug(0);
            QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Unable), kWaitMs);
            // A lost link shows the mode left, nothing written.
            QTRY_VERIFY_WITH_TIMEOUT(!shownEntered(window), kWaitMs);
            QCOMPARE(reg(m.index), m.value);
        } else {
            if (down == SwitchRefused)
                drive()->setAxisException(kAxis, RegArea_Op, m.index, kRefused);
            functions()->commuSwitchAction()->trigger();
            QCOMPARE(linkState(), int(CommuState_Enable));
            drive()->setAxisException(kAxis, RegArea_Op, m.index, 0);
            QCOMPARE(reg(m.index), down == SwitchRefused ? m.value : 0u);
        }
        // Meanwhile on the drive.
        if (atLinkUp == Holds)
            drive()->setValue(kAxis, RegArea_Op, m.index, m.value);
        else if (atLinkUp == Left)
            drive()->setValue(kAxis, RegArea_Op, m.index, 0);
        else
            drive()->setAxisException(kAxis, RegArea_Op, m.index, kRefused);
        const bool enteredBefore = shownEntered(window);

        // Up.
        const int from = drive()->frameCount();
        if (down == Unplug)
            r->launcher->plug(0);
        else
            functions()->commuSwitchAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), kWaitMs);

        if (atLinkUp == Unread) {
            // Not idle, not entered by guess: as it was, and where the window has a status
            // line, it says the mode is not known.
            if (window != Jog)
                QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).contains(QStringLiteral("未知")),
                                          qPrintable(statusText(window)), kWaitMs);
            QCOMPARE(shownEntered(window), enteredBefore);
            if (window == Identify)
                QVERIFY(!identify()->pushButton_Start->isEnabled()); // no run on an unknown mode
            // Nothing was written by itself.
            for (const SimAccess &a : drive()->accessesSince(from))
                QVERIFY2(!(a.write && a.area == RegArea_Op && a.axis == kAxis),
                         qPrintable(QStringLiteral("W%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16)));
            drive()->setAxisException(kAxis, RegArea_Op, m.index, 0);
            return;
        }
        const bool held = atLinkUp == Holds;
        QTRY_COMPARE_WITH_TIMEOUT(shownEntered(window), held, kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(looksEntered(window, held).isEmpty(), qPrintable(looksEntered(window, held)),
                                  kWaitMs);
        // The link-up wrote nothing by itself.
        for (const SimAccess &a : drive()->accessesSince(from))
            QVERIFY2(!(a.write && a.area == RegArea_Op && a.axis == kAxis),
                     qPrintable(QStringLiteral("W%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16)));
        QCOMPARE(reg(m.index), held ? m.value : 0u);
        if (!held)
            return;
        // The window offers its leave, and the leave ends the mode.
        leave(window);
        QTRY_COMPARE_WITH_TIMEOUT(reg(m.index), 0u, kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(looksEntered(window, false).isEmpty(), qPrintable(looksEntered(window, false)),
                                  kWaitMs);
        QVERIFY(!shownEntered(window));
    }
};

QTEST_MAIN(tst_linkupmodes)
#include "tst_linkupmodes.moc"
