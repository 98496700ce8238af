#pragma once

#include "device/functions/HeldModeEnd.h"
#include "devicelib/database/S_RegDef.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CommuNode;
class DeviceModel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// The ripple compensation table of one axis: the gain and six components (period, amplitude,
// phase) held in PnFA0..PnFB2. Reads them, takes over the detected peaks, checks every edited
// cell against the register limits and writes them through the operation copy and the drive's
// store sequence. A read checks the cells it filled once, in one box; a read the user did not
// ask for (link-up, opening) leaves the cells and gain the user changed since the last read or
// write.
//
// Thread: GUI thread; reads and writes block it for the drive's answers.
class RippleSettingTable : public QObject
{
    Q_OBJECT
public:
    static constexpr int Rows = 6;
    static constexpr int Columns = 3;

    struct Widgets
    {
        QLineEdit *gain = nullptr;
        QTableWidget *setting = nullptr;
        QTableWidget *detect = nullptr;
        QWidget *boxParent = nullptr; // parent of the read and write boxes
    };

    RippleSettingTable(quint8 axis, const QPointer<CommuNode> &node, const DeviceModel *model,
                       const Widgets &widgets, QObject *parent = nullptr);

    // The store mode and the write that leaves it, for a drive that comes back holding it
    // during the stop phase (a link lost in the middle of a store).
    static HeldModeEnd heldModeEnd();

    // Places the items of both tables and the gain validator; then follows edits.
    void initSettingTable();
    // 19 words from PnFA0 into the gain and the table; the read and failure boxes only with
    // showMessage (the user's read, which also replaces the user's changes).
    bool readCompSetting(bool showMessage);
    // The detection table's cells into the settings table.
    void loadDetectResult();
    // Checks the values and writes them with the store sequence; false when refused or failed.
    bool writeCompSetting();

    QTableWidgetItem *item(int row, int column) const { return m_items[row][column]; }
    QTableWidgetItem *detectItem(int row, int column) const { return m_detect[row][column]; }

public slots:
    void slot_itemChanged(QTableWidgetItem *item);

private:
    bool writeOp(int index, const QList<uint32_t> &values) const;
    QWidget *mainWindow() const;
    // The cell's value against its column's limits: empty when within, else the line naming it.
    QString outOfRange(int row, int column) const;
    void forgetChanges();

    quint8 m_axis;
    QPointer<CommuNode> m_node;
    Widgets m_w;
    S_RegDef m_defs[4]; // PnFA0..PnFA3
    QTableWidgetItem *m_items[Rows][Columns] = {};
    QTableWidgetItem *m_detect[Rows][Columns] = {};
    bool m_checking = false;
    bool m_changed[Rows][Columns] = {}; // changed by the user since the last read or write
    bool m_gainChanged = false;
};
