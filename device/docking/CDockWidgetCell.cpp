#include "device/docking/CDockWidgetCell.h"

#include "app/api/IApplication.h"
#include "app/api/ZKAwesome.h"
#include "device/docking/DockPlacement.h"
#include "device/functions/FuncManager.h"
#include "device/functions/IFunction.h"

#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QAction>
#include <QToolButton>

namespace {

ads::DockWidgetArea adsArea(int dockArea)
{
    switch (dockArea) {
    case FuncDock_Left:
        return ads::LeftDockWidgetArea;
    case FuncDock_Right:
        return ads::RightDockWidgetArea;
    case FuncDock_Top:
        return ads::TopDockWidgetArea;
    case FuncDock_Bottom:
        return ads::BottomDockWidgetArea;
    case FuncDock_Center:
        return ads::CenterDockWidgetArea;
    default:
        return ads::NoDockWidgetArea;
    }
}

} // namespace

CDockWidgetCell::CDockWidgetCell(QObject *app, FuncManager *manager, QObject *dockManager, S_FuncInfo info,
                                 int deviceIndex, QString deviceName, E_FuncName funcName)
    : m_info(std::move(info)),
      m_deviceIndex(deviceIndex),
      m_deviceName(std::move(deviceName)),
      m_dockManager(qobject_cast<ads::CDockManager *>(dockManager)),
      m_app(app),
      m_manager(manager),
      m_funcName(funcName)
{
    initAction();
}

CDockWidgetCell::CDockWidgetCell(QObject *app, QObject *dockManager, S_FuncInfo info, int deviceIndex,
                                 QString deviceName, ZKTW::IFunction *function)
    : m_info(std::move(info)),
      m_deviceIndex(deviceIndex),
      m_deviceName(std::move(deviceName)),
      m_dockManager(qobject_cast<ads::CDockManager *>(dockManager)),
      m_app(app),
      m_function(function)
{
    initAction();
}

CDockWidgetCell::~CDockWidgetCell()
{
    if (ads::CDockWidget *dock = m_dockWidget.data()) {
        // The function owns its widget and deletes it itself; the dock must not.
        if (!m_placeholder && m_content)
            dock->takeWidget();
        if (m_dockManager && m_dockPlaced) {
            // Leaving its area's layout first frees the dock's layout item, which the docking
            // library (3.8.3) takes out without deleting when it removes an area's current dock.
            dock->setParent(nullptr);
            m_dockManager->removeDockWidget(dock);
        }
        delete dock;
    }
    delete m_action;
}

ads::CDockWidget *CDockWidgetCell::dockWidget() const
{
    return m_dockWidget.data();
}

QIcon CDockWidgetCell::catalogueIcon() const
{
    auto *app = qobject_cast<ZKapi::IApplication *>(m_app);
    return app ? app->icon(m_info.key) : QIcon();
}

void CDockWidgetCell::initAction()
{
    m_action = new QAction(QStringLiteral("%1").arg(m_info.name), nullptr);
    m_action->setCheckable(true);
    if (catalogueIcon().isNull())
        m_action->setIcon(loadIcon(m_info.icon));
    else
        refreshIcon();
    m_action->setData(QVariant::fromValue(this));
    connect(m_action, &QAction::triggered, this, &CDockWidgetCell::slot_dockActionTriggered);
    if (m_info.openOnBuild)
        createDockWidget();
}

void CDockWidgetCell::createDockWidget()
{
    // A device's window names its device: two drives' windows of one function look alike.
    const QString node = m_deviceIndex < 0 ? QString() : QStringLiteral(" - Node %1").arg(m_deviceIndex);
    auto *dock = new ads::CDockWidget(m_info.name + node);
    // The docking area files docks by object name; two devices' docks of one function differ.
    dock->setObjectName(QStringLiteral("Dock:%1:%2").arg(m_deviceIndex).arg(int(m_funcName)));
    m_dockWidget = dock;
    // Where the tab row has no room for every title, the function's name is shortened after
    // whole characters with "…" and the drive's part stays whole.
    dock->tabWidget()->setElideMode(Qt::ElideRight);
    DockPlacement::keepTitleEnd(dock, node.size());
    if (catalogueIcon().isNull())
        dock->setIcon(loadIcon(m_info.icon));
    else
        refreshIcon();
    // The dock's close button switches the action off; the action shows and hides the dock.
    connect(dock, &ads::CDockWidget::viewToggled, m_action, &QAction::setChecked);
    // The form goes in first: where the dock is placed depends on the room it needs.
    fillDock();
    const ads::DockWidgetArea area = adsArea(m_info.dockArea);
    if (m_dockManager && area != ads::NoDockWidgetArea) {
        DockPlacement::place(m_dockManager, dock, area);
        m_dockPlaced = true;
        DockPlacement::show(dock);
    }
    m_action->setChecked(m_dockPlaced && !dock->isClosed());
}

void CDockWidgetCell::fillDock()
{
    if (!m_dockWidget || m_content)
        return;
    if (!m_function && m_manager)
        m_function = m_manager->getIFunction(m_funcName);
    QWidget *content = m_function ? m_function->widget().data() : nullptr;
    m_placeholder = !content;
    if (!content)
        content = new QWidget; // the function's family is not part of this build
    m_content = content;
    m_dockWidget->setWidget(content, ads::CDockWidget::AutoScrollArea);
}

void CDockWidgetCell::slot_dockActionTriggered(bool ischecked)
{
    if (!m_dockWidget) {
        createDockWidget();
    } else if (m_dockPlaced) {
        ads::CDockWidget *dock = m_dockWidget;
        const ads::CDockAreaWidget *area = dock->dockAreaWidget();
        const bool inFront = area && !area->isHidden() && area->currentDockWidget() == dock;
        // A click on an open window behind another tab brings it forward instead of closing it.
        if (ischecked || (!dock->isClosed() && !inFront)) {
            fillDock();
            DockPlacement::show(dock);
        } else {
            dock->toggleView(false);
        }
        // The button shows whether the window is open, whatever the click asked.
        m_action->setChecked(!dock->isClosed());
    } else if (ischecked) {
        fillDock();
    }
    emit signal_triggered(m_funcName);
}

QToolButton *CDockWidgetCell::createToolButton()
{
    auto *button = new QToolButton;
    button->setStyleSheet(QStringLiteral("QToolButton{border-bottom:1px solid transparent}"));
    button->setIconSize(QSize(23, 23));
    button->setDefaultAction(m_action);
    button->setAutoFillBackground(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setObjectName(QStringLiteral("%1").arg(m_info.name));
    return button;
}

void CDockWidgetCell::refreshIcon()
{
    const QIcon icon = catalogueIcon();
    if (m_dockWidget)
        m_dockWidget->setIcon(icon);
    m_action->setIcon(icon);
}

void CDockWidgetCell::timerEvent(QTimerEvent *)
{
}
