/*
 * Turns the filed dock cells into the pages and buttons of the function tree. Adding cells or
 * removing a device edits m_cells and then calls rebuild(), which discards all pages and makes
 * them anew, so pointers to pages or buttons do not outlive a change. The map is walked by
 * ascending key, which puts index -1, the project's functions, before the devices. Cells are held
 * as raw pointers that rebuild() dereferences, so a cell must stay alive for as long as it is
 * filed.
 */
#include "device/tree/FuncBoxWin.h"

#include "app/api/IApplication.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/tree/ToolBox.h"
#include "device/tree/ToolPage.h"

#include <QToolButton>

#include <utility>

FuncBoxWin::FuncBoxWin(QObject *parent) : QObject(parent), m_toolBox(new ToolBox(nullptr))
{
}

void FuncBoxWin::addCell(CDockWidgetCell *cell)
{
    addCells({cell});
}

void FuncBoxWin::addCells(const QList<CDockWidgetCell *> &cells)
{
    bool added = false;
    for (CDockWidgetCell *cell : cells) {
        if (!cell)
            continue;
        QList<CDockWidgetCell *> &list = m_cells[cell->deviceIndex()];
        // Also catches a cell listed twice within the same call, since the first one is already in
        // the list.
        if (list.contains(cell))
            continue;
        list.append(cell);
        added = true;
    }
    if (added)
        rebuild();
}

void FuncBoxWin::removeDevice(int deviceIndex)
{
    if (!m_cells.contains(deviceIndex))
        return;
    m_cells.remove(deviceIndex);
    rebuild();
}

void FuncBoxWin::rebuild()
{
    // The box belongs to its window frame and may be gone before this object.
    if (!m_toolBox)
        return;
    ToolBox *box = m_toolBox.data();
    box->clear();
    // While closing, the project cells are forgotten here; a device's cells stay filed until
    // removeDevice().
    if (m_closing) {
        m_cells.remove(-1);
        return;
    }
    // Collapsed and expanded fold icons, through the cell's application.
    auto chevrons = [](CDockWidgetCell *cell) {
        auto *app = qobject_cast<ZKapi::IApplication *>(cell->appObject());
        // First the collapsed icon, then the expanded one, the order setIcon() expects. Without an
        // application both are empty and the fold label goes blank.
        return std::make_pair(app ? app->icon(QStringLiteral("ChevronUp")) : QIcon(),
                              app ? app->icon(QStringLiteral("ChevronDown")) : QIcon());
    };
    // A button whose name is already on its page is not added; it is not kept either.
    auto addButton = [](ToolPage *page, const QString &title, QToolButton *button) {
        page->addWidget(title, button);
        // A refused button was given no place on the page, so nobody else would delete it.
        if (page->getWidget(button->objectName()) != button)
            delete button;
    };

    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int index = it.key();
        const QList<CDockWidgetCell *> &cells = it.value();
        if (cells.isEmpty())
            continue;
        if (index == -1) {
            // Project cells share the page of category 0, whatever category their own info names.
            const QString title = g_FuncCategoryMap.value(0);
            for (CDockWidgetCell *cell : cells) {
                QToolButton *button = cell->createToolButton();
                box->addWidget(title, button);
                if (box->page(title)->getWidget(button->objectName()) != button)
                    delete button; // same name already on the page
                const auto icons = chevrons(cell);
                box->setIcon(icons.first, icons.second);
            }
            continue;
        }
        // The title doubles as the page's key in the box; the index keeps two devices with the
        // same controller name apart.
        const QString deviceTitle = QStringLiteral("Node %1 - %2").arg(index).arg(cells.first()->deviceName());
        for (CDockWidgetCell *cell : cells) {
            const QString subTitle = g_FuncCategoryMap.value(cell->info().category);
            const auto icons = chevrons(cell);
            ToolPage *sub = nullptr;
            ToolPage *devicePage = box->page(deviceTitle);
            if (!devicePage) {
                sub = new ToolPage(nullptr);
                // Must come before the sub-page is added: ToolPage files content by object name,
                // and the lookup for the next cell of this category relies on it.
                sub->setObjectName(subTitle);
                sub->setIcon(icons.first, icons.second);
                box->addWidget(deviceTitle, sub);
                // Reaches all top-level pages made so far, so earlier devices' pages take these
                // icons too.
                box->setIcon(icons.first, icons.second);
            } else {
                sub = qobject_cast<ToolPage *>(devicePage->getWidget(subTitle));
                if (!sub) {
                    sub = new ToolPage(nullptr);
                    sub->setObjectName(subTitle);
                    sub->setIcon(icons.first, icons.second);
                    devicePage->addWidget(subTitle, sub);
                }
            }
            addButton(sub, subTitle, cell->createToolButton());
            // Sub-pages need the theme here, because the box passes it to its top-level pages
            // only.
            sub->setTitieBackGround(m_theme);
        }
    }
    box->setTitleBackGround(m_theme);
}
