/*
 * Builds and drives the one-parameter tuning page of one axis. State changes of the task arrive
 * through slot_taskStateChanged(), which queues them for handleState(); results are taken in
 * slot_appTimeout(), and user commands go back through pushCommand(). The displayed status and
 * configuration come from a copy that the task hands out, and a copy that could not be taken is
 * tried again after a short delay. The constructor creates all widgets before its first show
 * calls, because those use the lists and buttons filled there.
 */
#include "functions/tuning/pages/onetune/OneParamTunningWin.h"

#include "app/api/Theme.h"
#include "device/functions/TimeDivider.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/tuning/pages/onetune/OneParamStatusTexts.h"
#include "tasks/tuning/onetune/OneTunningTask.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Both level editors get this range. The "[1-2000]" labels beside them are separate texts and have
// to change with it.
constexpr int kLevelMin = 1, kLevelMax = 2000;
constexpr uint kLevel1Register = 0x051, kLevel2Register = 0x052;
} // namespace

// m_one is null when task() is null or of another class, so statusCopy() checks it. Commands go
// through task() instead and need no OneTunningTask.
OneParamTunningWin::OneParamTunningWin(uint8_t axis, ZKTW::IFunction *owner)
    : TuningPageBase(axis, owner, 23), m_one(qobject_cast<OneTunningTask *>(task()))
{
    timeDivider->setPeriod(kPeriodMs);
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("OneParamTunningWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    m_widget->resize(707, 803);
    auto *top = new QVBoxLayout(m_widget);
    top->setObjectName(QStringLiteral("verticalLayout_6"));
    top->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_4"));
    row->setSpacing(20);
    top->addLayout(row);
    top->addItem(new QSpacerItem(20, 9, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *stateBox = new QGroupBox(tr("状态机"), m_widget);
    stateBox->setObjectName(QStringLiteral("groupBox_3"));
    stateBox->setMinimumWidth(200);
    auto *stateOuter = new QVBoxLayout(stateBox);
    auto *stateLayout = new QVBoxLayout;
    stateLayout->setObjectName(QStringLiteral("verticalLayout_state"));
    stateOuter->addLayout(stateLayout);
    // The position in this list is the task state: showStep(3) refers to the fourth text. A new
    // step must be inserted where its state number falls, since the loop uses the index as the key
    // in m_steps.
    const QStringList steps = {tr("任务未启动"), tr("等待开始"), tr("振动检出中"), tr("增益配置中"), tr("调谐完成")};
    for (int k = 0; k < steps.size(); ++k) {
        auto *l = new QLabel(steps.at(k), stateBox);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumSize(185, 50);
        stateLayout->addWidget(l);
        m_steps.insert(k, l);
    }
    // One line each, the column as wide as the longest state: a wrapped label's second line is
    // not counted in the page's minimum height, and a short dock would squeeze it.
    for (int k = 0; k < 5; ++k) {
        // The "1" is a placeholder, replaced at the end of the constructor by the lines for code
        // 0. The labels are kept in the order in which statusLines() returns its texts.
        auto *l = new QLabel(QStringLiteral("1"), stateBox);
        stateLayout->addWidget(l);
        m_status.append(l);
    }
    row->addWidget(stateBox);

    auto *right = new QVBoxLayout;
    right->setSpacing(20);
    row->addLayout(right);
    auto *configBox = new QGroupBox(tr("功能配置"), m_widget);
    configBox->setObjectName(QStringLiteral("groupBox_2"));
    // Its height from its layout, which counts the five lines in every theme's font: a fixed
    // minimum below that would let the dock squeeze the tops of the characters away.
    configBox->setMinimumWidth(400);
    auto *configOuter = new QHBoxLayout(configBox);
    auto *configGrid = new QGridLayout;
    configGrid->setObjectName(QStringLiteral("gridLayout_config"));
    configOuter->addLayout(configGrid);
    // Rows show 1 to 5 until the first configuration arrives. showConfigTexts() indexes its list
    // of texts by the number of these labels, so a sixth row needs a sixth text there.
    for (int k = 0; k < 5; ++k) {
        auto *l = new QLabel(tr(QByteArray::number(k + 1).constData()), configBox);
        configGrid->addWidget(l, k, 0);
        m_config.append(l);
    }
    right->addWidget(configBox);

    auto *modeBox = new QGroupBox(tr("模块开关"), m_widget);
    modeBox->setObjectName(QStringLiteral("groupBox"));
    modeBox->setMinimumWidth(400);
    auto *modeGrid = new QGridLayout(modeBox);
    // Registers each button in m_buttons, the list that button() searches by object name and
    // applyButtonTheme() styles. A button made without this helper would get neither.
    const auto toolButton = [this](const char *name, const QString &text, QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setMinimumSize(100, 30);
        m_buttons.append(b);
        return b;
    };
    QToolButton *manualMode = toolButton("toolButton_manualMode", tr("手动调谐模式"), modeBox);
    QToolButton *autoMode = toolButton("toolButton_autoMode", tr("自动调谐模式"), modeBox);
    modeGrid->addWidget(manualMode, 0, 0);
    modeGrid->addWidget(autoMode, 0, 1);
    modeGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    right->addWidget(modeBox);

    auto *work = new QWidget(m_widget);
    work->setObjectName(QStringLiteral("widget"));
    auto *workLayout = new QVBoxLayout(work);
    workLayout->setContentsMargins(0, 0, 0, 0);
    m_manual = new QGroupBox(tr("手动操作台"), work);
    m_manual->setObjectName(QStringLiteral("groupBox_Manual"));
    m_manual->setMinimumSize(400, 230);
    auto *manualOuter = new QHBoxLayout(m_manual);
    auto *manualGrid = new QGridLayout;
    manualOuter->addLayout(manualGrid);
    QFont editorFont;
    editorFont.setPointSize(12);
    // Captures by reference, which is fine because the helper is called only inside the
    // constructor, while editorFont is alive.
    const auto spinBox = [&](const char *name) {
        auto *s = new QSpinBox(m_manual);
        s->setObjectName(QLatin1String(name));
        s->setMinimumSize(100, 30);
        s->setFont(editorFont);
        s->setRange(kLevelMin, kLevelMax);
        return s;
    };
    m_levelLabel = new QLabel(tr("SpatLevel"), m_manual);
    m_levelLabel->setObjectName(QStringLiteral("label_SpatLevel"));
    m_levelLabel->setMinimumWidth(80);
    m_level = spinBox("spinBox_SpatLevel");
    auto *levelLimit = new QLabel(tr("[1-2000]"), m_manual);
    levelLimit->setObjectName(QStringLiteral("limit_SpatLevel"));
    m_secondLabel = new QLabel(tr("FfSetting"), m_manual);
    m_secondLabel->setObjectName(QStringLiteral("label_FfSetting"));
    m_second = spinBox("spinBox_FfSetting");
    m_secondLimit = new QLabel(tr("[1-2000]"), m_manual);
    m_secondLimit->setObjectName(QStringLiteral("limit_FfSetting"));
    QToolButton *setParam = toolButton("toolButton_setParam", tr("写入"), m_manual);
    manualGrid->addWidget(m_levelLabel, 0, 1);
    manualGrid->addWidget(m_level, 0, 2);
    manualGrid->addWidget(levelLimit, 0, 3);
    manualGrid->addWidget(m_secondLabel, 1, 1);
    manualGrid->addWidget(m_second, 1, 2);
    manualGrid->addWidget(m_secondLimit, 1, 3);
    manualGrid->addWidget(setParam, 2, 3);
    manualGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);
    workLayout->addWidget(m_manual);
    m_auto = new QGroupBox(tr("自动操作台"), work);
    m_auto->setObjectName(QStringLiteral("groupBox_Auto"));
    m_auto->setMinimumSize(400, 230);
    auto *autoLayout = new QVBoxLayout(m_auto);
    autoLayout->setSpacing(6);
    auto *autoGrid = new QGridLayout;
    autoGrid->setHorizontalSpacing(6);
    QToolButton *autoBegin = toolButton("toolButton_AutoBegin", tr("手动振动检测"), m_auto);
    autoGrid->addWidget(autoBegin, 0, 0);
    autoGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    autoLayout->addLayout(autoGrid);
    autoLayout->addStretch();
    workLayout->addWidget(m_auto);
    right->addWidget(work);

    auto *exitRow = new QHBoxLayout;
    exitRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    exitRow->setContentsMargins(0, 0, 9, 0);
    exitRow->addStretch();
    QToolButton *exit = toolButton("toolButton_Exit", tr("退出任务"), m_widget);
    exitRow->addWidget(exit);
    top->addLayout(exitRow);

    connect(manualMode, &QToolButton::clicked, this, &OneParamTunningWin::showManualMode);
    // The automatic group looks the same in every tuning mode, so it is shown directly. The manual
    // button has to read the mode from the task first.
    connect(autoMode, &QToolButton::clicked, this, [this] { showTuningMode(3); });
    // The two levels follow Op 0x051 and 0x052 as the task reads them in its configuration: a
    // level goes back as the drive gave it unless the user edited it, also the hidden second.
    m_levels = new RegisterForm(this);
    // Without a servo model the two editors stay unbound, and the page is still built.
    if (DeviceModel *model = getDeviceModel(); model && model->servoModel) {
        m_levels->bind(m_level, model->servoModel->getRegisterCell(axis, RegArea_Op, kLevel1Register), tr("第一调谐值"));
        m_levels->bind(m_second, model->servoModel->getRegisterCell(axis, RegArea_Op, kLevel2Register), tr("第二调谐值"));
    }
    // Both levels are read before anything is sent, so one missing value refuses the whole write.
    // Commands 2 and 3 carry the levels and command 1 follows them: with 120 and 80 entered, the
    // pushes are (2, 120), (3, 80), (1, 0). Keep this order, so that the levels are handed over
    // ahead of command 1.
    connect(setParam, &QToolButton::clicked, this, [this] {
        if (!task())
            return;
        const std::optional<quint32> first = m_levels->value(m_level);
        const std::optional<quint32> second = m_levels->value(m_second);
        if (!first || !second) {
            critical(tr("错误"), FormFields::refusalText(m_levels->missing()));
            return;
        }
        task()->pushCommand(this->axis, 2, uint(*first));
        task()->pushCommand(this->axis, 3, uint(*second));
        task()->pushCommand(this->axis, 1, 0);
    });
    // Command 0 takes no input from the page; its value is a constant 0.
    connect(autoBegin, &QToolButton::clicked, this, [this] {
        if (task())
            task()->pushCommand(this->axis, 0, 0);
    });
    // The work groups are hidden at once, even without a task. The step display is not touched
    // here: it follows when the task reports its new state.
    connect(exit, &QToolButton::clicked, this, [this] {
        showTuningMode(0);
        if (task())
            task()->stopTask(this->axis);
    });
    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &OneParamTunningWin::slot_taskStateChanged);
    // Gives the status labels their first texts without asking the task: code 0 in each table.
    showStatusTexts(0, 0, 0, 0, 0);
    m_auto->hide();
    m_manual->hide();
    // State 0 leaves the editors and work buttons as they are; they are first switched by state 1,
    // 2, 3 or 4.
    showStep(0);
    // Has to come after the last toolButton() call, as only buttons already in m_buttons are
    // styled.
    applyButtonTheme(currentTheme());
    m_jat = new JatOfflineWin(axis, owner);
}

// The page owns m_jat, created at the end of the constructor, and deletes it here.
OneParamTunningWin::~OneParamTunningWin()
{
    delete m_jat;
}

// Returns null for an unknown name. showStep() uses the result without a check, so the names there
// and in the constructor must change together.
QToolButton *OneParamTunningWin::button(const char *name) const
{
    for (QToolButton *b : m_buttons)
        if (b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

// The result has the order of the arguments, stage 2 before stage 1. For (2, 1, 0, 0, 0) the first
// line says that stage 2 failed, the second that stage 1 is set, and the third that no vibration
// was detected. An unknown code gives an empty line in its place, so the list has five entries in
// any case.
QStringList OneParamTunningWin::statusLines(int stage2, int stage1, int detect, int aTypeEnd, int aTypeDetect)
{
    return {g_NotchStage2TextMap.value(stage2), g_NotchStage1TextMap.value(stage1), g_NotchDetectTextMap.value(detect),
            g_ATypeEndTextMap.value(aTypeEnd), g_ATypeDetectTextMap.value(aTypeDetect)};
}

void OneParamTunningWin::showStatusTexts(int stage2, int stage1, int detect, int aTypeEnd, int aTypeDetect)
{
    // The loop runs over the labels and indexes the lines, so there must be at least as many lines
    // as labels.
    const QStringList lines = statusLines(stage2, stage1, detect, aTypeEnd, aTypeDetect);
    for (int i = 0; i < m_status.size(); ++i)
        m_status.at(i)->setText(lines.at(i));
}

// Returns true only when st holds a fresh copy; callers leave their labels alone otherwise. On a
// failed copy the caller passes itself as `again` and is run from its start after 20 ms, which
// repeats until a copy succeeds. Without a task it returns false and plans no retry. The timer is
// bound to this object, so it does not fire into a deleted page.
bool OneParamTunningWin::statusCopy(S_OneTunningStatus &st, void (OneParamTunningWin::*again)())
{
    bool ok = false;
    if (m_one)
        st = m_one->getTunningStatus(axis, &ok);
    // The run step holds the axis past the copy's short wait: what is shown stays and is
    // taken again shortly, never replaced by an empty copy.
    if (!ok && m_one)
        QTimer::singleShot(20, this, again);
    return ok;
}

// Called on each state change of the axis. All five codes come from one copy, and they are passed
// with stage 2 first, as showStatusTexts() expects.
void OneParamTunningWin::showTaskStatus()
{
    S_OneTunningStatus st;
    if (statusCopy(st, &OneParamTunningWin::showTaskStatus))
        showStatusTexts(st.notchStage2, st.notchStage1, st.notchDetect, st.typeAResult, st.typeADetect);
}

// Called when a result of type 4 arrives. The texts are finished strings from the task, listed in
// the order of the rows in the configuration box.
void OneParamTunningWin::showConfigTexts()
{
    S_OneTunningStatus st;
    if (!statusCopy(st, &OneParamTunningWin::showConfigTexts))
        return;
    const QStringList texts = {st.modeText, st.op95Text, st.pn408Text, st.gainText, st.controlText};
    for (int i = 0; i < m_config.size(); ++i)
        m_config.at(i)->setText(texts.at(i));
}

// Tuning mode 1 works with one level; every other mode gets the two-level layout. If the copy
// fails, the whole method runs again later, so the user's click is not lost.
void OneParamTunningWin::showManualMode()
{
    S_OneTunningStatus st;
    if (statusCopy(st, &OneParamTunningWin::showManualMode))
        showTuningMode(st.tuningMode == 1 ? 1 : 2);
}

// The editors and the two work buttons are usable in states 1 and 4 and locked in 2 and 3. Any
// other state leaves them unchanged: after 3 and then 0 they stay locked until 1 or 4 arrives.
void OneParamTunningWin::showStep(int state)
{
    // Remembered so that applyOption() can show the same step again after a theme change.
    m_step = state;
    showState(m_steps, state);
    if (state == 1 || state == 4 || state == 2 || state == 3) {
        const bool enabled = state == 1 || state == 4;
        m_level->setEnabled(enabled);
        m_second->setEnabled(enabled);
        button("toolButton_AutoBegin")->setEnabled(enabled);
        button("toolButton_setParam")->setEnabled(enabled);
    }
}

// 0 hides both groups, 1 shows the manual group with one level, 2 with two, and 3 shows the
// automatic group. Other values change nothing. Mode 1 only hides the second editor, which keeps
// its value and is still sent with a write.
void OneParamTunningWin::showTuningMode(int mode)
{
    switch (mode) {
    case 0:
        m_auto->hide();
        m_manual->hide();
        break;
    case 1:
        m_auto->hide();
        m_manual->show();
        m_levelLabel->setText(tr("调谐值"));
        m_secondLabel->clear();
        m_secondLabel->hide();
        m_second->hide();
        m_secondLimit->hide();
        break;
    case 2:
        m_auto->hide();
        m_manual->show();
        m_levelLabel->setText(tr("前馈值(FF)"));
        m_secondLabel->setText(tr("反馈值(FB)"));
        m_secondLabel->show();
        m_second->show();
        m_secondLimit->show();
        break;
    case 3:
        m_auto->show();
        m_manual->hide();
        break;
    default:
        break;
    }
}

void OneParamTunningWin::applyButtonTheme(const QString &theme)
{
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 5);
    for (QToolButton *b : m_buttons)
        b->setStyleSheet(style);
}

// Reacts to the application's options only. showState() comes last, with the remembered step, so
// that the current step is shown again once the labels have been adapted.
void OneParamTunningWin::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    applyButtonTheme(currentTheme());
    adaptLabels(m_steps);
    showState(m_steps, m_step);
}

// Types 0, 1 and 5 carry a success flag, and a box appears only when it is false. Type 4 just
// triggers a new read of the configuration. Other types are taken from the queue and dropped.
void OneParamTunningWin::slot_appTimeout(int ms)
{
    if (!m_widget || !timeDivider->isDue(ms))
        return;
    // takeResults() is evaluated once, before the first pass, so results that arrive while a box
    // is open wait for a later tick.
    for (const S_TaskMsg &msg : takeResults()) {
        switch (msg.type) {
        case 0:
            if (!msg.value.toBool())
                information(tr("错误"), tr("自动调谐启动失败!"));
            break;
        case 1:
            if (!msg.value.toBool())
                information(tr("错误"), tr("手动调谐启动失败!"));
            break;
        case 5:
            if (!msg.value.toBool())
                information(tr("错误"), tr("调谐失败!"));
            break;
        case 4:
            showConfigTexts();
            break;
        default:
            break;
        }
    }
}

// Keeps state changes in order although handling one may open a dialog that lets further signals
// in. If 4 opens its dialog and 0 and 1 arrive meanwhile, the nested calls only append them and
// return; the outer loop handles 0, then 1, after the dialog closes. Calling handleState()
// directly would show a newer state while the older one is still being handled.
void OneParamTunningWin::slot_taskStateChanged(int axis, int, int state)
{
    if (axis != this->axis)
        return;
    // A result dialog or box of an earlier state is open: handled in order once it closes.
    m_pendingStates.append(state);
    if (m_inState)
        return;
    m_inState = true;
    while (!m_pendingStates.isEmpty())
        handleState(m_pendingStates.takeFirst());
    m_inState = false;
}

// The step and status are updated before the result is saved, so the page already shows the
// finished state while a dialog of the save is open.
void OneParamTunningWin::handleState(int state)
{
    showStep(state);
    showTaskStatus();
    // The run's entries went out with it: the next run starts from the levels the drive holds.
    if (state == 0)
        m_levels->forgetAll(true);
    // The level editors follow their registers (m_levels), read with the configuration.
    if (state == 4 && task()) {
        guarded([this] { return task()->uiSaveRunResult(axis); });
    }
}

JatOfflineWin::JatOfflineWin(uint8_t axis, ZKTW::IFunction *owner) : BaseAxisFunc(axis, owner, 300)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("JatOfflineWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    m_widget->resize(400, 300);
    auto *layout = new QVBoxLayout(m_widget);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *label = new QLabel(tr("JatOffline"), m_widget);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
}

JatOfflineWin::~JatOfflineWin()
{
    // The widget is created without a parent, so it is deleted here. The QPointer turns null if
    // something else has deleted it already, and deleting null does nothing.
    delete m_widget.data();
}
