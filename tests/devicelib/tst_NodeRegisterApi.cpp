#include "tests/support/LogCapture.h"
#include "devicelib/master/FrameScope.h"
#include "devicelib/master/WaitedRequest.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/NodeRig.h"
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Answers generic frames of function 0x50 by echoing them.
class EchoBootFrames : public SimBehaviour
{
public:
    bool handleRequest(SimDrive &, const SimRequest &req, QByteArray &answer) override
    {
        if (req.function != 0x50)
            return false;
        answer = req.bytes.left(req.bytes.size() - 2);
        return true;
    }
};

// What EchoBootFrames answers to a request, with its CRC.
QList<uint8_t> echo(const SimRequest &r)
{
    QList<uint8_t> out;
    for (char c : r.bytes)
        out.append(uint8_t(c));
    return out;
}

// The sample entry with two Pn registers no request can carry: one of 8 bytes, one of 1.
// Two Pn registers get odd data lengths; one more plain two-byte register, far behind the
// ones the list tests take, is made common to the axes (`common`).
S_DatabaseEntry entryWithOddLengths(quint32 *len8, quint32 *len1, quint32 *common)
{
    S_DatabaseEntry e = rig::entryTW();
    int plain = 0;
    for (auto it = e.PnRegDef.begin(); it != e.PnRegDef.end(); ++it) {
        if (it->DataLength() != 2 || it->NumOfArray != 1 || it->AxisCommon() || ++plain < 150)
            continue;
        it->descriptor |= 1u << 3;
        *common = it.key();
        break;
    }
    QList<quint32> picked;
    for (auto it = e.PnRegDef.cbegin(); it != e.PnRegDef.cend() && picked.size() < 2; ++it) {
        if (it.key() >= 0x200 && it.key() < 0x300 && it->DataLength() == 2 && it->NumOfArray == 1)
            picked.append(it.key());
    }
    if (picked.size() == 2) {
        *len8 = picked.at(0);
        *len1 = picked.at(1);
        e.PnRegDef[*len8].descriptor = (e.PnRegDef[*len8].descriptor & 0x0FFFFFFFu) | (8u << 28);
        e.PnRegDef[*len1].descriptor = (e.PnRegDef[*len1].descriptor & 0x0FFFFFFFu) | (1u << 28);
    }
    return e;
}

// Keeps the master's thread busy in a call of its own until release() or the end of scope.
class MasterHold
{
public:
    explicit MasterHold(QObject *master)
    {
        const std::shared_ptr<Gates> gates = m_gates;
        QMetaObject::invokeMethod(master, [gates] {
            gates->held.release();
            gates->open.acquire();
        }, Qt::QueuedConnection);
    }
    ~MasterHold() { release(); }
    // True once the master's thread is inside the call.
    bool taken() { return m_gates->held.tryAcquire(1, 5000); }
    void release()
    {
        if (!m_released)
            m_gates->open.release();
        m_released = true;
    }

private:
    struct Gates
    {
        QSemaphore held;
        QSemaphore open;
    };
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    bool m_released = false;
};

constexpr quint32 GhostIndex = 0xFF7; // no register of the model

S_RegDef ghostDef()
{
    S_RegDef d;
    d.area = RegArea_Pn;
    d.RegNumber = GhostIndex;
    d.descriptor = 2u << 28;
    d.NumOfArray = 1;
    return d;
}

} // namespace

class tst_NodeRegisterApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void listedReadGroups_data();
    void listedReadGroups();
    void listedWriteGroups_data();
    void listedWriteGroups();
    void mixedListOrder();
    void listForUnreachableDriverFails();
    void answersOfOtherDrivesAreIgnored();
    void consecutiveReadOutcomeReachesModel();
    void singleRegisterBlocks();
    void answersAppliedOnce_data();
    void answersAppliedOnce();
    void waitingSingleReadAppliedByCaller();
    void waitingListAppliedOnceInOrder();
    void listReadStoresAxisCommonOnEveryAxis_data();
    void listReadStoresAxisCommonOnEveryAxis();
    void listReadPartlyAnswered_data();
    void listReadPartlyAnswered();
    void requestGivenUpUnqueuedIsNeverSent_data();
    void requestGivenUpUnqueuedIsNeverSent();
    void listReadGivenUpUnqueuedShowsNotRead();
    void listSkipsAreReported();
    void listReadOfForeignCellsStoresInOwnModel();
    void olderAnswerAppliedLateKeepsTheNewer();
    void listReadsMarkCellsRequested_data();
    void listReadsMarkCellsRequested();
    void singleRegisterLengthFromModel();
    void nonWaitingCalls();
    void unwaitedListHoldsNoCaller_data();
    void unwaitedListHoldsNoCaller();
    void genericFrameBlock();
    void postedBlocksGoInOrder();
    void postedBlockDroppedUnqueuedIsNeverSent();
    void postedRunEnds_data();
    void postedRunEnds();
    void refusedBelowOpening_data();
    void refusedBelowOpening();
    void limitCutsWaitsInProgress_data();
    void limitCutsWaitsInProgress();
    void lastCallAnswered_data();
    void lastCallAnswered();
    void postedWritesGoWithoutWaitingBetween();
    void lateAnswerToldFromNone();
    void onlineHeldWhileLimited();

private:
    QList<RegisterCell *> cells(int area, int dataLen, int count, bool writable = false, quint8 axis = 0) const;

    std::unique_ptr<NodeRig> rigp;
    std::shared_ptr<SimDrive> drive;
    CommuNode *cn = nullptr;
    QPointer<ZKServoNode> idleNode;
    quint32 odd8 = 0;
    quint32 odd1 = 0;
    quint32 commonReg = 0;
};

QList<RegisterCell *> tst_NodeRegisterApi::cells(int area, int dataLen, int count, bool writable, quint8 axis) const
{
    QList<RegisterCell *> out;
    const ServoModel::RegisterMap map = rigp->model()->getRegisterMap();
    for (const QList<RegisterCell *> &perAxis : map.value(area)) {
        RegisterCell *c = perAxis.value(axis);
        if (!c || c->regDef().DataLength() != dataLen || c->regDef().NumOfArray != 1)
            continue;
        if (writable && (c->regDef().ReadOnly() || c->regDef().LowerLimit > 1 || c->regDef().UpperLimit < 1000))
            continue;
        out.append(c);
        if (out.size() == count)
            break;
    }
    return out;
}

void tst_NodeRegisterApi::initTestCase()
{
    rigp.reset(new NodeRig(2, false));
    rigp->node = rigp->master->builtServoNode(1, 2, entryWithOddLengths(&odd8, &odd1, &commonReg));
    rigp->commu = rigp->node->getCommuNode();
    QVERIFY(odd8 && odd1 && commonReg);
    drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-API"), 2);
    drive->addBehaviour(std::make_shared<EchoBootFrames>());
    cn = rigp->commu;
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Online), 10000);
    idleNode = rigp->master->builtServoNode(2, 1, rig::entryTW());
}

void tst_NodeRegisterApi::cleanupTestCase()
{
    drive.reset();
    rigp.reset();
}

void tst_NodeRegisterApi::init()
{
    drive->clearFrameLog();
}

void tst_NodeRegisterApi::listedReadGroups_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("eeprom");
    QTest::addColumn<QList<int>>("groups");
    QTest::newRow("23 two-byte") << int(RegArea_Pn) << 2 << 23 << false << QList<int>{11, 11, 1};
    // More frames than go to the master's thread in one hop.
    QTest::newRow("100 two-byte")
        << int(RegArea_Pn) << 2 << 100 << false << QList<int>{11, 11, 11, 11, 11, 11, 11, 11, 11, 1};
    QTest::newRow("23 two-byte, EEPROM") << int(RegArea_Pn) << 2 << 23 << true << QList<int>{11, 11, 1};
    QTest::newRow("12 four-byte") << int(RegArea_Op) << 4 << 12 << false << QList<int>{11, 1};
    QTest::newRow("11 two-byte monitor") << int(RegArea_Mon) << 2 << 11 << true << QList<int>{11};
}

void tst_NodeRegisterApi::listedReadGroups()
{
    QFETCH(int, area);
    QFETCH(int, dataLen);
    QFETCH(int, count);
    QFETCH(bool, eeprom);
    QFETCH(QList<int>, groups);
    const quint8 axis = 1;
    const QList<RegisterCell *> list = cells(area, dataLen, count, false, axis);
    QCOMPARE(list.size(), count);
    // Input order differs from index order, and every register holds its own value.
    QList<RegisterCell *> shuffled;
    for (int i = list.size() - 1; i >= 0; i -= 2)
        shuffled.append(list.at(i));
    for (int i = list.size() % 2 == 0 ? 0 : 1; i < list.size(); i += 2)
        shuffled.prepend(list.at(i));
    QCOMPARE(shuffled.size(), count);
    // Polled: the second read of the same list sends the same frames and takes the new values.
    for (int round = 0; round < 2; ++round) {
        drive->clearFrameLog();
        for (int i = 0; i < count; ++i)
            drive->setValue(axis, area, int(shuffled.at(i)->regDef().RegNumber), quint32(0x1200 + i * 3 + round));

        QVERIFY(cn->ReadRegCellListBlock(shuffled, eeprom, CommuIF::DFPriority_Normal, 2000));
        // Values are in the cells when the call returns.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(shuffled.at(i)->getRegValue(0), quint32(0x1200 + i * 3 + round));
            QCOMPARE(shuffled.at(i)->getRegState(0), 2);
        }

        const QList<SimRequest> frames = drive->frameLog();
        QCOMPARE(frames.size(), groups.size());
        int next = 0;
        for (int g = 0; g < groups.size(); ++g) {
            QCOMPARE(int(frames.at(g).subFunction), 3);
            QCOMPARE(frames.at(g).dataLen, dataLen);
            QCOMPARE(frames.at(g).count, groups.at(g));
            for (quint32 bus : frames.at(g).busAddrs) {
                const int wantArea = eeprom && area == RegArea_Pn ? int(RegArea_PnEEPROM) : area;
                QCOMPARE(bus, EncodeVirtualAddr(axis, wantArea, shuffled.at(next++)->regDef().RegNumber));
            }
        }
        QCOMPARE(next, count);
    }
}

void tst_NodeRegisterApi::listedWriteGroups_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("eeprom");
    QTest::addColumn<QList<int>>("groups");
    QTest::newRow("200 four-byte") << int(RegArea_Op) << 4 << 200 << false << QList<int>{118, 82};
    QTest::newRow("12 two-byte") << int(RegArea_Pn) << 2 << 12 << false << QList<int>{11, 1};
    QTest::newRow("12 two-byte, EEPROM") << int(RegArea_Pn) << 2 << 12 << true << QList<int>{11, 1};
}

void tst_NodeRegisterApi::listedWriteGroups()
{
    QFETCH(int, area);
    QFETCH(int, dataLen);
    QFETCH(int, count);
    QFETCH(bool, eeprom);
    QFETCH(QList<int>, groups);
    const QList<RegisterCell *> list = cells(area, dataLen, count, true);
    QCOMPARE(list.size(), count);
    QList<QPair<RegisterCell *, uint32_t>> pairs;
    for (int i = 0; i < count; ++i)
        pairs.append({list.at(i), uint32_t(500 + i)});

    QVERIFY(cn->WriteRegCellListBlock(pairs, eeprom, CommuIF::DFPriority_Normal, 2000));
    const QList<SimRequest> frames = drive->frameLog();
    QCOMPARE(frames.size(), groups.size());
    int next = 0;
    for (int g = 0; g < groups.size(); ++g) {
        QCOMPARE(int(frames.at(g).subFunction), 4);
        QCOMPARE(frames.at(g).dataLen, dataLen);
        QCOMPARE(frames.at(g).count, groups.at(g));
        for (int k = 0; k < frames.at(g).count; ++k, ++next) {
            const int wantArea = eeprom && area == RegArea_Pn ? int(RegArea_PnEEPROM) : area;
            QCOMPARE(frames.at(g).busAddrs.at(k), EncodeVirtualAddr(0, wantArea, list.at(next)->regDef().RegNumber));
            QCOMPARE(frames.at(g).values.at(k), quint32(500 + next));
        }
    }
    for (int i = 0; i < count; ++i)
        QCOMPARE(drive->value(0, area, int(list.at(i)->regDef().RegNumber)), quint32(500 + i));
    // Write answers do not touch the drive values of the model.
    QVERIFY(list.first()->getRegValue(0) != 500u || list.first()->regDef().Default == 500);
}

void tst_NodeRegisterApi::mixedListOrder()
{
    const QList<RegisterCell *> two = cells(RegArea_Pn, 2, 13);
    const QList<RegisterCell *> four = cells(RegArea_Op, 4, 3);
    RegisterCell *table = cn->getRegisterCell(0, RegArea_Op, 0x130); // 16 words
    RegisterCell *curve = cn->getRegisterCell(0, RegArea_Op, 0x10100); // 256 words
    QVERIFY(table && curve);
    QCOMPARE(int(table->regDef().NumOfArray), 16);
    for (int i = 0; i < 16; ++i)
        drive->setValue(0, RegArea_Op, 0x130 + i, quint32(40 + i));
    drive->setValue(0, RegArea_Op, 0x10100 + 255, 0x7777);

    // Interleaved input: arrays first, 4-byte and 2-byte registers mixed.
    QList<RegisterCell *> list{curve, four.at(0), two.at(0), table};
    for (int i = 1; i < 13; ++i)
        list.append(two.at(i));
    list.append(four.at(1));
    list.append(nullptr); // left out
    list.append(four.at(2));

    QSharedPointer<RegTaskFuture> f = cn->ReadRegCellList(list, false, CommuIF::DFPriority_Normal, 2000);
    QVERIFY(f);
    QCOMPARE(f->frameCount(), 2 + 1 + 2);
    QVERIFY(f->WaitFinished(3000));
    for (const S_RegResult &rs : f->getResultList())
        QCOMPARE(rs.errorCode, 0);

    QVERIFY(cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 2000));
    const QList<SimRequest> frames = drive->frameLog().mid(5);
    QCOMPARE(frames.size(), 5);
    const QList<int> subs{3, 3, 3, 1, 1};
    const QList<int> lens{2, 2, 4, 2, 2};
    const QList<int> counts{11, 2, 3, 256, 16};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(frames.at(i).subFunction), subs.at(i));
        QCOMPARE(frames.at(i).dataLen, lens.at(i));
        QCOMPARE(frames.at(i).count, counts.at(i));
    }
    QCOMPARE(frames.at(3).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Op, 0x10100));
    QCOMPARE(frames.at(4).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Op, 0x130));
    QCOMPARE(frames.at(0).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Pn, two.at(0)->regDef().RegNumber));
    QCOMPARE(frames.at(2).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Op, four.at(0)->regDef().RegNumber));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(table->getRegValueAt(0, i), quint32(40 + i));
    QCOMPARE(curve->getRegValueAt(0, 255), 0x7777u);
    // Read requests mark the cells as requested.
    QCOMPARE(two.at(0)->getRegState(1), 9);
}

void tst_NodeRegisterApi::listForUnreachableDriverFails()
{
    const QUuid id = cn->getUuid();
    rigp->harness->master()->OperateDevice(id, DriverOperate_ScanOff);
    rigp->harness->bus()->unplug(drive);

    const QList<RegisterCell *> four = cells(RegArea_Op, 4, 3, true);
    QList<QPair<RegisterCell *, uint32_t>> pairs{{four.at(0), 1}, {four.at(1), 2}};
    QVERIFY(!cn->WriteRegCellListBlock(pairs, false, CommuIF::DFPriority_Normal, 200));
    QVERIFY(!cn->ReadRegCellListBlock({cn->getRegisterCell(0, RegArea_Op, 0x140)}, false, CommuIF::DFPriority_Normal,
                                      200));
    // Nothing to send is no failure.
    QVERIFY(cn->ReadRegCellListBlock({}, false, CommuIF::DFPriority_Normal, 200));
    QVERIFY(cn->WriteRegCellListBlock({}, false, CommuIF::DFPriority_Normal, 200));
    QCOMPARE(drive->frameCount(), 0);
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));

    // Unplugged and plugged again is a removal and an arrival: the scan drops the old link and
    // the node takes the drive back, by its serial number, on the new one. Later cases start
    // only once that is over.
    rigp->harness->bus()->plug(drive);
    rigp->harness->master()->OperateDevice(id, DriverOperate_ScanOn);
    QTRY_VERIFY_WITH_TIMEOUT(cn->getUuid() != id && cn->getCommuState() == CommuState_Online, 10000);
    QCOMPARE(rigp->harness->bus()->uuidOf(drive.get()), cn->getUuid());
    QVERIFY(cn->WriteRegCellListBlock(pairs, false, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(drive->value(0, RegArea_Op, int(four.at(1)->regDef().RegNumber)), 2u);
}

void tst_NodeRegisterApi::answersOfOtherDrivesAreIgnored()
{
    RegisterCell *cell = cn->getRegisterCell(0, RegArea_Pn, 0x305);
    QVERIFY(cell);
    const quint32 before = cell->getRegValue(0);
    StateRecorder rec;
    connect(cn, &CommuNode::signal_S_RegResult, &rec, [&rec, before](const S_RegResult &r) {
        if (r.frameType == 3 && r.valueList == QList<quint32>{before + 11})
            rec.count();
    }, Qt::QueuedConnection);
    S_RegResult rs;
    rs.valid = true;
    rs.frameType = 3;
    rs.addrList = {VirtualAddrCell(0, RegArea_Pn, 0x305, 2)};
    rs.valueList = {before + 11};

    QMetaObject::invokeMethod(cn, "slot_S_RegResult", Qt::BlockingQueuedConnection, Q_ARG(QUuid, QUuid::createUuid()),
                              Q_ARG(S_RegResult, rs));
    QCoreApplication::processEvents();
    QCOMPARE(cell->getRegValue(0), before);
    QCOMPARE(rec.events, 0);

    QMetaObject::invokeMethod(cn, "slot_S_RegResult", Qt::BlockingQueuedConnection, Q_ARG(QUuid, cn->getUuid()),
                              Q_ARG(S_RegResult, rs));
    QCOMPARE(cell->getRegValue(0), before + 11);
    QTRY_COMPARE(rec.events, 1);
}

void tst_NodeRegisterApi::consecutiveReadOutcomeReachesModel()
{
    RegisterCell *good = cn->getRegisterCell(1, RegArea_Pn, 0x306);
    RegisterCell *bad = cn->getRegisterCell(1, RegArea_Pn, 0x10A);
    QVERIFY(good && bad);
    drive->setValue(1, RegArea_Pn, 0x306, 0x0BAD + 1);
    SimRegisterDef refusing;
    refusing.area = RegArea_Pn;
    refusing.index = 0x10A;
    refusing.exception = COMPETON_ERROR;
    drive->defineRegister(refusing);

    QVERIFY(cn->ReadRegisterCell(good, CommuIF::DFPriority_Normal, 1000));
    QVERIFY(cn->ReadOneParam(1, RegArea_Pn, 0x10A, CommuIF::DFPriority_Normal, 1000));
    QTRY_COMPARE(good->getRegValue(0), quint32(0x0BAD + 1));
    QTRY_COMPARE(good->getRegState(0), 2);
    QTRY_COMPARE(bad->getRegState(0), 3);
    // A register the model lacks sends nothing.
    const int frames = drive->frameCount();
    QVERIFY(!cn->ReadOneParam(0, RegArea_Pn, 0xFFF, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(drive->frameCount(), frames);
}

void tst_NodeRegisterApi::singleRegisterBlocks()
{
    LogCapture log;
    drive->setValue(0, RegArea_Pn, 0x103, 0x2345);
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103, 2), &out, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(out, 0x2345);

    const VirtualAddrCell limited(0, RegArea_Op, 0x53, 2); // 1..30
    QVERIFY(cn->WriteOneParamBlock(limited, 12, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(drive->value(0, RegArea_Op, 0x53), 12u);
    QVERIFY(!cn->WriteOneParamBlock(limited, -1, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Addr: %1 Write: 0xFFFFFFFF Failed! %2")
                                          .arg(limited.toString(), QString::fromUtf8("设置值范围外错误"))),
             1);
    QCOMPARE(drive->value(0, RegArea_Op, 0x53), 12u);

    QList<uint32_t> table{1, 2, 3};
    for (int i = 0; i < 16; ++i)
        drive->setValue(0, RegArea_Op, 0x140 + i, quint32(i * i));
    QVERIFY(cn->ReadOneParmBlock(table, VirtualAddrCell(0, RegArea_Op, 0x140), 2, 16, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(table.size(), 16);
    QCOMPARE(table.at(15), 225u);
    // A refused read leaves the caller's list as it was.
    QVERIFY(!cn->ReadOneParmBlock(table, VirtualAddrCell(0, RegArea_Op, 0x150), 2, 17, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(table.size(), 16);

    QVERIFY(cn->WriteOneParmBlock(VirtualAddrCell(0, RegArea_Op, 0x140), {7, 8, 9}, 2, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(drive->value(0, RegArea_Op, 0x142), 9u);
    QVERIFY(!cn->WriteOneParmBlock(VirtualAddrCell(0, RegArea_Op, 0x53), {99}, 2, CommuIF::DFPriority_Normal, 1000));
    QVERIFY(log.count(QtCriticalMsg, QString::fromUtf8("设置值范围外错误")) >= 2);
}

void tst_NodeRegisterApi::answersAppliedOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("waiting list read") << 0;
    QTest::newRow("list read with a future") << 1;
    // Its frame times out with the wait: the failure still lands, once, from the node's thread.
    QTest::newRow("waiting list read that runs out") << 2;
}

// Every answer reaches the model of the node that asked exactly once: by the waiting caller,
// or by the node's thread, also when it comes after the caller gave up.
void tst_NodeRegisterApi::answersAppliedOnce()
{
    QFETCH(int, kind);
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, 3, true);
    QCOMPARE(list.size(), 3);
    std::atomic_int applied{0};
    QObject scope; // the counting connections end with this function, however it ends
    QList<quint32> before;
    for (int i = 0; i < list.size(); ++i) {
        before.append(list.at(i)->getRegValue(0));
        drive->setValue(0, RegArea_Pn, int(list.at(i)->regDef().RegNumber), quint32(0x3300 + i + kind * 16));
        connect(list.at(i), &RegisterCell::signal_regCellChanged, &scope, [&applied](int mode) {
            if (mode == 0)
                ++applied;
        }, Qt::DirectConnection);
    }
    if (kind == 0) {
        QVERIFY(cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 2000));
        QCOMPARE(applied.load(), 3); // in the cells on return, not again later
    } else if (kind == 1) {
        QSharedPointer<RegTaskFuture> f = cn->ReadRegCellList(list, false, CommuIF::DFPriority_Normal, 2000);
        QVERIFY(f && f->WaitFinished(2000));
        QTRY_COMPARE(applied.load(), 3);
    } else {
        drive->clearFrameLog();
        drive->setLatencyMs(300);
        QVERIFY(!cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 100));
        drive->setLatencyMs(0);
        // Either the request was on the link when the wait ran out and its failure lands later,
        // or (on a busy machine) the master had not taken it up and it never goes: then the
        // cells are marked not read at once. Each once.
        QTRY_COMPARE_WITH_TIMEOUT(applied.load(), 3, 3000);
        // The drive's late bytes come to nothing; the link stays once they are in.
        QTest::qWait(400);
        const QList<SimRequest> log = drive->frameLog();
        QVERIFY(log.size() <= 1);
        if (!log.isEmpty()) {
            QList<quint32> asked;
            for (RegisterCell *cell : list)
                asked << EncodeVirtualAddr(0, RegArea_Pn, int(cell->regDef().RegNumber));
            QCOMPARE(log.first().busAddrs, asked);
        }
    }
    QTest::qWait(150);
    QCOMPARE(applied.load(), 3);
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i)->getRegState(0), kind == 2 ? 3 : 2);
        QCOMPARE(list.at(i)->getRegValue(0), kind == 2 ? before.at(i) : quint32(0x3300 + i + kind * 16));
    }
}

// A waiting single read stores its answer in the cell from the caller's thread before it
// returns, once; an answer the caller gave up on still reaches the cell once.
void tst_NodeRegisterApi::waitingSingleReadAppliedByCaller()
{
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, 1, true);
    QCOMPARE(list.size(), 1);
    RegisterCell *cell = list.first();
    const VirtualAddrCell addr = cell->getVirtualAddr(false);
    std::mutex lock;
    QList<QThread *> appliedIn;
    QObject scope;
    connect(cell, &RegisterCell::signal_regCellChanged, &scope, [&](int mode) {
        if (mode != 0)
            return;
        std::lock_guard<std::mutex> guard(lock);
        appliedIn.append(QThread::currentThread());
    }, Qt::DirectConnection);
    auto applied = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return appliedIn;
    };

    drive->setValue(0, RegArea_Pn, addr.index, 0x4455);
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(addr, &out, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(out, 0x4455);
    QCOMPARE(applied(), QList<QThread *>{QThread::currentThread()});
    QCOMPARE(cell->getRegValue(0), 0x4455u);
    QCOMPARE(cell->getRegState(0), 2);
    QTest::qWait(150);
    QCOMPARE(applied().size(), 1);

    drive->setLatencyMs(300);
    QVERIFY(!cn->ReadOneParamBlock(addr, &out, CommuIF::DFPriority_Normal, 100));
    drive->setLatencyMs(0);
    QTRY_COMPARE_WITH_TIMEOUT(applied().size(), 2, 3000);
    QTest::qWait(400);
    QCOMPARE(applied().size(), 2);
    QCOMPARE(cell->getRegState(0), 3);
    QCOMPARE(cell->getRegValue(0), 0x4455u);
}

// A waiting list read over several frames stores each answer once, in the caller's thread,
// in the order of the list, and every cell holds its drive value on return.
void tst_NodeRegisterApi::waitingListAppliedOnceInOrder()
{
    QList<RegisterCell *> list;
    for (RegisterCell *c : cells(RegArea_Pn, 2, 40, true)) {
        // Pn10A refuses every access since consecutiveReadOutcomeReachesModel.
        if (c->regDef().RegNumber != 0x10A && list.size() < 30)
            list.append(c);
    }
    QCOMPARE(list.size(), 30); // three frames of at most 11
    std::mutex lock;
    QList<QPair<RegisterCell *, QThread *>> order;
    QObject scope;
    for (int i = 0; i < list.size(); ++i) {
        RegisterCell *cell = list.at(i);
        drive->setValue(0, RegArea_Pn, int(cell->regDef().RegNumber), quint32(0x5100 + i));
        connect(cell, &RegisterCell::signal_regCellChanged, &scope, [&, cell](int mode) {
            if (mode != 0 || cell->getRegState(0) != 2)
                return;
            std::lock_guard<std::mutex> guard(lock);
            order.append({cell, QThread::currentThread()});
        }, Qt::DirectConnection);
    }
    QVERIFY(cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(drive->frameLog().size(), 3);
    QList<RegisterCell *> applied;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto &entry : qAsConst(order)) {
            QCOMPARE(entry.second, QThread::currentThread());
            applied.append(entry.first);
        }
    }
    QCOMPARE(applied, list);
    for (int i = 0; i < list.size(); ++i)
        QCOMPARE(list.at(i)->getRegValue(0), quint32(0x5100 + i));
    QTest::qWait(150);
    std::lock_guard<std::mutex> guard(lock);
    QCOMPARE(order.size(), list.size());
}

void tst_NodeRegisterApi::listReadPartlyAnswered_data()
{
    QTest::addColumn<int>("faulty");     // which of the three frames
    QTest::addColumn<bool>("exception"); // an exception answer, else none at all
    QTest::addColumn<QList<bool>>("doneOnReturn"); // each frame's outcome surely in the cells on return
    QTest::addColumn<QList<int>>("settled");        // each frame's cells' state in the end
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("sentFrames"); // frames that reached the drive
    QTest::newRow("refused in the middle")
        << 1 << true << QList<bool>{true, true, true} << QList<int>{2, 3, 2} << 5000 << 3;
    QTest::newRow("last one unanswered")
        << 2 << false << QList<bool>{true, true, false} << QList<int>{2, 2, 3} << 300 << 3;
    // The link carries one frame at a time: the last still waits behind the middle one when
    // the call's wait ends, so it is withdrawn and never sent.
    QTest::newRow("middle one unanswered")
        << 1 << false << QList<bool>{true, false, false} << QList<int>{2, 3, 3} << 300 << 2;
}

void tst_NodeRegisterApi::listReadStoresAxisCommonOnEveryAxis_data()
{
    QTest::addColumn<bool>("eeprom");
    QTest::newRow("RAM") << false;
    QTest::newRow("EEPROM") << true;
}

// A waiting list read puts each plain register's word into that register's cell alone, and an
// axis-common register's into its cells of every axis.
void tst_NodeRegisterApi::listReadStoresAxisCommonOnEveryAxis()
{
    QFETCH(bool, eeprom);
    const quint8 axis = 1;
    RegisterCell *common = cn->getRegisterCell(axis, RegArea_Pn, commonReg);
    RegisterCell *commonOther = cn->getRegisterCell(0, RegArea_Pn, commonReg);
    QVERIFY(common && commonOther && common->regDef().AxisCommon());
    QList<RegisterCell *> list = cells(RegArea_Pn, 2, 6, false, axis);
    QCOMPARE(list.size(), 6);
    QVERIFY(!list.contains(common));
    list.insert(3, common);

    // The plain registers' cells of the other axis, as they were.
    QList<RegisterCell *> others;
    QList<QPair<quint32, int>> othersBefore;
    for (RegisterCell *c : qAsConst(list)) {
        if (c == common)
            continue;
        others.append(cn->getRegisterCell(0, RegArea_Pn, c->regDef().RegNumber));
        othersBefore.append({others.last()->getRegValue(0), others.last()->getRegState(0)});
    }
    const quint32 base = eeprom ? 0x5500 : 0x3300;
    for (int i = 0; i < list.size(); ++i) {
        drive->setValue(axis, RegArea_Pn, int(list.at(i)->regDef().RegNumber), base + quint32(i));
        drive->setValue(0, RegArea_Pn, int(list.at(i)->regDef().RegNumber), 0x7700 + quint32(i));
    }
    commonOther->setRegState(0, 0);

    QVERIFY(cn->ReadRegCellListBlock(list, eeprom, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(drive->frameLog().size(), 1);
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i)->getRegValue(0), base + quint32(i));
        QCOMPARE(list.at(i)->getRegState(0), 2);
    }
    // The axis-common register's word is the other axis's too; the plain ones' stay apart.
    QCOMPARE(commonOther->getRegValue(0), base + 3u);
    QCOMPARE(commonOther->getRegState(0), 2);
    for (int i = 0; i < others.size(); ++i) {
        QCOMPARE(others.at(i)->getRegValue(0), othersBefore.at(i).first);
        QCOMPARE(others.at(i)->getRegState(0), othersBefore.at(i).second);
    }
}

// A waiting list read whose frames do not all come back stores every answer that came, fails,
// and each cell gets exactly one outcome: the drive's value, or "not read" with its old value.
void tst_NodeRegisterApi::listReadPartlyAnswered()
{
    QFETCH(int, faulty);
    QFETCH(bool, exception);
    QFETCH(QList<bool>, doneOnReturn);
    QFETCH(QList<int>, settled);
    QFETCH(int, waitMs);
    QFETCH(int, sentFrames);
    QList<RegisterCell *> list;
    for (RegisterCell *c : cells(RegArea_Pn, 2, 40, true)) {
        if (c->regDef().RegNumber != 0x10A && list.size() < 30)
            list.append(c);
    }
    QCOMPARE(list.size(), 30); // three frames of at most 11: 11, 11, 8
    // The link is free again after the frame an earlier row left unanswered.
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(list.first()->getVirtualAddr(false), &out, CommuIF::DFPriority_Normal, 5000));
    drive->clearFrameLog();
    auto frameOf = [](int i) { return i / 11; };
    std::atomic_int applied{0};
    QObject scope;
    QList<quint32> before;
    for (int i = 0; i < list.size(); ++i) {
        RegisterCell *cell = list.at(i);
        before.append(cell->getRegValue(0));
        drive->setValue(0, RegArea_Pn, int(cell->regDef().RegNumber), before.last() ^ 0x5A5Au);
        connect(cell, &RegisterCell::signal_regCellChanged, &scope, [&applied](int mode) {
            if (mode == 0)
                ++applied;
        }, Qt::DirectConnection);
    }
    auto outcomeIs = [&](int i, int state) {
        const bool read = state == 2;
        return list.at(i)->getRegState(0) == state
            && list.at(i)->getRegValue(0) == (read ? before.at(i) ^ 0x5A5Au : before.at(i));
    };
    const int faultyReg = int(list.at(faulty * 11)->regDef().RegNumber);
    if (exception) {
        drive->setAxisException(0, RegArea_Pn, faultyReg, 2);
    } else {
        const quint32 bus = EncodeVirtualAddr(0, RegArea_Pn, faultyReg);
        drive->setFaultFilter([bus](const SimRequest &r) { return r.busAddrs.value(0) == bus; });
        drive->setFault(SimFault::NoAnswer, 1);
    }
    QVERIFY(!cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, uint16_t(waitMs)));
    int done = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (doneOnReturn.at(frameOf(i))) {
            QVERIFY2(outcomeIs(i, settled.at(frameOf(i))), qPrintable(QString::number(i)));
            ++done;
        } else {
            // Still on its way, unless a late wake-up of this thread let it land meanwhile.
            QVERIFY(list.at(i)->getRegValue(0) == before.at(i) || outcomeIs(i, settled.at(frameOf(i))));
        }
    }
    QVERIFY(applied.load() >= done);

    // Each frame ends once: answered, refused or timed out by the master.
    QTRY_COMPARE_WITH_TIMEOUT(applied.load(), list.size(), 5000);
    QTest::qWait(150);
    drive->setAxisException(0, RegArea_Pn, faultyReg, 0);
    drive->setFault(SimFault::None, 0);
    drive->setFaultFilter(nullptr);
    QCOMPARE(applied.load(), list.size());
    for (int i = 0; i < list.size(); ++i)
        QVERIFY2(outcomeIs(i, settled.at(frameOf(i))), qPrintable(QString::number(i)));
    QCOMPARE(drive->frameLog().size(), sentFrames);
}

void tst_NodeRegisterApi::requestGivenUpUnqueuedIsNeverSent_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("single write") << 0;
    QTest::newRow("list write") << 1;
    QTest::newRow("list write over three frames") << 2;
}

// A waiting write whose wait runs out before the master's thread took it up fails, counts as
// an end write that never reached the drive (not as one the drive left unanswered), and never
// reaches the drive afterwards.
void tst_NodeRegisterApi::requestGivenUpUnqueuedIsNeverSent()
{
    QFETCH(int, kind);
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, kind == 2 ? 23 : 1, true);
    QCOMPARE(list.size(), kind == 2 ? 23 : 1);
    RegisterCell *cell = list.first();
    const VirtualAddrCell addr = cell->getVirtualAddr(false);
    drive->setValue(0, RegArea_Pn, addr.index, 7);
    QList<QPair<RegisterCell *, uint32_t>> writes;
    for (RegisterCell *c : list)
        writes.append({c, 9u});

    // The master's thread is held until the waiting call has given up.
    MasterHold hold(rigp->harness->master());
    QVERIFY(hold.taken());
    cn->limitWaits(QDeadlineTimer(5000));
    const bool written = kind == 0 ? cn->WriteOneParamBlock(addr, 9, CommuIF::DFPriority_Normal, 50)
                                   : cn->WriteRegCellListBlock(writes, false, CommuIF::DFPriority_Normal, 50);
    QVERIFY(!written);
    QCOMPARE(cn->unsentLimitedWaits(), kind == 2 ? 3 : 1); // one per frame
    QCOMPARE(cn->failedLimitedWaits(), 0);
    cn->clearWaitLimit();
    hold.release();

    // A read sent after it is answered: the master's thread has passed the given-up write.
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(addr, &out, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(out, 7);
    QCOMPARE(drive->value(0, RegArea_Pn, addr.index), 7u);
    for (const SimRequest &r : drive->frameLog())
        QVERIFY2(r.values.isEmpty(), "a write reached the drive");
}

// A waiting list read given up before the master's thread took it up never reaches the drive,
// and none of its registers goes on showing the value of the read before as a fresh one.
void tst_NodeRegisterApi::listReadGivenUpUnqueuedShowsNotRead()
{
    QList<RegisterCell *> list = cells(RegArea_Pn, 2, 12) + cells(RegArea_Pn, 4, 1);
    QCOMPARE(list.size(), 13);
    RegisterCell *table = cn->getRegisterCell(0, RegArea_Op, 0x150);
    QVERIFY(table && table->regDef().NumOfArray > 1);
    list.append(table);
    for (int i = 0; i < 13; ++i)
        drive->setValue(0, RegArea_Pn, int(list.at(i)->regDef().RegNumber), quint32(0x600 + i));
    QVERIFY(cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 2000));
    QList<quint32> read;
    for (RegisterCell *cell : list) {
        QCOMPARE(cell->getRegState(0), 2);
        read.append(cell->getRegValue(0));
    }
    for (int i = 0; i < 13; ++i)
        drive->setValue(0, RegArea_Pn, int(list.at(i)->regDef().RegNumber), quint32(0x700 + i));
    drive->clearFrameLog();

    // Two 2-byte groups, the 4-byte one and the table: four requests, none taken up in time.
    MasterHold hold(rigp->harness->master());
    QVERIFY(hold.taken());
    QVERIFY(!cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 50));
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i)->getRegState(0), 3);
        QCOMPARE(list.at(i)->getRegValue(0), read.at(i));
    }
    hold.release();

    // A read sent after them is answered: the master's thread has passed the given-up ones.
    RegisterCell *other = cells(RegArea_Pn, 2, 14).value(13);
    QVERIFY(other && !list.contains(other));
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(other->getVirtualAddr(false), &out, CommuIF::DFPriority_Normal, 2000));
    const QList<SimRequest> log = drive->frameLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().busAddrs.value(0), EncodeVirtualAddr(0, RegArea_Pn, int(other->regDef().RegNumber)));
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i)->getRegState(0), 3);
        QCOMPARE(list.at(i)->getRegValue(0), read.at(i));
    }
}

// Cells of another model (another drive's, say) are read at their addresses, and the answers go
// to this node's cells there; the foreign cells are left as they were.
void tst_NodeRegisterApi::listReadOfForeignCellsStoresInOwnModel()
{
    const QList<RegisterCell *> own = cells(RegArea_Pn, 2, 3);
    QCOMPARE(own.size(), 3);
    ServoModel foreignModel(2, rig::entryTW());
    QList<RegisterCell *> foreign;
    for (int i = 0; i < own.size(); ++i) {
        own.at(i)->setRegState(1, 0);
        const VirtualAddrCell a = own.at(i)->getVirtualAddr(false);
        foreign.append(foreignModel.getRegisterCell(a));
        QVERIFY(foreign.last() && foreign.last() != own.at(i));
        drive->setValue(0, RegArea_Pn, a.index, quint32(0x310 + i));
    }
    // Mixed with one of the node's own cells, in one frame.
    QVERIFY(cn->ReadRegCellListBlock({foreign.at(0), own.at(1), foreign.at(2)}, false, CommuIF::DFPriority_Normal,
                                     2000));
    QCOMPARE(drive->frameCount(), 1);
    for (int i = 0; i < own.size(); ++i) {
        QCOMPARE(own.at(i)->getRegState(0), 2);
        QCOMPARE(own.at(i)->getRegState(1), 9); // marked as requested, as any cell read
        QCOMPARE(own.at(i)->getRegValue(0), quint32(0x310 + i));
        QCOMPARE(foreign.at(i)->getRegState(0), 0);
        QCOMPARE(foreign.at(i)->getRegState(1), 0);
        QCOMPARE(foreign.at(i)->getRegValue(0), 0u);
    }
}

void tst_NodeRegisterApi::listReadsMarkCellsRequested_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::newRow("waiting") << true;
    QTest::newRow("not waiting") << false;
}

// Every cell a list read sends for, grouped or read whole, shows as requested (state 9 of its
// requested value) once the call has returned, whoever applies the answers.
void tst_NodeRegisterApi::listReadsMarkCellsRequested()
{
    QFETCH(bool, waiting);
    QList<RegisterCell *> list = cells(RegArea_Pn, 2, 3) + cells(RegArea_Op, 4, 2);
    list.append(cn->getRegisterCell(0, RegArea_Op, 0x130)); // 16 words, read whole
    QCOMPARE(list.size(), 6);
    for (RegisterCell *c : list)
        c->setRegState(1, 0);
    if (waiting) {
        QVERIFY(cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 2000));
    } else {
        QSharedPointer<RegTaskFuture> f = cn->ReadRegCellList(list, false, CommuIF::DFPriority_Normal, 2000);
        QVERIFY(f && f->WaitFinished(2000, 0));
    }
    for (RegisterCell *c : list)
        QVERIFY2(c->getRegState(1) == 9, qPrintable(c->getVirtualAddr(false).toString()));
}

// A not-waiting read's answer is applied in the node's thread; a waiting caller applies its own.
// When the node's thread is late, an older answer must not replace a newer one already shown:
// the cell would show a value the drive no longer holds.
void tst_NodeRegisterApi::olderAnswerAppliedLateKeepsTheNewer()
{
    RegisterCell *cell = cells(RegArea_Pn, 2, 1).value(0);
    QVERIFY(cell);
    const int index = int(cell->regDef().RegNumber);
    QVERIFY(cn->thread() != QThread::currentThread());
    // The node's thread is held busy until the newer answer is in the cell.
    QSemaphore hold;
    QSemaphore entered;
    QMetaObject::invokeMethod(
        cn, [&] {
            entered.release();
            hold.acquire();
        },
        Qt::QueuedConnection);
    entered.acquire();
    drive->setValue(0, RegArea_Pn, index, 0x0A);
    const int from = drive->frameCount();
    QVERIFY(cn->ReadRegCellList({cell}, false, CommuIF::DFPriority_Normal, 2000));
    drive->setValue(0, RegArea_Pn, index, 0x0B);
    // Sent after the first, so answered after it: the drive's value now.
    QVERIFY(cn->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 2000));
    QCOMPARE(drive->frameCount(), from + 2);
    QCOMPARE(drive->frameLog().at(from).values, QList<quint32>()); // both reads
    QCOMPARE(cell->getRegValue(0), 0x0Bu);
    hold.release();
    // The older answer's turn in the node's thread comes and goes.
    QSemaphore drained;
    QMetaObject::invokeMethod(cn, [&] { drained.release(); }, Qt::QueuedConnection);
    QVERIFY(drained.tryAcquire(1, 5000));
    QCOMPARE(cell->getRegValue(0), 0x0Bu);
    QCOMPARE(cell->getRegState(0), 2);
}

// Registers a list call cannot send make the call fail and report themselves; the others go.
void tst_NodeRegisterApi::listSkipsAreReported()
{
    const QList<RegisterCell *> good = cells(RegArea_Pn, 2, 2, true);
    QCOMPARE(good.size(), 2);
    RegisterCell *long8 = cn->getRegisterCell(0, RegArea_Pn, odd8);
    RegisterCell *short1 = cn->getRegisterCell(0, RegArea_Pn, odd1);
    QVERIFY(long8 && short1);
    QVERIFY(!cn->getRegisterCell(0, RegArea_Pn, GhostIndex));
    RegisterCell ghost(0, ghostDef());
    drive->setValue(0, RegArea_Pn, int(good.at(0)->regDef().RegNumber), 0x111);
    drive->setValue(0, RegArea_Pn, int(good.at(1)->regDef().RegNumber), 0x222);

    LogCapture log;
    QVERIFY(!cn->ReadRegCellListBlock({good.at(0), long8, &ghost, short1, good.at(1)}, false,
                                      CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(good.at(0)->getRegValue(0), 0x111u);
    QCOMPARE(good.at(1)->getRegValue(0), 0x222u);
    QCOMPARE(good.at(1)->getRegState(0), 2);
    for (RegisterCell *skipped : {long8, short1}) {
        QCOMPARE(skipped->getRegState(1), 0); // never pending: it was not sent
        QCOMPARE(skipped->getRegState(0), 3); // its read failed
    }
    QCOMPARE(log.count(QtWarningMsg, " has error data length : "), 2);
    QCOMPARE(log.count(" cant't find!"), 1);
    QCOMPARE(drive->frameCount(), 1);
    QCOMPARE(drive->frameLog().at(0).count, 2);

    // The non-waiting form: the refusals come with the answers.
    QSharedPointer<RegTaskFuture> f = cn->ReadRegCellList({good.at(0), long8, &ghost}, false,
                                                          CommuIF::DFPriority_Normal, 1000);
    QVERIFY(f->WaitFinished(2000, 0));
    const QList<S_RegResult> read = f->getResultList();
    QCOMPARE(read.size(), 3);
    QCOMPARE(read.at(0).errorCode, 0);
    QCOMPARE(read.at(1).errorCode, int(MEMADRES_ERROR));
    QCOMPARE(read.at(1).addrList.value(0).index, int(GhostIndex));
    QCOMPARE(read.at(2).errorCode, int(MODETYPE_ERROR));
    QCOMPARE(read.at(2).addrList.value(0).index, int(odd8));
    QCOMPARE(read.at(2).frameType, int(BaseDataFrame::DFReadInv42Type));

    drive->clearFrameLog();
    QVERIFY(!cn->WriteRegCellListBlock({{good.at(0), 5}, {long8, 6}, {&ghost, 7}}, false, CommuIF::DFPriority_Normal,
                                       1000));
    QCOMPARE(drive->value(0, RegArea_Pn, int(good.at(0)->regDef().RegNumber)), 5u);
    QCOMPARE(drive->frameCount(), 1);
    f = cn->WriteRegCellList({{short1, 9}}, false, CommuIF::DFPriority_Normal, 1000);
    QVERIFY(f->WaitFinished(2000, 0));
    QCOMPARE(f->getResultList().size(), 1);
    QCOMPARE(f->getResult().errorCode, int(MODETYPE_ERROR));
    QCOMPARE(f->getResult().valueList, QList<quint32>{9});
    QCOMPARE(drive->frameCount(), 1);
}

// An address taken from a cell carries no data length: the single-register calls take the
// register's own; an address the model does not know is refused.
void tst_NodeRegisterApi::singleRegisterLengthFromModel()
{
    RegisterCell *cell = cells(RegArea_Pn, 2, 1, true).value(0);
    QVERIFY(cell);
    const VirtualAddrCell bare = cell->getVirtualAddr(false);
    QCOMPARE(int(bare.dataLen), 0);
    const int index = int(cell->regDef().RegNumber);
    drive->setValue(0, RegArea_Pn, index, 0x2345);
    int out = 0;
    QVERIFY(cn->ReadOneParamBlock(bare, &out, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(out, 0x2345);
    QVERIFY(cn->WriteOneParamBlock(bare, 0x77, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(drive->value(0, RegArea_Pn, index), 0x77u);
    QCOMPARE(drive->frameCount(), 2);
    for (const SimRequest &req : drive->frameLog())
        QCOMPARE(quint8(req.bytes.at(5)), quint8(0x12));

    LogCapture log;
    QVERIFY(!cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, int(GhostIndex)), &out, CommuIF::DFPriority_Normal,
                                   1000));
    QVERIFY(!cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Pn, int(GhostIndex)), 1, CommuIF::DFPriority_Normal,
                                    1000));
    QCOMPARE(log.count(QtWarningMsg, "data length 0 not supported, refused!"), 2);
    QCOMPARE(drive->frameCount(), 2);
}

void tst_NodeRegisterApi::nonWaitingCalls()
{
    RegisterCell *pn = cn->getRegisterCell(0, RegArea_Pn, 0x305);
    RegisterCell *table = cn->getRegisterCell(0, RegArea_Op, 0x150);
    QVERIFY(pn && table);
    drive->setValue(0, RegArea_Pn, 0x305, 0x0321);
    drive->setValue(0, RegArea_Op, 0x150 + 3, 0x0654);
    cn->ReadParamList({VirtualAddrCell(0, RegArea_Pn, 0x305), VirtualAddrCell(0, RegArea_Op, 0x150)});
    QTRY_COMPARE(pn->getRegValue(0), 0x0321u);
    QTRY_COMPARE(table->getRegValueAt(0, 3), 0x0654u);

    QVERIFY(cn->WriteOneParam(0, RegArea_Pn, 0x305, 0x0123, true, 0, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(pn->getRegState(1), 9);
    QTRY_COMPARE(drive->value(0, RegArea_Pn, 0x305), 0x0123u);
    QCOMPARE(drive->frameLog().last().busAddrs.first(), EncodeVirtualAddr(0, RegArea_PnEEPROM, 0x305));
    QVERIFY(!cn->WriteOneParam(0, RegArea_Pn, 0xFFF, 1, false, 0, CommuIF::DFPriority_Normal, 1000));
}

// A list read nobody waits for is handed to the master's thread whole: the caller returns
// even while that thread is busy, and every frame then goes, in the list's order. Read as a
// list, registers share frames; read each, every register has a frame of its own.
void tst_NodeRegisterApi::unwaitedListHoldsNoCaller_data()
{
    QTest::addColumn<bool>("each");
    QTest::newRow("list") << false;
    QTest::newRow("one frame each") << true;
}

void tst_NodeRegisterApi::unwaitedListHoldsNoCaller()
{
    QFETCH(bool, each);
    const QList<RegisterCell *> two = cells(RegArea_Pn, 2, 12);
    const QList<RegisterCell *> four = cells(RegArea_Pn, 4, 1);
    RegisterCell *table = cn->getRegisterCell(0, RegArea_Op, 0x150);
    QCOMPARE(two.size(), 12);
    QCOMPARE(four.size(), 1);
    QVERIFY(table);
    QList<VirtualAddrCell> list;
    // Values of their own per row: none of them is in the cells yet.
    const quint32 base = each ? 0x500 : 0x300;
    quint32 value = base;
    for (RegisterCell *cell : two + four) {
        list << cell->getVirtualAddr(false);
        drive->setValue(0, RegArea_Pn, int(cell->regDef().RegNumber), ++value);
    }
    list << VirtualAddrCell(0, RegArea_Op, 0x150);
    drive->setValue(0, RegArea_Op, 0x150 + 2, base + 0x77);

    MasterHold hold(rigp->harness->master());
    QVERIFY(hold.taken());
    std::unique_ptr<QThread> caller(QThread::create([this, list, each] {
        if (each)
            cn->ReadEachParam(list, CommuIF::DFPriority_Low, 1000);
        else
            cn->ReadParamList(list);
    }));
    caller->start();
    QVERIFY(caller->wait(5000));
    QCOMPARE(drive->frameCount(), 0);
    hold.release();

    // As a list: 11 and 1 two-byte registers, the four-byte one, the table: four frames, in
    // that order. Each: 13 registers, then the table.
    QTRY_COMPARE(table->getRegValueAt(0, 2), base + 0x77);
    value = base;
    for (RegisterCell *cell : two + four) {
        const quint32 want = ++value;
        QTRY_COMPARE(cell->getRegValue(0), want);
    }
    QTRY_COMPARE(drive->frameCount(), each ? 14 : 4);
    const QList<SimRequest> frames = drive->frameLog();
    QList<quint32> sent;
    for (int i = 0; i < frames.size() - 1; ++i)
        sent += each ? QList<quint32>{frames.at(i).busAddrs.value(0)} : frames.at(i).busAddrs;
    QList<quint32> expected;
    for (RegisterCell *cell : two + four)
        expected << EncodeVirtualAddr(0, RegArea_Pn, int(cell->regDef().RegNumber));
    QCOMPARE(sent, expected);
    QCOMPARE(frames.at(0).busAddrs.size(), each ? 1 : 11);
    QCOMPARE(frames.last().busAddrs.value(0), EncodeVirtualAddr(0, RegArea_Op, 0x150));
}

void tst_NodeRegisterApi::genericFrameBlock()
{
    const QList<uint8_t> answer = cn->SentMemobusBlock(0x50, 0x0102, {0xAA, 0xBB}, CommuIF::DFPriority_Normal, 1000);
    QVERIFY(!answer.isEmpty());
    QCOMPARE(answer.at(0), uint8_t(1));
    QCOMPARE(answer.at(1), uint8_t(0x50));
    QVERIFY(answer.contains(0xAA) && answer.contains(0xBB));
    // Refused by the drive: no bytes.
    QVERIFY(cn->SentMemobusBlock(0x51, 0, {}, CommuIF::DFPriority_Normal, 1000).isEmpty());
}

// Blocks posted one behind the other reach the drive in posting order, one at a time, and each
// take gives that block's own answer, also when taken in reverse.
void tst_NodeRegisterApi::postedBlocksGoInOrder()
{
    drive->clearFrameLog();
    CommuNode::PostedBlock first = cn->postMemobusBlock(0x50, 0x0102, {0x11}, CommuIF::DFPriority_Normal, 2000);
    CommuNode::PostedBlock second = cn->postMemobusBlock(0x50, 0x0102, {0x22}, CommuIF::DFPriority_Normal, 2000);
    CommuNode::PostedBlock third = cn->postMemobusBlock(0x50, 0x0102, {0x33}, CommuIF::DFPriority_Normal, 2000);
    QList<QList<uint8_t>> answers;
    answers.prepend(cn->takeMemobusBlock(third));
    answers.prepend(cn->takeMemobusBlock(second));
    answers.prepend(cn->takeMemobusBlock(first));
    // Taken once: a second take has nothing.
    QVERIFY(cn->takeMemobusBlock(first).isEmpty());
    const QList<SimRequest> log = drive->frameLog();
    QCOMPARE(log.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The drive echoes the request: each take has its own block's answer.
        QCOMPARE(answers.at(i), echo(log.at(i)));
        QCOMPARE(quint8(log.at(i).bytes.at(log.at(i).bytes.size() - 3)), quint8(0x11 * (i + 1)));
        // One at a time: each reached the drive after the one before was answered.
        if (i > 0)
            QVERIFY(log.at(i).atNs >= log.at(i - 1).answeredNs);
    }
}

// A posted block dropped untaken before the master's thread took it up never reaches the drive.
void tst_NodeRegisterApi::postedBlockDroppedUnqueuedIsNeverSent()
{
    drive->clearFrameLog();
    MasterHold hold(rigp->harness->master());
    QVERIFY(hold.taken());
    {
        CommuNode::PostedBlock dropped =
            cn->postMemobusBlock(0x50, 0x0102, {0xDD}, CommuIF::DFPriority_Normal, 2000);
        CommuNode::PostedBlock moved = cn->postMemobusBlock(0x50, 0x0102, {0xEE}, CommuIF::DFPriority_Normal, 2000);
        // Replaced untaken: given up as well.
        moved = std::move(dropped);
    }
    hold.release();

    // A block sent after them is answered: the master's thread has passed the dropped ones.
    const QList<uint8_t> answer = cn->SentMemobusBlock(0x50, 0x0102, {0x77}, CommuIF::DFPriority_Normal, 2000);
    const QList<SimRequest> log = drive->frameLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(answer, echo(log.first()));
    QCOMPARE(quint8(log.first().bytes.at(log.first().bytes.size() - 3)), quint8(0x77));
}

// Three blocks posted as one run: each goes once the one before it was answered and let the
// run go on. Once the run ends, nothing more of it reaches the drive, and the link serves on.
void tst_NodeRegisterApi::postedRunEnds_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("sent");
    QTest::newRow("goes on") << 0 << 3;
    QTest::newRow("answer not taken") << 1 << 1;
    QTest::newRow("no answer") << 2 << 1;
    QTest::newRow("error answer") << 3 << 1;
    QTest::newRow("closed while the first is on the link") << 4 << 1;
    QTest::newRow("closed before the master took any up") << 5 << 0;
}

void tst_NodeRegisterApi::postedRunEnds()
{
    QFETCH(int, how);
    QFETCH(int, sent);
    const auto run = std::make_shared<RequestChain>();
    const auto isFirst = [](const SimRequest &r) {
        return r.function == 0x50 && quint8(r.bytes.at(r.bytes.size() - 3)) == 0x11;
    };
    if (how == 2 || how == 3) {
        drive->setFaultFilter(isFirst);
        drive->setFault(how == 2 ? SimFault::NoAnswer : SimFault::Exception, 1);
    } else if (how == 4) {
        // The filter picks nothing: it closes the run while the drive takes the first block.
        drive->setFaultFilter([run, isFirst](const SimRequest &r) {
            if (isFirst(r))
                run->close();
            return false;
        });
        drive->setFault(SimFault::WrongCrc, -1);
    }
    std::atomic_int asked{0};
    const auto proceed = [how, &asked](const S_RegResult &) {
        ++asked;
        return how != 1;
    };
    // The first block's short wait only bounds the unanswered row.
    const quint16 firstWait = how == 2 ? 300 : 2000;
    std::unique_ptr<MasterHold> hold;
    if (how == 5) {
        hold = std::make_unique<MasterHold>(rigp->harness->master());
        QVERIFY(hold->taken());
    }
    CommuNode::PostedBlock first =
        cn->postMemobusBlock(0x50, 0x0102, {0x11}, CommuIF::DFPriority_Normal, firstWait, run, proceed);
    CommuNode::PostedBlock second =
        cn->postMemobusBlock(0x50, 0x0102, {0x22}, CommuIF::DFPriority_Normal, 2000, run, proceed);
    CommuNode::PostedBlock third =
        cn->postMemobusBlock(0x50, 0x0102, {0x33}, CommuIF::DFPriority_Normal, 2000, run, proceed);
    if (how == 5) {
        run->close();
        hold->release();
    }
    QList<QList<uint8_t>> answers;
    answers << cn->takeMemobusBlock(first) << cn->takeMemobusBlock(second) << cn->takeMemobusBlock(third);
    run->close(); // `asked` goes out of scope
    drive->setFault(SimFault::None);
    drive->setFaultFilter(nullptr);

    QList<SimRequest> log = drive->frameLog();
    QCOMPARE(log.size(), sent);
    for (int i = 0; i < sent; ++i)
        QCOMPARE(quint8(log.at(i).bytes.at(log.at(i).bytes.size() - 3)), quint8(0x11 * (i + 1)));
    for (int i = 0; i < 3; ++i) {
        const bool answered = i < sent && how != 2 && how != 3;
        QCOMPARE(answers.at(i), answered ? echo(log.at(i)) : QList<uint8_t>());
    }
    // Asked only after good answers, and never once the run was closed.
    QCOMPARE(asked.load(), how == 0 ? 3 : how == 1 ? 1 : 0);

    // The link serves the next request.
    const QList<uint8_t> after = cn->SentMemobusBlock(0x50, 0x0102, {0x77}, CommuIF::DFPriority_Normal, 2000);
    log = drive->frameLog();
    QCOMPARE(log.size(), sent + 1);
    QCOMPARE(after, echo(log.last()));
}

void tst_NodeRegisterApi::refusedBelowOpening_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("line");
    const QString gone = QStringLiteral("MemobusNode has been destroyed!");
    const QString addr = VirtualAddrCell(0, RegArea_PnEEPROM, 0x10).toString();
    QTest::newRow("ReadOneParamBlock") << 0 << int(QtCriticalMsg)
                                       << QStringLiteral("Addr: %1 Failed! Error: %2").arg(addr, gone);
    QTest::newRow("WriteOneParamBlock") << 1 << int(QtCriticalMsg)
                                        << QStringLiteral("Addr: %1 Failed! Error: %2").arg(addr, gone);
    QTest::newRow("ReadRegCellList") << 2 << int(QtDebugMsg) << QStringLiteral("CommuNode::ReadRegCellList");
    QTest::newRow("WriteRegCellList") << 3 << int(QtDebugMsg) << QStringLiteral("CommuNode::WriteRegCellList");
    QTest::newRow("ReadOneParmBlock") << 4 << int(QtDebugMsg) << QStringLiteral("CommuNode::ReadOneParmBlock");
    QTest::newRow("SentMemobusBlock") << 5 << int(QtDebugMsg) << QStringLiteral("CommuNode::SentMemobusBlock");
    QTest::newRow("ReadParamList") << 6 << int(QtDebugMsg) << QStringLiteral("CommuNode::ReadParamList");
    QTest::newRow("WriteOneParam") << 7 << int(QtDebugMsg) << QStringLiteral("CommuNode::WriteOneParam");
    QTest::newRow("trace data") << 8 << int(QtDebugMsg) << QStringLiteral("CommuNode::readTraceChannelData");
}

void tst_NodeRegisterApi::refusedBelowOpening()
{
    QFETCH(int, call);
    QFETCH(int, level);
    QFETCH(QString, line);
    CommuNode *idle = idleNode->getCommuNode();
    QCOMPARE(idle->getCommuState(), int(CommuState_Unable));
    RegisterCell *cell = idle->getRegisterCell(0, RegArea_Pn, 0x103);
    QVERIFY(cell);
    LogCapture log;
    const VirtualAddrCell addr(0, RegArea_PnEEPROM, 0x10, 2);
    bool result = true;
    QList<uint32_t> out;
    S_TraceSetting setting;
    S_TraceOriData data;
    double t = 0;
    switch (call) {
    case 0: result = idle->ReadOneParamBlock(addr, nullptr, CommuIF::DFPriority_Normal, 100); break;
    case 1: result = idle->WriteOneParamBlock(addr, 1, CommuIF::DFPriority_Normal, 100); break;
    case 2: result = idle->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 100); break;
    case 3: result = idle->WriteRegCellListBlock({{cell, 1}}, false, CommuIF::DFPriority_Normal, 100); break;
    case 4: result = idle->ReadOneParmBlock(out, addr, 2, 1, CommuIF::DFPriority_Normal, 100); break;
    case 5: result = !idle->SentMemobusBlock(0x50, 0, {}, CommuIF::DFPriority_Normal, 100).isEmpty(); break;
    case 6: idle->ReadParamList({addr}); result = false; break;
    case 7: result = idle->WriteOneParam(0, RegArea_Pn, 0x103, 1, false, 0, CommuIF::DFPriority_Normal, 100); break;
    case 8: result = idle->readTraceChannelData(setting, 0, 10, &t, &data); break;
    }
    QVERIFY(!result);
    QVERIFY2(log.count(QtMsgType(level), line) >= 1, qPrintable(log.lines().join('\n')));
    QVERIFY(idle->ReadConRegister42(addr, 2, 1, CommuIF::DFPriority_Normal, 100).isNull());
    QCOMPARE(data.time.size(), 0);
    QCOMPARE(t, 0.0);
}

void tst_NodeRegisterApi::limitCutsWaitsInProgress_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("single read") << 0;
    QTest::newRow("list read") << 1;
    QTest::newRow("list write") << 2;
    QTest::newRow("single write") << 3;
}

// A waiting call that began long before a wait limit came ends at the limit, not with its own
// wait: the answer is still held by the drive when it returns. Its frame went to the drive, so
// it counts as unanswered and not as unsent.
void tst_NodeRegisterApi::limitCutsWaitsInProgress()
{
    QFETCH(int, kind);
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, 3, true);
    QCOMPARE(list.size(), 3);
    const VirtualAddrCell addr = list.first()->getVirtualAddr(false);
    drive->setFault(SimFault::HeldAnswer);
    std::atomic_bool done{false};
    bool result = true;
    bool answered = true;
    // Far longer than any test waits: only the limit can end it.
    constexpr uint16_t kOwnWaitMs = 60000;
    QThread *caller = QThread::create([&] {
        QList<uint32_t> out;
        QList<QPair<RegisterCell *, uint32_t>> writes;
        for (RegisterCell *c : list)
            writes.append({c, 5u});
        switch (kind) {
        case 0: result = cn->ReadOneParmBlock(out, addr, 2, 1, CommuIF::DFPriority_Normal, kOwnWaitMs); break;
        case 1: result = cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, kOwnWaitMs); break;
        case 2: result = cn->WriteRegCellListBlock(writes, false, CommuIF::DFPriority_Normal, kOwnWaitMs); break;
        case 3: result = cn->WriteOneParmBlock(addr, {5u}, 2, CommuIF::DFPriority_Normal, kOwnWaitMs); break;
        }
        answered = CommuNode::lastCallAnswered();
        done = true;
    });
    caller->start();
    // The call's frame is at the drive, its answer held there.
    QTRY_COMPARE_WITH_TIMEOUT(drive->frameCount(), 1, 10000);
    QVERIFY(!done);
    cn->limitWaits(QDeadlineTimer(50));
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    QVERIFY(caller->wait(10000));
    delete caller;
    QVERIFY(!result);
    QVERIFY(!answered);
    QCOMPARE(cn->failedLimitedWaits(), 1);
    QCOMPARE(cn->unsentLimitedWaits(), 0);
    cn->clearWaitLimit();
    QCOMPARE(cn->failedLimitedWaits(), 0);
    drive->releaseHeldAnswers();
    drive->setFault(SimFault::None, 0);
    // The link takes calls again once the held answer is in.
    int value = 0;
    QTRY_VERIFY_WITH_TIMEOUT(cn->ReadOneParamBlock(addr, &value, CommuIF::DFPriority_Normal, 2000), 20000);
}

void tst_NodeRegisterApi::lastCallAnswered_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << int(SimFault::None) << true << true;
    QTest::newRow("refused by the drive") << int(SimFault::Exception) << false << true;
    QTest::newRow("no answer") << int(SimFault::NoAnswer) << false << false;
}

// Whether a waited call was answered at all, apart from whether it succeeded: what a window
// asks before it waits on the same drive again.
void tst_NodeRegisterApi::lastCallAnswered()
{
    QFETCH(int, fault);
    QFETCH(bool, ok);
    QFETCH(bool, answered);
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, 2, true);
    QCOMPARE(list.size(), 2);
    const VirtualAddrCell addr = list.first()->getVirtualAddr(false);
    const QList<std::function<bool()>> calls{
        [&] {
            QList<uint32_t> out;
            return cn->ReadOneParmBlock(out, addr, 2, 1, CommuIF::DFPriority_Normal, 100);
        },
        [&] { return cn->WriteOneParmBlock(addr, {6u}, 2, CommuIF::DFPriority_Normal, 100); },
        [&] { return cn->ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 100); },
        [&] { return cn->WriteRegCellListBlock({{list.first(), 6u}}, false, CommuIF::DFPriority_Normal, 100); },
    };
    for (int i = 0; i < calls.size(); ++i) {
        // A good call first: the answer below is that of the call that follows.
        QVERIFY(cn->ReadOneParamBlock(addr, nullptr, CommuIF::DFPriority_Normal, 2000));
        QVERIFY(CommuNode::lastCallAnswered());
        drive->setFault(SimFault(fault), 1);
        QCOMPARE(calls.at(i)(), ok);
        QVERIFY2(CommuNode::lastCallAnswered() == answered, qPrintable(QString::number(i)));
        drive->setFault(SimFault::None, 0);
        // The link is in step again (a late answer may still come after a time-out).
        QTRY_VERIFY_WITH_TIMEOUT(cn->ReadOneParamBlock(addr, nullptr, CommuIF::DFPriority_Normal, 2000), 20000);
    }
}

// Writes posted one behind the other all reach the drive though the first is answered and the
// second is not; taking them tells which registers the drive confirmed.
void tst_NodeRegisterApi::postedWritesGoWithoutWaitingBetween()
{
    const QList<RegisterCell *> axis0 = cells(RegArea_Pn, 2, 2, true, 0);
    const QList<RegisterCell *> axis1 = cells(RegArea_Pn, 2, 2, true, 1);
    QCOMPARE(axis0.size(), 2);
    QCOMPARE(axis1.size(), 2);
    const QList<QPair<RegisterCell *, uint32_t>> first{{axis0.at(0), 7u}, {axis1.at(0), 7u}};
    const QList<QPair<RegisterCell *, uint32_t>> second{{axis0.at(1), 8u}, {axis1.at(1), 8u}};
    // The drive answers the first write frame only, and carries out every one.
    drive->setFaultFilter([](const SimRequest &r) { return r.function == 0x42 && !r.values.isEmpty(); });
    drive->setFault(SimFault::SilentAfter, 1);
    cn->limitWaits(QDeadlineTimer(1500));
    CommuNode::PostedWrites a = cn->postWriteList(first, false, CommuIF::DFPriority_High, 1000);
    CommuNode::PostedWrites b = cn->postWriteList(second, false, CommuIF::DFPriority_High, 1000);
    QList<VirtualAddrCell> confirmed;
    QVERIFY(cn->takeWriteList(a, QDeadlineTimer(1000), &confirmed));
    QVERIFY(!cn->takeWriteList(b, QDeadlineTimer(1000), &confirmed));
    QCOMPARE(confirmed.size(), 2);
    QCOMPARE(confirmed.at(0).index, int(axis0.at(0)->regDef().RegNumber));
    QCOMPARE(confirmed.at(1).axis, quint8(1));
    QCOMPARE(cn->failedLimitedWaits(), 1);
    cn->clearWaitLimit();
    drive->setFault(SimFault::None, 0);
    drive->setFaultFilter(nullptr);
    for (int axis : {0, 1}) {
        const QList<RegisterCell *> &c = axis == 0 ? axis0 : axis1;
        QCOMPARE(drive->value(axis, RegArea_Pn, int(c.at(0)->regDef().RegNumber)), 7u);
        QCOMPARE(drive->value(axis, RegArea_Pn, int(c.at(1)->regDef().RegNumber)), 8u);
    }
    int writes = 0;
    for (const SimRequest &r : drive->frameLog())
        writes += r.values.isEmpty() ? 0 : 1;
    QCOMPARE(writes, 2);
    QTRY_VERIFY_WITH_TIMEOUT(cn->ReadOneParamBlock(axis0.at(0)->getVirtualAddr(false), nullptr,
                                                   CommuIF::DFPriority_Normal, 2000),
                             20000);
}

// An end write whose answer came after its wait ended counts as answered late, not as one the
// drive never answered; one the drive left unanswered stays unanswered.
void tst_NodeRegisterApi::lateAnswerToldFromNone()
{
    const QList<RegisterCell *> list = cells(RegArea_Pn, 2, 2, true);
    QCOMPARE(list.size(), 2);
    cn->limitWaits(QDeadlineTimer(60000));
    FrameScope end;
    end.ahead = true;
    std::unique_ptr<FrameScope::Enter> endFirst(new FrameScope::Enter(end));
    // The first write's answer is held past the wait, the second's lost.
    drive->setFault(SimFault::HeldAnswer, 1);
    CommuNode::PostedWrites late = cn->postWriteList({{list.at(0), 9u}}, false, CommuIF::DFPriority_High, 30000);
    QVERIFY(!cn->takeWriteList(late, QDeadlineTimer(50)));
    QCOMPARE(cn->failedLimitedWaits(), 1);
    QCOMPARE(cn->lateLimitedWaits(), 0);
    drive->releaseHeldAnswers();
    QTRY_COMPARE_WITH_TIMEOUT(cn->lateLimitedWaits(), 1, 20000);
    QCOMPARE(cn->failedLimitedWaits(), 0);
    drive->setFault(SimFault::NoAnswer, 1);
    CommuNode::PostedWrites none = cn->postWriteList({{list.at(1), 9u}}, false, CommuIF::DFPriority_High, 300);
    QVERIFY(!cn->takeWriteList(none, QDeadlineTimer(50)));
    endFirst.reset();
    QCOMPARE(cn->failedLimitedWaits(), 1);
    QCOMPARE(cn->lateLimitedWaits(), 1);
    cn->clearWaitLimit();
    drive->setFault(SimFault::None, 0);
    QTRY_VERIFY_WITH_TIMEOUT(cn->ReadOneParamBlock(list.at(0)->getVirtualAddr(false), nullptr,
                                                   CommuIF::DFPriority_Normal, 2000),
                             20000);
}

// A link that comes online while its waits are limited (a stop phase) is not announced until
// the limit is cleared; announced once then.
void tst_NodeRegisterApi::onlineHeldWhileLimited()
{
    QSignalSpy states(cn, &CommuNode::signal_commuStateChanged);
    cn->limitWaits(QDeadlineTimer(60000));
    QVERIFY(cn->switchDeviceCommuBlock(false));
    QCOMPARE(cn->getCommuState(), int(CommuState_Enable));
    QVERIFY(cn->switchDeviceCommuBlock(true));
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Online), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toInt() == CommuState_ReadingInfo, 10000);
    QCoreApplication::processEvents();
    for (const QList<QVariant> &s : qAsConst(states))
        QVERIFY(s.at(0).toInt() != CommuState_Online);
    const int before = states.size();
    cn->clearWaitLimit();
    QCOMPARE(states.size(), before + 1);
    QCOMPARE(states.last().at(0).toInt(), int(CommuState_Online));
    // Once only.
    cn->clearWaitLimit();
    QCOMPARE(states.size(), before + 1);
}

QTEST_GUILESS_MAIN(tst_NodeRegisterApi)
#include "tst_NodeRegisterApi.moc"
