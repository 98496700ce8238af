#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class LTreeModel;

// One row of an LTreeModel: per column a display value, any further role values
// and the flags the column had when it was first reached; owns its children.
// The fields are public because derived row classes and their models work on
// them directly.
class LTreeItem : public QObject
{
    Q_OBJECT

public:
    struct RoleValue
    {
        int role;
        QVariant value;
    };

    LTreeItem(LTreeModel *model, int type = 0);
    LTreeItem(LTreeModel *model, LTreeItem *parent, int type = 0);
    LTreeItem(LTreeModel *model, const QString &text, int type = 0);
    LTreeItem(LTreeModel *model, const QStringList &texts, int type = 0);
    // Children are released with deleteLater; the item does not take itself out
    // of its parent or model, callers do that first.
    ~LTreeItem() override;

    virtual QVariant data(int column, int role) const;
    virtual void setData(int column, int role, const QVariant &value);

    void appendChild(LTreeItem *child);
    void insertChild(int position, LTreeItem *child);
    void removeChild(LTreeItem *child);
    LTreeItem *takeChild(int row);
    QList<LTreeItem *> &childItems() { return childList; }

    int row() const;
    int columnCount() const { return roleValues.size(); }

    Qt::ItemFlags flags() const { return itemFlags; }
    void setFlags(Qt::ItemFlags flags);
    void setColumnEditable(int column, bool editable);

    LTreeModel *model = nullptr;
    LTreeItem *parentItem = nullptr;
    QList<LTreeItem *> childList;
    mutable int cachedRow = 0;
    int type = 0;
    QList<QVariant> displayValues;
    QVector<QVector<RoleValue>> roleValues;
    QVector<int> columnFlags;
    Qt::ItemFlags itemFlags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
                              | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    bool explicitlyDisabled = false;
    void *userData = nullptr;

private:
    void growColumns(int column);
    void notifyChanged(int column, const QVector<int> &roles);
    void notifyRowChanged();
    bool inModel() const;
};
