/*
 * Declares a main window whose tool-window calls go through a style object set at run time.
 */
#pragma once

#include <QMainWindow>

class IWindowStyle;

namespace ZKapi {
class IApplication;
}

// Main window that hands every tool-window operation to its window style.
// It owns the style. Before a style is set the forwarders do nothing.
class ToolMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ToolMainWindow(QWidget *parent = nullptr);
    ~ToolMainWindow() override;

    // The window deletes the style in its destructor, so pass a heap object that nothing else will
    // delete later.
    void setWindowStyle(IWindowStyle *style);
    IWindowStyle *windowStyle() const { return m_style; }

    QAction *addToolWindow(ZKapi::IApplication *app, Qt::DockWidgetArea area, QWidget *widget, const QString &id,
                           const QString &title, bool split, const QList<QAction *> &actions,
                           const QList<QWidget *> &widgets);
    void removeToolWindow(QAction *action);
    QAction *findToolWindow(QWidget *widget);
    void createToolWindowMenu();
    void setDockCorners();
    void setCloseIcon(const QIcon &icon);
    // Hides the non-virtual QMainWindow function of the same name, as restoreState does, so a call
    // through a QMainWindow pointer skips the style.
    QByteArray saveState(int version = 0);
    bool restoreState(const QByteArray &state, int version = 0);

public slots:
    void showOrHideToolWindow();
    void hideOutputWindow();
    void hideAllToolWindows();
    void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split);
    // Targets the first dock of the area, as if split were false.
    void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action);

private:
    IWindowStyle *m_style = nullptr;
};
