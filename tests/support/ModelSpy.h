#pragma once

// Counts, among the dataChanged signals a QSignalSpy caught, those that changed what a cell
// shows as text (the display role, or every role): colour changes are left out.

#include <QSignalSpy>
#include <QVector>

inline int displayChanges(const QSignalSpy &dataChanged)
{
    int n = 0;
    for (const QList<QVariant> &args : dataChanged) {
        const QVector<int> roles = args.value(2).value<QVector<int>>();
        n += roles.isEmpty() || roles.contains(Qt::DisplayRole);
    }
    return n;
}
