#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The status-bar label an item addresses.
enum AxisProperty {
    AxisProperty_Torque = 0,
    AxisProperty_Speed = 1,
    AxisProperty_Position = 2,
    AxisProperty_EmgStp = 3,
    AxisProperty_POT = 4,
    AxisProperty_NOT = 5,
};

// One value or lamp item of one axis, sent in lists from a status card to the status bar.
// A text item (styleUpdate false) sets its label's text to value; a lamp item sets the label's
// style to styleSheet while lampOn, else the lamp-off style. A plain value; any thread.
struct AxisPropertyCell
{
    int axis = 0;
    AxisProperty property = AxisProperty_Torque;
    QString axisName;
    QString text;
    QString value;
    QString styleSheet;
    bool lampOn = false;
    bool valid = false;
    bool styleUpdate = false;
};

Q_DECLARE_METATYPE(AxisProperty)
Q_DECLARE_METATYPE(AxisPropertyCell)
Q_DECLARE_METATYPE(QList<AxisPropertyCell>)

// Queued signals carry these types.
void registerAxisStatusMetaTypes();

// The literal styles of the status bar; the same in every theme.
namespace AxisStatusStyle {
inline QString valueLampOn() { return QStringLiteral("QLabel{background-color:rgb(174, 240, 174);color:black;}"); }
inline QString signalLampOn() { return QStringLiteral("QLabel{background-color:rgb(240, 174, 174);color:black;}"); }
inline QString lampOff() { return QStringLiteral("QLabel{background-color: transparent;}"); }
} // namespace AxisStatusStyle
