#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QList>

class CommuNode;
class Meter;
class QGridLayout;
class QSpacerItem;
class QTableWidget;
class QVBoxLayout;
class RegTableWidgetItem;
class RegisterCell;

// The bus voltage window's form. Widgets carry the object names below. GUI thread.
struct VoltageForm
{
    QGridLayout *gridLayout_2 = nullptr;
    QWidget *widget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QTableWidget *tableWidget = nullptr;

    void setupUi(QWidget *form);
};

// The single panel of the bus voltage window: the voltage dial with the under-voltage, bleed and
// over-voltage limits as bands, and a table of the four registers. The voltage is polled by the
// monitor task; the panel reads the three limits when its widget is built and again whenever
// the link comes online. A register the drive database lacks leaves its row empty.
// GUI thread; the cells' changes arrive queued from the node's thread.
class VoltageAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    VoltageAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int periodMs);
    ~VoltageAxisFunc() override;

    QPointer<QWidget> widget() override;
    Meter *meter() const { return m_meter; }
    const VoltageForm *form() const { return m_form; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    void readLimits();
    void applyLimits();

    VoltageForm *m_form;
    QPointer<QWidget> m_top; // may go with its dock or the multi-axis widget first
    RegisterCell *m_voltage = nullptr;
    RegisterCell *m_underVoltage = nullptr; // Pn E73
    RegisterCell *m_overVoltage = nullptr;  // Pn E71
    RegisterCell *m_bleed = nullptr;        // Pn E72
    Meter *m_meter = nullptr;
    QList<RegTableWidgetItem *> m_items;
};
