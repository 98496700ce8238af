/*
 * Interface of one area's bar and dock pair, which a window style fills with actions and listens
 * to for move requests.
 */
#pragma once

#include <QMap>
#include <QObject>
#include <QSize>

class QAction;
class QMainWindow;
class QToolBar;
class RotationToolButton;
class SplitDockWidget;

// One side-bar area: its side tool bar of buttons and its two docks.
class SplitActionToolBar : public QObject
{
    Q_OBJECT
public:
    SplitActionToolBar(const QSize &iconSize, QMainWindow *mainWindow, int area);

    void addAction(QAction *action, const QString &title, bool split);
    void removeAction(QAction *action, bool split);
    void setSideHidden(bool b);
    bool isSideHidden() const { return m_sideHidden; }

    int area() const { return m_area; }
    QToolBar *toolBar() const { return m_toolBar; }
    SplitDockWidget *dock1() const { return m_dock1; }
    SplitDockWidget *dock2() const { return m_dock2; }
    SplitDockWidget *dock(bool split) const { return split ? m_dock2 : m_dock1; }
    RotationToolButton *button(QAction *action) const { return m_buttons.value(action); }

signals:
    void moveActionTo(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split);

public slots:
    void dock1Visible(bool visible);
    void dock2Visible(bool visible);

private:
    SplitDockWidget *createDock(const QSize &iconSize, QMainWindow *mainWindow, bool split);
    void dockVisible(SplitDockWidget *dock, bool visible);
    bool holdsToolWindows() const;

    int m_area;
    QToolBar *m_toolBar;
    // Set in the constructor and used as the insertion point for first-half buttons, so it must
    // stay in the bar.
    QAction *m_marker;
    SplitDockWidget *m_dock1;
    SplitDockWidget *m_dock2;
    // Holds one button per action, so remove an action before adding it again. An action without
    // an entry makes button() return null.
    QMap<QAction *, RotationToolButton *> m_buttons;
    // Keeps the bar hidden while actions are added; setSideHidden(false) shows it again if either
    // dock holds one.
    bool m_sideHidden = false;
};
