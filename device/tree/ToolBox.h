#pragma once

#include <QMap>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class ToolPage;

// The scrollable column of collapsible pages that is the function tree's tool window; pages
// stack at the top. GUI thread.
class ToolBox : public QWidget
{
    Q_OBJECT
public:
    explicit ToolBox(QWidget *parent = nullptr);

    // Adds the widget to the page of that title (made when missing); the page moves to the end.
    void addWidget(const QString &title, QWidget *widget);
    // Deletes every page with its content.
    void clear();
    ToolPage *page(const QString &title) const { return m_pages.value(title); }
    // Pages in column order.
    QList<ToolPage *> pages() const;
    void setIcon(const QIcon &right, const QIcon &down);
    void setTitleBackGround(const QString &theme);
    // Wide enough for the pages' titles and buttons, so the side bar opens without clipping.
    QSize sizeHint() const override;

    QScrollArea *scrollArea = nullptr;

signals:
    void pagesMapChanged();

private:
    QVBoxLayout *verticalLayout = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QMap<QString, ToolPage *> m_pages;
};
