/*
 * Runs the program jog of one axis from a form: the enable click writes the parameters and starts
 * the task, and the other buttons pass their command straight to it. State comes back the other
 * way: a signal makes slot_taskStateChanged fetch the task's configuration, from which showState
 * sets the labels and buttons. The enable click serves events while it waits, so the panel can be
 * deleted under it; the served calls and the start are each followed by a check for that. Without
 * a task the form still opens, but its buttons do nothing.
 */
#include "functions/jog/trial/ProgramJogAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/Theme.h"
#include "device/functions/TimeDivider.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/jog/trial/ProgJogEditors.h"
#include "functions/jog/trial/TrialSupport.h"
#include "tasks/operation/ProgJogTask.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kProgramGantryWaitMs = 5000;
// How soon a state the task could not hand over (its axis held) is asked for again.
constexpr int kStateRetryMs = 20;
// These numbers go to pushCommand as they are, so they must agree with the commands the task
// takes.
enum ProgramCommand { Run = 0, StopRun = 1 };
} // namespace

ProgramJogWin::ProgramJogWin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgramJogFunc"));
    resize(502, 785);
    auto *outer = new QVBoxLayout(this);

    groupBox_config = new QGroupBox(tr("参数设置"), this);
    groupBox_config->setMaximumWidth(500);
    auto *grid = new QGridLayout(groupBox_config);
    comboBox_proJogMode = new QComboBox(groupBox_config);
    spinBox_proJogDistance = new QSpinBox(groupBox_config);
    spinBox_proJogSpeed = new QSpinBox(groupBox_config);
    spinBox_proJogAcc = new QSpinBox(groupBox_config);
    spinBox_proJogWaitT = new QSpinBox(groupBox_config);
    spinBox_proJogRunT = new QSpinBox(groupBox_config);
    grid->addWidget(new QLabel(tr("Pn530:程序JOG运行模式"), groupBox_config), 0, 0);
    grid->addWidget(comboBox_proJogMode, 1, 0, 1, 2);
    const QList<QString> captions{tr("Pn531:程序JOG移动距离"), tr("Pn533:程序JOG移动速度"),
                                  tr("Pn534:程序JOG加减速时间"), tr("Pn535:程序JOG等待时间"),
                                  tr("Pn536:程序JOG移动次数")};
    const QList<QSpinBox *> boxes{spinBox_proJogDistance, spinBox_proJogSpeed, spinBox_proJogAcc,
                                  spinBox_proJogWaitT, spinBox_proJogRunT};
    const QList<QString> units = progjog::unitTexts();
    // Captions, boxes and units share the index, so the three lists need the same order and
    // length. The mode takes rows 0 and 1, and each parameter the next two: for i = 2 the caption
    // is in row 6, the box and its unit in row 7.
    for (int i = 0; i < boxes.size(); ++i) {
        grid->addWidget(new QLabel(captions.at(i), groupBox_config), 2 + 2 * i, 0, 1, 2);
        grid->addWidget(boxes.at(i), 3 + 2 * i, 0);
        grid->addWidget(new QLabel(units.at(i), groupBox_config), 3 + 2 * i, 1);
    }
    outer->addWidget(groupBox_config);

    groupBox_3 = new QGroupBox(tr("控制台"), this);
    groupBox_3->setMaximumWidth(500);
    auto *console = new QGridLayout(groupBox_3);
    pushButton_pjogOn = new QPushButton(tr("配置参数并伺服使能"), groupBox_3);
    label_state_off = new QLabel(tr("任务关闭"), groupBox_3);
    label_state_wait = new QLabel(tr("等待执行"), groupBox_3);
    label_state_running = new QLabel(tr("正在执行"), groupBox_3);
    label_state_finished = new QLabel(tr("执行完成"), groupBox_3);
    pushButton_pjogRun = new QPushButton(tr("JOG执行"), groupBox_3);
    pushButton_prjogStop = new QPushButton(tr("终止执行"), groupBox_3);
    pushButton_pjogOff = new QPushButton(tr("伺服失能并退出任务"), groupBox_3);
    for (QLabel *l : {label_state_off, label_state_wait, label_state_running, label_state_finished}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumSize(150, 50);
    }
    for (QPushButton *b : {pushButton_pjogOn, pushButton_pjogRun, pushButton_prjogStop, pushButton_pjogOff})
        b->setMinimumSize(130, 30);
    console->addWidget(pushButton_pjogOn, 0, 0);
    console->addWidget(label_state_off, 0, 1);
    console->addWidget(label_state_wait, 1, 1);
    console->addWidget(pushButton_pjogRun, 1, 0);
    console->addWidget(label_state_running, 2, 1);
    console->addWidget(pushButton_prjogStop, 2, 0);
    console->addWidget(label_state_finished, 3, 1);
    console->addWidget(pushButton_pjogOff, 3, 0);
    outer->addWidget(groupBox_3);

    groupBox_graphWidget = new QGroupBox(tr("S-T曲线预览"), this);
    outer->addWidget(groupBox_graphWidget);
    // A hidden widget takes no room in the layout, so the console is followed directly by the
    // stretch.
    groupBox_graphWidget->hide();
    outer->addStretch(1);
}

ProgramJogAxisFunc::ProgramJogAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    m_win = new ProgramJogWin;
    // The cast gives null when the device has no such task or one of another type; later uses test
    // for that.
    m_task = qobject_cast<ProgJogTask *>(trialrun::deviceTask(*this, Task_ProgramJog));
    ProgramJogWin *w = m_win;
    // Ranges and modes come before the binding below. A spin box starts with the range 0 to 99 and
    // would cut a drive value of 500 down to 99, and a mode can be selected only once its item
    // exists.
    progjog::setRanges({w->spinBox_proJogDistance, w->spinBox_proJogSpeed, w->spinBox_proJogAcc,
                        w->spinBox_proJogWaitT, w->spinBox_proJogRunT});
    progjog::fillModes(w->comboBox_proJogMode);

    connect(w->pushButton_pjogOn, &QPushButton::clicked, this, &ProgramJogAxisFunc::onEnableClicked);
    connect(w->pushButton_pjogRun, &QPushButton::clicked, this, [this] {
        if (m_task)
            m_task->pushCommand(axis, Run, 0);
    });
    connect(w->pushButton_prjogStop, &QPushButton::clicked, this, [this] {
        if (m_task)
            m_task->pushCommand(axis, StopRun, 0);
    });
    connect(w->pushButton_pjogOff, &QPushButton::clicked, this, [this] {
        if (m_task)
            m_task->stopTask(axis);
    });
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &ProgramJogAxisFunc::slot_taskStateChanged);
    // Until the first signal arrives the form shows the task as off: parameters editable, run and
    // stop disabled.
    showState(0);
    styleButtons();
    // The editors show the drive's parameters: read on opening and whenever the link comes up.
    m_params = new RegisterForm(this);
    const QPointer<CommuNode> node = trialrun::deviceNode(*this);
    QList<RegisterCell *> cells;
    // Without a node the cells are null, and bindForm then binds none of the editors.
    for (int index : ProgJogTask::paramRegisters())
        cells << (node ? node->getRegisterCell(axis, RegArea_Pn, uint(index)) : nullptr);
    progjog::bindForm(m_params, cells, w->comboBox_proJogMode,
                      {w->spinBox_proJogDistance, w->spinBox_proJogSpeed, w->spinBox_proJogAcc, w->spinBox_proJogWaitT,
                       w->spinBox_proJogRunT});
    m_params->follow(node.data());
}

ProgramJogAxisFunc::~ProgramJogAxisFunc()
{
    // The form is created without a parent. Once another widget has taken it in, that parent
    // deletes it; only a form still on its own is deleted here. The QPointer is null if the form
    // has already gone.
    if (m_win && !m_win->parent())
        delete m_win;
}

QPointer<QWidget> ProgramJogAxisFunc::widget()
{
    return m_win.data();
}

void ProgramJogAxisFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app") || !m_win)
        return;
    for (QLabel *l : {m_win->label_state_off, m_win->label_state_wait, m_win->label_state_running,
                      m_win->label_state_finished})
        adaptLabelColor(l);
    styleButtons();
}

void ProgramJogAxisFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

// The task has nothing for this panel: its results are dropped.
void ProgramJogAxisFunc::slot_appTimeout(int ms)
{
    // The divider is asked first, so it sees each tick even when there is no task.
    if (timeDivider->isDue(ms) && m_task)
        m_task->takeResults(axis);
}

void ProgramJogAxisFunc::styleButtons()
{
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_win->pushButton_pjogOn, m_win->pushButton_pjogOff, m_win->pushButton_pjogRun,
                           m_win->pushButton_prjogStop})
        b->setStyleSheet(sheet);
}

// Reads the gantry state, asks for confirmation if it is on, writes the parameters and starts the
// task; each step can end the click. The write comes after the question, so a refusal leaves the
// drive's parameters as they were.
void ProgramJogAxisFunc::onEnableClicked()
{
    if (!m_task)
        return;
    const trialrun::Served<trialrun::Gantry> served = trialrun::gantryStateServed(*this, kProgramGantryWaitMs);
    // Tested before anything else, because even finding the main window for a dialog needs this
    // panel.
    if (served.gone)
        return;
    const trialrun::Gantry gantry = served.value;
    // A state that could not be read ends the click instead of counting as off, since the user
    // would otherwise never be asked about an enabled gantry.
    if (gantry == trialrun::Gantry::Unread) {
        ZKapi::Dialogs::critical(trialrun::mainWindow(*this), tr("警告"), trialrun::gantryUnreadText(),
                                 QMessageBox::Ok);
        return;
    }
    if (gantry == trialrun::Gantry::On
        && ZKapi::Dialogs::question(m_win, tr("警告"), tr("龙门功能已使能，确认启动JOG模式？"),
                                    QMessageBox::Ok | QMessageBox::Cancel)
               != QMessageBox::Ok)
        return;
    // What is still unread is read first; the drive settles a write whose answer was lost.
    QString refusal;
    // Only Written leads on to the start. Gone returns without a message because the panel, which
    // the dialogs need, no longer exists.
    switch (progjog::configure(*this, m_params, m_task, axis, &refusal)) {
    case progjog::Configured::Gone:
        return;
    case progjog::Configured::Missing:
        ZKapi::Dialogs::critical(trialrun::mainWindow(*this), tr("错误"), tr("配置失败!") + QLatin1Char('\n') + refusal,
                                 QMessageBox::Ok);
        return;
    case progjog::Configured::NotTaken:
        ZKapi::Dialogs::information(trialrun::mainWindow(*this), tr("错误"), tr("配置失败!"), QMessageBox::Ok);
        return;
    case progjog::Configured::Unknown:
        ZKapi::Dialogs::critical(trialrun::mainWindow(*this), tr("错误"), progjog::unknownText(axis), QMessageBox::Ok);
        return;
    case progjog::Configured::Written:
        break;
    }
    // The start waits on the manager's worker while this thread serves events: a close may
    // delete this panel meanwhile.
    const QPointer<ProgramJogAxisFunc> self(this);
    // An empty message means the task started. The text is a local copy and outlives the panel,
    // but members do not, so self is tested before they are used.
    const QString message = m_task->startTask(axis);
    if (!self)
        return;
    if (!message.isEmpty())
        ZKapi::Dialogs::critical(trialrun::mainWindow(*this), tr("任务启动失败"), message, QMessageBox::Ok);
}

// The signal serves only as a prompt: its state is ignored and the current one fetched, so a
// signal that arrives late still shows the present state. This also lets the retry below pass -1
// for both arguments.
void ProgramJogAxisFunc::slot_taskStateChanged(int axis_, int task, int state)
{
    Q_UNUSED(task)
    Q_UNUSED(state)
    if (axis_ != axis || !m_task)
        return;
    bool ok = false;
    const S_ProgJogConfig config = m_task->getConfig(axis, &ok);
    if (ok)
        showState(config.state);
    else // the run step still holds the axis, and no second signal comes while the state stays
        QTimer::singleShot(kStateRetryMs, this, [this] { slot_taskStateChanged(axis, -1, -1); });
}

// Turns the task's state into one lit label and the controls that fit it. State 5 waits and offers
// run, 1 is running and offers stop, 2 and 3 are finished and offer run again, and 0 and 4 are off
// with the parameters open. The enable and exit buttons are not changed by any state.
void ProgramJogAxisFunc::showState(int state)
{
    ProgramJogWin *w = m_win;
    QLabel *lit = nullptr;
    bool run = false, stop = false, config = false;
    switch (state) {
    case 0:
    case 4:
        lit = w->label_state_off;
        config = true;
        break;
    case 5:
        lit = w->label_state_wait;
        run = true;
        break;
    case 1:
        lit = w->label_state_running;
        stop = true;
        break;
    case 2:
    case 3:
        lit = w->label_state_finished;
        run = true;
        break;
    // An unlisted state leaves the last display standing.
    default:
        return;
    }
    // Each label is compared with the chosen one, so the label lit before is reset in the same
    // pass.
    for (QLabel *l : {w->label_state_off, w->label_state_wait, w->label_state_running, w->label_state_finished})
        l->setStyleSheet(labelStyleSheet(l == lit));
    w->pushButton_pjogRun->setEnabled(run);
    w->pushButton_prjogStop->setEnabled(stop);
    // Outside the off states the parameters are locked, so the editors cannot drift from what was
    // written for the active task.
    w->groupBox_config->setEnabled(config);
    // State 3 shares the finished display but reports an error. The task is stopped before the
    // message opens, so the stop does not wait for the user to close it.
    if (state == 3 && m_task) {
        m_task->stopTask(axis);
        ZKapi::Dialogs::information(trialrun::mainWindow(*this), tr("错误"), tr("PJOG 错误发生!"), QMessageBox::Ok);
    }
}
