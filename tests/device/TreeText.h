#pragma once

// The function tree as text, for comparisons. GUI thread.

#include "device/tree/ToolPage.h"

#include <QList>
#include <QStringList>

// Titles (object names) of pages, in column order.
inline QStringList pageTitles(const QList<ToolPage *> &pages)
{
    QStringList out;
    for (ToolPage *p : pages)
        out << p->objectName();
    return out;
}

// Object names of a page's content widgets (sub-pages and buttons), in order.
inline QStringList contentNames(ToolPage *page)
{
    QStringList out;
    if (page)
        for (QWidget *w : page->contentWidgets())
            out << w->objectName();
    return out;
}
