/*
 * Keeps the chosen drives in two maps that share one index, and redraws the list from them after
 * each change. Online, the master's signal refills both maps from the drives it has found.
 * Offline, the add button appends hand-made entries that have no link id, so the uuid map stays
 * empty. Deleting renumbers both maps together. The build button closes the window with the maps
 * intact, while the cancel button empties them first.
 */
#include "device/build/ProjectBuiltWindow.h"

#include "app/api/IApplication.h"
#include "device/build/DeviceSimpleInfo.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/ZKServoMaster.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Unknown text falls back to 0, the same value as AP.
int busTypeOf(const QString &text)
{
    static const QMap<QString, int> kBus{{QStringLiteral("AP"), 0},
                                         {QStringLiteral("PN"), 1},
                                         {QStringLiteral("M3"), 2},
                                         {QStringLiteral("ECAT"), 3}};
    return kBus.value(text, 0);
}

// The family of the branch the user picked; the family decides the database entry.
int familyOf(const QString &text, int fallback)
{
    if (text == QLatin1String("P4"))
        return 0;
    if (text == QLatin1String("TW"))
        return 1;
    // Other text, including an empty string, takes the caller's fallback; the add button passes 1,
    // the TW value.
    return fallback;
}

} // namespace

ProjectBuiltWindow::ProjectBuiltWindow(bool offline, ZKapi::IApplication *app, DeviceApplication *plugin)
    : QDialog(app ? app->mainWindow() : nullptr), m_app(app), m_offline(offline)
{
    // Must come first: the steps below show, hide and fill widgets that are null until the form is
    // built.
    setupForm();
    setWindowTitle(tr("工程构建窗口"));
    // CustomizeWindowHint switches off the default title bar hints, so with only the title hint
    // added back there is no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);

    // The cast gives null when the device manager is of another class; the window then opens
    // without a master and with an empty database tree.
    if (!plugin && app)
        plugin = qobject_cast<DeviceApplication *>(app->deviceManager());
    if (plugin) {
        m_master = plugin->servoMaster();
        if (ZKDatabaseManager *db = plugin->getDatabaseManager())
            m_series = db->getSeriesMap();
    }
    // Connected in both modes, since the slot itself returns early when offline.
    if (m_master)
        connect(m_master.data(), &ZKServoMaster::signal_availableDeviceChanged, this,
                &ProjectBuiltWindow::slot_reflashAvaDeviec);

    if (m_offline) {
        widget_manual->show();
        m_infoMap.clear();
        m_uuidMap.clear();
        rebuildList();
    } else {
        widget_manual->hide();
    }
    fillDatabaseTree();
    // Drives found before the connection above was made would otherwise stay unlisted until the
    // next signal. Offline this call does nothing.
    slot_reflashAvaDeviec();
}

void ProjectBuiltWindow::setupForm()
{
    resize(800, 500);
    auto *top = new QVBoxLayout(this);
    auto *halves = new QHBoxLayout;
    top->addLayout(halves, 1);

    widget_manual = new QWidget(this);
    widget_manual->setObjectName(QStringLiteral("widget_manual"));
    auto *manual = new QGridLayout(widget_manual);
    label_axisNum = new QLabel(tr("轴数选择："), widget_manual);
    label_axisNum->setObjectName(QStringLiteral("label_axisNum"));
    comboBox_axisNum = new QComboBox(widget_manual);
    comboBox_axisNum->setObjectName(QStringLiteral("comboBox_axisNum"));
    // The add button parses the chosen text with toInt(), so these entries must stay plain
    // numbers.
    comboBox_axisNum->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")});
    comboBox_axisNum->setMinimumSize(50, 30);
    pushButton_manuallyAdd = new QPushButton(tr("手动添加"), widget_manual);
    pushButton_manuallyAdd->setObjectName(QStringLiteral("pushButton_manuallyAdd"));
    pushButton_manuallyAdd->setMinimumSize(80, 30);
    pushButton_manuallyAdd->setMaximumWidth(300);
    treeWidget_DB = new QTreeWidget(widget_manual);
    treeWidget_DB->setObjectName(QStringLiteral("treeWidget_DB"));
    treeWidget_DB->setHeaderLabel(QStringLiteral("手动添加节点"));
    manual->addWidget(label_axisNum, 0, 0);
    manual->addWidget(comboBox_axisNum, 0, 1);
    manual->addWidget(pushButton_manuallyAdd, 0, 2);
    manual->addWidget(treeWidget_DB, 1, 0, 1, 3);
    // The halves share the width 2 to 3; online this one is hidden and the device list takes all
    // of it.
    halves->addWidget(widget_manual, 2);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto *chosen = new QVBoxLayout(widget);
    pushButton_manuallyDel = new QPushButton(tr("手动删除"), widget);
    pushButton_manuallyDel->setObjectName(QStringLiteral("pushButton_manuallyDel"));
    pushButton_manuallyDel->setMinimumSize(80, 30);
    treeWidget = new QTreeWidget(widget);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setHeaderLabel(tr("设备信息"));
    chosen->addWidget(pushButton_manuallyDel, 0, Qt::AlignLeft);
    chosen->addWidget(treeWidget, 1);
    // The summary lines are wider than the list: the column follows them and scrolls.
    treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    treeWidget->header()->setStretchLastSection(false);
    halves->addWidget(widget, 3);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    pushButton_built = new QPushButton(tr("工程构建"), this);
    pushButton_built->setObjectName(QStringLiteral("pushButton_built"));
    pushButton_built->setMinimumSize(80, 30);
    pushButton_canncel = new QPushButton(tr("取消构建"), this);
    pushButton_canncel->setObjectName(QStringLiteral("pushButton_canncel"));
    pushButton_canncel->setMinimumSize(80, 30);
    bottom->addWidget(pushButton_built);
    bottom->addWidget(pushButton_canncel);
    top->addLayout(bottom);

    // Wires the on_<object name>_clicked slots by looking up child objects by name. It must run
    // after the buttons exist and are named, and renaming a button or its slot on one side alone
    // breaks the connection without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void ProjectBuiltWindow::fillDatabaseTree()
{
    treeWidget_DB->clear();
    // Family and bus rows cannot be selected, only the names below them, so a selection in this
    // tree is a complete family, bus and name path.
    const Qt::ItemFlags branch = Qt::ItemIsEnabled;
    const Qt::ItemFlags leaf = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    for (auto family = m_series.cbegin(); family != m_series.cend(); ++family) {
        auto *familyItem = new QTreeWidgetItem(treeWidget_DB, {family.key()});
        familyItem->setFlags(branch);
        for (auto bus = family->cbegin(); bus != family->cend(); ++bus) {
            auto *busItem = new QTreeWidgetItem(familyItem, {bus.key()});
            busItem->setFlags(branch);
            for (const QString &name : bus.value()) {
                auto *nameItem = new QTreeWidgetItem(busItem, {name});
                nameItem->setFlags(leaf);
            }
        }
    }
    treeWidget_DB->expandAll();
}

int ProjectBuiltWindow::exec()
{
    return QDialog::exec();
}

void ProjectBuiltWindow::slot_reflashAvaDeviec()
{
    // Offline the maps hold hand-made entries, which a refill would wipe out.
    if (m_offline)
        return;
    treeWidget->clear();
    // Indexes 0..n-1 in the found drives' stable order (serial number, bus position): a hash's
    // order differs between builds, and Node 0 would name another drive each time.
    const QList<QPair<QUuid, S_ServoBaseInfo>> found =
        m_master ? m_master->getFoundDrives() : QList<QPair<QUuid, S_ServoBaseInfo>>();
    // Both maps are rebuilt from the full result, so drives that left disappear, and a row the
    // user deleted returns if its drive is still found.
    m_infoMap.clear();
    m_uuidMap.clear();
    for (int index = 0; index < found.size(); ++index) {
        m_infoMap.insert(index, found.at(index).second);
        m_uuidMap.insert(index, found.at(index).first);
    }
    rebuildList();
}

void ProjectBuiltWindow::on_pushButton_manuallyAdd_clicked()
{
    const int axisNum = comboBox_axisNum->currentText().toInt();
    const QList<QTreeWidgetItem *> selected = treeWidget_DB->selectedItems();
    QTreeWidgetItem *leaf = selected.isEmpty() ? nullptr : selected.first();
    // Without a selected name under a bus nothing is added, and the list is merely redrawn.
    if (leaf && leaf->parent() && leaf->childCount() == 0) {
        S_ServoBaseInfo info;
        // No drive has reported this entry, so it is marked invalid with zero ids; only the axis
        // count, family and bus come from the user's choice.
        info.valid = false;
        info.servoModelId = 0;
        info.firmVersion = 0;
        info.axisNum = axisNum;
        info.controllerName = QStringLiteral("Manual Add");
        QTreeWidgetItem *bus = leaf->parent();
        // Family and bus are read from the texts of the rows above the name: a name under TW and
        // ECAT gives family 1 and bus type 3.
        info.family = familyOf(bus->parent() ? bus->parent()->text(0) : QString(), 1);
        info.busType = busTypeOf(bus->text(0));
        // The size is the next free index only because the keys run from 0 without gaps: with keys
        // 0 and 1 the new entry gets 2. Deletion renumbers to keep this true.
        m_infoMap.insert(m_infoMap.size(), info);
    }
    rebuildList();
}

void ProjectBuiltWindow::on_pushButton_manuallyDel_clicked()
{
    const QList<QTreeWidgetItem *> selected = treeWidget->selectedItems();
    if (!selected.isEmpty()) {
        // rebuildList() stored the map key in the row, so the row leads straight to its entry in
        // both maps.
        const int index = selected.first()->data(0, Qt::UserRole).toInt();
        m_infoMap.remove(index);
        m_uuidMap.remove(index);
        // Closes the gap left by the removal while keeping the order: of keys 0, 1 and 2, deleting
        // 1 leaves 0 and 2, which become 0 and 1. A link id moves along with its drive.
        QMap<int, S_ServoBaseInfo> infos;
        QMap<int, QUuid> uuids;
        int next = 0;
        for (auto it = m_infoMap.cbegin(); it != m_infoMap.cend(); ++it, ++next) {
            infos.insert(next, it.value());
            // Hand-made entries have no link id; the check keeps null ids from being added for
            // them.
            if (m_uuidMap.contains(it.key()))
                uuids.insert(next, m_uuidMap.value(it.key()));
        }
        m_infoMap = infos;
        m_uuidMap = uuids;
    }
    rebuildList();
}

void ProjectBuiltWindow::rebuildList()
{
    // Clearing the rows also drops the selection, so a second deletion needs a new pick.
    treeWidget->clear();
    for (auto it = m_infoMap.cbegin(); it != m_infoMap.cend(); ++it) {
        auto *row = new QTreeWidgetItem(treeWidget);
        row->setData(0, Qt::UserRole, it.key());
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto *info = new DeviceSimpleInfo(it.value());
        row->setSizeHint(0, info->sizeHint());
        // The tree takes ownership of the parentless widget and deletes it with the row.
        treeWidget->setItemWidget(row, 0, info);
    }
}

void ProjectBuiltWindow::on_pushButton_built_clicked()
{
    // close() ends exec() with the rejected result, just as cancelling does, so the caller has to
    // look at the maps rather than at the return value.
    close();
}

void ProjectBuiltWindow::on_pushButton_canncel_clicked()
{
    // Emptied before closing, because the caller reads the maps afterwards and would take leftover
    // entries as chosen drives.
    m_infoMap.clear();
    m_uuidMap.clear();
    treeWidget->clear();
    close();
}

void ProjectBuiltWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool active = isActiveWindow();
    // Acts only on the step from inactive to active; m_wasActive keeps a repeated activation event
    // from activating the main window again.
    if (active && !m_wasActive && m_app && m_app->mainWindow())
        m_app->mainWindow()->activateWindow();
    m_wasActive = active;
}
