/*
 * Takes register requests over USB through a fake bus: simulated drives are plugged in, the
 * factory reports them to the master, and requests made there come back as futures filled from the
 * drives' answers. One test works on DriverMaster directly, the other on servo nodes that must
 * find their drives again after a link breaks. The bus lies beneath all of these layers, so each
 * test declares it first and unregisters the factory type last.
 */
#include "devicelib/usb/CommuDriverUSB.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/master/DriverMaster.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/SimDrive.h"
#include "devicelib/usb/UsbDriveFilter.h"
#include "tests/support/NodeRig.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

UsbId driveId()
{
    return FakeUsbBackend::makeId(UsbDriveFilter::DefaultVendorId, UsbDriveFilter::DefaultProductId, 3, 1);
}

// A refused request (null future) and one not finished within 3000 ms both end as a
// default-constructed result, so callers compare the values or the drive's registers as well as
// errorCode.
S_RegResult roundTrip(const QSharedPointer<RegTaskFuture> &f)
{
    if (f.isNull() || !f->WaitFinished(3000, 0))
        return S_RegResult();
    return f->getResult();
}

} // namespace

// The whole register road on USB: master, USB factory and driver, the libusb-shaped layer
// and a drive answering real MEMOBUS frames behind the fake bus.
class tst_UsbEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void registerPathOverUsb()
    {
        FakeUsbBackend bus;
        auto drive = std::make_shared<SimDrive>(QStringLiteral("SN-USB-7"), 1);
        drive->defineIdentity(SimIdentity());
        for (int i = 0; i < 4; ++i) {
            SimRegisterDef def;
            def.area = RegArea_Pn;
            def.index = 0x10 + i;
            def.defaults = {quint32(500 + i)};
            drive->defineRegister(def);
        }
        bus.plug(driveId(), drive->serial(), UsbSpeed::Full);
        // The lambda holds its own shared_ptr, so the drive lives as long as the bus keeps the
        // responder.
        bus.setResponder(driveId(), [drive](const QByteArray &out) {
            const SimDrive::Answer a = drive->receive(out);
            return a.send ? a.bytes : QByteArray();
        });

        DriverFactoryUSB::registerType();
        QPointer<DriverMaster> master = DriverMaster::getInstance();
        QVERIFY(master->findChild<DriverFactoryUSB *>(QString(), Qt::FindDirectChildrenOnly));
        QSignalSpy changes(master.data(), &DriverMaster::signal_availableDriverChanged);
        // Argument 0 of the signal lists the added drivers and argument 1 the removed ones; both
        // checks read the first emission only.
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 5000);
        const QList<QUuid> added = changes.at(0).at(0).value<QList<QUuid>>();
        QCOMPARE(added.size(), 1);
        const QUuid uuid = added.first();
        QCOMPARE(master->OperateDevice(uuid, DriverOperate_Name).text, QStringLiteral("SN-USB-7"));
        // Bus 3, port 1: texts that sort as the numbers do.
        QCOMPARE(master->OperateDevice(uuid, DriverOperate_Position).text, QStringLiteral("003-001"));

        const auto pn = [](int index) { return VirtualAddrCell(0, RegArea_Pn, index); };
        S_RegResult rs = roundTrip(master->ReadConRegister42(uuid, pn(0x10), 2, 3, CommuIF::DFPriority_Normal, 500));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, (QList<quint32>{500, 501, 502}));

        rs = roundTrip(master->WriteInvRegister42(uuid, {pn(0x11), pn(0x13)}, 2, {7, 9}, CommuIF::DFPriority_High, 500));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(drive->value(0, RegArea_Pn, 0x11), 7u);
        QCOMPARE(drive->value(0, RegArea_Pn, 0x13), 9u);

        // Asked in descending order, the answer keeps the order of the request, 9 then 7, not that
        // of the addresses.
        rs = roundTrip(master->ReadRegisterInv42(uuid, {pn(0x13), pn(0x11)}, 2, CommuIF::DFPriority_Low, 500));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, (QList<quint32>{9, 7}));

        // What crossed the OUT endpoint are the drive's frames, each with a good CRC.
        const QList<QByteArray> out = bus.outLog(driveId());
        // Three requests were answered above, hence at least three frames; the lower bound also
        // stops the loop from passing on an empty log.
        QVERIFY(out.size() >= 3);
        for (const QByteArray &frame : out) {
            const SimRequest req = SimDrive::parse(frame);
            QVERIFY(req.crcOk);
            QCOMPARE(int(req.slave), 1);
            QCOMPARE(int(req.function), 0x42);
        }

        // Pulled out: the master hears of it and the driver is gone.
        changes.clear();
        bus.unplug(driveId());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 5000);
        QCOMPARE(changes.at(0).at(1).value<QList<QUuid>>(), QList<QUuid>{uuid});
        // With the driver gone the request is turned down at once with a null future instead of
        // running into a timeout.
        QVERIFY(master->ReadConRegister42(uuid, pn(0x10), 2, 1, CommuIF::DFPriority_Normal, 50).isNull());

        delete master.data();
        DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    }

    // Two drives without a serial number behind two hubs, each on the hubs' port 4: the build
    // orders them by the whole chain of ports, and after a broken link, renewed in one scan,
    // Node 0 takes its own drive back while Node 1 keeps its own; a write through each node
    // reaches its own drive only.
    void unnamedDrivesKeepTheirNodesOverALinkDrop()
    {
        FakeUsbBackend bus;
        // Hub 1 with port 4 gives the chain 1.4 and the position text 001-001.004.
        const auto place = [](quint8 hub) {
            return FakeUsbBackend::makeId(UsbDriveFilter::DefaultVendorId, UsbDriveFilter::DefaultProductId, 1,
                                          QList<quint8>{hub, 4});
        };
        const QList<UsbId> ids{place(2), place(1)}; // plugged against their order
        QList<std::shared_ptr<SimDrive>> drives;
        SimDriveSpec spec;
        for (const UsbId &id : ids) {
            drives << makeSimDrive(QString(), spec);
            bus.plug(id, QString(), UsbSpeed::Full);
            // The init-capture fixes this round's drive, so each place keeps answering with its
            // own drive after the list has grown.
            bus.setResponder(id, [drive = drives.last()](const QByteArray &out) {
                const SimDrive::Answer a = drive->receive(out);
                return a.send ? a.bytes : QByteArray();
            });
        }
        DriverFactoryUSB::registerType();
        {
            // The inner block ends the servo master before the deferred deletes are flushed and
            // the factory type is unregistered, with the bus still alive.
            ZKServoMaster servo;
            QTRY_COMPARE_WITH_TIMEOUT(servo.getServoBaseInfoHash().size(), 2, 15000);
            const QList<QPair<QUuid, S_ServoBaseInfo>> found = servo.getFoundDrives();
            // The found order follows the ports, not the plugging: found[0] sits behind hub 1,
            // which is ids[1] and drives[1].
            QCOMPARE(servo.busPosition(found.at(0).first), QStringLiteral("001-001.004"));
            QCOMPARE(servo.busPosition(found.at(1).first), QStringLiteral("001-002.004"));
            QList<QPointer<CommuNode>> nodes;
            for (int i = 0; i < found.size(); ++i) {
                QPointer<ZKServoNode> node = servo.builtServoNode(i, 1, rig::entryTW());
                nodes << node->getCommuNode();
                nodes.last()->bindDevice(found.at(i).first, found.at(i).second);
                nodes.last()->switchDeviceCommuBlock(true);
            }
            for (const QPointer<CommuNode> &cn : qAsConst(nodes))
                QVERIFY(rig::waitOnline(cn, 15000));
            const QUuid dropped = nodes.at(0)->getUuid();
            const QUuid kept = nodes.at(1)->getUuid();

            // Node 0's drive is ids[1]: its read endpoint breaks, the next scan renews the link.
            bus.setEndpointStatus(ids.at(1), CommuDriverUSB::ReadEndpoint, UsbTransferStatus::Timeout);
            // A renewed link carries a new uuid. Waiting for it first keeps waitOnline from
            // succeeding on the state before the break.
            QTRY_VERIFY_WITH_TIMEOUT(nodes.at(0)->getUuid() != dropped, 15000);
            QVERIFY(rig::waitOnline(nodes.at(0), 15000));
            QCOMPARE(nodes.at(1)->getUuid(), kept);
            QCOMPARE(nodes.at(1)->getCommuState(), int(CommuState_Online));

            for (int k = 0; k < nodes.size(); ++k) {
                // Drives were stored in plugging order, the reverse of the node order: node 0 owns
                // drives[1] and node 1 owns drives[0].
                SimDrive &own = *drives.at(1 - k);
                SimDrive &other = *drives.at(k);
                // Counted before the write, so only accesses after this point are searched.
                const int fromOther = other.frameCount();
                QVERIFY(nodes.at(k)->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x121, 2), 300 + k,
                                                        CommuIF::DFPriority_Normal, 2000));
                QCOMPARE(own.value(0, RegArea_Pn, 0x121), quint32(300 + k));
                // Other traffic may reach the other drive; only a write to Pn 0x121 would show a
                // crossed link.
                for (const SimAccess &a : other.accessesSince(fromOther))
                    QVERIFY(!(a.write && a.area == RegArea_Pn && a.index == 0x121));
            }
        }
        rig::flushDeferredDeletes();
        DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    }
};

QTEST_GUILESS_MAIN(tst_UsbEndToEnd)
#include "tst_UsbEndToEnd.moc"
