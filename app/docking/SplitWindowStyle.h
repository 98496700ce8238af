/*
 * Interface of the window style built on side bars; its methods work from one map of areas to bars
 * and one of actions to tool-window records.
 */
#pragma once

#include "app/api/IWindowStyle.h"

#include <QMap>

class QMainWindow;
class QMenu;
class QStatusBar;
class QToolButton;
class SplitActionToolBar;
struct ToolWindowInfo;

// Side bars in the four dock areas, two docks per area, tool windows
// registered by id with their area, split half and shown state kept in the settings.
class SplitWindowStyle : public IWindowStyle
{
    Q_OBJECT
public:
    SplitWindowStyle(ZKapi::IApplication *app, QMainWindow *mainWindow, QObject *parent = nullptr);
    ~SplitWindowStyle() override;

    void createToolWindowMenu() override;
    QAction *addToolWindow(ZKapi::IApplication *app, Qt::DockWidgetArea area, QWidget *widget, const QString &id,
                           const QString &title, bool split, const QList<QAction *> &actions,
                           const QList<QWidget *> &widgets) override;
    void removeToolWindow(QAction *action) override;
    QAction *findToolWindow(QWidget *widget) override;
    void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split) override;
    void saveState() override;
    void restoreState() override;
    void setDockCorners() override;
    void setCloseIcon(const QIcon &icon) override;

    SplitActionToolBar *areaBar(int area) const { return m_areaBars.value(area); }
    QAction *hideSideBarAction() const { return m_hideSideBarAction; }
    QToolButton *hideSideBarButton() const { return m_hideSideBarButton; }
    // Null for an action that addToolWindow did not create. The style keeps ownership of the
    // record.
    ToolWindowInfo *toolWindowInfo(QAction *action) const { return m_toolWindows.value(action); }
    static int iconSizeForSetting(int setting);

public slots:
    void hideOutputWindow() override;
    void showOrHideToolWindow() override;
    void hideAllToolWindows() override;
    void hideToolWindow(Qt::DockWidgetArea area);
    void hideToolWindow();
    void restoreToolWindows();
    // Skips the bottom bar. saveState stores the checked state of hideSideBarAction, so a direct
    // call to this slot is not remembered.
    void hideSideBar(bool b);
    // Moves to the first half of the target area, whichever half the action is in now.
    void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action);
    void toggledAction(bool checked);

private:
    static bool isArea(int area);

    ZKapi::IApplication *m_app;
    QMainWindow *m_mainWindow;
    // Filled for the four areas in the constructor. The bars are children of the main window, not
    // of this object.
    QMap<int, SplitActionToolBar *> m_areaBars;
    QMap<QAction *, ToolWindowInfo *> m_toolWindows;
    QStatusBar *m_statusBar;
    QAction *m_hideSideBarAction;
    QToolButton *m_hideSideBarButton;
    QMenu *m_toolWindowMenu = nullptr;
    // The actions that the last hideAllToolWindows call unchecked; restoreToolWindows checks them
    // again and empties the list.
    QList<QAction *> m_hiddenByHideAll;
    bool m_shortcutsOn = true;
};
