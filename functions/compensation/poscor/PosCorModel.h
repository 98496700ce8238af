#pragma once

#include "device/functions/IDevice.h"
#include "functions/compensation/poscor/PosCorTable.h"

#include <QList>
#include <QPointer>
#include <QTableWidgetItem>

class CommuNode;
class PosCorModel;
class QSpinBox;
class QTableWidget;

// One editable cell of the compensation table. An edit that is not an integer is dropped; a
// good one marks the cell as edited. Refreshes go through the display role and keep the colour.
// GUI thread.
class PosCorItem : public QTableWidgetItem
{
public:
    PosCorItem(PosCorModel *model, int column);
    ~PosCorItem() override = default;

    void setData(int role, const QVariant &value) override;
    PosCorModel *model() const { return m_model; }
    int column() const { return m_column; }

private:
    PosCorModel *m_model;
    int m_column;
};

// The compensation table behind its window: keeps S_PosCorTable, mirrors it into the table
// widget and the length box (both owned by the window), and moves it between the drive's
// operation registers (255 four-byte registers from 0x15000, one waiting call each) and
// ".zkposcor" files. The whole table shows one colour for where its values came from.
// GUI thread; the drive calls wait in it.
class PosCorModel : public ZKTW::IDevice
{
    Q_OBJECT
public:
    // Colour states of the table and their theme colours.
    enum ColorState { FromDrive = 0, FromFile = 1, Written = 3, Untouched = 4 };
    static constexpr uint FirstRegister = 0x15000;
    static constexpr int RegisterCount = 2 * S_PosCorTable::RowCount + 1;
    static int themeIndex(int state);

    PosCorModel(int deviceIndex, QObject *app, int axis, QTableWidget *table, QSpinBox *lengthBox);
    ~PosCorModel() override = default;

    bool readConfig();
    bool writeConfig();
    bool saveAsFile(const QString &fileName);
    bool loadFromFile(const QString &fileName);
    void clearTable();
    void updateFromTable();
    void refreshTable(int state);
    void applyColors();
    // The colours of the stored state in the current theme; the cells keep their values.
    void restyle();

    const S_PosCorTable &table() const { return m_table; }
    int colorState() const { return m_state; }
    int rowCount() const { return m_rows; }
    // The device's link; null without an application or a node.
    QPointer<CommuNode> commuNode() const;

public slots:
    void slot_appTimeout(int ms) override { Q_UNUSED(ms) }

private:
    void paint(bool withValues);

    int m_axis;
    S_PosCorTable m_table;
    QList<PosCorItem *> m_posItems;
    QList<PosCorItem *> m_corItems;
    int m_rows = S_PosCorTable::RowCount;
    QTableWidget *m_widget;
    QSpinBox *m_lengthBox;
    int m_state = Untouched;
};
