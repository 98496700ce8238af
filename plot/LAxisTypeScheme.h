#pragma once

#include "plot/LCoordinateScheme.h"

#include <QIcon>

// One column of the plot with its own key-axis family, cursor pair and cursor dock.
struct LAxisTypeScheme
{
    QString name = QStringLiteral("AxisType");
    QIcon icon;
    int factor = 1;              // column stretch factor, 1 or more
    int dockArea = 8;            // Qt::DockWidgetArea
    QColor cursorAColor = QColor(60, 179, 113, 255);
    QColor cursorBColor = QColor(179, 49, 191, 255);
    int cursorLineWidth = 2;
    QString keyCaption = QStringLiteral("KeyValue");
    QString keyUnit = QStringLiteral("KeyUnit");
    QString valueCaption = QStringLiteral("ValueValue");
    QString valueUnit = QStringLiteral("ValueUnit");
    QString reciprocalCaption = QStringLiteral("1/Δx");
    QString reciprocalUnit = QStringLiteral("Hz");
    QString slopeCaption = QStringLiteral("Δy/Δx");
    QString slopeUnit = QStringLiteral("1");
    QMap<int, LCoordinateScheme> coordinates;
};
