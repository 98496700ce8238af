#pragma once

#include "devicelib/database/S_RegDef.h"

#include <QColor>
#include <QMap>
#include <QString>
#include <QVariant>

class LTreeItem;
class LTreeModel;
class QObject;

// Helpers shared by the register row classes of the device's register trees. Every tree item
// of such a row carries the row (a QObject) as its user pointer.
namespace RegisterRows {

// Item types of a register tree.
enum ItemType { PlainItem = 0, MainRow = 1, BitRow = 2 };

// "Pn", "Op", "Info", "Un" or "Trace" followed by the index in upper-case hex, at least
// three digits: Pn01A, Un000.
QString registerId(int area, quint32 index);

// The row object a tree item belongs to; null for items of no row.
QObject *rowOf(const LTreeItem *item);

// Appends the row's top-level item of the given type to the model.
LTreeItem *appendMainItem(LTreeModel *model, QObject *row);

// One sub-row per bit field of the definition, in ascending start-bit order, with the field's
// key name in column 0 and its own name in column 1.
QMap<S_BitOptionKey, LTreeItem *> appendBitItems(LTreeModel *model, LTreeItem *mainItem, const S_RegDef &def,
                                                 QObject *row);

// Sets one role on the columns [from, to) of an item.
void setColumnsData(LTreeItem *item, int from, int to, int role, const QVariant &value);
// A fill for columns from to to (exclusive), with a text colour of the theme that reads on it.
void setColumnsFill(LTreeItem *item, int from, int to, const QColor &fill, const QString &theme);

} // namespace RegisterRows
