/*
 * Builds the origin search pane of one axis and connects it to a task object of the device. Clicks
 * reach the task as a start, a stop or a queued command; the task answers through its state
 * signal, and after construction only that slot rewrites the texts and opens or closes the
 * buttons. The caption of the mode button is therefore also the state that a click acts on.
 * Without a task the pane still appears, but its clicks do nothing.
 */
#include "functions/jog/home/ZSearchAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "tasks/core/TaskManager.h"
#include "tasks/operation/OriginSearchTask.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace {

constexpr int kOriginSearchTask = 3;

// Command numbers handed to the task through pushCommand(); the task has to agree on them, so they
// cannot be renumbered here alone.
enum SearchCommand { ServoOn = 0, SearchForward = 1, SearchReverse = 2 };

} // namespace

ZSearchWin::ZSearchWin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZSearchWin"));
    setWindowTitle(QStringLiteral("Form"));
    resize(553, 422);
    auto *grid = new QGridLayout(this);
    pushButton_mode = new QPushButton(tr("任务开关"), this);
    pushButton_svon = new QPushButton(tr("伺服使能"), this);
    label_taskState = new QLabel(tr("任务状态"), this);
    label_taskState->setMinimumHeight(50);
    label_taskState->setAlignment(Qt::AlignCenter);
    pushButton_up = new QPushButton(tr("正向找零"), this);
    pushButton_down = new QPushButton(tr("反向找零"), this);
    grid->addWidget(pushButton_mode, 0, 0);
    grid->addWidget(pushButton_svon, 0, 1);
    grid->addWidget(label_taskState, 1, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    grid->addWidget(pushButton_up, 3, 0);
    grid->addWidget(pushButton_down, 3, 1);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
}

ZSearchAxisFunc::ZSearchAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    m_form = new ZSearchWin;
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    // A missing manager and a task of another type both end as a null m_task, which every click
    // handler tests.
    m_task = tasks ? qobject_cast<OriginSearchTask *>(tasks->getTask(kOriginSearchTask)) : nullptr;

    // Only the mode button is usable until the task reports a state and slot_taskStateChanged()
    // opens the others.
    m_form->pushButton_svon->setEnabled(false);
    m_form->pushButton_up->setEnabled(false);
    m_form->pushButton_down->setEnabled(false);
    // Replaces the caption from ZSearchWin; slot_modeClicked() starts the task only on exactly
    // this text.
    m_form->pushButton_mode->setText(tr("任务启动"));
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &ZSearchAxisFunc::slot_taskStateChanged);
    connect(m_form->pushButton_mode, &QPushButton::clicked, this, &ZSearchAxisFunc::slot_modeClicked);
    connect(m_form->pushButton_svon, &QPushButton::clicked, this, &ZSearchAxisFunc::slot_servoOnClicked);
    connect(m_form->pushButton_up, &QPushButton::clicked, this, &ZSearchAxisFunc::slot_upClicked);
    connect(m_form->pushButton_down, &QPushButton::clicked, this, &ZSearchAxisFunc::slot_downClicked);
    styleButtons();
}

// The pane belongs to the multi-axis widget once shown there, which deletes it.
ZSearchAxisFunc::~ZSearchAxisFunc()
{
    // m_form is a QPointer and is already null when the widget deleted the pane first; a pane
    // without a parent is freed here.
    if (m_form && !m_form->parent())
        delete m_form;
}

QPointer<QWidget> ZSearchAxisFunc::widget()
{
    return m_form.data();
}

void ZSearchAxisFunc::styleButtons()
{
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_form->pushButton_mode, m_form->pushButton_svon, m_form->pushButton_up,
                           m_form->pushButton_down})
        b->setStyleSheet(sheet);
}

void ZSearchAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && m_form)
        styleButtons();
}

void ZSearchAxisFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void ZSearchAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

void ZSearchAxisFunc::slot_modeClicked()
{
    if (!m_task || !m_form)
        return;
    // The caption is the switch: a pane reading "任务关闭" always stops.
    if (m_form->pushButton_mode->text() == tr("任务启动")) {
        // An empty string means the start was accepted, otherwise it holds the reason to show. The
        // caption is left to the state signal.
        const QString error = m_task->startTask(axis);
        if (!error.isEmpty()) {
            ZKapi::IApplication *a = application();
            ZKapi::Dialogs::critical(a ? a->mainWindow() : nullptr, tr("任务启动失败"), error);
        }
    } else {
        m_task->stopTask(axis);
    }
}

void ZSearchAxisFunc::slot_servoOnClicked()
{
    if (m_task)
        m_task->pushCommand(axis, ServoOn, QVariant(int(1)));
}

void ZSearchAxisFunc::slot_upClicked()
{
    if (m_task)
        m_task->pushCommand(axis, SearchForward, QVariant(int(1)));
}

void ZSearchAxisFunc::slot_downClicked()
{
    if (m_task)
        m_task->pushCommand(axis, SearchReverse, QVariant(int(1)));
}

// A state of another axis leaves this pane alone. A state outside 0 to 3 keeps the old texts but
// still disables the three buttons below.
void ZSearchAxisFunc::slot_taskStateChanged(int axis_, int task, int state)
{
    Q_UNUSED(task)
    if (axis_ != int(axis) || !m_form)
        return;
    ZSearchWin *f = m_form;
    switch (state) {
    case 0:
        f->label_taskState->setText(tr("任务未启动"));
        f->pushButton_mode->setText(tr("任务启动"));
        break;
    case 1:
        f->label_taskState->setText(tr("伺服未使能,请点击“伺服使能”"));
        f->pushButton_mode->setText(tr("任务关闭"));
        break;
    case 2:
        f->label_taskState->setText(tr("伺服已使能"));
        f->pushButton_mode->setText(tr("任务关闭"));
        break;
    case 3:
        f->label_taskState->setText(tr("原点搜索结束,请点击“任务关闭”"));
        f->pushButton_mode->setText(tr("任务关闭"));
        break;
    default:
        break;
    }
    // State 1 opens only servo-on and state 2 only the two searches, while 0 and 3 close all
    // three, so no search can be clicked before the task reports the servo on.
    f->pushButton_svon->setEnabled(state == 1);
    f->pushButton_up->setEnabled(state == 2);
    f->pushButton_down->setEnabled(state == 2);
}
