// Every window that writes drive settings from a form, in the whole application over a two-axis
// simulated drive that holds non-default values in every register the window writes: the window
// is opened, one field is changed and applied. The good row: only that register changed on the
// drive and the window shows its success. The refused row (the drive refuses that write): no
// register changed, no success shown, the failure shown.
#include "device/functions/FuncManager.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/compensation/poscor/PosCorModel.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/compensation/ripple/RippleSettingTable.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "functions/monitor/gain/GainFunc.h"
#include "functions/tuning/TuningFunctions.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TuningPages.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "functions/tuning/pages/vib/AVibSupWin.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/DriveReg.h"
#include "tests/functions/monitor/dio/IoDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTaskMotion.h"
#include "tests/support/SimTuning.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Refusal = SimTaskMotion::Refusal;
// Only a cut-off for a failing run: a task run of a few seconds here takes many times as long on
// a busy two-core machine.
constexpr int kWait = 60000;

using Reg = DriveReg;

// True when the form marks each listed editor as FromDrive; a single other origin fails the list,
// and an empty list passes. The open steps add a check of one known value to it, because the
// origin tells that a field was filled from the drive but not with which number.
bool filled(const FormFields *form, const QList<QWidget *> &editors)
{
    for (QWidget *e : editors)
        if (form->origin(e) != FormFields::FromDrive)
            return false;
    return true;
}

} // namespace

// Declared ahead because the steps of FormCase take the class by reference, while the class itself
// holds a map of FormCase and so needs that struct complete first.
class tst_FormWrites;

// One window: the registers it writes (with the drive's non-default values), the field the row
// changes (its register and new value), the register whose write the refused row refuses (as
// the window addresses it), and the steps.
struct FormCase
{
    // The values are put on the simulated drive before the window opens. After the apply, each
    // register here except the edited one must still hold the value listed.
    QList<Reg> registers;
    // Has to match an entry of registers in axis, area and index, since the final comparison walks
    // that list and picks out the edited register by those three.
    Reg edited;
    // The area can differ from the one in edited: the Pn values are compared in RegArea_Pn, but
    // most rows refuse them in RegArea_PnEEPROM, where the window sends the write. Its value is
    // not used, hence the 0. The answer-lost rows aim at the same address.
    Reg refused;
    // Set on the drive and read into the cells together with registers, then left out of the
    // comparison. The two program jog rows use it for Pn 0x680.
    QList<Reg> context; // other drive values the window needs, not checked
    std::function<bool(tst_FormWrites &)> open; // true once the fields show the drive's values
    // Works through the widgets as a user would and does not judge the outcome. The test polls
    // succeeded or failed afterwards.
    std::function<void(tst_FormWrites &)> editAndApply;
    // Called again and again while the test waits, so it must be free of side effects. It must
    // also stay false after a refused write, because the refused row checks that too.
    std::function<bool(tst_FormWrites &)> succeeded;
    std::function<bool(tst_FormWrites &)> failed;
    // Optional; the test skips it when empty. It runs after the registers are compared, so
    // whatever stopping a task does to the drive stays out of that comparison.
    std::function<void(tst_FormWrites &)> close;
    // The window settles a write whose answer was lost by reading it back: a row with the
    // refused register's answer lost.
    bool settles = false;
};

// The order of the members matters, as they are destroyed in reverse: the windows go before the
// application rig they were opened on, and the rig goes before the temporary folder that holds its
// database.
class tst_FormWrites : public QObject
{
    Q_OBJECT
public:
    QTemporaryDir dir;
    ParamAppRig r;
    // Filled through the pointer that initTestCase hands to answerTransfers, and emptied by init
    // before each row.
    QList<TransferShown> transfers;
    // The drive's EEPROM saves before the row's apply.
    int savesBefore = 0;
    TuningPages::Registry pages;
    // Keyed by the row's name. QMap keeps its keys sorted, so the rows run in alphabetical order
    // and not in the order initTestCase adds them.
    QMap<QString, FormCase> cases;

    // The window of the row; deleted when the row ends.
    std::unique_ptr<ZKTW::IFunction> window;
    // The function that trialPanel is built on. It is set by the trial run row, which leaves
    // window empty.
    std::unique_ptr<ZKTW::IFunction> owner;
    std::unique_ptr<ProgramJogAxisFunc> trialPanel;

    // This and the next two accessors take entry 0 without checking it, so they may be used once
    // r.start() has succeeded in initTestCase.
    SimTaskMotion &motion() const { return *r.launcher->motions().value(0); }
    SimTuning &tuning() const { return *r.launcher->tunings().value(0); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    QStringList shown() const { return r.dialogs->shown(); }
    // Compares whole messages, not parts of them: the text given must include whatever stands
    // before the colon, as in "完成: 配置成功!".
    bool shownHas(const QString &text) const { return shown().contains(text); }
    // An unchecked cast: T must be the type that the row's own open step put into window.
    template <class T> T *win() const { return static_cast<T *>(window.get()); }
    // Looks at the latest transfer alone and wants one of its lines to equal the text. It is false
    // while no transfer has been recorded.
    bool transferEnded(const QString &last) const
    {
        return !transfers.isEmpty() && transfers.last().lines.contains(last);
    }
    // The hub at position 0, the axis whose registers the three hub rows list. It needs window to
    // hold an AATFunc.
    TunningWin *hub() const { return win<AATFunc>()->hubs().value(0); }
    // Pages are counted from 1 here. The click may take effect later, so the current page is
    // polled; false means that it did not change within kWait.
    bool openPage(int page)
    {
        hub()->pageButton(page)->click();
        return QTest::qWaitFor([&] { return hub()->currentPage() == page; }, kWait);
    }
    // Stops the page's task before the window is deleted. The page table counts from 0, so page 6
    // is entry 5. A task already in state 0 is left alone, and the wait at the end covers all
    // tasks of the drive, not just this one.
    void leavePage(int page)
    {
        if (BaseTaskObj *task = tasks()->getTask(TuningPages::table().value(page - 1).taskId))
            if (task->getState(0) != 0)
                task->stopTask(0);
        QTRY_VERIFY_WITH_TIMEOUT(!tasks()->hasRunningTask(nullptr), kWait);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyTheEditedFieldIsWritten_data();
    void onlyTheEditedFieldIsWritten();
};

void tst_FormWrites::initTestCase()
{
    // The sample database with options for the digital IO window's signal registers.
    QVERIFY(dir.isValid());
    // The database must exist before the application starts, because the start options below point
    // it at this folder.
    QVERIFY(iodb::writeDatabase(dir.path(), true));
    QVERIFY(r.start(2, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
    // Transfers run to their end; the tuning tasks' own dialogs are accepted.
    answerTransfers(*r.dialogs, &transfers, {}, [](QDialog *) { return int(QDialog::Accepted); });
    // AATFunc receives this registry when the hub rows build it, so the pages have to be
    // registered before a row opens one.
    tuning::registerPages(pages);

    // The gain row works on axis 1, hence part 1 of the window. It would not pass with a page that
    // reads or writes axis 0, since the values are placed on axis 1 and compared there.
    FormCase gain;
    gain.registers = {{1, RegArea_Pn, 0x135, 30}, {1, RegArea_Pn, 0x131, 20}, {1, RegArea_Pn, 0x100, 1200},
                      {1, RegArea_Pn, 0x104, 800}};
    gain.edited = {1, RegArea_Pn, 0x104, 900};
    gain.refused = {1, RegArea_PnEEPROM, 0x104, 0};
    gain.open = [](tst_FormWrites &t) {
        t.window.reset(new GainFunc(0, t.r.app()));
        Gain2SetFunc *p = t.win<GainFunc>()->parts().at(1)->page();
        return QTest::qWaitFor([p] {
            return filled(p->form(), {p->lineEdit_waitTime, p->lineEdit_switchtime, p->lineEdit_gainwhilerunning,
                                      p->lineEdit_gainwhenstop})
                   && p->lineEdit_gainwhenstop->text() == QLatin1String("800");
        }, kWait);
    };
    // Typing 900 over the shown 800 changes Pn 0x104 alone. The other three fields keep what was
    // read, so their registers must come out as 30, 20 and 1200.
    gain.editAndApply = [](tst_FormWrites &t) {
        Gain2SetFunc *p = t.win<GainFunc>()->parts().at(1)->page();
        p->lineEdit_gainwhenstop->setText(QStringLiteral("900"));
        p->pushButton_set->click();
    };
    gain.succeeded = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral(": 写入成功！")); };
    gain.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral(": 写入失败！")); };
    cases.insert(QStringLiteral("gain switching"), gain);

    FormCase blackBox;
    blackBox.registers = {{0, RegArea_Pn, 0x640, 0x0013}, {0, RegArea_Pn, 0x641, 0x0123}};
    // The edit touches one field of a packed word: lock mode 2 goes into bits 4 to 7, so 0x0013
    // becomes 0x0023 and the low digit 3, which belongs to other fields of the form, must survive.
    blackBox.edited = {0, RegArea_Pn, 0x640, 0x0023};
    blackBox.refused = {0, RegArea_PnEEPROM, 0x640, 0};
    blackBox.open = [](tst_FormWrites &t) {
        t.window.reset(new ErrorFuncFunc(0, t.r.app()));
        ErrorAxisFunc *a = t.win<ErrorFuncFunc>()->axisFuncs().at(0);
        const ErrorFuncForm *f = a->form();
        return QTest::qWaitFor([a, f] {
            return filled(a->blackBoxForm(), {f->checkBox_BlackBoxSwitch, f->comboBox_triggerMode,
                                              f->comboBox_lockMode, f->comboBox_errorCode})
                   && f->checkBox_BlackBoxSwitch->checkState() == Qt::Checked;
        }, kWait);
    };
    blackBox.editAndApply = [](tst_FormWrites &t) {
        const ErrorFuncForm *f = t.win<ErrorFuncFunc>()->axisFuncs().at(0)->form();
        // The entry is found by its data value, not its position, so the row does not depend on
        // the order of the list.
        f->comboBox_lockMode->setCurrentIndex(f->comboBox_lockMode->findData(2));
        f->pushButton_writeSetting->click();
    };
    blackBox.succeeded = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("完成: 配置成功!")); };
    blackBox.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 配置失败!")); };
    blackBox.settles = true;
    cases.insert(QStringLiteral("alarm black box"), blackBox);

    FormCase gantryPage;
    // The word at 0x6C1 feeds two combo boxes and 0x6CB is signed: 0xFFEC is 65516, and 65516 -
    // 65536 = -20, the value the open step waits for in the last spin box.
    gantryPage.registers = {{0, RegArea_Pn, 0x6C0, 1},   {0, RegArea_Pn, 0x6C1, 0x11}, {0, RegArea_Pn, 0x6C2, 2},
                            {0, RegArea_Pn, 0x6C3, 500}, {0, RegArea_Pn, 0x6C4, 600},  {0, RegArea_Pn, 0x6C7, 300},
                            {0, RegArea_Pn, 0x6C8, 123}, {0, RegArea_Pn, 0x6C9, 77},   {0, RegArea_Pn, 0x6CB, 0xFFEC}};
    gantryPage.edited = {0, RegArea_Pn, 0x6C4, 650};
    gantryPage.refused = {0, RegArea_PnEEPROM, 0x6C4, 0};
    gantryPage.open = [](tst_FormWrites &t) {
        t.window.reset(new PosCorrectionFunc(0, t.r.app()));
        auto *f = t.win<PosCorrectionFunc>();
        return QTest::qWaitFor([f] {
            return filled(f->gantryForm(), {f->comboBox_6c0, f->comboBox_6c1_0, f->comboBox_6c1_1, f->spinBox_6c2,
                                            f->spinBox_6c3, f->spinBox_6c4, f->spinBox_6c7, f->spinBox_6c8,
                                            f->spinBox_6c9, f->spinBox_6cb})
                   && f->spinBox_6cb->value() == -20;
        }, kWait);
    };
    gantryPage.editAndApply = [](tst_FormWrites &t) {
        auto *f = t.win<PosCorrectionFunc>();
        f->spinBox_6c4->setValue(650);
        f->toolButton_lm_write->click();
    };
    // This window reports in the transfer dialog and not in a message box, so both outcomes are
    // read from the last line set recorded in transfers.
    gantryPage.succeeded = [](tst_FormWrites &t) { return t.transferEnded(QStringLiteral("操作完成！")); };
    gantryPage.failed = [](tst_FormWrites &t) { return t.transferEnded(QStringLiteral("存在操作失败寄存器！")); };
    gantryPage.settles = true;
    cases.insert(QStringLiteral("position compensation gantry page"), gantryPage);

    FormCase compTable;
    // Neighbouring table registers are two indexes apart. The first gets 100 and the others 1000 +
    // 7 * i, so each position holds a different number and a value shown in the wrong cell is
    // noticed.
    for (int i = 0; i < PosCorModel::RegisterCount; ++i)
        compTable.registers << Reg{0, RegArea_Op, int(PosCorModel::FirstRegister) + 2 * i,
                                   i == 0 ? 100u : quint32(1000 + 7 * i)};
    // Row 2, value column: the seventh register of the table.
    compTable.edited = {0, RegArea_Op, int(PosCorModel::FirstRegister) + 2 * 6, 999};
    // These registers are written in the same area in which they are compared, so the refused
    // address is the edited one.
    compTable.refused = compTable.edited;
    compTable.open = [](tst_FormWrites &t) {
        t.window.reset(new PosCorrectionFunc(0, t.r.app()));
        auto *f = t.win<PosCorrectionFunc>();
        // The check after the click does not wait, so the read and its message have to be finished
        // when click() returns. Cell (2, 1) must then show register i = 6, which is 1000 + 42 =
        // 1042.
        f->toolButton_poscomp_0->click();
        return t.shownHas(QStringLiteral(": 读取成功"))
               && f->tableWidget->item(2, 1)->data(Qt::DisplayRole).toInt() == 1000 + 7 * 6;
    };
    compTable.editAndApply = [](tst_FormWrites &t) {
        auto *f = t.win<PosCorrectionFunc>();
        f->tableWidget->item(2, 1)->setData(Qt::EditRole, 999);
        f->toolButton_poscomp_1->click();
    };
    compTable.succeeded = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral(": 写入成功")); };
    compTable.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral(": 写入失败!")); };
    cases.insert(QStringLiteral("position compensation table"), compTable);

    FormCase gantry;
    // With Pn 0x680 at 1 on both axes the window is expected to take its jog values from axis 1,
    // although it is opened for drive 0. The open step therefore waits for jogAxis() == 1 before
    // it trusts the fields.
    gantry.context = {{0, RegArea_Pn, 0x680, 0x0001}, {1, RegArea_Pn, 0x680, 0x0001}};
    gantry.registers = {{1, RegArea_Pn, 0x530, 2},   {1, RegArea_Pn, 0x531, 5000}, {1, RegArea_Pn, 0x533, 321},
                        {1, RegArea_Pn, 0x534, 222}, {1, RegArea_Pn, 0x535, 111},  {1, RegArea_Pn, 0x536, 3}};
    gantry.edited = {1, RegArea_Pn, 0x533, 400};
    gantry.refused = {1, RegArea_PnEEPROM, 0x533, 0};
    gantry.open = [](tst_FormWrites &t) {
        t.window.reset(new MutiAxisSynFunc(0, t.r.app()));
        auto *f = t.win<MutiAxisSynFunc>();
        return QTest::qWaitFor([f] {
            return f->jogAxis() == 1
                   && filled(f->paramForm(), {f->comboBox_proJogMode, f->spinBox_proJogDistance, f->spinBox_proJogSpeed,
                                              f->spinBox_proJogAcc, f->spinBox_proJogWaitT, f->spinBox_proJogRunT})
                   && f->spinBox_proJogSpeed->value() == 321;
        }, kWait);
    };
    // The button that switches the program jog on is also the one that writes the settings, so
    // this row leaves a task behind and needs a close step.
    gantry.editAndApply = [](tst_FormWrites &t) {
        auto *f = t.win<MutiAxisSynFunc>();
        f->spinBox_proJogSpeed->setValue(400);
        f->pushButton_pjogOn->click();
    };
    // Success shows as a style, not a text: the label of the waiting state takes the style sheet
    // used for an active state.
    gantry.succeeded = [](tst_FormWrites &t) {
        auto *f = t.win<MutiAxisSynFunc>();
        return f->label_state_wait->styleSheet() == f->labelStyleSheet(true);
    };
    gantry.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 配置失败!")); };
    // Switches the jog off and waits until the drive has no running task, so that the next row
    // does not start beside it. It runs in the refused row as well.
    gantry.close = [](tst_FormWrites &t) {
        t.win<MutiAxisSynFunc>()->pushButton_pjogOff->click();
        QTRY_VERIFY_WITH_TIMEOUT(!t.tasks()->hasRunningTask(nullptr), kWait);
    };
    cases.insert(QStringLiteral("gantry synchronisation"), gantry);

    FormCase trial;
    // Set explicitly because the drive keeps its values between rows, and the gantry
    // synchronisation row, which comes earlier in the sorted order, leaves a 1 in this register.
    trial.context = {{0, RegArea_Pn, 0x680, 0}};
    trial.registers = {{0, RegArea_Pn, 0x530, 4},   {0, RegArea_Pn, 0x531, 7000}, {0, RegArea_Pn, 0x533, 654},
                       {0, RegArea_Pn, 0x534, 333}, {0, RegArea_Pn, 0x535, 444},  {0, RegArea_Pn, 0x536, 5}};
    trial.edited = {0, RegArea_Pn, 0x535, 555};
    trial.refused = {0, RegArea_PnEEPROM, 0x535, 0};
    trial.open = [](tst_FormWrites &t) {
        // The panel is opened by itself, without the window that normally contains it. GainFunc
        // merely serves as the function it is built on.
        t.owner.reset(new GainFunc(0, t.r.app()));
        t.trialPanel.reset(new ProgramJogAxisFunc(0, t.owner.get()));
        ProgramJogAxisFunc *p = t.trialPanel.get();
        ProgramJogWin *w = p->form();
        return QTest::qWaitFor([p, w] {
            return filled(p->paramForm(), {w->comboBox_proJogMode, w->spinBox_proJogDistance, w->spinBox_proJogSpeed,
                                           w->spinBox_proJogAcc, w->spinBox_proJogWaitT, w->spinBox_proJogRunT})
                   && w->spinBox_proJogWaitT->value() == 444;
        }, kWait);
    };
    trial.editAndApply = [](tst_FormWrites &t) {
        ProgramJogWin *w = t.trialPanel->form();
        w->spinBox_proJogWaitT->setValue(555);
        w->pushButton_pjogOn->click();
    };
    trial.succeeded = [](tst_FormWrites &t) {
        ProgramJogWin *w = t.trialPanel->form();
        return w->label_state_wait->styleSheet() == t.trialPanel->labelStyleSheet(true);
    };
    trial.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 配置失败!")); };
    trial.close = [](tst_FormWrites &t) {
        t.trialPanel->form()->pushButton_pjogOff->click();
        QTRY_VERIFY_WITH_TIMEOUT(!t.tasks()->hasRunningTask(nullptr), kWait);
    };
    cases.insert(QStringLiteral("trial run program jog"), trial);

    FormCase inertia;
    inertia.registers = {{0, RegArea_Pn, 0x103, 250}};
    inertia.edited = {0, RegArea_Pn, 0x103, 260};
    inertia.refused = {0, RegArea_PnEEPROM, 0x103, 0};
    inertia.open = [](tst_FormWrites &t) {
        t.window.reset(new AATFunc(0, t.r.app(), t.pages));
        TunningWin *h = t.hub();
        return QTest::qWaitFor([h] {
            return h->inertiaForm()->origin(h->inertiaBox()) == FormFields::FromDrive && h->inertiaBox()->value() == 250;
        }, kWait);
    };
    inertia.editAndApply = [](tst_FormWrites &t) {
        t.hub()->inertiaBox()->setValue(260);
        t.hub()->inertiaWriteButton()->click();
    };
    // The hub shows the value read back after the write; a refusal its box.
    inertia.succeeded = [](tst_FormWrites &t) {
        return t.hub()->inertiaLabel()->text() == QStringLiteral("当前惯性力矩比: 260") && t.shown().isEmpty();
    };
    inertia.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 惯量写入失败")); };
    cases.insert(QStringLiteral("tuning hub inertia"), inertia);

    FormCase typeA;
    typeA.registers = {{0, RegArea_Op, 0x0A2, 321}, {0, RegArea_Op, 0x0A3, 45}};
    typeA.edited = {0, RegArea_Op, 0x0A2, 400};
    typeA.refused = {0, RegArea_Op, 0x0A2, 0};
    typeA.open = [](tst_FormWrites &t) {
        t.window.reset(new AATFunc(0, t.r.app(), t.pages));
        // A page that does not open ends the row here, before its window is fetched and used.
        if (!t.openPage(6))
            return false;
        auto *p = qobject_cast<AVibSupWin *>(t.hub()->pageWindow(6));
        p->manualModeButton()->click();
        // Waits for the task as well as for the fields: after the switch to manual mode it must be
        // in state 2 before the row edits the frequency and presses the button.
        return QTest::qWaitFor([&t, p] {
            return filled(p->manualFields(), {p->manualFreqBox(), p->manualGainBox()})
                   && p->manualFreqBox()->value() == 321 && t.tasks()->getTask(Task_NotchA)->getState(0) == 2;
        }, kWait);
    };
    typeA.editAndApply = [](tst_FormWrites &t) {
        auto *p = qobject_cast<AVibSupWin *>(t.hub()->pageWindow(6));
        p->manualFreqBox()->setValue(400);
        p->manualSetButton()->click();
    };
    // The success message is itself a question about storing to EEPROM. The row ends at the
    // volatile register, which is why 0x0A2 is both refused and compared in RegArea_Op.
    typeA.succeeded = [](tst_FormWrites &t) {
        return t.shownHas(QStringLiteral("写入结果: 参数生效成功，是否写入EEPROM？"));
    };
    typeA.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误发生: 频率或增益写入失败!")); };
    typeA.close = [](tst_FormWrites &t) { t.leavePage(6); };
    cases.insert(QStringLiteral("type-A vibration suppression"), typeA);

    FormCase mfc;
    mfc.registers = {{0, RegArea_Op, SimTuning::MfcFreq, 777}};
    mfc.edited = {0, RegArea_Op, SimTuning::MfcFreq, 1234};
    mfc.refused = {0, RegArea_Op, SimTuning::MfcFreq, 0};
    mfc.open = [](tst_FormWrites &t) {
        t.window.reset(new AATFunc(0, t.r.app(), t.pages));
        return t.openPage(7)
               && QTest::qWaitFor([&t] { return t.tasks()->getTask(Task_MFC)->getState(0) == 1; }, kWait);
    };
    mfc.editAndApply = [](tst_FormWrites &t) {
        // Must be taken before the button is pressed. The save list grows over the whole run, and
        // mid(savesBefore) in the success check leaves out what was there already.
        t.savesBefore = int(t.tuning().saves().size());
        auto *p = qobject_cast<VibMFCWin *>(t.hub()->pageWindow(7));
        p->frequencyBox()->setValue(1234);
        p->applyButton()->click();
    };
    // The page shows no text of its own for a good apply: the drive stores the result.
    mfc.succeeded = [](tst_FormWrites &t) {
        // Needs both a new save of the MFC settings on axis 0 and an empty message list, so an
        // error box cannot pass as success.
        return t.tuning().saves().mid(t.savesBefore).contains({0, SimTuning::Mfc}) && t.shown().isEmpty();
    };
    mfc.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 参数设置失败!")); };
    mfc.close = [](tst_FormWrites &t) { t.leavePage(7); };
    mfc.settles = true;
    cases.insert(QStringLiteral("residual vibration (MFC)"), mfc);

    FormCase ripple;
    // PnFA0 the gain, then (period, amplitude, phase) per row; stored through the operation copy.
    for (int i = 0; i < 19; ++i)
        ripple.registers << Reg{0, RegArea_Pn, 0xFA0 + i, i == 0 ? 80u : quint32(10 + 3 * i)};
    // The offset is 1 + 3 + 2 = 6, so the register is 0xFA6. It held 10 + 3 * 6 = 28, the number
    // the open step looks for.
    ripple.edited = {0, RegArea_Pn, 0xFA0 + 1 + 3 * 1 + 2, 77}; // row 1, phase
    // The window writes this table through operation registers, so the refusal is placed on the
    // table index there and not on the Pn register that is compared.
    ripple.refused = {0, RegArea_Op, SimRipple::TableIndex, 0};
    ripple.open = [](tst_FormWrites &t) {
        t.window.reset(new ReduceRippleFunc(0, t.r.app()));
        ReduceRippleAxisFunc *a = t.win<ReduceRippleFunc>()->axisFuncs().value(0);
        // The window's own way to its drive values: "读取当前配置".
        a->pushButton_readSetting->click();
        return t.shownHas(QStringLiteral("完成: 读取成功！"))
               && a->settingTable()->item(1, 2)->data(Qt::DisplayRole).toInt() == 10 + 3 * 6;
    };
    ripple.editAndApply = [](tst_FormWrites &t) {
        ReduceRippleAxisFunc *a = t.win<ReduceRippleFunc>()->axisFuncs().value(0);
        a->settingTable()->item(1, 2)->setData(Qt::DisplayRole, QStringLiteral("77"));
        a->pushButton_writeResult->click();
    };
    ripple.succeeded = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("完成: 写入成功！")); };
    ripple.failed = [](tst_FormWrites &t) { return t.shownHas(QStringLiteral("错误: 写入失败！")); };
    cases.insert(QStringLiteral("speed-ripple compensation settings"), ripple);

    FormCase io;
    // Covers 48 registers. The low byte runs through 1 to 7 and the polarity digit stays 1: index
    // 0x592 gets 2 % 7 + 1 = 3, so 0x0103, and the edit to signal 5 must give 0x0105.
    for (int index = 0x590; index <= 0x5BF; ++index)
        io.registers << Reg{0, RegArea_Pn, index, quint32(0x0100 | ((index - 0x590) % 7 + 1))};
    io.edited = {0, RegArea_Pn, 0x592, 0x0105};
    io.refused = {0, RegArea_PnEEPROM, 0x592, 0};
    io.open = [](tst_FormWrites &t) {
        t.window.reset(new IOSettingFunc(0, t.r.app()));
        auto *f = t.win<IOSettingFunc>();
        // The window's own way to its drive values: the whole table read.
        f->form()->pushButton_read->click();
        // Waits until each input and output row knows its value, not just the edited one, because
        // the write button acts on the whole form.
        return QTest::qWaitFor([f] {
            for (const auto *rows : {&f->inputRows(), &f->outputRows()})
                for (IOSettingCell *row : *rows)
                    if (!row->valueKnown())
                        return false;
            IOSettingCell *row = f->inputRows().value(0x592);
            return row && row->signalCombo->currentData().toInt() == 3;
        }, kWait);
    };
    io.editAndApply = [](tst_FormWrites &t) {
        auto *f = t.win<IOSettingFunc>();
        NoWheelComboBox *box = f->inputRows().value(0x592)->signalCombo;
        box->setCurrentIndex(box->findData(5));
        f->form()->pushButton_write->click();
    };
    io.succeeded = [](tst_FormWrites &t) { return t.transferEnded(QStringLiteral("操作完成！")); };
    io.failed = [](tst_FormWrites &t) { return t.transferEnded(QStringLiteral("存在操作失败寄存器！")); };
    cases.insert(QStringLiteral("digital IO"), io);
}

void tst_FormWrites::init()
{
    // Each row judges by the texts it finds, so messages and transfers left from the row before
    // could pass for its own result.
    motion().clearRules();
    r.dialogs->messages.clear();
    transfers.clear();
}

void tst_FormWrites::cleanup()
{
    // The panel goes first because it was built on owner. All windows are deleted before the
    // drive's faults are lifted.
    trialPanel.reset();
    owner.reset();
    window.reset();
    motion().clearRules();
    r.drive()->setFault(SimFault::None);
    r.drive()->setFaultFilter(nullptr);
}

void tst_FormWrites::onlyTheEditedFieldIsWritten_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("answerLost");
    for (const QString &name : cases.keys()) {
        QTest::newRow(qPrintable(name)) << name << false << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", refused"))) << name << true << false;
        // The drive stores the field and its answer is lost: read back, it counts as done.
        if (cases.value(name).settles)
            QTest::newRow(qPrintable(name + QStringLiteral(", answer lost"))) << name << false << true;
    }
}

void tst_FormWrites::onlyTheEditedFieldIsWritten()
{
    QFETCH(QString, window);
    QFETCH(bool, refuse);
    QFETCH(bool, answerLost);
    // The name window is the fetched row name here and hides the member of the same name. The
    // steps reach the member through their tst_FormWrites argument.
    const FormCase c = cases.value(window);
    QList<RegisterCell *> known;
    for (const Reg &g : c.context + c.registers) {
        r.drive()->setValue(g.axis, g.area, g.index, g.value);
        // Registers for which the model has no cell are set on the drive but left out of the read.
        if (RegisterCell *cell = r.model()->servoModel->getRegisterCell(quint8(g.axis), g.area, uint(g.index)))
            known << cell;
    }
    // The link-up read left the drive's former values in the cells; a window shows those until
    // its own read lands. The row starts from a tool that knows what the drive holds.
    QVERIFY(r.commu()->ReadRegCellListBlock(known, true, CommuIF::DFPriority_Normal, 5000));
    QVERIFY2(c.open(*this), qPrintable(shown().join('\n')));
    QVERIFY2(shown().filter(QStringLiteral("错误")).isEmpty(), qPrintable(shown().join('\n')));
    // Drops what opening the window has shown, such as the message of a finished read, so that the
    // message checks below see the apply alone.
    r.dialogs->messages.clear();
    if (refuse)
        motion().refuseWrite(c.refused.axis, c.refused.area, c.refused.index, -1, Refusal::Exception, 1000);
    if (answerLost) {
        // Copied, and captured by value, because the drive keeps the filter until cleanup clears
        // it, after the locals of this test are gone.
        const Reg target = c.refused;
        r.drive()->setFaultFilter([target](const SimRequest &req) {
            quint8 axis = 0;
            uint area = 0;
            int index = -1;
            // Selects a request that carries values and has the target among its addresses. One
            // request can hold several registers, hence the search. Decoding comes first in the
            // condition, as it fills the three variables compared after it.
            return req.function == 0x42 && !req.values.isEmpty()
                   && std::any_of(req.busAddrs.begin(), req.busAddrs.end(), [&](quint32 a) {
                          return DecodeVirtualAddr(a, axis, area, index) && axis == target.axis
                                 && int(area) == target.area && index == target.index;
                      });
        });
        r.drive()->setFault(SimFault::NoAnswer, 1);
    }
    c.editAndApply(*this);

    if (refuse) {
        QTRY_VERIFY2_WITH_TIMEOUT(c.failed(*this), qPrintable(shown().join('\n')), kWait);
        // Checked after the failure has appeared: a window that shows both outcomes must not pass.
        QVERIFY2(!c.succeeded(*this), qPrintable(shown().join('\n')));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(c.succeeded(*this), qPrintable(shown().join('\n')), kWait);
        QVERIFY2(!c.failed(*this), qPrintable(shown().join('\n')));
    }
    for (const Reg &g : c.registers) {
        // Stays false for each register in a refused row, so the edited one must then hold its old
        // value as well. In the other rows exactly the address in edited is expected to change.
        const bool changed = !refuse && g.axis == c.edited.axis && g.area == c.edited.area && g.index == c.edited.index;
        QCOMPARE(r.drive()->value(g.axis, g.area, g.index), changed ? c.edited.value : g.value);
    }
    if (c.close)
        c.close(*this);
}

QTEST_MAIN(tst_FormWrites)
#include "tst_FormWrites.moc"
