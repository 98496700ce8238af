/*
 * Builds the page that sets a type-A notch filter by hand or starts its automatic detection, and
 * turns clicks into numbered commands for the task. push() hands a command over, the task's state
 * signal comes back through slot_stateChanged() to choose the visible tab, and slot_appTimeout()
 * takes the results that fill the fields or open a question. Commands and results are numbered
 * separately, though 3 and 4 mean frequency and gain in both. m_manual, set from the task's state,
 * decides which mode command follows a question.
 */
#include "functions/tuning/pages/vib/AVibSupWin.h"

#include "functions/tuning/pages/vib/VibPageWidgets.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/widgets/FormFields.h"
#include "tasks/tuning/vib/ATypeNotchTask.h"
#include "widgets/TabWidgetPlus.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
using vibpage::button;
using vibpage::label;

// One tab: gain and frequency rows and the action button at row 2, column 2.
QWidget *tab(const QString &name, QWidget *gain, QWidget *freq, QPushButton *action, const QStringList &labelNames)
{
    // The editors and the button arrive without a parent. Adding the grid to the page's own layout
    // makes them children of the page, which then owns them. labelNames needs two entries, the
    // gain's name first and the frequency's second.
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *outer = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    grid->setSpacing(20);
    grid->addWidget(label(labelNames.at(0), AVibSupWin::tr("A型陷波增益[%]："), page), 0, 0);
    grid->addWidget(gain, 0, 2);
    grid->addWidget(label(labelNames.at(1), AVibSupWin::tr("A型陷波频率[Hz]："), page), 1, 0);
    grid->addWidget(freq, 1, 2);
    grid->addWidget(action, 2, 2);
    outer->addLayout(grid);
    outer->addStretch();
    return page;
}
} // namespace

// The order matters: the widgets and m_fields must exist before slot_stateChanged() is called
// directly near the end, because that call clears m_fields, unchecks the mode buttons and hides
// the tabs. It puts the page in state 0 without waiting for a signal.
AVibSupWin::AVibSupWin(uint8_t axis, ZKTW::IFunction *owner) : TuningPageBase(axis, owner, 24)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("AVibSupWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    m_widget->resize(496, 539);
    QFont font = m_widget->font();
    font.setPointSize(9);
    m_widget->setFont(font);
    auto *grid = new QGridLayout(m_widget);
    grid->setObjectName(QStringLiteral("gridLayout_4"));

    auto *stateBox = new QGroupBox(tr("任务状态机"), m_widget);
    stateBox->setObjectName(QStringLiteral("groupBox"));
    auto *stateLayout = new QVBoxLayout(stateBox);
    // A label's place in this list is the state number it stands for, so entry 2 belongs to manual
    // mode and entry 3 to automatic mode in slot_stateChanged(). Inserting or moving an entry
    // would light the wrong label.
    const QList<QPair<QString, QString>> steps = {
        {QStringLiteral("label_INIT"), tr("未启动")},          {QStringLiteral("label_MODESEL"), tr("模式选择")},
        {QStringLiteral("label_WaitManualSet"), tr("手动设置陷波器")}, {QStringLiteral("label_WaitAutoStart"), tr("等待自动检出")},
        {QStringLiteral("label_TRGWAIT"), tr("自动检出中...")},    {QStringLiteral("label_COMP"), tr("自动检出完成")},
        {QStringLiteral("label_END"), tr("结果写EEPROM完成")}};
    for (int s = 0; s < steps.size(); ++s) {
        QLabel *l = label(steps.at(s).first, steps.at(s).second, stateBox);
        l->setAlignment(Qt::AlignCenter);
        stateLayout->addWidget(l);
        m_states.insert(s, l);
    }
    grid->addWidget(stateBox, 0, 0);

    auto *right = new QVBoxLayout;
    auto *modeBox = new QGroupBox(tr("任务模式选择"), m_widget);
    modeBox->setObjectName(QStringLiteral("groupBox_4"));
    auto *modeGrid = new QGridLayout(modeBox);
    m_manualMode = button(QStringLiteral("pushButton_manual_mode"), tr("手动设置模式"), modeBox);
    m_autoMode = button(QStringLiteral("pushButton_auto_mode"), tr("自动检测模式"), modeBox);
    modeGrid->addWidget(m_manualMode, 0, 0);
    modeGrid->setColumnStretch(1, 1);
    modeGrid->addWidget(m_autoMode, 0, 2);
    right->addWidget(modeBox);

    m_tabs = new TabWidgetPlus(m_widget);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_autoGain = new QLineEdit;
    m_autoGain->setObjectName(QStringLiteral("lineEdit_auto_gain"));
    m_autoFreq = new QLineEdit;
    m_autoFreq->setObjectName(QStringLiteral("lineEdit_auto_freq"));
    m_autoBegin = button(QStringLiteral("pushButton_auto_begin"), tr("启动检测"), nullptr);
    m_manualGain = new QDoubleSpinBox;
    m_manualGain->setObjectName(QStringLiteral("doubleSpinBox_manual_gain"));
    m_manualFreq = new QDoubleSpinBox;
    m_manualFreq->setObjectName(QStringLiteral("doubleSpinBox_manual_freq"));
    m_manualSet = button(QStringLiteral("pushButton_manual_set"), tr("生效手动设置"), nullptr);
    // The order of the two addTab() calls fixes the page numbers, 0 for automatic and 1 for
    // manual, which slot_stateChanged() uses to show and hide them.
    m_tabs->addTab(tab(QStringLiteral("tab_auto"), m_autoGain, m_autoFreq, m_autoBegin,
                       {QStringLiteral("label_8"), QStringLiteral("label_9")}),
                   tr("自动检测"));
    m_tabs->addTab(tab(QStringLiteral("tab_manual"), m_manualGain, m_manualFreq, m_manualSet,
                       {QStringLiteral("label_6"), QStringLiteral("label_7")}),
                   tr("手动设置"));
    m_tabs->setCurrentIndex(1);
    right->addWidget(m_tabs);
    grid->addLayout(right, 0, 1);

    auto *exitRow = new QHBoxLayout;
    exitRow->setContentsMargins(0, 0, 9, 0);
    m_exit = button(QStringLiteral("pushButton_exit"), tr("退出任务"), m_widget);
    exitRow->addStretch();
    exitRow->addWidget(m_exit);
    grid->addLayout(exitRow, 2, 0, 1, 2);
    grid->setRowStretch(1, 1);

    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, &AVibSupWin::slot_stateChanged, Qt::UniqueConnection);
    // With no task, or a task of another type, the cast gives null and m_defs stays
    // default-constructed.
    if (auto *notch = qobject_cast<ATypeNotchTask *>(task()))
        m_defs = notch->getNotchRegDefs();
    m_manualFreq->setDecimals(0);
    m_manualFreq->setRange(1, 1000);
    // The limits are whole numbers that carry their decimals implicitly: an upper limit of 1000
    // with one decimal becomes 1000 / 10 = 100. Dividing as double keeps the fraction until the
    // box rounds it.
    const double scale = std::pow(10.0, m_defs.second.Decimals());
    m_manualGain->setDecimals(0);
    m_manualGain->setRange(double(m_defs.second.LowerLimit) / scale, double(m_defs.second.UpperLimit) / scale);
    m_manualMode->setCheckable(true);
    m_autoMode->setCheckable(true);
    connect(m_manualMode, &QPushButton::clicked, this, [this] { modeClicked(0); });
    connect(m_autoMode, &QPushButton::clicked, this, [this] { modeClicked(1); });
    // The manual editors hold the drive's frequency and gain (results 3 and 4) or the user's
    // entries; a placeholder is never applied.
    m_fields = new FormFields(this);
    m_fields->add(m_manualFreq, tr("A型陷波频率[Hz]："));
    m_fields->add(m_manualGain, tr("A型陷波增益[%]："));
    // Both values are read before anything is sent, so a missing one can't leave a half-made
    // setting: the box names what is missing and no command goes out.
    connect(m_manualSet, &QPushButton::clicked, this, [this] {
        const std::optional<quint32> freq = m_fields->value(m_manualFreq);
        const std::optional<quint32> gain = m_fields->value(m_manualGain);
        if (!freq || !gain) {
            critical(tr("错误发生"), FormFields::refusalText(m_fields->missing()));
            return;
        }
        // Frequency and gain go first, so the task has them before command 5 puts the setting into
        // effect. The mask keeps the low 16 bits; the highest frequency, 1000, is 0x3E8 and passes
        // unchanged.
        push(3, int(*freq & 0xFFFF));
        push(4, int(*gain & 0xFFFF));
        push(5);
    });
    // This is the same command 5 as in the manual tab, only with no values ahead of it. Nothing in
    // the command itself tells the two modes apart.
    connect(m_autoBegin, &QPushButton::clicked, this, [this] { push(5); });
    // The member is written as this->axis because the plain name would mean the constructor's
    // parameter, which the lambda does not capture.
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (task())
            task()->stopTask(this->axis);
    });
    slot_stateChanged(this->axis, 24, 0);
    applyButtonTheme(currentTheme());
}

void AVibSupWin::push(int type, const QVariant &value)
{
    if (task())
        task()->pushCommand(axis, type, value);
}

// A checkable button has already toggled when clicked arrives, so the test sees its new state: a
// second click unchecks it and, if the other is unchecked too, hides the tabs. The command is sent
// either way, and the task's next state corrects the buttons.
void AVibSupWin::modeClicked(int command)
{
    push(command);
    m_tabs->setVisible(m_manualMode->isChecked() || m_autoMode->isChecked());
}

// Only Ok counts as yes; Cancel gives false. Without an application the box simply gets a null
// parent.
bool AVibSupWin::confirmed(const QString &text)
{
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    return guarded([&] {
        return ZKapi::Dialogs::question(parent, tr("写入结果"), text, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    });
}

void AVibSupWin::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    applyButtonTheme(currentTheme());
    adaptLabels(m_states);
}

void AVibSupWin::slot_appTimeout(int)
{
    for (const S_TaskMsg &msg : takeResults()) {
        switch (msg.type) {
        case 2:
            information(tr("错误发生"), msg.value.toString());
            break;
        case 3:
            // Up to six significant digits are shown, so 850 reads "850". The manual editor is
            // filled through m_fields because the apply button reads it back from there.
            m_autoFreq->setText(QString::number(double(msg.value.toUInt()), 'g', 6));
            m_fields->fill(m_manualFreq, msg.value.toUInt());
            break;
        case 4:
            m_autoGain->setText(QString::number(msg.value.toUInt()));
            m_fields->fill(m_manualGain, msg.value.toUInt());
            break;
        case 5:
        case 6:
            // Questions of a run that has ended since (the hub is home): nothing to ask.
            if (!task() || task()->getState(axis) == 0)
                break;
            if (msg.type == 6) {
                savedAnswer(msg.value.toString());
                break;
            }
            // Ok asks for the EEPROM write with command 6, whose outcome returns as result 6.
            // Otherwise the mode command is repeated: with m_manual true that is 0, just as the
            // manual button sends.
            if (confirmed(tr("参数生效成功，是否写入EEPROM？")))
                push(6);
            else
                push(m_manual ? 0 : 1);
            break;
        default:
            break;
        }
    }
}

// An empty text means the write succeeded. An error is shown and nothing is sent; after a success,
// Ok returns to the current mode, while Cancel goes through the result dialog and then stops the
// task.
void AVibSupWin::savedAnswer(const QString &error)
{
    if (!error.isEmpty()) {
        information(tr("写入结果"), error);
    } else if (confirmed(tr("EEPROM写入成功，是否继续调整？"))) {
        push(m_manual ? 0 : 1);
    } else if (task()) {
        // The result dialog's wait may see the project close: then this page is gone.
        const QPointer<AVibSupWin> self(this);
        guarded([this] { return task()->uiSaveRunResult(axis); });
        // self is tested before task(), since a member must not be called on a deleted page.
        if (self && task())
            task()->stopTask(axis);
    }
}

// The task's state, not the click, has the last word on the buttons and tabs. Signals for another
// axis are ignored.
void AVibSupWin::slot_stateChanged(int axis, int, int state)
{
    if (axis != this->axis)
        return;
    showState(m_states, state);
    switch (state) {
    case 0:
        // The next run brings the drive's values again.
        m_fields->forgetAll(true);
        Q_FALLTHROUGH();
    case 1:
        m_manualMode->setChecked(false);
        m_autoMode->setChecked(false);
        m_tabs->hide();
        break;
    case 2:
        // Apart from state 3, nothing else changes m_manual, so it still names the last mode when
        // the questions come in later states.
        m_manual = true;
        m_manualMode->setChecked(true);
        m_autoMode->setChecked(false);
        m_tabs->show();
        m_tabs->showPage(1);
        m_tabs->hidePage(0);
        break;
    case 3:
        m_manual = false;
        m_manualMode->setChecked(false);
        m_autoMode->setChecked(true);
        m_tabs->show();
        m_tabs->hidePage(1);
        m_tabs->showPage(0);
        break;
    // The later states leave buttons and tabs alone, so the chosen mode's page stays as it was
    // during detection and the write.
    default:
        break;
    }
}

// The loop dereferences all five buttons, so this may run only after the constructor has made
// them.
void AVibSupWin::applyButtonTheme(const QString &theme)
{
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_autoBegin, m_autoMode, m_manualMode, m_manualSet, m_exit})
        b->setStyleSheet(style);
}
