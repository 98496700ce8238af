#include "devicelib/nodes/ZKServoNode.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/ZKServoMaster.h"

#include <QDebug>
#include <QThread>

#include <mutex>

ZKServoNode::ZKServoNode(int node_, int axisNum_, const S_DatabaseEntry &db, ZKServoMaster *master_)
    : master(master_), node(node_), axisNum(axisNum_)
{
    commuNode = new CommuNode(this);
    upgradeNode = new UpgradeNode(commuNode, axisNum);
    deviceWorkFlow = new DeviceWorkFlow(commuNode.data());
    upgradeNode->setDownloadFlow(deviceWorkFlow.data());
    if (db.header.valid) {
        servoModel = new ServoModel(this, db);
        family = db.header.family;
    } else {
        qDebug() << "ZKServoNode::ZKServoNode" << "Datebase load failed!";
    }

    commuNodeThread = new QThread;
    commuNodeThread->setObjectName(QStringLiteral("commuNodeThread"));
    commuNode->moveToThread(commuNodeThread);
    commuNodeThread->start(QThread::LowPriority);
}

ZKServoNode::~ZKServoNode()
{
    // A running download flow or motor data job talks to the CommuNode below: end them first,
    // and before the binding lock, which the flow's identity re-reads take.
    if (deviceWorkFlow) {
        deviceWorkFlow->requestInterruption();
        deviceWorkFlow->wait();
    }
    if (upgradeNode) {
        upgradeNode->requestInterruption();
        upgradeNode->wait();
    }
    // The CommuNode lives in its own thread: destroy it there while that thread still runs,
    // so its destructor (and its last state signal) really happens, then stop the thread.
    // Hold off the drive objects' binding step while the link goes away.
    std::unique_lock<std::mutex> binding;
    if (master)
        binding = std::unique_lock<std::mutex>(master->bindingMutex());
    if (master)
        master->forgetNode(this);
    CommuNode *cn = commuNode.data();
    if (cn && commuNodeThread->isRunning())
        QMetaObject::invokeMethod(cn, [cn] { delete cn; }, Qt::BlockingQueuedConnection);
    else
        delete cn;
    commuNodeThread->quit();
    commuNodeThread->wait();
    delete commuNodeThread;
    if (upgradeNode)
        upgradeNode->deleteLater();
    if (deviceWorkFlow)
        deviceWorkFlow->deleteLater();
    if (servoModel)
        servoModel->deleteLater();
}
