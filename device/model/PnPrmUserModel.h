#pragma once

#include <QList>
#include <QRegExp>
#include <QSortFilterProxyModel>

class RegisterCell;

// The filter through which every view shows a register tree: monitor registers without a
// name, the user level against each register's access level, the chosen group, imported rows
// that differ, and a text on the register's name or id. GUI thread.
class PnPrmUserModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit PnPrmUserModel(QObject *parent = nullptr);

    void setFilterExp(const QRegExp &exp);
    void setGroupIndexList(const QList<int> &indexes);
    void clearGroupIndexList();
    void setOnlyDifferent(bool on);
    void setUserLevel(int level);

    bool isGroupFilterOn() const { return groupFilterOn; }
    int getUserLevel() const { return userLevel; }
    bool isOnlyDifferent() const { return onlyDifferent; }

    // The register index / the cells of every top-level row that passes, in proxy order.
    // For trees of live register rows.
    QList<uint32_t> getVisibleIndexList() const;
    QList<QList<RegisterCell *>> getVisibleCellLists() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool matchesText(const QModelIndex &sourceIndex) const;

    bool groupFilterOn = false;
    int userLevel = 1;
    QList<int> groupIndexList;
    QRegExp filterExp;
    bool onlyDifferent = false;
};
