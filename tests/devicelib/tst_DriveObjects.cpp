/*
 * Runs servo nodes against simulated drives and checks how a node is built, identifies an arriving
 * drive, switches its link, refreshes its data and is torn down. Most tests create a rig, plug in
 * a drive and compare the recorded sequence of communication states with a fixed list. Recording
 * has to start before the action under test, since earlier states are not repeated. Work goes on
 * in other threads, so results are awaited with time limits while the event loop runs. The rig and
 * the recorder are shared members, released after each test.
 */
#include "devicelib/download/DeviceWorkFlow.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"
#include "devicelib/download/UpgradeNode.h"

namespace {

// After the first answered frame (the identity read) the drive answers nothing more.
class SilentAfterIdentity : public SimBehaviour
{
public:
    // The first request only sets the flag and is answered normally. From the second on the drive
    // is told not to answer, and returning false leaves the reply to the drive itself.
    bool handleRequest(SimDrive &drive, const SimRequest &, QByteArray &) override
    {
        if (seen)
            drive.setFault(SimFault::NoAnswer, -1);
        seen = true;
        return false;
    }

private:
    bool seen = false; // used with the drive locked
};

} // namespace

class tst_DriveObjects : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void stateNames();
    void nodeParts();
    void nodeWithoutDatabaseEntry();
    void builtTwiceReturnsSameNode();
    void arrivalIdentifiesAndGoesOnline();
    void bootLoaderDriveGoesToUpgradeMode();
    void silentDriveEndsOpeningAfterFailedIdentification();
    void switchLinkClosedAndOpen();
    void reflashBaseInfoIdentifiesAgain();
    void nodeTeardownLeavesNothing();

private:
    // Kept as a member so that cleanup() releases it even when a check ends a test early.
    std::unique_ptr<NodeRig> rigp;
    std::unique_ptr<StateRecorder> rec;
};

void tst_DriveObjects::initTestCase()
{
    // The rigs build their nodes from this entry, so an unusable database stops the run here with
    // a clear cause.
    QVERIFY(rig::entryTW().header.valid);
}

// QtTest calls this after every test, failed or not. The rig goes first, so the recorder outlives
// the node it follows.
void tst_DriveObjects::cleanup()
{
    rigp.reset();
    rec.reset();
}

void tst_DriveObjects::stateNames()
{
    QCOMPARE(g_CommuStateNames.value(0), QString::fromUtf8("未连接"));
    QCOMPARE(g_CommuStateNames.value(1), QString::fromUtf8("可通信"));
    // State 2 is part of the recorded sequences but has no text, so a display has to cope with an
    // empty name.
    QCOMPARE(g_CommuStateNames.value(2), QString());
    QCOMPARE(g_CommuStateNames.value(3), QString::fromUtf8("读取全部设备信息"));
    QCOMPARE(g_CommuStateNames.value(4), QString::fromUtf8("在线"));
    QCOMPARE(g_CommuStateNames.value(5), QString::fromUtf8("升级模式"));
}

void tst_DriveObjects::nodeParts()
{
    rigp.reset(new NodeRig(2));
    ZKServoNode *n = rigp->node;
    QCOMPARE(n->getServoMaster(), rigp->master.get());
    QCOMPARE(n->getAxisNum(), 2);
    QVERIFY(n->getCommuNode());
    // The communication node lives in a thread of its own, already running when the constructor
    // returns, so its signals reach the test through the event loop.
    QCOMPARE(n->getCommuNode()->thread()->objectName(), QStringLiteral("commuNodeThread"));
    QVERIFY(n->getCommuNode()->thread()->isRunning());
    QCOMPARE(n->getCommuNode()->getCommuState(), int(CommuState_Unable));
    QCOMPARE(n->getCommuNode()->getServoBaseInfo().controllerName, QStringLiteral("unknown"));
    QVERIFY(n->getCommuNode()->getUuid().isNull());

    QVERIFY(n->getServoModel());
    // As a child of the node, the model is destroyed together with it.
    QCOMPARE(n->getServoModel()->parent(), n);
    QCOMPARE(n->getServoModel()->getNode(), n);
    QCOMPARE(n->getServoModel()->getAxisNum(), 2);

    QVERIFY(n->getUpgradeNode());
    QCOMPARE(n->getUpgradeNode()->getCommuNode().data(), n->getCommuNode().data());
    QCOMPARE(n->getUpgradeNode()->getAxisCount(), 2);
    QVERIFY(!n->getUpgradeNode()->isRunning());
    QVERIFY(n->getDeviceWorkFlow());
    QCOMPARE(n->getDeviceWorkFlow()->getCommuNode(), n->getCommuNode().data());
    QCOMPARE(n->getDeviceWorkFlow()->stepCount(), 0);
    QVERIFY(!n->getDeviceWorkFlow()->isRunning());
    // Without a parent these two are not deleted by QObject ownership. nodeTeardownLeavesNothing
    // checks that they are gone all the same.
    QVERIFY(n->getUpgradeNode()->parent() == nullptr && n->getDeviceWorkFlow()->parent() == nullptr);
}

void tst_DriveObjects::nodeWithoutDatabaseEntry()
{
    rigp.reset(new NodeRig(1, false));
    LogCapture log;
    QPointer<ZKServoNode> n = rigp->master->builtServoNode(3, 1, S_DatabaseEntry());
    // An empty database entry still yields a node with a working CommuNode; only the model is left
    // out, so callers have to check getServoModel() for null.
    QVERIFY(n);
    QVERIFY(n->getServoModel().isNull());
    QVERIFY(log.contains(QStringLiteral("Datebase load failed!")));
    CommuNode *cn = n->getCommuNode();
    QVERIFY(cn);
    // Without a model there are no register cells: the lookup gives null and the trace calls
    // return false.
    QCOMPARE(cn->getRegisterCell(0, RegArea_Pn, 0x103), nullptr);
    S_TraceSetting s;
    QVERIFY(!cn->readTraceConfigBlock(s));
    QVERIFY(!cn->writeTraceConfigBlock(s));
}

void tst_DriveObjects::builtTwiceReturnsSameNode()
{
    rigp.reset(new NodeRig(2));
    LogCapture log;
    // The second call asks for 4 axes and an empty entry under the same number. Both are ignored:
    // the existing node comes back with its 2 axes.
    QPointer<ZKServoNode> again = rigp->master->builtServoNode(1, 4, S_DatabaseEntry());
    QCOMPARE(again.data(), rigp->node.data());
    QCOMPARE(again->getAxisNum(), 2);
    QVERIFY(log.contains(QStringLiteral("has exist!")));
    QCOMPARE(rigp->master->getServoNodeMap().size(), 1);
}

void tst_DriveObjects::arrivalIdentifiesAndGoesOnline()
{
    rigp.reset(new NodeRig(2));
    rec.reset(new StateRecorder);
    // Connected before the drive is plugged in, so that the first state is recorded too.
    rec->follow(rigp->commu);
    // A queued connection runs count() in the recorder's own thread, once the test's event loop
    // turns.
    connect(rigp->master.get(), &ZKServoMaster::signal_availableDeviceChanged, rec.get(), &StateRecorder::count,
            Qt::QueuedConnection);
    LogCapture log;

    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-ARRIVE"), 2);
    drive->setValue(1, RegArea_Mon, 0x702, 0); // axis 1 reports no maximum speed
    const QUuid id = rigp->harness->waitForDriver(drive);
    QVERIFY(!id.isNull());
    // The identity is read after the arrival pause (bench_nodes' arrival figure).
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().contains(id), 30000);
    // The list must match exactly, so a skipped or repeated state fails as well.
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<int>{1, 2, 3, 4}), 10000);
    QTRY_VERIFY(rec->events >= 1);

    // The master keeps its own copy of the identity, made at arrival; the node's copy below is
    // fuller because the node reads further registers.
    const S_ServoBaseInfo hashed = rigp->master->getServoBaseInfoHash().value(id);
    QCOMPARE(hashed.serialNumber, QStringLiteral("SN-ARRIVE"));
    QCOMPARE(hashed.axisNum, 2);

    CommuNode *cn = rigp->commu;
    QCOMPARE(cn->getUuid(), id);
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
    const S_ServoBaseInfo info = cn->getServoBaseInfo();
    QCOMPARE(info.serialNumber, QStringLiteral("SN-ARRIVE"));
    QCOMPARE(info.controllerName, QStringLiteral("SIM-DRIVE"));
    // The first read alone would give 0x010203; the value 0x00030102 shows that the later one was
    // taken.
    QCOMPARE(info.firmVersion, 0x00030102); // the 32-bit read replaced (0x0102 << 8) | 3
    QCOMPARE(info.core2Version, 0x0208);
    QCOMPARE(info.ecatXmlVersion, 0x0310);
    QCOMPARE(info.ecatEscVersion, 0x0445);
    QCOMPARE(info.prmVersion, 0x0546);
    QCOMPARE(info.bootVersion, 0x0647);
    QCOMPARE(info.maxTorque[0], qint16(300));
    QCOMPARE(info.maxTorque[1], qint16(301));
    QCOMPARE(info.maxSpeed[0], qint16(6000));
    // A maximum of 0 is replaced by 1. Axis 0 keeps its 6000, and the warning appears once for the
    // whole read.
    QCOMPARE(info.maxSpeed[1], qint16(1));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("max base value contain zero")), 1);

    // The identification read its registers into the model.
    RegisterCell *pn103 = cn->getRegisterCell(1, RegArea_Pn, 0x103);
    // Checked for null first, because the next line uses the cell.
    QVERIFY(pn103);
    QCOMPARE(pn103->getRegState(0), 2);
    QCOMPARE(cn->getRegisterCell(0, RegArea_Mon, 0x701)->getRegValue(0), 300u);
}

void tst_DriveObjects::bootLoaderDriveGoesToUpgradeMode()
{
    rigp.reset(new NodeRig(1));
    rec.reset(new StateRecorder);
    rec->follow(rigp->commu);
    // The last argument keeps the drive off the bus, so boot mode is set before the master can see
    // it.
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-BOOT"), 1, nullptr, false);
    drive->setBootMode(true);
    rigp->harness->bus()->plug(drive);

    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<int>{1, 2, 5}), 8000);
    QCOMPARE(rigp->commu->getCommuState(), int(CommuState_Upgrade));
    QVERIFY(rigp->commu->getServoBaseInfo().isBoot);
    // Waiting a little longer gives any unwanted further request time to appear in the frame log.
    QTest::qWait(100);
    const QList<SimRequest> frames = drive->frameLog();
    QCOMPARE(frames.size(), 1); // the identity read alone
    QCOMPARE(int(frames.first().subFunction), 3);
    QCOMPARE(frames.first().count, 16);
    // Checked again after the wait: upgrade mode is where the sequence ends, with no move to
    // reading or online.
    QCOMPARE(rec->states, (QList<int>{1, 2, 5}));
}

void tst_DriveObjects::silentDriveEndsOpeningAfterFailedIdentification()
{
    rigp.reset(new NodeRig(1));
    rec.reset(new StateRecorder);
    rec->follow(rigp->commu);
    LogCapture log;
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-SILENT"), 1, nullptr, false);
    // Added while the drive is still unplugged, so the very first request is already counted.
    drive->addBehaviour(std::make_shared<SilentAfterIdentity>());
    rigp->harness->bus()->plug(drive);
    const QUuid id = rigp->harness->waitForDriver(drive);
    QVERIFY(!id.isNull());
    // Keep the broken link from being replaced, so the node's end state stays visible.
    rigp->harness->master()->OperateDevice(id, DriverOperate_ScanOff);

    // The state is readable while the identification still holds the node (it used to wait for it).
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<int>{1, 2, 3}), 5000);
    QCOMPARE(rigp->commu->getCommuState(), int(CommuState_ReadingInfo));
    QCOMPARE(rec->states.size(), 3);
    // Every read waits its whole time-out (1000 ms, then 5000 ms per version register): a lost
    // answer no longer takes the link down with it.
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<int>{1, 2, 3, 3}), 60000);
    QCOMPARE(rigp->commu->getCommuState(), int(CommuState_Opening));
    QVERIFY(log.contains(QStringLiteral("Read Infomation Area failed!")));
    QVERIFY(log.contains(QString::fromUtf8("功能prepare寄存器读取错误")));
    QCOMPARE(log.count(QtWarningMsg, QString::fromUtf8("Error: Version Info read failed！")), 1);
    // Register calls are still accepted in the state kept after the failure.
    QList<uint32_t> out;
    // The result is not checked, as the drive stays silent. What counts is that the call is not
    // turned away as if the node were gone.
    rigp->commu->ReadOneParmBlock(out, VirtualAddrCell(0, RegArea_Pn, 0x103), 2, 1, CommuIF::DFPriority_Normal, 50);
    QVERIFY(!log.contains(QStringLiteral("MemobusNode has been destroyed!")));
}

void tst_DriveObjects::switchLinkClosedAndOpen()
{
    rigp.reset(new NodeRig(1));
    CommuNode *cn = rigp->commu;
    LogCapture log;
    // With no drive bound there is nothing to open, so the call returns false and logs the state.
    QVERIFY(!cn->switchDeviceCommuBlock(true));
    QVERIFY(log.contains(QStringLiteral("curState == CommuState_Unable")));

    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-SWITCH"), 1);
    QVERIFY(rig::waitOnline(cn));
    // A link closed on request would otherwise be replaced by the next scan.
    rigp->harness->master()->OperateDevice(cn->getUuid(), DriverOperate_ScanOff);
    rec.reset(new StateRecorder);
    rec->follow(cn);
    // Opening an open link repeats the driver's open and changes nothing.
    QVERIFY(cn->switchDeviceCommuBlock(true));
    QVERIFY(cn->switchDeviceCommuBlock(false));
    QCOMPARE(cn->getCommuState(), int(CommuState_Enable));
    // On a closed link a read fails even though the cell still exists and the drive is still
    // plugged in.
    QVERIFY(!cn->ReadRegCellListBlock({cn->getRegisterCell(0, RegArea_Pn, 0x103)}, false,
                                      CommuIF::DFPriority_Normal, 500));
    QVERIFY(cn->switchDeviceCommuBlock(true));
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
    // Closing gives 1 and reopening gives 2, 3 and 4. The first call, on a link already open, adds
    // nothing.
    QTRY_COMPARE(rec->states, (QList<int>{1, 2, 3, 4}));
    Q_UNUSED(drive)
}

void tst_DriveObjects::reflashBaseInfoIdentifiesAgain()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-FLASH"), 1);
    CommuNode *cn = rigp->commu;
    QVERIFY(rig::waitOnline(cn));
    const QUuid id = cn->getUuid();
    // Changed after the node went online, so the new value can reach it only through another
    // identification.
    drive->setValue(0, RegArea_Info, 8, 0x0999); // new core 2 firmware
    rec.reset(new StateRecorder);
    rec->follow(cn);

    cn->reflashBaseInfo();
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
    QCOMPARE(cn->getServoBaseInfo().core2Version, 0x0999);
    QCOMPARE(cn->getUuid(), id);
    // The refresh goes through the whole sequence again, although the node is online both before
    // and after it.
    QTRY_COMPARE(rec->states, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(rigp->master->getServoBaseInfoHash().value(id).core2Version, 0); // the hash keeps the arrival read

    // A drive that cannot be read leaves the node as it was.
    rigp->harness->master()->OperateDevice(id, DriverOperate_ScanOff);
    rigp->harness->bus()->unplug(drive);
    LogCapture log;
    // The call returns after logging the read error, and the node still counts as online with no
    // drive behind it.
    cn->reflashBaseInfo();
    QVERIFY(log.contains(QStringLiteral("ZKServoMaster::reflashCommuBaesInfo READ BASE INFO ERROR!")));
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
}

void tst_DriveObjects::nodeTeardownLeavesNothing()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-DOWN"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));
    rec.reset(new StateRecorder);
    rec->follow(rigp->commu);
    // QPointer turns null when its object is destroyed, which lets the test see deletions without
    // touching freed memory.
    QPointer<CommuNode> cn = rigp->commu;
    QPointer<UpgradeNode> up = rigp->node->getUpgradeNode();
    QPointer<DeviceWorkFlow> flow = rigp->node->getDeviceWorkFlow();
    QPointer<ServoModel> model = rigp->node->getServoModel();
    QThread *nodeThread = cn->thread();
    QPointer<QThread> guardThread = nodeThread;

    // The map is empty at once, but the node object itself goes later through the event loop,
    // hence the wait below.
    rigp->master->clearServoNode();
    QVERIFY(rigp->master->getServoNodeMap().isEmpty());
    QTRY_VERIFY(rigp->node.isNull());
    // Objects marked with deleteLater() go only when their event is handled, so this has to come
    // before the null checks.
    rig::flushDeferredDeletes();
    QVERIFY(cn.isNull());
    QVERIFY(up.isNull());
    QVERIFY(flow.isNull());
    QVERIFY(model.isNull());
    QVERIFY(guardThread.isNull());
    QTRY_COMPARE(rec->states, (QList<int>{0})); // the CommuNode's destructor ran

    // The drive objects keep working without nodes, and a new node binds on the next arrival.
    rigp->harness->bus()->unplug(drive);
    // Waits until the master has dropped the drive, so that plugging it in again counts as a new
    // arrival.
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().isEmpty(), 5000);
    // The rig still refers to the deleted node, so both its pointers are set to the new one before
    // they are used.
    rigp->node = rigp->master->builtServoNode(1, 1, rig::entryTW());
    rigp->commu = rigp->node->getCommuNode();
    rigp->harness->bus()->plug(drive);
    QVERIFY(rig::waitOnline(rigp->commu));
}

// Starts a core application without a display; its event handling is what the queued signals and
// timed waits above rely on.
QTEST_GUILESS_MAIN(tst_DriveObjects)
#include "tst_DriveObjects.moc"
