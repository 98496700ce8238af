/*
 * Builds one area's tool bar with its two docks and keeps the buttons, the docks and the checked
 * state of the actions in step. Adding an action gives it a button in the bar and an entry in one
 * dock; removing it undoes both. When a dock shows or closes, its visibility signal sets the
 * checked state of the dock's current action. The methods here show the bar only when a dock holds
 * an action and the side is not flagged hidden.
 */
#include "app/docking/SplitActionToolBar.h"

#include "app/docking/RotationToolButton.h"
#include "app/docking/SplitDockWidget.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

SplitActionToolBar::SplitActionToolBar(const QSize &iconSize, QMainWindow *mainWindow, int area)
    : QObject(mainWindow), m_area(area), m_toolBar(new QToolBar())
{
    m_toolBar->hide();
    // The object names carry the area number, such as tool_1 for the left area. QMainWindow uses
    // them to match bars and docks in a saved layout.
    m_toolBar->setObjectName(QStringLiteral("tool_%1").arg(area));
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar{border-color:transparent;}"));
    m_toolBar->setMovable(false);
    auto *marker = new QWidget();
    marker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Buttons of the first dock go before this marker and those of the second after it. Adding
    // Log, then Find as split, then Build gives Log, Build, marker, Find.
    m_marker = m_toolBar->addWidget(marker);

    m_dock1 = createDock(iconSize, mainWindow, false);
    m_dock2 = createDock(iconSize, mainWindow, true);
    connect(m_dock1, &QDockWidget::visibilityChanged, this, &SplitActionToolBar::dock1Visible);
    connect(m_dock2, &QDockWidget::visibilityChanged, this, &SplitActionToolBar::dock2Visible);
    connect(m_dock1, &SplitDockWidget::moveActionTo, this, &SplitActionToolBar::moveActionTo);
    connect(m_dock2, &SplitDockWidget::moveActionTo, this, &SplitActionToolBar::moveActionTo);
}

SplitDockWidget *SplitActionToolBar::createDock(const QSize &iconSize, QMainWindow *mainWindow, bool split)
{
    auto *dock = new SplitDockWidget(iconSize, mainWindow);
    const QString name = split ? QStringLiteral("dock_%1_split").arg(m_area) : QStringLiteral("dock_%1").arg(m_area);
    dock->setObjectName(name);
    dock->setTitle(name);
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    dock->hide();
    dock->setupArea(m_area, split);
    return dock;
}

bool SplitActionToolBar::holdsToolWindows() const
{
    return !m_dock1->windowActions().isEmpty() || !m_dock2->windowActions().isEmpty();
}

void SplitActionToolBar::addAction(QAction *action, const QString &title, bool split)
{
    auto *button = new RotationToolButton();
    button->setDefaultAction(action);
    if (m_area == Qt::LeftDockWidgetArea)
        button->setRotation(270);
    else if (m_area == Qt::RightDockWidgetArea)
        button->setRotation(90);
    m_buttons.insert(action, button);
    if (split) {
        m_dock2->addWindowAction(action, title);
        m_toolBar->addWidget(button);
    } else {
        m_dock1->addWindowAction(action, title);
        m_toolBar->insertWidget(m_marker, button);
    }
    if (m_toolBar->isHidden() && !m_sideHidden)
        m_toolBar->show();
}

// The split value must name the half the action was added to, because only that dock is asked to
// drop it.
void SplitActionToolBar::removeAction(QAction *action, bool split)
{
    if (RotationToolButton *button = m_buttons.take(action)) {
        QAction *slot = nullptr;
        for (QAction *a : m_toolBar->actions())
            if (m_toolBar->widgetForAction(a) == button)
                slot = a;
        // The tool bar's widget action owns the button.
        if (slot)
            delete slot;
        else
            delete button;
    }
    dock(split)->removeWindowAction(action);
    if (!holdsToolWindows())
        m_toolBar->hide();
}

void SplitActionToolBar::setSideHidden(bool b)
{
    m_sideHidden = b;
    if (b)
        m_toolBar->hide();
    else if (holdsToolWindows())
        m_toolBar->show();
}

void SplitActionToolBar::dockVisible(SplitDockWidget *dock, bool visible)
{
    // setChecked emits nothing when the state is already right, so the chain from action to dock
    // and back ends here.
    if (QAction *current = dock->currentAction()) {
        current->setChecked(visible);
    } else if (visible && !dock->windowActions().isEmpty()) {
        dock->windowActions().first()->setChecked(true);
    }
}

void SplitActionToolBar::dock1Visible(bool visible)
{
    dockVisible(m_dock1, visible);
}

void SplitActionToolBar::dock2Visible(bool visible)
{
    dockVisible(m_dock2, visible);
}
