/*
 * Finds out which transfer occupies a drive and words the refusals that follow from it. A register
 * write notes its outcome in a per-thread string, and writeRefusal and writeFailure turn that into
 * a message, so they must be called on the thread that made the write.
 */
#include "devicelib/download/RunningTransfer.h"

#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QCoreApplication>

namespace {

// Per thread: a window's write on the GUI thread and a task's on its own never mix.
thread_local QString t_refusingTransfer;

} // namespace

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
    // The type is fetched after the busy test under a separate lock. A job that ends in between is
    // still named, because its run type stays set until the next request.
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
        // A busy job of any other type still needs a phrase, as an empty one would mean that the
        // drive is free.
        return QCoreApplication::translate("RunningTransfer", "传输电机数据");
    }
}

QString transferRefusal(int device, const QString &transfer, const QString &command)
{
    return QCoreApplication::translate("RunningTransfer", "设备 %1 正在%2，请等待其结束后再%3。")
        .arg(QString::number(device), transfer, command);
}

void noteWriteRefusal(const QString &transfer)
{
    // An empty phrase is stored as well, which clears the refusal of an earlier write.
    t_refusingTransfer = transfer;
}

QString writeRefusal()
{
    if (t_refusingTransfer.isEmpty())
        return QString();
    return QCoreApplication::translate("RunningTransfer", "驱动器正在%1，请等待其结束后再写入参数!")
        .arg(t_refusingTransfer);
}

QString writeFailure(const QString &own)
{
    const QString refused = writeRefusal();
    return refused.isEmpty() ? own : refused;
}
