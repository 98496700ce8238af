/*
 * Builds the current jog panel of one axis and ties it to a device task in both directions.
 * Buttons and user entries leave through push() as numbered commands. The task answers with state
 * changes, which set the lamp, the text and the enabled controls, and with results, which
 * slot_appTimeout() collects. A current or angle result is filled into its editor through
 * FormFields, whose filled signal can send it back as a command. FormFields also tells a fill from
 * an edit, so the editors' handlers send nothing while it is filling.
 */
#include "functions/jog/trial/CJogAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/Theme.h"
#include "device/functions/TimeDivider.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/jog/trial/TrialSupport.h"
#include "tasks/core/BaseTaskObj.h"
#include "widgets/LightButton.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int kCJogGantryWaitMs = 5000;
// These indexes serve only to find the Pn register cells that say how a result is shown. The
// values themselves travel as task commands, not as register writes.
constexpr int kCurrentIndex = 0x660;
constexpr int kAngleIndex = 0x661;
// The numbers go to the task as plain ints, so they must not be changed here alone. Current and
// Angle have the same numbers as the results that carry those values.
enum CJogCommand { Forward = 0, Reverse = 1, Stop = 2, Current = 3, Angle = 4 };
enum Result { ResultCurrent = 3, ResultAngle = 4, ResultError = 5 };
} // namespace

CJogAxisFunc::CJogAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    // Comes first because everything below works on the widgets it creates.
    setupForm();
    m_task = trialrun::deviceTask(*this, Task_CurrentJog);
    // Without a task the panel still comes up, but push() sends nothing, and no state change
    // arrives to enable the controls.
    if (m_task)
        connect(m_task, &BaseTaskObj::signal_stateChanged, this, &CJogAxisFunc::slot_taskStateChanged);
    horizontalSlider_phase->setRange(0, 360);
    // The editors hold the drive's current and angle (the start's results) or the user's
    // entries: a drive value outside an editor's range is shown as it is and goes back as the
    // drive gave it, never clipped. Tracked before the panel's own handlers connect, so that
    // an entry counts as the user's when they run.
    m_fields = new FormFields(this);
    m_fields->add(spinBox_current, tr("电流设置"));
    m_fields->add(spinBox_phase, tr("电角度设置"));
    // The start's values go back once where they changed what the editor showed; one outside
    // the editor's range is only shown (marked), never sent unless the user edits it.
    connect(m_fields, &FormFields::filled, this, [this](QWidget *editor, bool changed) {
        if (!changed || m_fields->outsideOwnRange(editor))
            return;
        // The signal names only the editor, so the command type is chosen here; editors other than
        // these two are ignored.
        if (editor == spinBox_current)
            pushField(spinBox_current, Current);
        else if (editor == spinBox_phase)
            pushField(spinBox_phase, Angle);
    });

    connect(pushButton_switch, &QPushButton::clicked, this, &CJogAxisFunc::onServoClicked);
    connect(pushButton_forwardJog, &QPushButton::pressed, this, [this] { push(Forward); });
    connect(pushButton_reverseJog, &QPushButton::pressed, this, [this] { push(Reverse); });
    // The release is what ends a jog, so a button that starts on pressed needs this handler as
    // well. The hold buttons start on clicked and run on until a stop is sent.
    for (QPushButton *b : {pushButton_forwardJog, pushButton_reverseJog})
        connect(b, &QPushButton::released, this, [this] { push(Stop); });
    connect(pushButton_forwardHold, &QPushButton::clicked, this, [this] { push(Forward); });
    connect(pushButton_reverseHold, &QPushButton::clicked, this, [this] { push(Reverse); });
    connect(pushButton_stop, &QPushButton::clicked, this, [this] { push(Stop); });
    connect(spinBox_current, &QSpinBox::textChanged, this, [this] {
        if (!m_fields->filling())
            pushField(spinBox_current, Current);
    });
    connect(spinBox_phase, &QSpinBox::textChanged, this, [this] {
        const int v = spinBox_phase->value();
        // The slider covers one turn; larger angles are still sent.
        if (v >= 0 && v <= 360 && v != horizontalSlider_phase->value())
            horizontalSlider_phase->setValue(v);
        // A fill moves the slider too, but it is not sent from here: the filled handler above
        // decides whether it goes back to the task.
        if (!m_fields->filling())
            pushField(spinBox_phase, Angle);
    });
    // The comparisons in both handlers end the echo between slider and box: dragging to 90 sets
    // the box to 90, and the box's handler then finds the slider already at 90. An entry of 400
    // leaves the slider where it was, so nothing pulls the box back to 360.
    connect(horizontalSlider_phase, &QSlider::valueChanged, this, [this](int v) {
        if (v != spinBox_phase->value())
            spinBox_phase->setValue(v);
    });

    // The same look as task state 0, set before any state arrives; only label_state keeps its
    // initial text until then.
    m_servoEnabled = false;
    lightbutton->setRed();
    setControlsEnabled(false);
    styleButtons();
}

CJogAxisFunc::~CJogAxisFunc()
{
    // A panel with a parent is destroyed by that parent. m_panel is a QPointer, so it reads as
    // null here if the host has already destroyed the panel.
    if (m_panel && !m_panel->parent())
        delete m_panel;
}

void CJogAxisFunc::setupForm()
{
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("CJOGFunc"));
    m_panel->resize(527, 595);
    auto *outer = new QVBoxLayout(m_panel);

    auto *head = new QHBoxLayout;
    lightbutton = new LightButton(m_panel);
    lightbutton->setMaximumSize(30, 30);
    lightbutton->setMinimumSize(30, 30);
    label_state = new QLabel(tr("状态"), m_panel);
    pushButton_switch = new QPushButton(tr("伺服ON/OFF"), m_panel);
    pushButton_switch->setMinimumSize(130, 30);
    head->addWidget(lightbutton);
    head->addWidget(label_state, 1);
    head->addWidget(pushButton_switch);
    outer->addLayout(head);

    groupBox = new QGroupBox(tr("配置"), m_panel);
    auto *grid = new QGridLayout(groupBox);
    label_valueSet = new QLabel(tr("电流设置："), groupBox);
    spinBox_current = new QSpinBox(groupBox);
    // Percent; setCurrentRange() can replace this range later.
    spinBox_current->setRange(0, 100);
    label_4 = new QLabel(QStringLiteral("%"), groupBox);
    grid->addWidget(label_valueSet, 0, 0);
    grid->addWidget(spinBox_current, 0, 1);
    grid->addWidget(label_4, 0, 2);
    spinBox_phase = new QSpinBox(groupBox);
    spinBox_phase->setRange(0, 500);
    grid->addWidget(new QLabel(tr("电角度设置："), groupBox), 1, 0);
    grid->addWidget(spinBox_phase, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("°"), groupBox), 1, 2);
    horizontalSlider_phase = new QSlider(Qt::Horizontal, groupBox);
    grid->addWidget(horizontalSlider_phase, 2, 0, 1, 3);
    spinBox_stopThreshold = new QSpinBox(groupBox);
    auto *thresholdLabel = new QLabel(tr("停机阈值："), groupBox);
    auto *thresholdUnit = new QLabel(QStringLiteral("prm"), groupBox);
    for (QWidget *w : std::initializer_list<QWidget *>{thresholdLabel, spinBox_stopThreshold, thresholdUnit})
        w->setEnabled(false);
    grid->addWidget(thresholdLabel, 3, 0);
    grid->addWidget(spinBox_stopThreshold, 3, 1);
    grid->addWidget(thresholdUnit, 3, 2);
    outer->addWidget(groupBox);

    groupBox_2 = new QGroupBox(tr("操作"), m_panel);
    auto *ops = new QGridLayout(groupBox_2);
    pushButton_forwardJog = new QPushButton(tr("正向点动"), groupBox_2);
    pushButton_reverseJog = new QPushButton(tr("反向点动"), groupBox_2);
    pushButton_forwardHold = new QPushButton(tr("正向电流保持"), groupBox_2);
    pushButton_reverseHold = new QPushButton(tr("反向电流保持"), groupBox_2);
    pushButton_stop = new QPushButton(tr("停止"), groupBox_2);
    ops->addWidget(pushButton_forwardJog, 0, 0);
    ops->addWidget(pushButton_reverseJog, 0, 1);
    ops->addWidget(pushButton_forwardHold, 1, 0);
    ops->addWidget(pushButton_reverseHold, 1, 1);
    ops->addWidget(pushButton_stop, 2, 0, 1, 2);
    for (QPushButton *b : {pushButton_forwardJog, pushButton_reverseJog, pushButton_forwardHold,
                           pushButton_reverseHold, pushButton_stop})
        b->setMinimumSize(130, 30);
    outer->addWidget(groupBox_2);
    outer->addStretch(1);
}

QPointer<QWidget> CJogAxisFunc::widget()
{
    return m_panel;
}

void CJogAxisFunc::applyOption(QString option)
{
    // The style sheet is built from the theme that is current at the time of the call, so it has
    // to be built again when the application's options change.
    if (option == QLatin1String("option/app"))
        styleButtons();
}

// Nothing is read at link-up: the editors get their drive values from the task's results instead.
void CJogAxisFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void CJogAxisFunc::styleButtons()
{
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {pushButton_switch, pushButton_forwardJog, pushButton_reverseJog, pushButton_forwardHold,
                           pushButton_reverseHold, pushButton_stop})
        b->setStyleSheet(sheet);
}

// pushButton_switch is left out on purpose: it must stay usable in state 0, since it is the way to
// start the task.
void CJogAxisFunc::setControlsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{spinBox_current, spinBox_phase, horizontalSlider_phase,
                                                       pushButton_forwardJog, pushButton_reverseJog,
                                                       pushButton_forwardHold, pushButton_reverseHold, pushButton_stop})
        w->setEnabled(on);
}

// The value is left out for Forward, Reverse and Stop, which then carry an invalid QVariant;
// Current and Angle carry the register word as a uint.
void CJogAxisFunc::push(int type, const QVariant &value)
{
    if (m_task)
        m_task->pushCommand(axis, type, value);
}

void CJogAxisFunc::pushField(QSpinBox *box, int type)
{
    // Nothing for an editor without a value; the drive's own word for one it gave.
    if (const std::optional<quint32> v = m_fields->value(box))
        push(type, uint(*v));
}

// Goes through m_fields because setRange() on the spin box itself would clip a value that lies
// outside the new range, and a held drive value must stay as it is.
void CJogAxisFunc::setCurrentRange(int lower, int upper)
{
    m_fields->setOwnRange(spinBox_current, lower, upper);
}

// Hands over both the raw word, which can go back to the drive unchanged, and the number to show.
// Without a model or cell the word is shown as an unsigned number: 0xFFFFFFFF becomes 4294967295,
// because it is widened to qint64 and not cast to int.
void CJogAxisFunc::showDriveValue(QSpinBox *box, int index, quint32 raw)
{
    DeviceModel *model = getDeviceModel();
    RegisterCell *cell = model && model->servoModel ? model->servoModel->getRegisterCell(axis, RegArea_Pn, uint(index))
                                                    : nullptr;
    m_fields->fill(box, raw, cell ? RegisterForm::shownNumber(cell, raw) : qint64(raw));
}

void CJogAxisFunc::onServoClicked()
{
    // Decided by the task's state, not by the servo-enabled flag: a drive that never reports
    // ready leaves the task in state 1, and it must still be possible to stop it.
    trialrun::toggleJog(*this, m_task, axis, kCJogGantryWaitMs, m_panel);
}

void CJogAxisFunc::slot_appTimeout(int ms)
{
    // Results are left with the task until the divider says that the period is over, so an editor
    // can lag behind the task by up to one period.
    if (!timeDivider->isDue(ms) || !m_task)
        return;
    for (const S_TaskMsg &msg : m_task->takeResults(axis)) {
        switch (msg.type) {
        case ResultCurrent:
            // Filling can lead straight on to a Current command through the filled handler, still
            // within this loop.
            showDriveValue(spinBox_current, kCurrentIndex, msg.value.toUInt());
            break;
        case ResultAngle: {
            showDriveValue(spinBox_phase, kAngleIndex, msg.value.toUInt());
            // Sets the slider even if the fill left the box's text unchanged and the box's handler
            // did not run. The slider's handler then finds both values equal and sends nothing.
            const int v = spinBox_phase->value();
            if (v >= 0 && v <= 360)
                horizontalSlider_phase->setValue(v);
            break;
        }
        case ResultError:
            ZKapi::Dialogs::critical(trialrun::mainWindow(*this), tr("错误"), msg.value.toString(), QMessageBox::Ok);
            break;
        default:
            break;
        }
    }
}

// The one place where the controls are switched after construction. They are enabled in state 2
// and disabled in state 0; states 1 and 3 leave them as they were, so the buttons stay usable when
// a run takes the task from 2 to 3.
void CJogAxisFunc::slot_taskStateChanged(int axis_, int task, int state)
{
    Q_UNUSED(task)
    // Followed hidden too: a panel shown after a lost link must not show the old state.
    if (axis_ != axis || !m_panel)
        return;
    switch (state) {
    case 0:
        label_state->setText(tr("任务未进入"));
        lightbutton->setRed();
        m_servoEnabled = false;
        setControlsEnabled(false);
        // The run sent its entries: the next start shows what the drive holds then.
        m_fields->settle(spinBox_current);
        m_fields->settle(spinBox_phase);
        break;
    // The task is running but the servo is not ready yet: coming from state 0, the controls are
    // still disabled.
    case 1:
        label_state->setText(tr("任务已进入"));
        lightbutton->setBlue();
        m_servoEnabled = false;
        break;
    case 2:
        label_state->setText(tr("伺服已使能"));
        lightbutton->setGreen();
        m_servoEnabled = true;
        setControlsEnabled(true);
        break;
    // m_servoEnabled is not touched, so it stays true when this state follows state 2.
    case 3:
        label_state->setText(tr("伺服执行中"));
        lightbutton->setGreen();
        break;
    default:
        break;
    }
}
