#include "app/docking/ActionManager.h"

#include "app/docking/ActionContext.h"
#include "app/api/IApplication.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

const char *const kArrowName = "qt_toolbar_ext_button"; // Qt's name for a tool bar's overflow arrow

// The arrow drawn though its bar's layout took it back: the layout hides it only when it takes
// it for shown, so it is shown and hidden once more with that layout held still.
void settleArrow(QToolButton *arrow)
{
    QWidget *bar = arrow->parentWidget();
    QLayout *layout = bar ? bar->layout() : nullptr;
    if (!layout || !arrow->isHidden() || !arrow->isVisible())
        return;
    layout->setEnabled(false);
    arrow->show();
    arrow->hide();
    layout->setEnabled(true);
    layout->invalidate(); // lays the bar out again: the arrow comes back if a button needs it
}

} // namespace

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
    watchArrow(m_mainToolBar);
    // The device tool bars the window's width has no room for go to rows below.
    window->installEventFilter(this);
    connect(m_mainToolBar, &QToolBar::visibilityChanged, this, &ActionManager::scheduleArrange);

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
    watchArrow(bar);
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
        QAction *holder = m_mainToolBar->insertWidget(m_insertionPoint, bar);
        m_rowBars.append({bar, holder, m_mainToolBar});
        connect(bar, &QObject::destroyed, this, &ActionManager::scheduleArrange);
        scheduleArrange();
    }
    return bar;
}

QList<QToolBar *> ActionManager::extraRows() const
{
    QList<QToolBar *> rows;
    for (const QPointer<QToolBar> &row : m_extraRows)
        if (row)
            rows << row;
    return rows;
}

void ActionManager::watchArrow(QToolBar *bar)
{
    for (QToolButton *arrow :
         bar->findChildren<QToolButton *>(QLatin1String(kArrowName), Qt::FindDirectChildrenOnly))
        arrow->installEventFilter(this);
}

bool ActionManager::eventFilter(QObject *watched, QEvent *event)
{
    // A tool bar's layout shows its overflow arrow when a pass finds its buttons short of room;
    // the arrow's showing lays the bar out anew, and where that pass (the bar's width or its
    // buttons' sizes changed meanwhile, as in a theme switch or a move to another row) finds
    // room for all, it hides the arrow in the middle of its showing. Qt then draws the arrow
    // though the layout takes it for hidden and never hides it again.
    if (auto *arrow = qobject_cast<QToolButton *>(watched)) {
        if (event->type() == QEvent::Show && arrow->isHidden())
            QTimer::singleShot(0, arrow, [arrow] { settleArrow(arrow); });
        return ZKapi::IActionManager::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        scheduleArrange();
    return ZKapi::IActionManager::eventFilter(watched, event);
}

// One arrangement after the bars, their buttons and the window's size settled.
void ActionManager::scheduleArrange()
{
    if (m_arrangeQueued)
        return;
    m_arrangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_arrangeQueued = false;
        arrangeRows();
    });
}

QToolBar *ActionManager::extraRow(int index)
{
    while (m_extraRows.size() <= index) {
        QMainWindow *window = m_app ? m_app->mainWindow() : nullptr;
        auto *row = new QToolBar(tr("工具栏"), window);
        row->setObjectName(QStringLiteral("toolBarRow%1").arg(m_extraRows.size() + 1));
        row->setToolButtonStyle(m_mainToolBar->toolButtonStyle());
        row->setMovable(false);
        watchArrow(row);
        if (window) {
            window->addToolBarBreak(Qt::TopToolBarArea);
            window->addToolBar(Qt::TopToolBarArea, row);
        }
        row->hide();
        m_extraRows.append(row);
    }
    return m_extraRows.at(index);
}

// The main tool bar keeps the general bars and as many device tool bars as its width holds;
// the others fill rows below it in their order, so no button needs the overflow arrow.
void ActionManager::arrangeRows()
{
    QMainWindow *window = m_app ? m_app->mainWindow() : nullptr;
    if (!m_mainToolBar || !window)
        return;
    for (int i = m_rowBars.size() - 1; i >= 0; --i)
        if (!m_rowBars.at(i).bar || !m_rowBars.at(i).holder)
            m_rowBars.removeAt(i);
    const int spacing = m_mainToolBar->layout() ? m_mainToolBar->layout()->spacing() : 0;
    // What a row asks for besides the device bars it holds now: margins, handle, the other bars.
    auto overhead = [&](QToolBar *row) {
        int own = row->sizeHint().width();
        for (const RowBar &r : qAsConst(m_rowBars))
            if (r.row == row)
                own -= r.bar->sizeHint().width() + spacing;
        return own;
    };
    const int width = window->width();
    int row = -1; // the main tool bar
    int used = overhead(m_mainToolBar);
    bool empty = true;
    QList<int> rowOf;
    for (const RowBar &r : qAsConst(m_rowBars)) {
        const int need = r.bar->sizeHint().width() + spacing;
        if (used + need > width && (row < 0 || !empty)) {
            ++row;
            used = overhead(extraRow(row));
            empty = true;
        }
        used += need;
        empty = false;
        rowOf << row;
    }
    for (int i = 0; i < m_rowBars.size(); ++i) {
        RowBar &r = m_rowBars[i];
        QToolBar *target = rowOf.at(i) < 0 ? m_mainToolBar : extraRow(rowOf.at(i));
        if (r.row == target)
            continue;
        if (r.row)
            r.row->removeAction(r.holder);
        // Before the next bar already in that row, so that the bars keep their order.
        QAction *before = target == m_mainToolBar ? m_insertionPoint : nullptr;
        for (int j = i + 1; j < m_rowBars.size(); ++j) {
            if (m_rowBars.at(j).row == target) {
                before = m_rowBars.at(j).holder;
                break;
            }
        }
        target->insertAction(before, r.holder);
        r.holder->setVisible(true);
        r.row = target;
    }
    // A row shows while it holds a bar and the main tool bar shows.
    const bool shown = !m_mainToolBar->isHidden();
    for (const QPointer<QToolBar> &extra : qAsConst(m_extraRows)) {
        if (!extra)
            continue;
        bool holds = false;
        for (const RowBar &r : qAsConst(m_rowBars))
            holds = holds || r.row == extra;
        extra->setVisible(shown && holds);
    }
}

void ActionManager::removeToolBar(QToolBar *toolBar)
{
    for (auto it = m_toolBars.begin(); it != m_toolBars.end();) {
        if (it.value() == toolBar)
            it = m_toolBars.erase(it);
        else
            ++it;
    }
    // Off the window at once: a caller's deleteLater waits for the event loop it came from,
    // and a modal window opened meanwhile (the project build) would show the bar emptied.
    for (int i = m_rowBars.size() - 1; i >= 0; --i) {
        const RowBar r = m_rowBars.at(i);
        if (r.bar != toolBar)
            continue;
        if (r.row && r.holder)
            r.row->removeAction(r.holder);
        m_rowBars.removeAt(i);
    }
    if (toolBar)
        toolBar->hide();
    // A row left empty goes now too.
    arrangeRows();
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
