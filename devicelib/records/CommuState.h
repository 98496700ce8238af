#pragma once

#include "devicelib/records/StaticTable.h"

#include <QString>

// Link state of a drive node, carried as a plain int by CommuNode::signal_commuStateChanged.
enum E_CommuState {
    CommuState_Unable = 0,      // no drive bound
    CommuState_Enable = 1,      // a drive is bound, the link is closed
    CommuState_Opening = 2,     // link opened; also kept after a failed identification
    CommuState_ReadingInfo = 3, // identification running
    CommuState_Online = 4,
    CommuState_Upgrade = 5,     // the drive answers as its boot loader
};

// State -> status-bar text; state 2 has none.
extern const StaticTable<int, QString> g_CommuStateNames;
