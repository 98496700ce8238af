#pragma once

#include "devicelib/records/S_BandWidth.h"
#include "devicelib/database/S_DatabaseEntry.h"
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <mutex>

class CommuNode;
class DriverMaster;
class QThread;
class ZKServoNode;

// Root of the drive objects: reads the identity of every drive the communication master
// reports, binds drives to the project's nodes and passes load figures on. A node keeps its
// drive by identity (serial number): a drive that comes back binds to its own node, a drive
// no node knows binds only to a node that never had a drive, else it waits for the user (it
// is listed among the identified drives). Its slots run in a thread of its own; nodes are
// built and cleared from the GUI thread.
class ZKServoMaster : public QObject
{
    Q_OBJECT
public:
    ZKServoMaster();
    ~ZKServoMaster() override;

    QPointer<ZKServoNode> builtServoNode(int node, int axisNum, const S_DatabaseEntry &db);
    void clearServoNode();
    QHash<QUuid, S_ServoBaseInfo> getServoBaseInfoHash() const;
    // The identified drives in a stable order: by serial number, then by bus position. Device
    // indexes follow it, so the same drives get the same Node numbers on every build.
    QList<QPair<QUuid, S_ServoBaseInfo>> getFoundDrives() const;
    QMap<int, QPointer<ZKServoNode>> getServoNodeMap() const;
    QPointer<DriverMaster> getDriverMaster() const { return driverMaster; }
    void reflashCommuBaesInfo(QPointer<CommuNode> node);

    // Identity reads per arriving drive before it is given up (answers may be lost a while).
    static constexpr int IdentityAttempts = 3;
    // Identifies again, in the master's thread, what lost answers left unidentified: drives
    // present whose identity was never read, and `node`'s own drive when its identification
    // failed. Any thread; returns at once.
    void retryIdentification(QPointer<CommuNode> node);

    // Held while a drive is bound to a node and its link opened; a node being destroyed
    // takes it so that no binding runs on it meanwhile.
    std::mutex &bindingMutex() { return bindLock; }

signals:
    void signal_availableDeviceChanged();

public slots:
    void slot_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList);
    void slot_BandWidth(QUuid uuid, S_BandWidth bandwidth);

private:
    friend class ZKServoNode;
    // Called by a node being destroyed, with the binding mutex held.
    void forgetNode(ZKServoNode *node);
    QList<ZKServoNode *> nodesFor(const S_ServoBaseInfo &info) const;
    QList<ZKServoNode *> liveNodes() const;
    // Reads the identity of each arrived drive, then binds them in the order of
    // getFoundDrives(); in the master's thread.
    void arrive(const QList<QUuid> &ids);
    // The identity of one arrived drive; invalid when stale or never read.
    S_ServoBaseInfo identify(const QUuid &id);
    // Whether drive `a` comes before drive `b` in the found drives' order.
    bool before(const QUuid &a, const S_ServoBaseInfo &infoA, const QUuid &b, const S_ServoBaseInfo &infoB) const;
    // Takes the drives the driver master found before this master listened; in its thread.
    void catchUp();

    QThread *thread;
    QPointer<DriverMaster> driverMaster;
    QHash<QUuid, S_ServoBaseInfo> baseInfoHash;
    QHash<QUuid, QString> positions; // per identified drive its bus position
    QMap<int, QPointer<ZKServoNode>> nodeMap;
    QSet<QUuid> unidentified; // present, identity not read
    mutable std::mutex lock;  // baseInfoHash, positions, nodeMap and unidentified
    std::mutex bindLock;
};
