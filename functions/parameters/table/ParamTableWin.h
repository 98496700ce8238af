#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMap>

class FilterWidget;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeView;

// The window of the parameter table: the "参数操作" tool bar (fold, search, write, read, save,
// factory values, import, compare) over the group tree and the parameter tree. It holds the
// widgets and the fold state; the parameter table function drives it. GUI thread.
class ParamTableWin : public QMainWindow
{
    Q_OBJECT
public:
    explicit ParamTableWin(QWidget *parent = nullptr);

    // Puts the actions into a button's menu; the first becomes its default action.
    static void setMenuActions(QToolButton *button, const QList<QAction *> &actions);
    // Collapses the parameter tree when it is expanded, else expands it fully.
    void toggleFold();
    // Expands or collapses the parameter tree as the fold state says.
    void applyFold();

    QToolBar *toolBar = nullptr;
    QToolButton *foldButton = nullptr;
    QLabel *findLabel = nullptr;
    FilterWidget *filter = nullptr;
    QToolButton *writeButton = nullptr;
    QToolButton *readButton = nullptr;
    QToolButton *saveButton = nullptr;
    QToolButton *defaultButton = nullptr;
    QToolButton *importButton = nullptr;
    QToolButton *compareButton = nullptr;

    QAction *foldAction = nullptr;
    QAction *writeAction = nullptr;
    QAction *defaultAction = nullptr;
    QAction *importAction = nullptr;
    QAction *compareFactoryAction = nullptr;
    QAction *compareAxesAction = nullptr;
    QAction *compareFileAction = nullptr;

    QSplitter *splitter = nullptr;
    QTreeView *groupView = nullptr;
    QTreeView *paramView = nullptr;

    // The six buttons besides the fold button, by icon key.
    QMap<QString, QToolButton *> iconButtons;
    QIcon foldIcon;
    QIcon unfoldIcon;
    bool expanded = true;

private:
    QToolButton *addButton(const QString &iconKey, QAction *action);
};
