/*
 * Wraps a parentless VirAddrTool as a project window, styling its buttons at construction and
 * again on "option/app".
 */
#include "functions/monitor/address/VirAddrToolFunc.h"

#include "functions/monitor/address/VirAddrTool.h"

VirAddrToolFunc::VirAddrToolFunc(QObject *app) : ZKTW::IFunction(0, app), m_tool(new VirAddrTool)
{
    leaveTick(); // its tick slot does nothing
    m_tool->setButtonStyle();
}

VirAddrToolFunc::~VirAddrToolFunc()
{
    // The tool is held by a QPointer: if its host already destroyed it, this deletes null, which
    // does nothing.
    delete m_tool.data();
}

VirAddrTool *VirAddrToolFunc::tool() const
{
    return m_tool.data();
}

S_FuncInfo VirAddrToolFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Virtual);
}

QPointer<QWidget> VirAddrToolFunc::widget()
{
    return m_tool.data();
}

void VirAddrToolFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && m_tool)
        m_tool->setButtonStyle();
}

void VirAddrToolFunc::slot_commuStateChanged(int)
{
}

void VirAddrToolFunc::slot_appTimeout(int)
{
}
