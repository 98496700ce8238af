/*
 * Passes the window's widget request on to a single VoltageAxisFunc, which it creates with itself
 * as owner and deletes; options, link changes and ticks are left to the panel.
 */
#include "functions/monitor/voltage/VoltageFunc.h"

#include "functions/monitor/voltage/VoltageAxisFunc.h"

VoltageFunc::VoltageFunc(int deviceIndex, QObject *app)
    : ZKTW::IFunction(deviceIndex, app), m_panel(new VoltageAxisFunc(0, this, 300))
{
    leaveTick(); // its tick slot does nothing
}

VoltageFunc::~VoltageFunc()
{
    delete m_panel;
}

S_FuncInfo VoltageFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Voltage);
}

QPointer<QWidget> VoltageFunc::widget()
{
    return m_panel->widget();
}

void VoltageFunc::applyOption(QString) {}

void VoltageFunc::slot_commuStateChanged(int) {}

void VoltageFunc::slot_appTimeout(int) {}
