#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class CDockWidgetCell;
class ToolBox;

// The function tree: keeps the dock cells of the project-level functions (index -1) and of
// each device, and rebuilds its ToolBox from them whenever they change: a page "通用功能" for the
// project, then one page "Node n - <controller>" per device with one sub-page per category.
// Owns neither the cells nor the ToolBox (the tool-window frame takes it). GUI thread.
class FuncBoxWin : public QObject
{
    Q_OBJECT
public:
    explicit FuncBoxWin(QObject *parent = nullptr);
    ~FuncBoxWin() override = default;

    // Files the cell under its device index and rebuilds; a cell already filed changes nothing.
    void addCell(CDockWidgetCell *cell);
    // Files several cells as addCell does, one after the other, and rebuilds once.
    void addCells(const QList<CDockWidgetCell *> &cells);
    // Forgets a device's cells and rebuilds; an index without cells changes nothing.
    void removeDevice(int deviceIndex);
    void rebuild();
    // Once set, rebuilds only empty the tree.
    void setClosing(bool closing) { m_closing = closing; }
    // Theme of the page title buttons; takes effect at the next rebuild.
    void setThemeName(const QString &theme) { m_theme = theme; }
    ToolBox *toolBox() const { return m_toolBox.data(); }
    QList<CDockWidgetCell *> cells(int deviceIndex) const { return m_cells.value(deviceIndex); }

private:
    QMap<int, QList<CDockWidgetCell *>> m_cells;
    QPointer<ToolBox> m_toolBox;
    bool m_closing = false;
    QString m_theme;
};
