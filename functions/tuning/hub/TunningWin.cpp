/*
 * Shows the tuning home page of one axis and swaps it for a procedure page while that page's task
 * is active. A button click leads to startPage, which refuses if a hub of the device is busy and
 * otherwise has the task check, configure and start itself. The visible page follows the task's
 * state reports, not the click: non-zero opens the page, 0 returns home. The hub owns the page
 * windows and hands them the tick. Independently of the tasks it displays the inertia register and
 * writes it on request.
 */
#include "functions/tuning/hub/TunningWin.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"

#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

// The static library's icons need an explicit start.
static void initTuningIcons()
{
    // Q_INIT_RESOURCE declares a function and so must not be used inside a namespace, which is why
    // this wrapper stands at file scope.
    Q_INIT_RESOURCE(tuning);
}

namespace {
constexpr int kPeriodMs = 300;
constexpr int kInertiaRegister = 0x103;
constexpr int kWaitMs = 5000;
} // namespace

// The order of the steps counts: buildHome creates the widgets that the page map, the connections
// and the inertia part use afterwards. The siblings list is only stored here, since the owner
// appends this hub to it after the constructor returns.
TunningWin::TunningWin(uint8_t axis, ZKTW::IFunction *owner, const TuningPages::Registry &pages,
                       const QList<TunningWin *> *siblings)
    : BaseAxisFunc(axis, owner, kPeriodMs), m_siblings(siblings)
{
    initTuningIcons();
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("TunningWin"));
    m_top->setWindowTitle(QStringLiteral("Form"));
    auto *pageArea = new QHBoxLayout(m_top);
    pageArea->setObjectName(QStringLiteral("page1"));
    buildHome();

    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    // Each link of this chain may be missing. Without a node the firmware version counts as 0;
    // without a task manager the stored tasks are null and the buttons start nothing.
    QPointer<CommuNode> node = devices ? devices->getCommuNode(deviceIndex()) : QPointer<CommuNode>();
    TaskManager *tasks = devices ? devices->getTaskManager(deviceIndex()) : nullptr;
    // The task manager makes the same test for the tasks under ids 21 and 22.
    m_generation = TaskRegistry::generationOf(node ? quint32(node->getServoBaseInfo().firmVersion) : 0u);

    // Key 0 is the home page and the table's pages use 1 to 8, so a key of this map is also a
    // value of m_currentPage.
    m_pageWidgets.insert(0, m_home);
    for (const TuningPages::Entry &e : TuningPages::table()) {
        const TuningPages::PageMaker make = pages.maker(e.page);
        BaseAxisFunc *window = make ? make(axis, owner, m_generation) : nullptr;
        // A window that has no widget is still owned and ticked, but its page shows a placeholder.
        QWidget *w = window ? window->widget().data() : nullptr;
        if (window)
            m_windows.insert(e.page, window);
        if (!w) {
            // Placeholder until the page's window exists.
            w = new QWidget(m_top);
            w->setObjectName(QStringLiteral("placeholder_%1").arg(e.page));
        }
        m_pageWidgets.insert(e.page, w);
    }
    for (QWidget *w : qAsConst(m_pageWidgets))
        pageArea->addWidget(w);
    // Left on the application tick, a window would be ticked twice: once directly and once through
    // slot_appTimeout.
    for (BaseAxisFunc *window : qAsConst(m_windows))
        TuningPages::takeOffTick(window);

    for (const TuningPages::Entry &e : TuningPages::table()) {
        // Found for each row, because buildHome made the buttons from the same table.
        QToolButton *button = m_buttons.value(e.page);
        connect(button, &QToolButton::clicked, this, &TunningWin::slot_funcSwitch);
        // The task belongs to the device, not to the axis: the hubs of all axes connect to the
        // same object, and the slot sorts the reports by axis.
        BaseTaskObj *task = tasks ? tasks->getTask(e.taskId) : nullptr;
        m_tasks.insert(e.page, task);
        if (task)
            connect(task, &BaseTaskObj::signal_stateChanged, this, &TunningWin::slot_taskStateChanged,
                    Qt::UniqueConnection);
    }
    connect(m_exitAll, &QPushButton::clicked, this, &TunningWin::on_pushButton_clicked);

    DeviceModel *model = getDeviceModel();
    if (model && model->servoModel)
        m_inertiaCell = model->servoModel->getRegisterCell(axis, RegArea_Pn, kInertiaRegister);
    if (m_inertiaCell) {
        // The register's own limits bound the box, so a value outside them cannot be entered.
        m_inertiaBox->setRange(int(m_inertiaCell->getLimitValue(0)), int(m_inertiaCell->getLimitValue(1)));
        connect(m_inertiaCell, &RegisterCell::signal_regCellChanged, this, &TunningWin::showInertia);
        connect(m_inertiaWrite, &QToolButton::clicked, this, &TunningWin::writeInertia);
        // The box shows the drive's Pn103 (read on opening and link-up) until the user enters one.
        m_inertiaForm = new RegisterForm(this);
        m_inertiaForm->bind(m_inertiaBox, m_inertiaCell, QStringLiteral("Pn103"));
        m_inertiaForm->follow(node.data());
        // The change signal reports later changes only, so the label needs this first fill.
        showInertia();
    } else {
        // No Pn103 in the database: unknown, no range, nothing to write.
        m_inertiaLabel->setText(tr("当前惯性力矩比: 未知"));
        // writeInertia uses m_inertiaForm without a null test; it is connected only in the branch
        // that creates the form.
        m_inertiaWrite->setEnabled(false);
    }
    // Hides the procedure pages, which were all added to the layout above.
    setCurrentPage(0);
    // Comes last because it styles the buttons and the form created above.
    setTheme(currentTheme());
}

TunningWin::~TunningWin()
{
    // The windows are not left to the widget tree: the hub deletes them itself, then the top
    // widget. If a parent has already deleted that one, data() is null and the delete does
    // nothing.
    qDeleteAll(m_windows);
    m_windows.clear();
    delete m_top.data();
}

void TunningWin::buildHome()
{
    m_home = new QWidget(m_top);
    m_home->setObjectName(QStringLiteral("widget_Home"));
    auto *layout = new QVBoxLayout(m_home);

    auto *inertia = new QGroupBox(tr("Pn103 惯量设置"), m_home);
    inertia->setObjectName(QStringLiteral("groupBox_inertia"));
    auto *inertiaLayout = new QVBoxLayout(inertia);
    auto *current = new QHBoxLayout;
    m_inertiaLabel = new QLabel(tr(" 惯量当前值：_"), inertia);
    m_inertiaLabel->setObjectName(QStringLiteral("label_CurInertia"));
    auto *unit = new QLabel(QStringLiteral("%"), inertia);
    unit->setObjectName(QStringLiteral("label_3"));
    current->addWidget(m_inertiaLabel);
    current->addWidget(unit);
    current->addStretch();
    inertiaLayout->addLayout(current);
    auto *setting = new QHBoxLayout;
    m_inertiaBox = new QSpinBox(inertia);
    m_inertiaBox->setObjectName(QStringLiteral("spinBox_InertiaSetting"));
    auto *unit2 = new QLabel(QStringLiteral("%"), inertia);
    unit2->setObjectName(QStringLiteral("label_2"));
    m_inertiaWrite = new QToolButton(inertia);
    m_inertiaWrite->setObjectName(QStringLiteral("toolButton_InertiaSetting"));
    m_inertiaWrite->setText(tr("手动写入"));
    setting->addWidget(m_inertiaBox, 1);
    setting->addWidget(unit2);
    setting->addWidget(m_inertiaWrite);
    inertiaLayout->addLayout(setting);
    layout->addWidget(inertia);

    const QList<QPair<QString, QString>> groups = {
        {QStringLiteral("groupBox_AutoTunning"), tr("自动调谐")},
        {QStringLiteral("groupBox_ManualTunning"), tr("单参数调谐")},
        {QStringLiteral("groupBox_CustomTunning"), tr("振动抑制")}};
    // Rows of page buttons per group, as laid out on the home page.
    const QList<QList<QList<int>>> rows = {{{1, 2}}, {{3, 4}}, {{6, 7}, {8, 5}}};
    // The buttons are made without a parent and gain one when they enter a group's layout below. A
    // page missing from rows would leave its button without a parent and off the home page.
    for (const TuningPages::Entry &e : TuningPages::table()) {
        auto *button = new QToolButton;
        button->setObjectName(QLatin1String(e.button));
        button->setText(tr(e.text));
        button->setIcon(QIcon(QLatin1String(e.icon)));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_buttons.insert(e.page, button);
    }
    // groups and rows are matched by index. For g = 2 the box takes {6, 7} and {8, 5}: page 6
    // beside 7, and below them page 8 beside 5.
    for (int g = 0; g < groups.size(); ++g) {
        auto *box = new QGroupBox(groups.at(g).second, m_home);
        box->setObjectName(groups.at(g).first);
        auto *boxLayout = new QVBoxLayout(box);
        for (const QList<int> &row : rows.at(g)) {
            auto *line = new QHBoxLayout;
            for (int page : row)
                line->addWidget(m_buttons.value(page));
            boxLayout->addLayout(line);
        }
        layout->addWidget(box);
    }
    auto *exitRow = new QHBoxLayout;
    m_exitAll = new QPushButton(tr("退出所有调谐"), m_home);
    m_exitAll->setObjectName(QStringLiteral("pushButton"));
    exitRow->addStretch();
    exitRow->addWidget(m_exitAll);
    layout->addLayout(exitRow);
    layout->addStretch();
}

QPointer<QWidget> TunningWin::widget()
{
    return m_top;
}

void TunningWin::setCurrentPage(int page)
{
    // A value other than 0 marks the hub as busy for startPage. A number that is not in the map
    // would hide every page, home included.
    m_currentPage = page;
    for (auto it = m_pageWidgets.cbegin(); it != m_pageWidgets.cend(); ++it)
        it.value()->setVisible(it.key() == page);
}

void TunningWin::applyOption(QString option)
{
    if (option == QLatin1String("option/app")) {
        setTheme(currentTheme());
        // The label's colour depends on the theme, so it is set again; showInertia needs a cell
        // and must not run without one.
        if (m_inertiaCell)
            showInertia();
    }
}

void TunningWin::slot_appTimeout(int ms)
{
    // The hub's pages get the tick from here; a page's box may close the project meanwhile.
    const QPointer<TunningWin> self(this);
    for (BaseAxisFunc *window : qAsConst(m_windows)) {
        window->slot_appTimeout(ms);
        // Tested after each window, because the next loop step reads m_windows, a member of the
        // hub. The owner makes the same test on itself once this call returns.
        if (!self)
            return;
    }
}

void TunningWin::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void TunningWin::slot_taskStateChanged(int axis, int task, int state)
{
    const int page = TuningPages::pageOfTask(task);
    // Reports for the other axes arrive here too, and 0 stands for a task without a page; neither
    // may move this hub.
    if (axis != this->axis || page == 0)
        return;
    // A non-zero state opens the page whoever started the task. A 0 goes home only if it comes
    // from the task whose page is open, so another task's end leaves the view alone.
    if (state != 0) {
        // A report queued by the run step can arrive after the stop's 0: a task that is idle
        // by now opens no page.
        BaseTaskObj *reporter = m_tasks.value(page);
        if (reporter && reporter->getState(this->axis) == 0)
            return;
        setCurrentPage(page);
    } else if (m_currentPage == page)
        setCurrentPage(0);
}

void TunningWin::slot_funcSwitch(bool isChecked)
{
    Q_UNUSED(isChecked)
    const int page = m_buttons.key(qobject_cast<QToolButton *>(sender()), 0);
    // A sender that is not one of the buttons gives page 0, which has no task, so nothing is
    // started.
    startPage(page);
}

void TunningWin::startPage(int page)
{
    // One page per device: the last busy hub is named, this one included.
    int busy = -1;
    // Without a sibling list the busy test is skipped.
    for (int i = 0; m_siblings && i < m_siblings->size(); ++i)
        if (m_siblings->at(i)->currentPage() != 0)
            busy = i;
    if (busy >= 0) {
        // The owner creates the hubs in axis order, so the list index is the axis: busy = 1 gives
        // 'A' + 1, shown as B.
        ZKapi::Dialogs::information(dialogParent(), tr("警告"),
                                    tr("轴 %1 正在调谐,请先退出任务！").arg(QChar(QLatin1Char('A').unicode() + busy)));
        return;
    }
    BaseTaskObj *task = m_tasks.value(page);
    if (!task)
        return;
    QString error;
    // The returned bool decides and the text only informs: a text with true is shown and the start
    // goes on, while false without a text ends the start silently.
    const bool allowed = task->uiCheckRunCondition(axis, error);
    if (!error.isEmpty())
        ZKapi::Dialogs::information(dialogParent(), tr("错误"), error);
    if (!allowed)
        return;
    // Reached only after the run condition has passed; a false answer here ends the start before
    // the task is touched further.
    const bool configured = task->uiSetRunConfig(axis, error);
    if (!error.isEmpty())
        ZKapi::Dialogs::information(dialogParent(), tr("错误"), error);
    if (!configured)
        return;
    // An empty answer means the start was accepted. The page is not switched here;
    // slot_taskStateChanged does that when the task reports a non-zero state.
    const QString refused = task->startTask(axis);
    if (!refused.isEmpty())
        ZKapi::Dialogs::information(dialogParent(), tr("任务启动失败"), refused);
    qDebug() << "TunningWin::slot_funcSwitch";
}

void TunningWin::on_pushButton_clicked()
{
    // Only what runs on this axis: an idle tuning task's stop words would clear the mode and
    // command of whatever else drives the axis (a jog, say).
    for (const TuningPages::Entry &e : TuningPages::table()) {
        // All pages' tasks are asked, not just the one of the visible page, so a task running
        // behind the home page is stopped too. The view returns home through the task's own report
        // of state 0.
        BaseTaskObj *task = m_tasks.value(e.page);
        if (task && task->getState(axis) != 0)
            task->stopTask(axis);
    }
}

void TunningWin::showInertia()
{
    // Callers make sure that m_inertiaCell is not null. The register's text is shown in states 2
    // and 4 only; any other state reads as unknown.
    const int state = m_inertiaCell->getRegState(0);
    if (state == 2 || state == 4) {
        m_inertiaLabel->setText(tr("当前惯性力矩比: %1").arg(m_inertiaCell->getRegText(0)));
        // The green reads on the dark theme only; the light ones get a darker green.
        m_inertiaLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(themeReadable(QColor(0x68, 0xb1, 0x57), currentTheme()).name()));
    } else {
        m_inertiaLabel->setText(tr("当前惯性力矩比: 未知"));
        // Drops the colour that an earlier known value left on the label.
        m_inertiaLabel->setStyleSheet(QString());
    }
}

void TunningWin::writeInertia()
{
    // The node is looked up at each click instead of being kept from construction, so the write
    // uses the one the device has now.
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> node = devices ? devices->getCommuNode(deviceIndex()) : QPointer<CommuNode>();
    // Never the box's placeholder: the drive's value is read first when the user entered none.
    m_inertiaForm->readMissing(kWaitMs);
    QStringList missing;
    const QList<QPair<RegisterCell *, quint32>> words = m_inertiaForm->words(&missing);
    // Nothing to write means that no value could be had for the box; the message is built from
    // what words() put into missing.
    if (words.isEmpty()) {
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"),
                                 tr("惯量写入失败") + QLatin1Char('\n') + RegisterForm::refusalText(missing));
        return;
    }
    // Tested only after readMissing has waited: the QPointer is null if the node was deleted
    // meanwhile, and the write then counts as failed.
    if (!node || !node->WriteRegCellListBlock(words, true, CommuIF::DFPriority_Normal, kWaitMs)) {
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"), writeFailure(tr("惯量写入失败")));
        return;
    }
    // Reads the register back so that the cell, and through its change signal the label, follows
    // the drive instead of the value sent. The result is not tested here; the label goes by the
    // cell's state.
    node->ReadRegCellListBlock({m_inertiaCell}, true, CommuIF::DFPriority_Normal, kWaitMs);
}

void TunningWin::setTheme(const QString &theme)
{
    const QString tool = themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 5);
    for (QToolButton *b : qAsConst(m_buttons))
        b->setStyleSheet(tool);
    m_inertiaWrite->setStyleSheet(tool);
    m_exitAll->setStyleSheet(themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5));
    // Null when the database has no Pn103.
    if (m_inertiaForm)
        m_inertiaForm->restyle();
}

QWidget *TunningWin::dialogParent() const
{
    ZKapi::IApplication *a = application();
    // Without an application the boxes open with no parent.
    return a ? a->mainWindow() : nullptr;
}
