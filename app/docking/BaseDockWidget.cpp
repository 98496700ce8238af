/*
 * Builds a dock whose title bar is a tool bar ordered as selector, tool actions, spacer, inserted
 * title widgets and hide button. A choice in the selector only checks the matching action; that
 * action's changed signal then reaches actionChanged, which unchecks the previous one, moves
 * m_current and sets the selector. Actions and selector entries are matched by objectName, so
 * names must be set before addWindowAction, be unique and stay unchanged. While the dock floats,
 * the same tool bar sits at the top of the content.
 */
#include "app/docking/BaseDockWidget.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const char kNoMenuIndicator[] = "QToolButton::menu-indicator{image:none;}";
}

BaseDockWidget::BaseDockWidget(const QSize &iconSize, QWidget *parent)
    : QDockWidget(parent, Qt::WindowFlags()), m_titleBar(nullptr), m_content(new QWidget()),
      m_contentLayout(new QVBoxLayout(m_content)), m_comboBox(new QComboBox())
{
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    setWidget(m_content);

    m_comboBox->setMinimumContentsLength(4);
    m_comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    m_titleBar = new QToolBar(this);
    m_titleBar->setMovable(false);
    m_titleBar->setContentsMargins(0, 0, 0, 0);
    m_titleBar->setIconSize(iconSize);
    m_comboAction = m_titleBar->addWidget(m_comboBox);
    m_titleSpacer = new QWidget();
    m_titleSpacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_titleSpacerAction = m_titleBar->addWidget(m_titleSpacer);

    // Added last: insertTitleWidget and addTitleMenu insert before it, so it stays at the end of
    // the bar.
    m_hideAction = new QAction(tr("Hide"), m_titleBar);
    m_hideAction->setToolTip(tr("Hide Tool Window"));
    m_hideAction->setIcon(QIcon(QStringLiteral(":/IApplication/icon/darkclosebutton.png")));
    m_titleBar->addAction(m_hideAction);
    connect(m_hideAction, &QAction::triggered, this, &QWidget::close);

    // activated fires on a user's choice only, so the setCurrentIndex in actionChanged does not
    // come back here.
    connect(m_comboBox, QOverload<int>::of(&QComboBox::activated), this, &BaseDockWidget::activeComboBoxIndex);
    setTitleBarWidget(m_titleBar);

    m_floatAction = new QAction(tr("Floating Window"), this);
    m_floatAction->setCheckable(true);
    // triggered, unlike toggled, is not emitted by setChecked, so topLevelChanged can update the
    // check mark without calling setFloatingWindow again.
    connect(m_floatAction, &QAction::triggered, this, &BaseDockWidget::setFloatingWindow);
    connect(this, &QDockWidget::topLevelChanged, this, &BaseDockWidget::topLevelChanged);
}

QAction *BaseDockWidget::insertTitleWidget(QWidget *widget)
{
    return m_titleBar->insertWidget(m_hideAction, widget);
}

void BaseDockWidget::setTitle(const QString &title)
{
    setWindowTitle(title);
}

QAction *BaseDockWidget::addTitleMenu(QMenu *menu)
{
    auto *button = new QToolButton();
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    button->setStyleSheet(QString::fromLatin1(kNoMenuIndicator));
    return m_titleBar->insertWidget(m_hideAction, button);
}

// Takes the actions off the bar but leaves the list filled; it must run before a caller replaces
// m_toolActions, or the old ones would stay on the bar.
void BaseDockWidget::clearToolActions()
{
    for (QAction *a : qAsConst(m_toolActions))
        m_titleBar->removeAction(a);
}

void BaseDockWidget::makeMenusInstant(const QList<QAction *> &actions)
{
    for (QAction *a : actions) {
        if (!a->menu())
            continue;
        if (auto *button = qobject_cast<QToolButton *>(m_titleBar->widgetForAction(a))) {
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet(QString::fromLatin1(kNoMenuIndicator));
        }
    }
}

void BaseDockWidget::setToolActions(const QList<QAction *> &actions)
{
    clearToolActions();
    m_toolActions = actions;
    for (QAction *a : actions)
        m_titleBar->insertAction(m_titleSpacerAction, a);
    makeMenusInstant(actions);
}

void BaseDockWidget::setToolWidgets(const QList<QWidget *> &widgets)
{
    clearToolActions();
    m_toolActions.clear();
    m_toolWidgets = widgets;
    // insertWidget wraps each widget in a new action; these are kept so that the next
    // clearToolActions can take the widgets off again.
    for (QWidget *w : widgets)
        m_toolActions.append(m_titleBar->insertWidget(m_titleSpacerAction, w));
    makeMenusInstant(m_toolActions);
}

void BaseDockWidget::addWindowAction(QAction *action, const QString &title)
{
    if (!m_windowActions.contains(action)) {
        m_windowActions.append(action);
        m_comboBox->addItem(title, action->objectName());
        connect(action, &QAction::changed, this, &BaseDockWidget::actionChanged);
    }
    if (action->isChecked()) {
        // Unchecking emits changed, and actionChanged resets m_current to null before it is set
        // below.
        if (m_current && m_current != action && m_current->isChecked())
            m_current->setChecked(false);
        m_current = action;
    }
}

void BaseDockWidget::removeWindowAction(QAction *action)
{
    if (m_windowActions.removeAll(action) == 0)
        return;
    if (m_current == action)
        m_current = nullptr;
    const int index = m_comboBox->findData(action->objectName(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Removing the current entry makes the combo box pick another, but without activated, so no
    // action gets checked.
    if (index >= 0)
        m_comboBox->removeItem(index);
    disconnect(action, &QAction::changed, this, &BaseDockWidget::actionChanged);
}

void BaseDockWidget::setToolWidget(QWidget *widget)
{
    if (m_toolWidget)
        m_contentLayout->removeWidget(m_toolWidget);
    m_toolWidget = widget;
    if (widget)
        m_contentLayout->addWidget(widget);
}

void BaseDockWidget::setCloseIcon(const QIcon &icon)
{
    m_hideAction->setIcon(icon);
}

void BaseDockWidget::actionChanged()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (action->isChecked()) {
        // changed also fires for a new text, icon or enabled state, so the action that is already
        // current needs no switch.
        if (m_current == action)
            return;
        if (m_current)
            m_current->setChecked(false);
        m_current = action;
        const int index = m_comboBox->findData(action->objectName());
        if (index >= 0)
            m_comboBox->setCurrentIndex(index);
    } else if (m_current == action) {
        m_current = nullptr;
    }
}

void BaseDockWidget::activeComboBoxIndex(int index)
{
    if (index < 0 || index >= m_comboBox->count())
        return;
    const QString id = m_comboBox->itemData(index).toString();
    for (QAction *a : qAsConst(m_windowActions)) {
        if (a->objectName() == id) {
            if (!a->isChecked())
                a->setChecked(true);
            return;
        }
    }
}

void BaseDockWidget::topLevelChanged(bool floating)
{
    m_hideAction->setVisible(!floating);
    if (floating) {
        // Brings back the dock's standard title bar. The call hides the tool bar it drops, hence
        // the show() below.
        setTitleBarWidget(nullptr);
        m_contentLayout->insertWidget(0, m_titleBar);
        m_titleBar->show();
        setFeatures(features() | QDockWidget::DockWidgetFloatable);
    } else {
        m_titleBar->hide();
        m_contentLayout->removeWidget(m_titleBar);
        setTitleBarWidget(m_titleBar);
        m_titleBar->show();
        // Docked again, the dock loses the floatable feature; setFloatingWindow sets it anew
        // before floating.
        setFeatures(features() & ~QDockWidget::DockWidgetFloatable);
    }
    m_floatAction->setChecked(floating);
}

void BaseDockWidget::setFloatingWindow(bool b)
{
    if (b != isFloating()) {
        setFeatures(b ? (features() | QDockWidget::DockWidgetFloatable)
                      : (features() & ~QDockWidget::DockWidgetFloatable));
        // Emits topLevelChanged, which moves the title bar and sets the check mark; the test below
        // covers a call that changes no state.
        setFloating(b);
    }
    if (m_floatAction->isChecked() != b)
        m_floatAction->setChecked(b);
}

void BaseDockWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(QStringLiteral("darkGray")), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the outline, so half of it falls outside: at width 200 the
    // sides show in columns 0 and 199 only.
    painter.drawRect(0, 0, width(), height());
}
