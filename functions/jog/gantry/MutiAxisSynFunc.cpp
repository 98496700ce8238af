/*
 * Runs a program jog on a two-axis gantry and shows the gantry's monitor registers of both sides,
 * axis 0 as A and axis 1 as B. Pn680 decides which side is the jog axis: its parameters fill the
 * editors and it gets the run and stop commands, while starts and stops of the task go to both
 * sides. A start click reads Pn680, checks the editors show that axis, writes the parameters, then
 * starts both. The task's state signals drive lamps, buttons and the settings box. Waits serve
 * events, so the page may be gone after one.
 */
#include "functions/jog/gantry/MutiAxisSynFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/functions/IGantryConfigSource.h"
#include "device/functions/TimeDivider.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/database/S_LangText.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "functions/jog/trial/ProgJogEditors.h"
#include "functions/jog/trial/TrialSupport.h"
#include "tasks/operation/ProgJogTask.h"

#include <qtadvanceddocking/DockWidget.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The task numbers are looked up with getTask() and the results go through qobject_cast, so a
// number that yields another kind of task ends as a null pointer and not as a call on the wrong
// object.
constexpr int kWatchTask = 0;
constexpr int kProgJogTask = 4;
constexpr int kMonitorArea = 4;
constexpr uint kGantrySwitch = 0x680;
constexpr int kReadWaitMs = 5000;
// How soon a state the task could not hand over (its axis held) is asked for again.
constexpr int kConsoleStateRetryMs = 20;

struct MonitorItem
{
    // Holds the untranslated source text. QT_TRANSLATE_NOOP only marks it, and tr() in setupForm
    // looks it up, so the context given in the table has to stay equal to the class name.
    const char *name;
    quint32 index;
};

// The table order is shared: setupForm makes one row per entry and the constructor collects one
// cell per entry and axis, and the two are joined by position. The same indexes are what each
// monitoring request asks for.
const MonitorItem kMonitorItems[] = {
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un048: 龙门状态字"), 0x048},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un049: 龙门回原标志"), 0x049},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un04A: 龙门轴间位置偏差"), 0x04A},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un04B: 龙门指令位置"), 0x04B},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un04C: 龙门位置补偿表位置索引"), 0x04C},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un04D: 龙门位置补偿表补偿值"), 0x04D},
    {QT_TRANSLATE_NOOP("MutiAxisSynFunc", "Un04E: 龙门APOS反馈位"), 0x04E},
};

// The program jog patterns of Pn530, shown in the mode box.
QMap<quint16, S_LangText> progJogModes()
{
    // The position in this array is the mode's key: the first text gets 0 and the last 5.
    // Inserting or reordering texts therefore changes which value each one stands for.
    const char *texts[] = {
        "(等待时间Pn535→正转移动Pn531)×移动次数Pn536",
        "(等待时间Pn535→反转移动Pn531)×移动次数Pn536",
        "(等待时间Pn535→正转移动Pn531)×移动次数Pn536→(等待时间Pn535→反转移动Pn531)×移动次数Pn536",
        "(等待时间Pn535→反转移动Pn531)×移动次数Pn536→(等待时间Pn535→正转移动Pn531)×移动次数Pn536",
        "(等待时间Pn535→正转移动Pn531→等待时间Pn535→反转移动Pn531）× 移动次数Pn536",
        "(等待时间Pn535→反转移动Pn531→等待时间Pn535→正转移动Pn531）× 移动次数Pn536",
    };
    QMap<quint16, S_LangText> modes;
    quint16 mode = 0;
    for (const char *text : texts) {
        S_LangText t;
        t.names.insert(QStringLiteral("chinese"), QString::fromUtf8(text));
        t.marks.insert(QStringLiteral("chinese"), QString());
        modes.insert(mode++, t);
    }
    return modes;
}

QSpinBox *spinBox(int min, int max, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(min, max);
    return box;
}

} // namespace

MutiAxisSynFunc::MutiAxisSynFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    // Has to come first: the ranges, the mode list, the cell bindings and the connections below
    // all use widgets created here.
    setupForm();
    m_divider = new TimeDivider(500);

    // Each link of this chain may be null. The window is still built then, with null cells and no
    // task, and the later code checks for both.
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    DeviceModel *device = devices ? devices->getDeviceModel(m_deviceIndex) : nullptr;
    ServoModel *model = device ? device->servoModel.data() : nullptr;
    m_groupA.axisList = {0};
    m_groupB.axisList = {1};
    for (MonitorGroup *group : {&m_groupA, &m_groupB}) {
        for (const MonitorItem &item : kMonitorItems) {
            group->indexList << item.index;
            // Without a model a null is appended instead of nothing, so cell i still belongs to
            // table entry i when the edits are bound below.
            group->cells << (model ? model->getRegisterCell(quint8(group->axisList.first()), RegArea_Mon, item.index)
                                   : nullptr);
        }
    }

    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    m_task = tasks ? qobject_cast<ProgJogTask *>(tasks->getTask(kProgJogTask)) : nullptr;
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &MutiAxisSynFunc::slot_taskStateChanged);

    // The boxes were created with the range 0 to 0, which would clamp any value to 0. The real
    // ranges therefore have to be in place before bindJogAxis hands the boxes to the form and
    // values arrive.
    spinBox_proJogDistance->setRange(1, 0x40000000);
    spinBox_proJogSpeed->setRange(1, 10000);
    spinBox_proJogAcc->setRange(2, 10000);
    spinBox_proJogWaitT->setRange(0, 10000);
    spinBox_proJogRunT->setRange(0, 1000);
    fillModes();
    // The editors show the jog axis's parameters as the drive holds them; the jog axis follows
    // Pn680 of axis A (read with the parameters, and again at each start).
    m_params = new RegisterForm(this);
    m_gantrySwitch = model ? model->getRegisterCell(0, RegArea_Pn, kGantrySwitch) : nullptr;
    if (m_gantrySwitch)
        connect(m_gantrySwitch, &RegisterCell::signal_regCellChanged, this, [this](int mode) {
            // The axis is followed only while the settings box is enabled, which setConsole grants
            // for states 0 and 4 alone. A rebind during a run would send the next run or stop
            // command to the other axis.
            const int state = m_gantrySwitch->getRegState(0);
            if (mode == 0 && (state == 2 || state == 4) && groupBox_config->isEnabled())
                bindJogAxis(jogAxisOf(m_gantrySwitch->getRegValue(0)));
        });
    bindJogAxis(m_jogAxis);
    // The switch is read once now and again when the node reports online, because the value held
    // from before a lost link may no longer be the drive's. Its answer comes back through the
    // handler connected above.
    if (const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>()) {
        m_params->follow(node.data());
        readGantrySwitch();
        connect(node.data(), &CommuNode::signal_commuStateChanged, this, [this, node](int state) {
            if (state == CommuState_Online && node && !node->waitsLimited())
                readGantrySwitch();
        });
    }

    connect(pushButton_pjogOn, &QPushButton::clicked, this, &MutiAxisSynFunc::on_pushButton_pjogOn_clicked);
    connect(pushButton_pjogOff, &QPushButton::clicked, this, &MutiAxisSynFunc::on_pushButton_pjogOff_clicked);
    connect(pushButton_pjogRun, &QPushButton::clicked, this, &MutiAxisSynFunc::on_pushButton_pjogRun_clicked);
    connect(pushButton_prjogStop, &QPushButton::clicked, this, &MutiAxisSynFunc::on_pushButton_prjogStop_clicked);
    // Begins with the off lamp, run and stop disabled and the settings open. Only a state reported
    // by the task enables the other buttons.
    setConsole(0);
    connect(pushButton_config, &QPushButton::clicked, this, &MutiAxisSynFunc::slot_openCompensation);

    // Nothing is filled in here: an edit stays empty until its cell first signals a change.
    for (int i = 0; i < monitorEditsA.size(); ++i) {
        bindCell(m_groupA.cells.value(i), monitorEditsA.at(i));
        bindCell(m_groupB.cells.value(i), monitorEditsB.at(i));
    }
    styleButtons();
    if (tasks) {
        if (auto *watch = qobject_cast<WatchTask *>(tasks->getTask(kWatchTask)))
            connect(this, &MutiAxisSynFunc::signal_readParam, watch, &WatchTask::slot_readParam);
    }
}

MutiAxisSynFunc::~MutiAxisSynFunc()
{
    delete m_divider;
    // The host belongs to the dock once shown there, which deletes it.
    if (m_host && !m_host->parent())
        delete m_host;
}

S_FuncInfo MutiAxisSynFunc::info()
{
    return g_FuncInfoMap.value(FuncName_MultiAxisPJog);
}

QPointer<QWidget> MutiAxisSynFunc::widget()
{
    return m_host;
}

QWidget *MutiAxisSynFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// Creates and lays out the widgets only; ranges, mode entries and connections follow in the
// constructor. The host gets no parent, which is what the destructor looks at to decide whether it
// still has to delete it.
void MutiAxisSynFunc::setupForm()
{
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("MutiAxisSynFunc"));
    m_host->setWindowTitle(QStringLiteral("Form"));
    auto *outer = new QVBoxLayout(m_host);

    pushButton_config = new QPushButton(tr("龙门参数配置"), m_host);
    pushButton_config->setFixedHeight(30);
    pushButton_config->setMaximumWidth(100);
    outer->addWidget(pushButton_config);

    auto *row = new QHBoxLayout;
    auto *monitor = new QGroupBox(tr("龙门状态监控"), m_host);
    auto *grid = new QGridLayout(monitor);
    checkBox_watchSwitch = new QCheckBox(tr("启动监控"), monitor);
    checkBox_watchSwitch->setChecked(false);
    grid->addWidget(checkBox_watchSwitch, 0, 0);
    grid->addWidget(new QLabel(tr("A轴"), monitor), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(tr("B轴"), monitor), 0, 2, Qt::AlignCenter);
    int line = 1;
    // The edits are appended in table order, so edit i and cell i meet in the constructor's
    // binding loop.
    for (const MonitorItem &item : kMonitorItems) {
        grid->addWidget(new QLabel(tr(item.name), monitor), line, 0);
        auto *a = new QLineEdit(monitor);
        auto *b = new QLineEdit(monitor);
        for (QLineEdit *edit : {a, b})
            edit->setReadOnly(true);
        grid->addWidget(a, line, 1);
        grid->addWidget(b, line, 2);
        if (line <= 5)
            grid->addWidget(new QLabel(QStringLiteral("P"), monitor), line, 3);
        monitorEditsA << a;
        monitorEditsB << b;
        ++line;
    }
    row->addWidget(monitor);

    groupBox_config = new QGroupBox(tr("位置参数设置"), m_host);
    comboBox_proJogMode = new QComboBox(groupBox_config);
    groupBox_config->setMaximumWidth(500);
    // Labels, editors and hints fit the group's 500 px at this size.
    QFont small = groupBox_config->font();
    small.setPointSize(9);
    groupBox_config->setFont(small);
    comboBox_proJogMode->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *form = new QGridLayout(groupBox_config);
    comboBox_proJogMode->setMinimumSize(110, 30);
    spinBox_proJogDistance = spinBox(0, 0, groupBox_config);
    spinBox_proJogSpeed = spinBox(0, 0, groupBox_config);
    spinBox_proJogAcc = spinBox(0, 0, groupBox_config);
    spinBox_proJogWaitT = spinBox(0, 0, groupBox_config);
    spinBox_proJogRunT = spinBox(0, 0, groupBox_config);
    const struct
    {
        QString label;
        QWidget *editor;
        QString hint;
    } params[] = {
        {tr("Pn530:程序JOG运行模式"), comboBox_proJogMode, QString()},
        {tr("Pn531:程序JOG移动距离"), spinBox_proJogDistance, tr("[指令单位](1-1073741824)")},
        {tr("Pn533:程序JOG移动速度"), spinBox_proJogSpeed, tr("[min-1](1-10000)")},
        {tr("Pn534:程序JOG加减速时间"), spinBox_proJogAcc, tr("[ms](2-10000)")},
        {tr("Pn535:程序JOG等待时间"), spinBox_proJogWaitT, tr("[ms](0-1000)")},
        {tr("Pn536:程序JOG移动次数"), spinBox_proJogRunT, tr("[次](0-1000)(0:无数次)")},
    };
    int r = 0;
    for (const auto &p : params) {
        form->addWidget(new QLabel(p.label, groupBox_config), r, 0);
        form->addWidget(p.editor, r, 1);
        if (!p.hint.isEmpty())
            form->addWidget(new QLabel(p.hint, groupBox_config), r, 2);
        ++r;
    }
    // Runs after the rows are added, since findChildren sees only what exists by then; the labels
    // made in the loop are included.
    for (QWidget *child : groupBox_config->findChildren<QWidget *>())
        child->setFont(small);
    row->addWidget(groupBox_config);

    auto *console = new QGroupBox(tr("控制台"), m_host);
    auto *consoleLayout = new QHBoxLayout(console);
    auto *lamps = new QVBoxLayout;
    label_state_off = new QLabel(tr("任务关闭"), console);
    label_state_wait = new QLabel(tr("等待执行"), console);
    label_state_running = new QLabel(tr("正在执行"), console);
    label_state_finished = new QLabel(tr("执行完成"), console);
    for (QLabel *lamp : {label_state_off, label_state_wait, label_state_running, label_state_finished}) {
        lamp->setMinimumSize(100, 50);
        lamp->setAlignment(Qt::AlignCenter);
        lamps->addWidget(lamp);
    }
    consoleLayout->addLayout(lamps);
    auto *buttons = new QVBoxLayout;
    pushButton_pjogOn = new QPushButton(tr("配置参数并伺服使能"), console);
    pushButton_pjogOff = new QPushButton(tr("伺服失能并退出任务"), console);
    pushButton_pjogRun = new QPushButton(tr("JOG执行"), console);
    pushButton_prjogStop = new QPushButton(tr("终止执行"), console);
    for (QPushButton *b : {pushButton_pjogOn, pushButton_pjogOff, pushButton_pjogRun, pushButton_prjogStop})
        buttons->addWidget(b);
    consoleLayout->addLayout(buttons);
    row->addWidget(console);
    outer->addLayout(row);
    outer->addStretch(1);
}

void MutiAxisSynFunc::fillModes()
{
    // The map iterates in ascending key order. Each entry shows its key in upper-case hex before
    // the text, such as 3| for key 3, and also carries it as item data, so the value need not be
    // derived from the list position.
    const QMap<quint16, S_LangText> modes = progJogModes();
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        comboBox_proJogMode->addItem(
            QStringLiteral("%1|%2").arg(QString::number(it.key(), 16).toUpper(), it.value().getName()), int(it.key()));
}

void MutiAxisSynFunc::bindCell(RegisterCell *cell, QLineEdit *edit)
{
    if (!cell)
        return;
    // The page is the connection's context, so the binding ends with it. Notifications with a mode
    // other than 0 are ignored, and a state other than 0, 2 or 3 leaves the last text standing.
    connect(cell, &RegisterCell::signal_regCellChanged, this, [cell, edit](int mode) {
        if (mode != 0)
            return;
        switch (cell->getRegState(0)) {
        case 0:
            edit->setText(QStringLiteral("Unknown"));
            break;
        case 2:
            edit->setText(cell->getRegText(0));
            break;
        case 3:
            edit->setText(QStringLiteral("ReadFaild"));
            break;
        default:
            break;
        }
    });
}

void MutiAxisSynFunc::styleButtons()
{
    // Applied at construction and again from applyOption, so that a changed theme reaches buttons
    // that already carry a sheet.
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b :
         {pushButton_config, pushButton_pjogOff, pushButton_pjogOn, pushButton_pjogRun, pushButton_prjogStop})
        b->setStyleSheet(sheet);
}

// Turns a task state into one lit lamp and the buttons allowed with it. State 5 lights the waiting
// lamp and enables run, state 1 lights the running lamp and enables stop, and states 2 and 3 light
// the finished lamp and enable run again. An unlisted state returns before anything is changed, so
// the console keeps its last picture.
void MutiAxisSynFunc::setConsole(int state)
{
    QLabel *lit = nullptr;
    bool run = false;
    bool stop = false;
    switch (state) {
    case 0:
    case 4:
        lit = label_state_off;
        break;
    case 5:
        lit = label_state_wait;
        run = true;
        break;
    case 1:
        lit = label_state_running;
        stop = true;
        break;
    case 2:
    case 3:
        lit = label_state_finished;
        run = true;
        break;
    default:
        return;
    }
    for (QLabel *lamp : {label_state_off, label_state_wait, label_state_running, label_state_finished})
        lamp->setStyleSheet(labelStyleSheet(lamp == lit));
    pushButton_pjogRun->setEnabled(run);
    pushButton_prjogStop->setEnabled(stop);
    // Editing is open only with the off lamp lit. The Pn680 handler in the constructor reads this
    // same flag, so it also locks the choice of jog axis while the task is active.
    groupBox_config->setEnabled(lit == label_state_off);
}

void MutiAxisSynFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    styleButtons();
    for (QLabel *lamp : {label_state_off, label_state_wait, label_state_running, label_state_finished})
        adaptLabelColor(lamp);
}

void MutiAxisSynFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void MutiAxisSynFunc::slot_appTimeout(int ms)
{
    // The divider idles while monitoring is off.
    if (!checkBox_watchSwitch->isChecked())
        return;
    if (!m_divider->isDue(ms))
        return;
    // One request covers both axes, here 1 and 0. Group A's index list serves for B too because
    // both lists are filled from the same table.
    emit signal_readParam(kMonitorArea, m_groupB.axisList + m_groupA.axisList, m_groupA.indexList);
}

// Goes on to the next step only when the one before succeeded: read Pn680, compare its axis with
// the one on screen, write the parameters, start both axes. Each failure ends the click with a
// message, except where the page was deleted meanwhile.
void MutiAxisSynFunc::on_pushButton_pjogOn_clicked()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    if (!node || !m_task)
        return;
    // The axis the editors showed when the user pressed: the read below may rebind them
    // already (its answer updates Pn680's cell). The click's reads and writes run on the task
    // manager's worker while this thread serves events: a lost answer does not hold the window.
    const int shownAxis = m_jogAxis;
    bool gone = false;
    const int pn680 = trialrun::runServed(
        *this,
        [node] {
            // Works on the node pointer alone and captures nothing of the page, which may be
            // deleted while the worker is still in here.
            QList<uint32_t> values;
            CommuNode *c = node.data();
            if (!c
                || !c->ReadOneParmBlock(values, VirtualAddrCell(0, RegArea_Pn, kGantrySwitch), 2, 1,
                                        CommuIF::DFPriority_Normal, kReadWaitMs)
                || values.isEmpty())
                return -1;
            // Masking to 16 bits keeps a value that was read between 0 and 65535, so -1 stays free
            // to mean that the read failed.
            return int(values.first() & 0xFFFF);
        },
        -1, &gone);
    // The page no longer exists in this case, so not even a member may be read before returning.
    if (gone)
        return;
    if (pn680 < 0) {
        // The jog axis is not known: nothing is written or started.
        ZKapi::Dialogs::critical(mainWindow(), tr("警告"), trialrun::gantryUnreadText());
        return;
    }
    const int jogAxis = jogAxisOf(quint32(pn680));
    if (jogAxis != shownAxis) {
        // The editors showed the other axis: show this one's parameters before anything runs.
        bindJogAxis(jogAxis);
        if (!progjog::readMissingServed(*this, m_params))
            return;
        // Axis 0 is named A and axis 1 B. Nothing has been written or started by this click; with
        // the switch unchanged, the next press finds the shown axis equal to the jog axis and
        // carries on.
        ZKapi::Dialogs::information(mainWindow(), tr("错误"),
                                    tr("龙门JOG轴已变为%1轴，参数已重新读取，请确认后再启动!")
                                        .arg(QChar(QLatin1Char('A').unicode() + jogAxis)));
        return;
    }

    // What is still unread is read first; the drive settles a write whose answer was lost.
    QString refusal;
    // Only Written leads on to the starts. Gone returns without a message because the page, and
    // with it every member, has been deleted during the wait.
    switch (progjog::configure(*this, m_params, m_task, m_jogAxis, &refusal)) {
    case progjog::Configured::Gone:
        return;
    case progjog::Configured::Missing:
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), tr("配置失败!") + QLatin1Char('\n') + refusal);
        return;
    case progjog::Configured::NotTaken:
        ZKapi::Dialogs::information(mainWindow(), tr("错误"), tr("配置失败!"));
        return;
    case progjog::Configured::Unknown:
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), progjog::unknownText(m_jogAxis));
        return;
    case progjog::Configured::Written:
        break;
    }
    // Cleared before the starts, not after them: state 5 can be announced while startTask still
    // runs, and clearing later would wipe that entry and make an ordinary stop look like a failed
    // one.
    m_jogEntered = false;
    // Each start waits on the manager's worker while this thread serves events: a close may
    // delete this page meanwhile.
    const QPointer<MutiAxisSynFunc> self(this);
    // An empty text means the axis started. The second axis is tried even when the first failed,
    // so that the message can show both reasons.
    const QString error0 = m_task->startTask(0);
    if (!self)
        return;
    const QString error1 = m_task->startTask(1);
    if (!self)
        return;
    if (error0.isEmpty() && error1.isEmpty()) {
        // From here a state 0 on the jog axis counts as a failed mode entry, unless a 5 that came
        // during the starts has already set m_jogEntered.
        m_startPending = true;
        return;
    }
    // Never leave one side of the gantry energised in the jog mode after a reported failure.
    if (error0.isEmpty())
        m_task->stopTask(0);
    if (error1.isEmpty())
        m_task->stopTask(1);
    ZKapi::Dialogs::critical(mainWindow(), tr("任务启动失败"), error0 + QLatin1Char('\n') + error1 + QLatin1Char('\n'));
}

void MutiAxisSynFunc::on_pushButton_pjogOff_clicked()
{
    // Leaving on purpose is no failed mode entry.
    m_startPending = false;
    if (!m_task)
        return;
    // The pending flag has to be down before these calls: the stops announce state 0, and with a
    // start still pending and no entry seen, that would bring up the failed entry message.
    m_task->stopTask(0);
    m_task->stopTask(1);
}

void MutiAxisSynFunc::on_pushButton_pjogRun_clicked()
{
    if (!m_task)
        return;
    // Run is command 0 and stop, in the slot below, is command 1; both are pushed with value 0 and
    // then 1. They go to the jog axis alone, although the task was started on both.
    m_task->pushCommand(m_jogAxis, 0, QVariant(int(0)));
    m_task->pushCommand(m_jogAxis, 0, QVariant(int(1)));
}

void MutiAxisSynFunc::on_pushButton_prjogStop_clicked()
{
    if (!m_task)
        return;
    m_task->pushCommand(m_jogAxis, 1, QVariant(int(0)));
    m_task->pushCommand(m_jogAxis, 1, QVariant(int(1)));
}

void MutiAxisSynFunc::slot_taskStateChanged(int axis, int task, int state)
{
    // The announced state is not used; the current one is taken from the task's configuration.
    // That is why the retry below can pass -1 for it. Signals of the axis that is not the jog axis
    // are dropped.
    Q_UNUSED(task)
    Q_UNUSED(state)
    if (axis < 0 || axis != m_jogAxis || !m_task)
        return;
    bool ok = false;
    const S_ProgJogConfig config = m_task->getConfig(m_jogAxis, &ok);
    // The timer has the page as its context, so no retry fires once the page is deleted. It passes
    // the jog axis valid when it fires, not the one that was signalled.
    if (!ok) {
        // The run step still holds the axis, and no second signal comes while the state stays.
        QTimer::singleShot(kConsoleStateRetryMs, this, [this] { slot_taskStateChanged(m_jogAxis, -1, -1); });
        return;
    }
    // The console is brought up to date before the messages below, so the lamps and buttons
    // already match the state when one appears.
    setConsole(config.state);
    if (config.state == 5)
        m_jogEntered = true; // announced while its start runs
    if (config.state == 3) {
        // One failed side must not leave the other energised in the jog mode: both leave it
        // (their stops announce state 0 here again, with nothing pending).
        m_startPending = false;
        m_task->stopTask(0);
        m_task->stopTask(1);
        ZKapi::Dialogs::information(mainWindow(), tr("错误"), tr("PJOG 错误发生!"));
        return;
    }
    // Idle after the jog axis entered its mode is a stop (the button, the close, a lost link),
    // not a failed entry.
    if (m_startPending && config.state == 0 && !m_jogEntered)
        ZKapi::Dialogs::information(mainWindow(), tr("错误"), tr("PJOG 模式进入失败!"));
    // Whatever state gets this far settles the pending start, so a 0 that follows later is not
    // reported as a failed entry.
    m_startPending = false;
}

int MutiAxisSynFunc::jogAxisOf(quint32 pn680)
{
    // Looks only at bits 12 to 15. With 0x0001 they are 0 and the jog axis is 1 (B); with 0x1000
    // they are 1 and it is 0 (A).
    return ((pn680 >> 12) & 0xF) == 0 ? 1 : 0;
}

void MutiAxisSynFunc::bindJogAxis(int axis)
{
    // Each answer for Pn680 may lead here, and without this return an unchanged axis would be
    // bound and read anew every time. The cell count is compared as well, so that a form not yet
    // filled is bound even though m_jogAxis already equals the axis.
    if (m_params->cells().size() == int(ProgJogTask::paramRegisters().size()) && axis == m_jogAxis)
        return;
    m_jogAxis = axis;
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    DeviceModel *device = devices ? devices->getDeviceModel(m_deviceIndex) : nullptr;
    ServoModel *model = device ? device->servoModel.data() : nullptr;
    QList<RegisterCell *> cells;
    // A missing model gives a null per register, so the list keeps its length and its order.
    for (int index : ProgJogTask::paramRegisters())
        cells << (model ? model->getRegisterCell(quint8(axis), RegArea_Pn, uint(index)) : nullptr);
    // The mode box takes Pn530. The spin boxes are passed in the order of their parameters: Pn531,
    // Pn533, Pn534, Pn535, Pn536.
    progjog::bindForm(m_params, cells, comboBox_proJogMode,
                      {spinBox_proJogDistance, spinBox_proJogSpeed, spinBox_proJogAcc, spinBox_proJogWaitT,
                       spinBox_proJogRunT});
    m_params->requestRead();
}

void MutiAxisSynFunc::readGantrySwitch()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    // Nothing is read while offline; the constructor's state handler calls again on the next
    // online report. The outcome is not looked at here, since a new value arrives through the
    // cell's change signal.
    if (node && m_gantrySwitch && node->getCommuState() == CommuState_Online)
        node->ReadRegCellList({m_gantrySwitch}, false, CommuIF::DFPriority_Normal, kReadWaitMs);
}

// Reads the compensation's configuration first if the function offers that, then brings its window
// to the front, either as a window of its own or as a dock tab.
void MutiAxisSynFunc::slot_openCompensation()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    FuncManager *functions = devices ? devices->getFuncManager(m_deviceIndex) : nullptr;
    if (!functions)
        return;
    // The compensation family is reached through the registry only; when it is not part of the
    // build its dock opens with the empty stand-in.
    ZKTW::IFunction *compensation = functions->getIFunction(FuncName_PosCor);
    // A null function makes this cast null as well, so the read is skipped and the code goes on to
    // the dock.
    if (auto *source = dynamic_cast<IGantryConfigSource *>(compensation)) {
        // On the task manager's worker while this thread serves events: a lost answer does not
        // hold the window.
        const std::function<bool()> read = source->configRead();
        bool gone = false;
        // The worker gets just the function object, not the source, which may be deleted during
        // the wait. The result is ignored: the window opens whether or not the read succeeded.
        trialrun::runServed(*this, [read] { return read() ? 1 : 0; }, 0, &gone);
        if (gone)
            return;
        // A close of the compensation window meanwhile.
        compensation = functions->getIFunction(FuncName_PosCor);
    }
    QWidget *window = compensation ? compensation->widget().data() : nullptr;
    // A widget without a parent is a top-level window and is raised directly. One with a parent,
    // or none at all, is left to the dock cell below.
    if (window && !window->parent()) {
        if (!window->isVisible())
            window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    CDockWidgetCell *cell = functions->dockCells().value(FuncName_PosCor);
    if (!cell)
        return;
    // Triggered before dockWidget() is asked for; the check after it covers the case that there is
    // still no dock.
    cell->slot_dockActionTriggered(true);
    if (ads::CDockWidget *dock = cell->dockWidget()) {
        dock->setAsCurrentTab();
        dock->raise();
    }
}
