#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CommuNode;
class DeviceModel;
class FuncManager;
class TaskManager;
class ZKDatabaseManager;

namespace ZKTW {

// The device plug-in as the rest of the system reaches it: every per-device object finds its
// drive link, parameter model, function registry and task manager here by device index.
// The accessors answer null for an index that is not in the project. GUI thread only.
class IDeviceManager : public QObject
{
    Q_OBJECT
public:
    explicit IDeviceManager(QObject *parent = nullptr) : QObject(parent) {}
    ~IDeviceManager() override = default;

    virtual ZKDatabaseManager *getDatabaseManager() = 0;
    // Device indexes of the open project, ascending.
    virtual QList<int> getDeviceIndexList() = 0;
    virtual QPointer<CommuNode> getCommuNode(int deviceIndex) = 0;
    virtual DeviceModel *getDeviceModel(int deviceIndex) = 0;
    virtual FuncManager *getFuncManager(int deviceIndex) = 0;
    virtual TaskManager *getTaskManager(int deviceIndex) = 0;
    // Stores the dock layout; the application calls it when it saves its state at exit.
    virtual void savePerspective() = 0;
    // Asked when the user ends the application: false keeps it open.
    virtual bool confirmExit() { return true; }

signals:
    void signal_addLogMsg(QString obj, QString msg, bool isError);

public slots:
    virtual void slot_appTimeout(int ms) = 0;
};

} // namespace ZKTW
