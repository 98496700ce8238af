#pragma once

#include "device/functions/IDevice.h"
#include "devicelib/database/S_RegDef.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <array>

class LTreeItem;
class LTreeModel;
class QWidget;
class RegisterCell;
class RegisterChangeBatch;
class SettleClock;

// One live register row of a register tree: the register on every axis, one value column per
// axis following its register cell and coloured by the cell's state, one sub-row per bit field,
// and the editors of the axis columns. An edit only fills the cells' edit slots.
// GUI thread; the cells' change signals arrive queued from the node and transfer threads, or,
// with a change batch, merged with the other rows' into one call per burst of answers.
class PnPrmItem : public ZKTW::IDevice
{
    Q_OBJECT
public:
    static constexpr int SettleMs = 2000;

    // changes and settle may be shared by the rows of a device (one wake-up per burst of
    // answers); without them the row has its own.
    PnPrmItem(int deviceIndex, QObject *app, LTreeModel *model, const QList<RegisterCell *> &cells,
              RegisterChangeBatch *changes = nullptr, SettleClock *settle = nullptr);
    ~PnPrmItem() override;

    S_RegDef getRegDef() const { return regDef; }
    const S_RegDef &regDefRef() const { return regDef; }
    QList<RegisterCell *> getCellList() const { return cells; }
    // Null when the row was given no cell or more than four.
    LTreeItem *getMainItem() const { return mainItem; }
    QMap<S_BitOptionKey, LTreeItem *> getBitItems() const { return bitItems; }
    int getAxisCount() const { return axisCount; }
    int getColumnCount() const { return columnCount; }

    void setCheckable(bool on);
    // Re-applies the theme's backgrounds and refreshes every axis column.
    void reflashColor();
    void reflashAxisCell(int axis);

    // Editing of an axis column (axis = column - 3) of the main row or of a sub-row.
    QWidget *createEditor(int column, LTreeItem *item);
    void setEditorData(int column, LTreeItem *item, QWidget *editor);
    void setModelData(int column, LTreeItem *item, QWidget *editor);
    // Whether the user changed the editor since the view loaded it.
    static bool userEntered(const QWidget *editor);
    // A pending edit made in the table (the editors or a value from the history) stays pending
    // over reads of its register until it is written or cancelled; the write puts the bits the
    // user set over the drive's word as it is then.
    static bool editPending(const RegisterCell *cell);
    static void setEditPending(RegisterCell *cell, quint32 bits);
    static void clearEdit(RegisterCell *cell);
    // The bits of the cell's pending edit the user set here, field by field; all of them when
    // the whole word was edited or the edit slot was set elsewhere.
    static quint32 editedBits(const RegisterCell *cell);
    // The names of the register's bit fields that overlap `bits`, as a refusal lists them.
    static QStringList fieldNames(const RegisterCell *cell, quint32 bits);

public slots:
    void slot_stateChanged();
    void slot_appTimeout(int ms) override;

private:
    RegisterCell *cellOfColumn(int column) const;
    void applyRowBackgrounds(const QString &theme);
    // ageMs: how long ago the cell changed (a change noted while no view showed the row).
    void refreshAxis(int axis, const QString &theme, qint64 ageMs = 0);
    // Whether the column is still fresh; if so its settle is queued.
    bool startSettle(int axis, qint64 ageMs);
    void settle(int axis);

    LTreeModel *treeModel = nullptr;
    LTreeItem *mainItem = nullptr;
    QMap<S_BitOptionKey, LTreeItem *> bitItems;
    QList<RegisterCell *> cells;
    int axisCount = 0;
    int columnCount = 0;
    S_RegDef regDef;
    // When each axis column's fresh colour settles; kept in the row rather than in the cells,
    // which may be destroyed in another thread.
    // A shared clock may go before the row (the rows go with their trees, later).
    QPointer<SettleClock> m_settle;
    std::array<qint64, 4> m_settleDue{{-1, -1, -1, -1}};
    unsigned m_settleQueued = 0; // one bit per axis column with a call queued
};
