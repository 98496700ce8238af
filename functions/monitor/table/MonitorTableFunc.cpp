/*
 * Shows the monitor registers through the device model's proxy and turns ticks and clicks into
 * register lists for the watch task. A ticked row makes the proxy report a change, which rebuilds
 * m_scanList; the application tick then sends that list at the chosen period, while read-all takes
 * its list straight from the proxy. The proxy is fetched through view() at each use, and its
 * absence is handled there, so the window also works without a device model.
 */
#include "functions/monitor/table/MonitorTableFunc.h"

#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/RegisterRows.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/DeviceParts.h"
#include "functions/monitor/table/MonitorTableWin.h"
#include "functions/parameters/PnPrmDelegate.h"
#include "tasks/monitor/WatchTask.h"
#include "widgets/FilterWidget.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>

namespace {

constexpr int kValueColumns = 3; // index, name, unit come before the axis columns

// Steps from a shown row to the register row behind it: proxy index, source index, tree item,
// owning row. Gives null when a step fails, so callers test the result.
PnPrmItem *rowItem(const PnPrmUserModel *proxy, int proxyRow, int column)
{
    const auto *tree = qobject_cast<const LTreeModel *>(proxy->sourceModel());
    const QModelIndex source = proxy->mapToSource(proxy->index(proxyRow, column));
    LTreeItem *item = tree && source.isValid() ? tree->itemFromIndex(source) : nullptr;
    return item ? qobject_cast<PnPrmItem *>(RegisterRows::rowOf(item)) : nullptr;
}

} // namespace

MonitorTableFunc::MonitorTableFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    m_window = new MonitorTableWin;
    DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    for (int axis = 0; axis < axes; ++axis)
        m_axisList << axis;

    QTreeView *tree = m_window->treeView;
    // A non-null view implies a non-null model, because view() takes it from there; that is why
    // model is used below without a check of its own.
    if (PnPrmUserModel *proxy = view()) {
        tree->setModel(proxy);
        model->addTreeView(proxy, tree);
        connect(proxy, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) { collectTicked(roles); });
    }
    tree->header()->setStretchLastSection(false);
    const QList<int> widths{100, 300, 200};
    // With two axes this covers five columns: 100, 300 and 200 for the fixed ones, then 100 for
    // each axis.
    for (int column = 0; column < kValueColumns + axes; ++column)
        tree->setColumnWidth(column, column < kValueColumns ? widths.at(column) : 100);
    tree->setColumnHidden(0, true);
    auto *delegate = new PnPrmDelegate(tree);
    for (int column = 0; column < kValueColumns + axes; ++column)
        tree->setItemDelegateForColumn(column, delegate);

    connect(m_window->readAllAction, &QAction::triggered, this, &MonitorTableFunc::readAll);
    connect(m_window->searchField, &FilterWidget::filterChanged, this, &MonitorTableFunc::slot_textFilterChanged);

    m_watch = DeviceParts::watchTask(this);
    // Without a watch task the signal stays unconnected and read requests go nowhere.
    if (m_watch)
        connect(this, &MonitorTableFunc::signal_readParam, m_watch.data(), &WatchTask::slot_readParam);
    restyle();
}

MonitorTableFunc::~MonitorTableFunc()
{
    delete m_window;
}

S_FuncInfo MonitorTableFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Watch);
}

QPointer<QWidget> MonitorTableFunc::widget()
{
    return m_window.data();
}

PnPrmUserModel *MonitorTableFunc::view() const
{
    DeviceModel *model = getDeviceModel();
    return model ? model->monitorUserModel : nullptr;
}

void MonitorTableFunc::collectTicked(const QVector<int> &roles)
{
    // Value updates come through the same signal; only a change that names the check state role
    // rebuilds the list.
    if (!roles.contains(Qt::CheckStateRole))
        return;
    m_scanList.clear();
    const PnPrmUserModel *proxy = view();
    if (!proxy)
        return;
    // Only what the view shows now: rows the filter hides drop out of the scan.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        // The tick box sits in column 1, the name column, since column 0 is hidden.
        if (proxy->index(row, 1).data(Qt::CheckStateRole).toInt() != Qt::Checked)
            continue;
        if (const PnPrmItem *item = rowItem(proxy, row, 1))
            m_scanList.append(item->getRegDef().RegNumber);
    }
}

void MonitorTableFunc::slot_appTimeout(int ms)
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    if (!node || node->getCommuState() != CommuState_Online || !m_window->scanSwitch->isChecked())
        return;
    // The period is taken from the box on each tick that gets this far, so a new setting needs no
    // signal of its own: 3 in the box gives 1500 ms. It must be set before isDue() is asked.
    m_divider.setPeriod(m_window->periodBox->value() * PeriodStepMs);
    if (!m_divider.isDue(ms))
        return;
    emit signal_readParam(RegArea_Mon, m_axisList, m_scanList);
}

void MonitorTableFunc::readAll()
{
    const PnPrmUserModel *proxy = view();
    // Sent whatever the link state or the scan switch says; without a view the list is empty.
    emit signal_readParam(RegArea_Mon, m_axisList, proxy ? proxy->getVisibleIndexList() : QList<quint32>());
}

void MonitorTableFunc::slot_textFilterChanged()
{
    PnPrmUserModel *proxy = view();
    if (!proxy)
        return;
    const FilterWidget *field = m_window->searchField;
    proxy->setFilterExp(QRegExp(field->text(), field->caseSensitivity(), field->patternSyntax()));
}

void MonitorTableFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    restyle();
    if (const PnPrmUserModel *proxy = view()) {
        for (int row = 0; row < proxy->rowCount(); ++row) {
            // The rows hold their own colours, so each shown row has to be told to redo them after
            // the options change.
            if (PnPrmItem *item = rowItem(proxy, row, 0))
                item->reflashColor();
        }
    }
}

void MonitorTableFunc::slot_commuStateChanged(int)
{
}

void MonitorTableFunc::restyle()
{
    if (ZKapi::IApplication *a = application()) {
        // The icon is set on the button, not on its action, so the action keeps the one it was
        // built with. Without an application that first icon stays on the button too.
        m_window->searchField->setIcon(a->icon(QStringLiteral("ParameterList/Search")));
        m_window->readAllButton->setIcon(a->icon(QStringLiteral("ParameterList/upload")));
    }
    m_window->readAllButton->setStyleSheet(
        themeButtonStyleSheet(currentTheme(), QStringLiteral("QToolButton"), 12, 0));
}
