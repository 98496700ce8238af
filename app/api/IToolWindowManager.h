/*
 * Declares the interface through which widgets become tool windows and are later found, moved or
 * removed. The action returned by addToolWindow() is the handle for moving and removing, and
 * findToolWindow() leads from a widget to an action.
 */
#pragma once

#include "app/api/IManager.h"

#include <QIcon>
#include <QList>

class QAction;
class QWidget;

namespace ZKapi {

// Adds widgets as side-bar tool windows of the main window.
class IToolWindowManager : public IManager
{
    Q_OBJECT
public:
    explicit IToolWindowManager(QObject *parent = nullptr) : IManager(parent) {}
    virtual QAction *addToolWindow(Qt::DockWidgetArea area, QWidget *widget, const QString &id, const QString &title,
                                   bool split, const QList<QAction *> &actions, const QList<QWidget *> &widgets) = 0;
    virtual void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split) = 0;
    virtual QAction *findToolWindow(QWidget *widget) = 0;
    // Takes the widget, for callers that did not keep the action.
    virtual void removeWidgetToolWindow(QWidget *widget) = 0;
    virtual void removeToolWindow(QAction *action) = 0;
    virtual void setCloseIcon(const QIcon &icon) = 0;
};

} // namespace ZKapi
