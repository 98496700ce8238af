#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Thread: any (a plain value).
// An operation mode a function's window puts a drive in by itself (outside the task manager),
// and the window's own writes that take an axis out of it. The stop phase reads every axis's
// mode registers of a drive that comes back during the phase and ends each mode it finds
// listed, with these writes.
struct HeldModeEnd
{
    int modeIndex = 0; // operation register that holds the mode: 0 (channel A) or 4 (channel B)
    quint32 mode = 0;
    QString name; // as the close question names the window's sequence
    // Step by step, the operation registers of the axis and the value each gets.
    QList<QList<QPair<int, quint32>>> steps;
};
