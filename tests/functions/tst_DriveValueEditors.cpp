// Every editor that a page or panel fills from a drive register, in the whole application over a
// two-axis simulated drive: the drive holds the database's minimum, its maximum, or a value
// outside the editor's own range. The window is opened and its start, apply and write buttons
// are pressed without an edit. The editor shows the drive's value as it is (marked when outside
// its own range), and the frame log shows no parameter written with another value than the
// drive held, nor a bound register written with another value: the drive keeps them all.
// (The program jog's editors have the database's ranges: it has no row outside them.)
// Then, from a drive value outside an editor's range: one step up, one step down, or a value
// typed outside, and the window's start, apply or write: the editor holds a value within its
// range, and no bound register is written outside that range unless with the drive's own value.
#include "device/functions/FuncManager.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/jog/trial/CJogAxisFunc.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/RigidityWin.h"
#include "functions/tuning/pages/onetune/OneParamTunningWin.h"
#include "functions/tuning/pages/vib/AVibSupWin.h"
#include "functions/tuning/pages/vib/EasyFFTFunc.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/functions/DriveReg.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/RegisterRows.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "functions/parameters/table/ParamTableWin.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/SimVibration.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Only a cut-off for a failing run: a task run of a few seconds here takes many times as long on
// a busy two-core machine.
constexpr int kWait = 60000;

using Reg = DriveReg;

// A bound register and the editor that shows it, with the editor's own range.
struct Bound
{
    Reg reg; // value unused
    std::function<QWidget *()> editor;
    double ownMin = 0;
    double ownMax = 0;
};

// A parameter or bound register, as the frame log names it (area 1 is area 0's EEPROM window).
quint64 key(int axis, int area, int index)
{
    const int a = area == RegArea_PnEEPROM ? int(RegArea_Pn) : area;
    return (quint64(axis) << 40) | (quint64(a) << 32) | quint64(index);
}

} // namespace

class tst_DriveValueEditors;

// One window: its bound editors, the values of the three rows (one per bound register, in
// order), other drive values it needs, and its steps.
struct EditorCase
{
    QList<Bound> bound;
    QMap<QString, QList<quint32>> rows;
    QList<Reg> context;
    // Boxes a row ends with: a drive that refuses its own out-of-range value back.
    QMap<QString, QStringList> errors;
    // Rows where no bound register is written at all: a value outside the editor's range that
    // the window would only send back on its own (a push-back) stays unsent.
    QStringList silentRows;
    std::function<bool(tst_DriveValueEditors &)> open;  // true once every bound editor holds the drive's value
    std::function<bool(tst_DriveValueEditors &)> press; // true once the window's sequence ended
    std::function<void(tst_DriveValueEditors &)> close;
};

class tst_DriveValueEditors : public QObject
{
    Q_OBJECT
public:
    ParamAppRig r;
    QMap<QString, EditorCase> cases;

    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    BaseTaskObj *task(int id) const { return tasks()->getTask(id); }
    FuncManager *funcs() const { return r.plugin()->getFuncManager(0); }
    AATFunc *tuning() const { return qobject_cast<AATFunc *>(funcs()->getIFunction(FuncName_Tunning)); }
    TrailRunFunc *trial() const { return qobject_cast<TrailRunFunc *>(funcs()->getIFunction(FuncName_Trial)); }
    TunningWin *hub() const { return tuning()->hubs().value(0); }
    template <class W> W *page(int number) const { return qobject_cast<W *>(hub()->pageWindow(number)); }
    QStringList shown() const { return r.dialogs->shown(); }
    bool shownHas(const QString &text) const { return shown().contains(text); }
    bool stateIs(int id, int state) const
    {
        return QTest::qWaitFor([&] { return task(id)->getState(0) == state; }, kWait);
    }
    bool openPage(int number)
    {
        hub()->pageButton(number)->click();
        return QTest::qWaitFor([&] { return hub()->currentPage() == number; }, kWait);
    }
    bool leaveHub()
    {
        hub()->on_pushButton_clicked();
        return QTest::qWaitFor([&] { return hub()->currentPage() == 0 && !tasks()->hasRunningTask(nullptr); }, kWait);
    }
    void selectMode(int mode) const
    {
        QComboBox *box = trial()->pages().value(0)->comboBox;
        box->setCurrentIndex(box->findData(mode));
    }
    // A user presses a button once it is enabled: a click on one still disabled (its task's
    // state change not yet shown) does nothing, and the wait after it would only run out.
    static bool pressEnabled(QAbstractButton *button)
    {
        if (!button || !QTest::qWaitFor([button] { return button->isEnabled(); }, kWait))
            return false;
        button->click();
        return true;
    }
    static bool fromDrive(const FormFields *form, const QList<QWidget *> &editors)
    {
        for (QWidget *e : editors)
            if (!form || form->origin(e) != FormFields::FromDrive)
                return false;
        return true;
    }
    bool opWritten(int index, quint32 value, int from) const
    {
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && a.axis == 0 && a.area == RegArea_Op && a.index == index && a.value == value)
                return true;
        return false;
    }

    ParamTableFunc *paramTable() const
    {
        return qobject_cast<ParamTableFunc *>(funcs()->getIFunction(FuncName_UserParam));
    }
    QModelIndex paramIndex(uint index, int column) const
    {
        const PnPrmUserModel *rows = r.model()->pnUserModel;
        const QString id = RegisterRows::registerId(RegArea_Pn, index);
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == id)
                return rows->index(i, column);
        return {};
    }
    static double shownValue(const QWidget *editor)
    {
        if (auto *box = qobject_cast<const QSpinBox *>(editor))
            return box->value();
        if (auto *dbox = qobject_cast<const QDoubleSpinBox *>(editor))
            return dbox->value();
        return qQNaN();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void drivesValuesKept_data();
    void drivesValuesKept();
    void userValuesStayInOwnRange_data();
    void userValuesStayInOwnRange();
    void leavingAnEditorTakesTheEntry_data();
    void leavingAnEditorTakesTheEntry();
};

void tst_DriveValueEditors::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) { o.tuningScripts.insert(SimVibration::Fft, {0, 1}); }));
    QVERIFY(tuning() && trial());
    // Run conditions met, one tuning level, first gain set.
    for (int axis = 0; axis < 2; ++axis) {
        r.drive()->setValue(axis, RegArea_Pn, 0x170, 0x1400);
        r.drive()->setValue(axis, RegArea_Op, 0x050, 1);
        r.drive()->setValue(axis, RegArea_Mon, 0x01D, 1);
    }

    // EasyFFT: the amplitude (Pn456, database 1-800, editor 1-300) read at the start goes out
    // with 启动 and is stored in EEPROM.
    EditorCase fft;
    fft.bound = {{{0, RegArea_Pn, 0x456}, [this] { return (QWidget *)page<EasyFFTFunc>(8)->amplitudeBox(); }, 1, 300}};
    fft.rows = {{"minimum", {1}}, {"maximum", {800}}, {"outside", {500}}};
    fft.open = [](tst_DriveValueEditors &t) {
        if (!t.openPage(8))
            return false;
        EasyFFTFunc *p = t.page<EasyFFTFunc>(8);
        return QTest::qWaitFor([p] { return fromDrive(p->fields(), {p->amplitudeBox()}); }, kWait);
    };
    fft.press = [](tst_DriveValueEditors &t) {
        EasyFFTFunc *p = t.page<EasyFFTFunc>(8);
        // The servo is switched on once the page shows it off: the drive's status is read by the
        // monitor, and a status still left from an earlier run would let 启动 go out while the
        // page is about to see the servo off and leave the run.
        if (!QTest::qWaitFor([&t, p] {
                return t.task(Task_FFT)->getState(0) == 1 && p->servoLabel()->text() == QStringLiteral("伺服未使能");
            }, kWait))
            return false;
        if (!pressEnabled(p->servoButton()) || !t.stateIs(Task_FFT, 2))
            return false;
        const int from = t.r.drive()->frameCount();
        if (!pressEnabled(p->startButton()))
            return false;
        // Finished, reviewed, and the result stored in EEPROM.
        return QTest::qWaitFor([&] { return t.shownHas(QStringLiteral("完成: 执行结束!")) && t.opWritten(1, 7, from); },
                               kWait);
    };
    fft.close = [](tst_DriveValueEditors &t) { QVERIFY(t.leaveHub()); };
    cases.insert(QStringLiteral("EasyFFT amplitude"), fft);

    // One-parameter tuning: the levels (Op 0x051 / 0x052, database 1-2000) read with the
    // configuration go out with 写入, the hidden second one too.
    EditorCase one;
    auto onePage = [this] { return page<OneParamTunningWin>(3); };
    one.bound = {{{0, RegArea_Op, 0x051}, [onePage] { return (QWidget *)onePage()->levelBox(); }, 1, 2000},
                 {{0, RegArea_Op, 0x052}, [onePage] { return (QWidget *)onePage()->secondBox(); }, 1, 2000}};
    // The drive holds levels of 0, outside the database's range too: written back as they are,
    // it refuses them, and the page says so.
    one.rows = {{"minimum", {1, 1}}, {"maximum", {2000, 2000}}, {"outside", {0, 0}}};
    one.errors = {{"outside", {QStringLiteral("错误: 手动调谐启动失败!")}}};
    one.open = [onePage](tst_DriveValueEditors &t) {
        if (!t.openPage(3))
            return false;
        OneParamTunningWin *p = onePage();
        return QTest::qWaitFor([p] { return fromDrive(p->levelForm(), {p->levelBox(), p->secondBox()}); }, kWait);
    };
    one.press = [onePage](tst_DriveValueEditors &t) {
        OneParamTunningWin *p = onePage();
        if (!pressEnabled(p->button("toolButton_manualMode")))
            return false;
        const int from = t.r.drive()->frameCount();
        if (!pressEnabled(p->button("toolButton_setParam")))
            return false;
        // The gain setting ran to its end and the result was accepted, or the start failed.
        return QTest::qWaitFor([&] {
            return (t.opWritten(5, 1, from) && t.opWritten(5, 7, from))
                   || t.shownHas(QStringLiteral("错误: 手动调谐启动失败!"));
        }, kWait);
    };
    one.close = [](tst_DriveValueEditors &t) { QVERIFY(t.leaveHub()); };
    cases.insert(QStringLiteral("one-parameter tuning levels"), one);

    // Rigidity: the level (Op 0x80A, database 0-65535, editor 1-30) the page shows is applied
    // again while the task runs, then saved.
    EditorCase rigidity;
    rigidity.bound = {{{0, RegArea_Op, 0x80A}, [this] { return (QWidget *)page<RigidityWin>(4)->levelBox(); }, 1, 30}};
    rigidity.rows = {{"minimum", {0}}, {"maximum", {65535}}, {"outside", {45}}};
    rigidity.silentRows = QStringList{"minimum", "maximum", "outside"};
    rigidity.open = [](tst_DriveValueEditors &t) {
        RigidityWin *p = t.page<RigidityWin>(4);
        if (!t.openPage(4) || !t.stateIs(Task_Rigidity, 1))
            return false;
        return QTest::qWaitFor([p] { return fromDrive(p->form(), {p->levelBox()}); }, kWait);
    };
    rigidity.press = [](tst_DriveValueEditors &t) {
        const int from = t.r.drive()->frameCount();
        if (!pressEnabled(t.page<RigidityWin>(4)->saveButton()))
            return false;
        return QTest::qWaitFor([&] { return t.shownHas(QStringLiteral(": EEPROM写入成功!")) && t.opWritten(1, 7, from); },
                               kWait);
    };
    rigidity.close = [](tst_DriveValueEditors &t) {
        t.page<RigidityWin>(4)->exitButton()->click();
        QVERIFY(t.leaveHub());
    };
    cases.insert(QStringLiteral("rigidity level"), rigidity);

    // Current jog: the current and angle (Pn660 / Pn661, database -512-511, editors 0-100 and
    // 0-500) read at the start are pushed back; the runs go out with them.
    EditorCase torque;
    auto cjog = [this] { return trial()->torqueJog()->axisFuncs().value(0); };
    torque.bound = {{{0, RegArea_Pn, 0x660}, [cjog] { return (QWidget *)cjog()->spinBox_current; }, 0, 100},
                    {{0, RegArea_Pn, 0x661}, [cjog] { return (QWidget *)cjog()->spinBox_phase; }, 0, 500}};
    torque.rows = {{"minimum", {0xFE00, 0xFE00}}, {"maximum", {511, 511}}, {"outside", {120, 505}}};
    torque.context = {{0, RegArea_Pn, 0x680, 0}};
    torque.silentRows = QStringList{"minimum", "maximum", "outside"};
    torque.open = [cjog](tst_DriveValueEditors &t) {
        t.selectMode(TrailRunFunc::Torque);
        CJogAxisFunc *p = cjog();
        // The editors keep the values of an earlier start: this start's fill is waited for.
        QSet<QWidget *> filled;
        const QMetaObject::Connection c = connect(p->fields(), &FormFields::filled, &t,
                                                  [&filled](QWidget *editor) { filled << editor; });
        p->pushButton_switch->click();
        const bool started = t.stateIs(Task_CurrentJog, 2) && QTest::qWaitFor([&] {
            return filled.contains(p->spinBox_current) && filled.contains(p->spinBox_phase);
        }, kWait);
        disconnect(c);
        return started && fromDrive(p->fields(), {p->spinBox_current, p->spinBox_phase});
    };
    torque.press = [cjog](tst_DriveValueEditors &t) {
        CJogAxisFunc *p = cjog();
        if (!QTest::qWaitFor([p] { return p->pushButton_forwardJog->isEnabled(); }, kWait))
            return false;
        const int from = t.r.drive()->frameCount();
        p->pushButton_forwardHold->click();
        if (!t.stateIs(Task_CurrentJog, 3) || !QTest::qWaitFor([&] { return t.opWritten(1, 2, from); }, kWait))
            return false;
        p->pushButton_stop->click();
        return t.stateIs(Task_CurrentJog, 2);
    };
    torque.close = [cjog](tst_DriveValueEditors &t) {
        cjog()->pushButton_switch->click();
        QVERIFY(t.stateIs(Task_CurrentJog, 0));
    };
    cases.insert(QStringLiteral("current jog"), torque);

    // Speed jog: the speed (Pn304, database 0-10000) and soft-start times (Pn305 / Pn306) the
    // panel shows; a continuous run sends the speed.
    EditorCase speed;
    auto jog = [this] { return trial()->speedJog()->axisFuncs().value(0); };
    speed.bound = {{{0, RegArea_Pn, 0x304}, [jog] { return (QWidget *)jog()->form()->doubleSpinBox_speed; }, 0, 10000},
                   {{0, RegArea_Pn, 0x305}, [jog] { return (QWidget *)jog()->form()->spinBox_acc_add; }, 0, 10000},
                   {{0, RegArea_Pn, 0x306}, [jog] { return (QWidget *)jog()->form()->spinBox_acc_del; }, 0, 10000}};
    speed.rows = {{"minimum", {0, 0, 0}}, {"maximum", {10000, 10000, 10000}}, {"outside", {12000, 15000, 20000}}};
    speed.context = {{0, RegArea_Pn, 0x680, 0}, {0, RegArea_Pn, 0x6A0, 0}};
    speed.open = [jog](tst_DriveValueEditors &t) {
        t.selectMode(TrailRunFunc::Speed);
        JogFuncWin *w = jog()->form();
        return QTest::qWaitFor([&] {
            return fromDrive(jog()->fields(), {w->doubleSpinBox_speed, w->spinBox_acc_add, w->spinBox_acc_del});
        }, kWait);
    };
    speed.press = [jog](tst_DriveValueEditors &t) {
        JogFuncWin *w = jog()->form();
        if (!pressEnabled(w->pushButton_servo_on) || !t.stateIs(Task_Jog, 2))
            return false;
        const int from = t.r.drive()->frameCount();
        if (!pressEnabled(w->pushButton_for))
            return false;
        const bool ran = QTest::qWaitFor([&] { return t.stateIs(Task_Jog, 3) && t.opWritten(1, 2, from); }, kWait);
        w->pushButton_stop->click();
        return ran && t.stateIs(Task_Jog, 2);
    };
    speed.close = [jog](tst_DriveValueEditors &t) {
        jog()->form()->pushButton_servo_on->click();
        QVERIFY(t.stateIs(Task_Jog, 0));
    };
    cases.insert(QStringLiteral("speed jog"), speed);

    // Type-A vibration suppression, manual setting: the frequency and gain (Op 0x0A2 / 0x0A3,
    // database 0-65535, editors 1-1000) the run reads go out with 生效手动设置.
    EditorCase typeA;
    auto notch = [this] { return page<AVibSupWin>(6); };
    typeA.bound = {{{0, RegArea_Op, 0x0A2}, [notch] { return (QWidget *)notch()->manualFreqBox(); }, 1, 1000},
                   {{0, RegArea_Op, 0x0A3}, [notch] { return (QWidget *)notch()->manualGainBox(); }, 1, 1000}};
    typeA.rows = {{"minimum", {0, 0}}, {"maximum", {65535, 65535}}, {"outside", {1500, 45}}};
    typeA.open = [notch](tst_DriveValueEditors &t) {
        if (!t.openPage(6))
            return false;
        AVibSupWin *p = notch();
        if (!pressEnabled(p->manualModeButton()))
            return false;
        return QTest::qWaitFor([&t, p] {
            return fromDrive(p->manualFields(), {p->manualFreqBox(), p->manualGainBox()})
                   && t.task(Task_NotchA)->getState(0) == 2;
        }, kWait);
    };
    typeA.press = [notch](tst_DriveValueEditors &t) {
        // Applied, stored in EEPROM, no further adjustment: the run ends with its review.
        t.r.dialogs->replies = {QMessageBox::Ok, QMessageBox::Cancel};
        if (!pressEnabled(notch()->manualSetButton()))
            return false;
        return QTest::qWaitFor([&t] {
            return t.shownHas(QStringLiteral("写入结果: EEPROM写入成功，是否继续调整？")) && t.task(Task_NotchA)->getState(0) == 0;
        }, kWait);
    };
    typeA.close = [](tst_DriveValueEditors &t) { QVERIFY(t.leaveHub()); };
    cases.insert(QStringLiteral("type-A manual setting"), typeA);

    // Program jog of the trial run: the pattern (Pn531, 533-536; each editor's range is the
    // database's) goes out with the enable button as the drive holds it.
    EditorCase program;
    auto pjog = [this] { return trial()->programJog()->axisFuncs().value(0); };
    program.bound = {{{0, RegArea_Pn, 0x531}, [pjog] { return (QWidget *)pjog()->form()->spinBox_proJogDistance; }, 1, 0x40000000},
                     {{0, RegArea_Pn, 0x533}, [pjog] { return (QWidget *)pjog()->form()->spinBox_proJogSpeed; }, 1, 10000},
                     {{0, RegArea_Pn, 0x534}, [pjog] { return (QWidget *)pjog()->form()->spinBox_proJogAcc; }, 2, 10000},
                     {{0, RegArea_Pn, 0x535}, [pjog] { return (QWidget *)pjog()->form()->spinBox_proJogWaitT; }, 0, 10000},
                     {{0, RegArea_Pn, 0x536}, [pjog] { return (QWidget *)pjog()->form()->spinBox_proJogRunT; }, 0, 1000}};
    program.rows = {{"minimum", {1, 1, 2, 0, 0}}, {"maximum", {0x40000000, 10000, 10000, 10000, 1000}}};
    program.context = {{0, RegArea_Pn, 0x680, 0}, {0, RegArea_Pn, 0x530, 0}};
    program.open = [pjog](tst_DriveValueEditors &t) {
        t.selectMode(TrailRunFunc::Position);
        ProgramJogAxisFunc *p = pjog();
        ProgramJogWin *w = p->form();
        // The panel reads its registers on showing; a read of the row's values is waited for.
        p->paramForm()->requestRead();
        return QTest::qWaitFor([p, w] {
            return fromDrive(p->paramForm(), {w->spinBox_proJogDistance, w->spinBox_proJogSpeed, w->spinBox_proJogAcc,
                                              w->spinBox_proJogWaitT, w->spinBox_proJogRunT})
                   && w->spinBox_proJogRunT->value() == int(p->paramForm()->cells().last()->getRegValue(0));
        }, kWait);
    };
    program.press = [pjog](tst_DriveValueEditors &t) {
        if (!pressEnabled(pjog()->form()->pushButton_pjogOn))
            return false;
        // Enabled (5) or past it: any state but idle. The enable button never shows running (1)
        // by itself, so a wait for that state would only run out.
        return QTest::qWaitFor([&t] { return t.task(Task_ProgramJog)->getState(0) != 0; }, kWait);
    };
    program.close = [pjog](tst_DriveValueEditors &t) {
        pjog()->form()->pushButton_pjogOff->click();
        QVERIFY(t.stateIs(Task_ProgramJog, 0));
    };
    cases.insert(QStringLiteral("program jog"), program);

    // The parameter table: a register's editor (Pn121, database 10-1000) opened on axis A; the
    // edit is committed and "写入编辑值" writes what is pending.
    EditorCase table;
    table.bound = {{{0, RegArea_Pn, 0x121},
                    [this] { return (QWidget *)paramTable()->window()->paramView->findChild<QDoubleSpinBox *>(); }, 10, 1000}};
    table.rows = {{"minimum", {10}}, {"maximum", {1000}}, {"outside", {1500}}};
    table.open = [](tst_DriveValueEditors &t) {
        if (!t.paramTable() || !t.paramTable()->window()->isVisible())
            t.funcs()->dockCells().value(FuncName_UserParam)->action()->trigger();
        if (!QTest::qWaitFor([&t] { return t.paramTable() && t.paramTable()->window()->isVisible(); }, kWait))
            return false;
        QTreeView *view = t.paramTable()->window()->paramView;
        const QModelIndex index = t.paramIndex(0x121, 3);
        view->scrollTo(index);
        view->setCurrentIndex(index);
        view->edit(index);
        auto *spin = view->findChild<QDoubleSpinBox *>();
        return spin && fromDrive(spin->findChild<FormFields *>(), {spin});
    };
    table.press = [](tst_DriveValueEditors &t) {
        QTreeView *view = t.paramTable()->window()->paramView;
        if (auto *spin = view->findChild<QDoubleSpinBox *>())
            QTest::keyClick(spin, Qt::Key_Enter);
        if (!QTest::qWaitFor([view] { return !view->findChild<QDoubleSpinBox *>(); }, kWait))
            return false;
        t.r.dialogs->onExec = [](QDialog *d) {
            waitTransferEnd(d);
            return int(QDialog::Accepted);
        };
        t.paramTable()->window()->writeAction->trigger();
        return true;
    };
    table.close = [](tst_DriveValueEditors &) {};
    cases.insert(QStringLiteral("parameter table"), table);
}

void tst_DriveValueEditors::init()
{
    r.dialogs->messages.clear();
    r.dialogs->replies.clear();
    // Descriptions and results accepted; a settings dialog confirms what it shows.
    r.dialogs->onExec = [](QDialog *d) {
        if (auto *s = qobject_cast<FunctionSetting *>(d))
            s->confirm();
        return int(QDialog::Accepted);
    };
}

void tst_DriveValueEditors::cleanup()
{
    // Whatever a failed row left running ends here, and its channel is free again.
    hub()->on_pushButton_clicked();
    for (int id : {int(Task_CurrentJog), int(Task_Jog), int(Task_ProgramJog), int(Task_FFT), int(Task_Rigidity),
                   int(Task_OneParamTuning), int(Task_NotchA)})
        if (task(id)->getState(0) != 0 || tasks()->isTaskRunning(0, id))
            tasks()->stopTask(0, id);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const S_TaskManagerState s = tasks()->getThreadStates();
            for (const S_TaskThreadState &c : s.channelA + s.channelB)
                if (c.running)
                    return false;
            return hub()->currentPage() == 0;
        }(),
        kWait);
    r.launcher->motions().value(0)->clearRules();
}

void tst_DriveValueEditors::drivesValuesKept_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("row");
    for (const QString &name : cases.keys())
        for (const QString &row : {QStringLiteral("minimum"), QStringLiteral("maximum"), QStringLiteral("outside")})
            if (cases.value(name).rows.contains(row))
                QTest::newRow(qPrintable(name + QStringLiteral(", ") + row)) << name << row;
}

void tst_DriveValueEditors::drivesValuesKept()
{
    QFETCH(QString, window);
    QFETCH(QString, row);
    const EditorCase c = cases.value(window);
    const QList<quint32> values = c.rows.value(row);
    QCOMPARE(values.size(), c.bound.size());

    QList<RegisterCell *> cells;
    QHash<quint64, quint32> held;
    for (const Reg &g : c.context)
        r.drive()->setValue(g.axis, g.area, g.index, g.value);
    for (int i = 0; i < c.bound.size(); ++i) {
        const Reg &g = c.bound.at(i).reg;
        r.drive()->setValue(g.axis, g.area, g.index, values.at(i));
        held.insert(key(g.axis, g.area, g.index), r.drive()->value(g.axis, g.area, g.index));
    }
    // Every parameter as the drive holds it now: none may be written with another value.
    QHash<quint64, quint32> params;
    for (int axis = 0; axis < 2; ++axis)
        for (int index = 0; index < 0x1000; ++index)
            if (r.drive()->hasRegister(RegArea_Pn, index))
                params.insert(key(axis, RegArea_Pn, index), r.drive()->value(axis, RegArea_Pn, index));
    // The cells start from what the drive holds, as after any read of it.
    for (const Bound &b : c.bound)
        if (RegisterCell *cell = r.model()->servoModel->getRegisterCell(quint8(b.reg.axis), b.reg.area, uint(b.reg.index)))
            cells << cell;
    QCOMPARE(cells.size(), c.bound.size());
    QVERIFY(r.commu()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 5000));

    const int from = r.drive()->frameCount();
    QVERIFY2(c.open(*this), qPrintable(shown().join('\n')));
    // Shown as the drive holds it, marked where outside the editor's own range.
    for (int i = 0; i < c.bound.size(); ++i) {
        const Bound &b = c.bound.at(i);
        const RegisterCell *cell = cells.at(i);
        const double expected = double(RegisterForm::shownNumber(cell, values.at(i)))
                                / std::pow(10.0, cell->regDef().Decimals());
        QWidget *editor = b.editor();
        double value = 0;
        if (auto *box = qobject_cast<QSpinBox *>(editor))
            value = box->value();
        else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
            value = dbox->value();
        else
            QFAIL("not a spin box");
        QCOMPARE(value, expected);
        const bool outside = expected < b.ownMin || expected > b.ownMax;
        QCOMPARE(editor->property(FormFields::OutsideProperty).toBool(), outside);
        QCOMPARE(editor->toolTip().contains(QStringLiteral("超出本窗口的范围")), outside);
    }
    if (row == QLatin1String("outside")) {
        // For a look by eye: the editors' group with the marked values.
        QWidget *group = c.bound.first().editor()->parentWidget();
        QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
        group->grab().save(QStringLiteral(ZK_SHOT_DIR "/drive-value-editors-%1.png").arg(QString(window).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }
    QVERIFY2(c.press(*this), qPrintable(shown().join('\n')));
    QCOMPARE(shown().filter(QStringLiteral("错误")), c.errors.value(row));
    c.close(*this);

    // The frame log: every write of a parameter or bound register carried what the drive held.
    int boundWrites = 0;
    for (const SimAccess &a : r.drive()->accessesSince(from)) {
        if (!a.write)
            continue;
        const quint64 k = key(a.axis, a.area, a.index);
        if (held.contains(k)) {
            ++boundWrites;
            QVERIFY2(a.value == held.value(k), qPrintable(QStringLiteral("axis %1 area %2 index 0x%3 := %4, held %5")
                                                              .arg(a.axis)
                                                              .arg(a.area)
                                                              .arg(a.index, 0, 16)
                                                              .arg(a.value)
                                                              .arg(held.value(k))));
        } else if (params.contains(k)) {
            QVERIFY2(a.value == params.value(k), qPrintable(QStringLiteral("axis %1 Pn%2 := %3, held %4")
                                                                .arg(a.axis)
                                                                .arg(a.index, 0, 16)
                                                                .arg(a.value)
                                                                .arg(params.value(k))));
        }
    }
    if (c.silentRows.contains(row))
        QCOMPARE(boundWrites, 0);
    for (int i = 0; i < c.bound.size(); ++i) {
        const Reg &g = c.bound.at(i).reg;
        QCOMPARE(r.drive()->value(g.axis, g.area, g.index), held.value(key(g.axis, g.area, g.index)));
    }
}

void tst_DriveValueEditors::userValuesStayInOwnRange_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("action");
    for (const QString &name : cases.keys())
        if (cases.value(name).rows.contains(QStringLiteral("outside")))
            for (const QString &action : {QStringLiteral("step up"), QStringLiteral("step down"), QStringLiteral("typed")})
                QTest::newRow(qPrintable(name + QStringLiteral(", ") + action)) << name << action;
}

void tst_DriveValueEditors::userValuesStayInOwnRange()
{
    QFETCH(QString, window);
    QFETCH(QString, action);
    const EditorCase c = cases.value(window);
    const QList<quint32> values = c.rows.value(QStringLiteral("outside"));
    QList<RegisterCell *> cells;
    QHash<quint64, quint32> held;
    for (const Reg &g : c.context)
        r.drive()->setValue(g.axis, g.area, g.index, g.value);
    for (int i = 0; i < c.bound.size(); ++i) {
        const Reg &g = c.bound.at(i).reg;
        r.drive()->setValue(g.axis, g.area, g.index, values.at(i));
        held.insert(key(g.axis, g.area, g.index), values.at(i));
        cells << r.model()->servoModel->getRegisterCell(quint8(g.axis), g.area, uint(g.index));
    }
    QVERIFY(!cells.contains(nullptr));
    QVERIFY(r.commu()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 5000));
    const int from = r.drive()->frameCount();
    QVERIFY2(c.open(*this), qPrintable(shown().join('\n')));

    // The first editor showing a drive value outside its range.
    int edited = -1;
    for (int i = 0; i < c.bound.size() && edited < 0; ++i)
        if (c.bound.at(i).editor()->property(FormFields::OutsideProperty).toBool())
            edited = i;
    QVERIFY(edited >= 0);
    const Bound &b = c.bound.at(edited);
    auto *box = qobject_cast<QAbstractSpinBox *>(b.editor());
    QVERIFY(box);
    // The panel enables its editors once the start's state reaches it, which may follow the fill.
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kWait);
    const double drive = shownValue(box);
    if (action == QLatin1String("step up")) {
        QTest::keyClick(box, Qt::Key_Up);
    } else if (action == QLatin1String("step down")) {
        QTest::keyClick(box, Qt::Key_Down);
    } else {
        // Above the range: between its end and the drive's value; below it: beyond its end.
        const double typed = drive > b.ownMax ? std::floor((b.ownMax + drive) / 2) : b.ownMax + 100;
        box->selectAll();
        QTest::keyClicks(box, QString::number(typed));
        QTest::keyClick(box, Qt::Key_Return);
    }
    const double now = shownValue(box);
    QVERIFY2(now >= b.ownMin && now <= b.ownMax, qPrintable(QString::number(now)));
    QVERIFY(!box->property(FormFields::OutsideProperty).toBool());
    QCOMPARE(box->property(FormFields::OriginProperty).toInt(), int(FormFields::Edited));

    QVERIFY2(c.press(*this), qPrintable(shown().join('\n')));
    c.close(*this);

    // The frame log: a bound register written carried a value within its editor's range, or
    // the drive's own.
    for (const SimAccess &a : r.drive()->accessesSince(from)) {
        if (!a.write)
            continue;
        for (int i = 0; i < c.bound.size(); ++i) {
            const Reg &g = c.bound.at(i).reg;
            if (key(a.axis, a.area, a.index) != key(g.axis, g.area, g.index))
                continue;
            const RegisterCell *cell = cells.at(i);
            const double value = double(RegisterForm::shownNumber(cell, a.value)) / std::pow(10.0, cell->regDef().Decimals());
            const bool inside = value >= c.bound.at(i).ownMin && value <= c.bound.at(i).ownMax;
            QVERIFY2(inside || a.value == held.value(key(g.axis, g.area, g.index)),
                     qPrintable(QStringLiteral("area %1 index 0x%2 := %3").arg(a.area).arg(a.index, 0, 16).arg(a.value)));
        }
    }
}

// Whatever ends an entry takes it: Tab, Backtab, or a press on the window's write button (a
// tool button: the editor keeps the focus), from a drive value inside or outside the editor's
// range. The frame log shows the entered value written, taken into the range.
void tst_DriveValueEditors::leavingAnEditorTakesTheEntry_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<quint32>("drive");
    QTest::addColumn<int>("typed");
    QTest::addColumn<QString>("leave");
    QTest::addColumn<quint32>("written");
    struct Entry
    {
        const char *window;
        quint32 drive;
        int typed;
        quint32 written;
    };
    // Pn121: editor 10-1000; one-parameter level Op 0x051: editor 1-2000.
    const QList<Entry> entries{{"parameter table", 1500, 1200, 1000},
                               {"parameter table", 1500, 500, 500},
                               {"parameter table", 700, 500, 500},
                               {"one-parameter tuning levels", 0, 1500, 1500},
                               {"one-parameter tuning levels", 700, 1500, 1500}};
    for (const Entry &e : entries)
        for (const char *leave : {"tab", "backtab", "button"})
            QTest::newRow(qPrintable(QStringLiteral("%1, drive %2, typed %3, %4")
                                         .arg(QLatin1String(e.window)).arg(e.drive).arg(e.typed).arg(QLatin1String(leave))))
                << QString::fromLatin1(e.window) << e.drive << e.typed << QString::fromLatin1(leave) << e.written;
}

void tst_DriveValueEditors::leavingAnEditorTakesTheEntry()
{
    QFETCH(QString, window);
    QFETCH(quint32, drive);
    QFETCH(int, typed);
    QFETCH(QString, leave);
    QFETCH(quint32, written);
    const EditorCase c = cases.value(window);
    const bool table = window == QLatin1String("parameter table");
    // The first bound register takes the entry; the others hold their database minimum.
    QList<RegisterCell *> cells;
    for (const Reg &g : c.context)
        r.drive()->setValue(g.axis, g.area, g.index, g.value);
    for (int i = 0; i < c.bound.size(); ++i) {
        const Reg &g = c.bound.at(i).reg;
        r.drive()->setValue(g.axis, g.area, g.index, i == 0 ? drive : c.rows.value(QStringLiteral("minimum")).at(i));
        cells << r.model()->servoModel->getRegisterCell(quint8(g.axis), g.area, uint(g.index));
    }
    QVERIFY(!cells.contains(nullptr));
    QVERIFY(r.commu()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 5000));
    // The editors an earlier row closed are gone: the one opened now is the only one.
    if (table)
        QVERIFY(QTest::qWaitFor([this] {
            return !paramTable() || !paramTable()->window()->paramView->findChild<QDoubleSpinBox *>();
        }, kWait));
    QVERIFY2(c.open(*this), qPrintable(shown().join('\n')));
    // An editor a failed row left open goes with it.
    auto closeEditor = qScopeGuard([this, table] {
        QTreeView *view = table && paramTable() ? paramTable()->window()->paramView : nullptr;
        if (QWidget *editor = view ? view->indexWidget(view->currentIndex()) : nullptr)
            QMetaObject::invokeMethod(view->itemDelegate(), "closeEditor", Q_ARG(QWidget *, editor),
                                      Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    });
    OneParamTunningWin *one = table ? nullptr : page<OneParamTunningWin>(3);
    if (one) {
        // The hub shown in its dock, as a user sees it.
        QWidget *hubWindow = tuning()->widget();
        QVERIFY(hubWindow);
        if (!hubWindow->isVisible())
            funcs()->dockCells().value(FuncName_Tunning)->action()->trigger();
        QVERIFY(QTest::qWaitFor([hubWindow] { return hubWindow->isVisible(); }, kWait));
        QVERIFY(pressEnabled(one->button("toolButton_manualMode")));
        QTRY_VERIFY(one->levelBox()->isVisible());
    }
    const Bound &b = c.bound.first();
    auto *box = qobject_cast<QAbstractSpinBox *>(b.editor());
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled() && box->isVisible(), kWait);
    QCOMPARE(shownValue(box), double(drive));
    QCOMPARE(box->property(FormFields::OutsideProperty).toBool(), drive < b.ownMin || drive > b.ownMax);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(typed));

    const int from = r.drive()->frameCount();
    if (leave == QLatin1String("tab"))
        QTest::keyClick(box, Qt::Key_Tab);
    else if (leave == QLatin1String("backtab"))
        QTest::keyClick(box, Qt::Key_Backtab);
    QAbstractButton *write = table ? (QAbstractButton *)paramTable()->window()->writeButton
                                   : (QAbstractButton *)one->button("toolButton_setParam");
    QVERIFY(QTest::qWaitFor([write] { return write->isEnabled(); }, kWait));
    if (table)
        r.dialogs->onExec = [](QDialog *d) {
            waitTransferEnd(d);
            return int(QDialog::Accepted);
        };
    // A user's press: the tool button takes no focus from the editor.
    QTest::mouseClick(write, Qt::LeftButton);
    const Reg &g = b.reg;
    auto writtenNow = [&] {
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && key(a.axis, a.area, a.index) == key(g.axis, g.area, g.index))
                return qint64(a.value);
        return qint64(-1);
    };
    QVERIFY2(QTest::qWaitFor([&] { return writtenNow() >= 0; }, kWait), qPrintable(shown().join('\n')));
    QCOMPARE(writtenNow(), qint64(written));
    // The write ended: nothing of it is left as an edit, whatever read came after it.
    if (table)
        for (RegisterCell *cell : qAsConst(cells))
            QVERIFY(cell->getLastChangedMode() == 0 && !PnPrmItem::editPending(cell));
    if (one)
        QVERIFY(QTest::qWaitFor([&] { return opWritten(5, 1, from) && opWritten(5, 7, from); }, kWait));
    c.close(*this);
}

QTEST_MAIN(tst_DriveValueEditors)
#include "tst_DriveValueEditors.moc"
