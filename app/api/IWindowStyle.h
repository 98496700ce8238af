/*
 * Declares the interface that lays out tool windows and saves and restores their arrangement.
 * Moving and removing work on a QAction, the type that adding and finding return.
 */
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace ZKapi {
// Only this type is in ZKapi; the interface below is in the global namespace.
class IApplication;
}

// Arrangement of tool windows around the main window's central widget.
class IWindowStyle : public QObject
{
    Q_OBJECT
public:
    explicit IWindowStyle(QObject *parent = nullptr) : QObject(parent) {}
    virtual void createToolWindowMenu() = 0;
    // The application is passed with each call, since this base stores no pointer to it.
    virtual QAction *addToolWindow(ZKapi::IApplication *app, Qt::DockWidgetArea area, QWidget *widget,
                                   const QString &id, const QString &title, bool split,
                                   const QList<QAction *> &actions, const QList<QWidget *> &widgets) = 0;
    virtual void removeToolWindow(QAction *action) = 0;
    virtual QAction *findToolWindow(QWidget *widget) = 0;
    virtual void moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split) = 0;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void setDockCorners() = 0;
    virtual void setCloseIcon(const QIcon &icon) = 0;

public slots:
    // Slots without arguments, so signals can be connected to them directly.
    virtual void hideOutputWindow() = 0;
    virtual void showOrHideToolWindow() = 0;
    virtual void hideAllToolWindows() = 0;
};
