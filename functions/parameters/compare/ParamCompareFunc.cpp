/*
 * Compares parameter values in four ways: drive with file, file with file, drive with factory
 * defaults, and the drive's axes with each other. Each entry method fills m_data in one of three
 * modes (pair, reference, axis) and passes it to show(), which rebuilds the model and opens the
 * window. The write buttons work from the same m_data, so its mode and values must match what is
 * displayed. Values travel as uint variants and missing ones as a text, and appendWrite() uses
 * that difference to keep gaps out of a write.
 */
#include "functions/parameters/compare/ParamCompareFunc.h"

#include "app/api/AppTimer.h"
#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "device/model/DeviceModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/parameters/compare/ParamCompareWin.h"
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "functions/parameters/transfer/ParamDldDelegate.h"

#include <QCheckBox>
#include <QDebug>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTreeView>

namespace {

// Settings key of the folder that the last successfully read parameter file came from.
const char kPathKey[] = "ZKPNPRM_PATH";

// Axis numbers start at 0: axis 0 gives A, axis 2 gives C.
QChar axisLetter(int axis)
{
    return QChar('A' + axis);
}

QStringList fixedHeaders()
{
    return {ParamCompareFunc::tr("索引"), ParamCompareFunc::tr("名称"), ParamCompareFunc::tr("单位")};
}

// The value at `position`, or the no-value text where the list is too short.
QVariant valueAt(const QList<int> &values, int position)
{
    if (position < 0 || position >= values.size())
        return pnCompareNullText();
    // The uint type matters: appendWrite() accepts nothing else. A stored -1 becomes 4294967295,
    // the same 32 bits.
    return QVariant(uint(values.at(position)));
}

// Later cells with the same index win, as the file is read from first to last.
QMap<int, QList<int>> cellsByIndex(const JSON_PN_PARAM_FILE &file)
{
    QMap<int, QList<int>> cells;
    for (const JSON_PN_CELL &cell : file.cellList)
        cells.insert(cell.index, cell.valueList);
    return cells;
}

} // namespace

ParamCompareFunc::ParamCompareFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    // Nothing to do on the tick.
    if (ZKTW::AppTimer *timer = application() ? application()->appTimer() : nullptr)
        disconnect(timer, nullptr, this, nullptr);
    if (ServoModel *servo = servoModel())
        m_axisCount = servo->getAxisNum();

    m_window = new ParamCompareWin;
    m_window->treeView->setIndentation(10);
    m_delegate = new PnCompDelegate(this);
    const DeviceModel *model = getDeviceModel();
    // Without a device model the compare model gets an empty set of register definitions.
    m_model = new PnCompareModel(model ? model->getDatabaseEntry().PnRegDef : QMap<quint32, S_RegDef>());
    m_window->treeView->setModel(m_model);
    m_window->treeView->setItemDelegate(m_delegate);

    // Checkable makes clicked() carry the new state, so one button serves for both expanding and
    // collapsing.
    m_window->pushButton_expand_all->setCheckable(true);
    connect(m_window->pushButton_expand_all, &QPushButton::clicked, this, [this](bool pressed) {
        if (pressed)
            m_window->treeView->expandAll();
        else
            m_window->treeView->collapseAll();
    });
    connect(m_window->pushButton_write_left, &QPushButton::clicked, this, &ParamCompareFunc::writeLeft);
    connect(m_window->pushButton_write_right, &QPushButton::clicked, this, &ParamCompareFunc::writeRight);
    // clicked() reports the user's clicks only; show() applies the box's state by itself for new
    // rows.
    connect(m_window->checkBox_dif_visable, &QCheckBox::clicked, this, &ParamCompareFunc::hideEqualRows);
}

ParamCompareFunc::~ParamCompareFunc()
{
    // The window goes first, so its tree view never outlives the model it displays.
    delete m_window;
    delete m_model;
}

QPointer<QWidget> ParamCompareFunc::widget()
{
    return m_window;
}

ServoModel *ParamCompareFunc::servoModel() const
{
    const DeviceModel *model = getDeviceModel();
    return model ? model->servoModel.data() : nullptr;
}

QWidget *ParamCompareFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// The dialog gets the caller's list to put the choice in; the list counts only when this returns
// true.
bool ParamCompareFunc::chooseAxes(QList<int> *axes)
{
    auto *dialog = new AxisOperChooseDialog(m_axisCount, axes, mainWindow());
    const int result = ZKapi::Dialogs::exec(dialog);
    dialog->deleteLater();
    return result != QDialog::Rejected;
}

// Returns false both when the user cancels and when the file cannot be read, but shows a message
// only for the latter, so callers just return.
bool ParamCompareFunc::readParamFile(const QString &caption, JSON_PN_PARAM_FILE &file)
{
    ZKapi::IApplication *a = application();
    QSettings *settings = a ? a->settings() : nullptr;
    QString folder = settings ? settings->value(QLatin1String(kPathKey)).toString() : QString();
    // Used on the first run, when no folder is stored yet, and when there are no settings.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString fileName = ZKapi::Dialogs::getOpenFileName(mainWindow(), caption, ZKapi::Dialogs::startPath(folder),
                                                             tr("ZEVOPn参数文件 (*.zkpnprm)"));
    if (fileName.isEmpty())
        return false;
    const QString error = DeviceModel::readParamFile(fileName, file);
    if (!error.isEmpty()) {
        ZKapi::Dialogs::information(mainWindow(), tr("导入结果"), error);
        return false;
    }
    // Stored only after a successful read, so a cancelled or failed import leaves the remembered
    // folder as it was.
    if (settings)
        settings->setValue(QLatin1String(kPathKey), QFileInfo(fileName).absolutePath());
    return true;
}

void ParamCompareFunc::loadUserParamFile()
{
    JSON_PN_PARAM_FILE file;
    if (!readParamFile(tr("选择Pn参数文件"), file))
        return;
    const int n = file.getAxisNum();
    const int c = m_axisCount;
    // On a drive with three axes a file with one or three axes passes, and one with two is
    // refused.
    if (n != 1 && n != c) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"),
                                 tr("单轴文件可导入任意轴数驱动器 多轴文件只能导入相同轴数驱动器\n"
                                    "                                    当前轴数：%1   文件轴数：%2")
                                     .arg(c)
                                     .arg(n));
        return;
    }
    m_data.clear();
    const QMap<int, QList<int>> fileCells = cellsByIndex(file);
    const DeviceModel *model = getDeviceModel();
    const QList<JSON_PN_CELL> current = model ? model->getParamCells(-1) : QList<JSON_PN_CELL>();

    // One file value per register against several axes: the user picks the axes, and each gets a
    // column beside the single file column. A drive with one axis takes the pair layout below
    // instead.
    if (c > 1 && n == 1) {
        QList<int> axes;
        if (!chooseAxes(&axes))
            return;
        m_data.mode = PnCompare_Ref;
        m_data.refAxes = axes;
        m_data.refHeaders = fixedHeaders();
        for (int axis : qAsConst(axes))
            m_data.refHeaders << tr("当前值_轴") + axisLetter(axis);
        m_data.refHeaders << tr("文件值");
        for (const JSON_PN_CELL &cell : current) {
            S_PnCompareRef ref;
            // A cell's values lie in axis order, so the axis number is also the position in the
            // list.
            for (int axis : qAsConst(axes))
                ref.axisValues << valueAt(cell.valueList, axis);
            // An index the file lacks yields an empty list here, and valueAt() turns that into the
            // no-value text.
            ref.refValue = valueAt(fileCells.value(cell.index), 0);
            m_data.refMap.insert(uint(cell.index), ref);
        }
    } else {
        m_data.mode = PnCompare_Pair;
        m_data.pairHeaders = fixedHeaders();
        for (int i = 0; i < c; ++i)
            m_data.pairHeaders << tr("当前值_轴") + axisLetter(i) << tr("文件值_轴") + axisLetter(i);
        // The drive's registers decide the rows; an index found only in the file is not displayed
        // and so is not written either.
        for (const JSON_PN_CELL &cell : current) {
            S_PnComparePair pair;
            const auto match = fileCells.constFind(cell.index);
            for (int i = 0; i < c; ++i) {
                pair.leftValues << valueAt(cell.valueList, i);
                pair.rightValues << (match != fileCells.cend() ? valueAt(match.value(), i)
                                                               : QVariant(pnCompareNullText()));
            }
            m_data.pairMap.insert(uint(cell.index), pair);
        }
    }
    show(Shown::DriveFile, tr("当前值"), file.headerText());
}

void ParamCompareFunc::compareParamFiles()
{
    JSON_PN_PARAM_FILE first;
    JSON_PN_PARAM_FILE second;
    // The second file is asked for only when the first one was read.
    if (!readParamFile(tr("导入第一个对比文件"), first) || !readParamFile(tr("导入第二个对比文件"), second))
        return;
    const int n = first.getAxisNum();
    if (n != second.getAxisNum()) {
        ZKapi::Dialogs::information(m_window, tr("错误"), tr("暂不支持不同轴数的文件之间的对比！"));
        return;
    }
    m_data.clear();
    m_data.mode = PnCompare_Pair;
    m_data.pairHeaders = fixedHeaders();
    for (int i = 0; i < n; ++i)
        m_data.pairHeaders << tr("左值_轴") + axisLetter(i) << tr("右值_轴") + axisLetter(i);
    const QMap<int, QList<int>> secondCells = cellsByIndex(second);
    // The first file decides the rows, so an index found only in the second does not appear. A
    // repeated index replaces its earlier row, which matches the rule for the second file.
    for (const JSON_PN_CELL &cell : qAsConst(first.cellList)) {
        S_PnComparePair pair;
        const auto match = secondCells.constFind(cell.index);
        for (int i = 0; i < n; ++i) {
            pair.leftValues << valueAt(cell.valueList, i);
            pair.rightValues << (match != secondCells.cend() ? valueAt(match.value(), i)
                                                              : QVariant(pnCompareNullText()));
        }
        m_data.pairMap.insert(uint(cell.index), pair);
    }
    show(Shown::TwoFiles, first.headerText(), second.headerText());
}

// The axes are chosen before m_data is cleared, so cancelling leaves the previous comparison's
// data in place.
void ParamCompareFunc::compareFactoryParam()
{
    QList<int> axes;
    if (!chooseAxes(&axes))
        return;
    m_data.clear();
    m_data.mode = PnCompare_Ref;
    m_data.refAxes = axes;
    m_data.refHeaders = fixedHeaders();
    for (int axis : qAsConst(axes))
        m_data.refHeaders << tr("当前值_轴") + axisLetter(axis);
    m_data.refHeaders << tr("出厂值");
    const DeviceModel *model = getDeviceModel();
    const QList<JSON_PN_CELL> current = model ? model->getParamCells(-1) : QList<JSON_PN_CELL>();
    for (const JSON_PN_CELL &cell : current) {
        S_PnCompareRef ref;
        for (int axis : qAsConst(axes))
            ref.axisValues << valueAt(cell.valueList, axis);
        // model is not null here: without it the list is empty and the loop does not run. The
        // casts give the default the uint type that a later write requires.
        ref.refValue = QVariant(uint(quint32(model->getRegDef(RegArea_Pn, uint(cell.index)).Default)));
        m_data.refMap.insert(uint(cell.index), ref);
    }
    show(Shown::Factory, QString(), QString());
}

// This mode compares the drive with itself, so there is no side to write from: show() hides both
// write buttons and the write methods return early.
void ParamCompareFunc::compareAxisParam()
{
    const DeviceModel *model = getDeviceModel();
    const QList<JSON_PN_CELL> current = model ? model->getParamCells(-1) : QList<JSON_PN_CELL>();
    m_data.clear();
    m_data.mode = PnCompare_Axis;
    m_data.axisHeaders = fixedHeaders();
    for (int i = 0; i < m_axisCount; ++i)
        m_data.axisHeaders << tr("当前值_轴") + axisLetter(i);
    for (const JSON_PN_CELL &cell : current)
        m_data.axisMap.insert(uint(cell.index), cell.valueList);
    show(Shown::Axes, QString(), QString());
}

// Common end of the four comparisons; m_data must be complete on entry. The kind decides what is
// visible: two files show both write buttons and both messages, a drive with a file only the right
// ones, factory values only the right button, and axes none of them.
void ParamCompareFunc::show(Shown kind, const QString &leftText, const QString &rightText)
{
    // The window and model are reused between comparisons, so the old rows are removed before the
    // new ones are built.
    m_model->clearRows();
    m_model->buildCompare(m_data);
    QHeaderView *header = m_window->treeView->header();
    const int widths[] = {80, 180, 80};
    for (int c = 0; c < 3; ++c)
        header->resizeSection(c, widths[c]);

    m_window->textEdit_left_msg->setPlainText(leftText);
    m_window->textEdit_right_msg->setPlainText(rightText);
    m_window->pushButton_write_left->setVisible(kind == Shown::TwoFiles);
    m_window->pushButton_write_right->setVisible(kind != Shown::Axes);
    m_window->groupBox_msg_left->setVisible(kind == Shown::TwoFiles);
    m_window->groupBox_msg_right->setVisible(kind == Shown::DriveFile || kind == Shown::TwoFiles);
    // The check box keeps its state from the last comparison and has to be applied to the rebuilt
    // rows.
    hideEqualRows(m_window->checkBox_dif_visable->isChecked());
    ZKapi::Dialogs::exec(m_window);
}

// Works in both directions: with hide false the same top-level rows are shown again. Rows with
// differences are not touched.
void ParamCompareFunc::hideEqualRows(bool hide)
{
    for (int row : m_model->equalRows())
        m_window->treeView->setRowHidden(row, QModelIndex(), hide);
}

// Adds one register write to the list. A value that is not a uint, such as the no-value text, or a
// register without a cell is logged under the handler's name and skipped, so one gap does not stop
// the remaining writes.
void ParamCompareFunc::appendWrite(QList<QPair<RegisterCell *, uint32_t>> &list, int axis, uint index,
                                   const QVariant &value, const char *handler) const
{
    ServoModel *servo = servoModel();
    RegisterCell *cell = servo && axis >= 0 ? servo->getRegisterCell(quint8(axis), RegArea_Pn, index) : nullptr;
    if (!cell || value.userType() != QMetaType::UInt) {
        qDebug() << handler << "ERROR!";
        return;
    }
    list.append(qMakePair(cell, uint32_t(value.toUInt())));
}

// Resolves the node at the moment of writing; with no application or device manager it is null.
// The list is handed on even when it is empty, and the transfer object lives only as long as this
// call.
void ParamCompareFunc::writePairs(const QList<QPair<RegisterCell *, uint32_t>> &list)
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    ParamDldDelegate transfer(mainWindow(), node, list);
}

void ParamCompareFunc::writeLeft()
{
    // Only pair mode has left values to write; the reference and axis modes keep theirs in other
    // maps.
    if (m_data.mode != PnCompare_Pair)
        return;
    QList<QPair<RegisterCell *, uint32_t>> list;
    for (auto it = m_data.pairMap.cbegin(); it != m_data.pairMap.cend(); ++it) {
        // The position in the value list serves as the target axis, so the first value goes to
        // axis 0.
        for (int i = 0; i < it.value().leftValues.size(); ++i)
            appendWrite(list, i, it.key(), it.value().leftValues.at(i), "ParamCompareFunc::writeLeft");
    }
    writePairs(list);
}

// Writes the right-hand side to the drive: the file's values in pair mode, the file or factory
// value in reference mode.
void ParamCompareFunc::writeRight()
{
    QList<QPair<RegisterCell *, uint32_t>> list;
    if (m_data.mode == PnCompare_Pair) {
        for (auto it = m_data.pairMap.cbegin(); it != m_data.pairMap.cend(); ++it) {
            for (int i = 0; i < it.value().rightValues.size(); ++i)
                appendWrite(list, i, it.key(), it.value().rightValues.at(i), "ParamCompareFunc::writeRight");
        }
    } else if (m_data.mode == PnCompare_Ref) {
        for (auto it = m_data.refMap.cbegin(); it != m_data.refMap.cend(); ++it) {
            // The one reference value goes to each chosen axis: with axes 0 and 2 selected, every
            // register adds up to two writes. Axes left out of the choice stay unchanged.
            for (int axis : qAsConst(m_data.refAxes))
                appendWrite(list, axis, it.key(), it.value().refValue, "ParamCompareFunc::writeRight");
        }
    } else {
        return;
    }
    writePairs(list);
}
