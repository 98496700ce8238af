#pragma once

#include <QMetaType>
#include <QVector>

// One batch of raw trace samples; channel c's values and IO bits sit at position c.
struct S_TraceOriData
{
    QVector<double> time;        // ms
    QVector<double> values[16];  // raw signed sample values
    QVector<quint8> ioBits[16];  // 0 or 1
};
Q_DECLARE_METATYPE(S_TraceOriData)
