// CommuNode: link state, identification, reboot and bus load.
#include "devicelib/nodes/CommuNode.h"

#include "devicelib/master/DriverMaster.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/RegisterCell.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

// Carries one link from being bound to a drive, through opening and identification, to online, and
// lets callers poll that state to wait for a reboot. A drive is bound first; switching the link on
// then has the driver open it, and the state changes run on by themselves to upgrade or online, or
// fall back to opening when the read fails. Identity and state changes happen under the node's
// mutex, which nested calls take again, so it must stay recursive. Bus load has a lock of its own.
void CommuNode::bindDevice(QUuid uuid_, S_ServoBaseInfo info)
{
    Lock lock(*mutex);
    uuid = uuid_;
    {
        // A second copy under its own lock, because mutex stays held through a whole
        // identification read.
        std::lock_guard<std::mutex> idLock(uuidLock);
        slotUuid = uuid_;
    }
    identity = info;
    // A null id does not clear the flag: from then on ZKServoMaster keeps this node for its own
    // drive and no longer counts it as free.
    if (!uuid_.isNull())
        hadDrive = true;
    // Rebinding an open link drops it below CommuState_Opening, so the next switch-on identifies
    // it again.
    setCommuState(CommuState_Enable);
}

namespace {

void identifyAgain(ZKServoNode *node, CommuNode *link)
{
    // The retry is queued to the master's thread, so this returns at once; it covers every
    // unidentified drive, not just this link's.
    if (node && node->getServoMaster())
        node->getServoMaster()->retryIdentification(QPointer<CommuNode>(link));
}

} // namespace

bool CommuNode::switchDeviceCommuBlock(bool open)
{
    const int prior = getCommuState();
    if (prior == CommuState_Unable) {
        qDebug() << "CommuNode::switchDeviceCommuBlock" << "curState == CommuState_Unable";
        // Its drive may be present but unidentified (answers lost at its arrival).
        if (open)
            identifyAgain(node, this);
        return false;
    }
    QPointer<DriverMaster> m = master;
    if (m.isNull())
        return false;
    const DriverMsg msg = m->OperateDevice(getUuid(), open ? DriverOperate_Open : DriverOperate_Close);
    if (msg.result) {
        if (open && prior < CommuState_Opening)
            setCommuState(CommuState_Opening);
        else if (open && prior == CommuState_Opening)
            identifyAgain(node, this); // the last identification failed
        else if (!open && prior >= CommuState_Opening)
            setCommuState(CommuState_Enable);
    }
    // Tells only whether the driver carried out the open or close: a failed identification still
    // returns true and leaves the link in the opening state.
    return msg.result;
}

// Calls itself to move on. For a drive not in boot mode, CommuState_Opening leads to
// CommuState_ReadingInfo and, after a good read, CommuState_Online, all before the first call
// returns and with the mutex held.
void CommuNode::setCommuState(int state)
{
    Lock lock(*mutex);
    commuState = state;
    if (state != CommuState_Online) {
        heldOnline.store(false);
        emit signal_commuStateChanged(state);
    } else {
        // A stopping link comes online unannounced: nothing is to start on it before the stop
        // phase has closed it. Should the limit have gone meanwhile, it is announced after all.
        heldOnline.store(true);
        // The exchange lets one party alone clear the flag, so an online state is not announced
        // twice.
        if (!waitsLimited() && heldOnline.exchange(false))
            emit signal_commuStateChanged(state);
    }
    if (state == CommuState_Opening) {
        setCommuState(identity.isBoot ? CommuState_Upgrade : CommuState_ReadingInfo);
    } else if (state == CommuState_ReadingInfo) {
        qDebug() << "CommuNode::setCommuState" << "CommuState_ReadingInfo";
        if (readServoInfo()) {
            setCommuState(identity.isBoot ? CommuState_Upgrade : CommuState_Online);
        } else {
            // The state is stored directly below, since setCommuState(CommuState_Opening) would
            // start the same read over again.
            qDebug() << "CommuNode::setCommuState" << "Read Infomation Area failed!";
            // Register calls stay possible; the display keeps showing the reading state.
            commuState = CommuState_Opening;
            emit signal_commuStateChanged(CommuState_ReadingInfo);
        }
    }
}

int CommuNode::getCommuState() const
{
    // Takes no mutex, so pollers such as rebootBlock see the state even while an identification
    // runs.
    return commuState.load();
}

QUuid CommuNode::getUuid() const
{
    Lock lock(*mutex);
    return uuid;
}

QString CommuNode::busPosition() const
{
    const QPointer<DriverMaster> m = master;
    return m ? m->OperateDevice(getUuid(), DriverOperate_Position).text : QString();
}

S_ServoBaseInfo CommuNode::getServoBaseInfo() const
{
    Lock lock(*mutex);
    return identity;
}

// Succeeds if the register list or at least one version was read; what failed keeps its earlier
// value in identity.
bool CommuNode::readServoInfo()
{
    Lock lock(*mutex);
    if (commuState < CommuState_Opening)
        return false;
    if (identity.isBoot)
        return identity.valid;

    QList<RegisterCell *> cells;
    auto add = [&](int axis, int area, uint index) {
        // Registers the model does not have are left out rather than failing the read.
        if (RegisterCell *c = getRegisterCell(uint8_t(axis), area, index))
            cells.append(c);
    };
    for (uint index : {0xE73u, 0xE71u, 0xE72u})
        add(0, RegArea_Pn, index);
    for (int axis = 0; axis < identity.axisNum; ++axis) {
        add(axis, RegArea_Mon, 0x701);
        add(axis, RegArea_Mon, 0x702);
        for (uint index : {0xF03u, 0x305u, 0x306u, 0x103u, 0x530u, 0x531u, 0x533u, 0x534u, 0x535u, 0x536u})
            add(axis, RegArea_Pn, index);
    }
    bool ok = ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 1000);
    if (!ok) {
        qDebug() << "CommuNode::readServoInfo" << QCoreApplication::translate("CommuNode", "功能prepare寄存器读取错误");
    } else {
        // The limit of 4 bounds the index into maxTorque and maxSpeed; without a node no axis is
        // stored.
        const int axes = qMin(node ? node->getAxisNum() : 0, 4);
        bool replaced = false;
        for (int axis = 0; axis < axes; ++axis) {
            // The low 16 bits are taken as signed: a raw 0xFFF6 becomes -10.
            if (RegisterCell *t = getRegisterCell(uint8_t(axis), RegArea_Mon, 0x701))
                identity.maxTorque[axis] = qint16(t->getRegValue(0));
            if (RegisterCell *s = getRegisterCell(uint8_t(axis), RegArea_Mon, 0x702))
                identity.maxSpeed[axis] = qint16(s->getRegValue(0));
            qDebug() << "CommuNode::readServoInfo" << "Axis:" << axis << "Un_MaxSpeed : " << identity.maxSpeed[axis]
                     << "Un_MaxTorque :" << identity.maxTorque[axis];
            if (identity.maxSpeed[axis] == 0) {
                identity.maxSpeed[axis] = 1;
                replaced = true;
            }
        }
        if (replaced)
            qWarning() << "CommuNode::readServoInfo" << "Error: oscilloscope channel max base value contain zero！";
    }

    const struct
    {
        int index;
        uint8_t dataLen;
        // A pointer to member, so one loop can fill a different identity field per row.
        int S_ServoBaseInfo::*field;
    } versions[] = {
        {5, 4, &S_ServoBaseInfo::firmVersion},     {8, 2, &S_ServoBaseInfo::core2Version},
        {10, 2, &S_ServoBaseInfo::ecatXmlVersion}, {45, 2, &S_ServoBaseInfo::ecatEscVersion},
        {46, 2, &S_ServoBaseInfo::prmVersion},     {47, 2, &S_ServoBaseInfo::bootVersion},
    };
    for (const auto &v : versions) {
        QList<uint32_t> out;
        if (ReadOneParmBlock(out, VirtualAddrCell(0, RegArea_Info, v.index), v.dataLen, 1, CommuIF::DFPriority_Normal,
                             5000)) {
            identity.*v.field = int(out.value(0));
            ok = true;
        }
    }
    if (!ok)
        qWarning() << "CommuNode::readServoInfo" << "Error: Version Info read failed！";
    return ok;
}

// Waits in two phases, first for the link to drop to CommuState_Unable, then for it to reach
// CommuState_Opening or above. After a disconnect timeout the second phase still runs, but result
// stays false even if the link is up.
bool CommuNode::rebootBlock(bool waitBoot)
{
    QElapsedTimer timer;
    timer.start();
    qDebug() << "CommuNode::rebootBlock" << "wait disconnect...";
    bool result = false;
    for (;;) {
        const int state = getCommuState();
        qDebug() << "CommuNode::rebootBlock" << "state" << state;
        if (timer.elapsed() > rebootDisconnectMs || QThread::currentThread()->isInterruptionRequested()) {
            qDebug() << "CommuNode::rebootBlock" << "disconnect timeout!";
            result = false;
            break;
        }
        if (state == CommuState_Unable) {
            result = true;
            break;
        }
        // The awaited state ends the wait even if no poll, 30 ms apart, caught the link down.
        if ((waitBoot && state == CommuState_Upgrade) || (!waitBoot && state >= CommuState_Opening))
            return true;
        QThread::msleep(30);
    }
    timer.restart();
    qDebug() << "CommuNode::rebootBlock" << "wait reboot...";
    // An interrupted waiter (its owner is going) stops looking.
    while (timer.elapsed() <= rebootReconnectMs && !QThread::currentThread()->isInterruptionRequested()) {
        if (getCommuState() >= CommuState_Opening)
            return result;
        QThread::msleep(30);
    }
    qDebug() << "CommuNode::rebootBlock" << "reboot timeout!";
    return false;
}

void CommuNode::setRebootWaitLimits(int disconnectMs, int reconnectMs)
{
    rebootDisconnectMs = disconnectMs;
    rebootReconnectMs = reconnectMs;
}

// Blocks the caller while the drive is read, bound and opened again. The master takes its bindLock
// before the node's mutex, so do not call this with that mutex held.
void CommuNode::reflashBaseInfo()
{
    if (node && node->getServoMaster())
        node->getServoMaster()->reflashCommuBaesInfo(QPointer<CommuNode>(this));
}

void CommuNode::setBandWidth(S_BandWidth bw)
{
    std::lock_guard<std::mutex> lock(loadLock);
    bandwidth = bw;
}

S_BandWidth CommuNode::getBandWidth() const
{
    std::lock_guard<std::mutex> lock(loadLock);
    return bandwidth;
}

void CommuNode::slot_S_BandWidth(QUuid uuid_, S_BandWidth bw)
{
    // An unbound link's id is null too, so without the null test a report carrying no id would
    // match it.
    if (uuid_.isNull() || uuid_ != boundUuid())
        return;
    setBandWidth(bw);
    // Emitted after loadLock is released, so a directly connected slot can call getBandWidth
    // without deadlock.
    emit signal_BandwidthToUp(bw.culTimePer, bw.culTimeMax, bw.rw, bw.rwmax);
}

void CommuNode::loadReported(const QUuid &uuid_, const S_BandWidth &load)
{
    slot_S_BandWidth(uuid_, load);
}
