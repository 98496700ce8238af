#pragma once

#include <QString>

// An accumulated running time in 0.1 s as the alarm history shows it: "%1h:%2m:%3s", hours
// not wrapped at a day, no leading zeros.
inline QString alarmRunTimeText(quint32 tenths)
{
    return QStringLiteral("%1h:%2m:%3s").arg(tenths / 36000u).arg((tenths / 600u) % 60u).arg((tenths / 10u) % 60u);
}
