/*
 * Shows a title button above a column of widgets and folds that column away on a click. m_expanded
 * is the state that the click handler and showFoldIcon() go by; expand() and collapse() set it
 * along with the content's visibility. Pages can be nested, as a page is itself a widget that
 * another page can hold. Content is filed by object name, so a widget needs its name before it is
 * added.
 */
#include "device/tree/ToolPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ToolPage::ToolPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ToolPage"));
    setWindowTitle(QStringLiteral("Form"));
    resize(476, 359);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(1);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    pushButtonFold = new QPushButton(this);
    pushButtonFold->setObjectName(QStringLiteral("pushButtonFold"));
    pushButtonFold->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    pushButtonFold->setMinimumSize(0, 30);
    verticalLayout->addWidget(pushButtonFold);

    widgetContent = new QWidget(this);
    widgetContent->setObjectName(QStringLiteral("widgetContent"));
    verticalLayout_2 = new QVBoxLayout(widgetContent);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    verticalLayoutContent = new QVBoxLayout;
    verticalLayoutContent->setSpacing(1);
    const QMargins styled = verticalLayoutContent->contentsMargins();
    verticalLayoutContent->setContentsMargins(0, styled.top(), styled.right(), styled.bottom());
    verticalLayout_2->addLayout(verticalLayoutContent);
    verticalLayout->addWidget(widgetContent);

    // Lets the button's theme colour show behind the icon and title.
    const QString transparent = QStringLiteral("QLabel {\n        background-color: transparent;\n    }");
    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(transparent);
    m_iconLabel->setFixedSize(20, 18);
    // Stretches the 16x16 pixmap to the label's 20x18.
    m_iconLabel->setScaledContents(true);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(transparent);
    // The labels lie on top of the button, but a plain QLabel ignores mouse presses, so a click on
    // them still reaches it.
    auto *row = new QHBoxLayout(pushButtonFold);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_iconLabel);
    row->addWidget(m_titleLabel);

    // Stands in until setIcon() supplies the pair of icons; it matches the page's open start.
    m_iconLabel->setPixmap(QPixmap(QStringLiteral(":/qss_icons/light/rc/branch_open_focus@2x.png"))
                               .scaled(m_iconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    connect(pushButtonFold, &QPushButton::clicked, this, &ToolPage::onPushButtonFoldClicked);
}

QString ToolPage::title() const
{
    return m_titleLabel->text();
}

QList<QWidget *> ToolPage::contentWidgets() const
{
    // Column order, which the name-sorted m_content cannot give.
    QList<QWidget *> out;
    for (int i = 0; i < verticalLayoutContent->count(); ++i)
        if (QWidget *w = verticalLayoutContent->itemAt(i)->widget())
            out.append(w);
    return out;
}

void ToolPage::addWidget(const QString &title, QWidget *widget)
{
    if (!widget)
        return;
    // The first widget's call names the page; titles passed later are ignored.
    if (m_content.isEmpty()) {
        m_titleLabel->setText(title);
        // The title lives in the button's own layout, which the button's size ignores.
        const QMargins m = pushButtonFold->contentsMargins();
        // Set by hand so the title is not cut off: icon 20, a title of 100 and no margins give 20
        // + 100 + 12 = 132.
        pushButtonFold->setMinimumWidth(m_iconLabel->width() + m_titleLabel->sizeHint().width() + m.left() +
                                        m.right() + 12);
    }
    // The refused widget is neither reparented nor deleted. Callers find out by comparing
    // getWidget() with what they passed.
    if (m_content.contains(widget->objectName()))
        return;
    // Nothing takes entries out again, so an added widget has to live as long as the page.
    m_content.insert(widget->objectName(), widget);
    verticalLayoutContent->addWidget(widget);
}

QWidget *ToolPage::getWidget(const QString &title)
{
    // Looks up the object name, not the page title; null when there is none.
    return m_content.value(title);
}

void ToolPage::showFoldIcon()
{
    const QIcon &icon = m_expanded ? m_expandedIcon : m_collapsedIcon;
    m_iconLabel->setPixmap(icon.pixmap(m_iconSize));
}

void ToolPage::expand()
{
    widgetContent->show();
    // Has to be set before showFoldIcon(), which picks the icon by it. The flag is kept separately
    // because the content's isVisible() is also false while the whole page is hidden.
    m_expanded = true;
    showFoldIcon();
}

void ToolPage::collapse()
{
    widgetContent->hide();
    m_expanded = false;
    showFoldIcon();
}

void ToolPage::onPushButtonFoldClicked()
{
    if (m_expanded)
        collapse();
    else
        expand();
}

void ToolPage::setIcon(const QIcon &right, const QIcon &down)
{
    m_collapsedIcon = right;
    m_expandedIcon = down;
    // Shows the new icon right away, without waiting for the next fold.
    showFoldIcon();
}

void ToolPage::setTitieBackGround(const QString &theme)
{
    // Theme names are compared exactly, case included; any other name, or none set yet, gets the
    // bordered grey button.
    if (theme == QLatin1String("Dark"))
        pushButtonFold->setStyleSheet(
            QStringLiteral("QPushButton { background-color:#34424b; border-radius: 5px; padding: 2px; }"));
    else if (theme == QLatin1String("Light"))
        pushButtonFold->setStyleSheet(
            QStringLiteral("QPushButton { background-color:#9da3a5; border-radius: 5px; padding: 2px; }"));
    else
        pushButtonFold->setStyleSheet(QStringLiteral(
            "QPushButton { background-color:#dcdcdc; border-radius: 5px; padding: 2px; border-right: 1px solid "
            "#b4b4b4;border-bottom: 1px solid #b4b4b4;border-left: 1px solid #b4b4b4;border-top: 1px solid "
            "#b4b4b4;}"));
}
