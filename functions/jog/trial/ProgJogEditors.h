#pragma once

#include "devicelib/database/S_LangText.h"

#include <QList>

#include <array>

class ProgJogTask;
class QComboBox;
class QSpinBox;
class RegisterCell;
class RegisterForm;

namespace ZKTW {
class IDevice;
}

// The program jog parameter editors as every program jog window offers them: the six run
// patterns of Pn530 and the ranges of Pn531, Pn533-Pn536, and their configuration write. GUI
// thread.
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
// How a configuration click ended: the drive took the six values; it did not (refused, or
// read back without them); neither the write's answer nor its read-back came (the drive may
// hold them); an editor holds no value; a close deleted the window meanwhile (nothing of it
// may be touched then).
enum class Configured { Written, NotTaken, Unknown, Missing, Gone };

// What the form still lacks read from the drive on the device's task manager's worker, then
// taken into the editors; false when a close deleted `part` meanwhile.
bool readMissingServed(const ZKTW::IDevice &part, RegisterForm *form);
// The form's six words written to the axis's program jog parameters through the task: what is
// still unread is read first, both on the task manager's worker while this thread serves
// events, each call given the link's answer time. A write whose answer was lost is settled by
// reading the registers back. Missing with `refusal` (the editors without a value).
Configured configure(const ZKTW::IDevice &part, RegisterForm *form, ProgJogTask *task, int axis, QString *refusal);
// Told for Unknown.
QString unknownText(int axis);

} // namespace progjog
