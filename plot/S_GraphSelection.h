#pragma once

#include "plot/LGraphScheme.h"

#include <QHash>

// One graph's share of a data-box selection: sample key to value.
struct S_GraphSelection
{
    LGraphScheme scheme;
    QHash<double, double> points;
};
