#include "device/widgets/RegTableWidgetItem.h"

#include "app/api/Theme.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"

namespace {

// Palette index of a drive-value state; -1 leaves the background as it is.
int stateColourIndex(int state)
{
    if (state == 0 || state == 1)
        return 12;
    if (state == 2 || state == 4)
        return 15;
    if (state == 3 || state == 5)
        return 16;
    if (state >= 6 && state <= 9)
        return 11;
    return -1;
}

} // namespace

RegTableWidgetItem::RegTableWidgetItem(CommuNode *node, RegisterCell *cell)
    : QObject(nullptr), QTableWidgetItem(0), m_node(node), m_cell(cell)
{
    if (cell)
        connect(cell, &RegisterCell::signal_regCellChanged, this, &RegTableWidgetItem::slot_stateChanged);
}

RegTableWidgetItem::~RegTableWidgetItem() = default;

RegisterCell *RegTableWidgetItem::cell() const
{
    return m_cell;
}

void RegTableWidgetItem::slot_stateChanged()
{
    if (!m_cell)
        return;
    setData(Qt::DisplayRole, m_cell->getRegText(0));
    const int index = stateColourIndex(m_cell->getRegState(0));
    if (index >= 0)
        setData(Qt::BackgroundRole, themeColor(index));
}
