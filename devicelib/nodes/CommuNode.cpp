#include "devicelib/nodes/CommuNode.h"

#include "devicelib/master/DriverMaster.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>

namespace {

constexpr int MaxGroupRead = 11;
constexpr int MaxGroupWrite2 = 11;
constexpr int MaxGroupWrite4 = 118;
constexpr int TraceChannels = 16;

const char *const kDestroyed = "MemobusNode has been destroyed!";

// Appends to the last group, starting a new one when it is full.
template <class T>
void appendGrouped(QList<QList<T>> &groups, const T &item, int limit)
{
    if (groups.isEmpty() || groups.last().size() >= limit)
        groups.append(QList<T>());
    groups.last().append(item);
}

QString errorText(int code)
{
    return g_MemobusErrorTexts.value(code);
}

bool goodResult(const S_RegResult &rs)
{
    return rs.valid && rs.errorCode == 0;
}

// Samples per channel ring (the pre-trigger divisor); 0 when it cannot divide.
int samplesPerRing(const S_TraceSetting &s)
{
    const int size = quint16(s.TrcBuffSize);
    return s.DataLength > 0 ? size / s.DataLength : 0;
}

quint32 triggerWord(qint32 condition, qint16 valCh, qint16 ioCh)
{
    if (ioCh >= 0)
        return quint32(0xF + condition * 0x10 + ioCh * 0x100 + 0x1000) & 0xFFFF;
    if (valCh >= 0)
        return quint32(0xF + condition * 0x10 + valCh * 0x100) & 0xFFFF;
    return 0;
}

// Decodes a trigger word read back from the drive; false leaves the trigger unchanged.
bool decodeTrigger(quint32 word, qint32 levelValue, qint32 &condition, qint16 &valCh, qint16 &ioCh, qint32 &level)
{
    if ((word & 0xF) != 0xF)
        return false;
    const int kind = int((word >> 12) & 0xF);
    if (kind != 0 && kind != 1)
        return false;
    condition = qint32((word >> 4) & 0xF);
    const qint16 channel = qint16((word >> 8) & 0xF);
    if (kind == 1) {
        ioCh = channel;
        valCh = -1;
        level = 0;
    } else {
        valCh = channel;
        ioCh = -1;
        level = levelValue;
    }
    return true;
}

qint32 signedDriveValue(const RegisterCell *cell)
{
    const quint32 raw = cell->getRegValue(0);
    const S_RegDef &def = cell->regDef();
    if (def.WithSign() && def.DataLength() == 2)
        return qint32(FunLoadInt(raw & 0xFFFF, 16));
    return qint32(raw);
}

} // namespace

CommuNode::CommuNode(ZKServoNode *node_)
    : node(node_), mutex(new std::recursive_mutex)
{
    if (node && node->getServoMaster())
        master = node->getServoMaster()->getDriverMaster();
}

CommuNode::~CommuNode()
{
    // Wait for a thread still identifying the drive before announcing the end of the link.
    mutex->lock();
    mutex->unlock();
    setCommuState(CommuState_Unable);
    mutex->lock();
    mutex->unlock();
}

QPointer<ServoModel> CommuNode::model() const
{
    return node ? node->getServoModel() : QPointer<ServoModel>();
}

bool CommuNode::linkUsable() const
{
    Lock lock(*mutex);
    return commuState >= CommuState_Opening;
}

QUuid CommuNode::boundUuid() const
{
    std::lock_guard<std::mutex> lock(uuidLock);
    return slotUuid;
}

// ---------------------------------------------------------------------------------------
// Forwarding calls

QSharedPointer<RegTaskFuture> CommuNode::ReadConRegister42(VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                                           Priority prio, uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    return m->ReadConRegister42(getUuid(), addr, dataLen, dataNum, prio, maxWaiteTime);
}

QSharedPointer<RegTaskFuture> CommuNode::ReadRegisterInv42(QList<VirtualAddrCell> addrList, uint32_t dataLen,
                                                           Priority prio, uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    return m->ReadRegisterInv42(getUuid(), addrList, dataLen, prio, maxWaiteTime);
}

QSharedPointer<RegTaskFuture> CommuNode::WriteConRegister42(VirtualAddrCell addr, uint8_t dataLen,
                                                            QList<uint32_t> values, Priority prio,
                                                            uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    return m->WriteConRegister42(getUuid(), addr, dataLen, values, prio, maxWaiteTime);
}

QSharedPointer<RegTaskFuture> CommuNode::WriteInvRegister42(QList<VirtualAddrCell> addrList, uint8_t dataLen,
                                                            QList<uint32_t> values, Priority prio,
                                                            uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    return m->WriteInvRegister42(getUuid(), addrList, dataLen, values, prio, maxWaiteTime);
}

QSharedPointer<RegTaskFuture> CommuNode::SentModbusFuture(uint8_t mainFunCode, uint16_t subFunCode,
                                                          QList<uint8_t> data, Priority prio, uint16_t maxWaiteTime)
{
    QPointer<DriverMaster> m = master;
    if (!linkUsable() || m.isNull())
        return {};
    return m->SentModbusFuture(getUuid(), mainFunCode, subFunCode, data, prio, maxWaiteTime);
}

// ---------------------------------------------------------------------------------------
// Register calls

RegisterCell *CommuNode::getRegisterCell(uint8_t axis, int area, uint index) const
{
    QPointer<ServoModel> m = model();
    return m ? m->getRegisterCell(axis, area, index) : nullptr;
}

bool CommuNode::ReadRegisterCell(RegisterCell *cell, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadRegisterCell" << kDestroyed;
        return false;
    }
    if (!cell)
        return false;
    const S_RegDef &def = cell->regDef();
    const VirtualAddrCell addr(quint8(cell->getAxis()), def.area, int(def.RegNumber), 0);
    const uint16_t count = def.NumOfArray == 0 ? 1 : def.NumOfArray;
    return !ReadConRegister42(addr, uint8_t(def.DataLength()), count, prio, maxWaiteTime).isNull();
}

bool CommuNode::ReadOneParam(uint8_t axis, int area, uint index, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadOneParam" << kDestroyed;
        return false;
    }
    RegisterCell *cell = getRegisterCell(axis, area, index);
    return cell && ReadRegisterCell(cell, prio, maxWaiteTime);
}

CommuNode::ReadGroups CommuNode::classifyRegisterCellRead(const QList<VirtualAddrCell> &addrList) const
{
    ReadGroups out;
    QPointer<ServoModel> m = model();
    for (const VirtualAddrCell &addr : addrList) {
        RegisterCell *cell = m ? m->getRegisterCell(addr) : nullptr;
        if (!cell) {
            qDebug() << "CommuNode::classifyRegisterCellRead"
                     << "Axis:" << addr.axis << "Area:" << addr.area << "paraIndex:" << addr.index << " cant't find!";
            continue;
        }
        cell->setRegState(1, 9);
        const S_RegDef &def = cell->regDef();
        if (def.NumOfArray != 1) {
            out.arrays.append(addr);
            continue;
        }
        switch (def.DataLength()) {
        case 2:
            appendGrouped(out.twoByte, addr, MaxGroupRead);
            break;
        case 4:
            appendGrouped(out.fourByte, addr, MaxGroupRead);
            break;
        default:
            qWarning() << "CommuNode::classifyRegisterCellRead"
                       << "Regsiter :" << cell->getVirtualAddr(false).toString()
                       << " has error data length : " << def.DataLength();
            break;
        }
    }
    return out;
}

CommuNode::WriteGroups CommuNode::classifyRegisterCellWrite(const QList<VirtualAddrCell> &addrList,
                                                            const QList<uint32_t> &values) const
{
    WriteGroups out;
    QPointer<ServoModel> m = model();
    for (int i = 0; i < addrList.size() && i < values.size(); ++i) {
        const VirtualAddrCell &addr = addrList.at(i);
        RegisterCell *cell = m ? m->getRegisterCell(addr) : nullptr;
        if (!cell) {
            qDebug() << "CommuNode::classifyRegisterCellWrite"
                     << "Axis:" << addr.axis << "Area:" << addr.area << "paraIndex:" << addr.index << " cant't find!";
            continue;
        }
        switch (cell->regDef().DataLength()) {
        case 2:
            appendGrouped(out.cells2, cell, MaxGroupWrite2);
            appendGrouped(out.values2, values.at(i), MaxGroupWrite2);
            break;
        case 4:
            appendGrouped(out.cells4, cell, MaxGroupWrite4);
            appendGrouped(out.values4, values.at(i), MaxGroupWrite4);
            break;
        default:
            qWarning() << "CommuNode::classifyRegisterCellWrite"
                       << "Regsiter :" << addr.toString() << " has error data length : "
                       << cell->regDef().DataLength();
            break;
        }
    }
    return out;
}

QSharedPointer<RegTaskFuture> CommuNode::sendReadList(const QList<RegisterCell *> &cells, bool eeprom, Priority prio,
                                                      uint16_t maxWaiteTime, bool *allSent)
{
    *allSent = true;
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadRegCellList" << kDestroyed;
        *allSent = false;
        return {};
    }
    QList<VirtualAddrCell> addrList;
    for (RegisterCell *cell : cells) {
        if (cell)
            addrList.append(cell->getVirtualAddr(eeprom));
    }
    const ReadGroups groups = classifyRegisterCellRead(addrList);

    QList<QSharedPointer<RegTaskFuture>> parts;
    auto keep = [&](const QSharedPointer<RegTaskFuture> &f) {
        if (f.isNull())
            *allSent = false;
        parts.append(f);
    };
    for (const QList<VirtualAddrCell> &g : groups.twoByte)
        keep(ReadRegisterInv42(g, 2, prio, maxWaiteTime));
    for (const QList<VirtualAddrCell> &g : groups.fourByte)
        keep(ReadRegisterInv42(g, 4, prio, maxWaiteTime));
    QPointer<ServoModel> m = model();
    for (const VirtualAddrCell &addr : groups.arrays) {
        RegisterCell *cell = m ? m->getRegisterCell(addr) : nullptr;
        if (!cell)
            continue;
        const S_RegDef &def = cell->regDef();
        keep(ReadConRegister42(addr, uint8_t(def.DataLength()), def.NumOfArray, prio, maxWaiteTime));
    }
    return QSharedPointer<RegTaskFuture>::create(parts);
}

QSharedPointer<RegTaskFuture> CommuNode::ReadRegCellList(QList<RegisterCell *> cells, bool eeprom, Priority prio,
                                                         uint16_t maxWaiteTime)
{
    bool allSent = true;
    return sendReadList(cells, eeprom, prio, maxWaiteTime, &allSent);
}

bool CommuNode::ReadRegCellListBlock(QList<RegisterCell *> cells, bool eeprom, Priority prio,
                                     uint16_t maxWaiteTime)
{
    bool allSent = true;
    QSharedPointer<RegTaskFuture> future = sendReadList(cells, eeprom, prio, maxWaiteTime, &allSent);
    if (future.isNull())
        return false;
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    const QUuid own = getUuid();
    const QList<S_RegResult> results = future->getResultList();
    for (const S_RegResult &rs : results) {
        if (!goodResult(rs)) {
            qDebug().noquote() << "CommuNode::ReadRegCellListBlock" << errorText(rs.errorCode);
            ok = false;
        } else {
            slot_S_RegResult(own, rs);
        }
    }
    // A group that never left the host is no success.
    return ok && allSent;
}

void CommuNode::ReadParamList(QList<VirtualAddrCell> addrList)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadParamList" << kDestroyed;
        return;
    }
    const ReadGroups groups = classifyRegisterCellRead(addrList);
    for (const QList<VirtualAddrCell> &g : groups.twoByte)
        ReadRegisterInv42(g, 2, CommuIF::DFPriority_Normal, 5000);
    for (const QList<VirtualAddrCell> &g : groups.fourByte)
        ReadRegisterInv42(g, 4, CommuIF::DFPriority_Normal, 5000);
    for (const VirtualAddrCell &addr : groups.arrays) {
        if (!linkUsable()) {
            qDebug() << "CommuNode::ReadOneParam" << kDestroyed;
            continue;
        }
        ReadRegisterCell(getRegisterCell(addr.axis, addr.area, uint(addr.index)), CommuIF::DFPriority_Normal, 5000);
    }
}

bool CommuNode::ReadOneParamBlock(VirtualAddrCell addr, int *out, Priority prio, uint16_t maxWaiteTime)
{
    const QString failed = QStringLiteral("Addr: %1 Failed! %2");
    if (!linkUsable()) {
        qCritical().noquote() << "CommuNode::ReadOneParamBlock"
                    << QStringLiteral("Addr: %1 Failed! Error: %2").arg(addr.toString(), QLatin1String(kDestroyed));
        return false;
    }
    QSharedPointer<RegTaskFuture> future = ReadConRegister42(addr, uint8_t(addr.dataLen), 1, prio, maxWaiteTime);
    if (future.isNull()) {
        qCritical().noquote() << "CommuNode::ReadOneParamBlock" << failed.arg(addr.toString(), QStringLiteral("future == nullptr"));
        return false;
    }
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    for (const S_RegResult &rs : future->getResultList()) {
        if (goodResult(rs) && rs.valueList.size() == 1) {
            if (out)
                *out = int(rs.valueList.first());
        } else {
            ok = false;
        }
    }
    if (!ok)
        qCritical().noquote() << "CommuNode::ReadOneParamBlock" << failed.arg(addr.toString(), QString());
    return ok;
}

bool CommuNode::ReadOneParmBlock(QList<uint32_t> &out, VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                 Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::ReadOneParmBlock" << kDestroyed;
        return false;
    }
    QSharedPointer<RegTaskFuture> future = ReadConRegister42(addr, dataLen, dataNum, prio, maxWaiteTime);
    if (future.isNull()) {
        qCritical().noquote() << "CommuNode::ReadOneParmBlock"
                    << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), QStringLiteral("future == nullptr"));
        return false;
    }
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    QList<uint32_t> values;
    for (const S_RegResult &rs : future->getResultList()) {
        if (goodResult(rs) && rs.valueList.size() == dataNum) {
            values.clear();
            for (quint32 v : rs.valueList)
                values.append(v);
        } else {
            ok = false;
        }
    }
    if (ok)
        out = values;
    return ok;
}

bool CommuNode::WriteOneParam(uint8_t axis, int area, uint index, uint32_t value, bool eeprom, int flag,
                              Priority prio, uint16_t maxWaiteTime)
{
    Q_UNUSED(flag)
    if (!linkUsable()) {
        qDebug() << "CommuNode::WriteOneParam" << kDestroyed;
        return false;
    }
    RegisterCell *cell = getRegisterCell(axis, area, index);
    if (!cell)
        return false;
    cell->setRegState(1, 9);
    return !WriteConRegister42(cell->getVirtualAddr(eeprom), uint8_t(cell->regDef().DataLength()), {value}, prio,
                               maxWaiteTime)
                .isNull();
}

bool CommuNode::WriteOneParamBlock(VirtualAddrCell addr, int value, Priority prio, uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qCritical().noquote() << "CommuNode::WriteOneParamBlock"
                    << QStringLiteral("Addr: %1 Failed! Error: %2").arg(addr.toString(), QLatin1String(kDestroyed));
        return false;
    }
    QSharedPointer<RegTaskFuture> future =
        WriteConRegister42(addr, uint8_t(addr.dataLen), {uint32_t(value)}, prio, maxWaiteTime);
    if (future.isNull()) {
        qCritical().noquote() << "CommuNode::WriteOneParamBlock"
                    << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), QStringLiteral("future == nullptr"));
        return false;
    }
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    for (const S_RegResult &rs : future->getResultList()) {
        if (rs.valid && rs.errorCode != 0) {
            qCritical().noquote() << "CommuNode::WriteOneParamBlock"
                        << QStringLiteral("Addr: %1 Write: 0x%2 Failed! %3")
                               .arg(addr.toString(), QString::number(quint32(value), 16).toUpper(),
                                    errorText(rs.errorCode));
            ok = false;
        }
    }
    return ok;
}

bool CommuNode::WriteOneParmBlock(VirtualAddrCell addr, QList<uint32_t> values, uint8_t dataLen, Priority prio,
                                  uint16_t maxWaiteTime)
{
    if (!linkUsable()) {
        qDebug() << "CommuNode::WriteOneParmBlock" << kDestroyed;
        return false;
    }
    QSharedPointer<RegTaskFuture> future = WriteConRegister42(addr, dataLen, values, prio, maxWaiteTime);
    if (future.isNull()) {
        qCritical().noquote() << "CommuNode::WriteOneParmBlock"
                    << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), QStringLiteral("future == nullptr"));
        return false;
    }
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    for (const S_RegResult &rs : future->getResultList()) {
        if (!goodResult(rs)) {
            qCritical().noquote() << "CommuNode::WriteOneParmBlock"
                        << QStringLiteral("Addr: %1 Failed! %2").arg(addr.toString(), errorText(rs.errorCode));
            ok = false;
        }
    }
    return ok;
}

QSharedPointer<RegTaskFuture> CommuNode::sendWriteList(const QList<QPair<RegisterCell *, uint32_t>> &cells,
                                                       bool eeprom, Priority prio, uint16_t maxWaiteTime,
                                                       bool *allSent)
{
    *allSent = true;
    if (!linkUsable()) {
        qDebug() << "CommuNode::WriteRegCellList" << kDestroyed;
        *allSent = false;
        return {};
    }
    QList<VirtualAddrCell> addrList;
    QList<uint32_t> values;
    for (const auto &pair : cells) {
        if (!pair.first)
            continue;
        addrList.append(pair.first->getVirtualAddr(false));
        values.append(pair.second);
    }
    const WriteGroups groups = classifyRegisterCellWrite(addrList, values);

    QList<QSharedPointer<RegTaskFuture>> parts;
    auto send = [&](const QList<QList<RegisterCell *>> &cellGroups, const QList<QList<uint32_t>> &valueGroups,
                    uint8_t dataLen) {
        for (int i = 0; i < cellGroups.size(); ++i) {
            QList<VirtualAddrCell> request;
            for (RegisterCell *cell : cellGroups.at(i))
                request.append(cell->getVirtualAddr(eeprom));
            QSharedPointer<RegTaskFuture> f = WriteInvRegister42(request, dataLen, valueGroups.at(i), prio, maxWaiteTime);
            if (f.isNull())
                *allSent = false;
            parts.append(f);
        }
    };
    send(groups.cells2, groups.values2, 2);
    send(groups.cells4, groups.values4, 4);
    return QSharedPointer<RegTaskFuture>::create(parts);
}

QSharedPointer<RegTaskFuture> CommuNode::WriteRegCellList(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom,
                                                          Priority prio, uint16_t maxWaiteTime)
{
    bool allSent = true;
    return sendWriteList(cells, eeprom, prio, maxWaiteTime, &allSent);
}

bool CommuNode::WriteRegCellListBlock(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom, Priority prio,
                                      uint16_t maxWaiteTime)
{
    bool allSent = true;
    QSharedPointer<RegTaskFuture> future = sendWriteList(cells, eeprom, prio, maxWaiteTime, &allSent);
    if (future.isNull())
        return false;
    bool ok = future->WaitFinished(maxWaiteTime, 0);
    for (const S_RegResult &rs : future->getResultList()) {
        if (!goodResult(rs))
            ok = false;
    }
    return ok && allSent;
}

QList<uint8_t> CommuNode::SentMemobusBlock(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data,
                                           Priority prio, uint16_t maxWaiteTime)
{
    QList<uint8_t> answer;
    if (!linkUsable()) {
        qDebug() << "CommuNode::SentMemobusBlock" << kDestroyed;
        return answer;
    }
    QSharedPointer<RegTaskFuture> future = SentModbusFuture(mainFunCode, subFunCode, data, prio, maxWaiteTime);
    if (future.isNull())
        return answer;
    future->WaitFinished(maxWaiteTime, 0);
    for (const S_RegResult &rs : future->getResultList()) {
        if (rs.errorCode == 0) {
            for (quint8 b : rs.rawBytes)
                answer.append(b);
        }
    }
    return answer;
}

void CommuNode::slot_S_RegResult(QUuid uuid_, S_RegResult rs)
{
    if (uuid_ != boundUuid())
        return;
    QPointer<ServoModel> m = model();
    if (!m)
        return;
    if (rs.frameType == 1 && !rs.addrList.isEmpty()) {
        const VirtualAddrCell &a = rs.addrList.first();
        if (rs.errorCode != 0)
            m->setRegResult(a.area, a.axis, uint(a.index), 3, {});
        else
            m->setRegResult(a.area, a.axis, uint(a.index), 2, rs.valueList);
    } else if (rs.frameType == 3) {
        for (int i = 0; i < rs.addrList.size(); ++i) {
            const VirtualAddrCell &a = rs.addrList.at(i);
            if (rs.errorCode != 0)
                m->setRegResult(a.area, a.axis, uint(a.index), 3, {});
            else if (i < rs.valueList.size())
                m->setRegResult(a.area, a.axis, uint(a.index), 2, {rs.valueList.at(i)});
        }
    }
    emit signal_S_RegResult(rs);
}

// ---------------------------------------------------------------------------------------
// Link state and identification

void CommuNode::bindDevice(QUuid uuid_, S_ServoBaseInfo info)
{
    Lock lock(*mutex);
    uuid = uuid_;
    {
        std::lock_guard<std::mutex> idLock(uuidLock);
        slotUuid = uuid_;
    }
    identity = info;
    setCommuState(CommuState_Enable);
}

bool CommuNode::switchDeviceCommuBlock(bool open)
{
    const int prior = getCommuState();
    if (prior == CommuState_Unable) {
        qDebug() << "CommuNode::switchDeviceCommuBlock" << "curState == CommuState_Unable";
        return false;
    }
    QPointer<DriverMaster> m = master;
    if (m.isNull())
        return false;
    const DriverMsg msg = m->OperateDevice(getUuid(), open ? DriverOperate_Open : DriverOperate_Close);
    if (msg.result) {
        if (open && prior < CommuState_Opening)
            setCommuState(CommuState_Opening);
        else if (!open && prior >= CommuState_Opening)
            setCommuState(CommuState_Enable);
    }
    return msg.result;
}

void CommuNode::setCommuState(int state)
{
    Lock lock(*mutex);
    commuState = state;
    emit signal_commuStateChanged(state);
    if (state == CommuState_Opening) {
        setCommuState(identity.isBoot ? CommuState_Upgrade : CommuState_ReadingInfo);
    } else if (state == CommuState_ReadingInfo) {
        qDebug() << "CommuNode::setCommuState" << "CommuState_ReadingInfo";
        if (readServoInfo()) {
            setCommuState(identity.isBoot ? CommuState_Upgrade : CommuState_Online);
        } else {
            qDebug() << "CommuNode::setCommuState" << "Read Infomation Area failed!";
            // Register calls stay possible; the display keeps showing the reading state.
            commuState = CommuState_Opening;
            emit signal_commuStateChanged(CommuState_ReadingInfo);
        }
    }
}

int CommuNode::getCommuState() const
{
    Lock lock(*mutex);
    return commuState;
}

QUuid CommuNode::getUuid() const
{
    Lock lock(*mutex);
    return uuid;
}

S_ServoBaseInfo CommuNode::getServoBaseInfo() const
{
    Lock lock(*mutex);
    return identity;
}

bool CommuNode::readServoInfo()
{
    Lock lock(*mutex);
    if (commuState < CommuState_Opening)
        return false;
    if (identity.isBoot)
        return identity.valid;

    QList<RegisterCell *> cells;
    auto add = [&](int axis, int area, uint index) {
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
        const int axes = qMin(node ? node->getAxisNum() : 0, 4);
        bool replaced = false;
        for (int axis = 0; axis < axes; ++axis) {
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

bool CommuNode::rebootBlock(bool waitBoot)
{
    QElapsedTimer timer;
    timer.start();
    qDebug() << "CommuNode::rebootBlock" << "wait disconnect...";
    bool result = false;
    for (;;) {
        const int state = getCommuState();
        qDebug() << "CommuNode::rebootBlock" << "state" << state;
        if (timer.elapsed() > rebootDisconnectMs) {
            qDebug() << "CommuNode::rebootBlock" << "disconnect timeout!";
            result = false;
            break;
        }
        if (state == CommuState_Unable) {
            result = true;
            break;
        }
        if ((waitBoot && state == CommuState_Upgrade) || (!waitBoot && state >= CommuState_Opening))
            return true;
        QThread::msleep(30);
    }
    timer.restart();
    qDebug() << "CommuNode::rebootBlock" << "wait reboot...";
    while (timer.elapsed() <= rebootReconnectMs) {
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

void CommuNode::reflashBaseInfo()
{
    if (node && node->getServoMaster())
        node->getServoMaster()->reflashCommuBaesInfo(QPointer<CommuNode>(this));
}

void CommuNode::setBandWidth(S_BandWidth bw)
{
    Lock lock(*mutex);
    bandwidth = bw;
}

S_BandWidth CommuNode::getBandWidth() const
{
    Lock lock(*mutex);
    return bandwidth;
}

void CommuNode::slot_S_BandWidth(QUuid uuid_, S_BandWidth bw)
{
    if (uuid_ != boundUuid())
        return;
    emit signal_BandwidthToUp(bw.culTimePer, bw.culTimeMax, bw.rw, bw.rwmax);
}

// ---------------------------------------------------------------------------------------
// Trace buffer

S_TraceRegCells CommuNode::refreshTraceCells()
{
    std::lock_guard<std::mutex> lock(traceLock);
    QPointer<ServoModel> m = model();
    if (m)
        traceCells = m->getTraceRegCells();
    return traceCells;
}

bool CommuNode::writeTraceConfigBlock(const S_TraceSetting &s)
{
    if (!model())
        return false;
    const S_TraceRegCells cells = refreshTraceCells();
    bool ok = true;

    const qint16 *tables[] = {s.ValChAxis, s.ValChIndex, s.IoChAxis, s.IoChIndex};
    RegisterCell *tableCells[] = {cells.op0120, cells.op0130, cells.op0140, cells.op0150};
    for (int t = 0; t < 4; ++t) {
        if (!tableCells[t]) {
            ok = false;
            continue;
        }
        QList<uint32_t> values;
        for (int i = 0; i < TraceChannels; ++i)
            values.append(quint16(tables[t][i]));
        ok = WriteOneParmBlock(tableCells[t]->getVirtualAddr(false), values, 2, CommuIF::DFPriority_Normal, 5000) && ok;
    }

    quint32 mode = 0;
    if (s.UploadFormat == 0 && (s.DataLength == 1 || s.DataLength == 2))
        mode = quint32(s.DataLength);
    else if (s.UploadFormat == 1 && (s.DataLength == 1 || s.DataLength == 2))
        mode = quint32(s.DataLength) + 2;
    const int ring = samplesPerRing(s);
    const quint32 preTrigger = ring > 0 ? quint16(int(ring * (s.PreTrigPercent / 100.0))) : 0;

    const QList<QPair<RegisterCell *, uint32_t>> writes = {
        {cells.op0100, quint16(s.TrcChNum)},
        {cells.op0101, mode},
        {cells.op0103, quint16(s.SampMultiple)},
        {cells.op010A, quint16(s.TrcBuffSize)},
        {cells.op0200, preTrigger},
        {cells.op0208, quint32(s.MultiTrigMode) & 0xFFFF},
        {cells.op0201, triggerWord(s.TrigCondA, s.TrigValChA, s.TrigIoChA)},
        {cells.op0202, quint32(s.TrigLevelA)},
        {cells.op0209, triggerWord(s.TrigCondB, s.TrigValChB, s.TrigIoChB)},
        {cells.op020A, quint32(s.TrigLevelB)},
    };
    for (const auto &w : writes) {
        if (!w.first) {
            ok = false;
            continue;
        }
        ok = WriteRegCellListBlock({w}, false, CommuIF::DFPriority_Normal, 5000) && ok;
    }
    return ok;
}

bool CommuNode::readTraceConfigBlock(S_TraceSetting &s)
{
    if (!model())
        return false;
    const S_TraceRegCells c = refreshTraceCells();
    RegisterCell *const scalars[] = {c.op0100, c.op0101, c.op0103, c.op010A, c.op0200,
                                     c.op0208, c.op0201, c.op0202, c.op0209, c.op020A};
    QList<RegisterCell *> list;
    bool complete = true;
    for (RegisterCell *cell : scalars) {
        if (cell)
            list.append(cell);
        else
            complete = false;
    }
    bool ok = ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 5000) && complete;
    if (ok) {
        s.TrcChNum = qint16(c.op0100->getRegValue(0));
        switch (c.op0101->getRegValue(0)) {
        case 1: s.DataLength = 1; s.UploadFormat = 0; break;
        case 2: s.DataLength = 2; s.UploadFormat = 0; break;
        case 3: s.DataLength = 1; s.UploadFormat = 1; break;
        case 4: s.DataLength = 2; s.UploadFormat = 1; break;
        default: break;
        }
        s.SampMultiple = qint16(c.op0103->getRegValue(0));
        s.TrcBuffSize = qint16(c.op010A->getRegValue(0));
        s.MultiTrigMode = qint32(c.op0208->getRegValue(0));
        const int ring = samplesPerRing(s);
        s.PreTrigPercent = ring > 0 ? qint16(std::ceil(c.op0200->getRegValue(0) * 100.0 / ring)) : qint16(0);
        if (!decodeTrigger(c.op0201->getRegValue(0), signedDriveValue(c.op0202), s.TrigCondA, s.TrigValChA,
                           s.TrigIoChA, s.TrigLevelA))
            qDebug() << "CommuNode::readTraceConfigBlock" << "???";
        if (!decodeTrigger(c.op0209->getRegValue(0), signedDriveValue(c.op020A), s.TrigCondB, s.TrigValChB,
                           s.TrigIoChB, s.TrigLevelB))
            qDebug() << "CommuNode::readTraceConfigBlock" << "???";
    }

    qint16 *tables[] = {s.ValChAxis, s.ValChIndex, s.IoChAxis, s.IoChIndex};
    RegisterCell *tableCells[] = {c.op0120, c.op0130, c.op0140, c.op0150};
    for (int t = 0; t < 4; ++t) {
        if (!tableCells[t]) {
            ok = false;
            continue;
        }
        QList<uint32_t> values;
        ok = ReadOneParmBlock(values, tableCells[t]->getVirtualAddr(false), 2, TraceChannels,
                              CommuIF::DFPriority_Normal, 5000) && ok;
        if (ok) {
            for (int i = 0; i < TraceChannels; ++i)
                tables[t][i] = qint16(values.value(i));
        }
    }
    return ok;
}

bool CommuNode::readTraceChannelData(const S_TraceSetting &s, int start, int count, double *timeBase,
                                     S_TraceOriData *out)
{
    if (count < 1)
        return true;
    const int channels = s.TrcChNum;
    if (channels < 1 || channels > TraceChannels || (s.DataLength != 1 && s.DataLength != 2) || !timeBase || !out) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    const double f = quint16(s.SampTime) / 10.0 * quint16(s.SampMultiple) / 1000.0;
    refreshTraceCells();

    const int ringSize = quint16(s.TrcBuffSize);
    QList<QSharedPointer<RegTaskFuture>> parts;
    for (int j = 0; j < channels; ++j) {
        if (!linkUsable())
            continue;
        parts.append(ReadConRegister42(VirtualAddrCell(0, RegArea_Trace, start + j * ringSize), 2, uint16_t(count),
                                       CommuIF::DFPriority_High, 1000));
    }
    RegTaskFuture future(parts);
    if (!future.WaitFinished(100, 0)) {
        qDebug() << "CommuNode::readTraceChannelData" << "failed";
        return false;
    }
    const QList<S_RegResult> results = future.getResultList();
    if (results.size() != channels) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    const int n = results.first().valueList.size();
    for (const S_RegResult &rs : results) {
        // A refused channel carries no words; when every channel is refused the lengths
        // agree, yet nothing was read and the time base must not move on.
        if (!goodResult(rs) || rs.valueList.size() != n) {
            qDebug() << "CommuNode::readTraceChannelData" << "error!";
            return false;
        }
    }

    const double t0 = *timeBase;
    auto word = [&results](int c, int i) { return results.at(c).valueList.at(i) & 0xFFFF; };
    auto dword = [&word](int c, int s) { return word(c, 2 * s + 1) * 0x10000u + word(c, 2 * s); };
    if (s.UploadFormat == 0 && s.DataLength == 1) {
        for (int k = 0; k < n; ++k) {
            out->time.append(k * f + t0);
            for (int c = 0; c < channels; ++c) {
                const quint32 w = word(c, k);
                out->values[c].append(double(FunLoadInt(w & 0x7FFF, 15)));
                out->ioBits[c].append(quint8((w >> 15) & 1));
            }
        }
    } else if (s.UploadFormat == 0 && s.DataLength == 2) {
        for (int k = 0; k < n / 2; ++k) {
            out->time.append(k * f + t0);
            for (int c = 0; c < channels; ++c) {
                const quint32 v = dword(c, k);
                out->values[c].append(double(FunLoadInt(v & 0x7FFFFFFF, 31)));
                out->ioBits[c].append(quint8((v >> 31) & 1));
            }
        }
    } else if (s.UploadFormat == 1) {
        const bool wide = s.DataLength == 2;
        const int samples = wide ? n / 2 : n;
        for (int k = 0; k < samples; ++k) {
            out->time.append(k * f + t0);
            for (int c = 0; c < channels - 1; ++c)
                out->values[c].append(double(wide ? FunLoadInt(dword(c, k), 32) : FunLoadInt(word(c, k), 16)));
            const quint32 io = wide ? dword(channels - 1, k) : word(channels - 1, k);
            for (int i = 0; i < channels; ++i)
                out->ioBits[i].append(quint8((io >> i) & 1));
        }
    }
    *timeBase += count / s.DataLength * f;
    return true;
}
