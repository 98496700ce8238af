#pragma once

#include <QColor>
#include <QString>
#include <qcustomplot.h>

// One axis of a coordinate. Enumerations are kept as plain ints holding the QCustomPlot values.
struct LAxisScheme
{
    int type = 1;                // QCPAxis::AxisType; only honoured by the second and later value axes
    QString label = QStringLiteral("no name");
    QString unit = QStringLiteral("no unit");
    QColor color;                // invalid by default
    int penWidth = 1;
    int tickLabelSide = 1;       // QCPAxis::LabelSide
    int scaleType = 0;           // QCPAxis::ScaleType
    bool rangeReversed = false;
    bool visible = true;
    QCPRange range = QCPRange(0, 0);  // a range QCustomPlot rejects keeps its own initial range
};
