#pragma once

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
// reports, binds drives to the project's nodes and passes load figures on. A node takes back
// only its own drive, and never while that drive is present or its link online. Its own drive
// is told by the serial number while no other drive seen shares it (a second drive with that
// number never present together with the first is taken for it); drives that share one, or
// have none, by the place on the bus as well (the whole chain of hub ports), so such a drive
// comes back to its node only at the same place, and where the link gives no place it is not
// taken back at all. A drive that is no node's binds only to a node that never had a drive;
// one that may be an absent drive of a node, or that no such node takes, stays unbound and
// waits for the user (it is listed among the identified drives). Its slots run in a thread of
// its own; nodes are built and cleared from the GUI thread.
class ZKServoMaster : public QObject
{
    Q_OBJECT
public:
    ZKServoMaster();
    ~ZKServoMaster() override;

    QPointer<ZKServoNode> builtServoNode(int node, int axisNum, const S_DatabaseEntry &db);
    void clearServoNode();
    QHash<QUuid, S_ServoBaseInfo> getServoBaseInfoHash() const;
    // The identified drives in a stable order: by serial number, then by the place on the bus.
    // Device indexes follow it, so a drive gets the same Node number on every build wherever
    // the serial number or the place tells it from the others. Drives with one serial number
    // (or none) on a link that gives no place cannot be told apart: their order among
    // themselves may differ from build to build.
    QList<QPair<QUuid, S_ServoBaseInfo>> getFoundDrives() const;
    // Where an identified drive sits on its bus (DriverOperate_Position); empty where unknown.
    QString busPosition(const QUuid &drive) const;
    // For an identified drive that no node took: the nodes (device indexes) whose own drive,
    // absent now, it may be but cannot be told from (same serial number or none, the place on
    // the bus different or unknown). Empty when it is no node's drive. Any thread.
    QList<int> nodesItMayBelongTo(const QUuid &drive) const;
    QMap<int, QPointer<ZKServoNode>> getServoNodeMap() const;
    QPointer<DriverMaster> getDriverMaster() const { return driverMaster; }
    void reflashCommuBaesInfo(QPointer<CommuNode> node);

    // Identity reads per arriving drive before it is given up (answers may be lost a while).
    static constexpr int IdentityAttempts = 3;
    // Pause before each identity read: a drive just enumerated may not answer at once. Tests
    // that start many applications on simulated drives shorten it (ms <= 0 restores it).
    static constexpr int kIdentityPauseMs = 500;
    static int identityPauseMs();
    static void setIdentityPauseMs(int ms);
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

private:
    friend class ZKServoNode;
    // Called by a node being destroyed, with the binding mutex held.
    void forgetNode(ZKServoNode *node);
    // What the binding needs of a node: its link's state and the drive it had, by the
    // identity and place this master read of that drive.
    struct NodeView
    {
        int index = -1;
        ZKServoNode *node = nullptr;
        QUuid uuid;
        QString serial;
        QString position;
        int family = -1;
        bool hadDrive = false;
        bool online = false;
    };
    QList<NodeView> nodeViews() const;
    // Which nodes an identified drive may go to: `own`, the nodes whose drive it is; `maybe`,
    // absent drives' nodes it cannot be told from; `free`, nodes that never had a drive and
    // whose family fits.
    struct Match
    {
        QList<NodeView> own;
        QList<NodeView> maybe;
        QList<NodeView> free;
        int nodes = 0; // the project's nodes looked at
    };
    Match match(const QUuid &id, const S_ServoBaseInfo &info) const;
    QList<ZKServoNode *> nodesFor(const QUuid &id, const S_ServoBaseInfo &info) const;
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
    // Per node whose drive went away, that drive's serial number and place.
    QHash<const ZKServoNode *, QPair<QString, QString>> nodeDrives;
    // Serial numbers seen on two drives present at once: they alone tell no drive.
    QSet<QString> sharedSerials;
    QMap<int, QPointer<ZKServoNode>> nodeMap;
    QSet<QUuid> unidentified; // present, identity not read
    mutable std::mutex lock;  // the hashes and sets above and nodeMap
    std::mutex bindLock;
};
