/*
 * Forwards requests to the application's main window, which hands them on to its style. The window
 * is looked up again for each call, so no pointer to it is kept here.
 */
#include "app/docking/ToolWindowManager.h"

#include "app/api/IApplication.h"
#include "app/docking/ToolMainWindow.h"

ToolWindowManager::ToolWindowManager(QObject *parent) : ZKapi::IToolWindowManager(parent)
{
}

ToolMainWindow *ToolWindowManager::window() const
{
    // Gives null when there is no application, no main window or a main window of another class;
    // the callers then do nothing or return null.
    return m_app ? qobject_cast<ToolMainWindow *>(m_app->mainWindow()) : nullptr;
}

QAction *ToolWindowManager::addToolWindow(Qt::DockWidgetArea area, QWidget *widget, const QString &id,
                                          const QString &title, bool split, const QList<QAction *> &actions,
                                          const QList<QWidget *> &widgets)
{
    ToolMainWindow *w = window();
    return w ? w->addToolWindow(m_app, area, widget, id, title, split, actions, widgets) : nullptr;
}

void ToolWindowManager::moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split)
{
    if (ToolMainWindow *w = window())
        w->moveToolWindow(from, to, action, split);
}

QAction *ToolWindowManager::findToolWindow(QWidget *widget)
{
    ToolMainWindow *w = window();
    return w ? w->findToolWindow(widget) : nullptr;
}

void ToolWindowManager::removeWidgetToolWindow(QWidget *widget)
{
    // A widget with no tool window gives null here and is ignored.
    if (QAction *action = findToolWindow(widget))
        removeToolWindow(action);
}

void ToolWindowManager::removeToolWindow(QAction *action)
{
    if (ToolMainWindow *w = window())
        w->removeToolWindow(action);
}

void ToolWindowManager::setCloseIcon(const QIcon &icon)
{
    if (ToolMainWindow *w = window())
        w->setCloseIcon(icon);
}
