/*
 * Builds the window's widgets and lays them out, with no behaviour of its own: the owner connects
 * the action, search field and switch, and reads the period box. The widgets are created without a
 * parent and get one when the tool bar or the window takes them in.
 */
#include "functions/monitor/table/MonitorTableWin.h"

#include "widgets/FilterWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>

namespace {

const char *const kUploadIcon = ":/ParameterList/Resource/Icon/ParameterList/upload.png";

QLabel *plainLabel(const QString &text, const char *sheet)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QString::fromLatin1(sheet));
    return label;
}

} // namespace

MonitorTableWin::MonitorTableWin()
{
    QIcon icon(QString::fromLatin1(kUploadIcon));
    // An icon whose image cannot be loaded reports no sizes; it is replaced by a null icon, and
    // the button then shows its text alone.
    if (icon.availableSizes().isEmpty()) {
        qDebug() << "warning empty icon" << kUploadIcon;
        icon = QIcon();
    }
    readAllAction = new QAction(icon, tr("从伺服读取全部参数"), this);
    readAllButton = new QToolButton;
    readAllButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button takes text and icon from the action, and a click triggers it, so the owner
    // listens to the action only.
    readAllButton->setDefaultAction(readAllAction);

    scanSwitch = new QCheckBox(tr("扫描监视开关"));
    scanSwitch->setChecked(true);
    scanSwitch->setStyleSheet(QStringLiteral("background:transparent"));
    periodLabel = plainLabel(tr("勾选项定时扫描时间:"), "background:transparent");
    periodBox = new QSpinBox;
    // Counts steps of 500 ms: 1 to 20 means 0.5 s to 10 s, and the initial 2 means one second.
    periodBox->setRange(1, 20);
    periodBox->setValue(2);
    unitLabel = plainLabel(tr(" * 500ms"), "background:transparent");

    searchField = new FilterWidget;
    searchField->setMinimumWidth(120);
    searchField->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto *searchAction = new QWidgetAction(this);
    searchAction->setDefaultWidget(searchField);

    toolBar = addToolBar(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    toolBar->addWidget(readAllButton);
    toolBar->addWidget(plainLabel(QStringLiteral(" "), "background:transparent;"));
    toolBar->addWidget(scanSwitch);
    toolBar->addWidget(plainLabel(QStringLiteral(" "), "background:transparent;"));
    toolBar->addWidget(periodLabel);
    toolBar->addWidget(periodBox);
    toolBar->addWidget(unitLabel);
    toolBar->addWidget(plainLabel(tr(" 查找[标号/名称]:"), "background:transparent;"));
    toolBar->addAction(searchAction);

    treeView = new QTreeView;
    setCentralWidget(treeView);
}
