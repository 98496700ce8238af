#pragma once

#include <QObject>
#include <QPointer>
#include <QTableWidgetItem>

class CommuNode;
class RegisterCell;

// A table cell bound to one register of one axis: it shows the register's drive-value text as of
// its last change, on the theme colour of the drive value's state. Shows nothing until the first
// refresh (the cell's change signal or a direct call). The table that receives it owns it; the
// node and the cell are not owned, and an item whose node or cell is gone does nothing.
// GUI thread; the cell's changes arrive queued from the node's thread.
class RegTableWidgetItem : public QObject, public QTableWidgetItem
{
    Q_OBJECT
public:
    RegTableWidgetItem(CommuNode *node, RegisterCell *cell);
    ~RegTableWidgetItem() override;

    RegisterCell *cell() const;

public slots:
    // Text and background from the cell; windows call it after a theme change.
    void slot_stateChanged();

private:
    QPointer<CommuNode> m_node;
    QPointer<RegisterCell> m_cell;
};
