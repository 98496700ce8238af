/*
 * Declares the interface through which menus, tool bars and actions with shortcuts are managed by
 * string id. Menus and tool bars are inserted, looked up and removed on their own, while actions
 * are registered under an owner and a context name. Implementations get the application pointer
 * from IManager, where it is null until attachApplication() has run.
 */
#pragma once

#include "app/api/IManager.h"

#include <QList>
#include <QStringList>

class QAction;
class QMenu;
class QToolBar;
// Only pointers to it appear here; code that reads the fields must include its definition.
struct ActionInfo;

namespace ZKapi {

class IActionContext;

// Menus and tool bars by id; actions with user-changeable shortcuts.
class IActionManager : public IManager
{
    Q_OBJECT
public:
    explicit IActionManager(QObject *parent = nullptr) : IManager(parent) {}
    virtual QMenu *insertMenu(const QString &id, const QString &title, const QString &beforeId) = 0;
    virtual QMenu *menu(const QString &id) const = 0;
    virtual void removeMenu(QMenu *menu) = 0;
    virtual QStringList menuIds() const = 0;
    virtual QToolBar *insertToolBar(const QString &id, const QString &title, const QString &icon,
                                    const QString &beforeId) = 0;
    virtual QToolBar *toolBar(const QString &id) const = 0;
    virtual void removeToolBar(QToolBar *toolBar) = 0;
    virtual QStringList toolBarIds() const = 0;
    virtual void regAction(QObject *owner, const QString &contextName, QAction *action, const QString &id,
                           const QString &defaultShortcuts, bool standard) = 0;
    virtual void addMenuAction(const QString &menuId, QAction *action) = 0;
    // Hands back an action, unlike addMenuAction().
    virtual QAction *addToolBarAction(const QString &toolBarId, QAction *action) = 0;
    virtual IActionContext *getActionContext(QObject *owner, const QString &name) = 0;
    // Searches without an owner, so several contexts can answer to one name; findActionContexts()
    // gives them all.
    virtual IActionContext *findActionContext(const QString &name) const = 0;
    // Every context of that name (letter case ignored), in the order of findActionContext.
    virtual QList<IActionContext *> findActionContexts(const QString &name) const = 0;
    virtual QStringList actionContextNames() const = 0;
    virtual QStringList actionKeys() const = 0;
    virtual ActionInfo *actionInfo(const QString &id) const = 0;
    virtual void setActionShortcuts(const QString &id, const QString &shortcuts) = 0;
};

} // namespace ZKapi
