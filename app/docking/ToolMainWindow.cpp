/*
 * Forwards tool-window calls to the style object and ties the style's own settings to Qt's saving
 * and restoring of the window layout. With no style set, the calls that return an action give
 * null.
 */
#include "app/docking/ToolMainWindow.h"

#include "app/api/IWindowStyle.h"

ToolMainWindow::ToolMainWindow(QWidget *parent) : QMainWindow(parent, Qt::WindowFlags())
{
}

ToolMainWindow::~ToolMainWindow()
{
    // Runs before the QMainWindow base destructor deletes the child widgets, so the style goes
    // first. The include above is needed here, since delete must see the full class to run its
    // destructor.
    delete m_style;
}

void ToolMainWindow::setWindowStyle(IWindowStyle *style)
{
    m_style = style;
}

QAction *ToolMainWindow::addToolWindow(ZKapi::IApplication *app, Qt::DockWidgetArea area, QWidget *widget,
                                       const QString &id, const QString &title, bool split,
                                       const QList<QAction *> &actions, const QList<QWidget *> &widgets)
{
    return m_style ? m_style->addToolWindow(app, area, widget, id, title, split, actions, widgets) : nullptr;
}

void ToolMainWindow::removeToolWindow(QAction *action)
{
    if (m_style)
        m_style->removeToolWindow(action);
}

QAction *ToolMainWindow::findToolWindow(QWidget *widget)
{
    return m_style ? m_style->findToolWindow(widget) : nullptr;
}

void ToolMainWindow::moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split)
{
    if (m_style)
        m_style->moveToolWindow(from, to, action, split);
}

void ToolMainWindow::moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action)
{
    moveToolWindow(from, to, action, false);
}

void ToolMainWindow::createToolWindowMenu()
{
    if (m_style)
        m_style->createToolWindowMenu();
}

void ToolMainWindow::setDockCorners()
{
    if (m_style)
        m_style->setDockCorners();
}

void ToolMainWindow::setCloseIcon(const QIcon &icon)
{
    if (m_style)
        m_style->setCloseIcon(icon);
}

void ToolMainWindow::showOrHideToolWindow()
{
    if (m_style)
        m_style->showOrHideToolWindow();
}

void ToolMainWindow::hideOutputWindow()
{
    if (m_style)
        m_style->hideOutputWindow();
}

void ToolMainWindow::hideAllToolWindows()
{
    if (m_style)
        m_style->hideAllToolWindows();
}

QByteArray ToolMainWindow::saveState(int version)
{
    // The style writes its tool-window state to the settings; none of it is in the returned byte
    // array.
    if (m_style)
        m_style->saveState();
    return QMainWindow::saveState(version);
}

bool ToolMainWindow::restoreState(const QByteArray &state, int version)
{
    // Qt first puts back the place and visibility of bars and docks, then the style applies its
    // side bar flag on top. The result reports only Qt's part.
    const bool ok = QMainWindow::restoreState(state, version);
    if (m_style)
        m_style->restoreState();
    return ok;
}
