/*
 * Turns the values of one compare into tree rows and marks those that differ. buildCompare picks
 * the headers and the map for the mode, makes one PnCompareItem per known register, and passes
 * each value and then, where needed, the mark colour through setColumnValue. Model and rows depend
 * on each other: the model deletes the rows, and each row's destructor takes its item back out of
 * the model. Row changes therefore happen inside a model reset with signals blocked.
 */
#include "functions/parameters/compare/PnCompareModel.h"

#include "app/api/Theme.h"
#include "device/model/RegisterRows.h"
#include "devicelib/registers/RegValueFormat.h"
#include "widgets/LTreeItem.h"

#include <QColor>
#include <QSignalBlocker>

namespace {

constexpr int kDifferenceColor = 19;
// Columns 0 to 2 hold the register id, name and unit, as createItems fills them.
constexpr int kFirstValueColumn = 3;

} // namespace

void S_PnCompareData::clear()
{
    pairHeaders.clear();
    pairMap.clear();
    refHeaders.clear();
    refMap.clear();
    axisHeaders.clear();
    axisMap.clear();
}

PnCompareItem::PnCompareItem(PnCompareModel *model_, const S_RegDef &def_) : model(model_), def(def_) {}

PnCompareItem::~PnCompareItem()
{
    // The guarded pointer is null once the item has been destroyed elsewhere, so nothing is
    // deleted twice. Otherwise the item leaves the model first, so that the tree keeps no pointer
    // to a deleted item.
    if (!item)
        return;
    if (model && model->contains(item))
        model->removeItem(item);
    delete item.data();
}

void PnCompareItem::createItems()
{
    item = RegisterRows::appendMainItem(model, nullptr);
    item->setData(0, Qt::DisplayRole, RegisterRows::registerId(def.area, def.RegNumber));
    item->setData(1, Qt::DisplayRole, def.Names.getName());
    item->setData(2, Qt::DisplayRole, def.Unit);
    // No user pointer: the register views read theirs as row objects, and this row is none.
    bitItems = RegisterRows::appendBitItems(model, item, def, nullptr);
}

void PnCompareItem::setColumnValue(int column, const QVariant &value)
{
    if (!item)
        return;
    // The variant's type selects the action. A plain int or an invalid variant reaches the default
    // and changes nothing, so raw words must arrive as uint.
    switch (value.userType()) {
    case QMetaType::UInt: {
        const quint32 raw = value.toUInt();
        item->setData(column, Qt::DisplayRole, FormatRegValue(def, raw).text);
        const QMap<S_BitOptionKey, QString> fields = FormatRegBitOptions(def, raw);
        // A field missing from the formatted result gets an empty text.
        for (auto it = bitItems.cbegin(); it != bitItems.cend(); ++it)
            it.value()->setData(column, Qt::DisplayRole, fields.value(it.key()));
        break;
    }
    case QMetaType::QString:
        item->setData(column, Qt::DisplayRole, value.toString());
        item->setData(column, Qt::BackgroundRole, QColor(Qt::magenta));
        break;
    case QMetaType::QColor:
        item->setData(column, Qt::BackgroundRole, value);
        for (LTreeItem *sub : qAsConst(bitItems))
            sub->setData(column, Qt::BackgroundRole, value);
        break;
    default:
        break;
    }
}

PnCompareModel::PnCompareModel(const QMap<uint, S_RegDef> &defs, QObject *parent)
    : LTreeModel(3, parent), pnDefs(defs)
{
}

PnCompareModel::~PnCompareModel()
{
    // Rows go while this is still a complete PnCompareModel, because their destructors call back
    // into it.
    beginResetModel();
    deleteRows();
    endResetModel();
}

void PnCompareModel::deleteRows()
{
    // Inside a reset: the views learn everything from its end.
    const QSignalBlocker quiet(this);
    qDeleteAll(rows);
    rows.clear();
}

void PnCompareModel::clearRows()
{
    beginResetModel();
    deleteRows();
    endResetModel();
}

void PnCompareModel::setHeaders(const QStringList &headers)
{
    for (int i = 0; i < headers.size(); ++i)
        setHeaderData(i, Qt::Horizontal, headers.at(i), Qt::DisplayRole);
}

bool PnCompareModel::buildCompare(S_PnCompareData data)
{
    beginResetModel();
    {
        // Lives only in this inner scope: the blocker must be gone before endResetModel, or the
        // views would never hear that the reset ended.
        const QSignalBlocker quiet(this);
        const QVariant marked = themeColor(kDifferenceColor);
        auto addRow = [this](uint index) -> PnCompareItem * {
            // A register without a definition gets no row; the loops below skip it on null.
            const auto def = pnDefs.constFind(index);
            if (def == pnDefs.cend())
                return nullptr;
            auto *row = new PnCompareItem(this, def.value());
            row->createItems();
            rows.append(row);
            return row;
        };
        // Points into the by-value parameter, which lives until the return. An unknown mode leaves
        // it null, and then neither headers nor rows are made.
        const QStringList *headers = nullptr;
        switch (data.mode) {
        case PnCompare_Pair:
            headers = &data.pairHeaders;
            break;
        case PnCompare_Ref:
            headers = &data.refHeaders;
            break;
        case PnCompare_Axis:
            headers = &data.axisHeaders;
            break;
        default:
            break;
        }
        if (headers) {
            // The header list sets the column count, so it must cover the three fixed columns too:
            // a pair compare of two axes fills columns 3 to 6 and needs seven headers.
            setColumnCount(headers->size());
            setHeaders(*headers);
        }

        if (data.mode == PnCompare_Pair) {
            for (auto it = data.pairMap.cbegin(); it != data.pairMap.cend(); ++it) {
                PnCompareItem *row = addRow(it.key());
                if (!row)
                    continue;
                const S_PnComparePair &pair = it.value();
                for (int i = 0; i < pair.leftValues.size(); ++i) {
                    // Each axis takes two neighbouring columns: axis entry 0 uses 3 and 4, entry 1
                    // uses 5 and 6. A right list that is too short yields "NULL".
                    const int left = kFirstValueColumn + 2 * i;
                    const QVariant right = pair.rightValues.value(i, pnCompareNullText());
                    row->setColumnValue(left, pair.leftValues.at(i));
                    row->setColumnValue(left + 1, right);
                    if (pair.leftValues.at(i) != right) {
                        row->setDifferent();
                        // The mark comes after the value because both may set the background: it
                        // replaces the magenta of a "NULL" that faces a number, while two "NULL"
                        // texts count as equal and stay magenta.
                        row->setColumnValue(left, marked);
                        row->setColumnValue(left + 1, marked);
                    }
                }
            }
        } else if (data.mode == PnCompare_Ref) {
            for (auto it = data.refMap.cbegin(); it != data.refMap.cend(); ++it) {
                PnCompareItem *row = addRow(it.key());
                if (!row)
                    continue;
                const S_PnCompareRef &ref = it.value();
                const int n = ref.axisValues.size();
                for (int i = 0; i < n; ++i) {
                    row->setColumnValue(kFirstValueColumn + i, ref.axisValues.at(i));
                    if (ref.axisValues.at(i) != ref.refValue) {
                        row->setDifferent();
                        row->setColumnValue(kFirstValueColumn + i, marked);
                    }
                }
                // The reference goes in the column after the last axis and is itself never marked:
                // with two axes, they use 3 and 4 and it uses 5.
                row->setColumnValue(kFirstValueColumn + n, ref.refValue);
            }
        } else if (data.mode == PnCompare_Axis) {
            for (auto it = data.axisMap.cbegin(); it != data.axisMap.cend(); ++it) {
                PnCompareItem *row = addRow(it.key());
                if (!row)
                    continue;
                const QList<int> &values = it.value();
                for (int i = 0; i < values.size(); ++i) {
                    row->setColumnValue(kFirstValueColumn + i, QVariant(uint(values.at(i))));
                    // Entry 0 is compared with itself and so is never marked. For values 5, 5, 7
                    // only column 5 is coloured, yet the whole row counts as different.
                    if (values.at(i) != values.first()) {
                        row->setDifferent();
                        row->setColumnValue(kFirstValueColumn + i, marked);
                    }
                }
            }
        }
    }
    endResetModel();
    return true;
}

QList<int> PnCompareModel::equalRows() const
{
    QList<int> out;
    // The results are positions in rows, which follow the order in which buildCompare appended the
    // items.
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i)->isDifferent())
            out.append(i);
    }
    return out;
}
