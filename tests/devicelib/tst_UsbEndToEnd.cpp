#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/master/DriverMaster.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/SimDrive.h"
#include "devicelib/usb/UsbDriveFilter.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

UsbId driveId()
{
    return FakeUsbBackend::makeId(UsbDriveFilter::DefaultVendorId, UsbDriveFilter::DefaultProductId, 3, 1);
}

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
        bus.setResponder(driveId(), [drive](const QByteArray &out) {
            const SimDrive::Answer a = drive->receive(out);
            return a.send ? a.bytes : QByteArray();
        });

        DriverFactoryUSB::registerType();
        QPointer<DriverMaster> master = DriverMaster::getInstance();
        QVERIFY(master->findChild<DriverFactoryUSB *>(QString(), Qt::FindDirectChildrenOnly));
        QSignalSpy changes(master.data(), &DriverMaster::signal_availableDriverChanged);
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

        rs = roundTrip(master->ReadRegisterInv42(uuid, {pn(0x13), pn(0x11)}, 2, CommuIF::DFPriority_Low, 500));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, (QList<quint32>{9, 7}));

        // What crossed the OUT endpoint are the drive's frames, each with a good CRC.
        const QList<QByteArray> out = bus.outLog(driveId());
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
        QVERIFY(master->ReadConRegister42(uuid, pn(0x10), 2, 1, CommuIF::DFPriority_Normal, 50).isNull());

        delete master.data();
        DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    }
};

QTEST_GUILESS_MAIN(tst_UsbEndToEnd)
#include "tst_UsbEndToEnd.moc"
