/*
 * Builds the page that shows a measured vibration frequency and sends a chosen one to the task.
 * Data comes in on the tick, where results fill the read-only measurement field or open an error
 * box. The user copies the measurement into the spin box or types a value, and the apply button
 * pushes it as two commands. State signals of the task move the highlight among the three labels
 * and switch the apply button on or off.
 */
#include "functions/tuning/pages/VibMFCWin.h"

#include "app/api/Theme.h"
#include "device/widgets/FormFields.h"
#include "tasks/core/BaseTaskObj.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}
} // namespace

VibMFCWin::VibMFCWin(uint8_t axis, ZKTW::IFunction *owner) : TuningPageBase(axis, owner, 25)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("VibMFCWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(m_widget);

    auto *stateBox = new QGroupBox(tr("任务状态机"), m_widget);
    stateBox->setObjectName(QStringLiteral("groupBox"));
    auto *stateLayout = new QVBoxLayout(stateBox);
    // The keys are the task's state numbers: showState highlights the label whose key equals the
    // state, so key and text must stay paired.
    m_states.insert(0, label(QStringLiteral("label_OFF"), tr("未启动"), stateBox));
    m_states.insert(1, label(QStringLiteral("label_WaitExe"), tr("等待配置"), stateBox));
    m_states.insert(2, label(QStringLiteral("label_Runing"), tr("等待生效配置"), stateBox));
    for (QLabel *l : qAsConst(m_states)) {
        l->setAlignment(Qt::AlignCenter);
        stateLayout->addWidget(l);
    }
    layout->addWidget(stateBox);

    auto *measureBox = new QGroupBox(tr("残留震荡频率监视"), m_widget);
    measureBox->setObjectName(QStringLiteral("groupBox_3"));
    auto *measureLayout = new QGridLayout(measureBox);
    m_measured = new QLineEdit(measureBox);
    m_measured->setObjectName(QStringLiteral("lineEdit_oriFreq"));
    m_measured->setReadOnly(true);
    m_take = new QToolButton(measureBox);
    m_take->setObjectName(QStringLiteral("toolButton_write"));
    m_take->setText(tr("写入MFC频率"));
    measureLayout->addWidget(label(QStringLiteral("label_4"), tr("残留震荡频率："), measureBox), 0, 0);
    measureLayout->addWidget(m_measured, 0, 1);
    measureLayout->addWidget(label(QStringLiteral("label"), QStringLiteral("[0.1HZ]"), measureBox), 0, 2);
    measureLayout->addWidget(m_take, 1, 1);
    layout->addWidget(measureBox);

    auto *setBox = new QGroupBox(tr("MFC频率设置"), m_widget);
    setBox->setObjectName(QStringLiteral("groupBox_2"));
    auto *setLayout = new QGridLayout(setBox);
    m_freq = new QSpinBox(setBox);
    m_freq->setObjectName(QStringLiteral("spinBox_freqSet"));
    // The unit is 0.1 Hz, so 10 to 2500 stands for 1.0 to 250.0 Hz.
    m_freq->setRange(10, 2500);
    m_apply = new QPushButton(tr("生效配置"), setBox);
    m_apply->setObjectName(QStringLiteral("pushButton_set"));
    setLayout->addWidget(label(QStringLiteral("label_5"), tr("MFC频率:"), setBox), 0, 0);
    setLayout->addWidget(m_freq, 0, 1);
    setLayout->addWidget(label(QStringLiteral("label_2"), QStringLiteral("[0.1HZ]"), setBox), 0, 2);
    setLayout->addWidget(m_apply, 1, 1);
    layout->addWidget(setBox);
    layout->addStretch();

    auto *exitRow = new QHBoxLayout;
    m_exit = new QPushButton(tr("退出任务"), m_widget);
    m_exit->setObjectName(QStringLiteral("pushButton_exit"));
    exitRow->addStretch();
    exitRow->addWidget(m_exit);
    layout->addLayout(exitRow);

    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &VibMFCWin::slot_stateChanged, Qt::UniqueConnection);
    // The cap keeps the conversion to int from overflowing; the box then clamps to its own range.
    // A text of 4000000000 becomes 100000 and then 2500, where a bare cast would turn negative and
    // end at 10. Empty text converts to 0 and also ends at 10.
    connect(m_take, &QToolButton::clicked, this, [this] { m_freq->setValue(int(qMin(m_measured->text().toUInt(), 100000u))); });
    // The frequency is the user's (typed or taken from the measurement), never the placeholder.
    m_fields = new FormFields(this);
    m_fields->add(m_freq, tr("MFC频率:"));
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!task())
            return;
        // The form fields answer without a value until the frequency counts as entered, so the
        // box's starting number is never sent.
        const std::optional<quint32> freq = m_fields->value(m_freq);
        if (!freq) {
            // The box is the user's to fill (typed or taken from the measurement).
            critical(tr("错误"), tr("请先输入MFC频率!"));
            return;
        }
        // The frequency goes first, as the argument of command 2, and command 0 follows without
        // one. A box showing 125, that is 12.5 Hz, pushes command 2 with 125 and then command 0;
        // swapped, command 0 would be pushed ahead of its frequency.
        task()->pushCommand(this->axis, 2, int(*freq));
        task()->pushCommand(this->axis, 0);
    });
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (!task())
            return;
        task()->stopTask(this->axis);
        // The dialog belongs to the run just stopped; results that arrive while it is open stay
        // queued.
        guarded([this] { return task()->uiSaveRunResult(this->axis); });
    });
    setTheme(currentTheme());
}

void VibMFCWin::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    setTheme(currentTheme());
    adaptLabels(m_states);
}

void VibMFCWin::slot_appTimeout(int)
{
    // Type 1 carries the measured frequency as a number and type 4 an error text. Results of other
    // types are taken from the task as well, but show nothing here.
    for (const S_TaskMsg &msg : takeResults()) {
        if (msg.type == 1)
            m_measured->setText(QString::number(msg.value.toUInt()));
        else if (msg.type == 4)
            critical(tr("错误"), msg.value.toString());
    }
}

void VibMFCWin::slot_stateChanged(int axis, int, int state)
{
    // One task serves several axes and its signal reaches the page of each, so states of other
    // axes are dropped.
    if (axis != this->axis)
        return;
    showState(m_states, state);
    // State 2 blocks a second apply while the first is pending, and state 1 allows it again. Other
    // states leave the button as it was.
    if (state == 1)
        m_apply->setEnabled(true);
    else if (state == 2)
        m_apply->setEnabled(false);
}

void VibMFCWin::setTheme(const QString &theme)
{
    m_take->setStyleSheet(themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 5));
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    m_apply->setStyleSheet(style);
    m_exit->setStyleSheet(style);
}
