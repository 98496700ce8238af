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

constexpr int kWriteWaitMs = 5000;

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
    if (index >= 0) {
        const QString theme = appQssTheme();
        const QColor fill = themeColor(theme, index);
        setData(Qt::BackgroundRole, fill);
        setData(Qt::ForegroundRole, themeTextOn(fill, theme));
    }
}

void RegTableWidgetItem::setData(int role, const QVariant &value)
{
    if (role != Qt::EditRole) {
        QTableWidgetItem::setData(role, value);
        return;
    }
    if (!m_node || !m_cell)
        return;
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // Only 16-bit values are written: a larger number would reach the drive cut to its low half.
    if (!ok || number > 0xFFFF)
        return;
    const S_RegDef def = m_cell->getRegDef();
    if (qint64(number) < def.LowerLimit || qint64(number) > def.UpperLimit)
        return;
    RegisterCell *cell = m_cell.data();
    const bool written = m_node->WriteRegCellListBlock({qMakePair(cell, uint32_t(number))}, true,
                                                       CommuIF::DFPriority_Normal, kWriteWaitMs);
    // The node leaves write answers out of the model: the outcome goes into the drive slot
    // here (4 written, 5 refused), so this and every other view of the cell shows it.
    if (!m_cell)
        return;
    if (written)
        cell->setRegRawValueAndState(0, number, 4);
    else
        cell->setRegState(0, 5);
}
