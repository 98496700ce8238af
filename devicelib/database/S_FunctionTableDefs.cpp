/*
 * Picks a trace channel's access level for a bus variant; one template serves value and bit
 * channels because their level fields share the same names.
 */
#include "devicelib/database/S_FunctionTableDefs.h"

template <class T>
static int levelOf(const T &def, int busType)
{
    switch (busType) {
    case 0:
        return def.UserLevel_AP;
    case 1:
        return def.UserLevel_PN;
    case 2:
        return def.UserLevel_M3;
    case 3:
        return def.UserLevel_ECAT;
    default:
        // An unknown bus variant gets level 0.
        return 0;
    }
}

int S_TraceValueDef::userLevelOf(int busType) const
{
    return levelOf(*this, busType);
}

int S_TraceBitDef::userLevelOf(int busType) const
{
    return levelOf(*this, busType);
}
