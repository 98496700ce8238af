#pragma once

#include "devicelib/database/S_RegDef.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>

class LTreeItem;
class LTreeModel;
class RegisterCell;

// One row of the import tree: per axis the drive value beside the value imported for it, and
// the overall imported value. Nothing in it is editable. GUI thread.
class PrmEditItem : public QObject
{
    Q_OBJECT
public:
    PrmEditItem(const QList<RegisterCell *> &cells, LTreeModel *model, QObject *parent);

    S_RegDef getRegDef() const { return regDef; }
    const S_RegDef &regDefRef() const { return regDef; }
    QList<RegisterCell *> getCellList() const { return cells; }
    LTreeItem *getMainItem() const { return mainItem; }
    int getColumnCount() const { return columnCount; }

    bool isDifferent() const { return differs; }
    QList<QPair<RegisterCell *, uint32_t>> getWriteList() const { return writeList; }

    // Sets the imported raw word of one axis (-1: every axis): the current values are taken
    // from the drive slots, the row differs where an imported word differs from its axis's
    // drive value, and those pairs become the write list.
    void setImportValue(int axis, quint32 raw);
    // Forgets every imported value.
    void clearImport();

private:
    void refresh();

    S_RegDef regDef;
    QList<RegisterCell *> cells;
    int axisCount = 0;
    int columnCount = 0;
    LTreeModel *treeModel = nullptr;
    LTreeItem *mainItem = nullptr;
    QMap<S_BitOptionKey, LTreeItem *> bitItems;
    bool differs = false;
    QList<QPair<RegisterCell *, uint32_t>> writeList;
    QMap<int, int> currentColumns;
    QMap<int, int> importColumns;
    QMap<int, quint32> imported;   // axis (-1: the overall value) -> imported raw word
};
