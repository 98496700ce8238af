#pragma once

#include <QPointer>
#include <qcustomplot.h>

// The canvas items that show one cursor in one coordinate.
struct S_CursorItems
{
    QPointer<QCPItemTracer> tracer;           // anchor only, draws nothing
    QPointer<QCPItemStraightLine> vLine;
    QPointer<QCPItemStraightLine> hLine;      // always hidden
    QPointer<QCPItemText> keyLabel;
    QPointer<QCPItemText> valueLabel;         // always hidden
};
