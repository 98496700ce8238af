#pragma once

#include <QObject>
#include <QPointer>
#include <QTableWidgetItem>

class CommuNode;
class RegisterCell;

// A table cell bound to one register of one axis: it shows the register's drive-value text as of
// its last change, on the theme colour of the drive value's state. Shows nothing until the first
// refresh (the cell's change signal or a direct call). Where the table lets the user edit it, an
// entered whole number within the register's limits (and 16 bits) is written to the register's
// EEPROM address; the entered text itself is never kept, the item shows what the drive answers.
// The table that receives it owns it; the node and the cell are not owned, and an item whose node
// or cell is gone does nothing.
// GUI thread (the write blocks it up to 5000 ms); the cell's changes arrive queued from the
// node's thread.
class RegTableWidgetItem : public QObject, public QTableWidgetItem
{
    Q_OBJECT
public:
    RegTableWidgetItem(CommuNode *node, RegisterCell *cell);
    ~RegTableWidgetItem() override;

    RegisterCell *cell() const;

    // The edit role writes (see above); every other role is the plain item's.
    void setData(int role, const QVariant &value) override;

public slots:
    // Text and background from the cell; windows call it after a theme change.
    void slot_stateChanged();

private:
    QPointer<CommuNode> m_node;
    QPointer<RegisterCell> m_cell;
};
