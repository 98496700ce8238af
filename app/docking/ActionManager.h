#pragma once

#include "app/api/IActionManager.h"

#include <QList>
#include <QMap>
#include <QPointer>

class ActionContext;

// The registry of menus, tool bars and shortcut-bearing actions.
class ActionManager : public ZKapi::IActionManager
{
    Q_OBJECT
public:
    explicit ActionManager(QObject *parent = nullptr);
    ~ActionManager() override;

    bool attachApplication(ZKapi::IApplication *app) override;
    QMenu *insertMenu(const QString &id, const QString &title, const QString &beforeId) override;
    QMenu *menu(const QString &id) const override { return m_menus.value(id); }
    void removeMenu(QMenu *menu) override;
    QStringList menuIds() const override { return m_menus.keys(); }
    QToolBar *insertToolBar(const QString &id, const QString &title, const QString &icon,
                            const QString &beforeId) override;
    QToolBar *toolBar(const QString &id) const override { return m_toolBars.value(id); }
    void removeToolBar(QToolBar *toolBar) override;
    QStringList toolBarIds() const override { return m_toolBars.keys(); }
    void regAction(QObject *owner, const QString &contextName, QAction *action, const QString &id,
                   const QString &defaultShortcuts, bool standard) override;
    void addMenuAction(const QString &menuId, QAction *action) override;
    QAction *addToolBarAction(const QString &toolBarId, QAction *action) override;
    ZKapi::IActionContext *getActionContext(QObject *owner, const QString &name) override;
    ZKapi::IActionContext *findActionContext(const QString &name) const override;
    QList<ZKapi::IActionContext *> findActionContexts(const QString &name) const override;
    QStringList actionContextNames() const override;
    QStringList actionKeys() const override;
    ActionInfo *actionInfo(const QString &id) const override;
    void setActionShortcuts(const QString &id, const QString &shortcuts) override;

    QToolBar *mainToolBar() const { return m_mainToolBar; }
    // The rows below the main tool bar that take the device tool bars it has no room for.
    QList<QToolBar *> extraRows() const;

public slots:
    void removeActionContext(QObject *obj);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleArrange();
    void arrangeRows();
    // Keeps the overflow arrow of `bar` from being drawn while its layout has hidden it.
    void watchArrow(QToolBar *bar);
    QToolBar *extraRow(int index);
    QMap<QString, QMenu *> m_menus;
    QToolBar *m_mainToolBar = nullptr;
    QMap<QString, QToolBar *> m_toolBars;
    QAction *m_insertionPoint = nullptr;
    // The device tool bars in the order they came, each with the action that holds it in a row.
    struct RowBar
    {
        QPointer<QToolBar> bar;
        QPointer<QAction> holder;
        QPointer<QToolBar> row;
    };
    QList<RowBar> m_rowBars;
    QList<QPointer<QToolBar>> m_extraRows;
    bool m_arrangeQueued = false;
    QMap<QObject *, ActionContext *> m_contexts;
};
