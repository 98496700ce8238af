#pragma once

#include <QMetaType>

// Load of one drive link, reported by its driver once a second.
struct S_BandWidth
{
    double culTimePer = 0.0; // busy share of the last second
    double culTimeMax = 0.0; // largest busy share since the driver was created
    int rw = 0;              // packets completed in the last second
    int rwmax = 0;           // largest `rw` since the driver was created
};
Q_DECLARE_METATYPE(S_BandWidth)
