/*
 * Builds the page for a run that injects a signal into the drive, and shows the frequencies and
 * the notch filter choice that come back. Clicks become numbered commands through push();
 * slot_stateChanged() follows the task's state and enables the buttons, while slot_appTimeout()
 * takes the results and writes them into the fields. The two numberings are separate: 2 is the
 * amplitude both ways, but command 5 starts the run and result 5 reports its end. The amplitude
 * passes through m_fields in both directions, so a start without a value can be refused.
 */
#include "functions/tuning/pages/vib/EasyFFTFunc.h"

#include "functions/tuning/pages/vib/VibPageWidgets.h"

#include "app/api/Theme.h"
#include "device/widgets/FormFields.h"
#include "tasks/core/BaseTaskObj.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
using vibpage::button;
using vibpage::label;

// Works for any widget class that can be built from a parent alone; the common minimum height
// keeps the rows of the form even.
template <class W> W *editor(const QString &name, QWidget *parent)
{
    auto *w = new W(parent);
    w->setObjectName(name);
    w->setMinimumHeight(30);
    return w;
}

// For values that only the task supplies: the user can select and copy the text but not change it.
QLineEdit *field(const QString &name, QWidget *parent)
{
    QLineEdit *e = editor<QLineEdit>(name, parent);
    e->setReadOnly(true);
    return e;
}

// The light green of "伺服已使能": the theme's text where it reads on it (the light themes),
// else a dark one.
QString servoOnStyle(const QString &theme)
{
    // The same colour is written out again in both style strings below, so a change here has to be
    // made there too, or the text is chosen for a different background.
    const QColor fill(154, 255, 154);
    const QColor text = themeTextOn(fill, theme);
    // When the theme's own text colour is the one chosen, the style names no colour and the label
    // keeps the one it has. Otherwise text.name() puts a "#rrggbb" value into the style.
    if (text == themeColor(theme, 20))
        return QStringLiteral("QLabel{background-color:rgb(154,255,154);}");
    return QStringLiteral("QLabel{background-color:rgb(154,255,154);color:%1;}").arg(text.name());
}
} // namespace

// The last steps rely on the earlier ones: slot_stateChanged() needs m_fields, the state labels
// and both operating buttons. It is given the task's present state, with a negative value raised
// to 0, so -1 or a missing task both start the page as not started.
EasyFFTFunc::EasyFFTFunc(uint8_t axis, ZKTW::IFunction *owner) : TuningPageBase(axis, owner, 26)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("EasyFFTFunc"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    m_widget->resize(434, 564);
    auto *grid = new QGridLayout(m_widget);
    grid->setObjectName(QStringLiteral("gridLayout_6"));

    auto *stateBox = new QGroupBox(tr("任务状态"), m_widget);
    stateBox->setObjectName(QStringLiteral("groupBox_4"));
    auto *stateGrid = new QGridLayout(stateBox);
    // The position in this list is the state number: 0 not started, 1 waiting, 2 servo enabled, 3
    // running. slot_stateChanged() tests the same numbers, so the order must stay in step with it.
    const QList<QPair<QString, QString>> steps = {{QStringLiteral("label_state_off"), tr("未启动")},
                                                  {QStringLiteral("label_state_wait"), tr("等待执行")},
                                                  {QStringLiteral("label_state_servoon"), tr("伺服使能")},
                                                  {QStringLiteral("label_state_running"), tr("正在执行")}};
    for (int s = 0; s < steps.size(); ++s) {
        QLabel *l = label(steps.at(s).first, steps.at(s).second, stateBox);
        l->setAlignment(Qt::AlignCenter);
        stateGrid->addWidget(l, s, 0);
        m_states.insert(s, l);
    }
    // The four labels fill rows 0 to 3, so the empty row 4 takes the spare height and keeps them
    // together at the top.
    stateGrid->setRowStretch(4, 1);
    // Spans three rows, to stand beside the servo, operating and result boxes stacked in column 1.
    grid->addWidget(stateBox, 0, 0, 3, 1);

    auto *servoBox = new QGroupBox(tr("伺服失能开关"), m_widget);
    servoBox->setObjectName(QStringLiteral("groupBox"));
    auto *servoGrid = new QGridLayout(servoBox);
    m_servoState = label(QStringLiteral("label_servoState"), tr("伺服使能:"), servoBox);
    m_servoSwitch = button(QStringLiteral("pushButton_servoSwitch"), tr("伺服使能开关"), servoBox);
    servoGrid->addWidget(m_servoState, 0, 0);
    servoGrid->addWidget(m_servoSwitch, 0, 1);
    grid->addWidget(servoBox, 0, 1);

    auto *opBox = new QGroupBox(tr("操作台"), m_widget);
    opBox->setObjectName(QStringLiteral("groupBox_2"));
    auto *opGrid = new QGridLayout(opBox);
    auto *fields = new QGridLayout;
    m_amplitude = editor<QSpinBox>(QStringLiteral("spinBox_amplitude"), opBox);
    m_direction = editor<QComboBox>(QStringLiteral("comboBox_direction"), opBox);
    m_beginFreq = field(QStringLiteral("lineEdit_beginFreq"), opBox);
    m_tailFreq = field(QStringLiteral("lineEdit_tailFreq"), opBox);
    fields->addWidget(label(QStringLiteral("label_3"), tr("注入信号幅值："), opBox), 0, 0);
    fields->addWidget(m_amplitude, 0, 1);
    fields->addWidget(label(QStringLiteral("label_4"), tr("运行方向："), opBox), 1, 0);
    fields->addWidget(m_direction, 1, 1);
    fields->addWidget(label(QStringLiteral("label"), tr("起始频率："), opBox), 2, 0);
    fields->addWidget(m_beginFreq, 2, 1);
    fields->addWidget(label(QStringLiteral("label_9"), tr("终止频率："), opBox), 3, 0);
    fields->addWidget(m_tailFreq, 3, 1);
    opGrid->addLayout(fields, 0, 0, 1, 2);
    m_exe = button(QStringLiteral("pushButton_exe"), tr("启动"), opBox);
    opGrid->setColumnStretch(0, 1);
    opGrid->addWidget(m_exe, 1, 1);
    grid->addWidget(opBox, 1, 1);

    auto *resultBox = new QGroupBox(tr("测量结果"), m_widget);
    resultBox->setObjectName(QStringLiteral("groupBox_3"));
    auto *resultGrid = new QGridLayout(resultBox);
    m_resonance = field(QStringLiteral("lineEdit_resonanceFreq"), resultBox);
    m_optimal = field(QStringLiteral("lineEdit_OptimalFreq"), resultBox);
    m_filter = field(QStringLiteral("lineEdit_FilterSelect"), resultBox);
    // Room for the longest filter text.
    m_filter->setMinimumWidth(m_filter->fontMetrics().horizontalAdvance(QStringLiteral("No Notch filters set")) + 24);
    resultGrid->addWidget(label(QStringLiteral("label_2"), tr("检测相应频率："), resultBox), 0, 0);
    resultGrid->addWidget(m_resonance, 0, 1);
    resultGrid->addWidget(label(QStringLiteral("label_7"), QStringLiteral("[Hz]"), resultBox), 0, 2);
    resultGrid->addWidget(label(QStringLiteral("label_5"), tr("最佳陷波器器频率："), resultBox), 1, 0);
    resultGrid->addWidget(m_optimal, 1, 1);
    resultGrid->addWidget(label(QStringLiteral("label_8"), QStringLiteral("[Hz]"), resultBox), 1, 2);
    resultGrid->addWidget(label(QStringLiteral("label_6"), tr("陷波器选择："), resultBox), 2, 0);
    resultGrid->addWidget(m_filter, 2, 1);
    grid->addWidget(resultBox, 2, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);

    auto *exitRow = new QHBoxLayout;
    exitRow->setObjectName(QStringLiteral("horizontalLayout"));
    exitRow->setContentsMargins(0, 0, 9, 0);
    m_exit = button(QStringLiteral("pushButton_exit"), tr("退出任务"), m_widget);
    exitRow->addStretch();
    exitRow->addWidget(m_exit);
    grid->addLayout(exitRow, 4, 0, 1, 3);

    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &EasyFFTFunc::slot_stateChanged);
    // The range also bounds what is sent: 300 fits well within the 16 bits kept when the run is
    // started.
    m_amplitude->setRange(1, 300);
    // The amplitude the drive holds (Pn456, read at the start) goes back as it is unless edited.
    m_fields = new FormFields(this);
    m_fields->add(m_amplitude, tr("注入信号幅值："));
    // The item's data, not its text, is what the start button sends, so translating the texts or
    // changing their order does not alter the meaning. Forward, the first item, is selected at the
    // beginning.
    m_direction->addItem(tr("正转"), true);
    m_direction->addItem(tr("反转"), false);
    // Command 0 carries no wanted state. The page learns the outcome from result 1, which sets the
    // servo label, and from the task's state.
    connect(m_servoSwitch, &QPushButton::clicked, this, [this] { push(0); });
    connect(m_exe, &QPushButton::clicked, this, [this] {
        // With no amplitude held, the run is refused before any command is sent, and the box names
        // the missing field.
        const std::optional<quint32> amplitude = m_fields->value(m_amplitude);
        if (!amplitude) {
            critical(tr("错误发生"), FormFields::refusalText(m_fields->missing()));
            return;
        }
        // The amplitude goes ahead of command 5, so the task has it before the run starts. Command
        // 5 carries the direction, true for forward and false for reverse.
        push(2, *amplitude & 0xFFFF);
        push(5, m_direction->currentData().toBool());
    });
    // Leaving only asks the task to stop on this axis; the page itself is not closed here.
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (task())
            task()->stopTask(this->axis);
    });
    // The buttons follow the task's state from the start: a start that fails sends no state,
    // and they stay as they were before it.
    slot_stateChanged(this->axis, 26, task() ? qMax(0, task()->getState(this->axis)) : 0);
    applyButtonTheme(currentTheme());
}

// The common way out for commands, bound to the page's own axis. Without a task the command is
// dropped silently.
void EasyFFTFunc::push(int type, const QVariant &value)
{
    if (task())
        task()->pushCommand(axis, type, value);
}

void EasyFFTFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    applyButtonTheme(currentTheme());
    adaptLabels(m_states);
    // The style sheet doubles as the record of the servo's state: result 1 sets it when the servo
    // is on and empties it when off. Only a label that shows the servo as on needs its colours
    // worked out again for the new theme.
    if (!m_servoState->styleSheet().isEmpty())
        m_servoState->setStyleSheet(servoOnStyle(currentTheme()));
}

void EasyFFTFunc::slot_appTimeout(int)
{
    // A box's wait may see the project close: then this page is gone.
    const QPointer<EasyFFTFunc> self(this);
    // The page is checked before each result, because a box opened for the previous one, such as 5
    // or 10, may have lasted longer than the page.
    for (const S_TaskMsg &msg : takeResults()) {
        if (!self)
            return;
        switch (msg.type) {
        case 1:
            // Text and style change together, since applyOption() later reads an empty style as
            // "servo not enabled".
            if (msg.value.toBool()) {
                m_servoState->setText(tr("伺服已使能"));
                m_servoState->setStyleSheet(servoOnStyle(currentTheme()));
            } else {
                m_servoState->setText(tr("伺服未使能"));
                m_servoState->setStyleSheet(QString());
            }
            break;
        case 2:
            // Filled through m_fields rather than directly, so that the start button finds a value
            // there.
            m_fields->fill(m_amplitude, msg.value.toUInt());
            break;
        case 3:
            m_beginFreq->setText(QString::number(msg.value.toUInt()));
            break;
        case 4:
            m_tailFreq->setText(QString::number(msg.value.toUInt()));
            break;
        case 5:
            // The user is told that the run has ended before the task is asked to save its result.
            information(tr("完成"), tr("执行结束!"));
            if (task())
                guarded([this] { return task()->uiSaveRunResult(axis); });
            break;
        case 6:
            // Results 6 to 8 arrive as ready text and are shown unchanged, so a filter choice can
            // be words as well as a number.
            m_resonance->setText(msg.value.toString());
            break;
        case 7:
            m_optimal->setText(msg.value.toString());
            break;
        case 8:
            m_filter->setText(msg.value.toString());
            break;
        case 10:
            information(tr("错误发生"), msg.value.toString());
            break;
        default:
            break;
        }
    }
}

// Signals for another axis are ignored. State 3 has no branch of its own: the label moves on,
// while the buttons keep what the state before it set, both enabled when coming from state 2.
void EasyFFTFunc::slot_stateChanged(int axis, int, int state)
{
    if (axis != this->axis)
        return;
    showState(m_states, state);
    if (state == 0) {
        // The next run brings the drive's value again.
        m_fields->forgetAll(true);
        m_servoSwitch->setEnabled(false);
        m_exe->setEnabled(false);
    } else if (state == 1) {
        // While waiting, only the servo switch works; starting becomes possible in state 2, once
        // the servo is enabled.
        m_servoSwitch->setEnabled(true);
        m_exe->setEnabled(false);
    } else if (state == 2) {
        m_servoSwitch->setEnabled(true);
        m_exe->setEnabled(true);
    }
}

// Called at the end of the constructor and again on a theme change; the three buttons must already
// exist, as the loop dereferences them.
void EasyFFTFunc::applyButtonTheme(const QString &theme)
{
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_servoSwitch, m_exe, m_exit})
        b->setStyleSheet(style);
}
