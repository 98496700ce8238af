/*
 * Connects the parameter window's buttons, trees and menus to the device's parameter model and
 * turns what the user picks into lists of register cells to read or write. The cells carry the
 * state between the steps: index 0 holds the value and state of the last transfer, index 1 the
 * edited value. List transfers run in a ParamDldDelegate that lives only for the call, so control
 * comes back here after its dialog has closed. After such a write, writeEdits compares each cell
 * with what was asked and marks as pending again the edits that did not arrive.
 */
#include "functions/parameters/table/ParamTableFunc.h"

#include "app/api/AppTimer.h"
#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/PrmEditItem.h"
#include "device/model/RegisterRows.h"
#include "device/widgets/FormFields.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/parameters/PnPrmDelegate.h"
#include "functions/parameters/compare/ParamCompareFunc.h"
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "functions/parameters/dialogs/PnPrmOperatorWin.h"
#include "functions/parameters/table/ParamTableWin.h"
#include "functions/parameters/transfer/ParamDldDelegate.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "widgets/FilterWidget.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Settings key of the folder last used for saving; folder() reads it and rememberFolder() writes
// it.
const char kPathKey[] = "ZKPNPRM_PATH";
// Columns 0 to 2 describe the register and the axis values start here: with two axes, columns 3
// and 4 belong to A and B.
constexpr int kFirstAxisColumn = 3;
// Wide enough for an expandable row's id beside its branch mark.
constexpr int kIdColumnWidth = 110;

// Counts from 0: axis 0 gives A, axis 2 gives C.
QChar axisLetter(int axis)
{
    return QChar('A' + axis);
}

} // namespace

// The window, the write dialog and the compare helper are made first because the rest connects to
// their widgets. Without a device model the window still opens, with trees that have no model.
ParamTableFunc::ParamTableFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    ZKapi::IApplication *a = application();
    // Nothing to do on the tick.
    if (ZKTW::AppTimer *timer = a ? a->appTimer() : nullptr)
        disconnect(timer, nullptr, this, nullptr);
    DeviceModel *model = getDeviceModel();
    // Taken once: the menus and the column widths are laid out for this count. It is 0 without a
    // model, and the menus then hold just the entry for all axes.
    const int n = axisCount();

    m_compare = new ParamCompareFunc(deviceIndex, app);
    m_window = new ParamTableWin(mainWindow());
    m_writeDialog = new PnPrmOperatorWin(mainWindow());
    if (model)
        m_writeDialog->treeView()->setModel(model->importUserModel);
    m_writeDialog->treeView()->header()->setVisible(true);
    m_writeDialog->treeView()->setIndentation(10);

    // The number in each action's data tells the slots what was chosen: -1 for all axes, else the
    // axis index. Two axes give three actions with -1, 0 and 1.
    auto makeActions = [this, n](const QString &all, const QString &one, QList<QAction *> *out) {
        auto *first = new QAction(all, this);
        first->setData(-1);
        out->append(first);
        for (int i = 0; i < n; ++i) {
            auto *action = new QAction(one.arg(axisLetter(i)), this);
            action->setData(i);
            out->append(action);
        }
    };
    makeActions(tr("读取全部轴"), tr("读取%1轴"), &m_readActions);
    makeActions(tr("保存全部轴"), tr("保存%1轴"), &m_saveActions);
    ParamTableWin::setMenuActions(m_window->readButton, m_readActions);
    ParamTableWin::setMenuActions(m_window->saveButton, m_saveActions);
    // The slots find the axis through sender(), so they have to be reached from these actions'
    // signals; a plain call has no sender and returns at once.
    for (QAction *action : qAsConst(m_readActions))
        connect(action, &QAction::triggered, this, &ParamTableFunc::slot_readAll);
    for (QAction *action : qAsConst(m_saveActions))
        connect(action, &QAction::triggered, this, &ParamTableFunc::slot_saveFile);

    QTreeView *groups = m_window->groupView;
    QTreeView *params = m_window->paramView;
    if (model)
        groups->setModel(model->groupModel);
    connect(groups, &QTreeView::clicked, this, &ParamTableFunc::slot_GroupViewClicked);

    // Made without a parent, and a view does not take ownership of its delegate, so the destructor
    // deletes it.
    m_delegate = new PnPrmDelegate;
    if (model) {
        // The view shows the user model, which filters and sorts; its indexes must go through
        // mapToSource before an item of pnModel can be looked up.
        params->setModel(model->pnUserModel);
        model->addTreeView(model->pnUserModel, params);
    }
    connect(params, &QWidget::customContextMenuRequested, this, &ParamTableFunc::ShowContextMenu);
    // Widths can be set only for sections that exist, so this has to follow setModel.
    QHeaderView *header = params->header();
    header->resizeSection(0, kIdColumnWidth);
    header->resizeSection(1, 300);
    header->resizeSection(2, 80);
    for (int c = kFirstAxisColumn; c < kFirstAxisColumn + n; ++c)
        header->resizeSection(c, 200);
    // Four more columns follow the axes: with two axes these are columns 5 to 8.
    for (int c = n + 3; c <= n + 6; ++c)
        header->resizeSection(c, 100);
    params->setItemDelegate(m_delegate);

    if (model)
        model->pnUserModel->sort(0, Qt::AscendingOrder);
    // Matches the window's fold state, which starts as expanded; otherwise the first click on the
    // fold button would seem to do nothing.
    groups->expandAll();
    params->expandAll();

    connect(m_window->writeAction, &QAction::triggered, this, &ParamTableFunc::slot_writeOper);
    connect(m_window->defaultAction, &QAction::triggered, this, &ParamTableFunc::slot_writeDefalut);
    connect(m_window->importAction, &QAction::triggered, this, &ParamTableFunc::slot_loadFile);
    connect(m_window->filter, &FilterWidget::filterChanged, this, &ParamTableFunc::slot_textFilterChanged);
    connect(m_window->compareFactoryAction, &QAction::triggered, this, &ParamTableFunc::slot_compare0);
    connect(m_window->compareAxesAction, &QAction::triggered, this, &ParamTableFunc::slot_compare1);
    connect(m_window->compareFileAction, &QAction::triggered, this, &ParamTableFunc::slot_compare2);

    if (TaskManager *tasks = taskManager()) {
        // The cast gives null when task 0 is missing or of another type, and the read signal then
        // stays unconnected.
        m_watchTask = qobject_cast<WatchTask *>(tasks->getTask(0));
        if (m_watchTask)
            connect(this, &ParamTableFunc::signal_readParam, m_watchTask.data(), &WatchTask::slot_readParam);
    }

    // An unchecked box reports 0, so every other state turns the choice on.
    connect(m_writeDialog->onlyDifferentBox(), &QCheckBox::stateChanged, this,
            [this](int state) { setOnlyDifVisable(state != 0); });
    connect(m_writeDialog, &PnPrmOperatorWin::signal_fileWrite, this, &ParamTableFunc::writeAxisValue);

    // The window creates its buttons without icons; they get them here for the first time.
    refreshTheme();
}

// The window and the dialog also have the main window as parent; deleting them here takes them out
// of its children, so they are not deleted twice. The delegate goes after the view that uses it.
ParamTableFunc::~ParamTableFunc()
{
    delete m_window;
    delete m_writeDialog;
    delete m_delegate;
    delete m_compare;
}

// An unknown key gives a default-made entry, not an error.
S_FuncInfo ParamTableFunc::info()
{
    return g_FuncInfoMap.value(FuncName_UserParam);
}

QPointer<QWidget> ParamTableFunc::widget()
{
    return m_window;
}

// Gives 0 without a device model or servo model, so loops over the axes simply do not run.
int ParamTableFunc::axisCount() const
{
    const DeviceModel *model = getDeviceModel();
    return model && model->servoModel ? model->servoModel->getAxisNum() : 0;
}

// May be null; a window or dialog made with it then has no parent.
QWidget *ParamTableFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// Looked up afresh at each use instead of being kept. The result is null when the application, the
// device manager or the node is missing, so callers test it before use.
QPointer<CommuNode> ParamTableFunc::commuNode() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
}

TaskManager *ParamTableFunc::taskManager() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
}

// The constructor of the transfer runs the whole job behind its dialog and its destructor waits
// for the thread. When this returns the cells hold their final states, which writeEdits relies on.
// An empty list shows no dialog.
void ParamTableFunc::write(const QList<QPair<RegisterCell *, uint32_t>> &list)
{
    ParamDldDelegate transfer(mainWindow(), commuNode(), list);
}

// Works like write: on return each cell that was read has state 2, and one whose read failed has
// state 3.
void ParamTableFunc::read(const QList<RegisterCell *> &cells)
{
    ParamDldDelegate transfer(mainWindow(), commuNode(), cells);
}

// Sets all icons and button styles again from the current theme. It is also needed after each
// setDefaultAction on a tool button, because the button then takes over the icon of the action,
// and the read, save and compare actions have none.
void ParamTableFunc::refreshTheme()
{
    ZKapi::IApplication *a = application();
    auto icon = [a](const QString &key) { return a ? a->icon(key) : QIcon(); };
    m_window->unfoldIcon = icon(QStringLiteral("ParameterList/unfold"));
    m_window->foldIcon = icon(QStringLiteral("ParameterList/fold"));
    // Must follow the same rule as ParamTableWin::toggleFold, or the icon would flip on a theme
    // change. It goes to the action, and the fold button follows its default action.
    m_window->foldAction->setIcon(m_window->expanded ? m_window->unfoldIcon : m_window->foldIcon);
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QToolButton"), 12, 0);
    m_window->foldButton->setStyleSheet(sheet);
    for (auto it = m_window->iconButtons.cbegin(); it != m_window->iconButtons.cend(); ++it) {
        it.value()->setIcon(icon(it.key()));
        it.value()->setStyleSheet(sheet);
    }
    m_window->filter->setIcon(icon(QStringLiteral("ParameterList/Search")));
}

// A node of type 0 lifts the group filter; one of type 1 carries a group id in its user data,
// which is looked up in groupIndexMap for the indexes to show. Other types leave the filter as it
// is.
void ParamTableFunc::slot_GroupViewClicked(QModelIndex index)
{
    DeviceModel *model = getDeviceModel();
    LTreeItem *item = model ? model->groupModel->itemFromIndex(index) : nullptr;
    if (!item)
        return;
    if (item->type == 0) {
        model->pnUserModel->clearGroupIndexList();
    } else if (item->type == 1) {
        const int id = item->data(0, Qt::UserRole).toInt();
        model->pnUserModel->setGroupIndexList(model->groupIndexMap.value(id));
    }
    // Rows that a changed filter brings back come in collapsed, so the fold state is applied
    // again.
    m_window->applyFold();
}

// Builds the expression anew from the text, the case choice and the syntax of the filter box. The
// group filter is set separately and is not touched here.
void ParamTableFunc::slot_textFilterChanged()
{
    DeviceModel *model = getDeviceModel();
    if (!model)
        return;
    const FilterWidget *filter = m_window->filter;
    model->pnUserModel->setFilterExp(QRegExp(filter->text(), filter->caseSensitivity(), filter->patternSyntax()));
}

// Reads just the rows the table shows now, so the group and text filters also limit what is asked
// from the drive.
void ParamTableFunc::slot_readAll()
{
    auto *action = qobject_cast<QAction *>(sender());
    DeviceModel *model = getDeviceModel();
    if (!action || !model)
        return;
    // A plain click on the button repeats the axis chosen last.
    m_window->readButton->setDefaultAction(action);
    refreshTheme();
    const int axis = action->data().toInt();
    QList<RegisterCell *> cells;
    for (const QList<RegisterCell *> &row : model->pnUserModel->getVisibleCellLists()) {
        if (row.isEmpty())
            continue;
        if (axis < 0) {
            // A register common to all axes is one register: axis A's cell stands for it.
            if (row.first()->regDef().AxisCommon())
                cells.append(row.first());
            else
                cells.append(row);
        } else if (axis < row.size()) {
            // A row with fewer cells than this axis needs is skipped: for axis 1 and a row of one
            // cell, 1 < 1 is false.
            cells.append(row.at(axis));
        }
    }
    read(cells);
}

// Collects from the whole Pn area of the servo model, not from the visible rows, so edits hidden
// by a filter are written as well.
void ParamTableFunc::slot_writeOper()
{
    const DeviceModel *model = getDeviceModel();
    if (!model || !model->servoModel)
        return;
    // An entry still in its editor is written too.
    if (m_delegate && m_window)
        m_delegate->commitOpenEditor(m_window->paramView);
    QList<RegisterCell *> pending;
    const QMap<uint, QList<RegisterCell *>> pn = model->servoModel->getRegisterMap().value(RegArea_Pn);
    for (const QList<RegisterCell *> &cells : pn)
        for (RegisterCell *cell : cells)
            if (cell->getLastChangedMode() == 1 || PnPrmItem::editPending(cell))
                pending << cell;
    writeEdits(pending);
}

// Works in four steps: read the words still needed, refuse if some stay unknown, merge and write,
// then compare. The refusal comes before any edit is cleared, so after it all edits are still
// pending.
void ParamTableFunc::writeEdits(const QList<RegisterCell *> &pending)
{
    // A field edited in a register's sub-row goes over the drive's word as it is now: the
    // rest of a register never read is read first, and one still without a value stops the
    // write, naming the field.
    auto known = [](const RegisterCell *cell) {
        // These are ReadDone and WriteDone of ParamDldDelegate: after either, index 0 holds a word
        // that the drive has confirmed.
        const int state = cell->getRegState(0);
        return state == 2 || state == 4;
    };
    // A mask of all ones replaces the whole word, so such a cell needs no earlier value and is not
    // read.
    QList<RegisterCell *> unread;
    for (RegisterCell *cell : pending)
        if (PnPrmItem::editedBits(cell) != 0xFFFFFFFFu && !known(cell))
            unread << cell;
    const QPointer<CommuNode> node = commuNode();
    // Offline there is no read. The loop below asks known() again, so skipped and failed reads
    // both end up in the list of missing fields.
    if (!unread.isEmpty() && node && node->getCommuState() == CommuState_Online)
        node->ReadRegCellListBlock(unread, true, CommuIF::DFPriority_Normal, 5000);
    QStringList missing;
    for (RegisterCell *cell : qAsConst(unread))
        if (!known(cell))
            for (const QString &field : PnPrmItem::fieldNames(cell, PnPrmItem::editedBits(cell)))
                missing << tr("轴%1 %2").arg(QChar(QLatin1Char('A').unicode() + cell->getAxis())).arg(field);
    // One unknown field holds back the whole batch, including cells that could have been written.
    if (!missing.isEmpty()) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), FormFields::refusalText(missing));
        return;
    }
    QList<QPair<RegisterCell *, uint32_t>> list;
    QList<quint32> bits;
    for (RegisterCell *cell : pending) {
        // Taken before clearEdit drops the mark; bits runs parallel to list, so that the loop
        // after the write can restore it.
        const quint32 edited = PnPrmItem::editedBits(cell);
        // Bits outside the mask come from the drive's word, bits inside it from the edit. With
        // 0x1234 in the drive, 0x0050 edited and mask 0x00F0: 0x1204 | 0x0050 = 0x1254.
        const quint32 word = (cell->getRegValue(0) & ~edited) | (cell->getRegValue(1) & edited);
        list.append(qMakePair(cell, uint32_t(word)));
        bits << edited;
        // While it is written the row shows the transfer's outcome, not the edit.
        cell->setRegRawValue(1, word);
        PnPrmItem::clearEdit(cell);
    }
    // Returns when the transfer is over, so the states read below are final.
    write(list);
    // What the drive did not take stays the user's edit. A read that landed after the write
    // (the watch task's) shows the word as read: the drive holds it, so it was taken too.
    for (int i = 0; i < list.size(); ++i) {
        RegisterCell *cell = list.at(i).first;
        // A run that ended early leaves later cells untouched, with their old state and value. The
        // comparison with the word asked for is what tells them from written ones.
        const int state = cell->getRegState(0);
        if ((state == 4 || state == 2) && cell->getRegValue(0) == list.at(i).second)
            continue;
        // The saved mask goes back, so a later write again merges just these bits. It is set
        // before the state, as setting the state repaints the row.
        PnPrmItem::setEditPending(cell, bits.at(i));
        cell->setRegState(1, 6);
    }
}

void ParamTableFunc::slot_writeDefalut()
{
    // The dialog gets a pointer to this list, so the list must outlive it.
    QList<int> axes;
    auto *dialog = new AxisOperChooseDialog(axisCount(), &axes, mainWindow());
    const int result = ZKapi::Dialogs::exec(dialog);
    dialog->deleteLater();
    if (result == QDialog::Rejected)
        return;
    if (ZKapi::Dialogs::question(m_window, tr("执行确认"), tr("执行前将会停止正在运行的任务，是否理解执行"),
                                 QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    TaskManager *tasks = taskManager();
    // Stopping comes after the confirmation, so a user who backs out loses no running task.
    // Nothing here starts the tasks again.
    if (tasks)
        tasks->stopAllTask(true);
    bool allDone = true;
    // A failed axis does not stop the others, but a single failure is enough for the error message
    // at the end. Without a task manager each axis counts as failed.
    for (int axis : qAsConst(axes)) {
        if (!tasks || !tasks->userParamInit(axis))
            allDone = false;
    }
    ZKapi::Dialogs::information(m_window, tr("结果"),
                                allDone ? tr("用户参数初始化执行完毕!") : tr("用户参数初始化执行错误!"));
}

void ParamTableFunc::slot_loadFile()
{
    m_compare->loadUserParamFile();
}

// Makes the chosen compare the button's default, so that a plain click repeats it. Called from
// code there is no sender, and the button stays as it was.
void ParamTableFunc::slot_compare0()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        m_window->compareButton->setDefaultAction(action);
    refreshTheme();
    m_compare->compareFactoryParam();
}

void ParamTableFunc::slot_compare1()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        m_window->compareButton->setDefaultAction(action);
    refreshTheme();
    m_compare->compareAxisParam();
}

void ParamTableFunc::slot_compare2()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        m_window->compareButton->setDefaultAction(action);
    refreshTheme();
    m_compare->compareParamFiles();
}

// Gives the remembered folder, or the desktop when nothing is stored or there are no settings.
// Whether the folder still exists is not checked here.
QString ParamTableFunc::folder() const
{
    ZKapi::IApplication *a = application();
    QSettings *settings = a ? a->settings() : nullptr;
    const QString stored = settings ? settings->value(QLatin1String(kPathKey)).toString() : QString();
    return stored.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : stored;
}

// Keeps the directory alone: for C:/data/a.zkpnprm it stores C:/data.
void ParamTableFunc::rememberFolder(const QString &fileName)
{
    ZKapi::IApplication *a = application();
    if (QSettings *settings = a ? a->settings() : nullptr)
        settings->setValue(QLatin1String(kPathKey), QFileInfo(fileName).absolutePath());
}

void ParamTableFunc::slot_saveFile()
{
    auto *action = qobject_cast<QAction *>(sender());
    DeviceModel *model = getDeviceModel();
    if (!action || !model)
        return;
    m_window->saveButton->setDefaultAction(action);
    refreshTheme();
    const int axis = action->data().toInt();
    // The letters go into the proposed file name: with two axes, all gives PnFile_AB and axis 1
    // gives PnFile_B.
    QString letters;
    if (axis < 0) {
        for (int i = 0; i < axisCount(); ++i)
            letters += axisLetter(i);
    } else {
        letters = axisLetter(axis);
    }
    // A folder that is gone (no desktop folder) would leave the dialog in the working folder.
    const QString fileName = ZKapi::Dialogs::getSaveFileName(
        mainWindow(), tr("导出Pn参数文件"), ZKapi::Dialogs::startPath(folder(), QStringLiteral("PnFile_") + letters),
        tr("ZEVOPn参数文件 (*.zkpnprm)"));
    // Cancelling leaves the remembered folder as it was.
    if (fileName.isEmpty())
        return;
    // saveParamFile writes the file and returns the text to show, so the message box opens after
    // the saving is done. An axis of -1 is passed on as it is.
    ZKapi::Dialogs::information(mainWindow(), tr("导出结果"), model->saveParamFile(fileName, axis));
    rememberFolder(fileName);
}

void ParamTableFunc::setOnlyDifVisable(bool isVisable)
{
    if (DeviceModel *model = getDeviceModel())
        model->importUserModel->setOnlyDifferent(isVisable);
}

void ParamTableFunc::writeAxisValue(bool isEEPROM)
{
    // Both buttons write through the EEPROM address, as every batch write does.
    Q_UNUSED(isEEPROM)
    const DeviceModel *model = getDeviceModel();
    if (!model)
        return;
    // Gathers the write lists of all imported rows, whatever the write dialog shows at the moment,
    // into one transfer. The words go out as the rows give them, without the merging that
    // writeEdits does.
    QList<QPair<RegisterCell *, uint32_t>> list;
    for (const PrmEditItem *row : model->editItemMap)
        list.append(row->getWriteList());
    write(list);
}

// The position is in the coordinates of the view's viewport, which is what indexAt expects.
void ParamTableFunc::ShowContextMenu(QPoint pos)
{
    const DeviceModel *model = getDeviceModel();
    const QModelIndex index = m_window->paramView->indexAt(pos);
    if (!model || !index.isValid())
        return;
    const QModelIndex source = model->pnUserModel->mapToSource(index);
    // Stays null when the clicked item leads to no register row; the cell list is then empty and
    // no menu opens.
    auto *row = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(model->pnModel->itemFromIndex(source)));
    const QList<RegisterCell *> cells = row ? row->getCellList() : QList<RegisterCell *>();
    if (cells.isEmpty())
        return;
    // With two axes, column 4 gives cell 1, the one of axis B; columns 0 to 2 open the properties
    // and columns from 5 on do nothing.
    const int column = index.column();
    if (column >= kFirstAxisColumn && column < kFirstAxisColumn + cells.size())
        showCellMenu(cells.at(column - kFirstAxisColumn));
    else if (column < kFirstAxisColumn)
        showProperties(cells.first());
}

void ParamTableFunc::showCellMenu(RegisterCell *cell)
{
    auto *menu = new QMenu(m_window);
    QAction *readEeprom = menu->addAction(tr("读EEPROM"));
    QAction *writeEeprom = menu->addAction(tr("写EEPROM"));
    QAction *cancelEdit = menu->addAction(tr("取消编辑"));
    QMenu *history = menu->addMenu(tr("历史数值"));
    // Runs from the highest history index down to 0. Each entry carries its value as data, which
    // the last branch below reads back.
    for (int i = cell->getHistorySize() - 1; i >= 0; --i) {
        const RegValueCell entry = cell->getHistory(i);
        history->addAction(entry.getRegText())->setData(entry.getRegValue());
    }
    // Offered under the same condition by which slot_writeOper picks the cells to write.
    writeEeprom->setVisible(cell->getLastChangedMode() == 1 || PnPrmItem::editPending(cell));
    QAction *chosen = menu->exec(QCursor::pos());
    // Deletion waits for the event loop, so the chosen action can still be read below.
    menu->deleteLater();
    history->deleteLater();
    if (!chosen)
        return;
    if (chosen == readEeprom) {
        // Goes straight to the node, without the progress dialog that the list reads use.
        if (const QPointer<CommuNode> node = commuNode())
            node->ReadRegCellList({cell}, true, CommuIF::DFPriority_Normal, 5000);
    } else if (chosen == writeEeprom) {
        // The same path as the batch write, so a single cell also gets the merge, the check for
        // unknown fields and the mark when the write fails.
        writeEdits({cell});
    } else if (chosen == cancelEdit) {
        PnPrmItem::clearEdit(cell);
        cell->setRegState(0, cell->getRegState(0));
    } else {
        bool ok = false;
        const uint value = chosen->data().toUInt(&ok);
        if (!ok)
            return;
        // The value first: the state change repaints the row, which should show it.
        cell->setRegRawValue(1, value);
        // A history value replaces the whole register: with all bits in the mask, writeEdits sends
        // exactly this value and needs no read first.
        PnPrmItem::setEditPending(cell, 0xFFFFFFFFu);
        cell->setRegState(1, 6);
    }
}

// Lists the register's definition, not its value, so one cell stands for all axes of the row.
void ParamTableFunc::showProperties(RegisterCell *cell)
{
    const S_RegDef def = cell->getRegDef();
    const QPointer<CommuNode> node = commuNode();
    // The access level depends on the bus type; without a node it is worked out for bus type 0.
    const int busType = node ? node->getServoBaseInfo().busType : 0;
    // Picks one flag out of the descriptor: 0x48 has bits 3 and 6 set, so the register shows 1 for
    // common to all axes and for read-only, and 0 for bits 4 and 5.
    auto bit = [&def](int n) { return (def.descriptor >> n) & 1u; };
    // In base 16 a negative number is printed as its 64-bit pattern: -1 gives sixteen F digits.
    auto hex = [](qint64 v) { return QString::number(v, 16).toUpper(); };
    QString text;
    auto line = [&text](const QString &l) { text += l + QLatin1Char('\n'); };
    line(tr("索引：0x%1 ").arg(QString::number(def.RegNumber, 16).toUpper()));
    line(tr("名称：%1 ").arg(def.Names.getName()));
    line(tr("分组号：%1 ").arg(def.Group));
    line(tr("用户等级：%1 ").arg(def.accessLevelOf(busType)));
    line(tr("轴共用：%1 ").arg(bit(3)));
    line(tr("复位生效：%1 ").arg(bit(4)));
    line(tr("有符号：%1 ").arg(bit(5)));
    line(tr("只读：%1 ").arg(bit(6)));
    line(tr("格式：%1 ").arg(def.DisplayFormate()));
    line(tr("小数点位置：%1 ").arg(def.Decimals()));
    line(tr("数据长度：%1 ").arg(def.DataLength()));
    line(tr("队列长度：%1 ").arg(def.NumOfArray));
    line(tr("下限：0x%1 ").arg(hex(def.LowerLimit)));
    line(tr("上限：0x%1 ").arg(hex(def.UpperLimit)));

    QDialog dialog(m_window);
    dialog.setWindowTitle(tr("参数属性"));
    dialog.resize(400, 400);
    auto *layout = new QVBoxLayout(&dialog);
    auto *browser = new QTextBrowser(&dialog);
    // Set as plain text so that a name with angle brackets is not taken for markup.
    browser->setPlainText(text);
    layout->addWidget(browser);
    ZKapi::Dialogs::exec(&dialog);
}

// Reacts to the application options alone, since the theme is what matters here: first the
// buttons, then the colours of the rows.
void ParamTableFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    refreshTheme();
    const DeviceModel *model = getDeviceModel();
    if (!model)
        return;
    PnPrmUserModel *rows = model->pnUserModel;
    for (int r = 0; r < rows->rowCount(); ++r) {
        // The rows are walked in the order shown, but the items belong to the source model, so
        // each index is mapped first.
        const QModelIndex source = rows->mapToSource(rows->index(r, 0));
        auto *row = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(model->pnModel->itemFromIndex(source)));
        if (!row)
            break;
        row->reflashColor();
    }
}

// Needs no work: the connection state is asked for at the moment of a write.
void ParamTableFunc::slot_commuStateChanged(int)
{
}

// Stays empty because the constructor disconnects the application timer from this object.
void ParamTableFunc::slot_appTimeout(int)
{
}
