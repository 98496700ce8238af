#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"

#include "devicelib/protocol/VirtualAddrCell.h"

#include <QScopeGuard>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

// Drives that go away and come back: rebinding, reboot waits, several nodes, load figures.
class tst_NodeLinkRecovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void unplugAndReplugRebinds();
    void rebootBlockAcrossReboot_data();
    void rebootBlockAcrossReboot();
    void rebootBlockTimesOut_data();
    void rebootBlockTimesOut();
    void severalNodesBindBySerialThenFreeNode();
    void userClosedLinkStaysClosed();
    void bandwidthReachesBoundNodeOnly();
    void loadReachesReceiversWhileNodeThreadsAreBusy();
    void lostIdentityAnswersAreRetried_data();
    void lostIdentityAnswersAreRetried();
    void failedIdentificationRunsAgainOnOpen();
    void staleArrivalsAreDropped();
    void newDriveWaitsForTheUser();
    void driveReportedBeforeTheServoMasterListens();
    void replugBindsEachNodeToItsOwnDrive_data();
    void replugBindsEachNodeToItsOwnDrive();

private:
    std::unique_ptr<NodeRig> rigp;
    std::unique_ptr<StateRecorder> rec;
};

void tst_NodeLinkRecovery::initTestCase()
{
    QVERIFY(rig::entryTW().header.valid);
}

void tst_NodeLinkRecovery::cleanup()
{
    rigp.reset();
    rec.reset();
}

void tst_NodeLinkRecovery::unplugAndReplugRebinds()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-REPLUG"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));
    const QUuid first = rigp->commu->getUuid();
    RegisterCell *cell = rigp->commu->getRegisterCell(0, RegArea_Pn, 0x305);
    QVERIFY(cell);
    QCOMPARE(cell->getRegState(0), 2);

    rec.reset(new StateRecorder);
    rec->follow(rigp->commu);
    rigp->harness->bus()->unplug(drive);
    QTRY_COMPARE_WITH_TIMEOUT(rigp->commu->getCommuState(), int(CommuState_Unable), 5000);
    QVERIFY(!rigp->master->getServoBaseInfoHash().contains(first));
    // Nothing in the model counts as read any more (reset right after the state change).
    QTRY_COMPARE_WITH_TIMEOUT(cell->getRegState(0), 0, 5000);

    rigp->harness->bus()->plug(drive);
    QVERIFY(rig::waitOnline(rigp->commu));
    QVERIFY(rigp->commu->getUuid() != first);
    QCOMPARE(cell->getRegState(0), 2);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<int>{0, 1, 2, 3, 4}), 5000);
}

void tst_NodeLinkRecovery::rebootBlockAcrossReboot_data()
{
    QTest::addColumn<bool>("waitBoot");
    QTest::addColumn<bool>("unplugFirst");
    QTest::newRow("reconnect, drive already gone") << false << true;
    QTest::newRow("boot wait, drive goes during the wait") << true << false;
}

void tst_NodeLinkRecovery::rebootBlockAcrossReboot()
{
    QFETCH(bool, waitBoot);
    QFETCH(bool, unplugFirst);
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-REBOOT"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));
    CommuNode *cn = rigp->commu;
    if (unplugFirst) {
        rigp->harness->bus()->unplug(drive);
        QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), 0, 5000);
    }

    LogCapture log;
    std::atomic_int result{-1};
    std::thread waiter([&] { result = cn->rebootBlock(waitBoot) ? 1 : 0; });
    // The waiter looked and waits on: twice at a drive still there, or, the drive already
    // gone, for it to come back.
    if (unplugFirst)
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("CommuNode::rebootBlock wait reboot...")), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("CommuNode::rebootBlock state")) >= 2, 10000);
    QCOMPARE(result.load(), -1); // still waiting
    if (!unplugFirst) {
        rigp->harness->bus()->unplug(drive);
        // Replugged only once the drive was seen gone, however slow the scans run.
        QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), 0, 5000);
    }
    rigp->harness->bus()->plug(drive);
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 12000);
    waiter.join();
    QCOMPARE(result.load(), 1);
    QVERIFY(cn->getCommuState() >= CommuState_Opening);
    QVERIFY(rig::waitOnline(cn));
}

void tst_NodeLinkRecovery::rebootBlockTimesOut_data()
{
    QTest::addColumn<bool>("waitBoot");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<QString>("line");
    QTest::newRow("drive stays away") << false << true << QStringLiteral("reboot timeout!");
    QTest::newRow("drive never goes") << true << false << QStringLiteral("disconnect timeout!");
}

void tst_NodeLinkRecovery::rebootBlockTimesOut()
{
    QFETCH(bool, waitBoot);
    QFETCH(bool, unplug);
    QFETCH(QString, line);
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-AWAY"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));
    CommuNode *cn = rigp->commu;
    cn->setRebootWaitLimits(800, 800);
    if (unplug) {
        rigp->harness->bus()->unplug(drive);
        QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), 0, 5000);
    }
    LogCapture log;
    std::atomic_int result{-1};
    std::thread waiter([&] { result = cn->rebootBlock(waitBoot) ? 1 : 0; });
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
    waiter.join();
    QCOMPARE(result.load(), 0);
    QVERIFY(log.contains(line));
}

void tst_NodeLinkRecovery::severalNodesBindBySerialThenFreeNode()
{
    rigp.reset(new NodeRig(1));
    QPointer<ZKServoNode> second = rigp->master->builtServoNode(2, 1, rig::entryTW());
    CommuNode *a = rigp->commu;
    CommuNode *b = second->getCommuNode();

    auto driveA = rig::plugDrive(*rigp->harness, QStringLiteral("SN-A"), 1);
    QVERIFY(rig::waitOnline(a));
    QCOMPARE(b->getCommuState(), int(CommuState_Unable));
    auto driveB = rig::plugDrive(*rigp->harness, QStringLiteral("SN-B"), 1);
    QVERIFY(rig::waitOnline(b));
    QCOMPARE(a->getServoBaseInfo().serialNumber, QStringLiteral("SN-A"));
    QCOMPARE(b->getServoBaseInfo().serialNumber, QStringLiteral("SN-B"));
    const QUuid idB = b->getUuid();

    rigp->harness->bus()->unplug(driveA);
    QTRY_COMPARE_WITH_TIMEOUT(a->getCommuState(), 0, 5000);
    QCOMPARE(b->getCommuState(), int(CommuState_Online));
    rigp->harness->bus()->plug(driveA);
    QVERIFY(rig::waitOnline(a));
    QCOMPARE(a->getServoBaseInfo().serialNumber, QStringLiteral("SN-A"));
    QCOMPARE(b->getUuid(), idB); // the other node kept its drive
    QCOMPARE(b->getServoBaseInfo().serialNumber, QStringLiteral("SN-B"));
}

// The user's switch: a link closed by the user is not reopened by the scans, only by the user.
void tst_NodeLinkRecovery::userClosedLinkStaysClosed()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-CLOSED"), 1);
    CommuNode *cn = rigp->commu;
    QVERIFY(rig::waitOnline(cn));
    const QUuid id = cn->getUuid();
    const VirtualAddrCell addr(0, RegArea_Pn, 0x305, 2);
    int value = 0;

    QSignalSpy changes(rigp->harness->master(), &DriverMaster::signal_availableDriverChanged);
    QVERIFY(cn->switchDeviceCommuBlock(false));
    QCOMPARE(cn->getCommuState(), int(CommuState_Enable));
    // Dozens of scans later the link is still closed, and no scan dropped or replaced it.
    const quint64 scans = rigp->harness->bus()->scans();
    QTRY_VERIFY_WITH_TIMEOUT(rigp->harness->bus()->scans() >= scans + 40, 30000);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(cn->getCommuState(), int(CommuState_Enable));
    QCOMPARE(cn->getUuid(), id);
    QCOMPARE(rigp->harness->bus()->uuidOf(drive.get()), id);
    QVERIFY(!cn->ReadOneParamBlock(addr, &value, CommuIF::DFPriority_Normal, 200));

    QVERIFY(cn->switchDeviceCommuBlock(true));
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
    QCOMPARE(cn->getUuid(), id);
    QVERIFY(cn->ReadOneParamBlock(addr, &value, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(quint32(value), drive->value(0, RegArea_Pn, 0x305));

    // Closed and then unplugged and plugged in again: a new link, opened as any arrival.
    QVERIFY(cn->switchDeviceCommuBlock(false));
    rigp->harness->bus()->unplug(drive);
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Unable), 5000);
    rigp->harness->bus()->plug(drive);
    QVERIFY(rig::waitOnline(cn));
    QVERIFY(cn->getUuid() != id);
}

void tst_NodeLinkRecovery::bandwidthReachesBoundNodeOnly()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-BW"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));
    rec.reset(new StateRecorder);
    connect(rigp->commu, &CommuNode::signal_BandwidthToUp, rec.get(), &StateRecorder::count, Qt::QueuedConnection);
    // The drivers report once a second.
    QTRY_VERIFY_WITH_TIMEOUT(rec->events >= 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rigp->commu->getBandWidth().rw > 0 || rigp->commu->getBandWidth().rwmax > 0, 5000);

    const int before = rec->events;
    S_BandWidth bw;
    bw.rw = 7;
    QMetaObject::invokeMethod(rigp->commu, "slot_S_BandWidth", Qt::BlockingQueuedConnection,
                              Q_ARG(QUuid, QUuid::createUuid()), Q_ARG(S_BandWidth, bw));
    QCoreApplication::processEvents();
    QCOMPARE(rec->events, before);
    Q_UNUSED(drive)
}


// The load report is the node's record and reaches its receivers from the link's thread: a
// node thread and a servo-master thread that are both busy hold back neither.
void tst_NodeLinkRecovery::loadReachesReceiversWhileNodeThreadsAreBusy()
{
    rigp.reset(new NodeRig(1));
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-LOAD"), 1);
    QVERIFY(rig::waitOnline(rigp->commu));

    // Shared with the blocked calls: they may outlive this function when a check fails.
    auto entered = std::make_shared<QSemaphore>();
    auto gate = std::make_shared<QSemaphore>();
    auto release = qScopeGuard([gate] { gate->release(2); });
    for (QObject *busy : {static_cast<QObject *>(rigp->commu.data()), static_cast<QObject *>(rigp->master.get())})
        QMetaObject::invokeMethod(
            busy, [entered, gate] { entered->release(); gate->acquire(); }, Qt::QueuedConnection);
    QVERIFY(entered->tryAcquire(2, 10000));

    QList<int> reportedRw;
    connect(rigp->commu, &CommuNode::signal_BandwidthToUp, this,
            [&reportedRw](double, double, int rw, int) { reportedRw.append(rw); }, Qt::QueuedConnection);
    // Frames on the link give the reports figures of their own.
    for (int i = 0; i < 3; ++i)
        rigp->harness->master()->ReadConRegister42(rigp->commu->getUuid(), VirtualAddrCell(0, RegArea_Pn, 0x000), 2,
                                                   1, CommuIF::DFPriority_Normal, 500);
    QTRY_VERIFY_WITH_TIMEOUT(reportedRw.size() >= 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(std::find(reportedRw.cbegin(), reportedRw.cend(), rigp->commu->getBandWidth().rw) !=
                                 reportedRw.cend(),
                             10000);
    QVERIFY(std::any_of(reportedRw.cbegin(), reportedRw.cend(), [](int rw) { return rw > 0; }));
    Q_UNUSED(drive)
}

// Identity answers lost at an arrival: the read is tried again, a bounded number of times;
// after that the drive waits unidentified until a link switch (no replug).
void tst_NodeLinkRecovery::lostIdentityAnswersAreRetried_data()
{
    QTest::addColumn<int>("lost");
    QTest::newRow("one answer lost") << 1;
    QTest::newRow("two answers lost") << 2;
    QTest::newRow("every attempt lost") << int(ZKServoMaster::IdentityAttempts);
}

void tst_NodeLinkRecovery::lostIdentityAnswersAreRetried()
{
    QFETCH(int, lost);
    rigp.reset(new NodeRig(1));
    CommuNode *cn = rigp->commu;
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-LOST"), 1);
    QVERIFY(rig::waitOnline(cn));
    rigp->harness->bus()->unplug(drive);
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Unable), 5000);

    LogCapture log;
    drive->clearFrameLog();
    drive->setFaultFilter(rig::isIdentityRead);
    drive->setFault(SimFault::NoAnswer, lost);
    rigp->harness->bus()->plug(drive);
    const QUuid id = rigp->harness->waitForDriver(drive);
    QVERIFY(!id.isNull());
    if (lost < ZKServoMaster::IdentityAttempts) {
        QVERIFY(rig::waitOnline(cn, 20000));
        QCOMPARE(rig::identityReads(*drive), lost + 1);
        QCOMPARE(log.count(QStringLiteral("READ BASE INFO ERROR!")), lost);
        QCOMPARE(cn->getUuid(), id);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("not identified after 3 attempts")), 20000);
    QCOMPARE(rig::identityReads(*drive), lost);
    QCOMPARE(cn->getCommuState(), int(CommuState_Unable));
    QVERIFY(!rigp->master->getServoBaseInfoHash().contains(id));
    // The answers come again: opening the link identifies the drive on the link it has.
    QVERIFY(!cn->switchDeviceCommuBlock(true));
    QVERIFY(rig::waitOnline(cn, 20000));
    QCOMPARE(cn->getUuid(), id);
    QCOMPARE(rigp->harness->bus()->uuidOf(drive.get()), id);
    QCOMPARE(rig::identityReads(*drive), lost + 1);
    QVERIFY(rigp->master->getServoBaseInfoHash().contains(id));
}

// A bound link whose identification failed is identified again when it is opened.
void tst_NodeLinkRecovery::failedIdentificationRunsAgainOnOpen()
{
    rigp.reset(new NodeRig(1));
    CommuNode *cn = rigp->commu;
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-IDENT"), 1, nullptr, false);
    // Everything but the identity read is refused until the fault is cleared.
    drive->setFaultFilter([](const SimRequest &r) { return !rig::isIdentityRead(r); });
    drive->setFault(SimFault::Exception, -1);
    LogCapture log;
    rigp->harness->bus()->plug(drive);
    const QUuid id = rigp->harness->waitForDriver(drive);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Read Infomation Area failed!")), 20000);
    QCOMPARE(cn->getCommuState(), int(CommuState_Opening));

    drive->setFault(SimFault::None, 0);
    QVERIFY(cn->switchDeviceCommuBlock(true));
    QVERIFY(rig::waitOnline(cn, 20000));
    QCOMPARE(cn->getUuid(), id);
    QCOMPARE(rigp->harness->bus()->uuidOf(drive.get()), id);
}

// A link that flaps queues an arrival per flap. Those whose link is gone again by their turn
// are dropped at once (no pause, no identity read); the newest brings the drive back.
void tst_NodeLinkRecovery::staleArrivalsAreDropped()
{
    rigp.reset(new NodeRig(1));
    CommuNode *cn = rigp->commu;
    auto drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-FLAP"), 1);
    QVERIFY(rig::waitOnline(cn));
    rigp->harness->bus()->unplug(drive);
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Unable), 5000);
    LogCapture log;
    constexpr int flaps = 3;
    QUuid last;
    {
        // The drive objects' thread identifies the next link and then waits here to bind it,
        // so the arrivals of the flaps after it queue.
        std::lock_guard<std::mutex> hold(rigp->master->bindingMutex());
        rigp->harness->bus()->plug(drive);
        last = rigp->harness->waitForDriver(drive);
        QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().contains(last), 10000);
        for (int flap = 0; flap < flaps; ++flap) {
            rigp->harness->bus()->unplug(drive);
            QVERIFY(rigp->harness->waitForNoDriver(drive));
            rigp->harness->bus()->plug(drive);
            last = rigp->harness->waitForDriver(drive, 5000, last);
            QVERIFY(!last.isNull());
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(cn->getUuid(), last, 20000);
    QVERIFY(rig::waitOnline(cn, 20000));
    // Every arrival between the first and the newest was gone by its turn.
    QCOMPARE(log.count(QStringLiteral("stale arrival dropped")), flaps - 1);
    QVERIFY(!log.contains(QStringLiteral("READ BASE INFO ERROR!")));
}

// A node keeps its drive: a second drive plugged in while the first is in use is identified
// and listed, and waits; the node's traffic stays on its own drive.
void tst_NodeLinkRecovery::newDriveWaitsForTheUser()
{
    rigp.reset(new NodeRig(1));
    CommuNode *cn = rigp->commu;
    auto first = rig::plugDrive(*rigp->harness, QStringLiteral("SIM-0001"), 1);
    QVERIFY(rig::waitOnline(cn));
    const QUuid id = cn->getUuid();
    auto second = rig::plugDrive(*rigp->harness, QStringLiteral("SIM-0002"), 1);
    const QUuid secondId = rigp->harness->waitForDriver(second);
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().contains(secondId), 10000);
    QCOMPARE(cn->getUuid(), id);
    QCOMPARE(cn->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));

    const int toFirst = first->frameCount();
    const int toSecond = second->frameCount();
    int value = 0;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x305, 2), &value, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(quint32(value), first->value(0, RegArea_Pn, 0x305));
    QCOMPARE(first->frameCount(), toFirst + 1);
    QCOMPARE(second->frameCount(), toSecond);
}

// The driver master scans from its creation on: a drive it reported before the servo master
// listened is identified and bound all the same, once.
void tst_NodeLinkRecovery::driveReportedBeforeTheServoMasterListens()
{
    {
        SimHarness harness(20);
        auto drive = rig::plugDrive(harness, QStringLiteral("SIM-EARLY"), 1);
        const QUuid id = harness.waitForDriver(drive);
        QVERIFY(!id.isNull());
        ZKServoMaster master;
        QPointer<ZKServoNode> node = master.builtServoNode(1, 1, rig::entryTW());
        QVERIFY(node);
        QVERIFY(rig::waitOnline(node->getCommuNode()));
        QCOMPARE(node->getCommuNode()->getUuid(), id);
        const QList<SimRequest> log = drive->frameLog();
        QCOMPARE(std::count_if(log.begin(), log.end(), rig::isIdentityRead), 1);
    }
    rig::flushDeferredDeletes();
}

// Two drives of one kind unplugged and plugged again, the other one first: each node gets
// its own drive back; a drive no node knows takes no node that had one.
void tst_NodeLinkRecovery::replugBindsEachNodeToItsOwnDrive_data()
{
    QTest::addColumn<int>("nodes");
    QTest::newRow("one node, the second drive unbound") << 1;
    QTest::newRow("a node per drive") << 2;
}

void tst_NodeLinkRecovery::replugBindsEachNodeToItsOwnDrive()
{
    QFETCH(int, nodes);
    rigp.reset(new NodeRig(1));
    CommuNode *a = rigp->commu;
    CommuNode *b = nodes == 2 ? rigp->master->builtServoNode(2, 1, rig::entryTW())->getCommuNode().data() : nullptr;
    auto driveA = rig::plugDrive(*rigp->harness, QStringLiteral("SIM-0001"), 1);
    QVERIFY(rig::waitOnline(a));
    auto driveB = rig::plugDrive(*rigp->harness, QStringLiteral("SIM-0002"), 1);
    if (b)
        QVERIFY(rig::waitOnline(b));
    else
        QTRY_COMPARE_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().size(), 2, 10000);

    rigp->harness->bus()->unplug(driveA);
    rigp->harness->bus()->unplug(driveB);
    QTRY_COMPARE_WITH_TIMEOUT(a->getCommuState(), int(CommuState_Unable), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().isEmpty(), 5000);

    rigp->harness->bus()->plug(driveB);
    const QUuid idB = rigp->harness->waitForDriver(driveB);
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().contains(idB), 10000);
    if (b) {
        QVERIFY(rig::waitOnline(b));
        QCOMPARE(b->getUuid(), idB);
    }
    QCOMPARE(a->getCommuState(), int(CommuState_Unable));
    QCOMPARE(a->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));

    rigp->harness->bus()->plug(driveA);
    QVERIFY(rig::waitOnline(a));
    QCOMPARE(a->getUuid(), rigp->harness->bus()->uuidOf(driveA.get()));
    QCOMPARE(a->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
    if (b)
        QCOMPARE(b->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0002"));
    const int toB = driveB->frameCount();
    int value = 0;
    QVERIFY(a->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x305, 2), &value, CommuIF::DFPriority_Normal, 1000));
    QCOMPARE(driveB->frameCount(), toB);
}

QTEST_GUILESS_MAIN(tst_NodeLinkRecovery)
#include "tst_NodeLinkRecovery.moc"
