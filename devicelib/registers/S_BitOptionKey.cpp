/*
 * Names a bit field from its length and start, mostly by counting in units of the field's own
 * size.
 */
#include "devicelib/registers/S_BitOptionKey.h"

QString S_BitOptionKey::getName() const
{
    switch (length) {
    case 1:
        return QStringLiteral("Bit_%1").arg(start);
    case 4:
        return QString::number(start / 4);
    case 8:
        // A byte is named by its two nibbles: start 8 gives "2~3".
        return QStringLiteral("%1~%2").arg(start / 4).arg(start / 4 + 1);
    case 16:
        return QStringLiteral("Short_%1").arg(start / 16);
    case 32:
        return QStringLiteral("LONG_%1").arg(start / 32);
    default:
        return QStringLiteral("Bit_%1-%2").arg(start).arg(start + length - 1);
    }
}
