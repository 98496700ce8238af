#pragma once

#include "devicelib/database/S_DatabaseEntry.h"

#include <QObject>
#include <QPointer>

class CommuNode;
class DeviceWorkFlow;
class QThread;
class ServoModel;
class UpgradeNode;
class ZKServoMaster;

// One configured drive node of a project: its register gateway in a thread of its own,
// its register model and its two download threads.
class ZKServoNode : public QObject
{
    Q_OBJECT
public:
    ZKServoNode(int node, int axisNum, const S_DatabaseEntry &db, ZKServoMaster *master);
    ~ZKServoNode() override;

    ZKServoMaster *getServoMaster() const { return master; }
    int getNodeNumber() const { return node; }
    int getAxisNum() const { return axisNum; }
    QPointer<CommuNode> getCommuNode() const { return commuNode; }
    QPointer<ServoModel> getServoModel() const { return servoModel; }
    QPointer<UpgradeNode> getUpgradeNode() const { return upgradeNode; }
    QPointer<DeviceWorkFlow> getDeviceWorkFlow() const { return deviceWorkFlow; }
    // Drive family of the node's database entry; -1 when it has none.
    int getFamily() const { return family; }

private:
    ZKServoMaster *master;
    int node;
    int axisNum;
    int family = -1;
    QPointer<CommuNode> commuNode;
    QPointer<UpgradeNode> upgradeNode;
    QPointer<ServoModel> servoModel;
    QPointer<DeviceWorkFlow> deviceWorkFlow;
    QThread *commuNodeThread = nullptr;
};
