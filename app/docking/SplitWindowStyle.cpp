/*
 * Places four side bars with two docks each around the main window and ties each added tool window
 * to a checkable action. The checked state drives the display: toggledAction finds the record of
 * the sending action and shows or hides its dock and widget, so moving, hiding all and restoring
 * work by checking and unchecking. Closing a dock comes back through its bar, which unchecks the
 * current action. Area, half and checked state are written by saveState and read back by
 * addToolWindow, while restoreState handles only the side bar flag.
 */
#include "app/docking/SplitWindowStyle.h"

#include "app/api/IActionContext.h"
#include "app/api/IActionManager.h"
#include "app/api/IApplication.h"
#include "app/docking/SplitActionToolBar.h"
#include "app/docking/SplitDockWidget.h"
#include "app/api/ToolWindowInfo.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

const int kAreas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                      Qt::BottomDockWidgetArea};

// The id is part of the settings key, split_area/log for the id log, so two tool windows with one
// id would share their stored state.
QString areaKey(const QString &id)
{
    return QStringLiteral("split_area/") + id;
}
QString splitKey(const QString &id)
{
    return QStringLiteral("split_split/") + id;
}
QString checkKey(const QString &id)
{
    return QStringLiteral("split_check/") + id;
}

} // namespace

// Setting 3 gives 22 pixels; 0, negative numbers and numbers above 4 give 16.
int SplitWindowStyle::iconSizeForSetting(int setting)
{
    switch (setting) {
    case 1: return 18;
    case 2: return 20;
    case 3: return 22;
    case 4: return 24;
    default: return 16;
    }
}

bool SplitWindowStyle::isArea(int area)
{
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea || area == Qt::TopDockWidgetArea ||
           area == Qt::BottomDockWidgetArea;
}

SplitWindowStyle::SplitWindowStyle(ZKapi::IApplication *app, QMainWindow *mainWindow, QObject *parent)
    : IWindowStyle(parent), m_app(app), m_mainWindow(mainWindow)
{
    QSettings *settings = app->settings();
    const int px = iconSizeForSetting(settings ? settings->value(QStringLiteral("General/ToolBarIconSize"), 0).toInt()
                                               : 0);
    const QSize iconSize(px, px);
    for (int area : {int(Qt::TopDockWidgetArea), int(Qt::BottomDockWidgetArea), int(Qt::LeftDockWidgetArea),
                     int(Qt::RightDockWidgetArea)})
        m_areaBars.insert(area, new SplitActionToolBar(iconSize, mainWindow, area));

    for (int area : kAreas) {
        SplitActionToolBar *bar = m_areaBars.value(area);
        // The casts hold because Qt gives dock areas and tool bar areas the same codes, for
        // example 1 for left and 8 for bottom.
        mainWindow->addToolBar(Qt::ToolBarArea(area), bar->toolBar());
        mainWindow->addDockWidget(Qt::DockWidgetArea(area), bar->dock1());
        mainWindow->addDockWidget(Qt::DockWidgetArea(area), bar->dock2());
        const bool horizontal = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
        // Top and bottom docks sit side by side; left and right docks sit one above the other.
        mainWindow->splitDockWidget(bar->dock1(), bar->dock2(), horizontal ? Qt::Horizontal : Qt::Vertical);
        connect(bar, &SplitActionToolBar::moveActionTo, this,
                QOverload<Qt::DockWidgetArea, Qt::DockWidgetArea, QAction *, bool>::of(
                    &SplitWindowStyle::moveToolWindow));
    }
    mainWindow->setDockNestingEnabled(true);
    // This replaces the whole option set, so Qt's default tabbed and animated docks are switched
    // off.
    mainWindow->setDockOptions(QMainWindow::AllowNestedDocks);

    m_statusBar = new QStatusBar(nullptr);
    m_statusBar->setMaximumHeight(35);

    m_hideSideBarAction = new QAction(tr("Hide Sidebars"), this);
    m_hideSideBarAction->setIcon(QIcon(QStringLiteral(":/IApplication/icon/hidesidebar.png")));
    m_hideSideBarAction->setCheckable(true);

    m_hideSideBarButton = new QToolButton(m_statusBar);
    m_hideSideBarButton->setDefaultAction(m_hideSideBarAction);
    m_hideSideBarButton->setAutoRaise(true);
    m_hideSideBarButton->setStyleSheet(QStringLiteral(
        "QToolButton {border:0}QToolButton:checked {background : qlineargradient(spread:pad, x1:0, y1:1, x2:1, "
        "y2:0, stop:0 rgba(55, 57, 59, 255), stop:1 rgba(255, 255, 255, 255));}"));
    m_hideSideBarButton->hide();

    SplitActionToolBar *left = m_areaBars.value(Qt::LeftDockWidgetArea);
    // The flag is needed as well as the hidden bar: addAction shows a hidden bar unless its side
    // is flagged.
    left->setSideHidden(true);
    left->toolBar()->hide();

    // This takes the bar out of the bottom tool bar area and into the status bar, which is why
    // hideSideBar skips the bottom.
    m_statusBar->addWidget(m_areaBars.value(Qt::BottomDockWidgetArea)->toolBar(), 0);
    mainWindow->setStatusBar(m_statusBar);

    connect(m_hideSideBarAction, &QAction::toggled, this, &SplitWindowStyle::hideSideBar);
    m_shortcutsOn = settings ? settings->value(QStringLiteral("App/ToolWindowShortcuts"), true).toBool() : true;
}

SplitWindowStyle::~SplitWindowStyle()
{
    // Only the records need deleting; the actions made by addToolWindow are children of this
    // object.
    qDeleteAll(m_toolWindows);
}

// Run it before addToolWindow: only tool windows added once the menu is known get an entry in it.
void SplitWindowStyle::createToolWindowMenu()
{
    ZKapi::IActionManager *manager = m_app->actionManager();
    m_toolWindowMenu = manager ? manager->menu(QStringLiteral("menu/tools")) : nullptr;
}

QAction *SplitWindowStyle::addToolWindow(ZKapi::IApplication *app, Qt::DockWidgetArea area, QWidget *widget,
                                         const QString &id, const QString &title, bool split,
                                         const QList<QAction *> &actions, const QList<QWidget *> &widgets)
{
    QSettings *settings = m_app->settings();
    // A stored area wins over the caller's: a window registered for the left but last saved at the
    // bottom comes back in the bottom bar.
    int useArea = settings ? settings->value(areaKey(id), int(area)).toInt() : int(area);
    // A stored area outside the four codes has no bar: fall back to the caller's area.
    if (!isArea(useArea))
        useArea = int(area);
    if (!isArea(useArea))
        return nullptr;
    const bool useSplit = settings ? settings->value(splitKey(id), split).toBool() : split;
    SplitActionToolBar *bar = m_areaBars.value(useArea);

    auto *action = new QAction(title, this);
    action->setCheckable(true);
    action->setObjectName(id);

    auto *info = new ToolWindowInfo;
    info->widget = widget;
    info->widgets = widgets;
    info->actions = actions;
    info->area = useArea;
    info->split = useSplit;
    info->id = id;
    info->title = title;

    const int n = m_toolWindows.size();
    // The number is the count before insertion, so the first ten can get Alt+0 to Alt+9. With
    // three registered, the next gets Alt+3.
    if (n <= 9 && m_shortcutsOn && app && app->actionManager()) {
        const QString key = QStringLiteral("Alt+%1").arg(n);
        app->actionManager()
            ->getActionContext(app, QStringLiteral("App"))
            ->regAction(action, QStringLiteral("ToolWindow_") + id, key, false);
    }
    // The record goes in before the signal is connected and the saved check is applied, because
    // toggledAction looks it up and does nothing without it.
    m_toolWindows.insert(action, info);
    connect(action, &QAction::toggled, this, &SplitWindowStyle::toggledAction);
    if (m_toolWindowMenu)
        m_toolWindowMenu->addAction(action);
    action->setChecked(settings ? settings->value(checkKey(id), false).toBool() : false);
    bar->addAction(action, title, useSplit);
    return action;
}

void SplitWindowStyle::removeToolWindow(QAction *action)
{
    ToolWindowInfo *info = m_toolWindows.value(action);
    if (!info)
        return;
    // Unchecking runs toggledAction while the action still has its place in the dock, so the dock
    // can be hidden before the button goes.
    if (action->isChecked())
        action->setChecked(false);
    if (SplitActionToolBar *bar = m_areaBars.value(info->area))
        bar->removeAction(action, info->split);
}

QAction *SplitWindowStyle::findToolWindow(QWidget *widget)
{
    for (auto it = m_toolWindows.constBegin(); it != m_toolWindows.constEnd(); ++it)
        if (it.value()->widget == widget)
            return it.key();
    return nullptr;
}

void SplitWindowStyle::moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split)
{
    ToolWindowInfo *info = m_toolWindows.value(action);
    if (!info || (int(to) == info->area && split == info->split))
        return;
    if (int(from) != info->area || !isArea(from) || !isArea(to))
        return;
    // Unchecked while the record still names the old dock, so toggledAction acts on that one.
    if (action->isChecked())
        action->setChecked(false);
    m_areaBars.value(from)->removeAction(action, info->split);
    m_areaBars.value(to)->addAction(action, info->title, split);
    // The record changes before the check, so toggledAction opens the new dock: a move from left
    // to bottom unchecks in area 1 and checks in area 8. The tool window ends up shown even if it
    // was hidden before.
    info->area = to;
    info->split = split;
    action->setChecked(true);
}

void SplitWindowStyle::moveToolWindow(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action)
{
    moveToolWindow(from, to, action, false);
}

void SplitWindowStyle::saveState()
{
    QSettings *settings = m_app->settings();
    if (!settings)
        return;
    for (auto it = m_toolWindows.constBegin(); it != m_toolWindows.constEnd(); ++it) {
        const ToolWindowInfo *info = it.value();
        settings->setValue(areaKey(info->id), info->area);
        settings->setValue(splitKey(info->id), info->split);
        settings->setValue(checkKey(info->id), it.key()->isChecked());
    }
    settings->setValue(QStringLiteral("split_side_hide"), m_hideSideBarAction->isChecked());
}

void SplitWindowStyle::restoreState()
{
    QSettings *settings = m_app->settings();
    // setChecked emits toggled only on a change, so a stored value equal to the current one does
    // not run hideSideBar.
    m_hideSideBarAction->setChecked(settings ? settings->value(QStringLiteral("split_side_hide"), false).toBool()
                                             : false);
}

void SplitWindowStyle::setDockCorners()
{
    // With the bottom corners given to the side areas, the left and right docks reach down beside
    // the bottom docks.
    m_mainWindow->setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    m_mainWindow->setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

void SplitWindowStyle::setCloseIcon(const QIcon &icon)
{
    for (SplitActionToolBar *bar : qAsConst(m_areaBars)) {
        bar->dock1()->setCloseIcon(icon);
        bar->dock2()->setCloseIcon(icon);
    }
}

void SplitWindowStyle::hideToolWindow(Qt::DockWidgetArea area)
{
    if (SplitActionToolBar *bar = m_areaBars.value(area)) {
        bar->dock1()->close();
        bar->dock2()->close();
    }
}

void SplitWindowStyle::hideToolWindow()
{
    hideToolWindow(Qt::BottomDockWidgetArea);
}

void SplitWindowStyle::hideOutputWindow()
{
    hideToolWindow(Qt::TopDockWidgetArea);
    hideToolWindow(Qt::BottomDockWidgetArea);
}

void SplitWindowStyle::restoreToolWindows()
{
    for (QAction *a : qAsConst(m_hiddenByHideAll))
        a->setChecked(true);
    m_hiddenByHideAll.clear();
}

void SplitWindowStyle::showOrHideToolWindow()
{
    for (auto it = m_toolWindows.constBegin(); it != m_toolWindows.constEnd(); ++it) {
        if (it.key()->isChecked()) {
            hideAllToolWindows();
            return;
        }
    }
    restoreToolWindows();
}

void SplitWindowStyle::hideAllToolWindows()
{
    // The list holds only what this call hides, so a second call with nothing checked leaves
    // restoreToolWindows nothing to show.
    m_hiddenByHideAll.clear();
    for (auto it = m_toolWindows.constBegin(); it != m_toolWindows.constEnd(); ++it) {
        if (it.key()->isChecked()) {
            m_hiddenByHideAll.append(it.key());
            it.key()->setChecked(false);
        }
    }
}

void SplitWindowStyle::hideSideBar(bool b)
{
    for (auto it = m_areaBars.constBegin(); it != m_areaBars.constEnd(); ++it)
        if (it.key() != Qt::BottomDockWidgetArea)
            it.value()->setSideHidden(b);
}

void SplitWindowStyle::toggledAction(bool checked)
{
    // Works only as a slot: a direct call has no sender, so the lookup finds no record and nothing
    // happens.
    auto *action = qobject_cast<QAction *>(sender());
    ToolWindowInfo *info = m_toolWindows.value(action);
    if (!info)
        return;
    SplitActionToolBar *bar = m_areaBars.value(info->area);
    if (!bar)
        return;
    SplitDockWidget *dock = bar->dock(info->split);
    if (checked) {
        if (dock->isHidden())
            dock->show();
        dock->setToolWidget(info->widget);
        if (info->area == Qt::LeftDockWidgetArea || info->area == Qt::RightDockWidgetArea)
            m_mainWindow->resizeDocks({dock}, {180}, Qt::Horizontal);
        if (info->widgets.isEmpty())
            dock->setToolActions(info->actions);
        else
            dock->setToolWidgets(info->widgets);
        dock->setTitle(info->title);
        if (info->widget)
            info->widget->setVisible(true);
    } else {
        // If the dock still has a current action, hiding the dock would make dockVisible uncheck
        // that action too.
        if (dock->currentAction())
            return;
        dock->hide();
        if (info->widget)
            info->widget->setVisible(false);
    }
}
