/*
 * Builds and paints the tree items that register rows are made of. A row first gets its main item,
 * then its bit items below it, and both carry the same row pointer so that rowOf leads from either
 * back to the row object.
 */
#include "device/model/RegisterRows.h"

#include "app/api/Theme.h"

#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

namespace RegisterRows {

QString registerId(int area, quint32 index)
{
    // Areas 0 and 1 share a prefix; an area outside 0-5 gives the bare number.
    static const char *const prefixes[] = {"Pn", "Pn", "Op", "Info", "Un", "Trace"};
    const QString prefix = area >= 0 && area < 6 ? QLatin1String(prefixes[area]) : QString();
    // Area 2 with index 0x1A gives Op01A. Only the digits are upper-cased, so Info and Trace keep
    // their small letters.
    return prefix + QStringLiteral("%1").arg(index, 3, 16, QLatin1Char('0')).toUpper();
}

QObject *rowOf(const LTreeItem *item)
{
    // The pointer was stored as a QObject pointer and must be read back as that same type.
    return item ? static_cast<QObject *>(item->userData) : nullptr;
}

LTreeItem *appendMainItem(LTreeModel *model, QObject *row)
{
    auto *item = new LTreeItem(model, MainRow);
    // Appended before its texts are set: an item inside the model is found at once.
    model->appendItem(item);
    item->userData = row;
    return item;
}

QMap<S_BitOptionKey, LTreeItem *> appendBitItems(LTreeModel *model, LTreeItem *mainItem, const S_RegDef &def,
                                                 QObject *row)
{
    QMap<S_BitOptionKey, LTreeItem *> items;
    for (auto it = def.BitOptionList.cbegin(); it != def.BitOptionList.cend(); ++it) {
        // The main item is passed as parent, which puts the field below it.
        auto *sub = new LTreeItem(model, mainItem, BitRow);
        sub->userData = row;
        sub->setData(0, Qt::DisplayRole, it.key().getName());
        sub->setData(1, Qt::DisplayRole, it.value().Names.getName());
        items.insert(it.key(), sub);
    }
    return items;
}

void setColumnsData(LTreeItem *item, int from, int to, int role, const QVariant &value)
{
    for (int c = from; c < to; ++c)
        item->setData(c, role, value);
}

void setColumnsFill(LTreeItem *item, int from, int to, const QColor &fill, const QString &theme)
{
    // One value for all cells: the items share it instead of each holding a copy.
    const QVariant background = fill;
    const QVariant text = themeTextOn(fill, theme);
    for (int c = from; c < to; ++c) {
        item->setData(c, Qt::BackgroundRole, background);
        item->setData(c, Qt::ForegroundRole, text);
    }
}

} // namespace RegisterRows
