#pragma once

#include <QAbstractItemModel>
#include <QStringList>

class LTreeItem;

// Generic tree model over LTreeItem rows. Check-state changes made through the
// model are announced with signal_itemChecked.
class LTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit LTreeModel(int columnCount, QObject *parent = nullptr);
    explicit LTreeModel(const QStringList &headers, QObject *parent = nullptr);
    ~LTreeModel() override;

    bool appendItem(LTreeItem *item);
    void removeItem(LTreeItem *item);
    void clear();
    void setColumnCount(int count);

    QModelIndex indexFromItem(LTreeItem *item, int column = 0) const;
    LTreeItem *itemFromIndex(const QModelIndex &index) const;
    // True when the item is the root or hangs below it through its parent chain.
    bool contains(const LTreeItem *item) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void signal_itemChecked(LTreeItem *item, int column, int checkstate);

protected:
    LTreeItem *rootItem = nullptr;
    LTreeItem *headerItem = nullptr;

private:
    friend class LTreeItem;

    // The item whose children a parent index addresses; null when the index
    // names a cell beyond the first column, which carries no children.
    LTreeItem *parentItemOf(const QModelIndex &parent) const;
    void releaseTopLevelItems();
    void setDefaultHeaderTexts(int from, int to);
};
