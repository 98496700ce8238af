#pragma once

#include "devicelib/database/S_DatabaseEntry.h"

#include <QList>

// How a device's register definitions are picked from the drive database: among the entries
// of the drive's family and bus variant, the one with the largest model id (the drive's own
// model id takes no part), trimmed to the drive's axis count. Plain functions on values.
namespace DatabaseChoice {

// The chosen key; false when no entry has that family and bus variant.
bool chooseKey(const QList<S_DatabaseKey> &keys, int family, int busType, S_DatabaseKey *chosen);

// In Pn 0x590-0x5BF the options of the bit field at bit 12 that name an axis above axisNum
// are dropped; a register there without such a field gets an empty one of 4 bits.
void trimToAxes(S_DatabaseEntry &entry, int axisNum);

} // namespace DatabaseChoice
