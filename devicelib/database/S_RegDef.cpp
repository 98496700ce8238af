/*
 * Picks the stored access level that belongs to a bus variant number; unknown numbers give 0.
 */
#include "devicelib/database/S_RegDef.h"

int S_RegDef::accessLevelOf(int busType) const
{
    switch (busType) {
    case 0:
        return AccessLevel_AP;
    case 1:
        return AccessLevel_PN;
    case 2:
        return AccessLevel_M3;
    case 3:
        return AccessLevel_ECAT;
    default:
        return 0;
    }
}
