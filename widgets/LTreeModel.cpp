/*
 * Presents a tree of LTreeItem rows to Qt's views. Each index carries its item's pointer, so calls
 * coming from a view go from index to item, and item changes come back through indexFromItem. A
 * hidden root item holds the top-level rows and stands for the invalid index, while a separate
 * header item holds the column titles and, by its length, the column count. A top-level row's
 * parentItem may be either the root or null, and the lookups accept both. Structural changes must
 * stay between the matching begin and end calls.
 */
#include "widgets/LTreeModel.h"

#include "widgets/LTreeItem.h"

#include <QStack>

// The header starts with no columns, so setColumnCount both sizes it and fills in the numbered
// default titles.
LTreeModel::LTreeModel(int columnCount, QObject *parent)
    : QAbstractItemModel(parent)
    , rootItem(new LTreeItem(this, 0))
    , headerItem(new LTreeItem(this, 0))
{
    setColumnCount(columnCount);
}

LTreeModel::LTreeModel(const QStringList &headers, QObject *parent)
    : LTreeModel(headers.size(), parent)
{
    for (int i = 0; i < headers.size(); ++i)
        headerItem->setData(i, Qt::DisplayRole, headers.at(i));
}

// The top-level rows are released first, so the root's destructor finds an empty child list.
LTreeModel::~LTreeModel()
{
    beginResetModel();
    releaseTopLevelItems();
    endResetModel();
    delete rootItem;
    delete headerItem;
}

// Callers bracket this with a model reset, since it announces nothing itself. Clearing parentItem
// and the list makes contains() false for these rows at once, although deleteLater keeps the
// objects alive for a while.
void LTreeModel::releaseTopLevelItems()
{
    for (LTreeItem *item : qAsConst(rootItem->childList)) {
        item->parentItem = nullptr;
        item->deleteLater();
    }
    rootItem->childList.clear();
}

bool LTreeModel::appendItem(LTreeItem *item)
{
    rootItem->appendChild(item);
    return true;
}

// Acts on top-level rows only; a nested item is not in the root's list and is left alone. The
// removed item is not deleted.
void LTreeModel::removeItem(LTreeItem *item)
{
    rootItem->removeChild(item);
}

// Columns and header titles survive; only the rows go.
void LTreeModel::clear()
{
    beginResetModel();
    releaseTopLevelItems();
    endResetModel();
}

// Titles count from 1: going from two columns to four writes "3" and "4" and leaves the first two
// titles as they are.
void LTreeModel::setDefaultHeaderTexts(int from, int to)
{
    // Written directly: the callers announce the new columns themselves.
    QList<QVariant> &texts = headerItem->displayValues;
    while (texts.size() < to)
        texts.append(QVariant());
    for (int i = from; i < to; ++i)
        texts[i] = QString::number(i + 1);
}

// Narrowing cuts only the header item. Rows keep their values for the hidden columns, so those
// show again if the model is widened, but the header titles are then reset to numbers. Going from
// 5 to 3 announces the removal of columns 3 to 4.
void LTreeModel::setColumnCount(int count)
{
    const int old = columnCount();
    if (count < 0 || count == old)
        return;
    if (count < old) {
        beginRemoveColumns(QModelIndex(), count, old - 1);
        headerItem->roleValues.resize(count);
        endRemoveColumns();
        return;
    }
    beginInsertColumns(QModelIndex(), old, count - 1);
    headerItem->roleValues.resize(count);
    setDefaultHeaderTexts(old, count);
    endInsertColumns();
}

// cachedRow is only a hint, since inserting or removing siblings shifts rows without updating it.
// It is used if the item really sits there, otherwise the list is searched and the hint renewed.
// An item missing from its list gives an invalid index.
QModelIndex LTreeModel::indexFromItem(LTreeItem *item, int column) const
{
    if (!item || item == rootItem)
        return {};
    const QList<LTreeItem *> &siblings = item->parentItem ? item->parentItem->childList : rootItem->childList;
    if (item->cachedRow < 0 || item->cachedRow >= siblings.size() || siblings.at(item->cachedRow) != item)
        item->cachedRow = siblings.lastIndexOf(item);
    if (item->cachedRow < 0)
        return {};
    return createIndex(item->cachedRow, column, item);
}

LTreeItem *LTreeModel::itemFromIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<LTreeItem *>(index.internalPointer()) : nullptr;
}

// Climbs to the topmost ancestor and judges that one, so a nested item counts as contained only if
// its whole chain is attached.
bool LTreeModel::contains(const LTreeItem *item) const
{
    if (!item || item->model != this)
        return false;
    const LTreeItem *top = item;
    while (top != rootItem && top->parentItem && top->parentItem != rootItem)
        top = top->parentItem;
    if (top == rootItem || top->parentItem == rootItem)
        return true;
    // Top-level rows made by insertRows carry no parent; look them up.
    return rootItem->childList.contains(const_cast<LTreeItem *>(top));
}

LTreeItem *LTreeModel::parentItemOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rootItem;
    return parent.column() > 0 ? nullptr : itemFromIndex(parent);
}

// The column is checked against the model's count, not the row's own, so a row with fewer stored
// columns still gets indexes for its empty cells.
QModelIndex LTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const LTreeItem *parentItem = parentItemOf(parent);
    if (!parentItem || row < 0 || column < 0 || column >= columnCount() || row >= parentItem->childList.size())
        return {};
    return createIndex(row, column, parentItem->childList.at(row));
}

QModelIndex LTreeModel::parent(const QModelIndex &index) const
{
    LTreeItem *item = itemFromIndex(index);
    if (!item || item == rootItem)
        return {};
    // A null parentItem and the root both turn into the invalid index here, so the two kinds of
    // top-level row look the same to views.
    return indexFromItem(item->parentItem, 0);
}

int LTreeModel::rowCount(const QModelIndex &parent) const
{
    const LTreeItem *parentItem = parentItemOf(parent);
    return parentItem ? parentItem->childList.size() : 0;
}

int LTreeModel::columnCount(const QModelIndex &) const
{
    return headerItem->columnCount();
}

bool LTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant LTreeModel::data(const QModelIndex &index, int role) const
{
    const LTreeItem *item = itemFromIndex(index);
    return item ? item->data(index.column(), role) : QVariant();
}

bool LTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    LTreeItem *item = itemFromIndex(index);
    if (!item)
        return false;
    item->setData(index.column(), role, value);
    // Sent for every check-state write through the model, even if the value was the same; calling
    // setData on the item directly does not send it.
    if (role == Qt::CheckStateRole)
        emit signal_itemChecked(item, index.column(), value.toInt());
    return true;
}

QVariant LTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row titles count from 0, unlike the default column titles.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(QString::number(section)) : QVariant();
    return headerItem->data(section, role);
}

bool LTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // The upper bound matters: the header item's setData would answer a larger section by adding
    // columns to the model.
    if (section < 0 || orientation == Qt::Vertical || section >= columnCount())
        return false;
    headerItem->setData(section, role, value);
    return true;
}

Qt::ItemFlags LTreeModel::flags(const QModelIndex &index) const
{
    const LTreeItem *item = itemFromIndex(index);
    // The invalid index stands for the top level, where only dropping means
    // anything; views and proxies expect no other flag there.
    if (!item)
        return rootItem->itemFlags & Qt::ItemIsDropEnabled;
    const int column = index.column();
    // A column without a snapshot takes the item's own flags.
    if (column >= item->columnFlags.size())
        return item->itemFlags;
    // Column flags are a snapshot; whether the row is enabled follows the item,
    // so a disabled subtree shows as disabled in every column.
    Qt::ItemFlags flags(item->columnFlags.at(column));
    flags.setFlag(Qt::ItemIsEnabled, item->itemFlags.testFlag(Qt::ItemIsEnabled));
    return flags;
}

QMap<int, QVariant> LTreeModel::itemData(const QModelIndex &index) const
{
    QMap<int, QVariant> roles;
    const LTreeItem *item = itemFromIndex(index);
    if (!item)
        return roles;
    const int column = index.column();
    if (column < item->roleValues.size()) {
        for (const LTreeItem::RoleValue &entry : item->roleValues.at(column))
            roles.insert(entry.role, entry.value);
    }
    // Display text is not kept in roleValues, and data() is virtual, so asking it also picks up
    // values that a derived row class computes.
    const QVariant display = item->data(column, Qt::DisplayRole);
    if (display.isValid())
        roles.insert(Qt::DisplayRole, display);
    const QVariant check = item->data(column, Qt::CheckStateRole);
    if (check.isValid())
        roles.insert(Qt::CheckStateRole, check);
    return roles;
}

// Writes to the child list directly so that the whole batch is one announcement: row 2 with count
// 3 announces and fills rows 2 to 4. At the top level parentItem is null and the new rows keep it
// so.
bool LTreeModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count < 1 || row < 0 || row > rowCount(parent) || parent.column() > 0)
        return false;
    LTreeItem *parentItem = itemFromIndex(parent);
    QList<LTreeItem *> &siblings = parentItem ? parentItem->childList : rootItem->childList;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        auto *item = new LTreeItem(this, 0);
        item->parentItem = parentItem;
        siblings.insert(row + i, item);
    }
    endInsertRows();
    return true;
}

bool LTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count < 1 || row < 0 || rowCount(parent) < row + count)
        return false;
    LTreeItem *parentItem = itemFromIndex(parent);
    QList<LTreeItem *> &siblings = parentItem ? parentItem->childList : rootItem->childList;
    beginRemoveRows(parent, row, row + count - 1);
    // Blocked only after beginRemoveRows has sent its signal and released before endRemoveRows
    // sends its own; in between, items being deleted cannot make the model emit.
    const bool wasBlocked = blockSignals(true);
    // Going backwards keeps the positions still to be removed from shifting.
    for (int i = row + count - 1; i >= row; --i) {
        LTreeItem *item = siblings.takeAt(i);
        item->parentItem = nullptr;
        delete item;
    }
    blockSignals(wasBlocked);
    endRemoveRows();
    return true;
}

bool LTreeModel::insertColumns(int column, int count, const QModelIndex &parent)
{
    const int old = columnCount();
    if (count < 1 || column < 0 || column > old || parent.column() > 0)
        return false;
    beginInsertColumns(parent, column, column + count - 1);
    headerItem->roleValues.resize(old + count);
    setDefaultHeaderTexts(old, old + count);

    // Visits every row below the root with an explicit stack. A row with one column that gets two
    // inserted at column 3 is first stretched to 3, then ends with 5.
    QStack<LTreeItem *> pending;
    pending.push(rootItem);
    while (!pending.isEmpty()) {
        const LTreeItem *item = pending.pop();
        for (LTreeItem *child : item->childList) {
            // An item with fewer columns is first extended to the insertion point.
            if (child->roleValues.size() < column) {
                child->roleValues.resize(column);
                child->columnFlags.append(int(child->itemFlags));
            }
            child->roleValues.insert(column, count, QVector<LTreeItem::RoleValue>());
            pending.push(child);
        }
    }
    endInsertColumns();
    return true;
}

// Sort requests leave the rows in their existing order.
void LTreeModel::sort(int, Qt::SortOrder)
{
}
