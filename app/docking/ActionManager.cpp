#include "app/docking/ActionManager.h"

#include "app/docking/ActionContext.h"
#include "app/api/IApplication.h"

#include <QAction>
#include <QDebug>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

ActionManager::ActionManager(QObject *parent) : ZKapi::IActionManager(parent)
{
    qDebug() << "ActionManager::ActionManager"
             << "init complete";
}

ActionManager::~ActionManager()
{
    // The manager may own one of the contexts itself: no late destroyed() calls.
    for (auto it = m_contexts.constBegin(); it != m_contexts.constEnd(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &ActionManager::removeActionContext);
    qDeleteAll(m_contexts);
}

bool ActionManager::attachApplication(ZKapi::IApplication *app)
{
    ZKapi::IActionManager::attachApplication(app);
    insertMenu(QStringLiteral("menu/view"), tr("&窗口"), QString());
    insertMenu(QStringLiteral("menu/tools"), tr("&工具窗口"), QString());
    insertMenu(QStringLiteral("menu/help"), tr("&帮助"), QString());

    QMainWindow *window = app->mainWindow();
    m_mainToolBar = new QToolBar(tr("工具栏"), window);
    // Named, so the window state keeps whether the user hid it.
    m_mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_mainToolBar->setMovable(false);
    window->addToolBar(m_mainToolBar);

    QAction *toggle = m_mainToolBar->toggleViewAction();
    regAction(this, QStringLiteral("App"), toggle, QStringLiteral("toolbar_visable"), QStringLiteral("Ctrl+T"),
              false);
    addMenuAction(QStringLiteral("menu/view"), toggle);
    // The menu bar is hidden: without a place on the window the shortcut would never fire.
    window->addAction(toggle);

    insertToolBar(QStringLiteral("toolbar/General"), tr("&通用"), QStringLiteral(":/IApplication/icon/general.png"),
                  QString());
    return true;
}

QMenu *ActionManager::insertMenu(const QString &id, const QString &title, const QString &beforeId)
{
    if (QMenu *existing = m_menus.value(id))
        return existing;
    QMainWindow *window = m_app ? m_app->mainWindow() : nullptr;
    auto *menu = new QMenu(title, window);
    menu->setObjectName(id);
    if (window) {
        QMenu *before = beforeId.isEmpty() ? nullptr : m_menus.value(beforeId);
        if (before)
            window->menuBar()->insertMenu(before->menuAction(), menu);
        else
            window->menuBar()->addMenu(menu);
    }
    m_menus.insert(id, menu);
    return menu;
}

void ActionManager::removeMenu(QMenu *menu)
{
    if (!menu)
        return;
    const QString id = m_menus.key(menu);
    if (!id.isNull())
        m_menus.remove(id);
    if (m_app && m_app->mainWindow())
        m_app->mainWindow()->menuBar()->removeAction(menu->menuAction());
}

QToolBar *ActionManager::insertToolBar(const QString &id, const QString &title, const QString &, const QString &)
{
    if (QToolBar *existing = m_toolBars.value(id))
        return existing;
    auto *bar = new QToolBar();
    bar->setObjectName(id);
    bar->setWindowTitle(title);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBars.insert(id, bar);
    if (!m_mainToolBar)
        return bar;
    if (id == QLatin1String("toolbar/General_Right")) {
        auto *spacer = new QLabel();
        spacer->setStyleSheet(QStringLiteral("background:transparent;"));
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        bar->addWidget(spacer);
        m_insertionPoint = m_mainToolBar->addWidget(bar);
    } else if (id == QLatin1String("toolbar/General")) {
        m_mainToolBar->addWidget(bar);
    } else if (m_insertionPoint) {
        m_mainToolBar->insertWidget(m_insertionPoint, bar);
    }
    return bar;
}

void ActionManager::removeToolBar(QToolBar *toolBar)
{
    for (auto it = m_toolBars.begin(); it != m_toolBars.end();) {
        if (it.value() == toolBar)
            it = m_toolBars.erase(it);
        else
            ++it;
    }
}

void ActionManager::regAction(QObject *owner, const QString &contextName, QAction *action, const QString &id,
                              const QString &defaultShortcuts, bool standard)
{
    getActionContext(owner, contextName)->regAction(action, id, defaultShortcuts, standard);
}

void ActionManager::addMenuAction(const QString &menuId, QAction *action)
{
    if (QMenu *m = m_menus.value(menuId))
        m->addAction(action);
}

QAction *ActionManager::addToolBarAction(const QString &toolBarId, QAction *action)
{
    QToolBar *bar = m_toolBars.value(toolBarId);
    if (!bar)
        return nullptr;
    bar->addAction(action);
    return bar->addSeparator();
}

ZKapi::IActionContext *ActionManager::getActionContext(QObject *owner, const QString &name)
{
    if (ActionContext *existing = m_contexts.value(owner))
        return existing;
    auto *context = new ActionContext(m_app, name);
    connect(owner, &QObject::destroyed, this, &ActionManager::removeActionContext);
    m_contexts.insert(owner, context);
    return context;
}

ZKapi::IActionContext *ActionManager::findActionContext(const QString &name) const
{
    for (ActionContext *c : m_contexts)
        if (c->contextName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QList<ZKapi::IActionContext *> ActionManager::findActionContexts(const QString &name) const
{
    QList<ZKapi::IActionContext *> found;
    for (ActionContext *c : m_contexts)
        if (c->contextName().compare(name, Qt::CaseInsensitive) == 0)
            found.append(c);
    return found;
}

QStringList ActionManager::actionContextNames() const
{
    QStringList names;
    for (ActionContext *c : m_contexts)
        names.append(c->contextName());
    names.removeDuplicates();
    return names;
}

QStringList ActionManager::actionKeys() const
{
    QStringList keys;
    for (ActionContext *c : m_contexts)
        keys.append(c->actionKeys());
    keys.removeDuplicates();
    return keys;
}

ActionInfo *ActionManager::actionInfo(const QString &id) const
{
    for (ActionContext *c : m_contexts)
        if (ActionInfo *info = c->actionInfo(id))
            return info;
    return nullptr;
}

void ActionManager::setActionShortcuts(const QString &id, const QString &shortcuts)
{
    for (ActionContext *c : m_contexts)
        c->setActionShortcuts(id, shortcuts);
}

void ActionManager::removeActionContext(QObject *obj)
{
    delete m_contexts.take(obj);
}
