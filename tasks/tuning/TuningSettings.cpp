/*
 * Builds condition and setting rows over register bit fields and turns a chosen value back into
 * the word to write.
 */
#include "tasks/tuning/TuningSettings.h"

#include "devicelib/registers/RegisterCell.h"

namespace TuningSettings {

QList<S_RegFieldValue> lowNibbleConditions(const QList<RegisterCell *> &cells)
{
    QList<S_RegFieldValue> rows;
    for (RegisterCell *cell : cells)
        if (cell && cell->getRegBitValue(0, 0, 4) != 0)
            rows.append(field(cell, 0, 4));
    return rows;
}

S_RegFieldValue field(RegisterCell *cell, quint32 start, quint32 length)
{
    S_RegFieldValue s;
    s.cell = cell;
    // The key takes the length before the start, the reverse of this function's parameters.
    s.field = S_BitOptionKey(length, start);
    return s;
}

quint32 wordToWrite(const S_RegFieldValue &setting)
{
    if (setting.field.length == 0)
        return setting.value;
    // With 0x1234 in the register, start 4, length 4 and choice 7, the word is 0x1274. The cell
    // must not be null here.
    return setting.cell->getRegValueWithBits(quint8(setting.field.start), quint8(setting.field.length),
                                             quint16(setting.value & 0xFFFFu));
}

} // namespace TuningSettings
