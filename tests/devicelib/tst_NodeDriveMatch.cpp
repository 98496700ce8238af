#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"

#include "devicelib/protocol/VirtualAddrCell.h"

// Drives that share a serial number, or have none, are told apart by their place on the bus:
// Node N is the same drive on every build wherever the bus tells them apart, and a node takes
// back only its own drive, never one another node has or one it cannot tell from its own.
class tst_NodeDriveMatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void buildsAndReplugs_data();
    void buildsAndReplugs();
    void laterDriveTakesNoNode_data();
    void laterDriveTakesNoNode();

private:
    // Plugs the drives in this order, each one identified before the next comes.
    void plugInOrder(const QList<int> &order);
    void unplugAll();
    // What closing the project does to the nodes.
    void clearNodes();
    // What an online build does: a node per found drive, in the found drives' order.
    void build(int count);
    // The drive (index) a node's link is bound to; -1 for none present.
    int driveOf(CommuNode *cn) const;
    // Writes a distinct Pn121 value through each online node: only its own drive takes it.
    void writeThroughEachNode(int round);

    std::unique_ptr<NodeRig> rigp;
    QList<std::shared_ptr<SimDrive>> drives;
    QList<QPointer<CommuNode>> nodes;
};

namespace {

const VirtualAddrCell kPn121(0, RegArea_Pn, 0x121, 2);

// "bus:port.port…" to the simulated bus's place; "" leaves the drive without one.
void placeDrive(SimDriveBus &bus, const SimDrive *drive, const QString &place)
{
    if (place.isEmpty())
        return;
    const QStringList parts = place.split(QLatin1Char(':'));
    QList<quint8> ports;
    for (const QString &p : parts.at(1).split(QLatin1Char('.')))
        ports << quint8(p.toInt());
    bus.setPlace(drive, quint8(parts.at(0).toInt()), ports);
}

int pn121Writes(const SimDrive &drive, int from)
{
    int n = 0;
    for (const SimAccess &a : drive.accessesSince(from))
        n += a.write && a.area == RegArea_Pn && a.index == 0x121 ? 1 : 0;
    return n;
}

} // namespace

void tst_NodeDriveMatch::initTestCase()
{
    QVERIFY(rig::entryTW().header.valid);
}

void tst_NodeDriveMatch::cleanup()
{
    nodes.clear();
    rigp.reset();
    drives.clear();
}

void tst_NodeDriveMatch::plugInOrder(const QList<int> &order)
{
    for (int d : order) {
        rigp->harness->bus()->plug(drives.at(d));
        const QUuid id = rigp->harness->waitForDriver(drives.at(d));
        QVERIFY(!id.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().contains(id), 10000);
    }
}

void tst_NodeDriveMatch::unplugAll()
{
    for (const auto &d : qAsConst(drives))
        rigp->harness->bus()->unplug(d);
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().isEmpty(), 10000);
}

void tst_NodeDriveMatch::clearNodes()
{
    rigp->master->clearServoNode();
    rig::flushDeferredDeletes();
    QTRY_VERIFY(rigp->master->getServoNodeMap().isEmpty());
    nodes.clear();
}

void tst_NodeDriveMatch::build(int count)
{
    const QList<QPair<QUuid, S_ServoBaseInfo>> found = rigp->master->getFoundDrives();
    QCOMPARE(found.size(), count);
    for (int i = 0; i < count; ++i) {
        QPointer<ZKServoNode> node = rigp->master->builtServoNode(i, 1, rig::entryTW());
        QVERIFY(node);
        QPointer<CommuNode> cn = node->getCommuNode();
        cn->bindDevice(found.at(i).first, found.at(i).second);
        cn->switchDeviceCommuBlock(true);
        nodes << cn;
    }
    for (const QPointer<CommuNode> &cn : qAsConst(nodes))
        QVERIFY(rig::waitOnline(cn, 20000));
}

int tst_NodeDriveMatch::driveOf(CommuNode *cn) const
{
    const QUuid id = cn->getUuid();
    for (int d = 0; d < drives.size(); ++d) {
        if (!id.isNull() && rigp->harness->bus()->uuidOf(drives.at(d).get()) == id)
            return d;
    }
    return -1;
}

void tst_NodeDriveMatch::writeThroughEachNode(int round)
{
    for (int k = 0; k < nodes.size(); ++k) {
        CommuNode *cn = nodes.at(k);
        if (cn->getCommuState() != CommuState_Online)
            continue;
        const int own = driveOf(cn);
        QVERIFY(own >= 0);
        QList<int> before;
        for (const auto &d : qAsConst(drives))
            before << d->frameCount();
        const int value = 200 + 10 * round + k; // within Pn121's 10..1000
        QVERIFY(cn->WriteOneParamBlock(kPn121, value, CommuIF::DFPriority_Normal, 2000));
        for (int d = 0; d < drives.size(); ++d) {
            QCOMPARE(pn121Writes(*drives.at(d), before.at(d)), d == own ? 1 : 0);
            if (d == own)
                QCOMPARE(drives.at(d)->value(0, RegArea_Pn, 0x121), quint32(value));
        }
    }
}

// Rows: the drives' serial numbers and places ("bus:ports", "" for none), and the drive each
// Node is on every build where the bus tells them apart (empty: it does not).
void tst_NodeDriveMatch::buildsAndReplugs_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QList<int>>("nodeDrives");

    QTest::newRow("distinct serials, no place") << QStringList{"SN-C", "SN-A", "SN-B"} << QStringList{"", "", ""}
                                                << QList<int>{1, 2, 0};
    QTest::newRow("distinct serials, places against their order")
        << QStringList{"SN-A", "SN-B", "SN-C"} << QStringList{"1:3", "1:2", "1:1"} << QList<int>{0, 1, 2};
    QTest::newRow("equal serials, root ports") << QStringList{"SN-SAME", "SN-SAME", "SN-SAME"}
                                               << QStringList{"1:3", "1:1", "2:1"} << QList<int>{1, 0, 2};
    QTest::newRow("empty serials, root ports")
        << QStringList{"", "", ""} << QStringList{"1:2", "1:1", "1:3"} << QList<int>{1, 0, 2};
    QTest::newRow("equal serials behind two hubs on one port number")
        << QStringList{"SN-SAME", "SN-SAME", "SN-SAME"} << QStringList{"1:2.4", "1:1.4", "1:1.3"}
        << QList<int>{2, 1, 0};
    QTest::newRow("empty serials behind two hubs on one port number")
        << QStringList{"", "", ""} << QStringList{"3:1.2.4", "3:1.1.4", "3:1.4"} << QList<int>{1, 0, 2};
    QTest::newRow("two equal, one distinct serial")
        << QStringList{"SN-B", "SN-A", "SN-B"} << QStringList{"1:2", "1:3", "1:1"} << QList<int>{1, 2, 0};
    QTest::newRow("equal serials, no place") << QStringList{"SN-SAME", "SN-SAME", "SN-SAME"}
                                             << QStringList{"", "", ""} << QList<int>{};
    QTest::newRow("empty serials, no place") << QStringList{"", "", ""} << QStringList{"", "", ""} << QList<int>{};
}

void tst_NodeDriveMatch::buildsAndReplugs()
{
    QFETCH(QStringList, serials);
    QFETCH(QStringList, places);
    QFETCH(QList<int>, nodeDrives);
    const bool toldApart = !nodeDrives.isEmpty();
    rigp.reset(new NodeRig(1, false));
    for (int d = 0; d < serials.size(); ++d) {
        drives << rig::plugDrive(*rigp->harness, serials.at(d), 1, nullptr, false);
        placeDrive(*rigp->harness->bus(), drives.last().get(), places.at(d));
    }

    // Three builds, the drives plugged in another order before each: new driver ids each time.
    const QList<QList<int>> orders{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const QList<int> &order : orders) {
        clearNodes();
        unplugAll();
        plugInOrder(order);
        build(drives.size());
        QList<int> built;
        for (const QPointer<CommuNode> &cn : qAsConst(nodes))
            built << driveOf(cn);
        QVERIFY(!built.contains(-1));
        QCOMPARE(QSet<int>(built.begin(), built.end()).size(), drives.size());
        if (toldApart)
            QCOMPARE(built, nodeDrives);
    }
    writeThroughEachNode(0);

    // Each node's drive away and back at its place: the node takes it back where the bus tells
    // it, else it stays unbound and says so; no other node ever changes its drive.
    for (int k = 0; k < nodes.size(); ++k) {
        LogCapture log;
        QList<QUuid> held;
        for (const QPointer<CommuNode> &cn : qAsConst(nodes))
            held << cn->getUuid();
        const int own = driveOf(nodes.at(k));
        QVERIFY(own >= 0);
        rigp->harness->bus()->unplug(drives.at(own));
        QTRY_COMPARE_WITH_TIMEOUT(nodes.at(k)->getCommuState(), int(CommuState_Unable), 10000);
        rigp->harness->bus()->plug(drives.at(own));
        const QUuid back = rigp->harness->waitForDriver(drives.at(own));
        QVERIFY(!back.isNull());
        if (toldApart) {
            QVERIFY(rig::waitOnline(nodes.at(k), 20000));
            QCOMPARE(nodes.at(k)->getUuid(), back);
        } else {
            // The nodes replugged before wait as well: it may be any of their drives.
            QList<int> waiting;
            QStringList named;
            for (int j = 0; j <= k; ++j) {
                waiting << j;
                named << QString::number(j);
            }
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("stays unbound: it cannot be told from the absent "
                                                                 "drive of node %1")
                                                      .arg(named.join(QStringLiteral(", ")))),
                                     15000);
            QVERIFY(nodes.at(k)->getCommuState() != CommuState_Online);
            QCOMPARE(nodes.at(k)->getUuid(), held.at(k));
            QCOMPARE(rigp->master->nodesItMayBelongTo(back), waiting);
        }
        for (int j = 0; j < nodes.size(); ++j) {
            if (j == k)
                continue;
            QCOMPARE(nodes.at(j)->getUuid(), held.at(j));
            if (toldApart || j > k)
                QCOMPARE(nodes.at(j)->getCommuState(), int(CommuState_Online));
        }
    }
    writeThroughEachNode(1);
}

// An automatic project's Node 0 keeps its drive: a drive plugged later with the same serial
// number (or none) is listed and waits; Node 0's drive, gone and back at its place, is its own
// again; where the bus gives no place, a drive that shares the serial number is never taken.
void tst_NodeDriveMatch::laterDriveTakesNoNode_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("laterSerial");
    QTest::addColumn<bool>("placed");

    QTest::newRow("same serial, placed") << "SN-SAME" << "SN-SAME" << true;
    QTest::newRow("no serial, placed") << "" << "" << true;
    QTest::newRow("same serial, no place") << "SN-SAME" << "SN-SAME" << false;
    QTest::newRow("distinct serials, no place") << "SN-0001" << "SN-0002" << false;
}

void tst_NodeDriveMatch::laterDriveTakesNoNode()
{
    QFETCH(QString, serial);
    QFETCH(QString, laterSerial);
    QFETCH(bool, placed);
    rigp.reset(new NodeRig(1, false));
    drives << rig::plugDrive(*rigp->harness, serial, 1, nullptr, false)
           << rig::plugDrive(*rigp->harness, laterSerial, 1, nullptr, false);
    if (placed) {
        placeDrive(*rigp->harness->bus(), drives.at(0).get(), QStringLiteral("1:2"));
        placeDrive(*rigp->harness->bus(), drives.at(1).get(), QStringLiteral("1:1"));
    }
    plugInOrder({0});
    build(1);
    CommuNode *nodeZero = nodes.first();
    const QUuid first = nodeZero->getUuid();
    QCOMPARE(driveOf(nodeZero), 0);

    // The later drive sorts first and is as new as can be: still no node takes it.
    const QString noNodes = QStringLiteral("stays unbound: it is no node's drive");
    const QString undecided = QStringLiteral("stays unbound: it cannot be told from the absent drive of node 0");
    LogCapture log;
    plugInOrder({1});
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(noNodes), 10000);
    QVERIFY(!log.contains(undecided));
    QCOMPARE(nodeZero->getUuid(), first);
    QCOMPARE(nodeZero->getCommuState(), int(CommuState_Online));
    const QUuid later = rigp->harness->bus()->uuidOf(drives.at(1).get());
    QVERIFY(rigp->master->nodesItMayBelongTo(later).isEmpty()); // Node 0 has its own drive
    writeThroughEachNode(0);

    // Node 0's drive away: the later drive, still there, does not move to it.
    rigp->harness->bus()->unplug(drives.at(0));
    QTRY_COMPARE_WITH_TIMEOUT(nodeZero->getCommuState(), int(CommuState_Unable), 10000);
    // Plugged again, the later drive is no more Node 0's than before.
    rigp->harness->bus()->unplug(drives.at(1));
    QTRY_VERIFY_WITH_TIMEOUT(rigp->master->getServoBaseInfoHash().isEmpty(), 10000);
    log.clear();
    plugInOrder({1});
    const bool distinct = serial != laterSerial;
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(distinct ? noNodes : undecided), 10000);
    QVERIFY(!log.contains(distinct ? undecided : noNodes));
    QCOMPARE(nodeZero->getCommuState(), int(CommuState_Unable));
    QCOMPARE(nodeZero->getUuid(), first);
    const QUuid laterBack = rigp->harness->bus()->uuidOf(drives.at(1).get());
    QCOMPARE(rigp->master->nodesItMayBelongTo(laterBack), distinct ? QList<int>{} : QList<int>{0});

    // Node 0's own drive back: taken where the serial number or the place tells it.
    log.clear();
    plugInOrder({0});
    const QUuid back = rigp->harness->bus()->uuidOf(drives.at(0).get());
    if (placed || distinct) {
        QVERIFY(rig::waitOnline(nodeZero, 20000));
        QCOMPARE(nodeZero->getUuid(), back);
        writeThroughEachNode(1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(undecided), 10000);
        QCOMPARE(nodeZero->getCommuState(), int(CommuState_Unable));
        QCOMPARE(rigp->master->nodesItMayBelongTo(back), QList<int>{0});
    }
    QCOMPARE(rigp->master->nodesItMayBelongTo(laterBack),
             distinct || placed ? QList<int>{} : QList<int>{0});
}

QTEST_GUILESS_MAIN(tst_NodeDriveMatch)
#include "tst_NodeDriveMatch.moc"
