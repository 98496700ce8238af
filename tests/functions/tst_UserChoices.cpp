// What the user chose is what reaches the drive, in the whole application over a two-axis
// simulated drive:
// - every form with bit fields: the drive refuses the reads made when the window opens, the
//   user picks one field, and the drive answers the read made before the write. The write sends
//   the user's field over the drive's word (frame log) with the window's success; while the
//   drive still refuses, the write is refused naming the field, nothing sent, no success.
// - every function window that shows drive values, opened on the online drive, shows them
//   within one round of the monitor task (five of its steps).
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/RegisterRows.h"
#include "device/widgets/RegisterForm.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/jog/pole/MagneticPoleDetecFunc.h"
#include "functions/jog/pole/PoloAdjustAxisFunc.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "functions/monitor/gain/GainFunc.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "functions/parameters/table/ParamTableWin.h"
#include "functions/tuning/TuningFunctions.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TuningPages.h"
#include "functions/tuning/hub/TunningWin.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/DriveReg.h"
#include "tests/functions/monitor/dio/IoDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/TaskSteps.h"
#include "widgets/LTreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kWait = 60000; // only a cut-off for a failing run
constexpr int kMonitorTask = 0;
// The bound used by windowShowsTheDriveWhenOpened: a window may take this many steps after it
// opens to show the drive's values.
constexpr int kMonitorRound = 5; // steps of the monitor task: its full list is read once in five

using Reg = DriveReg;

} // namespace

// Needed ahead of the two case structs, whose steps take the test object by reference, while the
// class keeps maps of both structs.
class tst_UserChoices;

// A form with bit fields: the field's register (with the drive's word), the field's bits and
// the value the user picks, the name a refusal gives it, and the window's steps.
struct FieldCase
{
    // The value is what the drive holds when the write is made. The bits outside fieldMask must
    // come back unchanged in the word that is sent.
    Reg word;
    // Must not be 0: the test takes the shift from its trailing zero bits, so 0xF0 gives 4 and
    // 0x0F gives 0.
    quint32 fieldMask = 0;
    quint32 picked = 0; // the field's value, unshifted
    // Looked up as a part of the shown messages, so a piece such as "Pn000." is enough.
    QString name;
    // Returns nothing. The test itself waits for the refused read by watching the state of the
    // register's cell.
    std::function<void(tst_UserChoices &)> open;
    std::function<void(tst_UserChoices &)> pick;
    std::function<void(tst_UserChoices &)> write;
    std::function<bool(tst_UserChoices &)> succeeded;
    // Rows for forms that use the transfer dialog also demand here that no transfer was started.
    std::function<bool(tst_UserChoices &)> failed;
};

// A window that shows drive values: the values, how to open it, and whether it shows them.
struct ShowCase
{
    QList<Reg> values;
    std::function<void(tst_UserChoices &)> open;
    // Called after the monitor task's steps and again at the end, so it must cope with a window
    // that is still empty and return false for it.
    std::function<bool(tst_UserChoices &)> shows;
};

// Destruction runs from the last member to the first, so window goes before the rig it was opened
// on, and the rig before the folder with its database.
class tst_UserChoices : public QObject
{
    Q_OBJECT
public:
    QTemporaryDir dir;
    ParamAppRig r;
    QList<TransferShown> transfers;
    TuningPages::Registry pages;
    QMap<QString, FieldCase> fieldCases;
    QMap<QString, ShowCase> showCases;
    std::unique_ptr<ZKTW::IFunction> window;

    QStringList shown() const { return r.dialogs->shown(); }
    template <class T> T *win() const { return static_cast<T *>(window.get()); }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    bool transferEnded(const QString &last) const
    {
        return !transfers.isEmpty() && transfers.last().lines.contains(last);
    }
    // Picks from the frame log the writes to one register since the given frame. A Pn register
    // also matches when it was written through RegArea_PnEEPROM, as both areas address the same
    // setting.
    QList<SimAccess> writesOf(const Reg &g, int from) const
    {
        QList<SimAccess> out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && a.axis == g.axis && a.index == g.index
                && (a.area == g.area || (g.area == RegArea_Pn && a.area == RegArea_PnEEPROM)))
                out << a;
        return out;
    }
    // Null as long as the table has not been created, which the open step of the table row relies
    // on. The application owns this function, so cleanup does not delete it.
    ParamTableFunc *paramTable() const
    {
        return qobject_cast<ParamTableFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_UserParam));
    }
    // Finds a register's row by the id shown in column 0. An invalid index means that the model
    // has no such row.
    QModelIndex paramRow(uint index) const
    {
        const PnPrmUserModel *rows = r.model()->pnUserModel;
        const QString id = RegisterRows::registerId(RegArea_Pn, index);
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == id)
                return rows->index(i, 0);
        return {};
    }
    // Selects by data value. A value that is not in the list gives index -1, which clears the
    // selection. It is static so that the step lambdas, which capture nothing, can call it.
    static void pickData(QComboBox *box, quint32 data) { box->setCurrentIndex(box->findData(int(data))); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bitFieldEditGoesOverTheDrivesWord_data();
    void bitFieldEditGoesOverTheDrivesWord();
    void windowShowsTheDriveWhenOpened_data();
    void windowShowsTheDriveWhenOpened();
};

void tst_UserChoices::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(iodb::writeDatabase(dir.path(), true));
    // Starts the application on the database written just above, so the two calls cannot change
    // places.
    QVERIFY(r.start(2, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
    answerTransfers(*r.dialogs, &transfers, {}, [](QDialog *) { return int(QDialog::Accepted); });
    tuning::registerPages(pages);

    // --- forms with bit fields ---
    FieldCase blackBox;
    // Lock mode is the digit in bits 4 to 7. With 2 picked, 0x0013 must be sent as 0x0023; a form
    // that wrote its own picture of the unread fields would lose the 3.
    blackBox.word = {0, RegArea_Pn, 0x640, 0x0013};
    blackBox.fieldMask = 0xF0;
    blackBox.picked = 2;
    blackBox.name = QStringLiteral("锁存模式");
    blackBox.open = [](tst_UserChoices &t) { t.window.reset(new ErrorFuncFunc(0, t.r.app())); };
    blackBox.pick = [](tst_UserChoices &t) {
        pickData(t.win<ErrorFuncFunc>()->axisFuncs().at(0)->form()->comboBox_lockMode, 2);
    };
    blackBox.write = [](tst_UserChoices &t) {
        t.win<ErrorFuncFunc>()->axisFuncs().at(0)->form()->pushButton_writeSetting->click();
    };
    blackBox.succeeded = [](tst_UserChoices &t) { return t.shown().contains(QStringLiteral("完成: 配置成功!")); };
    // Searched as a part of the message, since the refusal also has to name the field and so is
    // longer than this text.
    blackBox.failed = [](tst_UserChoices &t) {
        return !t.shown().filter(QStringLiteral("错误: 配置失败!")).isEmpty();
    };
    fieldCases.insert(QStringLiteral("alarm black box"), blackBox);

    FieldCase gantry;
    // The register holds two fields. Picking 1 in the low digit must turn 0x0010 into 0x0011, with
    // the upper field kept although the form never got to read it.
    gantry.word = {0, RegArea_Pn, 0x6C1, 0x0010};
    gantry.fieldMask = 0x0F;
    gantry.picked = 1;
    gantry.name = QStringLiteral("Pn6C1.0");
    gantry.open = [](tst_UserChoices &t) { t.window.reset(new PosCorrectionFunc(0, t.r.app())); };
    gantry.pick = [](tst_UserChoices &t) { pickData(t.win<PosCorrectionFunc>()->comboBox_6c1_0, 1); };
    gantry.write = [](tst_UserChoices &t) { t.win<PosCorrectionFunc>()->toolButton_lm_write->click(); };
    gantry.succeeded = [](tst_UserChoices &t) { return t.transferEnded(QStringLiteral("操作完成！")); };
    // The write has to be refused before a transfer starts, so a recorded transfer counts against
    // the refusal even if the message is there.
    gantry.failed = [](tst_UserChoices &t) {
        return t.transfers.isEmpty() && !t.shown().filter(QStringLiteral("以下参数未从驱动器读取")).isEmpty();
    };
    fieldCases.insert(QStringLiteral("position compensation gantry page"), gantry);

    FieldCase io;
    io.word = {0, RegArea_Pn, 0x596, 0x0103}; // polarity 1, signal 3
    // The signal takes the low byte, so the expected word is 0x0105: the polarity digit above it
    // has to come from the drive.
    io.fieldMask = 0xFF;
    io.picked = 5;
    io.name = QStringLiteral("信号分配");
    io.open = [](tst_UserChoices &t) { t.window.reset(new IOSettingFunc(0, t.r.app())); };
    io.pick = [](tst_UserChoices &t) { pickData(t.win<IOSettingFunc>()->inputRows().value(0x596)->signalCombo, 5); };
    io.write = [](tst_UserChoices &t) { t.win<IOSettingFunc>()->form()->pushButton_write->click(); };
    // Copies the functions as they are now, so the gantry case must be filled in before this
    // point. The parameter table below does the same.
    io.succeeded = gantry.succeeded;
    io.failed = gantry.failed;
    fieldCases.insert(QStringLiteral("digital IO"), io);

    // The parameter table shows what the link-up read; its field rows edit a register's bits.
    FieldCase table;
    table.word = {1, RegArea_Pn, 0x000, 0x1001};
    table.fieldMask = 0xF0;
    table.name = QStringLiteral("Pn000.");
    table.open = [](tst_UserChoices &t) {
        if (CDockWidgetCell *dock = t.r.plugin()->getFuncManager(0)->dockCells().value(FuncName_UserParam))
            if (!t.paramTable() || !t.paramTable()->window()->isVisible())
                dock->action()->trigger();
        QTRY_VERIFY(t.paramTable() && t.paramTable()->window()->isVisible());
        // The reads the table itself offers are refused (the read button, a read of the row).
        QList<RegisterCell *> cells{t.r.cell(1, 0x000)};
        // This read meets the refusal set by the test. It brings the cell to the state the test
        // waits for before it lets the user pick.
        t.r.commu()->ReadRegCellListBlock(cells, true, CommuIF::DFPriority_Normal, 5000);
    };
    table.pick = [](tst_UserChoices &t) {
        QTreeView *view = t.paramTable()->window()->paramView;
        view->expand(t.paramRow(0x000));
        // The field rows are children of the register's row. Child 1 is the one for bits 4 to 7,
        // and column 4 is the one that opens an editor.
        const QModelIndex field = t.r.model()->pnUserModel->index(1, 4, t.paramRow(0x000));
        view->setCurrentIndex(field);
        // Opens the delegate's combo box, which is then found as a child of the view. The popup is
        // hidden before the choice is made.
        view->edit(field);
        auto *list = view->findChild<QComboBox *>();
        QVERIFY(list);
        list->hidePopup();
        pickData(list, 1);
        // Committing stores the choice in the model and closing ends the edit. The two signals
        // stand for the user leaving the list, in that order, as a closed editor has nothing left
        // to commit.
        emit view->itemDelegate()->commitData(list);
        emit view->itemDelegate()->closeEditor(list);
    };
    table.picked = 1;
    table.write = [](tst_UserChoices &t) { t.paramTable()->window()->writeAction->trigger(); };
    table.succeeded = gantry.succeeded;
    table.failed = gantry.failed;
    fieldCases.insert(QStringLiteral("parameter table"), table);

    // --- windows that show drive values ---
    ShowCase pole;
    for (int axis : {0, 1})
        for (uint index : PoloAdjustAxisFunc::parameterIndexes())
            pole.values << Reg{axis, RegArea_Pn, int(index), quint32(10 + axis * 100 + int(index & 0x1F))};
    pole.open = [](tst_UserChoices &t) { t.window.reset(new MagneticPoleDetecFunc(0, t.r.app())); };
    pole.shows = [](tst_UserChoices &t) {
        for (int axis : {0, 1}) {
            const QList<uint> indexes = PoloAdjustAxisFunc::parameterIndexes();
            // The table lists the registers in the order of parameterIndexes(), with the value in
            // column 1. One differing cell on either axis means not shown yet.
            for (int row = 0; row < indexes.size(); ++row)
                if (t.win<MagneticPoleDetecFunc>()->axisFuncs().at(axis)->tableWidget->item(row, 1)->text()
                    != QString::number(10 + axis * 100 + int(indexes.at(row) & 0x1F)))
                    return false;
        }
        return true;
    };
    showCases.insert(QStringLiteral("pole detection"), pole);

    ShowCase ioShown;
    // The digits are spread over three boxes: 0x1103 is axis 1, polarity 1 and signal 3. The
    // second register checks the output side with signal 5.
    ioShown.values = {{0, RegArea_Pn, 0x590, 0x1103}, {0, RegArea_Pn, 0x5B0, 0x0105}};
    ioShown.open = io.open;
    ioShown.shows = [](tst_UserChoices &t) {
        IOSettingCell *in = t.win<IOSettingFunc>()->inputRows().value(0x590);
        IOSettingCell *out = t.win<IOSettingFunc>()->outputRows().value(0x5B0);
        return in->signalCombo->currentData().toInt() == 3 && in->axisCombo->currentData().toInt() == 1
               && in->polarityCombo->currentData().toInt() == 1 && out->signalCombo->currentData().toInt() == 5;
    };
    showCases.insert(QStringLiteral("digital IO"), ioShown);

    ShowCase ripple;
    // The gain is 1 and the rest are 20 + i. The last one, i = 18, lies in row 5, column 2,
    // because 1 + 3 * 5 + 2 = 18.
    for (int i = 0; i < 19; ++i)
        ripple.values << Reg{0, RegArea_Pn, 0xFA0 + i, i == 0 ? 1u : quint32(20 + i)};
    ripple.open = [](tst_UserChoices &t) { t.window.reset(new ReduceRippleFunc(0, t.r.app())); };
    ripple.shows = [](tst_UserChoices &t) {
        ReduceRippleAxisFunc *a = t.win<ReduceRippleFunc>()->axisFuncs().value(0);
        // The cell is tested for existence first, as the table may have no items before the values
        // arrive. It must then read 38.
        return a->lineEdit_gain->text() == QLatin1String("1") && a->tableWidget_setting->item(5, 2)
               && a->tableWidget_setting->item(5, 2)->text() == QString::number(20 + 18);
    };
    showCases.insert(QStringLiteral("speed-ripple compensation"), ripple);

    ShowCase box;
    // One word for three widgets: 0x0013 has to show as switch on, trigger mode 1 and lock mode 1.
    box.values = {{0, RegArea_Pn, 0x640, 0x0013}};
    box.open = blackBox.open;
    box.shows = [](tst_UserChoices &t) {
        const ErrorFuncForm *f = t.win<ErrorFuncFunc>()->axisFuncs().at(0)->form();
        return f->checkBox_BlackBoxSwitch->checkState() == Qt::Checked && f->comboBox_triggerMode->currentData().toInt() == 1
               && f->comboBox_lockMode->currentData().toInt() == 1;
    };
    showCases.insert(QStringLiteral("alarm black box"), box);

    ShowCase gantryShown;
    // Includes a negative value: 0xFFEC read as a signed 16-bit number is -20.
    gantryShown.values = {{0, RegArea_Pn, 0x6C4, 654}, {0, RegArea_Pn, 0x6CB, 0xFFEC}};
    gantryShown.open = gantry.open;
    gantryShown.shows = [](tst_UserChoices &t) {
        return t.win<PosCorrectionFunc>()->spinBox_6c4->value() == 654 && t.win<PosCorrectionFunc>()->spinBox_6cb->value() == -20;
    };
    showCases.insert(QStringLiteral("position compensation gantry page"), gantryShown);

    ShowCase gain;
    // Uses axis 1 and numbers that differ from those in the other cases for this axis, so a page
    // bound to axis 0 would not pass.
    gain.values = {{1, RegArea_Pn, 0x135, 31}, {1, RegArea_Pn, 0x104, 801}};
    gain.open = [](tst_UserChoices &t) { t.window.reset(new GainFunc(0, t.r.app())); };
    gain.shows = [](tst_UserChoices &t) {
        Gain2SetFunc *p = t.win<GainFunc>()->parts().at(1)->page();
        return p->lineEdit_waitTime->text() == QLatin1String("31") && p->lineEdit_gainwhenstop->text() == QLatin1String("801");
    };
    showCases.insert(QStringLiteral("gain switching"), gain);

    ShowCase inertia;
    inertia.values = {{1, RegArea_Pn, 0x103, 321}};
    inertia.open = [](tst_UserChoices &t) { t.window.reset(new AATFunc(0, t.r.app(), t.pages)); };
    inertia.shows = [](tst_UserChoices &t) { return t.win<AATFunc>()->hubs().value(1)->inertiaBox()->value() == 321; };
    showCases.insert(QStringLiteral("tuning hub inertia"), inertia);

    ShowCase speedJog;
    speedJog.values = {{1, RegArea_Pn, 0x305, 123}, {1, RegArea_Pn, 0x306, 456}};
    speedJog.open = [](tst_UserChoices &t) { t.window.reset(new TrailRunFunc(0, t.r.app())); };
    speedJog.shows = [](tst_UserChoices &t) {
        JogFuncWin *w = t.win<TrailRunFunc>()->speedJog()->axisFuncs().value(1)->form();
        return w->spinBox_acc_add->value() == 123 && w->spinBox_acc_del->value() == 456;
    };
    showCases.insert(QStringLiteral("trial run speed jog"), speedJog);

    ShowCase programJog;
    // Pn 0x680 is put back to 0 here because the synchronisation case sets it to 1, runs earlier
    // in the sorted order, and the drive keeps its values between rows.
    programJog.values = {{0, RegArea_Pn, 0x680, 0}, {0, RegArea_Pn, 0x533, 432}, {0, RegArea_Pn, 0x535, 765}};
    programJog.open = speedJog.open;
    programJog.shows = [](tst_UserChoices &t) {
        ProgramJogWin *w = t.win<TrailRunFunc>()->programJog()->axisFuncs().value(0)->form();
        return w->spinBox_proJogSpeed->value() == 432 && w->spinBox_proJogWaitT->value() == 765;
    };
    showCases.insert(QStringLiteral("trial run program jog"), programJog);

    ShowCase sync;
    // Both axes get the same Pn 0x680, while the jog values are placed on axis 1 alone. The window
    // must pick that axis by itself.
    sync.values = {{0, RegArea_Pn, 0x680, 0x0001}, {1, RegArea_Pn, 0x680, 0x0001}, {1, RegArea_Pn, 0x533, 345},
                   {1, RegArea_Pn, 0x534, 246}};
    sync.open = [](tst_UserChoices &t) { t.window.reset(new MutiAxisSynFunc(0, t.r.app())); };
    sync.shows = [](tst_UserChoices &t) {
        auto *f = t.win<MutiAxisSynFunc>();
        return f->jogAxis() == 1 && f->spinBox_proJogSpeed->value() == 345 && f->spinBox_proJogAcc->value() == 246;
    };
    showCases.insert(QStringLiteral("gantry synchronisation"), sync);

    // Modes the drive holds from before: the windows say so.
    ShowCase curAdj;
    // The mode is on the drive before the window exists, so the label can show it just by reading
    // the register. The window has not started the mode itself.
    curAdj.values = {{1, RegArea_Op, 0x000, 0x100E}};
    curAdj.open = [](tst_UserChoices &t) { t.window.reset(new CurAdjFunc(0, t.r.app())); };
    curAdj.shows = [](tst_UserChoices &t) {
        return t.win<CurAdjFunc>()->axisFuncs().value(1)->label_auto_state->text() == QStringLiteral("驱动器仍处于零调模式");
    };
    showCases.insert(QStringLiteral("current zero adjustment"), curAdj);

    ShowCase identify;
    identify.values = {{1, RegArea_Op, 0x000, 0x1211}};
    identify.open = [](tst_UserChoices &t) { t.window.reset(new MotorIdentifyFunc(0, t.r.app())); };
    // The start button is the visible sign here: it has to be enabled when the window finds axis 1
    // already in this mode.
    identify.shows = [](tst_UserChoices &t) {
        return t.win<MotorIdentifyFunc>()->axisFuncs().value(1)->pushButton_Start->isEnabled();
    };
    showCases.insert(QStringLiteral("motor identification"), identify);
}

void tst_UserChoices::init()
{
    r.dialogs->messages.clear();
    transfers.clear();
}

void tst_UserChoices::cleanup()
{
    // The window is deleted before the mode register is cleared. Without the clearing, the mode
    // set by the current adjustment or identification case would still be on the drive when a
    // later row opens its window.
    window.reset();
    for (int axis : {0, 1})
        r.drive()->setValue(axis, RegArea_Op, 0x000, 0);
}

void tst_UserChoices::bitFieldEditGoesOverTheDrivesWord_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("answered");
    for (const QString &name : fieldCases.keys()) {
        QTest::newRow(qPrintable(name)) << name << true;
        QTest::newRow(qPrintable(name + QStringLiteral(", still refused"))) << name << false;
    }
}

void tst_UserChoices::bitFieldEditGoesOverTheDrivesWord()
{
    QFETCH(QString, form);
    QFETCH(bool, answered);
    // A copy, and g refers into it. The guard below uses g as well; it is declared later and
    // therefore runs before the copy is destroyed.
    const FieldCase c = fieldCases.value(form);
    const Reg &g = c.word;
    r.drive()->setValue(g.axis, g.area, g.index, g.value);
    RegisterCell *cell = r.model()->servoModel->getRegisterCell(quint8(g.axis), g.area, uint(g.index));
    QVERIFY(cell);
    // Never read so far, and every read of the register is refused while the window opens.
    cell->setRegRawValueAndState(0, 0, 0);
    r.drive()->setAxisException(g.axis, g.area, g.index, 2);
    // Lifts the refusal on each way out, also when a check fails and returns early. Otherwise the
    // register would stay unreadable for the following rows.
    const auto restore = qScopeGuard([&] { r.drive()->setAxisException(g.axis, g.area, g.index, 0); });
    c.open(*this);
    // The pick must not come earlier: state 3 shows that the read was tried and refused, so the
    // choice is made on a form that does not know the drive's word.
    QTRY_COMPARE_WITH_TIMEOUT(cell->getRegState(0), 3, kWait);
    c.pick(*this);
    // Lifted after the pick and before the write, so the other bits of the word have to come from
    // a read made since then. In the refused row it stays in force.
    if (answered)
        r.drive()->setAxisException(g.axis, g.area, g.index, 0);
    r.dialogs->messages.clear();
    transfers.clear();
    // Taken right before the write, so that writesOf() ignores frames from opening the window and
    // from earlier rows.
    const int from = r.drive()->frameCount();
    c.write(*this);

    // A snapshot made as soon as the write step returns, ahead of the wait for the message. The
    // frame has to be in the log by then.
    const QList<SimAccess> writes = writesOf(g, from);
    if (answered) {
        QTRY_VERIFY2_WITH_TIMEOUT(c.succeeded(*this), qPrintable(shown().join('\n')), kWait);
        QVERIFY2(!c.failed(*this), qPrintable(shown().join('\n')));
        const quint32 shift = quint32(qCountTrailingZeroBits(c.fieldMask));
        // Clears the field in the drive's word and puts the picked value in. For the parameter
        // table: 0x1001 & ~0xF0 = 0x1001, then 1 << 4 is added, which gives 0x1011.
        const quint32 expected = (g.value & ~c.fieldMask) | (c.picked << shift);
        // A single write is demanded, so a form may not send its own guess first and correct it
        // afterwards.
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().value, expected);
        QCOMPARE(r.drive()->value(g.axis, g.area, g.index), expected);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(c.failed(*this), qPrintable(shown().join('\n')), kWait);
        QVERIFY2(!c.succeeded(*this), qPrintable(shown().join('\n')));
        // It is not enough to refuse: some message must contain the field's name, so the user
        // learns which value is missing.
        QVERIFY2(!shown().filter(c.name).isEmpty(), qPrintable(shown().join('\n')));
        QVERIFY(shown().filter(QStringLiteral("成功")).isEmpty());
        // The log is checked besides the drive's value, because a write of the same number would
        // leave that value unchanged.
        QVERIFY(writes.isEmpty());
        QCOMPARE(r.drive()->value(g.axis, g.area, g.index), g.value);
    }
    // An edit made in the parameter table is kept with the register's cell, which lasts for the
    // whole run, while the other forms lose theirs when the window is deleted.
    if (form == QLatin1String("parameter table")) {
        // No edit left pending for the next row.
        if (PnPrmItem::editPending(cell))
            PnPrmItem::clearEdit(cell);
        cell->setRegState(0, cell->getRegState(0));
    }
}

void tst_UserChoices::windowShowsTheDriveWhenOpened_data()
{
    QTest::addColumn<QString>("window");
    for (const QString &name : showCases.keys())
        QTest::newRow(qPrintable(name)) << name;
}

void tst_UserChoices::windowShowsTheDriveWhenOpened()
{
    QFETCH(QString, window);
    const ShowCase c = showCases.value(window);
    // The monitor task runs: its round is the bound.
    QVERIFY(tasksteps::completed(tasks(), kMonitorTask, -1) >= 0);
    for (const Reg &g : c.values)
        r.drive()->setValue(g.axis, g.area, g.index, g.value);
    c.open(*this);
    bool shows = false;
    // The result is latched: once the window has shown the values, c.shows is not called again and
    // a later change does not undo it.
    tasksteps::pass(tasks(), kMonitorTask, -1, kMonitorRound, [&] { shows = shows || c.shows(*this); });
    // Lets updates still queued from the last step reach the widgets before the final look.
    QCoreApplication::processEvents();
    QVERIFY2(shows || c.shows(*this), qPrintable(shown().join('\n')));
    // Opening a window must not raise an error message. The list was emptied by init, so this
    // covers the time since the row began.
    QVERIFY2(shown().filter(QStringLiteral("错误")).isEmpty(), qPrintable(shown().join('\n')));
}

QTEST_MAIN(tst_UserChoices)
#include "tst_UserChoices.moc"
