/*
 * Turns the monitor registers of one axis into a small status card and into value and lamp items
 * for the status bar. The constructor builds the labels and looks up the register cells; a refresh
 * through slot_appTimeout then runs the slots in a fixed order. The signal and value slots emit
 * signal_update, which the owner filters by the chosen axis, while the output signal and servo
 * status act on the card's own status line. Both of these share one label style, so the later one
 * wins within a refresh. Alarm lines are looked up through the owner and remembered by code.
 */
#include "device/statusbar/AxisStateCard.h"

#include "app/api/Theme.h"
#include "device/statusbar/AxisStateWidget.h"
#include "devicelib/database/S_AlarmText.h"
#include "devicelib/registers/ServoModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Register state of a read that succeeded.
constexpr int kReadDone = 2;

// Any theme name other than "Dark" gets black text.
QString plainStatusStyle(const QString &theme)
{
    return theme == QLatin1String("Dark") ? QStringLiteral("QLabel{color:#DFE1E2;}")
                                          : QStringLiteral("QLabel{color:black;}");
}

// A status in its colour as it reads on the status row of the theme.
QString statusStyle(const QColor &colour, const QString &theme)
{
    return QStringLiteral("QLabel{color:%1;}").arg(themePanelReadable(colour, theme).name());
}

} // namespace

// Counts up from 'A', so axis 2 gives "轴C".
QString AxisStateCard::axisName(int axis)
{
    return tr("轴%1").arg(QChar(QLatin1Char('A').unicode() + axis));
}

AxisStateCard::AxisStateCard(uint8_t axis_, AxisStateWidget *owner_, ServoModel *model)
    : BaseAxisFunc(axis_, owner_, 300), m_owner(owner_), m_model(model)
{
    m_theme = currentTheme();
    m_plainStatusStyle = plainStatusStyle(m_theme);
    // Built without a parent; it gets one when the owner adds it to its row. That parent may then
    // delete it before the card goes, which is why m_widget is a QPointer and the destructor tests
    // it.
    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("AxisStateCard"));
    top->resize(220, 35);
    top->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto *line = new QFrame(top);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_lText = new QLabel(tr("..."), top);
    m_lText->setObjectName(QStringLiteral("lText"));
    // Room for the longest status text; an alarm line that needs more widens the card.
    m_lText->setMinimumSize(150, 18);
    m_lText->setAlignment(Qt::AlignCenter);
    m_lText->setStyleSheet(QStringLiteral("border-radius:10px;"));
    m_lText->setStyleSheet(AxisStatusStyle::lampOff());
    m_axisName = axisName(axis_);
    m_lAxisName = new QLabel(m_axisName, top);
    m_lAxisName->setObjectName(QStringLiteral("lAxisName"));
    m_lAxisName->setAlignment(Qt::AlignCenter);
    m_lAxisName->setStyleSheet(QStringLiteral("border-radius:10px;"));
    column->addWidget(m_lText);
    column->addWidget(m_lAxisName);
    row->addLayout(column);
    m_widget = top;

    // Without a model every cell stays null, cells() returns an empty list and a refresh stops at
    // its first test.
    if (m_model) {
        auto reg = [this](uint index) { return m_model->getRegisterCell(axis, RegArea_Mon, index); };
        m_internal = reg(Reg_InternalSignals);
        m_input = reg(Reg_InputSignals);
        m_output = reg(Reg_OutputSignals);
        m_torque = reg(Reg_Torque);
        m_speed = reg(Reg_Speed);
        m_position = reg(Reg_Position);
        m_status = reg(Reg_ServoStatus);
        m_alarm = reg(Reg_AlarmCode);
    }
}

AxisStateCard::~AxisStateCard()
{
    if (m_widget)
        m_widget->deleteLater();
}

// The owner watches exactly these cells, so a register missing from this list would not trigger a
// refresh when it changes.
QList<RegisterCell *> AxisStateCard::cells() const
{
    QList<RegisterCell *> out;
    for (RegisterCell *cell : {m_internal, m_input, m_output, m_torque, m_speed, m_position, m_status, m_alarm})
        if (cell)
            out << cell;
    return out;
}

QPointer<QWidget> AxisStateCard::widget()
{
    return m_widget;
}

// Only the stored theme and style change here. The label takes them on when slot_SvStatus next
// sets a status, in the refresh the owner runs straight after this call.
void AxisStateCard::applyOption(QString option)
{
    // Read here, not per tick: the theme is a setting.
    if (option == QLatin1String("option/app")) {
        m_theme = currentTheme();
        m_plainStatusStyle = plainStatusStyle(m_theme);
    }
}

void AxisStateCard::slot_commuStateChanged(int)
{
}

void AxisStateCard::slot_appTimeout(int)
{
    // Called by the owner when a register of the card changed (and once to start).
    if (!m_internal || !m_model)
        return;
    m_refreshing = true;
    // Starts from the style in force, so a refresh in which no slot sets one leaves the label
    // untouched.
    m_pendingStyle = m_lText->styleSheet();
    slot_InterSignalX();
    slot_IntInSignalX();
    slot_IntOutSignalX();
    slot_TrqRef();
    slot_SpdFbk();
    slot_MotAngPls();
    // Must come after slot_IntOutSignalX: a state text replaces the output signal's style, while
    // an alarm line sets none and keeps it. With status 1 and output bit 0 on, the alarm text
    // stands on the lamp colour.
    slot_SvStatus();
    m_refreshing = false;
    if (m_lText->styleSheet() != m_pendingStyle)
        m_lText->setStyleSheet(m_pendingStyle);
}

// Sends one item per lamp, all for the same axis, in a single signal. The on-style goes along even
// for a dark lamp; the receiver picks the style by lampOn.
void AxisStateCard::emitLamps(RegisterCell *cell, const QList<Lamp> &lamps, const QString &onStyle)
{
    if (!cell)
        return;
    // A register whose last read failed, or that was never read, shows every lamp off.
    const quint32 word = cell->getRegState(0) == kReadDone ? cell->getRegValue(0) : 0;
    QList<AxisPropertyCell> items;
    items.reserve(lamps.size());
    for (const Lamp &lamp : lamps) {
        AxisPropertyCell item;
        item.axis = cell->getAxis();
        item.property = lamp.property;
        item.axisName = m_axisName;
        item.styleSheet = onStyle;
        item.lampOn = (word >> lamp.bit) & 1u;
        item.valid = true;
        item.styleUpdate = true;
        items << item;
    }
    emit signal_update(items);
}

void AxisStateCard::emitValue(RegisterCell *cell, AxisProperty property)
{
    if (!cell || !m_model)
        return;
    AxisPropertyCell item;
    item.axis = cell->getAxis();
    item.property = property;
    item.axisName = m_axisName;
    item.value = m_model->getMonitorText(cell);
    item.valid = true;
    // Makes the receiver change the text alone, so the background that emitLamps gave the same
    // label survives.
    item.styleUpdate = false;
    emit signal_update({item});
}

// Each number is a bit position: a word of 0x140 has bits 6 and 8 set, which lights speed and
// position and leaves torque off.
void AxisStateCard::slot_InterSignalX()
{
    emitLamps(m_internal,
              {{AxisProperty_Torque, 7}, {AxisProperty_Speed, 6}, {AxisProperty_Position, 8}},
              AxisStatusStyle::valueLampOn());
}

void AxisStateCard::slot_IntInSignalX()
{
    emitLamps(m_input, {{AxisProperty_POT, 2}, {AxisProperty_NOT, 3}, {AxisProperty_EmgStp, 15}},
              AxisStatusStyle::signalLampOn());
}

void AxisStateCard::slot_IntOutSignalX()
{
    if (!m_output)
        return;
    // Bit 0 counts only after a successful read; otherwise the empty rule takes the lamp colour
    // away.
    const bool on = m_output->getRegState(0) == kReadDone && (m_output->getRegValue(0) & 1u);
    setStatusStyle(on ? AxisStatusStyle::signalLampOn() : QStringLiteral("QLabel{}"));
}

void AxisStateCard::slot_TrqRef()
{
    emitValue(m_torque, AxisProperty_Torque);
}

void AxisStateCard::slot_SpdFbk()
{
    emitValue(m_speed, AxisProperty_Speed);
}

void AxisStateCard::slot_MotAngPls()
{
    emitValue(m_position, AxisProperty_Position);
}

// During a refresh the style is only noted, and the last call decides; a slot called on its own
// applies it at once.
void AxisStateCard::setStatusStyle(const QString &style)
{
    if (m_refreshing)
        m_pendingStyle = style;
    else if (m_lText->styleSheet() != style)
        m_lText->setStyleSheet(style);
}

// A null style changes the text and keeps the present style.
void AxisStateCard::setStatus(const QString &text, const QString *style)
{
    if (m_lText->text() != text)
        m_lText->setText(text);
    if (style)
        setStatusStyle(*style);
}

void AxisStateCard::slot_SvStatus()
{
    if (!m_status)
        return;
    // State 0 is tested before the value, so whatever number the cell holds is not shown as a
    // status.
    if (m_status->getRegState(0) == 0) {
        setStatus(tr("初始"), &m_plainStatusStyle);
        m_lastAlarmCode = 0;
        return;
    }
    const quint32 status = m_status->getRegValue(0);
    // Status 2 has two meanings here: with a non-zero alarm code it is shown as an alarm line,
    // with code 0 it falls through to "HWBB" below.
    if (status == 1 || (status == 2 && m_alarm && m_alarm->getRegValue(0) != 0)) {
        slot_AlmCode();
        return;
    }
    QString text;
    QString style;
    const QString &theme = m_theme;
    switch (status) {
    case 0:
        text = tr("初始");
        style = m_plainStatusStyle;
        break;
    case 2:
        text = tr("HWBB");
        style = statusStyle(QColor("orange"), theme);
        break;
    case 3:
        text = tr("正反传侧驱动禁止PTNT");
        style = statusStyle(QColor("orange"), theme);
        break;
    case 4:
        text = tr("正传侧驱动禁止P-OT");
        style = statusStyle(QColor("orange"), theme);
        break;
    case 5:
        text = tr("反转侧驱动禁止N-OT");
        style = statusStyle(QColor("orange"), theme);
        break;
    case 6:
        text = tr("电机非通电中BB");
        style = statusStyle(QColor(50, 205, 50), theme);
        break;
    case 7:
        text = tr("电机通电中RUN");
        style = statusStyle(QColor("green"), theme);
        break;
    case 8:
        text = tr("磁极检测中PDET");
        style = m_plainStatusStyle;
        break;
    case 10:
        text = tr("快速停机模式");
        style = m_plainStatusStyle;
        break;
    default: // 9 and above 10: the line stays as it is
        break;
    }
    // An empty text means the switch chose nothing, so neither text nor style is set and the
    // output signal's style stands.
    if (!text.isEmpty())
        setStatus(text, &style);
    // An alarm that comes back with the same code is written again.
    m_lastAlarmCode = 0xFFFF;
}

// Checks the status itself because it is a public slot and can also be called without
// slot_SvStatus. Outside status 1 and 2 it writes nothing and forgets the last code.
void AxisStateCard::slot_AlmCode()
{
    const quint32 status = m_status ? m_status->getRegValue(0) : 0;
    if (!m_status || (status != 1 && status != 2)) {
        m_lastAlarmCode = 0xFFFF;
        return;
    }
    const int code = m_alarm ? int(m_alarm->getRegValue(0)) : 0;
    // The same code again skips the lookup and leaves the line as it was written.
    if (code == m_lastAlarmCode)
        return;
    m_lastAlarmCode = code;
    S_AlarmText texts;
    // Without an owner an empty definition is used, and the line is still written.
    texts.fromAlarmDef(m_owner ? m_owner->alarmInfo(uint(code)) : S_AlarmDef());
    setStatus(QStringLiteral("   <") + texts.kindText + QLatin1Char(':') + texts.codeText + QLatin1Char('|') +
                  texts.nameText + QStringLiteral(">   "),
              nullptr);
}
