/*
 * Builds the voltage panel on the first widget() call and keeps it in step with four register
 * cells of the node. Changes of the voltage cell move the dial's needle value, changes of a limit
 * cell lead to applyLimits(), and the table items show the same cells as text. readLimits()
 * requests the three limits; the answers come back through the cells' change signals, so the
 * connections have to exist before the first read.
 */
#include "functions/monitor/voltage/VoltageAxisFunc.h"

#include "device/widgets/RegTableWidgetItem.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/monitor/common/DeviceParts.h"
#include "widgets/Meter.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int StateReadOk = 2;

// A missing cell counts as not read, which lets applyLimits() test state and presence in one step.
bool readOk(const RegisterCell *cell)
{
    return cell && cell->getRegState(0) == StateReadOk;
}

} // namespace

void VoltageForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("VoltageFunc"));
    form->resize(438, 457);
    form->setWindowTitle(QCoreApplication::translate("VoltageFunc", "Form"));
    gridLayout_2 = new QGridLayout(form);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    widget = new QWidget(form);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setStyleSheet(QString());
    gridLayout = new QGridLayout(widget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    int left, top, right, bottom;
    // Only the bottom margin becomes 0; the other three are read first and handed back unchanged.
    verticalLayout->getContentsMargins(&left, &top, &right, &bottom);
    verticalLayout->setContentsMargins(left, top, right, 0);
    gridLayout->addLayout(verticalLayout, 0, 0);
    gridLayout_2->addWidget(widget, 0, 1);
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    tableWidget = new QTableWidget(form);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tableWidget->setMinimumHeight(200);
    tableWidget->setMaximumHeight(250);
    gridLayout_2->addWidget(tableWidget, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 2);
    gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);
}

// The form starts with null pointers; its widgets exist only after widget() has run setupUi().
VoltageAxisFunc::VoltageAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_, int periodMs)
    : BaseAxisFunc(axis_, owner_, periodMs), m_form(new VoltageForm)
{
    leaveTick(); // its tick slot does nothing
}

VoltageAxisFunc::~VoltageAxisFunc()
{
    // The form is a plain struct that does not own its widgets: they go with m_top, and deleting a
    // pointer already cleared by QPointer does nothing.
    delete m_top;
    delete m_form;
}

// Builds the panel once and returns the same widget while it exists.
QPointer<QWidget> VoltageAxisFunc::widget()
{
    if (m_top)
        return m_top;
    m_top = new QWidget;
    m_form->setupUi(m_top);

    m_meter = new Meter(2, m_top);
    m_form->verticalLayout->insertWidget(0, m_meter, 1);

    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    // Without a node the four cells stay null, so nothing is connected, the value column stays
    // empty and the read at the end sends nothing.
    if (node) {
        m_voltage = node->getRegisterCell(0, RegArea_Mon, 0x140);
        m_underVoltage = node->getRegisterCell(0, RegArea_Pn, 0xE73);
        m_overVoltage = node->getRegisterCell(0, RegArea_Pn, 0xE71);
        m_bleed = node->getRegisterCell(0, RegArea_Pn, 0xE72);
    }

    if (m_voltage) {
        connect(m_voltage, &RegisterCell::signal_regCellChanged, this, [this](int) {
            // A failed read leaves the dial at its last value. The raw voltage is halved, dropping
            // an odd remainder: 621 shows as 310. The limits in applyLimits() are used without
            // this shift.
            if (readOk(m_voltage))
                m_meter->setValue(int(m_voltage->getRegValue(0) >> 1));
        });
    }
    // Each limit leads to the same handler, because the bands need all three values whichever one
    // arrives last.
    for (RegisterCell *limit : {m_underVoltage, m_overVoltage, m_bleed}) {
        if (limit)
            connect(limit, &RegisterCell::signal_regCellChanged, this, [this](int) { applyLimits(); });
    }

    QTableWidget *table = m_form->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({QCoreApplication::translate("VoltageAxisFunc", "变量名称"),
                                      QCoreApplication::translate("VoltageAxisFunc", "当前值"),
                                      QCoreApplication::translate("VoltageAxisFunc", "单位")});
    table->setRowCount(4);
    // Captions are read whole; the unit column takes what is left.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    // The captions are only marked for translation here; the lookup happens in the loop below,
    // under the same context name.
    const struct
    {
        const char *caption;
        RegisterCell *cell;
    } rows[] = {{QT_TRANSLATE_NOOP("VoltageAxisFunc", "当前实际电压"), m_voltage},
                {QT_TRANSLATE_NOOP("VoltageAxisFunc", "欠压故障阈值"), m_underVoltage},
                {QT_TRANSLATE_NOOP("VoltageAxisFunc", "过压故障阈值"), m_overVoltage},
                {QT_TRANSLATE_NOOP("VoltageAxisFunc", "泄放电压"), m_bleed}};
    for (int row = 0; row < 4; ++row) {
        auto *caption = new QTableWidgetItem(QCoreApplication::translate("VoltageAxisFunc", rows[row].caption));
        // With the enabled flag alone a cell can be neither selected nor edited.
        caption->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 0, caption);
        auto *unit = new QTableWidgetItem(QStringLiteral("V"));
        unit->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 2, unit);
        if (!rows[row].cell)
            continue; // not in the drive database: the value stays empty
        auto *value = new RegTableWidgetItem(node, rows[row].cell);
        value->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 1, value);
        // Kept for applyOption(), which refreshes the items; the table owns them.
        m_items.append(value);
    }

    // Comes last, so that the handlers and table items are in place when the answers arrive.
    readLimits();
    return m_top;
}

// Asks for the limits the drive has in one request and leaves out null cells; with no node or no
// limit cell, nothing is sent.
void VoltageAxisFunc::readLimits()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    QList<RegisterCell *> cells;
    for (RegisterCell *limit : {m_underVoltage, m_overVoltage, m_bleed}) {
        if (limit)
            cells.append(limit);
    }
    if (node && !cells.isEmpty())
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, 5000);
}

void VoltageAxisFunc::applyLimits()
{
    // Bands move only once all three limits hold a good read, so a failed read keeps them.
    if (!readOk(m_underVoltage) || !readOk(m_bleed) || !readOk(m_overVoltage))
        return;
    // The order is under-voltage, bleed, over-voltage, which differs from the order of their
    // register numbers.
    m_meter->setThresholds(float(m_underVoltage->getRegValue(0)), float(m_bleed->getRegValue(0)),
                           float(m_overVoltage->getRegValue(0)));
}

void VoltageAxisFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    // The items are told to update as if their cell's state had changed, which redoes their look
    // without a new read.
    for (RegTableWidgetItem *item : qAsConst(m_items))
        item->slot_stateChanged();
}

void VoltageAxisFunc::slot_commuStateChanged(int commuState)
{
    // Opened before the drive was online, the first read found nothing to read: read again.
    if (commuState == CommuState_Online && m_top)
        readLimits();
}

void VoltageAxisFunc::slot_appTimeout(int) {}
