/*
 * Keeps titled pages in a scrolling column. m_pages finds a page by title, while m_pageLayout
 * holds the visible order; addWidget() and clear() change both together, and they must stay in
 * step. The icon and theme setters pass their value to the pages that exist at that moment, so a
 * page made later needs another call.
 */
#include "device/tree/ToolBox.h"

#include "device/tree/ToolPage.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ToolBox::ToolBox(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(718, 557);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    verticalLayout->addWidget(scrollArea);

    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // Pages get a layout of their own so that appending one keeps it above the stretch that
    // follows.
    m_pageLayout = new QVBoxLayout;
    m_pageLayout->setContentsMargins(9, 0, 0, 0);
    m_pageLayout->setSpacing(1);
    contentLayout->addLayout(m_pageLayout);
    contentLayout->addStretch(1);
    scrollArea->setWidget(content);
    // The side bar opens this wide: a device page's title and the buttons fit.
    setMinimumWidth(sizeHint().width());
}

void ToolBox::addWidget(const QString &title, QWidget *widget)
{
    ToolPage *page = m_pages.value(title);
    if (!page) {
        page = new ToolPage(this);
        page->setObjectName(title);
    }
    // The page may refuse a widget whose object name it already holds; the caller then still has
    // to dispose of it.
    page->addWidget(title, widget);
    m_pages.insert(title, page);
    // Taking the page out and appending it again moves it last: with pages A and B, adding to A
    // gives B, A.
    m_pageLayout->removeWidget(page);
    m_pageLayout->addWidget(page);
}

void ToolBox::clear()
{
    for (auto it = m_pages.begin(); it != m_pages.end(); it = m_pages.erase(it)) {
        m_pageLayout->removeWidget(it.value());
        // Deletes at once, buttons included, so this must not run from a signal of a button inside
        // a page.
        delete it.value();
    }
}

QList<ToolPage *> ToolBox::pages() const
{
    QList<ToolPage *> out;
    // Read from the layout because the map is sorted by title, not by position.
    for (int i = 0; i < m_pageLayout->count(); ++i)
        if (auto *page = qobject_cast<ToolPage *>(m_pageLayout->itemAt(i)->widget()))
            out.append(page);
    return out;
}

QSize ToolBox::sizeHint() const
{
    constexpr int kMinimumWidth = 240;
    const QWidget *content = scrollArea->widget();
    const int scrollBar = scrollArea->verticalScrollBar()->sizeHint().width();
    // The scroll bar is counted even while hidden, so its appearance clips nothing. Content 260,
    // bar 17 and frame 1 give 260 + 17 + 2 = 279; content 200 gives 219 and is raised to 240.
    const int width = (content ? content->sizeHint().width() : 0) + scrollBar + 2 * scrollArea->frameWidth();
    return QSize(qMax(kMinimumWidth, width), QWidget::sizeHint().height());
}

void ToolBox::setIcon(const QIcon &right, const QIcon &down)
{
    for (ToolPage *page : qAsConst(m_pages))
        page->setIcon(right, down);
}

void ToolBox::setTitleBackGround(const QString &theme)
{
    for (ToolPage *page : qAsConst(m_pages))
        page->setTitieBackGround(theme);
}
