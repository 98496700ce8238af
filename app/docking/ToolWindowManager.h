/*
 * Interface of a tool-window manager that keeps no list of its own and passes its calls on.
 */
#pragma once

#include "app/api/IToolWindowManager.h"

// Tool windows through the main window's window style.
class ToolWindowManager : public ZKapi::IToolWindowManager
{
    Q_OBJECT
public:
    explicit ToolWindowManager(QObject *parent = nullptr);

    QAction *addToolWindow(Qt::DockWidgetArea area, QWidget *widget, const QString &id, const QString &title,
                           bool split, const QList<QAction *> &actions, const QList<QWidget *> &widgets) override;
    void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split) override;
    QAction *findToolWindow(QWidget *widget) override;
    void removeWidgetToolWindow(QWidget *widget) override;
    void removeToolWindow(QAction *action) override;
    void setCloseIcon(const QIcon &icon) override;

private:
    // The word class declares ToolMainWindow in place, so this header needs no include for it. The
    // result can be null.
    class ToolMainWindow *window() const;
};
