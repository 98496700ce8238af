/*
 * Fills one import-tree row that sets each axis's drive value beside the value imported for it.
 * The constructor lays out the columns and creates the tree items but leaves the value columns
 * empty. Values arrive through setImportValue, go into a map keyed by axis, and refresh then
 * rebuilds texts, difference flag and write list from that map and the cells. A later change of a
 * drive value shows only at the next refresh.
 */
#include "device/model/PrmEditItem.h"

#include "device/model/RegisterRows.h"

#include "app/api/Theme.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QDebug>

PrmEditItem::PrmEditItem(const QList<RegisterCell *> &cellList, LTreeModel *model, QObject *parent)
    : QObject(parent), cells(cellList), axisCount(cellList.size()), columnCount(2 * cellList.size() + 4),
      treeModel(model)
{
    // With two axes the drive values take columns 3 and 5, the imported ones 4 and 6, and the
    // overall value column 7, the last of eight.
    for (int axis = 0; axis < axisCount; ++axis)
        currentColumns.insert(axis, 2 * axis + 3);
    for (int axis = 0; axis < axisCount; ++axis)
        importColumns.insert(axis, 2 * axis + 4);
    importColumns.insert(-1, 2 * axisCount + 3);
    // Returning here leaves mainItem null, which setImportValue and refresh test before they touch
    // the tree.
    if (axisCount < 1 || axisCount > 4 || !model) {
        qDebug() << "PrmEditItem::PrmEditItem" << "Axis Num Error";
        return;
    }
    regDef = cells.first()->getRegDef();
    mainItem = RegisterRows::appendMainItem(model, this);
    const QString theme = appQssTheme();
    RegisterRows::setColumnsFill(mainItem, 0, columnCount, themeColor(theme, 0), theme);
    mainItem->setData(0, Qt::DisplayRole,
                      QLatin1String("0x") + QStringLiteral("%1").arg(regDef.RegNumber, 3, 16, QLatin1Char('0')).toUpper());
    mainItem->setData(1, Qt::DisplayRole, regDef.Names.getName());
    mainItem->setData(2, Qt::DisplayRole, regDef.Unit);
    bitItems = RegisterRows::appendBitItems(model, mainItem, regDef, this);
}

void PrmEditItem::setImportValue(int axis, quint32 raw)
{
    if (!mainItem || axis >= axisCount)
        return;
    // The loop starts at -1 so the overall column is filled too. A later call for a single axis
    // leaves that overall value as it was.
    if (axis < 0) {
        for (int a = -1; a < axisCount; ++a)
            imported.insert(a, raw);
    } else {
        imported.insert(axis, raw);
    }
    refresh();
}

void PrmEditItem::clearImport()
{
    imported.clear();
    refresh();
}

void PrmEditItem::refresh()
{
    if (!mainItem)
        return;
    // Both results start afresh on each pass, otherwise pairs from an earlier import would stay in
    // the write list.
    differs = false;
    writeList.clear();
    for (int axis = 0; axis < axisCount; ++axis) {
        RegisterCell *cell = cells.at(axis);
        const quint32 current = cell->getRegValue(0);
        mainItem->setData(currentColumns.value(axis), Qt::DisplayRole, cell->getRegText(0));
        // The iterator tells an imported 0 from no import at all; value() would give 0 for both.
        auto it = imported.constFind(axis);
        const QString importText = it == imported.cend() ? QString() : FormatRegValue(regDef, *it).text;
        mainItem->setData(importColumns.value(axis), Qt::DisplayRole, importText);
        for (auto b = bitItems.cbegin(); b != bitItems.cend(); ++b) {
            const quint32 start = b.key().getStart(), length = b.key().getLength();
            b.value()->setData(currentColumns.value(axis), Qt::DisplayRole,
                               cell->getRegBitText(0, int(start), int(length)));
            QString bitText;
            if (it != imported.cend()) {
                int field = 0;
                FunGetBitField(*it, quint8(start), quint8(length), &field);
                bitText = BitOptionValueText(regDef, start, length, quint32(field));
            }
            b.value()->setData(importColumns.value(axis), Qt::DisplayRole, bitText);
        }
        if (it != imported.cend()) {
            // Raw words are compared, not their texts, and an axis without an import never counts
            // as different.
            if (*it != current) {
                differs = true;
                writeList.append({cell, *it});
            }
        }
    }
    auto all = imported.constFind(-1);
    mainItem->setData(importColumns.value(-1), Qt::DisplayRole,
                      all == imported.cend() ? QString() : FormatRegValue(regDef, *all).text);
}
