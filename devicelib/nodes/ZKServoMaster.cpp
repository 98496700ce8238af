#include "devicelib/nodes/ZKServoMaster.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <atomic>

ZKServoMaster::ZKServoMaster()
    : thread(new QThread)
{
    driverMaster = DriverMaster::getInstance();
    if (driverMaster) {
        connect(driverMaster.data(), &DriverMaster::signal_availableDriverChanged, this,
                &ZKServoMaster::slot_availableDriverChanged, Qt::QueuedConnection);
    }
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
    // The driver master scans from its creation on: drives it reported before the connection
    // above would never be reported again.
    QMetaObject::invokeMethod(this, [this] { catchUp(); }, Qt::QueuedConnection);
}

void ZKServoMaster::catchUp()
{
    QPointer<DriverMaster> dm = driverMaster;
    QList<QUuid> present;
    if (!dm || !QMetaObject::invokeMethod(dm.data(), "iGetAvailableDevice", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(QList<QUuid>, present)))
        return;
    slot_availableDriverChanged(present, {});
}

ZKServoMaster::~ZKServoMaster()
{
    QMap<int, QPointer<ZKServoNode>> nodes;
    {
        std::lock_guard<std::mutex> guard(lock);
        nodes.swap(nodeMap);
    }
    // An arrival may be binding a node right now: let it finish before the nodes go.
    thread->quit();
    thread->wait();
    for (const QPointer<ZKServoNode> &n : qAsConst(nodes)) {
        if (n.isNull())
            continue;
        if (n->thread() == QThread::currentThread())
            delete n.data();
        else
            n->deleteLater();
    }
    delete driverMaster.data();
    delete thread;
}

QPointer<ZKServoNode> ZKServoMaster::builtServoNode(int node, int axisNum, const S_DatabaseEntry &db)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = nodeMap.constFind(node);
        if (it != nodeMap.cend() && !it->isNull()) {
            qDebug() << "ZKServoMaster::builtServoNode" << "Node:" << node << "has exist!";
            return *it;
        }
    }
    QPointer<ZKServoNode> created = new ZKServoNode(node, axisNum, db, this);
    std::lock_guard<std::mutex> guard(lock);
    nodeMap.insert(node, created);
    return created;
}

void ZKServoMaster::clearServoNode()
{
    QMap<int, QPointer<ZKServoNode>> nodes;
    {
        std::lock_guard<std::mutex> guard(lock);
        nodes.swap(nodeMap);
    }
    for (const QPointer<ZKServoNode> &n : qAsConst(nodes)) {
        if (n)
            n->deleteLater();
    }
}

void ZKServoMaster::forgetNode(ZKServoNode *node)
{
    std::lock_guard<std::mutex> guard(lock);
    nodeDrives.remove(node);
    for (auto it = nodeMap.begin(); it != nodeMap.end();) {
        if (it->data() == node)
            it = nodeMap.erase(it);
        else
            ++it;
    }
}

QHash<QUuid, S_ServoBaseInfo> ZKServoMaster::getServoBaseInfoHash() const
{
    std::lock_guard<std::mutex> guard(lock);
    return baseInfoHash;
}

bool ZKServoMaster::before(const QUuid &a, const S_ServoBaseInfo &infoA, const QUuid &b,
                          const S_ServoBaseInfo &infoB) const
{
    if (infoA.serialNumber != infoB.serialNumber)
        return infoA.serialNumber < infoB.serialNumber;
    const QString posA = positions.value(a), posB = positions.value(b);
    if (posA != posB)
        return posA < posB;
    return a.toString() < b.toString();
}

QList<QPair<QUuid, S_ServoBaseInfo>> ZKServoMaster::getFoundDrives() const
{
    std::lock_guard<std::mutex> guard(lock);
    QList<QPair<QUuid, S_ServoBaseInfo>> out;
    out.reserve(baseInfoHash.size());
    for (auto it = baseInfoHash.cbegin(); it != baseInfoHash.cend(); ++it)
        out.append({it.key(), it.value()});
    std::sort(out.begin(), out.end(), [this](const auto &x, const auto &y) {
        return before(x.first, x.second, y.first, y.second);
    });
    return out;
}

QMap<int, QPointer<ZKServoNode>> ZKServoMaster::getServoNodeMap() const
{
    std::lock_guard<std::mutex> guard(lock);
    return nodeMap;
}

QList<ZKServoNode *> ZKServoMaster::liveNodes() const
{
    std::lock_guard<std::mutex> guard(lock);
    QList<ZKServoNode *> out;
    for (const QPointer<ZKServoNode> &n : nodeMap) {
        if (n && n->getCommuNode())
            out.append(n.data());
    }
    return out;
}

QList<ZKServoMaster::NodeView> ZKServoMaster::nodeViews() const
{
    QMap<int, QPointer<ZKServoNode>> nodes;
    {
        std::lock_guard<std::mutex> guard(lock);
        nodes = nodeMap;
    }
    QList<NodeView> out;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        ZKServoNode *n = it.value().data();
        const QPointer<CommuNode> cn = n ? n->getCommuNode() : QPointer<CommuNode>();
        if (!cn)
            continue;
        NodeView v;
        v.index = it.key();
        v.node = n;
        v.uuid = cn->boundUuid(); // never waits for a running identification
        v.family = n->getFamily();
        v.hadDrive = cn->hasHadDrive();
        v.online = cn->getCommuState() == CommuState_Online;
        out.append(v);
    }
    QList<int> unknown;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < out.size(); ++i) {
            NodeView &v = out[i];
            if (!v.hadDrive)
                continue;
            if (baseInfoHash.contains(v.uuid)) {
                v.serial = baseInfoHash.value(v.uuid).serialNumber;
                v.position = positions.value(v.uuid);
            } else if (nodeDrives.contains(v.node)) {
                v.serial = nodeDrives.value(v.node).first;
                v.position = nodeDrives.value(v.node).second;
            } else {
                unknown.append(i);
            }
        }
    }
    // A drive gone before this master saw it bound (a build from a list the drive has left
    // since): the node's own record tells its serial number; where it sat is not known.
    for (int i : qAsConst(unknown)) {
        if (const QPointer<CommuNode> cn = out.at(i).node->getCommuNode())
            out[i].serial = cn->getServoBaseInfo().serialNumber;
    }
    return out;
}

ZKServoMaster::Match ZKServoMaster::match(const QUuid &id, const S_ServoBaseInfo &info) const
{
    const QList<NodeView> views = nodeViews();
    Match m;
    m.nodes = views.size();
    std::lock_guard<std::mutex> guard(lock);
    const QString at = positions.value(id);
    int sameSerial = 0;
    for (const NodeView &v : views)
        sameSerial += v.hadDrive && v.serial == info.serialNumber ? 1 : 0;
    // The serial number alone tells the drive only where no other drive seen has it.
    const bool serialTells =
        !info.serialNumber.isEmpty() && !sharedSerials.contains(info.serialNumber) && sameSerial <= 1;
    for (const NodeView &v : views) {
        if (!v.hadDrive) {
            if (v.family < 0 || v.family == info.family)
                m.free.append(v);
            continue;
        }
        if (v.uuid == id) {
            m.own.append(v);
            continue;
        }
        if (v.serial != info.serialNumber)
            continue;
        // A node whose own drive is here keeps it: this one is another drive.
        if (v.online || baseInfoHash.contains(v.uuid) || unidentified.contains(v.uuid))
            continue;
        if (serialTells || (!at.isEmpty() && v.position == at))
            m.own.append(v);
        else
            m.maybe.append(v);
    }
    if (m.own.size() > 1) {
        // Several absent drives' nodes it fits equally: none of them may take it.
        m.maybe += m.own;
        m.own.clear();
    }
    return m;
}

QList<ZKServoNode *> ZKServoMaster::nodesFor(const QUuid &id, const S_ServoBaseInfo &info) const
{
    const Match m = match(id, info);
    // The node that had this very drive takes it back.
    if (!m.own.isEmpty())
        return {m.own.first().node};
    if (!m.maybe.isEmpty()) {
        QStringList nodes;
        for (const NodeView &v : m.maybe)
            nodes << QString::number(v.index);
        qInfo().noquote() << "ZKServoMaster::nodesFor" << "drive" << id.toString() << info.serialNumber << "at"
                          << busPosition(id) << "stays unbound: it cannot be told from the absent drive of node"
                          << nodes.join(QStringLiteral(", "));
        return {};
    }
    // Else only a node that never had a drive: a node that had another one keeps waiting for
    // it, so commands never move to a drive the user did not choose.
    if (!m.free.isEmpty())
        return {m.free.first().node};
    if (m.nodes > 0)
        qInfo().noquote() << "ZKServoMaster::nodesFor" << "drive" << id.toString() << info.serialNumber << "at"
                          << busPosition(id) << "stays unbound: it is no node's drive";
    return {};
}

QString ZKServoMaster::busPosition(const QUuid &drive) const
{
    std::lock_guard<std::mutex> guard(lock);
    return positions.value(drive);
}

QList<int> ZKServoMaster::nodesItMayBelongTo(const QUuid &drive) const
{
    S_ServoBaseInfo info;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!baseInfoHash.contains(drive))
            return {};
        info = baseInfoHash.value(drive);
    }
    QList<int> out;
    for (const NodeView &v : match(drive, info).maybe)
        out.append(v.index);
    return out;
}

namespace {
std::atomic<int> g_identityPauseMs{ZKServoMaster::kIdentityPauseMs};
}

int ZKServoMaster::identityPauseMs()
{
    return g_identityPauseMs.load();
}

void ZKServoMaster::setIdentityPauseMs(int ms)
{
    g_identityPauseMs.store(ms > 0 ? ms : kIdentityPauseMs);
}

S_ServoBaseInfo ZKServoMaster::identify(const QUuid &id)
{
    QPointer<DriverMaster> dm = driverMaster;
    if (!dm)
        return {};
    // A link that flaps queues an arrival per flap: one whose driver is gone again is stale and
    // costs nothing (the newest arrival of the drive brings it back).
    if (!dm->OperateDevice(id, DriverOperate_Query).found) {
        qDebug() << "ZKServoMaster::slot_availableDriverChanged" << "stale arrival dropped" << id;
        return {};
    }
    S_ServoBaseInfo info;
    for (int attempt = 1; attempt <= IdentityAttempts && !info.valid; ++attempt) {
        QThread::msleep(ulong(identityPauseMs()));
        if (!dm || !dm->OperateDevice(id, DriverOperate_Query).found) {
            qDebug() << "ZKServoMaster::slot_availableDriverChanged" << "stale arrival dropped" << id;
            return {};
        }
        info = dm->ReadServoBaseInfoBlock(id);
        if (!info.valid)
            qDebug() << "ZKServoMaster::slot_availableDriverChanged" << "READ BASE INFO ERROR!" << "attempt" << attempt;
    }
    if (!info.valid) {
        // Kept to be tried again when the user switches a link on.
        qWarning() << "ZKServoMaster::slot_availableDriverChanged" << "drive" << id << "not identified after"
                   << IdentityAttempts << "attempts";
        std::lock_guard<std::mutex> guard(lock);
        unidentified.insert(id);
        return info;
    }
    const QString position = dm ? dm->OperateDevice(id, DriverOperate_Position).text : QString();
    std::lock_guard<std::mutex> guard(lock);
    unidentified.remove(id);
    for (auto it = baseInfoHash.cbegin(); it != baseInfoHash.cend(); ++it) {
        if (!info.serialNumber.isEmpty() && it.key() != id && it.value().serialNumber == info.serialNumber)
            sharedSerials.insert(info.serialNumber);
    }
    baseInfoHash.insert(id, info);
    positions.insert(id, position);
    return info;
}

void ZKServoMaster::arrive(const QList<QUuid> &ids)
{
    QList<QPair<QUuid, S_ServoBaseInfo>> arrived;
    for (const QUuid &id : ids) {
        const S_ServoBaseInfo info = identify(id);
        if (info.valid)
            arrived.append({id, info});
    }
    // Drives arriving together take the nodes waiting for a drive in the found drives' order,
    // not in the order the bus happened to report them.
    {
        std::lock_guard<std::mutex> guard(lock);
        std::sort(arrived.begin(), arrived.end(), [this](const auto &x, const auto &y) {
            return before(x.first, x.second, y.first, y.second);
        });
    }
    std::lock_guard<std::mutex> binding(bindLock);
    for (const auto &drive : qAsConst(arrived)) {
        for (ZKServoNode *n : nodesFor(drive.first, drive.second)) {
            QPointer<CommuNode> cn = n->getCommuNode();
            if (!cn)
                continue;
            cn->bindDevice(drive.first, drive.second);
            cn->switchDeviceCommuBlock(true);
        }
    }
}

void ZKServoMaster::slot_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList)
{
    {
        // Each drive arrives once: the catch-up at start and the master's report may both
        // name it.
        std::lock_guard<std::mutex> guard(lock);
        newIDList.erase(std::remove_if(newIDList.begin(), newIDList.end(),
                                       [this](const QUuid &id) {
                                           return baseInfoHash.contains(id) || unidentified.contains(id);
                                       }),
                        newIDList.end());
    }
    // Removals first: a drive whose link was renewed in one scan is reported gone and back at
    // once, and its node takes the new link only once the old one is known to be gone.
    for (const QUuid &id : qAsConst(rmIDList)) {
        std::lock_guard<std::mutex> binding(bindLock);
        QList<ZKServoNode *> owners;
        for (ZKServoNode *n : liveNodes()) {
            QPointer<CommuNode> cn = n->getCommuNode();
            if (cn && cn->getUuid() == id)
                owners.append(n);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            // Its node knows it again by what it was and where it sat.
            for (ZKServoNode *n : qAsConst(owners)) {
                if (baseInfoHash.contains(id))
                    nodeDrives.insert(n, {baseInfoHash.value(id).serialNumber, positions.value(id)});
            }
            baseInfoHash.remove(id);
            positions.remove(id);
            unidentified.remove(id);
        }
        for (ZKServoNode *n : qAsConst(owners)) {
            QPointer<CommuNode> cn = n->getCommuNode();
            if (!cn)
                continue;
            cn->setCommuState(CommuState_Unable);
            // The drive is gone: nothing in the model is a confirmed drive value any more.
            if (QPointer<ServoModel> model = n->getServoModel())
                model->resetRegState();
        }
    }

    arrive(newIDList);

    if (!newIDList.isEmpty() || !rmIDList.isEmpty())
        emit signal_availableDeviceChanged();
}

void ZKServoMaster::retryIdentification(QPointer<CommuNode> node)
{
    QMetaObject::invokeMethod(
        this,
        [this, node] {
            QList<QUuid> ids;
            {
                std::lock_guard<std::mutex> guard(lock);
                ids = unidentified.values();
            }
            arrive(ids);
            if (!ids.isEmpty())
                emit signal_availableDeviceChanged();
            // A bound link whose identification failed stays in the opening state: run it again.
            std::lock_guard<std::mutex> binding(bindLock);
            if (node && node->getCommuState() == CommuState_Opening)
                node->setCommuState(CommuState_Opening);
        },
        Qt::QueuedConnection);
}

void ZKServoMaster::reflashCommuBaesInfo(QPointer<CommuNode> node)
{
    std::lock_guard<std::mutex> binding(bindLock);
    QPointer<DriverMaster> dm = driverMaster;
    if (!node || !dm)
        return;
    const QUuid id = node->getUuid();
    const S_ServoBaseInfo info = dm->ReadServoBaseInfoBlock(id);
    if (!info.valid) {
        qDebug() << "ZKServoMaster::reflashCommuBaesInfo" << "READ BASE INFO ERROR!";
        return;
    }
    node->bindDevice(id, info);
    node->switchDeviceCommuBlock(true);
}
