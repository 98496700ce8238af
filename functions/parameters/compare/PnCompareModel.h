#pragma once

#include "devicelib/database/S_RegDef.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class PnCompareModel;

// Kinds of a parameter compare.
enum E_PnCompareMode {
    PnCompare_Pair = 0, // a left and a right value per axis
    PnCompare_Ref = 1,  // chosen axes against one reference value per register
    PnCompare_Axis = 2, // every axis against axis A
};

// Values of one register in a pair compare, one entry per axis: a uint raw word, or the text
// "NULL" where that side has none.
struct S_PnComparePair
{
    QList<QVariant> leftValues;
    QList<QVariant> rightValues;
};

// Values of one register in a reference compare: one uint per chosen axis and the reference
// (a uint or "NULL").
struct S_PnCompareRef
{
    QList<QVariant> axisValues;
    QVariant refValue;
};

// The content of one compare; only the layout of `mode` is used.
struct S_PnCompareData
{
    int mode = PnCompare_Pair;
    QStringList pairHeaders;
    QMap<uint, S_PnComparePair> pairMap;
    QStringList refHeaders;
    QList<int> refAxes;
    QMap<uint, S_PnCompareRef> refMap;
    QStringList axisHeaders;
    QMap<uint, QList<int>> axisMap;

    // Empties headers and maps; the mode and the chosen axes stay.
    void clear();
};

// The text that stands where one side of a compare has no value.
inline QString pnCompareNullText()
{
    return QStringLiteral("NULL");
}

// One register row of a compare tree: the register's top-level item and one child per bit
// field. Owned by its model. GUI thread.
class PnCompareItem
{
public:
    PnCompareItem(PnCompareModel *model, const S_RegDef &def);
    // Takes the row's items out of the model (when still there) and deletes them.
    ~PnCompareItem();
    PnCompareItem(const PnCompareItem &) = delete;
    PnCompareItem &operator=(const PnCompareItem &) = delete;

    void createItems();
    // A uint shows the formatted value (fields on the sub-rows), a text shows on magenta, a
    // colour becomes the background of the column on every row of the register.
    void setColumnValue(int column, const QVariant &value);

    LTreeItem *mainItem() const { return item; }
    const QMap<S_BitOptionKey, LTreeItem *> &subItems() const { return bitItems; }
    bool isDifferent() const { return different; }
    void setDifferent() { different = true; }

private:
    PnCompareModel *model = nullptr;
    QPointer<LTreeItem> item;
    QMap<S_BitOptionKey, LTreeItem *> bitItems;
    S_RegDef def;
    bool different = false;
};

// The tree behind the compare window: one row per compared Pn register with its bit fields,
// the value columns of the compare kind, and the differing values marked. GUI thread.
class PnCompareModel : public LTreeModel
{
    Q_OBJECT
public:
    explicit PnCompareModel(const QMap<uint, S_RegDef> &pnDefs, QObject *parent = nullptr);
    ~PnCompareModel() override;

    void clearRows();
    // Builds the rows of one compare (the caller clears first); always true.
    bool buildCompare(S_PnCompareData data);
    void setHeaders(const QStringList &headers);
    // Rows without a difference, ascending.
    QList<int> equalRows() const;

    const QList<PnCompareItem *> &rowItems() const { return rows; }

private:
    // Deletes every row; the caller announces the reset.
    void deleteRows();

    QMap<uint, S_RegDef> pnDefs;
    QList<PnCompareItem *> rows;
};
