#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;

// One registered action id of an action context.
struct ActionInfo
{
    QString label;
    QString defaultShortcuts;
    QString shortcuts;
    bool standard = false;
    QList<QKeySequence> keys;
    QAction *action = nullptr;
};
