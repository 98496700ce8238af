/*
 * Maps one register word to three combo boxes and back, keeping the user's edits apart from the
 * drive's value. The kFields table drives both directions: slot_regCellChanged unpacks the word
 * into the boxes, and valueToWrite packs the chosen boxes over it. m_chosen decides whose value a
 * box shows, and m_filling keeps the row's own index changes out of that set.
 */
#include "functions/monitor/dio/IOSettingCell.h"

#include "app/api/Theme.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/monitor/dio/ComboStyle.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "widgets/IndicatorLamp.h"

#include <QTreeWidgetItem>

namespace {

constexpr int StateRead = 2;
constexpr int StateWritten = 4;

struct Field
{
    NoWheelComboBox *IOSettingCell::*box;
    int shift;
    quint32 mask;
};

// Word 0x3105 reads as axis 3, polarity 1, signal 5. The order here must match the column titles
// passed to chosenNames.
const Field kFields[] = {{&IOSettingCell::axisCombo, 12, 0xF},
                         {&IOSettingCell::signalCombo, 0, 0xFF},
                         {&IOSettingCell::polarityCombo, 8, 0xF}};

} // namespace

IOSettingCell::IOSettingCell(RegisterCell *cell, QObject *parent) : QObject(parent), regCell(cell) {}

void IOSettingCell::trackChoices()
{
    // The boxes must be set and filled before this call: the first item added to an empty combo
    // box moves its index from -1 to 0, which would count as a choice.
    for (const Field &f : kFields) {
        NoWheelComboBox *box = this->*f.box;
        if (!box)
            continue;
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, box](int index) {
            if (!m_filling && index >= 0)
                m_chosen.insert(box);
        });
    }
}

QStringList IOSettingCell::chosenNames(const QStringList &columnTitles) const
{
    QStringList out;
    const QString row = treeItem ? treeItem->text(0) : QString();
    for (int i = 0; i < 3; ++i)
        if (chosen(this->*kFields[i].box))
            out << row + QLatin1Char(' ') + columnTitles.value(i);
    return out;
}

void IOSettingCell::slot_regCellChanged()
{
    if (!regCell)
        return;
    const int state = regCell->getRegState(0);
    // m_known latches: a later state of another kind does not clear it.
    if (state == StateRead || state == StateWritten)
        m_known = true;
    const QString theme = appQssTheme();
    const QColor colour = themeColor(theme, ColourDriveValue);
    const quint32 v = regCell->getRegValue(0);
    for (const Field &f : kFields) {
        NoWheelComboBox *box = this->*f.box;
        // The user's choice stays over whatever the drive gave later.
        if (!box || chosen(box))
            continue;
        if (m_known) {
            m_filling = true;
            // A value without a matching item gives index -1, so the box goes blank.
            box->setCurrentIndex(box->findData(int((v >> f.shift) & f.mask)));
            m_filling = false;
        }
        // After the index change, which the window marked as an edit.
        setComboBoxColor(box, theme, colour);
    }
}

std::optional<quint32> IOSettingCell::valueToWrite() const
{
    if (!m_known || !regCell)
        return std::nullopt;
    quint32 word = regCell->getRegValue(0) & 0xFFFF;
    for (const Field &f : kFields) {
        const NoWheelComboBox *box = this->*f.box;
        if (!chosen(box) || box->currentIndex() < 0)
            continue;
        // Choosing polarity 2 over 0x3105 clears bits 8-11 to get 0x3005, then yields 0x3205.
        word = (word & ~(f.mask << f.shift)) | ((box->currentData().toUInt() & f.mask) << f.shift);
    }
    return word;
}

void IOSettingCell::takeDriveValue()
{
    // Cleared first, because the refresh skips chosen boxes.
    m_chosen.clear();
    slot_regCellChanged();
}

void IOSettingCell::showLevel(bool high)
{
    // The initial -1 equals neither 0 nor 1, so the first call with a lamp lights it.
    if (!lamp || m_level == int(high))
        return;
    m_level = int(high);
    if (high)
        lamp->setLightGreen();
    else
        lamp->setLightRed();
}
