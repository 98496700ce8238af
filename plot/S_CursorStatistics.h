/*
 * Holds values only and computes nothing; every figure starts at 0, so an unfilled record reads as
 * zeros.
 */
#pragma once

#include <QColor>
#include <QString>

// Between-cursor figures of one graph.
struct S_CursorStatistics
{
    QString name;
    QColor color;
    double valueA = 0;
    double valueB = 0;
    double rms = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double absDiff = 0;
    double peakToPeak = 0;
    double stdDev = 0;
};
