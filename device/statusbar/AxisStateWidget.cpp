#include "device/statusbar/AxisStateWidget.h"

#include "app/api/AppTimer.h"
#include "app/api/IDeviceManager.h"
#include "app/api/IApplication.h"
#include "device/model/DeviceModel.h"
#include "device/statusbar/AxisStateCard.h"
#include "device/statusbar/SteadyLabel.h"
#include "device/statusbar/WrapRow.h"
#include "devicelib/database/S_FunctionTableDefs.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterChangeBatch.h"
#include "devicelib/registers/ServoModel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Catalogue id of the status bar; the catalogue has no row for it.
constexpr int kStatusBarFuncId = 39;

QFrame *verticalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The status bar is 35 pixels high: two lines of text (value over caption, status over axis
// name) must fit into the 30 it leaves, whatever the theme's label padding.
void fitTwoLines(QWidget *top)
{
    top->setStyleSheet(QStringLiteral("QLabel{padding:0px;font-size:11px;}"));
}

QLabel *rowLabel(const QString &name, const QString &text, int minWidth, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("border-radius:5px;"));
    if (minWidth > 0)
        label->setMinimumWidth(minWidth);
    return label;
}

} // namespace

AxisStateWidget::AxisStateWidget(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    buildForm();
    resetDisplay(tr("..."));

    ServoModel *model = servoModel();
    const int axes = model ? model->getAxisNum() : 0;
    QStringList names;
    // The cards follow their registers' changes instead of the tick: an idle drive whose values
    // stay put wakes nothing here, and a changed value shows with the answer that brought it.
    leaveTick();
    m_changes = new RegisterChangeBatch(this);
    connect(m_changes, &RegisterChangeBatch::signal_delivered, this, &AxisStateWidget::refreshChangedCards);
    for (int axis = 0; axis < axes; ++axis) {
        auto *card = new AxisStateCard(uint8_t(axis), this, model);
        ZKapi::IApplication *a = application();
        if (a && a->appTimer())
            disconnect(a->appTimer(), &ZKTW::AppTimer::signal_timeout, card, nullptr);
        connect(card, &AxisStateCard::signal_update, this, &AxisStateWidget::slot_update);
        // A card shows its registers' drive values and whether they were read, nothing else:
        // a poll that brings the same answer wakes nothing here.
        for (RegisterCell *cell : card->cells())
            m_changes->watch(
                cell, card,
                [this, card](RegisterCell *) {
                    if (!m_changedCards.contains(card))
                        m_changedCards.append(card);
                },
                RegisterChangeBatch::Follow::DriveValue);
        m_cards.insert(axis, card);
        names << AxisStateCard::axisName(axis);
        m_cardRow->addWidget(card->widget());
    }
    m_cbAxis->addItems(names);
    m_currentAxis = m_cbAxis->currentIndex();
    // The first refresh, once the bar is in place, as the tick's first call used to do.
    QMetaObject::invokeMethod(this, &AxisStateWidget::refreshCards, Qt::QueuedConnection);

    connect(m_cbAxis, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AxisStateWidget::slot_cbIndexChanged);
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    m_node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    if (m_node) {
        connect(m_node.data(), &CommuNode::signal_BandwidthToUp, this, &AxisStateWidget::slot_Bandwidth);
        // No bus-load report follows a lost link: the label is brought up to date here too,
        // or it would go on reading "在线".
        connect(m_node.data(), &CommuNode::signal_commuStateChanged, this,
                [this](int) { slot_Bandwidth(0, 0, 0, 0); });
    }
}

AxisStateWidget::~AxisStateWidget()
{
    qDeleteAll(m_cards);
    m_cards.clear();
    delete m_widget.data();
}

void AxisStateWidget::buildForm()
{
    // The cards, and the chosen axis's values with the link state: side by side, or the
    // values below the cards when two drives share a narrow screen.
    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("axisCards"));
    m_cardRow = new QHBoxLayout(cards);
    m_cardRow->setObjectName(QStringLiteral("almHorizontalLayout"));
    m_cardRow->setContentsMargins(0, 0, 0, 0);
    m_cardRow->setSpacing(0);
    // Which drive the row belongs to, named as in the function tree; the cards follow.
    QLabel *drive = rowLabel(QStringLiteral("lDrive"), QStringLiteral("Node %1").arg(m_deviceIndex), 0, cards);
    drive->setContentsMargins(4, 0, 6, 0);
    m_cardRow->addWidget(drive);
    auto *info = new QWidget;
    info->setObjectName(QStringLiteral("axisValues"));
    auto *row = new QHBoxLayout(info);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    QWidget *top = new WrapRow(cards, info);
    top->setObjectName(QStringLiteral("AxisStateWidget"));
    row->addWidget(verticalLine(top));

    m_cbAxis = new QComboBox(top);
    m_cbAxis->setObjectName(QStringLiteral("cbAxis"));
    m_cbAxis->setMinimumSize(60, 30);
    row->addWidget(m_cbAxis);

    auto valueColumn = [&](const char *value, const char *caption, const QString &captionText) {
        row->addWidget(verticalLine(top));
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QLabel *v = rowLabel(QString::fromLatin1(value), QString(), 65, top);
        column->addWidget(v);
        column->addWidget(rowLabel(QString::fromLatin1(caption), captionText, 0, top));
        row->addLayout(column);
        return v;
    };
    m_labels[AxisProperty_Torque] = valueColumn("lTorque", "label_3", tr("Torque[N/m]"));
    m_labels[AxisProperty_Speed] = valueColumn("lSpeed", "label_5", tr("Speed[rpm]"));
    m_labels[AxisProperty_Position] = valueColumn("lPosition", "label_7", tr("Position[p]"));
    row->addWidget(verticalLine(top));
    m_labels[AxisProperty_EmgStp] = rowLabel(QStringLiteral("lEmgStp"), tr("EMG_STP"), 55, top);
    m_labels[AxisProperty_POT] = rowLabel(QStringLiteral("lPOT"), tr("P-OT"), 30, top);
    m_labels[AxisProperty_NOT] = rowLabel(QStringLiteral("lNOT"), tr("N-OT"), 35, top);
    row->addWidget(m_labels[AxisProperty_EmgStp]);
    row->addWidget(m_labels[AxisProperty_POT]);
    row->addWidget(m_labels[AxisProperty_NOT]);
    row->addWidget(verticalLine(top));
    m_lState = new SteadyLabel(115, top);
    m_lState->setObjectName(QStringLiteral("lState"));
    m_lState->setAlignment(Qt::AlignCenter);
    m_lState->setStyleSheet(QStringLiteral("border-radius:5px;"));
    m_lState->setSteadyText(tr("State"), true);
    // The load as it usually reads at its widest; a longer one widens the line once.
    m_lState->setReservedLine(tr("带宽占用：") + QStringLiteral("0.0123457 %"));
    row->addWidget(m_lState);
    fitTwoLines(top);
    m_widget = top;
}

ServoModel *AxisStateWidget::servoModel() const
{
    DeviceModel *device = getDeviceModel();
    return device ? device->servoModel.data() : nullptr;
}

S_AlarmDef AxisStateWidget::alarmInfo(uint code) const
{
    DeviceModel *device = getDeviceModel();
    return device ? device->getAlarmInfo(code) : S_AlarmDef();
}

S_FuncInfo AxisStateWidget::info()
{
    return g_FuncInfoMap.value(kStatusBarFuncId);
}

QPointer<QWidget> AxisStateWidget::widget()
{
    return m_widget;
}

QLabel *AxisStateWidget::stateLabel() const
{
    return m_lState;
}

QLabel *AxisStateWidget::label(AxisProperty property) const
{
    const int i = int(property);
    return i >= 0 && i < 6 ? m_labels[i] : nullptr;
}

void AxisStateWidget::setStyleIfChanged(QLabel *label, const QString &style)
{
    // Applying a style sheet re-polishes the label even when nothing changes.
    if (label && label->styleSheet() != style)
        label->setStyleSheet(style);
}

void AxisStateWidget::resetDisplay(const QString &text)
{
    for (AxisProperty p : {AxisProperty_Torque, AxisProperty_Speed, AxisProperty_Position}) {
        m_labels[p]->setText(text);
        setStyleIfChanged(m_labels[p], AxisStatusStyle::lampOff());
    }
    m_labels[AxisProperty_EmgStp]->setText(tr("EMG_STP"));
    m_labels[AxisProperty_POT]->setText(tr("P-OT"));
    m_labels[AxisProperty_NOT]->setText(tr("N-OT"));
    for (AxisProperty p : {AxisProperty_EmgStp, AxisProperty_POT, AxisProperty_NOT})
        setStyleIfChanged(m_labels[p], AxisStatusStyle::lampOff());
}

void AxisStateWidget::applyOption(QString option)
{
    // The cards' own handlers may run after this one: the theme reaches them first here.
    for (AxisStateCard *card : qAsConst(m_cards))
        card->applyOption(option);
    refreshCards();
}

void AxisStateWidget::slot_commuStateChanged(int)
{
}

void AxisStateWidget::slot_appTimeout(int)
{
    refreshCards();
}

void AxisStateWidget::refreshCards()
{
    m_changedCards.clear();
    for (AxisStateCard *card : qAsConst(m_cards))
        card->slot_appTimeout(0);
}

void AxisStateWidget::refreshChangedCards()
{
    const QList<AxisStateCard *> changed = m_changedCards;
    m_changedCards.clear();
    for (AxisStateCard *card : changed)
        card->slot_appTimeout(0);
}

void AxisStateWidget::slot_cbIndexChanged(int index)
{
    m_currentAxis = index;
    resetDisplay(tr("..."));
    // The new axis's values as they stand, right after the reset shows, not at their next change.
    QMetaObject::invokeMethod(this, &AxisStateWidget::refreshCards, Qt::QueuedConnection);
}

void AxisStateWidget::slot_update(QList<AxisPropertyCell> cells)
{
    for (const AxisPropertyCell &cell : qAsConst(cells)) {
        if (cell.axis != m_currentAxis)
            return;
        QLabel *l = label(cell.property);
        if (!l)
            continue;
        if (!cell.styleUpdate) {
            if (l->text() != cell.value)
                l->setText(cell.value);
        } else {
            setStyleIfChanged(l, cell.lampOn && !cell.styleSheet.isEmpty() ? cell.styleSheet
                                                                            : AxisStatusStyle::lampOff());
        }
    }
}

void AxisStateWidget::slot_Bandwidth(double, double, int, int)
{
    // The label shows the node's own record, whatever the report said.
    if (!m_node)
        return;
    const int state = m_node->getCommuState();
    switch (state) {
    case CommuState_Unable:
        setStyleIfChanged(m_lState, QStringLiteral("QLabel{background-color: rgb(200, 200, 200);color:black;}"));
        break;
    case CommuState_Enable:
    case CommuState_Opening:
    case CommuState_ReadingInfo:
    case CommuState_Upgrade:
        setStyleIfChanged(m_lState, QStringLiteral("QLabel{background-color:rgb(240, 235, 174);color:black;}"));
        break;
    case CommuState_Online:
        setStyleIfChanged(m_lState, QStringLiteral("QLabel{background-color:rgb(174, 240, 174);color:black;}"));
        break;
    default:
        break;
    }
    // The share is measured over a window the last frame may overrun: never above 100 %.
    const double busy = qBound(0.0, m_node->getBandWidth().culTimePer * 100.0, 100.0);
    const QString stateLine = tr("通信状态：") + g_CommuStateNames.value(state) + QLatin1Char('\n');
    // Sized afresh only when the state changes; a new load repaints the line alone.
    const bool newState = !m_lState->text().startsWith(stateLine);
    m_lState->setSteadyText(stateLine + tr("带宽占用：") + QStringLiteral("%1 %").arg(busy, 0, 'g', 6), newState);
}
