#pragma once

#include <QColor>
#include <QString>

// One curve of a coordinate.
struct LGraphScheme
{
    QString name = QStringLiteral("Graph");
    int penWidth = 1;
    int valueAxisIndex = 0;
    QColor color = QColor(QStringLiteral("red"));
    int lineStyle = 1;           // QCPGraph::LineStyle; digital channels use 2 (step left)
    bool isIO = false;
};
