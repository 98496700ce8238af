#pragma once

#include <QMainWindow>

class FilterWidget;
class QAction;
class QCheckBox;
class QLabel;
class QSpinBox;
class QToolBar;
class QToolButton;
class QTreeView;

// The monitor table's window: a fixed tool bar (read-all, scan switch, period in 500 ms steps,
// search field) over the tree of monitor registers. GUI thread.
class MonitorTableWin : public QMainWindow
{
    Q_OBJECT
public:
    MonitorTableWin();

    QAction *readAllAction = nullptr;
    QToolButton *readAllButton = nullptr;
    QCheckBox *scanSwitch = nullptr;
    QLabel *periodLabel = nullptr;
    QSpinBox *periodBox = nullptr;
    QLabel *unitLabel = nullptr;
    FilterWidget *searchField = nullptr;
    QToolBar *toolBar = nullptr;
    QTreeView *treeView = nullptr;
};
