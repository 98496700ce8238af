#include "devicelib/download/RunningTransfer.h"

#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QCoreApplication>

QString runningTransfer(const CommuNode *node)
{
    const ZKServoNode *servo = node ? node->getServoNode() : nullptr;
    if (!servo)
        return QString();
    const QPointer<DeviceWorkFlow> flow = servo->getDeviceWorkFlow();
    if (flow && flow->isRunning())
        return QCoreApplication::translate("RunningTransfer", "下载固件");
    const QPointer<UpgradeNode> job = servo->getUpgradeNode();
    if (!job || !job->isBusy())
        return QString();
    switch (job->getRunType()) {
    case UpgradeNode::Run_WriteMotor:
        return QCoreApplication::translate("RunningTransfer", "写入电机数据");
    case UpgradeNode::Run_ReadMotor:
        return QCoreApplication::translate("RunningTransfer", "读取电机数据");
    case UpgradeNode::Run_ReadEEPROM:
        return QCoreApplication::translate("RunningTransfer", "读取参数EEPROM");
    case UpgradeNode::Run_Reboot:
        return QCoreApplication::translate("RunningTransfer", "重启驱动器（电机数据传输）");
    default:
        return QCoreApplication::translate("RunningTransfer", "传输电机数据");
    }
}

QString transferRefusal(int device, const QString &transfer, const QString &command)
{
    return QCoreApplication::translate("RunningTransfer", "设备 %1 正在%2，请等待其结束后再%3。")
        .arg(QString::number(device), transfer, command);
}
