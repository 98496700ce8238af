/*
 * Builds a line edit whose filter options live in the checked state of menu actions, with no
 * second copy that could drift from the menu. Typing, toggling case and picking a syntax from the
 * menu all end in the same signal, and a receiver then reads the text and the two getters.
 */
#include "widgets/FilterWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

// Resources of a static library must be registered explicitly, and only from
// the global namespace.
static void initWidgetResources()
{
    Q_INIT_RESOURCE(widgets);
}

FilterWidget::FilterWidget(QWidget *parent)
    : QLineEdit(parent)
{
    initWidgetResources();

    setClearButtonEnabled(true);
    m_syntaxGroup = new QActionGroup(this);
    m_syntaxGroup->setExclusive(true);
    connect(this, &QLineEdit::textChanged, this, &FilterWidget::filterChanged);

    m_menu = new QMenu(this);
    m_caseSensitiveAction = m_menu->addAction(tr("Case Sensitive"));
    m_caseSensitiveAction->setCheckable(true);
    connect(m_caseSensitiveAction, &QAction::toggled, this, &FilterWidget::filterChanged);
    m_menu->addSeparator();
    // Checked before the group is connected, and exactly one entry starts checked, so the getter
    // has a choice to report from the start.
    addSyntaxAction(QStringLiteral("Fixed String"), QRegExp::FixedString)->setChecked(true);
    addSyntaxAction(QStringLiteral("Regular Expression"), QRegExp::RegExp2);
    addSyntaxAction(QStringLiteral("Wildcard"), QRegExp::Wildcard);
    connect(m_syntaxGroup, &QActionGroup::triggered, this, &FilterWidget::filterChanged);

    // Needs no parent here, because the widget action takes ownership of it as its default widget.
    m_searchButton = new QToolButton;
    m_searchButton->setCursor(Qt::ArrowCursor);
    m_searchButton->setFocusPolicy(Qt::NoFocus);
    m_searchButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none; border: none;}"));
    m_searchButton->setIcon(QIcon(QStringLiteral(":/ParameterList/Resource/Icon/ParameterList/find.png")));
    m_searchButton->setMenu(m_menu);
    // A plain click opens the menu; the button has no action of its own.
    m_searchButton->setPopupMode(QToolButton::InstantPopup);

    auto *buttonAction = new QWidgetAction(this);
    buttonAction->setDefaultWidget(m_searchButton);
    addAction(buttonAction, QLineEdit::LeadingPosition);
}

// The syntax travels as an int in the action's data, and both patternSyntax() and
// setPatternSyntax() depend on it. The group must exist before this is called.
QAction *FilterWidget::addSyntaxAction(const QString &text, QRegExp::PatternSyntax syntax)
{
    QAction *action = m_menu->addAction(text);
    action->setCheckable(true);
    action->setData(static_cast<int>(syntax));
    m_syntaxGroup->addAction(action);
    return action;
}

Qt::CaseSensitivity FilterWidget::caseSensitivity() const
{
    return m_caseSensitiveAction->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void FilterWidget::setCaseSensitivity(Qt::CaseSensitivity sensitivity)
{
    m_caseSensitiveAction->setChecked(sensitivity == Qt::CaseSensitive);
}

QRegExp::PatternSyntax FilterWidget::patternSyntax() const
{
    const QAction *checked = m_syntaxGroup->checkedAction();
    return static_cast<QRegExp::PatternSyntax>(checked ? checked->data().toInt() : QRegExp::FixedString);
}

// The exclusive group unchecks the previous entry. A syntax that has no menu entry leaves the
// current choice as it is.
void FilterWidget::setPatternSyntax(QRegExp::PatternSyntax syntax)
{
    const auto actions = m_syntaxGroup->actions();
    for (QAction *action : actions) {
        if (action->data().toInt() == static_cast<int>(syntax)) {
            action->setChecked(true);
            return;
        }
    }
}

void FilterWidget::setIcon(const QIcon &icon)
{
    m_searchButton->setIcon(icon);
}
