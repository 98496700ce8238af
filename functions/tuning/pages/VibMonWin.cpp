/*
 * Builds the page that starts a vibration detection and shows the notch filter frequency and
 * switch it reports. The detect button pushes a command; the answers arrive as results on the tick
 * and fill the two read-only fields or open a box. The task's state signal drives the highlight
 * and the buttons. Saving depends on both paths: a successful result enables the save button, and
 * the states 0 and 2 disable it again.
 */
#include "functions/tuning/pages/VibMonWin.h"

#include "app/api/Theme.h"
#include "tasks/core/BaseTaskObj.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

VibMonWin::VibMonWin(uint8_t axis, ZKTW::IFunction *owner) : TuningPageBase(axis, owner, 27)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("VibMonWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(m_widget);

    auto *stateBox = new QGroupBox(tr("任务状态机"), m_widget);
    auto *stateLayout = new QVBoxLayout(stateBox);
    const QList<QPair<QString, QString>> states = {{QStringLiteral("label_OFF"), tr("未启动")},
                                                   {QStringLiteral("label_wait"), tr("等待检测")},
                                                   {QStringLiteral("label_running"), tr("检测中...")}};
    // The list position becomes the state number used as key by showState, so the order of the
    // list is part of its meaning: position 2 is the label lit in state 2.
    for (int s = 0; s < states.size(); ++s) {
        auto *l = new QLabel(states.at(s).second, stateBox);
        l->setObjectName(states.at(s).first);
        l->setAlignment(Qt::AlignCenter);
        stateLayout->addWidget(l);
        m_states.insert(s, l);
    }
    layout->addWidget(stateBox);

    auto *configBox = new QGroupBox(tr("功能配置"), m_widget);
    auto *configLayout = new QGridLayout(configBox);
    m_freq = new QLineEdit(configBox);
    m_freq->setObjectName(QStringLiteral("lineEdit_freq"));
    m_freq->setReadOnly(true);
    m_switch = new QLineEdit(configBox);
    m_switch->setObjectName(QStringLiteral("lineEdit_switch"));
    m_switch->setReadOnly(true);
    configLayout->addWidget(new QLabel(tr("Pn408 : 第一级陷波滤波器频率："), configBox), 0, 0);
    configLayout->addWidget(m_freq, 0, 1);
    configLayout->addWidget(new QLabel(tr("Pn408_Hex0 ：陷波器开关"), configBox), 1, 0);
    configLayout->addWidget(m_switch, 1, 1);
    layout->addWidget(configBox);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    m_detect = new QPushButton(tr("启动振动检测"), m_widget);
    m_detect->setObjectName(QStringLiteral("pushButton_detect"));
    m_save = new QPushButton(tr("写入EEPROM"), m_widget);
    m_save->setObjectName(QStringLiteral("pushButton_writeEEPROM"));
    m_exit = new QPushButton(tr("退出任务"), m_widget);
    m_exit->setObjectName(QStringLiteral("pushButton_exit"));
    buttons->addWidget(m_detect);
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(m_exit);
    layout->addLayout(buttons);

    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &VibMonWin::slot_stateChanged);
    connect(m_detect, &QPushButton::clicked, this, [this] {
        if (task())
            task()->pushCommand(this->axis, 0);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The save runs through the task's own dialog step. The guard holds back results
        // meanwhile, so no box of this page opens on top of it.
        if (task())
            guarded([this] { return task()->uiSaveRunResult(this->axis); });
    });
    // Leaving only stops the task; the result dialog belongs to the save button here.
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (task())
            task()->stopTask(this->axis);
    });
    setTheme(currentTheme());
}

void VibMonWin::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    setTheme(currentTheme());
    adaptLabels(m_states);
}

void VibMonWin::slot_appTimeout(int)
{
    for (const S_TaskMsg &msg : takeResults()) {
        switch (msg.type) {
        case 0:
            // Only a true value is reported and enables saving; a false one changes nothing on the
            // page.
            if (msg.value.toBool()) {
                // Enabled before the box opens, because the box holds up the rest of this loop
                // until it is closed.
                m_save->setEnabled(true);
                information(tr("消息"), tr("执行完成"));
            }
            break;
        case 2:
            m_freq->setText(QString::number(msg.value.toUInt()));
            break;
        case 3:
            // Any value other than 0 counts as switched on.
            m_switch->setText(msg.value.toUInt() != 0 ? tr("已生效") : tr("未生效"));
            break;
        case 4:
            information(tr("错误发生"), msg.value.toString());
            break;
        default:
            break;
        }
    }
}

void VibMonWin::slot_stateChanged(int axis, int, int state)
{
    // The signal covers every axis of the task; without this check another axis would change the
    // buttons here.
    if (axis != this->axis)
        return;
    showState(m_states, state);
    // Neither without a run nor during a detection can a new one be started or a result saved.
    // State 1 only brings back the detect button and leaves the save button alone, so a save
    // enabled by a result is not lost when that state is announced.
    if (state == 0 || state == 2) {
        m_detect->setEnabled(false);
        m_save->setEnabled(false);
    } else if (state == 1) {
        m_detect->setEnabled(true);
    }
}

void VibMonWin::setTheme(const QString &theme)
{
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_detect, m_save, m_exit})
        b->setStyleSheet(style);
}
