/*
 * Builds one device's register trees from the cells of its ServoModel, puts a user-level filter in
 * front of each, and answers definitions and parameter files from the same cells and the database
 * entry. The constructor does all the building in a fixed order: change batches, views and settle
 * clock, then the trees whose rows use them, then the filters. Saving collects the cells into a
 * record and writes that to disk. Reading only fills the caller's record and touches no tree.
 */
#include "device/model/DeviceModel.h"

#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/PrmEditItem.h"
#include "device/model/SettleClock.h"
#include "device/model/TreeViews.h"

#include "app/api/IApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "platform/files/GuardedFile.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/registers/RegisterChangeBatch.h"
#include "devicelib/registers/ServoModel.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

// The views take the batches as arguments, so the batches must stay declared before them in the
// class: members are initialised in declaration order, whatever this list says. A null servo
// counts as zero axes and no registers, which leaves the register trees with headers only.
DeviceModel::DeviceModel(int deviceIndex, QObject *app, const S_DatabaseEntry &entry, ServoModel *servo)
    : ZKTW::IDevice(deviceIndex, app), servoModel(servo), m_entry(entry),
      m_pnChanges(new RegisterChangeBatch(this)), m_monitorChanges(new RegisterChangeBatch(this)),
      m_infoChanges(new RegisterChangeBatch(this)), m_pnViews(new TreeViews(m_pnChanges, this)),
      m_monitorViews(new TreeViews(m_monitorChanges, this)), m_infoViews(new TreeViews(m_infoChanges, this)),
      m_settle(new SettleClock(100, this))
{
    const int n = servo ? servo->getAxisNum() : 0;
    // Read once: a new level takes effect with the next project build.
    const int userLevel = application() ? application()->userLevel() : 1;
    const ServoModel::RegisterMap registers = servo ? servo->getRegisterMap() : ServoModel::RegisterMap();

    // The axis columns sit between the fixed ones, so later column numbers depend on the axis
    // count: with two axes, 3 and 4 are the axis values and 5 to 8 the factory value, minimum,
    // maximum and power-off columns.
    QStringList pnHeaders{tr("索引"), tr("名称"), tr("单位")};
    for (int axis = 0; axis < n; ++axis)
        pnHeaders << tr("设置轴%1").arg(QChar('A' + axis));
    pnHeaders << tr("出厂值") << tr("最小值") << tr("最大值") << tr("断电生效");
    pnModel = new LTreeModel(pnHeaders);

    // Each axis has a pair of columns here, current value at 3 + 2 * axis and imported value right
    // after it. With two axes these are 3 to 6, and the common import column is 7.
    QStringList importHeaders{tr("索引"), tr("名称"), tr("单位")};
    for (int axis = 0; axis < n; ++axis)
        importHeaders << tr("当前值_") + axisName(axis) << tr("导入值_") + axisName(axis);
    importHeaders << tr("导入值");
    importModel = new LTreeModel(importHeaders);

    // The trees are filled before anything watches them, so their change signals stay off
    // meanwhile: they would reach no one.
    {
        const QSignalBlocker pnQuiet(pnModel), importQuiet(importModel);
        const QMap<uint, QList<RegisterCell *>> pnRegisters = registers.value(RegArea_Pn);
        for (auto it = pnRegisters.cbegin(); it != pnRegisters.cend(); ++it) {
            auto *row = new PnPrmItem(deviceIndex, app, pnModel, it.value(), m_pnChanges, m_settle);
            // The rows go with their tree.
            row->setParent(pnModel);
            editItemMap.insert(it.key(), new PrmEditItem(it.value(), importModel, importModel));
            // Without a cell there is no definition to group by; the row and the edit item of this
            // key exist already.
            if (it.value().isEmpty())
                continue;
            const S_RegDef &def = it.value().first()->regDef();
            // The operator creates the group even if the user level then hides the register, so a
            // group can be present with an empty list. The group tree below leaves such groups
            // out.
            QList<int> &group = groupIndexMap[int(quint16(def.Group))];
            if (uint(userLevel) >= uint(def.accessLevel))
                group.append(int(it.key() & 0xFFFF));
        }
    }

    groupModel = new LTreeModel(QStringList{tr("分组")});
    auto *all = new LTreeItem(groupModel, QStringLiteral("全部参数"), 0);
    groupModel->appendItem(all);
    for (auto it = m_entry.GroupDefine.cbegin(); it != m_entry.GroupDefine.cend(); ++it) {
        const int id = it.key();
        // The unsigned cast turns a negative id into a large number, so this one comparison lets
        // through only 0 to 99.
        if (uint(id) > 99 || groupIndexMap.value(id).isEmpty())
            continue;
        auto *group = new LTreeItem(groupModel, all, 1);
        group->setData(0, Qt::DisplayRole, it.value().Names.getName());
        // The id under UserRole is the key into groupIndexMap; the item for all parameters carries
        // none.
        group->setData(0, Qt::UserRole, id);
    }

    pnUserModel = new PnPrmUserModel;
    pnUserModel->setSourceModel(pnModel);
    importUserModel = new PnPrmUserModel;
    importUserModel->setSourceModel(importModel);

    QStringList valueHeaders{tr("索引"), tr("名称"), tr("单位")};
    for (int axis = 0; axis < n; ++axis)
        valueHeaders << axisName(axis);

    // Monitor rows start unchecked; information rows are checkable without a state.
    monitorModel = createValueTree(valueHeaders, registers.value(RegArea_Mon), true, m_monitorChanges);
    monitorUserModel = new PnPrmUserModel;
    monitorUserModel->setSourceModel(monitorModel);
    infoModel = createValueTree(valueHeaders, registers.value(RegArea_Info), false, m_infoChanges);
    infoUserModel = new PnPrmUserModel;
    infoUserModel->setSourceModel(infoModel);

    // The filters get the same level that groupIndexMap was filled with, so the groups and the
    // rows agree on what is visible.
    for (PnPrmUserModel *filter : {pnUserModel, importUserModel, monitorUserModel, infoUserModel})
        filter->setUserLevel(userLevel);
}

// The trees and filters were created without a parent, so they have to be released here. Deferred
// deletions are handled in the order they were posted, which keeps the filters ahead of the trees.
DeviceModel::~DeviceModel()
{
    // Filters before their trees, so no filter runs over a tree being taken down; the rows
    // are children of their trees.
    for (QObject *filter : {static_cast<QObject *>(pnUserModel), static_cast<QObject *>(importUserModel),
                            static_cast<QObject *>(monitorUserModel), static_cast<QObject *>(infoUserModel)})
        filter->deleteLater();
    for (QObject *tree : {pnModel, groupModel, importModel, monitorModel, infoModel})
        tree->deleteLater();
}

// Makes one row per register in ascending key order. The tree's signals stay blocked until the
// return, and each row becomes a child of the tree and so is freed with it.
LTreeModel *DeviceModel::createValueTree(const QStringList &headers, const QMap<uint, QList<RegisterCell *>> &rows,
                                         bool unchecked, RegisterChangeBatch *changes)
{
    auto *tree = new LTreeModel(headers);
    const QSignalBlocker quiet(tree);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        auto *row = new PnPrmItem(m_deviceIndex, m_app, tree, it.value(), changes, m_settle);
        row->setParent(tree);
        row->setCheckable(true);
        LTreeItem *item = row->getMainItem();
        // The check state belongs to column 1, the name, not to the index column.
        if (unchecked && item)
            item->setData(1, Qt::CheckStateRole, Qt::Unchecked);
    }
    return tree;
}

// Finds the views by comparing pointers. importUserModel has no views object and gets null like an
// unknown filter: addTreeView then does nothing and treeShown answers false.
TreeViews *DeviceModel::viewsOf(const PnPrmUserModel *filter) const
{
    if (!filter)
        return nullptr;
    if (filter == pnUserModel)
        return m_pnViews;
    if (filter == monitorUserModel)
        return m_monitorViews;
    if (filter == infoUserModel)
        return m_infoViews;
    return nullptr;
}

void DeviceModel::addTreeView(const PnPrmUserModel *filter, QWidget *view)
{
    if (TreeViews *views = viewsOf(filter))
        views->add(view);
}

bool DeviceModel::treeShown(const PnPrmUserModel *filter) const
{
    const TreeViews *views = viewsOf(filter);
    return views && views->shown();
}

// Only four axes have names: 2 gives 轴C, while -1 or 4 gives 轴? instead of reading past the array.
QString DeviceModel::axisName(int axis)
{
    static const char *const names[] = {"轴A", "轴B", "轴C", "轴D"};
    return axis >= 0 && axis < 4 ? QString::fromUtf8(names[axis]) : QStringLiteral("轴?");
}

S_RegDef DeviceModel::getRegDef(int area, uint index) const
{
    // The QPointer becomes null when the servo model is destroyed, so a late call gets an empty
    // definition instead of using a dead object.
    const RegisterCell *cell = servoModel ? servoModel->getRegisterCell(0, area, index) : nullptr;
    return cell ? cell->getRegDef() : S_RegDef();
}

S_AlarmDef DeviceModel::getAlarmInfo(uint alarmCode) const
{
    const QMap<quint32, S_AlarmDef> &table = m_entry.WarnErrorTable;
    auto it = table.constFind(alarmCode);
    if (it != table.cend())
        return it.value();
    return table.value(0);
}

// A negative axis puts the values of all axes into each cell's valueList, in axis order; otherwise
// the list holds the one value of that axis. Registers without cells are left out.
QList<JSON_PN_CELL> DeviceModel::collectCells(int axis, bool withReadOnly) const
{
    QList<JSON_PN_CELL> result;
    if (!servoModel)
        return result;
    const int n = servoModel->getAxisNum();
    // Guards cells.at(axis) below, which must not get an index outside the list; each register is
    // expected to hold one cell per axis.
    if (axis >= n)
        return result;
    const QMap<uint, QList<RegisterCell *>> pn = servoModel->getRegisterMap().value(RegArea_Pn);
    for (auto it = pn.cbegin(); it != pn.cend(); ++it) {
        // Both ends belong to the gap: 0xDFF and 0x1000 are collected, 0xE00 and 0xFFF are not.
        if (it.key() >= FileGapFirst && it.key() <= FileGapLast)
            continue;
        const QList<RegisterCell *> &cells = it.value();
        // The first axis's definition decides on read-only for all axes of the register.
        if (cells.isEmpty() || (!withReadOnly && cells.first()->regDef().ReadOnly()))
            continue;
        JSON_PN_CELL cell;
        cell.index = int(it.key());
        if (axis < 0) {
            for (const RegisterCell *c : cells)
                cell.valueList.append(int(c->getRegValue(0)));
        } else {
            cell.valueList.append(int(cells.at(axis)->getRegValue(0)));
        }
        result.append(cell);
    }
    return result;
}

QList<JSON_PN_CELL> DeviceModel::getParamCells(int axis) const
{
    // collectCells takes any negative axis as all axes, so numbers below -1 have to be turned away
    // here.
    if (axis < -1)
        return {};
    return collectCells(axis, false);
}

S_ServoBaseInfo DeviceModel::nodeIdentity() const
{
    ZKServoNode *node = servoModel ? servoModel->getNode() : nullptr;
    CommuNode *commu = node ? node->getCommuNode().data() : nullptr;
    // A missing servo model, node or link gives an empty identity, and saveParamFile still writes
    // the file with it.
    return commu ? commu->getServoBaseInfo() : S_ServoBaseInfo();
}

QString DeviceModel::saveParamFile(const QString &fileName, int axis)
{
    const int n = servoModel ? servoModel->getAxisNum() : 0;
    // With two axes, 0 and 1 pass and 2 is refused before any file is opened. Negative numbers
    // pass because they mean every axis.
    if (axis > n - 1)
        return tr("轴对象错误！");

    JSON_PN_PARAM_FILE record;
    record.saveTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    record.info = nodeIdentity();
    // Read-only registers are stored too, unlike in getParamCells, so a file can hold more cells
    // than that list.
    record.cellList = collectCells(axis < 0 ? -1 : axis, true);

    // Written beside the target and moved over it only when complete, so a failed save
    // leaves an existing file as it was.
    QSaveFile file;
    if (GuardedFile::openForSave(file, fileName) != GuardedFile::Status::Ok)
        return GuardedFile::failureText(tr("参数表文件保存失败!"), GuardedFile::lastFailure());
    QDataStream out(&file);
    // Fixes how Qt types are laid out in the file, whichever Qt the program is built with; another
    // version here could change the bytes a reader has to expect.
    out.setVersion(QDataStream::Qt_5_15);
    out << record;
    // Writing to the stream raises no error by itself; its status carries a failed write into the
    // commit.
    if (GuardedFile::commitSave(file, out.status() == QDataStream::Ok) != GuardedFile::Status::Ok)
        return GuardedFile::failureText(tr("参数表文件保存失败!"), GuardedFile::lastFailure());
    return tr("参数表文件保存成功!");
}

namespace {
// Parameter files hold a few thousand cells; larger files are not read.
constexpr qint64 kMaxParamFileBytes = 64 * 1024 * 1024;
} // namespace

QString DeviceModel::readParamFile(const QString &fileName, JSON_PN_PARAM_FILE &file)
{
    // A file chosen in a dialog may be a FIFO or a device: only a regular file of a parameter
    // file's size is read.
    QFile in;
    // Order matters: readFrom runs only on a file that opened within the size limit. Both failures
    // give the same text.
    if (GuardedFile::open(fileName, kMaxParamFileBytes, in) != GuardedFile::Status::Ok
        || !JSON_PN_PARAM_FILE::readFrom(&in, &file))
        return tr("参数文件读取失败!");
    return QString();
}

// IDevice declares the tick pure virtual, so a body is required; this model has no work of its own
// on it.
void DeviceModel::slot_appTimeout(int)
{
}
