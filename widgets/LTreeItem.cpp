/*
 * Keeps one tree row's cell values, flags and child rows, and reports changes to them through the
 * owning model's signals. setData stores a value, then notifyChanged announces the cell; child
 * edits wrap the list change in the model's begin and end calls. Ordinary rows announce nothing
 * until inModel finds them under the model's root, so a subtree can be built detached and then
 * attached with one insertion. The length of roleValues is the column count, and displayValues may
 * be shorter.
 */
#include "widgets/LTreeItem.h"

#include "widgets/LTreeModel.h"

#include <QStack>

LTreeItem::LTreeItem(LTreeModel *model, int type)
    : model(model)
    , type(type)
{
}

LTreeItem::LTreeItem(LTreeModel *model, LTreeItem *parent, int type)
    : LTreeItem(model, type)
{
    if (parent)
        parent->appendChild(this);
}

LTreeItem::LTreeItem(LTreeModel *model, const QString &text, int type)
    : LTreeItem(model, type)
{
    // Inside a constructor this reaches LTreeItem::setData, even when a derived class overrides
    // it.
    setData(0, Qt::DisplayRole, text);
}

LTreeItem::LTreeItem(LTreeModel *model, const QStringList &texts, int type)
    : LTreeItem(model, type)
{
    for (int i = 0; i < texts.size(); ++i)
        setData(i, Qt::DisplayRole, texts.at(i));
}

LTreeItem::~LTreeItem()
{
    for (LTreeItem *child : qAsConst(childList))
        child->deleteLater();
}

QVariant LTreeItem::data(int column, int role) const
{
    if (column < 0)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // roleValues decides which columns exist: after the header is narrowed, its old texts may
        // still sit in displayValues but read as empty here.
        if (column >= roleValues.size() || column >= displayValues.size())
            return {};
        return displayValues.at(column);
    }
    if (column >= roleValues.size())
        return {};
    for (const RoleValue &entry : roleValues.at(column)) {
        if (entry.role == role)
            return entry.value;
    }
    return {};
}

void LTreeItem::setData(int column, int role, const QVariant &value)
{
    if (column < 0)
        return;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (column >= columnCount())
            growColumns(column);
        if (column < displayValues.size()) {
            if (displayValues.at(column) == value)
                return;
            displayValues[column] = value;
        } else {
            // Growing a row leaves displayValues alone, so the gap is padded: with one value
            // stored, writing column 3 first adds invalid values for columns 1 and 2.
            while (displayValues.size() < column)
                displayValues.append(QVariant());
            displayValues.append(value);
        }
        notifyChanged(column, {Qt::DisplayRole, Qt::EditRole});
        return;
    }

    if (column >= columnCount())
        growColumns(column);
    // Taken after growColumns, because a resize can move the lists and leave an earlier reference
    // dangling.
    QVector<RoleValue> &values = roleValues[column];
    auto it = std::find_if(values.begin(), values.end(), [role](const RoleValue &entry) { return entry.role == role; });
    if (it != values.end()) {
        if (it->value == value)
            return;
        it->value = value;
    } else {
        values.append({role, value});
    }
    notifyChanged(column, {role});
}

// Called only when `column` lies past the current count. The header's length is the model's column
// count, so the header grows through setColumnCount, which tells the views. Other rows grow
// silently and record the current item flags as a column snapshot.
void LTreeItem::growColumns(int column)
{
    if (model && this == model->headerItem) {
        model->setColumnCount(column + 1);
        return;
    }
    roleValues.resize(column + 1);
    columnFlags.append(int(itemFlags));
}

bool LTreeItem::inModel() const
{
    return model && model->contains(this);
}

void LTreeItem::notifyChanged(int column, const QVector<int> &roles)
{
    if (!model || model->signalsBlocked())
        return;
    if (this == model->headerItem) {
        if (column < model->columnCount())
            emit model->headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    // Items still being built outside the tree, and columns the model does not
    // show, have no cell a view could repaint.
    if (!inModel() || column >= model->columnCount())
        return;
    const QModelIndex index = model->indexFromItem(this, column);
    if (index.isValid())
        emit model->dataChanged(index, index, roles);
}

void LTreeItem::notifyRowChanged()
{
    if (!model || model->signalsBlocked() || model->columnCount() == 0 || !inModel())
        return;
    const QModelIndex first = model->indexFromItem(this, 0);
    // An empty role list tells views that any role may have changed.
    if (first.isValid())
        emit model->dataChanged(first, first.siblingAtColumn(model->columnCount() - 1), {});
}

void LTreeItem::appendChild(LTreeItem *child)
{
    if (!child)
        return;
    insertChild(childList.size(), child);
    child->parentItem = this;
    // Sets the row hint that indexFromItem tries first, which spares it a search through the
    // siblings.
    child->cachedRow = childList.size() - 1;
}

// Clamps the position, so with three children -1 means 0 and 9 means 3. The child is not detached
// from an earlier parent; the caller has to do that beforehand.
void LTreeItem::insertChild(int position, LTreeItem *child)
{
    if (!child)
        return;
    position = qBound(0, position, childList.size());
    const bool notify = inModel();
    if (notify)
        model->beginInsertRows(model->indexFromItem(this, 0), position, position);
    child->parentItem = this;
    childList.insert(position, child);
    if (notify)
        model->endInsertRows();
}

// Only unlinks: the child stays alive and the caller now has to dispose of it or insert it
// elsewhere.
void LTreeItem::removeChild(LTreeItem *child)
{
    const int i = childList.indexOf(child);
    if (i < 0)
        return;
    const bool notify = inModel();
    if (notify)
        model->beginRemoveRows(model->indexFromItem(this, 0), i, i);
    childList.removeAt(i);
    child->parentItem = nullptr;
    if (notify)
        model->endRemoveRows();
}

LTreeItem *LTreeItem::takeChild(int row)
{
    if (row < 0 || row >= childList.size())
        return nullptr;
    LTreeItem *child = childList.at(row);
    removeChild(child);
    return child;
}

// Top-level rows made by insertRows have no parentItem, so they are looked up in the root's list.
// A detached item gives -1.
int LTreeItem::row() const
{
    if (parentItem)
        return parentItem->childList.indexOf(const_cast<LTreeItem *>(this));
    if (model)
        return model->rootItem->childList.indexOf(const_cast<LTreeItem *>(this));
    return -1;
}

// explicitlyDisabled records what was asked of this item, itemFlags what is in force. That is how
// re-enabling a parent can restore its children except those that were disabled on their own
// account.
void LTreeItem::setFlags(Qt::ItemFlags flags)
{
    const bool requestedEnabled = flags.testFlag(Qt::ItemIsEnabled);
    const bool wasEnabled = itemFlags.testFlag(Qt::ItemIsEnabled);
    const bool wasExplicit = explicitlyDisabled;
    explicitlyDisabled = !requestedEnabled;

    // A child of a disabled item stays disabled.
    if (requestedEnabled && parentItem && !parentItem->itemFlags.testFlag(Qt::ItemIsEnabled))
        itemFlags = flags & ~Qt::ItemIsEnabled;
    else
        itemFlags = flags;

    if (requestedEnabled != wasEnabled && explicitlyDisabled != wasExplicit) {
        // Spread the state the item really has: an item kept disabled by its
        // parent must not enable its own subtree.
        const bool enable = itemFlags.testFlag(Qt::ItemIsEnabled);
        QStack<LTreeItem *> pending;
        pending.push(this);
        while (!pending.isEmpty()) {
            LTreeItem *item = pending.pop();
            for (LTreeItem *child : qAsConst(item->childList)) {
                // Skipping the child also skips its subtree, which has to stay disabled with it.
                if (child->explicitlyDisabled)
                    continue;
                child->itemFlags.setFlag(Qt::ItemIsEnabled, enable);
                pending.push(child);
                child->notifyRowChanged();
            }
        }
    }
    notifyRowChanged();
}

// Has an effect only on columns with a flags snapshot. The selectable flag is dropped for either
// value of `editable`, and no signal is sent.
void LTreeItem::setColumnEditable(int column, bool editable)
{
    if (column < 0 || column >= columnFlags.size())
        return;
    Qt::ItemFlags f(columnFlags.at(column));
    f &= ~Qt::ItemIsSelectable;
    f.setFlag(Qt::ItemIsEditable, editable);
    columnFlags[column] = int(f);
}
