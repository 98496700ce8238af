/*
 * Lays out a tool bar above a group tree and a parameter tree and keeps the fold state of the
 * latter. Buttons made by addButton are entered in iconButtons, so that their icons and styles can
 * be set later in one loop. The read and save buttons start without actions, which have to be
 * supplied through setMenuActions. toggleFold changes the fold state and applyFold puts it on the
 * tree.
 */
#include "functions/parameters/table/ParamTableWin.h"

#include "widgets/FilterWidget.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

ParamTableWin::ParamTableWin(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ParamTableWin"));
    toolBar = new QToolBar(QStringLiteral("参数操作"), this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar);

    foldAction = new QAction(tr("全部展开/折叠"), this);
    foldButton = new QToolButton(toolBar);
    foldButton->setDefaultAction(foldAction);
    foldButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addWidget(foldButton);
    connect(foldAction, &QAction::triggered, this, &ParamTableWin::toggleFold);

    findLabel = new QLabel(tr(" 查找[标号/名称]:"), toolBar);
    findLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    toolBar->addWidget(findLabel);
    filter = new FilterWidget(toolBar);
    filter->setMinimumWidth(120);
    filter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    toolBar->addWidget(filter);

    writeAction = new QAction(tr("写入编辑值"), this);
    writeButton = addButton(QStringLiteral("PosCor/Write"), writeAction);
    // Gets no action yet, because its entries depend on the number of axes.
    readButton = addButton(QStringLiteral("ParameterList/upload"), nullptr);
    saveButton = addButton(QStringLiteral("ParameterList/saveAll"), nullptr);
    defaultAction = new QAction(tr("恢复出厂值"), this);
    defaultButton = addButton(QStringLiteral("ParameterList/default"), defaultAction);
    importAction = new QAction(tr("导入参数文件"), this);
    importButton = addButton(QStringLiteral("ParameterList/fileToSet"), importAction);
    compareFactoryAction = new QAction(tr("对比 当前值-出厂值"), this);
    compareAxesAction = new QAction(tr("轴间对比"), this);
    compareFileAction = new QAction(tr("文件对比"), this);
    compareButton = addButton(QStringLiteral("ParameterList/Compare"), nullptr);
    setMenuActions(compareButton, {compareFactoryAction, compareAxesAction, compareFileAction});
    addToolBarBreak(Qt::TopToolBarArea);

    splitter = new QSplitter(Qt::Horizontal, this);
    groupView = new QTreeView(splitter);
    groupView->setObjectName(QStringLiteral("groupView"));
    groupView->setContextMenuPolicy(Qt::CustomContextMenu);
    groupView->setIndentation(10);
    paramView = new QTreeView(splitter);
    paramView->setObjectName(QStringLiteral("paramView"));
    paramView->setEditTriggers(QAbstractItemView::DoubleClicked);
    // Without this policy the view would not emit customContextMenuRequested.
    paramView->setContextMenuPolicy(Qt::CustomContextMenu);
    paramView->setAnimated(true);
    paramView->setIndentation(10);
    // Otherwise the last column would fill the free space and ignore the width set for it.
    paramView->header()->setStretchLastSection(false);
    // Both trees are already children of the splitter; adding them again fixes the order, groups
    // left and parameters right.
    splitter->addWidget(groupView);
    splitter->addWidget(paramView);
    // Extra width is shared 1 to 8 in favour of the parameters.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 8);
    setCentralWidget(splitter);
}

// Needs the tool bar to exist, and the order of the calls is the order of the buttons. Keys must
// differ: a second button under the same key would push the first out of the map.
QToolButton *ParamTableWin::addButton(const QString &iconKey, QAction *action)
{
    auto *button = new QToolButton(toolBar);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (action)
        button->setDefaultAction(action);
    toolBar->addWidget(button);
    iconButtons.insert(iconKey, button);
    return button;
}

void ParamTableWin::setMenuActions(QToolButton *button, const QList<QAction *> &actions)
{
    // The button owns the menu, but the menu does not own the actions added to it.
    auto *menu = new QMenu(button);
    menu->addActions(actions);
    button->setMenu(menu);
    // A click on the button runs the default action, and the arrow beside it opens the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    if (!actions.isEmpty())
        button->setDefaultAction(actions.first());
}

void ParamTableWin::applyFold()
{
    if (expanded)
        paramView->expandAll();
    else
        paramView->collapseAll();
}

void ParamTableWin::toggleFold()
{
    // Flipped first, because applyFold and the icon both follow the new state.
    expanded = !expanded;
    applyFold();
    foldAction->setIcon(expanded ? unfoldIcon : foldIcon);
}
