/*
 * Decides which rows of a register tree get through to the views, and in what order. The setters
 * store a criterion and invalidate the filter, which makes Qt run filterAcceptsRow again over the
 * source rows. That function reaches the row object behind a tree item, applies the register's
 * definition first and the text second, and a row must pass both. The two list getters walk the
 * proxy's own rows, so they reflect whatever criteria are set at the time of the call.
 */
#include "device/model/PnPrmUserModel.h"

#include "device/model/PnPrmItem.h"
#include "device/model/PrmEditItem.h"
#include "device/model/RegisterRows.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

namespace {

// Rows hidden whatever the text says.
bool hiddenByDefinition(const S_RegDef &def, int userLevel, bool groupFilterOn, const QList<int> &group)
{
    if (def.area == RegArea_Mon && def.Names.getName().isEmpty())
        return true;
    // An equal level passes: at the initial level 1, a register with accessLevel 1 stays and one
    // with 2 is hidden.
    if (uint(userLevel) < uint(def.accessLevel))
        return true;
    return groupFilterOn && !group.contains(int(def.RegNumber));
}

// Null when the source model is not an LTreeModel; filtering and sorting then fall back to the
// base class.
LTreeItem *sourceItem(const QAbstractItemModel *model, const QModelIndex &index)
{
    const auto *tree = qobject_cast<const LTreeModel *>(model);
    return tree ? tree->itemFromIndex(index) : nullptr;
}

} // namespace

PnPrmUserModel::PnPrmUserModel(QObject *parent) : QSortFilterProxyModel(parent) {}

void PnPrmUserModel::setFilterExp(const QRegExp &exp)
{
    filterExp = exp;
    invalidateFilter();
}

void PnPrmUserModel::setGroupIndexList(const QList<int> &indexes)
{
    // Kept apart from the list, so that an empty group hides every register instead of switching
    // the group filter off.
    groupFilterOn = true;
    groupIndexList = indexes;
    invalidateFilter();
}

void PnPrmUserModel::clearGroupIndexList()
{
    groupFilterOn = false;
    groupIndexList.clear();
    invalidateFilter();
}

void PnPrmUserModel::setOnlyDifferent(bool on)
{
    onlyDifferent = on;
    invalidateFilter();
}

void PnPrmUserModel::setUserLevel(int level)
{
    userLevel = level;
    invalidateFilter();
}

bool PnPrmUserModel::matchesText(const QModelIndex &sourceIndex) const
{
    const QAbstractItemModel *source = sourceModel();
    const QString name = source->data(sourceIndex.siblingAtColumn(1), Qt::DisplayRole).toString();
    // An empty expression matches at position 0, so without a filter text every row passes here.
    if (name.indexOf(filterExp) != -1)
        return true;
    const QString id = source->data(sourceIndex.siblingAtColumn(0), Qt::DisplayRole).toString();
    return id.indexOf(filterExp) != -1;
}

bool PnPrmUserModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // From here on the result can only turn from true to false, so no later test brings back a row
    // that an earlier one rejected.
    bool result = QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    const QAbstractItemModel *source = sourceModel();
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    LTreeItem *item = sourceItem(source, index);
    if (!item)
        return result;

    QObject *row = RegisterRows::rowOf(item);
    if (auto *live = qobject_cast<PnPrmItem *>(row)) {
        if (hiddenByDefinition(live->regDefRef(), userLevel, groupFilterOn, groupIndexList))
            result = false;
    } else if (auto *imported = qobject_cast<PrmEditItem *>(row)) {
        if (hiddenByDefinition(imported->regDefRef(), userLevel, groupFilterOn, groupIndexList))
            result = false;
        // Live rows have no such test: onlyDifferent leaves them as they are.
        if (onlyDifferent && !imported->isDifferent())
            result = false;
    }

    // Only top-level rows take the text test; sub-rows follow their register.
    const LTreeItem *parent = item->parentItem;
    if (!parent || parent->type != RegisterRows::PlainItem)
        return result;
    // Returns the result so far rather than true: a matching text does not show a register its
    // definition hides.
    if (matchesText(index))
        return result;
    // Counted in the source, so fields the proxy filters out still take part in the test below.
    const int subRows = source->rowCount(index);
    if (subRows == 0)
        return false;
    // A register whose name does not match stays only when every one of its fields matches.
    for (int r = 0; r < subRows; ++r) {
        if (!matchesText(source->index(r, 0, index)))
            return false;
    }
    return result;
}

bool PnPrmUserModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *source = sourceModel();
    LTreeItem *l = sourceItem(source, left);
    LTreeItem *r = sourceItem(source, right);
    if (left.column() != right.column() || !l || !r)
        return QSortFilterProxyModel::lessThan(left, right);
    if (l->type != r->type)
        return true;
    if (l->type == RegisterRows::MainRow) {
        auto *lRow = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(l));
        auto *rRow = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(r));
        // Compares the numbers and not the cell texts, whichever column is sorted.
        if (lRow && rRow)
            return lRow->regDefRef().RegNumber < rRow->regDefRef().RegNumber;
        return true;
    }
    if (l->type == RegisterRows::BitRow) {
        auto *row = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(l));
        auto *other = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(r));
        // Fields are ordered by their lowest bit, found by looking the item up in its row's map.
        if (row && other)
            return row->getBitItems().key(l).getStart() < other->getBitItems().key(r).getStart();
        return true;
    }
    return true;
}

QList<uint32_t> PnPrmUserModel::getVisibleIndexList() const
{
    QList<uint32_t> indexes;
    // Without a parent index this counts top-level rows only, so sub-rows add no entries.
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        auto *row = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(sourceItem(sourceModel(), mapToSource(index(r, 0)))));
        if (row)
            indexes.append(row->regDefRef().RegNumber);
    }
    return indexes;
}

QList<QList<RegisterCell *>> PnPrmUserModel::getVisibleCellLists() const
{
    QList<QList<RegisterCell *>> lists;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        auto *row = qobject_cast<PnPrmItem *>(RegisterRows::rowOf(sourceItem(sourceModel(), mapToSource(index(r, 0)))));
        // One inner list per register, indexed by axis; it holds the row's own cell pointers, not
        // copies of the cells.
        if (row)
            lists.append(row->getCellList());
    }
    return lists;
}
