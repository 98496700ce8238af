/*
 * Builds the trace form in code and keeps its dependent widgets in step. The constructor creates
 * both groups first, then connects the signals, then sets the starting state. From there a new
 * sampling multiple rewrites the interval label, and a new trigger channel rebuilds that trigger's
 * condition list and switches its level box on or off. The choices in the combo boxes carry their
 * codes as item data, so the shown text can be translated freely.
 */
#include "oscilloscope/trace/TraceSetWidget.h"

#include "oscilloscope/trace/TraceChannelKey.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <limits>

namespace {

// The context is fixed here and must match the one in the QT_TRANSLATE_NOOP marks. It differs from
// the class name, so tr() would look in another context and miss these entries.
QString traceModeText(const char *text)
{
    return QCoreApplication::translate("TraceModeSetWidget", text);
}

QLabel *label(const char *text, QWidget *parent)
{
    return new QLabel(traceModeText(text), parent);
}

// The trigger conditions in code order; IO channels take the first four.
const char *const kConditions[] = {
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "无条件"),
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "上升边缘触发"),
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "下降边缘触发"),
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "双边沿触发"),
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "电平以上触发"),
    QT_TRANSLATE_NOOP("TraceModeSetWidget", "电平以下触发"),
};

} // namespace

TraceSetWidget::TraceSetWidget(uint sampTime, QWidget *parent) : QWidget(parent), m_sampTime(sampTime)
{
    setObjectName(QStringLiteral("TraceModeSetWidget"));
    setWindowTitle(traceModeText("Form"));
    resize(867, 114);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    auto *general = new QGroupBox(traceModeText("跟踪通用配置"), this);
    auto *trigger = new QGroupBox(traceModeText("触发跟踪配置"), this);
    layout->addWidget(general);
    layout->addWidget(trigger);
    // Both builders assign the member pointers that the connections below use, so they have to run
    // first.
    buildGeneralGroup(general);
    buildTriggerGroup(trigger);

    connect(spinBox_conti_sampTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TraceSetWidget::updateSampleLabel);
    connect(comboBox_trigCh_A, &QComboBox::currentTextChanged, this,
            [this] { updateConditions(comboBox_trigCh_A, comboBox_trigCondition_A, spinBox_trigValue_A); });
    connect(comboBox_trigCh_B, &QComboBox::currentTextChanged, this,
            [this] { updateConditions(comboBox_trigCh_B, comboBox_trigCondition_B, spinBox_trigValue_B); });
    // The channel lists are still empty and have sent no signal, so these two calls give the
    // condition lists their first entries.
    updateConditions(comboBox_trigCh_A, comboBox_trigCondition_A, spinBox_trigValue_A);
    updateConditions(comboBox_trigCh_B, comboBox_trigCondition_B, spinBox_trigValue_B);

    // The box stands at its minimum of 1, so this already updates the label through the
    // connection; the call after it sets the text whatever the box held before. With a base period
    // of 1250 (in 0.1 us) the label reads "x 125us = 1ms".
    spinBox_conti_sampTime->setValue(8);
    updateSampleLabel(8);
}

void TraceSetWidget::buildGeneralGroup(QGroupBox *box)
{
    auto *grid = new QGridLayout(box);
    grid->setSpacing(6);
    grid->setContentsMargins(6, 3, 6, 3);

    spinBox_askInvTime = new QSpinBox(box);
    spinBox_askInvTime->setObjectName(QStringLiteral("spinBox_askInvTime"));
    spinBox_askInvTime->setRange(1, 1000);
    // Disabled boxes refuse typing, but setValue from code still works within the range.
    spinBox_askInvTime->setEnabled(false);

    // The frame length is a 16-bit field of the trace setting.
    spinBox_maxDataframeLen = new QSpinBox(box);
    spinBox_maxDataframeLen->setObjectName(QStringLiteral("spinBox_maxDataframeLen"));
    spinBox_maxDataframeLen->setRange(100, 65535);
    spinBox_maxDataframeLen->setEnabled(false);

    spinBox_conti_sampTime = new QSpinBox(box);
    spinBox_conti_sampTime->setObjectName(QStringLiteral("spinBox_conti_sampTime"));
    // Starting at 1 keeps the interval from becoming zero; the top is the largest 16-bit value.
    spinBox_conti_sampTime->setRange(1, 65535);
    spinBox_conti_sampTime->setMinimumWidth(50);

    label_conti_sampeTime = new QLabel(QStringLiteral("x 125us = 1ms"), box);
    label_conti_sampeTime->setObjectName(QStringLiteral("label_conti_sampeTime"));

    comboBox_conti_datalen = new QComboBox(box);
    comboBox_conti_datalen->setObjectName(QStringLiteral("comboBox_conti_datalen"));
    // Here the data is not the row index: row 0 carries 1 and row 1 carries 2. Read it with
    // currentData and select with findData, not by index.
    comboBox_conti_datalen->addItem(QStringLiteral("16bit"), 1);
    comboBox_conti_datalen->addItem(QStringLiteral("32bit"), 2);

    comboBox_merge = new QComboBox(box);
    comboBox_merge->setObjectName(QStringLiteral("comboBox_merge"));
    comboBox_merge->addItem(QStringLiteral("IO Merage"), 0);
    comboBox_merge->addItem(QStringLiteral("Not Merage"), 1);

    grid->addWidget(label("数据请求间隔", box), 0, 0);
    grid->addWidget(spinBox_askInvTime, 0, 1, 1, 2);
    grid->addWidget(label("数据长度", box), 0, 3);
    grid->addWidget(comboBox_conti_datalen, 0, 4);
    grid->addWidget(label("采样间隔", box), 2, 0);
    grid->addWidget(spinBox_conti_sampTime, 2, 1);
    grid->addWidget(label_conti_sampeTime, 2, 2);
    grid->addWidget(label("上传格式", box), 2, 3);
    grid->addWidget(comboBox_merge, 2, 4);
    grid->addWidget(label("最大帧长", box), 3, 0);
    grid->addWidget(spinBox_maxDataframeLen, 3, 1, 1, 2);
}

void TraceSetWidget::buildTriggerGroup(QGroupBox *box)
{
    auto *row = new QHBoxLayout(box);
    row->setSpacing(6);
    row->setContentsMargins(3, 3, 3, 3);

    auto *mode = new QGridLayout;
    comboBox_multTrigerMode = new QComboBox(box);
    comboBox_multTrigerMode->setObjectName(QStringLiteral("comboBox_multTrigerMode"));
    comboBox_multTrigerMode->addItem(traceModeText("A触发"), 0);
    comboBox_multTrigerMode->addItem(traceModeText("A AND B触发"), 1);
    comboBox_multTrigerMode->addItem(traceModeText("A OR B 触发"), 2);
    spinBox_preTriPercent = new QSpinBox(box);
    spinBox_preTriPercent->setObjectName(QStringLiteral("spinBox_preTriPercent"));
    spinBox_preTriPercent->setRange(0, 100);
    spinBox_preTriPercent->setValue(50);
    mode->addWidget(label("多触发设置", box), 0, 0);
    mode->addWidget(comboBox_multTrigerMode, 0, 1);
    mode->addWidget(label("预触发比例(%)", box), 1, 0);
    mode->addWidget(spinBox_preTriPercent, 1, 1);
    row->addLayout(mode);

    // Builds the widgets of one trigger. The pointers come in by reference, so the same code fills
    // the members of A and of B, and the suffix keeps their object names apart, as in
    // "comboBox_trigCh_A".
    auto trigger = [box, row](const char *title, const QString &suffix, QComboBox *&channel, QComboBox *&condition,
                              QSpinBox *&level) {
        auto *grid = new QGridLayout;
        grid->setSpacing(3);
        channel = new QComboBox(box);
        channel->setObjectName(QStringLiteral("comboBox_trigCh_") + suffix);
        // Filled after the first show: as wide as its longest channel name, never clipped.
        channel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        condition = new QComboBox(box);
        condition->setObjectName(QStringLiteral("comboBox_trigCondition_") + suffix);
        level = new QSpinBox(box);
        level->setObjectName(QStringLiteral("spinBox_trigValue_") + suffix);
        // A QSpinBox starts with the range 0 to 99 and clamps what it is given, so negative or
        // large levels need the full int range.
        level->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        level->setValue(0);
        grid->addWidget(label(title, box), 0, 0, 1, 2);
        grid->addWidget(label("触发通道", box), 1, 0);
        grid->addWidget(channel, 1, 1);
        grid->addWidget(label("触发条件", box), 2, 0);
        grid->addWidget(condition, 2, 1);
        grid->addWidget(label("触发值", box), 3, 0);
        grid->addWidget(level, 3, 1);
        grid->setColumnStretch(1, 1);
        // The mode grid was added without stretch, so A and B share the spare width equally.
        // Adding the grid here also hands its ownership to the row.
        row->addLayout(grid, 1);
    };
    trigger(QT_TRANSLATE_NOOP("TraceModeSetWidget", "触发对象A："), QStringLiteral("A"), comboBox_trigCh_A,
            comboBox_trigCondition_A, spinBox_trigValue_A);
    trigger(QT_TRANSLATE_NOOP("TraceModeSetWidget", "触发对象B："), QStringLiteral("B"), comboBox_trigCh_B,
            comboBox_trigCondition_B, spinBox_trigValue_B);
}

// Shows the sampling interval for a multiple of the base period. For example, a base of 625 is
// 62.5 us, and a multiple of 8 gives "x 62.5us = 0.5ms".
void TraceSetWidget::updateSampleLabel(int multiple)
{
    // When the spin box itself made the call it already holds this value, so setValue sends no
    // signal and there is no recursion.
    spinBox_conti_sampTime->setValue(multiple);
    const double base = m_sampTime / 10.0;
    label_conti_sampeTime->setText(QStringLiteral("x %1us = %2ms")
                                       .arg(QString::number(base, 'g', 6),
                                            QString::number(base / 1000.0 * multiple, 'g', 6)));
}

// Runs on a channel change and drops the chosen condition: the refilled list stands at code 0.
// Code that restores a trigger must therefore select the channel before the condition. The level
// keeps its number, even while its box is disabled.
void TraceSetWidget::updateConditions(QComboBox *channels, QComboBox *conditions, QSpinBox *level)
{
    // An empty channel list has no current data, so the key becomes 0.
    const quint32 key = channels->currentData().toUInt();
    const bool io = TraceChannelKey::isIo(key);
    conditions->clear();
    level->setEnabled(!io);
    // An IO channel gets codes 0 to 3, the edge conditions and the unconditional one. Codes 4 and
    // 5 compare with a level, which is disabled for IO. The larger count must not exceed the
    // entries of kConditions.
    const int count = io ? 4 : 6;
    for (int code = 0; code < count; ++code)
        conditions->addItem(traceModeText(kConditions[code]), code);
}
