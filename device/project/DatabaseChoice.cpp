/*
 * Picks a database key by family and bus type, then cuts the chosen entry's axis options down to
 * the drive's axis count.
 */
#include "device/project/DatabaseChoice.h"

namespace DatabaseChoice {

bool chooseKey(const QList<S_DatabaseKey> &keys, int family, int busType, S_DatabaseKey *chosen)
{
    bool found = false;
    S_DatabaseKey best;
    for (const S_DatabaseKey &key : keys) {
        if (key.family != family || key.busType != busType)
            continue;
        // On equal ids the first in key order stays.
        if (!found || key.modelId > best.modelId) {
            best = key;
            found = true;
        }
    }
    // Without a match the caller's key is left untouched.
    if (found && chosen)
        *chosen = best;
    return found;
}

void trimToAxes(S_DatabaseEntry &entry, int axisNum)
{
    constexpr quint32 kFirst = 0x590;
    constexpr quint32 kLast = 0x5BF;
    const S_BitOptionKey topNibble(4, 12);
    // lowerBound starts at the first register present at or after 0x590, so gaps in the range do
    // no harm.
    for (auto it = entry.PnRegDef.lowerBound(kFirst); it != entry.PnRegDef.end() && it.key() <= kLast; ++it) {
        S_RegDef &def = it.value();
        auto field = def.BitOptionList.find(topNibble);
        if (field == def.BitOptionList.end()) {
            S_BitOption empty;
            empty.Start = 12;
            empty.Length = 4;
            def.BitOptionList.insert(topNibble, empty);
            continue;
        }
        // With axisNum 2 the options 3 and 4 go; with 4 the loop does not run.
        for (int axis = axisNum + 1; axis <= 4; ++axis)
            field->ValueList.remove(quint16(axis));
    }
}

} // namespace DatabaseChoice
