#pragma once

#include "devicelib/database/S_LangText.h"

#include <QList>

#include <array>

class QComboBox;
class QSpinBox;
class RegisterCell;
class RegisterForm;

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

// Binds the mode box and the five spin boxes to the six registers (Pn530, Pn531, Pn533-Pn536 of
// one axis, in that order). A form bound before is rebound: what the user entered stays, the
// rest waits for the new registers' values.
void bindForm(RegisterForm *form, const QList<RegisterCell *> &cells, QComboBox *mode, const Editors &e);
// The six words to write, in register order, after reading what is still missing; false with
// the refusal text when an editor holds no value.
bool formValues(RegisterForm *form, int waitMs, std::array<quint32, 6> *out, QString *refusal);

} // namespace progjog
