#pragma once

#include "plot/LAxisScheme.h"
#include "plot/LGraphScheme.h"

#include <QList>
#include <QMap>

// One axis rect inside an axis type's column; the key is its row.
struct LCoordinateScheme
{
    LCoordinateScheme()
    {
        keyAxis.type = 8;
        keyAxis.label = QStringLiteral("Key");
        keyAxis.unit = QStringLiteral("Unit");
    }

    QString name = QStringLiteral("Coordinate");
    int stretch = 1;
    bool autoScale = true;
    bool ioCoordinate = false;
    LAxisScheme keyAxis;
    QList<LAxisScheme> valueAxes;  // the first is always the rect's left axis
    QMap<int, LGraphScheme> graphs;
};
