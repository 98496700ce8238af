/*
 * Builds the drive information page and fills its rows from register cells that are looked up
 * once, in the constructor. Small integer keys tie the parts together: a key selects cells in
 * m_readMap and a row in one of the two trees. A refresh queues a read for each mapped cell, notes
 * the unanswered ones in m_unread, stores the good answers in the cells, and lets fillRows turn
 * cells into text. The serial number and the version words come from the node's identity record
 * instead, and the drive type is derived from the model text. The raw register tree runs
 * separately, over the device's own model and a signal to the watch task.
 */
#include "functions/monitor/info/DeviceInfoFunc.h"

#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/RegisterRows.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/DeviceParts.h"
#include "tasks/monitor/WatchTask.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The key does double duty: it groups the cells in m_readMap and names the tree row that shows
// them, so changing one means changing the captions and fillRows too.
struct ReadKey
{
    int key;
    int area;
    uint index;
};

// Keys 1, 2, 4 are read on axis 0 only; keys 10-17 on every axis.
const ReadKey kDriveKeys[] = {{1, RegArea_Info, 0x800}, {2, RegArea_Pn, 0xE12}, {4, RegArea_Info, 0x005}};
// The order in this table does not set the read order: m_readMap sorts by key.
const ReadKey kMotorKeys[] = {{10, RegArea_Info, 0x811}, {11, RegArea_Info, 0x81C}, {12, RegArea_Pn, 0xF02},
                              {13, RegArea_Pn, 0xF09},   {14, RegArea_Pn, 0xF05},   {15, RegArea_Pn, 0xF07},
                              {16, RegArea_Info, 0x825}, {17, RegArea_Info, 0x00D}};

// The position is the row key, 0 to 9. Keys 0 and 3 to 9 have no entry in kDriveKeys because their
// text comes from elsewhere.
const char *const kDriveCaptions[] = {"设备唯一序列号", "型号", "功率[W]", "驱动器类型", "主机程序(core1)版本",
                                      "从机程序(core2)版本", "Boot版本", "Prm版本", "Ecat Xml版本", "Ecat ESC版本"};
// The position is the row key minus 10, so key 13 takes the fourth caption, the rated current.
const char *const kMotorCaptions[] = {"电机型号", "电机序列号", "电机功率[W]", "电机额定电流[A]",
                                      "电机额定转速[rpm]", "电机额定扭矩[N·m]", "编码器型号", "编码器分辨率"};

// Six significant digits without trailing zeros: 0.75 gives "0.75" and 3000.0 gives "3000".
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

// The order matters: the widgets come first, then the cell map, then the rows, and the first
// refresh last, since it uses all three.
DeviceInfoFunc::DeviceInfoFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    leaveTick(); // its tick slot does nothing
    m_topWidget = new QWidget;
    setupUi();
    toolButton_readAll->setText(tr("刷新全部设备信息"));
    toolButton_readAll->setToolTip(tr("刷新全部设备信息"));
    toolButton_readAll->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(toolButton_readAll, &QToolButton::clicked, this, &DeviceInfoFunc::slot_readInfo);

    ZKapi::IApplication *a = application();
    if (WatchTask *watch = DeviceParts::watchTask(this))
        connect(this, &DeviceInfoFunc::signal_readParam, watch, &WatchTask::slot_readParam);

    DeviceModel *model = getDeviceModel();
    label_jsonVersion->setText(tr("当前数据库版本: 0x%1").arg(model ? model->getDatabaseEntry().header.Version : QString()));

    ServoModel *servo = model ? model->servoModel.data() : nullptr;
    // Without a servo model the count stays 0: the motor tree then has only its name column and
    // the per-axis loops do nothing.
    m_axisCount = servo ? servo->getAxisNum() : 0;
    if (servo) {
        // A register the database lacks has no cell and is left out.
        for (const ReadKey &k : kDriveKeys)
            if (RegisterCell *cell = servo->getRegisterCell(0, k.area, k.index))
                m_readMap.insert(k.key, cell);
        // Highest axis first: values(key) then lists axis 0 first.
        for (int axis = m_axisCount - 1; axis >= 0; --axis)
            for (const ReadKey &k : kMotorKeys)
                if (RegisterCell *cell = servo->getRegisterCell(quint8(axis), k.area, k.index))
                    m_readMap.insert(k.key, cell);
    }

    treeWidget_servo->setColumnCount(2);
    treeWidget_servo->setHeaderLabels({tr("名称"), tr("值")});
    // Every key from 0 to 9 gets a row, even when its register has no cell, so the later lookups
    // in m_driveItems for these keys never yield null.
    for (int key = 0; key < 10; ++key) {
        auto *item = new QTreeWidgetItem(treeWidget_servo, QStringList{tr(kDriveCaptions[key])});
        m_driveItems.insert(key, item);
    }
    // Axis 0 is headed "轴A" and axis 2 "轴C"; column 0 holds the names, so an axis sits in column
    // axis + 1.
    QStringList motorHeaders{tr("名称")};
    for (int axis = 0; axis < m_axisCount; ++axis)
        motorHeaders << tr("轴%1").arg(QChar(ushort('A' + axis)));
    treeWidget_motor->setColumnCount(m_axisCount + 1);
    treeWidget_motor->setHeaderLabels(motorHeaders);
    for (int axis = 1; axis <= m_axisCount; ++axis)
        treeWidget_motor->setColumnWidth(axis, 200);
    for (int key = 10; key < 18; ++key) {
        auto *item = new QTreeWidgetItem(treeWidget_motor, QStringList{tr(kMotorCaptions[key - 10])});
        m_motorItems.insert(key, item);
    }

    // The level is looked at once here for the visibility, while slot_readInfo checks it again at
    // each refresh before asking for the raw registers.
    groupBox_info->setVisible(a && a->userLevel() == 4);
    if (model && model->infoUserModel) {
        treeView->setModel(model->infoUserModel);
        model->addTreeView(model->infoUserModel, treeView);
    }
    // Set after the model, because a header without sections ignores widths and hiding. Column 2
    // is given its width before it is hidden and gets it back if it is shown.
    treeView->setColumnWidth(1, 300);
    treeView->setColumnWidth(2, 200);
    treeView->setColumnHidden(2, true);
    treeWidget_servo->setColumnWidth(0, 250);
    treeWidget_motor->setColumnWidth(0, 250);
    // A stretched last section would take all the leftover width and override the widths set for
    // the last columns.
    for (QHeaderView *header : {treeWidget_servo->header(), treeWidget_motor->header(), treeView->header()})
        header->setStretchLastSection(false);

    updateButtonStyle();
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    // On a link that is already up no state change may follow, so the page reads now; this blocks
    // the constructor as any refresh does.
    if (node && node->getCommuState() == CommuState_Online)
        slot_readInfo();
}

// Deleting the top widget deletes the whole form through Qt parenting. The raw information model
// is not the view's property and stays, as do the cells.
DeviceInfoFunc::~DeviceInfoFunc()
{
    delete m_topWidget;
}

void DeviceInfoFunc::setupUi()
{
    QWidget *form = m_topWidget;
    form->setObjectName(QStringLiteral("DeviceInfoFunc"));
    form->resize(1224, 864);
    form->setWindowTitle(tr("设备信息"));
    auto *grid = new QGridLayout(form);
    toolButton_readAll = new QToolButton(form);
    toolButton_readAll->setObjectName(QStringLiteral("toolButton_readAll"));
    // Only the height is fixed: a minimum width of its own let a narrow dock squeeze the
    // caption to "...".
    toolButton_readAll->setMinimumHeight(30);
    toolButton_readAll->setIcon(QIcon(QStringLiteral(":/ParameterList/Resource/Icon/ParameterList/upload.png")));
    label_jsonVersion = new QLabel(tr("数据库版本："), form);
    label_jsonVersion->setObjectName(QStringLiteral("label_jsonVersion"));
    QFont font = label_jsonVersion->font();
    font.setPointSize(11);
    label_jsonVersion->setFont(font);
    grid->addWidget(toolButton_readAll, 0, 0);
    grid->addWidget(label_jsonVersion, 0, 1);

    // The three boxes keep their minimum heights and the scroll area takes up what does not fit;
    // it becomes the owner of the contents widget in setWidget.
    auto *scroll = new QScrollArea(form);
    scroll->setWidgetResizable(true);
    auto *contents = new QWidget;
    auto *stack = new QVBoxLayout(contents);
    auto *servoBox = new QGroupBox(tr("驱动器信息"), contents);
    servoBox->setMinimumHeight(200);
    treeWidget_servo = new QTreeWidget(servoBox);
    treeWidget_servo->setObjectName(QStringLiteral("treeWidget_servo"));
    (new QVBoxLayout(servoBox))->addWidget(treeWidget_servo);
    auto *motorBox = new QGroupBox(tr("电机与编码器"), contents);
    motorBox->setMinimumHeight(300);
    treeWidget_motor = new QTreeWidget(motorBox);
    treeWidget_motor->setObjectName(QStringLiteral("treeWidget_motor"));
    (new QVBoxLayout(motorBox))->addWidget(treeWidget_motor);
    groupBox_info = new QGroupBox(tr("原始信息"), contents);
    groupBox_info->setObjectName(QStringLiteral("groupBox_info"));
    groupBox_info->setMinimumHeight(400);
    auto *infoGrid = new QGridLayout(groupBox_info);
    infoGrid->setContentsMargins(4, 4, 4, 4);
    treeView = new QTreeView(groupBox_info);
    infoGrid->addWidget(treeView, 0, 0);
    stack->addWidget(servoBox);
    stack->addWidget(motorBox);
    stack->addWidget(groupBox_info);
    scroll->setWidget(contents);
    grid->addWidget(scroll, 1, 0, 1, 2);
}

S_FuncInfo DeviceInfoFunc::info()
{
    return g_FuncInfoMap.value(FuncName_DeviceInfo);
}

QPointer<QWidget> DeviceInfoFunc::widget()
{
    return m_topWidget;
}

// 0x1A gives "001A H" and 0x12345 gives "12345 H".
QString DeviceInfoFunc::versionText(quint32 word)
{
    return QStringLiteral("%1 H").arg(QString::number(word, 16).toUpper(), 4, QLatin1Char('0'));
}

QString DeviceInfoFunc::driveTypeText(const QString &model)
{
    // Without a dash indexOf gives -1 and the code is taken from the first two characters.
    // "X-EB20" gives "EB"; an empty or unknown code ends in "-".
    const int dash = model.indexOf(QLatin1Char('-'));
    const QString code = model.mid(dash + 1, 2);
    if (code == QLatin1String("EA"))
        return tr("脉冲型");
    if (code == QLatin1String("EB"))
        return tr("总线型");
    return tr("-");
}

bool DeviceInfoFunc::isBlankText(const QString &text)
{
    for (const QChar c : text)
        if (c != QChar(0))
            return false;
    return true;
}

// Keys ascend and, within a key, axis 0 comes first: with two axes the order is 1, 2, 4, then 10
// for both axes, 11 for both axes, and so on.
QList<RegisterCell *> DeviceInfoFunc::readOrder() const
{
    QList<RegisterCell *> cells;
    for (int key : m_readMap.uniqueKeys())
        cells << m_readMap.values(key);
    return cells;
}

void DeviceInfoFunc::slot_readInfo()
{
    ZKapi::IApplication *a = application();
    if (a && a->userLevel() == 4) {
        QList<int> axes;
        for (int axis = 0; axis < m_axisCount; ++axis)
            axes << axis;
        DeviceModel *model = getDeviceModel();
        // The raw registers are only requested here; their values do not pass through the futures
        // or fillRows below.
        emit signal_readParam(RegArea_Info, axes,
                              model && model->infoUserModel ? model->infoUserModel->getVisibleIndexList()
                                                            : QList<quint32>());
    }
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    if (!node)
        return;
    // Every read is queued before the first answer is awaited: the link sends them one after
    // the other in this order as before, without a round through this thread between two.
    const QList<RegisterCell *> cells = readOrder();
    // Runs parallel to cells: entry i is the read of cell i, so an entry is added even if it is
    // null.
    QList<QSharedPointer<RegTaskFuture>> futures;
    for (RegisterCell *cell : cells) {
        // At least one element is requested even if the definition gives 0; the check on the
        // answer's size below uses the same rule and must stay in step with it.
        const S_RegDef def = cell->getRegDef();
        futures << node->ReadConRegister42(cell->getVirtualAddr(false), quint8(def.DataLength()),
                                           quint16(qMax<int>(1, def.NumOfArray)), CommuIF::DFPriority_High,
                                           ReadWaitMs);
    }
    // Cleared only once there is a node to read from; without one the rows and their marks stay as
    // the last refresh left them.
    m_unread.clear();
    bool unanswered = false;
    for (int i = 0; i < cells.size(); ++i) {
        const QSharedPointer<RegTaskFuture> &future = futures.at(i);
        // Once one read went unanswered the drive is not waited for again: what came meanwhile
        // is taken, and the reads the link has not sent yet never go.
        const bool settled = future && future->WaitFinished(unanswered ? 0 : ReadWaitMs, 0);
        const S_RegResult rs = settled ? future->getResult() : S_RegResult();
        // The link's own time-out may settle the read just before this wait runs out.
        if (!settled || rs.errorCode == NOANSWER_ERROR) {
            // A null future marks its own cell as unread but does not count as a silent drive, so
            // the following reads still get their full wait.
            unanswered = unanswered || future;
            if (future)
                future->withdrawUnsent();
            m_unread.insert(cells.at(i));
            continue;
        }
        // Only a complete, successful answer is stored. An error reply other than a missing answer
        // leaves the cell's value as it was and does not mark it unread.
        const int count = qMax<int>(1, cells.at(i)->getRegDef().NumOfArray);
        // The answer goes into the cell now: the node may store it only after this returns.
        if (rs.ok() && rs.valueList.size() == count)
            cells.at(i)->setRegValue(0, rs.valueList);
    }
    const S_ServoBaseInfo id = node->getServoBaseInfo();
    m_driveItems.value(0)->setText(1, id.serialNumber);
    // The order must follow captions 4 to 9: row 6, for example, takes words[2], the boot version.
    // These rows do not depend on m_unread.
    const int words[] = {id.firmVersion, id.core2Version, id.bootVersion, id.prmVersion, id.ecatXmlVersion,
                         id.ecatEscVersion};
    for (int row = 4; row <= 9; ++row)
        m_driveItems.value(row)->setText(1, versionText(quint32(words[row - 4])));
    fillRows();
}

// The axis is used as a position in the key's cell list, which relies on the constructor inserting
// the highest axis first. A position past the end gives an empty text.
QString DeviceInfoFunc::cellText(int key, int axis) const
{
    const QList<RegisterCell *> cells = m_readMap.values(key);
    return axis < cells.size() ? cells.at(axis)->getRegText(0) : QString();
}

QString DeviceInfoFunc::shownText(const QString &text)
{
    // Drive texts are NUL-padded to their register's length; the padding would show as boxes.
    const int end = text.indexOf(QChar(0));
    // "AB" followed by NULs gives "AB"; a text that starts with a NUL gives an empty one.
    return end < 0 ? text : text.left(end);
}

// A missing cell gives 0, the same as a real zero, so callers must check m_readMap to tell them
// apart.
quint32 DeviceInfoFunc::cellValue(int key, int axis) const
{
    const QList<RegisterCell *> cells = m_readMap.values(key);
    return axis < cells.size() ? cells.at(axis)->getRegValue(0) : 0;
}

// A register without a cell is not unread, which lets fillRows show "-" for it.
bool DeviceInfoFunc::unread(int key, int axis) const
{
    const QList<RegisterCell *> cells = m_readMap.values(key);
    return axis < cells.size() && m_unread.contains(cells.at(axis));
}

void DeviceInfoFunc::fillRows()
{
    const QString notRead = tr("未读取");
    // A register missing from the database shows "-".
    const auto textOr = [this, &notRead](int key, int axis) {
        // Tested before the value, since the cell may still hold the text of an earlier refresh.
        if (unread(key, axis))
            return notRead;
        return m_readMap.contains(key) ? shownText(cellText(key, axis)) : QStringLiteral("-");
    };
    m_driveItems.value(1)->setText(1, textOr(1, 0));
    m_driveItems.value(2)->setText(1, textOr(2, 0));
    m_driveItems.value(3)->setText(1, unread(1, 0) ? notRead : driveTypeText(cellText(1, 0)));
    for (int axis = 0; axis < m_axisCount; ++axis) {
        const int column = axis + 1;
        // A blank motor model sets the whole column to "-", whatever the other registers hold. An
        // unread model is excluded, because its old content says nothing about the motor.
        if (!unread(10, axis) && isBlankText(cellText(10, axis))) {
            for (QTreeWidgetItem *item : qAsConst(m_motorItems))
                item->setText(column, QStringLiteral("-"));
            continue;
        }
        // The value is computed before the call, from 0 if the cell is missing; the checks here
        // then discard it.
        const auto numberOr = [this, axis, &notRead](int key, double v) {
            if (unread(key, axis))
                return notRead;
            return m_readMap.contains(key) ? number(v) : QStringLiteral("-");
        };
        m_motorItems.value(10)->setText(column, textOr(10, axis));
        m_motorItems.value(11)->setText(column, textOr(11, axis));
        m_motorItems.value(12)->setText(column, textOr(12, axis));
        m_motorItems.value(16)->setText(column, textOr(16, axis));
        // Stored in tenths: 28 shows as "2.8".
        m_motorItems.value(13)->setText(column, numberOr(13, cellValue(13, axis) / 10.0));
        // Only the low byte counts, in steps of 100: 0x1E is 30 and shows as "3000".
        m_motorItems.value(14)->setText(column, numberOr(14, (cellValue(14, axis) & 0xFF) * 100.0));
        // Stored in hundredths: 127 shows as "1.27".
        m_motorItems.value(15)->setText(column, numberOr(15, cellValue(15, axis) / 100.0));
        // The low byte alone is shown: 0x0117 gives "23".
        m_motorItems.value(17)->setText(column, numberOr(17, cellValue(17, axis) & 0xFF));
    }
    // The value column grows to its longest text, so no model or version is cut.
    treeWidget_servo->resizeColumnToContents(1);
}

void DeviceInfoFunc::slot_commuStateChanged(int commuState)
{
    // Other states leave the rows with their last texts.
    if (commuState == CommuState_Online)
        slot_readInfo();
}

void DeviceInfoFunc::slot_appTimeout(int)
{
}

void DeviceInfoFunc::slot_reflashUI()
{
}

void DeviceInfoFunc::updateButtonStyle()
{
    // Replaces the icon from setupUi, which remains when there is no application object.
    if (ZKapi::IApplication *a = application())
        toolButton_readAll->setIcon(a->icon(QStringLiteral("Resetting")));
    toolButton_readAll->setStyleSheet(themeButtonStyleSheet(currentTheme(), QStringLiteral("QToolButton"), 12, 0));
}

void DeviceInfoFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    updateButtonStyle();
    DeviceModel *model = getDeviceModel();
    // The proxy's source is cast because only an LTreeModel can turn an index into its item;
    // without a model or with another source type there is nothing to recolour.
    const PnPrmUserModel *proxy = model ? model->infoUserModel : nullptr;
    const auto *tree = proxy ? qobject_cast<const LTreeModel *>(proxy->sourceModel()) : nullptr;
    if (!tree)
        return;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        // Proxy rows may be filtered or sorted, so each index is mapped to the source before its
        // item is looked up. Only top-level rows are visited, and rows that are not a PnPrmItem
        // are skipped.
        LTreeItem *item = tree->itemFromIndex(proxy->mapToSource(proxy->index(row, 0)));
        if (auto *prm = item ? qobject_cast<PnPrmItem *>(RegisterRows::rowOf(item)) : nullptr)
            prm->reflashColor();
    }
}
