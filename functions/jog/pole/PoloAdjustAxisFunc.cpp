/*
 * Shows one axis's pole detection parameters in an editable table and runs the detection through a
 * task object of the device. The table items are bound to register cells, so values read from the
 * drive reach the table through the cells. The button asks the task to start or stop; the task's
 * state signal then sets the texts, collects the phase offset and, at the end or on an error,
 * opens dialogs and stops the task. Those dialogs run their own event loop, so the object may be
 * gone when they return, and the code checks for that before going on.
 */
#include "functions/jog/pole/PoloAdjustAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/functions/TimeDivider.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/TaskManager.h"
#include "tasks/operation/PoleAdjustTask.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPoleTask = 18;

// One table line: the parameter's name and its register number in the RegArea_Pn area.
struct Row
{
    // Source text only; QT_TRANSLATE_NOOP marks it for extraction and fillTable() translates it
    // with tr().
    const char *name;
    uint index;
};

// The order here is the row order of the table and of parameterIndexes(). setupForm() creates
// exactly ten rows, and QTableWidget ignores an item set outside its rows, so a new entry needs a
// larger table as well.
const Row kRows[] = {
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测速度环增益"), 0x481},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测速度环路积分时间"), 0x482},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测指令加减速时间"), 0x486},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测指令恒定速度时间"), 0x487},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测指令等待时间"), 0x488},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测负载电平"), 0x490},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测指令速度"), 0x493},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测可动范围"), 0x494},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测确认扭矩指令"), 0x495},
    {QT_TRANSLATE_NOOP("PoloAdjustAxisFunc", "磁极检测误差允许范围"), 0x498},
};

// The drive reports the offset in tenths of a degree; shown within one turn.
QString offsetText(const QVariant &raw)
{
    // A raw 3725 becomes 372.5 and is shown as 12.5. Exactly 360 stays 360 because the loop tests
    // for greater, and a negative value passes through unchanged.
    double degrees = raw.toDouble() / 10.0;
    while (degrees > 360.0)
        degrees -= 360.0;
    return QString::number(degrees, 'g', 6);
}

} // namespace

// The list is built from kRows on the first call and kept for the life of the program, so the
// returned reference stays valid.
const QList<uint> &PoloAdjustAxisFunc::parameterIndexes()
{
    static const QList<uint> indexes = [] {
        QList<uint> out;
        for (const Row &row : kRows)
            out << row.index;
        return out;
    }();
    return indexes;
}

PoloAdjustAxisFunc::PoloAdjustAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 500)
{
    setupForm();
    fillTable();
    lineEdit_MpfPhaseOffset->setReadOnly(true);
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    // Stays null when the application, the manager or a task of this type is missing; the button
    // then does nothing.
    m_task = tasks ? qobject_cast<PoleAdjustTask *>(tasks->getTask(kPoleTask)) : nullptr;
    pushButton_start->setCheckable(false);
    pushButton_start->setChecked(false);
    connect(pushButton_start, &QPushButton::clicked, this, &PoloAdjustAxisFunc::slot_taskSwitchPushed);
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &PoloAdjustAxisFunc::slot_taskStateChanged);
    // This caption decides what a click does: slot_taskSwitchPushed() compares it with the same
    // translated text, so the two literals must stay identical.
    pushButton_start->setText(tr("启动检测任务"));
    label_state->setText(tr("任务未启动"));
    styleButton();
    // The table shows the drive's parameters from the start: what is known now, and a read
    // when the drive is online (and at every link-up).
    for (RegTableWidgetItem *item : qAsConst(m_items))
        if (item->cell() && item->cell()->getRegState(0) != 0)
            item->slot_stateChanged();
    readParameters();
}

// Requests all bound registers in one list. Without a node or an online link it returns quietly,
// and the next link-up calls it again through slot_commuStateChanged().
void PoloAdjustAxisFunc::readParameters()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    if (!node || node->getCommuState() != CommuState_Online)
        return;
    QList<RegisterCell *> cells;
    for (RegTableWidgetItem *item : qAsConst(m_items))
        if (item->cell())
            cells << item->cell();
    // The answers reach the cells, and through them the items.
    if (!cells.isEmpty())
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, 5000);
}

PoloAdjustAxisFunc::~PoloAdjustAxisFunc()
{
    tableWidget->clear();
    // The table has just deleted the items it owned, so the pointers kept here are dropped too.
    m_items.clear();
    if (m_task)
        disconnect(m_task, &BaseTaskObj::signal_stateChanged, this, &PoloAdjustAxisFunc::slot_taskStateChanged);
    // The panel belongs to the multi-axis widget once shown there, which deletes it.
    if (m_panel && !m_panel->parent())
        delete m_panel;
}

QPointer<QWidget> PoloAdjustAxisFunc::widget()
{
    return m_panel;
}

void PoloAdjustAxisFunc::setupForm()
{
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("MagneticPoleDetecFunc"));
    auto *outer = new QHBoxLayout(m_panel);

    groupBox = new QGroupBox(tr("参数"), m_panel);
    groupBox->setMaximumWidth(400);
    auto *paramLayout = new QVBoxLayout(groupBox);
    tableWidget = new QTableWidget(10, 2, groupBox);
    tableWidget->setHorizontalHeaderLabels({tr("参数名称"), tr("参数值")});
    tableWidget->setColumnWidth(0, 200);
    tableWidget->setMinimumHeight(400);
    tableWidget->setMinimumWidth(350);
    tableWidget->setMaximumWidth(350);
    // The longest names fit the 200 px name column at this size.
    QFont small = tableWidget->font();
    small.setPointSize(9);
    tableWidget->setFont(small);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    paramLayout->addWidget(tableWidget);
    outer->addWidget(groupBox);

    groupBox_2 = new QGroupBox(tr("执行磁极检出"), m_panel);
    groupBox_2->setMinimumWidth(300);
    groupBox_2->setMaximumWidth(400);
    groupBox_2->setMaximumHeight(150);
    auto *runLayout = new QVBoxLayout(groupBox_2);
    label_state = new QLabel(groupBox_2);
    label_state->setAlignment(Qt::AlignCenter);
    runLayout->addWidget(label_state);
    auto *offsetRow = new QHBoxLayout;
    label = new QLabel(tr("磁极检测相位偏移量:"), groupBox_2);
    lineEdit_MpfPhaseOffset = new QLineEdit(groupBox_2);
    offsetRow->addWidget(label);
    offsetRow->addWidget(lineEdit_MpfPhaseOffset);
    runLayout->addLayout(offsetRow);
    pushButton_start = new QPushButton(groupBox_2);
    pushButton_start->setMinimumSize(80, 30);
    runLayout->addWidget(pushButton_start);
    outer->addWidget(groupBox_2, 0, Qt::AlignTop);
    outer->addStretch(1);
}

// Creates a row for each entry even when the device has no model: the value item then gets a null
// cell, which the constructor and readParameters() skip.
void PoloAdjustAxisFunc::fillTable()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    DeviceModel *device = devices ? devices->getDeviceModel(m_deviceIndex) : nullptr;
    ServoModel *model = device ? device->servoModel.data() : nullptr;
    CommuNode *node = devices ? devices->getCommuNode(m_deviceIndex).data() : nullptr;
    int row = 0;
    for (const Row &r : kRows) {
        auto *name = new QTableWidgetItem(tr(r.name));
        // Leaving out the editable flag keeps the name fixed; only the value column can be typed
        // into.
        name->setFlags(Qt::ItemIsEnabled);
        tableWidget->setItem(row, 0, name);
        RegisterCell *cell = model ? model->getRegisterCell(axis, RegArea_Pn, r.index) : nullptr;
        auto *value = new RegTableWidgetItem(node, cell);
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        tableWidget->setItem(row, 1, value);
        // Kept for refreshing and reading; the table owns the item from setItem() on.
        m_items << value;
        ++row;
    }
}

void PoloAdjustAxisFunc::styleButton()
{
    pushButton_start->setStyleSheet(themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5));
}

QWidget *PoloAdjustAxisFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

bool PoloAdjustAxisFunc::hasNode() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices && devices->getCommuNode(m_deviceIndex);
}

void PoloAdjustAxisFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    styleButton();
    for (RegTableWidgetItem *item : qAsConst(m_items))
        item->slot_stateChanged();
}

void PoloAdjustAxisFunc::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Online)
        readParameters();
}

void PoloAdjustAxisFunc::slot_appTimeout(int ms)
{
    timeDivider->isDue(ms);
}

// The caption chooses between start and stop. Both calls return an error text, empty on success,
// and the button itself is relabelled only by slot_taskStateChanged().
void PoloAdjustAxisFunc::slot_taskSwitchPushed()
{
    if (!m_task)
        return;
    QString error;
    if (pushButton_start->text() == tr("启动检测任务")) {
        error = m_task->startTask(axis);
    } else {
        // Stop first, then the result dialog: the drive has left the detection mode by then.
        error = m_task->stopTask(axis);
        // A close or exit while the dialog is open takes this window and the task along.
        const QPointer<PoloAdjustAxisFunc> self(this);
        m_task->uiSaveRunResult(axis);
        if (!self)
            return;
    }
    // Shown last, after the check that this object survived the result dialog; no member is used
    // once the warning closes.
    if (!error.isEmpty())
        ZKapi::Dialogs::warning(mainWindow(), QString(), error);
}

void PoloAdjustAxisFunc::slot_taskStateChanged(int axis_, int taskId, int state)
{
    Q_UNUSED(taskId)
    if (axis_ != int(axis) || !m_task || !hasNode())
        return;
    // Results are collected before the state is looked at, so the offset is already in its field
    // when a finishing state opens its dialog. Only type 0 is displayed.
    for (const S_TaskMsg &result : m_task->takeResults(axis)) {
        if (result.type == 0)
            lineEdit_MpfPhaseOffset->setText(offsetText(result.value));
    }
    if (state == 0) {
        pushButton_start->setText(tr("启动检测任务"));
        label_state->setText(tr("任务未启动"));
        return;
    }
    // Every state other than 0 counts as running, including ones the switch does not know, so the
    // button then offers the stop.
    pushButton_start->setText(tr("终止检测任务"));
    switch (state) {
    case 1:
        label_state->setText(tr("初始化中..."));
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        label_state->setText(tr("磁极检测中..."));
        break;
    // The dialog comes before the stop, so the error text stays visible until the user confirms
    // it. During that time the event loop runs and this object can be destroyed, hence the guarded
    // pointer.
    case 6: {
        label_state->setText(tr("磁极发生错误!"));
        const QPointer<PoloAdjustAxisFunc> self(this);
        ZKapi::Dialogs::information(mainWindow(), tr("消息"), tr("磁极发生错误!"));
        if (!self)
            return;
        // The stop reports state 0 at once, which leaves the idle texts.
        m_task->stopTask(axis);
        break;
    }
    case 7: {
        // The result is confirmed while the drive is still in the detection mode. A close or
        // exit while the dialog is open takes this window and the task along.
        const QPointer<PoloAdjustAxisFunc> self(this);
        m_task->uiSaveRunResult(axis);
        // Both pointers are tested because the code below calls the task again and writes to the
        // widgets.
        if (!self || !m_task)
            return;
        // A link lost (or a link switch) while the dialog was open already ended the task.
        if (m_task->getState(axis) == 0) {
            pushButton_start->setText(tr("启动检测任务"));
            label_state->setText(tr("任务未启动"));
            return;
        }
        // The stop reports state 0 directly, which re-enters this slot and sets the idle texts.
        // The completion text must therefore come after it: the button ends up offering a new
        // start while the label says the detection is complete.
        m_task->stopTask(axis);
        label_state->setText(tr("磁极检测完成!"));
        ZKapi::Dialogs::information(mainWindow(), tr("消息"), tr("磁极检测完成!"));
        break;
    }
    default:
        break;
    }
}
