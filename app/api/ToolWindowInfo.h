#pragma once

#include <QList>
#include <QString>

class QAction;
class QWidget;

// One registered tool window of the side-bar window style.
struct ToolWindowInfo
{
    QWidget *widget = nullptr;
    QList<QWidget *> widgets;
    QList<QAction *> actions;
    int area = 0;
    bool split = false;
    QString id;
    QString title;
};
