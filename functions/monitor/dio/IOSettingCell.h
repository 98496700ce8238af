#pragma once

#include <QObject>

#include <optional>

// Theme colour of a field showing what the drive holds.
constexpr int ColourDriveValue = 24;

class IndicatorLamp;
class NoWheelComboBox;
class QTreeWidgetItem;
class RegisterCell;

// One row of the digital IO tree bound to its signal register: axis selection (bits 12-15),
// polarity (bits 8-11) and signal (bits 0-7) in three combo boxes, and the terminal's lamp.
// The row shows the drive's value once one is known (a good read or write); before that the
// boxes have no selection. The widgets belong to the tree. GUI thread; the register's changes
// arrive queued from the threads that store them.
class IOSettingCell : public QObject
{
    Q_OBJECT
public:
    explicit IOSettingCell(RegisterCell *cell, QObject *parent = nullptr);

    RegisterCell *regCell = nullptr;
    QTreeWidgetItem *treeItem = nullptr;
    NoWheelComboBox *axisCombo = nullptr;
    NoWheelComboBox *signalCombo = nullptr;
    NoWheelComboBox *polarityCombo = nullptr;
    IndicatorLamp *lamp = nullptr; // round for inputs, square for outputs

    // A drive value has been seen since the row was built.
    bool valueKnown() const { return m_known; }
    // The value to write: each box's choice, a box without one keeping the drive's field;
    // nothing while no drive value is known.
    std::optional<quint32> valueToWrite() const;
    // Lights the lamp for the terminal's level; a lamp is repainted only when its level changes.
    void showLevel(bool high);

public slots:
    void slot_regCellChanged();

private:
    bool m_known = false;
    int m_level = -1; // -1: not shown yet
};
