#pragma once

#include <QIcon>
#include <QList>
#include <QTabWidget>

// A tab widget whose pages can be hidden and shown again by their page index, the tab
// position they had when the pages were captured. A hidden page keeps its widget (still a
// child of the stack) and comes back with the title and icon it had at capture, at its own
// place among the visible tabs. The pages are captured at the first hide, show or position
// query while none are captured; tabs added later are not pages.
//
// Threads: GUI.
class TabWidgetPlus : public QTabWidget
{
    Q_OBJECT
public:
    struct S_TabPage
    {
        QString title;
        QIcon icon;
        QWidget *widget = nullptr; // not owned
        bool shown = true;
    };

    explicit TabWidgetPlus(QWidget *parent = nullptr);

    void hidePage(int index);
    void showPage(int index);
    // The tab position page `index` has or would have: 0 for page 0, -1 for an index past the
    // pages or negative.
    int tabPosition(int index);
    void capturePages();

    const QList<S_TabPage> &pages() const { return m_pages; }

private:
    // Captures when nothing is captured; false when the index is no page.
    bool pageExists(int index);

    QList<S_TabPage> m_pages;
};
