#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>

// One registered action id of an action context.
struct ActionInfo
{
    QString label;
    QString defaultShortcuts;
    QString shortcuts;
    bool standard = false;
    QList<QKeySequence> keys;
    // Guarded: registered actions may die before their context.
    QPointer<QAction> action;
};
