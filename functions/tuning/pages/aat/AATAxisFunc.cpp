/*
 * Shows the configuration, steps and outcome of an automatic tuning run, and for task 21 also
 * offers a switch that starts and stops it. Results taken on the tick fill the configuration
 * labels, follow the servo and move the step highlight by progress code. State signals go through
 * slot_taskStateChanged to handleState, which reads the task's current status and may open a box
 * or the result dialog. Because signals keep arriving while such a window is open, they are noted
 * and handled after it closes. Results and states are handled only while the page is visible.
 */
#include "functions/tuning/pages/aat/AATAxisFunc.h"

#include "app/api/Theme.h"
#include "device/functions/TimeDivider.h"
#include "tasks/tuning/aat/AATStatusTexts.h"
#include "tasks/tuning/aat/AATTask.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Indexed by step, in the same order as the step texts in the constructor. Both lists need the
// same eight entries, since one loop runs over the texts and reads the names.
const char *const kStepNames[] = {"label_State_WaitServoOn", "label_WaitExe",           "label_DRVWAIT",
                                  "label_State_JIdentify",   "label_State_VibIdentify", "label_State_KFinding",
                                  "label_State_Finished",    "label_error"};
} // namespace

AATAxisFunc::AATAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int taskId)
    : TuningPageBase(axis, owner, taskId), m_aat(qobject_cast<AATTask *>(task())), m_taskId(taskId)
{
    timeDivider->setPeriod(kPeriodMs);
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("AATFunc"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    m_widget->resize(635, 951);
    auto *layout = new QVBoxLayout(m_widget);

    auto *configBox = new QGroupBox(tr("调谐配置"), m_widget);
    configBox->setObjectName(QStringLiteral("groupBox"));
    auto *configGrid = new QGridLayout(configBox);
    // The rows are filled by position in applyResults, so this order must match the list of texts
    // there.
    const QList<QPair<const char *, QString>> config = {{"label_Jswitch", tr("是否惯量识别")},
                                                        {"label_config_mode", tr("模式选择")},
                                                        {"label_config_machine", tr("机械结构")},
                                                        {"label_config_distanceUnit", tr("动作限制 指令脉冲")},
                                                        {"label_config_distanceTurn", tr("动作限制 圈数")}};
    for (int row = 0; row < config.size(); ++row) {
        auto *l = new QLabel(config.at(row).second, configBox);
        l->setObjectName(QLatin1String(config.at(row).first));
        l->setMinimumHeight(30);
        configGrid->addWidget(l, row, 0);
        m_config.append(l);
    }
    layout->addWidget(configBox);

    auto *desk = new QGroupBox(tr("调谐操作台"), m_widget);
    desk->setObjectName(QStringLiteral("groupBox_page2"));
    auto *deskGrid = new QGridLayout(desk);
    auto *stepColumn = new QVBoxLayout;
    const QStringList stepTexts = {tr("等待伺服使能"),     tr("等待调谐启动"), tr("等待初始设定完成"),
                                   tr("转动惯量辨识"),     tr("测量振动值"),   tr("动作评价增益搜索"),
                                   tr("调整完成"),         tr("错误发生")};
    for (int step = 0; step < stepTexts.size(); ++step) {
        auto *l = new QLabel(stepTexts.at(step), desk);
        l->setObjectName(QLatin1String(kStepNames[step]));
        l->setMinimumSize(170, 50);
        l->setAlignment(Qt::AlignCenter);
        stepColumn->addWidget(l);
        m_steps.insert(step, l);
    }
    deskGrid->addLayout(stepColumn, 0, 0, 2, 1);
    m_controls = new QWidget(desk);
    m_controls->setObjectName(QStringLiteral("widget"));
    auto *controls = new QGridLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    auto *servoBox = new QGroupBox(tr("伺服ON/OFF操作"), m_controls);
    servoBox->setObjectName(QStringLiteral("groupBox_ServoState"));
    auto *servoLayout = new QHBoxLayout(servoBox);
    m_servo = new QToolButton(servoBox);
    m_servo->setObjectName(QStringLiteral("toolButton_ServoState"));
    m_servo->setText(tr("伺服使能开关"));
    m_servo->setCheckable(true);
    m_servo->setMinimumSize(100, 30);
    servoLayout->addWidget(m_servo);
    controls->addWidget(servoBox, 0, 0);
    auto *tuneBox = new QGroupBox(tr("调整"), m_controls);
    tuneBox->setObjectName(QStringLiteral("groupBox_tunning"));
    auto *tuneLayout = new QHBoxLayout(tuneBox);
    m_tuning = new QToolButton(tuneBox);
    m_tuning->setObjectName(QStringLiteral("toolButton_tunning"));
    m_tuning->setText(tr("调谐开关"));
    m_tuning->setCheckable(true);
    m_tuning->setMinimumSize(100, 30);
    tuneLayout->addWidget(m_tuning);
    controls->addWidget(tuneBox, 1, 0);
    deskGrid->addWidget(m_controls, 0, 1);
    deskGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    layout->addWidget(desk);
    layout->addStretch();

    auto *exitRow = new QHBoxLayout;
    exitRow->setContentsMargins(0, 0, 18, 0);
    exitRow->addStretch();
    m_exit = new QPushButton(tr("退出任务"), m_widget);
    m_exit->setObjectName(QStringLiteral("pushButton_exit"));
    m_exit->setMinimumSize(100, 30);
    exitRow->addWidget(m_exit);
    layout->addLayout(exitRow);

    if (taskId == 21) {
        m_controls->show();
        // The action has no parent and is therefore deleted in the destructor.
        m_switch = new QAction(tr("调谐开关"));
        m_switch->setCheckable(true);
        m_servo->setDefaultAction(m_switch);
        // The signal triggered comes from a user's action and not from setChecked, so clearing the
        // switch after a stop sends no commands.
        connect(m_switch, &QAction::triggered, this, &AATAxisFunc::onSwitch);
    } else {
        m_controls->hide();
    }
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (task())
            task()->stopTask(this->axis);
    });
    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &AATAxisFunc::slot_taskStateChanged);
    showStep(0);
    applyButtonTheme(currentTheme());
}

AATAxisFunc::~AATAxisFunc()
{
    if (m_switch)
        m_switch->deleteLater();
}

// Maps a progress code to the index of its step label, for example 80 and 81 to 3, the inertia
// step, and 17 or 49 to 7, the error step. An unlisted code gives -1, which showStep ignores, so
// the last highlight stays.
int AATAxisFunc::stepOfProgress(int progress)
{
    switch (progress) {
    case 17:
    case 33:
    case 34:
    case 49:
        return 7;
    case 65:
        return 2;
    case 80:
    case 81:
        return 3;
    case 96:
        return 4;
    case 128:
        return 5;
    default:
        return -1;
    }
}

bool AATAxisFunc::visible() const
{
    return m_widget && m_widget->isVisible();
}

void AATAxisFunc::showStep(int step)
{
    if (step < 0)
        return;
    // Kept so that applyOption can draw the same highlight again after a theme change.
    m_step = step;
    showState(m_steps, step);
}

void AATAxisFunc::applyButtonTheme(const QString &theme)
{
    const QString tool = themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 5);
    m_servo->setStyleSheet(tool);
    m_tuning->setStyleSheet(tool);
    m_exit->setStyleSheet(themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5));
}

void AATAxisFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    adaptLabels(m_steps);
    applyButtonTheme(currentTheme());
    showStep(m_step);
}

void AATAxisFunc::onSwitch(bool on)
{
    if (!task())
        return;
    // Switching on pushes command 1 and then 3; switching off pushes 2 before the task is stopped.
    // Results of types 1, 2 and 3 report the servo start, the servo stop and the tuning start.
    if (on) {
        task()->pushCommand(axis, 1, 0);
        task()->pushCommand(axis, 3, 0);
    } else {
        task()->pushCommand(axis, 2, 0);
        task()->stopTask(axis);
    }
}

void AATAxisFunc::slot_appTimeout(int ms)
{
    // A hidden page takes nothing, so its results stay with the task. The divider is not asked
    // either while the page is hidden.
    if (!visible() || !timeDivider->isDue(ms))
        return;
    applyResults();
}

void AATAxisFunc::applyResults()
{
    // Also called by handleState without the divider, so results can be applied between two due
    // ticks.
    for (const S_TaskMsg &msg : takeResults()) {
        switch (msg.type) {
        case 0: {
            bool ok = false;
            const S_AATStatus st = m_aat ? m_aat->getAATStatus(axis, &ok) : S_AATStatus();
            // Without a readable status the labels keep their texts; this message is used up all
            // the same.
            if (!ok)
                break;
            const QStringList texts = {st.inertiaText, st.modeText, st.mechanismText, st.distanceText, st.rotationText};
            for (int i = 0; i < m_config.size(); ++i)
                m_config.at(i)->setText(texts.at(i));
            break;
        }
        case 1:
            if (msg.value.toBool())
                m_servo->setChecked(true);
            else
                information(tr("错误"), tr("伺服启动失败！"));
            break;
        case 2:
            if (msg.value.toBool())
                m_servo->setChecked(false);
            else
                information(tr("错误"), tr("伺服停止失败！"));
            break;
        case 3:
            if (!msg.value.toBool())
                information(tr("错误"), tr("调谐启动失败!"));
            break;
        case 4:
            showStep(stepOfProgress(int(msg.value.toUInt())));
            break;
        default:
            break;
        }
    }
}

void AATAxisFunc::slot_taskStateChanged(int axis, int, int state)
{
    if (axis != this->axis)
        return;
    // A stopped task leaves the switch off for the next run, shown or not.
    if (state == 0 && m_switch)
        m_switch->setChecked(false);
    if (!visible())
        return;
    // A box or the result dialog of an earlier state is open: handled once it closes.
    if (m_inState) {
        m_statePending = true;
        return;
    }
    m_inState = true;
    // If a state arrives while the error box is open, it only sets the flag, and the loop runs
    // once more after the box closes. Several arrivals lead to one more pass, which is enough
    // because handleState reads the status afresh instead of using the signal's state.
    do {
        m_statePending = false;
        handleState();
    } while (m_statePending && visible());
    m_inState = false;
}

void AATAxisFunc::handleState()
{
    bool ok = false;
    const S_AATStatus st = m_aat ? m_aat->getAATStatus(axis, &ok) : S_AATStatus();
    // The retry passes -1 as state: it differs from 0, so the switch is left alone. With this as
    // context, the timer does not fire into a deleted page.
    if (!ok) {
        // The run step still holds the axis (a read after it announced the state), and no
        // second announcement comes while the state stays: look again shortly.
        if (m_aat)
            QTimer::singleShot(20, this, [this] { slot_taskStateChanged(axis, -1, -1); });
        return;
    }
    switch (st.state) {
    case 0:
    case 1:
        showStep(0);
        break;
    case 2:
        showStep(1);
        break;
    case 3:
        // While the run is in state 3 the progress code picks the step; an unknown code keeps the
        // current one.
        showStep(stepOfProgress(st.progress));
        break;
    case 4:
        // The progress read before the end is shown first: the end's highlight is the last.
        applyResults();
        showStep(6);
        // Opened last, since it holds up this call until it closes and the finished step should
        // already be lit behind it.
        guarded([this] { return task()->uiSaveRunResult(axis); });
        break;
    case 5: {
        // A progress code without a prefix opens no box. The error step is not lit here but
        // through the progress results.
        const QString prefix = AATTexts::failurePrefix(st.progress);
        if (!prefix.isEmpty())
            information(tr("错误"), prefix + st.errorText);
        break;
    }
    default:
        break;
    }
}
