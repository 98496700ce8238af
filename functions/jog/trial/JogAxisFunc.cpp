/*
 * Builds the speed jog panel of one axis and connects it to two partners. Speed and direction go
 * to the jog task as signals, while the soft-start times are written straight to the drive's
 * registers. Drive values come back through the register cells: a read changes a cell, and the
 * cell's signal fills the editor by way of FormFields, which keeps a fill from being sent like an
 * edit. The task's state decides which run buttons are enabled. Cells, decimals and ranges must be
 * set up before the editors are tracked, and the editors tracked before their value handlers are
 * connected.
 */
#include "functions/jog/trial/JogAxisFunc.h"

#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/jog/trial/TrialSupport.h"
#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/operation/JogTasks.h"
#include "widgets/LightButton.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Pn register indexes. The speed is only read through its register here; an entered speed goes to
// the jog task.
constexpr int kSpeed = 0x304;
constexpr int kAcc = 0x305;
constexpr int kDec = 0x306;
constexpr int kJogGantryWaitMs = 500;
// Passed to the register reads as well as to the writes.
constexpr int kWriteLimitMs = 5000;
} // namespace

// Only lays out the widgets. JogAxisFunc connects the buttons and sets the decimals and the ranges
// of the speed and soft-start editors, so the panel does nothing by itself.
JogFuncWin::JogFuncWin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("JogFuncWin"));
    auto *outer = new QVBoxLayout(this);

    auto *head = new QHBoxLayout;
    lightButton = new LightButton(this);
    lightButton->setMaximumSize(30, 30);
    lightButton->setMinimumSize(30, 30);
    label_state = new QLabel(QStringLiteral("state"), this);
    pushButton_servo_on = new QPushButton(tr("伺服ON/OFF"), this);
    pushButton_servo_on->setMinimumSize(130, 30);
    head->addWidget(lightButton);
    head->addWidget(label_state, 1);
    head->addWidget(pushButton_servo_on);
    outer->addLayout(head);

    groupBox_test = new QGroupBox(tr("频率[30~5000]（Hz）"), this);
    auto *testLayout = new QHBoxLayout(groupBox_test);
    spinBox_test = new QSpinBox(groupBox_test);
    testLayout->addWidget(spinBox_test);
    outer->addWidget(groupBox_test);
    // Hidden by default, which leaves the speed group as the source of the speed;
    // runContinuously() looks at the speed group to choose between the two editors.
    groupBox_test->hide();

    groupBox_setValue = new QGroupBox(tr("速度设定（rpm）[0 ~ 10000]"), this);
    auto *speedLayout = new QHBoxLayout(groupBox_setValue);
    doubleSpinBox_speed = new QDoubleSpinBox(groupBox_setValue);
    speedLayout->addWidget(doubleSpinBox_speed);
    outer->addWidget(groupBox_setValue);

    groupBox_6 = new QGroupBox(tr("软起动加减速时间[0,10000](0.1ms)"), this);
    auto *soft = new QGridLayout(groupBox_6);
    spinBox_acc_add = new QSpinBox(groupBox_6);
    spinBox_acc_del = new QSpinBox(groupBox_6);
    soft->addWidget(new QLabel(tr("Pn305:加速"), groupBox_6), 0, 0);
    soft->addWidget(spinBox_acc_add, 0, 1);
    soft->addWidget(new QLabel(tr("Pn306:减速"), groupBox_6), 1, 0);
    soft->addWidget(spinBox_acc_del, 1, 1);
    outer->addWidget(groupBox_6);

    groupBox_4 = new QGroupBox(tr("恒速度"), this);
    auto *runs = new QHBoxLayout(groupBox_4);
    groupBox_jog = new QGroupBox(tr("点动"), groupBox_4);
    auto *jog = new QVBoxLayout(groupBox_jog);
    pushButton_forward = new QPushButton(tr("正转点动"), groupBox_jog);
    pushButton_reversal = new QPushButton(tr("反转点动"), groupBox_jog);
    jog->addWidget(pushButton_forward);
    jog->addWidget(pushButton_reversal);
    runs->addWidget(groupBox_jog);
    groupBox_contiRun = new QGroupBox(tr("正反转"), groupBox_4);
    auto *conti = new QVBoxLayout(groupBox_contiRun);
    pushButton_for = new QPushButton(tr("正转"), groupBox_contiRun);
    pushButton_rev = new QPushButton(tr("反转"), groupBox_contiRun);
    pushButton_stop = new QPushButton(tr("停止"), groupBox_contiRun);
    conti->addWidget(pushButton_for);
    conti->addWidget(pushButton_rev);
    conti->addWidget(pushButton_stop);
    runs->addWidget(groupBox_contiRun);
    outer->addWidget(groupBox_4);
    outer->addStretch(1);
    for (QPushButton *b : {pushButton_forward, pushButton_reversal, pushButton_for, pushButton_rev, pushButton_stop})
        b->setMinimumSize(130, 30);
}

JogAxisFunc::JogAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    m_task = trialrun::deviceTask(*this, Task_Jog);
    m_win = new JogFuncWin;
    m_win->lightButton->setLightBlue();

    DeviceModel *model = getDeviceModel();
    ServoModel *servo = model ? model->servoModel : nullptr;
    // Without a model the cells stay null. The panel still works then, but it reads no registers
    // and shows no drive values.
    if (servo) {
        m_speedCell = servo->getRegisterCell(axis, RegArea_Pn, kSpeed);
        m_accCell = servo->getRegisterCell(axis, RegArea_Pn, kAcc);
        m_decCell = servo->getRegisterCell(axis, RegArea_Pn, kDec);
    }
    // The editor's decimals come from the register definition, so that one step of the last digit
    // is one count of the register. scaledSpeed() and slot_jogSpd_Changed() must use this same
    // number.
    m_decimals = m_speedCell ? m_speedCell->regDef().Decimals() : 0;
    m_win->doubleSpinBox_speed->setDecimals(m_decimals);
    m_win->doubleSpinBox_speed->setRange(0, 10000);
    m_win->pushButton_servo_on->setText(tr("伺服开关"));
    m_win->pushButton_servo_on->setCheckable(false);

    // The cast gives null for a missing task or one of another type. Speed and direction then
    // reach nobody, while the state of an existing task is still followed below.
    if (auto *jog = qobject_cast<JogTask *>(m_task)) {
        connect(this, &JogAxisFunc::signal_jogSwitch_Direction, jog, &JogTask::slot_jogSwitch_Direction);
        connect(this, &JogAxisFunc::signal_setSpeed, jog, &JogTask::slot_setSpeed);
    }
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &JogAxisFunc::slot_taskStateChanged);
    // Disables the run buttons until the task reports a state of its own.
    showState(0);

    JogFuncWin *w = m_win;
    connect(w->pushButton_servo_on, &QPushButton::clicked, this, &JogAxisFunc::onServoClicked);
    // The second argument switches the motion on or off, the third is true for forward. Both jog
    // buttons send off when released, so the motion lasts only as long as the button is held.
    connect(w->pushButton_forward, &QPushButton::pressed, this, [this] { emit signal_jogSwitch_Direction(axis, true, true); });
    connect(w->pushButton_reversal, &QPushButton::pressed, this, [this] { emit signal_jogSwitch_Direction(axis, true, false); });
    for (QPushButton *b : {w->pushButton_forward, w->pushButton_reversal})
        connect(b, &QPushButton::released, this, [this] { emit signal_jogSwitch_Direction(axis, false, false); });
    connect(w->pushButton_for, &QPushButton::clicked, this, [this] { runContinuously(true); });
    connect(w->pushButton_rev, &QPushButton::clicked, this, [this] { runContinuously(false); });
    connect(w->pushButton_stop, &QPushButton::clicked, this, [this] { emit signal_jogSwitch_Direction(axis, false, false); });
    // No check for filling is needed: editingFinished comes from Return or a loss of focus, not
    // from a value set by code. It also comes without a change, and then the drive's own word is
    // sent again.
    connect(w->doubleSpinBox_speed, &QDoubleSpinBox::editingFinished, this, [this] {
        if (const std::optional<uint32_t> speed = speedToSend())
            emit signal_setSpeed(axis, *speed);
    });
    // Set before the editors are tracked and before their handlers exist, so that adjusting the
    // range cannot cause a register write.
    w->spinBox_acc_add->setRange(0, 10000);
    w->spinBox_acc_del->setRange(0, 10000);
    // The editors show the drive's speed and soft-start times as they are (a value outside an
    // editor's range widens it, never clipped) and send only the user's entries; tracked
    // before the handlers below connect.
    m_fields = new FormFields(this);
    m_fields->add(w->doubleSpinBox_speed, tr("点动速度"));
    m_fields->add(w->spinBox_acc_add, tr("软启动加速时间"));
    m_fields->add(w->spinBox_acc_del, tr("软启动减速时间"));
    // The box's value as it is when the handler runs: a change the form pulls into the
    // editor's range is announced again within it, after the value that it replaced.
    connect(w->spinBox_acc_add, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (!m_fields->filling())
            writeSoftStart(kAcc, m_win->spinBox_acc_add->value());
    });
    connect(w->spinBox_acc_del, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (!m_fields->filling())
            writeSoftStart(kDec, m_win->spinBox_acc_del->value());
    });
    // Only changes of the drive value refresh: a write marks the cell's edit value, and a
    // refresh then would put the old drive value back into the editor while the user types.
    const QList<QPair<RegisterCell *, void (JogAxisFunc::*)()>> cells{{m_speedCell, &JogAxisFunc::slot_jogSpd_Changed},
                                                                     {m_accCell, &JogAxisFunc::slot_sfsacc_Changed},
                                                                     {m_decCell, &JogAxisFunc::slot_sfsdec_Changed}};
    for (const auto &c : cells) {
        // A register that the servo model does not have is skipped; its editor then gets no drive
        // values.
        if (!c.first)
            continue;
        // Copied so that the lambda can hold it by value: the list of cells is gone by the time
        // the signal comes.
        const auto refresh = c.second;
        connect(c.first, &RegisterCell::signal_regCellChanged, this, [this, refresh](int mode) {
            if (mode == 0)
                (this->*refresh)();
        });
    }

    ZKapi::IApplication *a = application();
    // Levels 1 to 3 lose the continuous run and keep the jog buttons. Level 0, which also stands
    // for a missing application, and levels above 4 leave the group as the form built it.
    const int level = a ? a->userLevel() : 0;
    if (level >= 1 && level <= 3)
        w->groupBox_contiRun->hide();
    else if (level == 4)
        w->groupBox_contiRun->show();

    styleButtons();
    // Shows what the cells already hold, so that the editors are filled at once and do not wait
    // for the answers to the read below.
    slot_jogSpd_Changed();
    slot_sfsacc_Changed();
    slot_sfsdec_Changed();
    // On an online drive the panel asks for its registers itself (and at every link-up).
    readRegisters();
}

void JogAxisFunc::readRegisters()
{
    const QPointer<CommuNode> node = trialrun::deviceNode(*this);
    // Offline nothing is requested; slot_commuStateChanged() calls this again when the link comes
    // up.
    if (!node || node->getCommuState() != CommuState_Online)
        return;
    QList<RegisterCell *> cells;
    for (RegisterCell *cell : {m_speedCell, m_accCell, m_decCell})
        if (cell)
            cells << cell;
    // The answers reach the editors through the cells' changes.
    if (!cells.isEmpty())
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, kWriteLimitMs);
}

// A panel hosted by another window belongs to that window.
JogAxisFunc::~JogAxisFunc()
{
    // m_win reads as null here if its host has already destroyed it.
    if (m_win && !m_win->parent())
        delete m_win;
}

QPointer<QWidget> JogAxisFunc::widget()
{
    return m_win.data();
}

void JogAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        styleButtons();
}

void JogAxisFunc::slot_commuStateChanged(int commuState)
{
    // Other link states leave the editors with the last values read.
    if (commuState == CommuState_Online)
        readRegisters();
}

void JogAxisFunc::slot_appTimeout(int ms)
{
    // Nothing is polled here: the task's state and the register values both arrive through
    // signals.
    Q_UNUSED(ms)
}

void JogAxisFunc::styleButtons()
{
    if (!m_win)
        return;
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_win->pushButton_servo_on, m_win->pushButton_forward, m_win->pushButton_reversal,
                           m_win->pushButton_for, m_win->pushButton_rev, m_win->pushButton_stop})
        b->setStyleSheet(sheet);
}

// States 1 to 3 count alike as servo on and enable the run buttons. A state outside 0 to 3 changes
// nothing, so the panel keeps showing the last known one. The servo switch and the editors are not
// touched and stay usable in each state.
void JogAxisFunc::showState(int state)
{
    bool enable = false;
    if (state == 0) {
        m_win->label_state->setText(tr("任务未进入"));
        m_win->lightButton->setRed();
    } else if (state >= 1 && state <= 3) {
        m_win->label_state->setText(tr("伺服ON"));
        m_win->lightButton->setGreen();
        enable = true;
    } else {
        return;
    }
    for (QPushButton *b : {m_win->pushButton_forward, m_win->pushButton_reversal, m_win->pushButton_for,
                           m_win->pushButton_rev, m_win->pushButton_stop})
        b->setEnabled(enable);
}

void JogAxisFunc::slot_taskStateChanged(int axis_, int task, int state)
{
    Q_UNUSED(task)
    // Followed hidden too: a panel shown after a lost link must not show the old state.
    if (axis_ != axis || !m_win)
        return;
    showState(state);
}

void JogAxisFunc::onServoClicked()
{
    // A state that cannot be read (-1) counts as running: stopping is the safe side.
    trialrun::toggleJog(*this, m_task, axis, kJogGantryWaitMs, m_win);
}

// The editor holds exactly d decimals; rounding keeps 0.29 at 2 decimals from becoming 28.
uint32_t JogAxisFunc::scaledSpeed() const
{
    // With 1 decimal, 12.5 goes out as 125; with 2 decimals, 10000 becomes 1000000, which fits
    // easily into 32 bits.
    return uint32_t(std::llround(m_win->doubleSpinBox_speed->value() * std::pow(10.0, m_decimals)));
}

void JogAxisFunc::runContinuously(bool forward)
{
    // With the frequency editor shown the frequency goes out as the speed, unscaled. The speed
    // editor sends the user's entry or the drive's word as it gave it; unread, nothing.
    if (!m_win->groupBox_setValue->isVisibleTo(m_win))
        emit signal_setSpeed(axis, uint32_t(m_win->spinBox_test->value()));
    else if (const std::optional<uint32_t> speed = speedToSend())
        emit signal_setSpeed(axis, *speed);
    // Sent after the speed, so that the task has the new speed before the run starts. It goes out
    // even if there was no speed to send.
    emit signal_jogSwitch_Direction(axis, true, forward);
}

// An edited speed is converted from the number shown. A speed that came from the drive goes back
// as the stored word, without a detour through the displayed double, and an editor that was never
// filled or edited yields nothing.
std::optional<uint32_t> JogAxisFunc::speedToSend() const
{
    if (m_fields->origin(m_win->doubleSpinBox_speed) == FormFields::Edited)
        return scaledSpeed();
    return m_fields->value(m_win->doubleSpinBox_speed);
}

// Runs for each value change that the user makes. Unlike the speed, this goes directly to the
// drive and needs no running task.
void JogAxisFunc::writeSoftStart(int index, int value)
{
    const QPointer<CommuNode> node = trialrun::deviceNode(*this);
    if (!node)
        return;
    node->WriteOneParam(axis, RegArea_Pn, uint(index), uint32_t(value), true, 0, CommuIF::DFPriority_Normal,
                        kWriteLimitMs);
    // Reads the register back after the write, so that the cell, and through its signal the
    // editor, follows what the drive really holds.
    node->ReadOneParam(axis, RegArea_Pn, uint(index), CommuIF::DFPriority_Normal, kWriteLimitMs);
}

// A read value is shown without sending it back.
void JogAxisFunc::slot_jogSpd_Changed()
{
    // A cell in another state leaves the editor alone, so an unread register is not shown as if it
    // held a value.
    if (m_speedCell && m_win && m_speedCell->getRegState(0) == 2) {
        const quint32 raw = m_speedCell->getRegValue(0);
        // The raw word is stored next to the scaled number so that speedToSend() can return it
        // unchanged. With 1 decimal, a shown number of 1234 appears as 123.4.
        m_fields->fillScaled(m_win->doubleSpinBox_speed, raw,
                             double(RegisterForm::shownNumber(m_speedCell, raw)) / std::pow(10.0, m_decimals));
    }
}

// Soft-start times have no decimals, so the word is shown as it is: 250 stands for 25 ms in the
// 0.1 ms unit of the group's title. Using fill() and not setValue() is what keeps the handler from
// writing the value back.
void JogAxisFunc::slot_sfsacc_Changed()
{
    if (m_accCell && m_win && m_accCell->getRegState(0) == 2)
        m_fields->fill(m_win->spinBox_acc_add, m_accCell->getRegValue(0));
}

// Works like the acceleration time above, with the cell and editor of the deceleration time.
void JogAxisFunc::slot_sfsdec_Changed()
{
    if (m_decCell && m_win && m_decCell->getRegState(0) == 2)
        m_fields->fill(m_win->spinBox_acc_del, m_decCell->getRegValue(0));
}
