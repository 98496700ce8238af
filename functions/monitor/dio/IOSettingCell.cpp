#include "functions/monitor/dio/IOSettingCell.h"

#include "app/api/Theme.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/monitor/dio/ComboStyle.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "widgets/IndicatorLamp.h"

namespace {

constexpr int StateRead = 2;
constexpr int StateWritten = 4;

// The field value of a box's current item, else the drive's own.
quint32 fieldOf(const NoWheelComboBox *box, quint32 driveField)
{
    return box && box->currentIndex() >= 0 ? box->currentData().toUInt() : driveField;
}

} // namespace

IOSettingCell::IOSettingCell(RegisterCell *cell, QObject *parent) : QObject(parent), regCell(cell) {}

void IOSettingCell::slot_regCellChanged()
{
    if (!regCell)
        return;
    const int state = regCell->getRegState(0);
    if (state == StateRead || state == StateWritten)
        m_known = true;
    if (m_known) {
        const quint32 v = regCell->getRegValue(0);
        axisCombo->setCurrentIndex(axisCombo->findData(int((v >> 12) & 0xF)));
        signalCombo->setCurrentIndex(signalCombo->findData(int(v & 0xFF)));
        polarityCombo->setCurrentIndex(polarityCombo->findData(int((v >> 8) & 0xF)));
    }
    // After all three: the index changes above marked them edited.
    const QString theme = appQssTheme();
    const QColor colour = themeColor(theme, ColourDriveValue);
    for (NoWheelComboBox *box : {axisCombo, signalCombo, polarityCombo})
        setComboBoxColor(box, theme, colour);
}

std::optional<quint32> IOSettingCell::valueToWrite() const
{
    if (!m_known || !regCell)
        return std::nullopt;
    const quint32 drive = regCell->getRegValue(0);
    return (fieldOf(signalCombo, drive & 0xFF) & 0xFF) + 256 * (fieldOf(polarityCombo, (drive >> 8) & 0xF) & 0xF) +
           4096 * (fieldOf(axisCombo, (drive >> 12) & 0xF) & 0xF);
}

void IOSettingCell::showLevel(bool high)
{
    if (!lamp || m_level == int(high))
        return;
    m_level = int(high);
    if (high)
        lamp->setLightGreen();
    else
        lamp->setLightRed();
}
