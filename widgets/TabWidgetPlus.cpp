/*
 * Hides and re-inserts tabs while callers keep using fixed page indexes. A request first makes
 * sure pages are captured, then finds the tab position by counting the shown pages before the
 * index, and only then changes the tab and its flag.
 */
#include "widgets/TabWidgetPlus.h"

TabWidgetPlus::TabWidgetPlus(QWidget *parent) : QTabWidget(parent)
{
}

void TabWidgetPlus::capturePages()
{
    // Sees only tabs present now: capturing while a page is hidden drops that page and renumbers
    // later ones.
    m_pages.clear();
    for (int i = 0; i < count(); ++i)
        m_pages.append({tabText(i), tabIcon(i), widget(i), true});
}

bool TabWidgetPlus::pageExists(int index)
{
    if (m_pages.isEmpty())
        capturePages();
    return index >= 0 && index < m_pages.size();
}

int TabWidgetPlus::tabPosition(int index)
{
    const bool exists = pageExists(index);
    if (index == 0)
        return 0;
    if (!exists)
        return -1;
    // With page 1 hidden, page 3 maps to position 2.
    int position = 0;
    for (int i = 0; i < index; ++i)
        if (m_pages.at(i).shown)
            ++position;
    return position;
}

void TabWidgetPlus::hidePage(int index)
{
    if (!pageExists(index) || !m_pages.at(index).shown)
        return;
    const int position = tabPosition(index);
    if (position < 0)
        return;
    removeTab(position);
    m_pages[index].shown = false;
}

void TabWidgetPlus::showPage(int index)
{
    if (!pageExists(index) || m_pages.at(index).shown)
        return;
    const int position = tabPosition(index);
    if (position < 0)
        return;
    const S_TabPage &page = m_pages.at(index);
    insertTab(position, page.widget, page.icon, page.title);
    m_pages[index].shown = true;
}
