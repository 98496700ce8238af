#pragma once

#include "plot/LAxisTypeScheme.h"

#include <QPixmap>

// The whole declarative description of what an oscilloscope widget shows.
struct LOscScheme
{
    QPixmap background;
    bool backgroundScaled = true;
    int backgroundScaledMode = 2;        // Qt::KeepAspectRatioByExpanding
    int antialiasedElements = 0xA0;      // plottables and scatters
    bool legendVisible = true;
    bool noAntialiasingOnDrag = true;
    bool fastPolylines = true;
    bool openGl = false;
    bool useFloatWindow = false;
    double valueFillRatio = 0.85;
    double keyFillRatio = 0.95;
    QMap<int, LAxisTypeScheme> axisTypes;
};
