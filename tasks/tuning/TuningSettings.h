#pragma once

#include "tasks/dialogs/TaskRunDialogs.h"

#include <QList>

// The run-condition and settings pieces the tuning tasks build alike.
namespace TuningSettings {
// A condition row (wanted value 0) for every cell whose bits 0-3 are not 0, in cell order.
QList<S_RegFieldValue> lowNibbleConditions(const QList<RegisterCell *> &cells);
// A setting over a bit field (length 0: the whole register), value 0, no limits.
S_RegFieldValue field(RegisterCell *cell, quint32 start, quint32 length);
// The register word to write for a chosen setting: the drive value with the field replaced
// by the low 16 bits of the choice, or the choice itself for a whole register.
quint32 wordToWrite(const S_RegFieldValue &setting);
} // namespace TuningSettings
