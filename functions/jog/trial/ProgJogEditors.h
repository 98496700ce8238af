#pragma once

#include "devicelib/database/S_LangText.h"

#include <QList>

class QComboBox;
class QSpinBox;

// The program jog parameter editors as every program jog window offers them: the six run
// patterns of Pn530 and the ranges of Pn531, Pn533-Pn536. GUI thread.
namespace progjog {

// The pattern of Pn530 value 0..5, its text under "chinese" (and an empty mark).
S_LangText modeText(int value);
// "%1|%2": the value in upper-case hexadecimal and the pattern text.
QString modeItemText(int value);
// The six items, each with its value as user data, in ascending order.
void fillModes(QComboBox *combo);

struct Editors
{
    QSpinBox *distance = nullptr; // Pn531
    QSpinBox *speed = nullptr;    // Pn533
    QSpinBox *accTime = nullptr;  // Pn534
    QSpinBox *waitTime = nullptr; // Pn535
    QSpinBox *count = nullptr;    // Pn536
};
void setRanges(const Editors &e);

// Unit labels of the five spin boxes, in the order of Editors.
QList<QString> unitTexts();

} // namespace progjog
