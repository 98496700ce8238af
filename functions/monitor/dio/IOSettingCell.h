#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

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
// boxes have no selection. A box the user chose in keeps the choice over the drive's later
// values until it is written or the user asks for the drive's values. The widgets belong to
// the tree. GUI thread; the register's changes arrive queued from the threads that store them.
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
    // From now on a change of a box that the row does not make is the user's choice.
    void trackChoices();
    bool chosen(const NoWheelComboBox *box) const { return m_chosen.contains(box); }
    bool anyChosen() const { return !m_chosen.isEmpty(); }
    // "<row name> <column title>" of each box the user chose in.
    QStringList chosenNames(const QStringList &columnTitles) const;
    // The value to write: the user's choices over the drive's word, the other fields as the
    // drive gave them; nothing while no drive value is known.
    std::optional<quint32> valueToWrite() const;
    // The drive's value replaces the choices (written, or asked for by the user).
    void takeDriveValue();
    // Lights the lamp for the terminal's level; a lamp is repainted only when its level changes.
    void showLevel(bool high);

public slots:
    void slot_regCellChanged();

private:
    bool m_known = false;
    bool m_filling = false;
    QSet<const NoWheelComboBox *> m_chosen;
    int m_level = -1; // -1: not shown yet
};
