/*
 * Checks the USB driver factory on a fake bus: which plugged devices get a driver, what each scan
 * reports as added and removed, and which vendor and product ids the filter takes from the
 * settings. A test changes the fake backend, calls scan() to run one listing and compares the uuid
 * lists it returns; driverFor() and uuidOf() then look the drivers up in the factory's hash. The
 * backend is created before the factory and released after it. One test drops the fake and scans
 * the machine's own bus.
 */
#include "devicelib/usb/CommuDriverUSB.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "platform/usb/IUsbBackend.h"
#include "tests/support/LogCapture.h"
#include "devicelib/usb/UsbDriveFilter.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Lets the enum travel in a QVariant, which the "status" column of brokenEndpointReplacesDriver
// and its QFETCH need.
Q_DECLARE_METATYPE(UsbTransferStatus)

namespace {

constexpr quint16 kVid = UsbDriveFilter::DefaultVendorId;
constexpr quint16 kPid = UsbDriveFilter::DefaultProductId;
// The last two arguments are bus and port. The two drives share vendor, product and bus, so only
// the port (2 or 5) tells them apart.
const UsbId kDrive = FakeUsbBackend::makeId(kVid, kPid, 1, 2);
const UsbId kSecondDrive = FakeUsbBackend::makeId(kVid, kPid, 1, 5);

using Report = QPair<QList<QUuid>, QList<QUuid>>;

} // namespace

// Discovery on the fake bus: which devices get drivers, and how drivers that vanished or
// broke are reported removed and replaced.
class tst_DriverFactoryUSB : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets a bus and a factory of its own, so the open and listing counts it compares
    // hold nothing from an earlier test.
    void init()
    {
        bus.reset(new FakeUsbBackend);
        factory.reset(new DriverFactoryUSB);
    }

    void cleanup()
    {
        // The factory goes while the bus its drivers were opened on still exists. Objects it left
        // to deleteLater() would outlive the bus, as no event loop runs in between, so their
        // deletion is forced before the bus goes.
        factory.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bus.reset();
        // The file name is static state of the filter. Left in place, the ini of
        // filterFromSettings would still decide the ids of the factories made by later tests.
        UsbDriveFilter::setSettingsFile(QString());
    }

    void defaults()
    {
        const CommuIF::S_DriverConfig cfg = factory->getConfig();
        QCOMPARE(int(cfg.scanInterval), 1000);
        QCOMPARE(cfg.maxWriteBytes, 8192);
        QCOMPARE(cfg.usbTimeout, 5000);
        QCOMPARE(cfg.deviceFilter.vid, UsbDriveFilter::DefaultVendorId);
        QCOMPARE(cfg.deviceFilter.pid, UsbDriveFilter::DefaultProductId);
        // The vendor id fills the upper 16 bits and the product id the lower: 0x1234 and 0x4321
        // would give 0x12344321. The cast comes before the shift because a quint16 is promoted to
        // a signed int, which a vendor id from 0x8000 up would overflow.
        QCOMPARE(cfg.vidPid, (quint32(UsbDriveFilter::DefaultVendorId) << 16) | UsbDriveFilter::DefaultProductId);
    }

    // Two of the four devices match in one id only. They must get no driver and must not even be
    // opened, which the open counts of 0 show.
    void onlyConfiguredIdsGetDrivers()
    {
        bus->plug(kDrive, "SN-A");
        bus->plug(FakeUsbBackend::makeId(kVid, 0x0777, 1, 3), "other product");
        bus->plug(FakeUsbBackend::makeId(0x0777, kPid, 1, 4), "other vendor");
        bus->plug(kSecondDrive, "SN-B");

        const Report first = scan();
        QCOMPARE(first.first.size(), 2);
        QVERIFY(first.second.isEmpty());
        QVERIFY(first.first.at(0) != first.first.at(1));
        QCOMPARE(driverFor(kDrive)->getDriverName(), QStringLiteral("SN-A"));
        QCOMPARE(driverFor(kSecondDrive)->getDriverName(), QStringLiteral("SN-B"));
        QCOMPARE(factory->getDriverHash().size(), 2);
        QCOMPARE(bus->openCount(FakeUsbBackend::makeId(kVid, 0x0777, 1, 3)), 0);
        QCOMPARE(bus->openCount(FakeUsbBackend::makeId(0x0777, kPid, 1, 4)), 0);

        // Nothing changed: an empty report, the same drivers under the same ids.
        const QUuid kept = uuidOf(kDrive);
        QCOMPARE(scan(), Report());
        QCOMPARE(uuidOf(kDrive), kept);
        // The count still stands at 1 after two scans, so a device that already has a driver is
        // not opened again.
        QCOMPARE(bus->openCount(kDrive), 1);
    }

    void configChangesTheFilter()
    {
        const UsbId other = FakeUsbBackend::makeId(0x1234, 0x4321, 2, 1);
        bus->plug(kDrive);
        bus->plug(other);
        CommuIF::S_DriverConfig cfg = factory->getConfig();
        cfg.deviceFilter.vid = 0x1234;
        cfg.deviceFilter.pid = 0x4321;
        // The new filter is set before the first scan, so kDrive, which fits the default ids, gets
        // no driver at all.
        factory->setConfig(cfg);
        QCOMPARE(scan().first.size(), 1);
        QVERIFY(driverFor(other));
        QVERIFY(!driverFor(kDrive));
    }

    void unpluggedDriveIsRemoved()
    {
        bus->plug(kDrive);
        bus->plug(kSecondDrive);
        scan();
        const QUuid gone = uuidOf(kDrive);
        // A QPointer turns null when its object is destroyed, so the test can see the deletion
        // without touching a dangling pointer.
        QPointer<BaseCommuDriver> driver = driverFor(kDrive);
        QSignalSpy reports(driver.data(), &BaseCommuDriver::signal_FbkDataFrame);
        CommuIF::S_CommuPkgTx tx;
        tx.priority = CommuIF::DFPriority_Normal;
        // The wait time is long compared with a scan, so the packet is still pending when the
        // driver is taken down and its report comes from that.
        tx.maxWaitTime = 5000;
        tx.bytes = "pending";
        driver->addPkg(tx);
        bus->unplug(kDrive);

        LogCapture log;
        const Report r = scan();
        QVERIFY(r.first.isEmpty());
        QCOMPARE(r.second, QList<QUuid>{gone});
        QVERIFY(driver.isNull()); // deleted at once
        QCOMPARE(reports.size(), 1); // its packet got its report on the way out
        QVERIFY(!factory->getDriverHash().contains(gone));
        QCOMPARE(factory->getDriverHash().size(), 1);
        QCOMPARE(log.count("DriverFactoryUSB::ScanUnableDriver driver disappeared!"), 1);
        QCOMPARE(log.count("DriverFactoryUSB::ScanUnableDriver destory success"), 1);
    }

    // A driver belongs to a position on the bus, not to a serial number. The same drive on port 7
    // instead of 2 loses its old driver and gets one with a new uuid, both in one report.
    void driveMovedToAnotherPort()
    {
        bus->plug(kDrive, "SN-A");
        scan();
        const QUuid before = uuidOf(kDrive);
        // No scan runs between unplugging and plugging in again, so a single listing finds the old
        // position empty and the new one taken.
        bus->unplug(kDrive);
        const UsbId moved = FakeUsbBackend::makeId(kDrive.vid, kDrive.pid, kDrive.bus, 7);
        bus->plug(moved, "SN-A");
        const Report r = scan();
        QCOMPARE(r.second, QList<QUuid>{before});
        QCOMPARE(r.first.size(), 1);
        QVERIFY(r.first.first() != before);
        QCOMPARE(uuidOf(moved), r.first.first());
    }

    // Two drives with one serial number behind two hubs, each on the hubs' port 4: each gets a
    // driver of its own, which reports the whole chain of ports; one unplugged takes down its
    // own driver only.
    void drivesBehindTwoHubsOnOnePortNumber()
    {
        // The list is the chain of ports from the root down: port 1 or 2 leads to a hub, and the
        // drive sits on that hub's port 4. The port field holds the last link only and is 4 for
        // both, so comparing ids has to take in the whole chain. The bus position spells it out as
        // bus 001, then 001.004 or 002.004.
        const UsbId left = FakeUsbBackend::makeId(kVid, kPid, 1, QList<quint8>{1, 4});
        const UsbId right = FakeUsbBackend::makeId(kVid, kPid, 1, QList<quint8>{2, 4});
        QCOMPARE(int(left.port), 4);
        QCOMPARE(int(right.port), 4);
        QVERIFY(left != right);
        bus->plug(left, "SN-SAME");
        bus->plug(right, "SN-SAME");
        const Report r = scan();
        QCOMPARE(r.first.size(), 2);
        QCOMPARE(driverFor(left)->busPosition(), QStringLiteral("001-001.004"));
        QCOMPARE(driverFor(right)->busPosition(), QStringLiteral("001-002.004"));
        QCOMPARE(bus->openCount(left), 1);
        QCOMPARE(bus->openCount(right), 1);

        const QUuid kept = uuidOf(right);
        const QUuid gone = uuidOf(left);
        bus->unplug(left);
        QCOMPARE(scan(), Report({}, {gone}));
        QCOMPARE(uuidOf(right), kept);
        // Back at its place: a new driver at the same position.
        bus->plug(left, "SN-SAME");
        const Report back = scan();
        QCOMPARE(back.first.size(), 1);
        QCOMPARE(driverFor(left)->getUuid(), back.first.first());
        QCOMPARE(driverFor(left)->busPosition(), QStringLiteral("001-001.004"));
    }

    // A write while the previous answer is missing disables the driver; the next scan takes
    // it down and opens the still-listed device again under a fresh uuid.
    void disabledDriverComesBackAsNewDriver()
    {
        bus->plug(kDrive);
        scan();
        const QUuid before = uuidOf(kDrive);
        auto *driver = qobject_cast<CommuDriverUSB *>(driverFor(kDrive));
        QVERIFY(driver->dataWrite("unanswered"));
        QVERIFY(!driver->dataWrite("next"));
        QVERIFY(!driver->isAvailable());

        LogCapture log;
        const Report r = scan();
        QCOMPARE(r.second, QList<QUuid>{before});
        QCOMPARE(r.first.size(), 1);
        const QUuid after = r.first.first();
        QVERIFY(after != before && !after.isNull());
        QCOMPARE(uuidOf(kDrive), after);
        QVERIFY(driverFor(kDrive)->isAvailable());
        // One open belongs to the first scan and one to the new driver.
        QCOMPARE(bus->openCount(kDrive), 2);
        // The texts must match the log letter for letter, the spelling of "destory" included.
        const QStringList expected{"driver disabled!", "reopen failed 2", "destory success"};
        int at = -1;
        for (const QString &line : expected) {
            const int next = indexOf(log.lines(), "DriverFactoryUSB::ScanUnableDriver " + line);
            // Each line has to come after the one before it. A missing line gives -1, which is not
            // above the starting value of -1 either, so it fails even as the first.
            QVERIFY2(next > at, qPrintable(line));
            at = next;
        }
    }

    // A link closed on request is not taken for a broken one: no scan replaces or reopens it,
    // until it is opened on request again (under the same id).
    void linkClosedOnRequestStaysClosed()
    {
        bus->plug(kDrive);
        scan();
        const QUuid id = uuidOf(kDrive);
        BaseCommuDriver *driver = driverFor(kDrive);
        // The mark is what tells a requested close from a broken link, so it is set before
        // closing: a scan in between would find a closed driver without it.
        driver->setHeldClosed(true);
        driver->CloseDevice();
        QVERIFY(!driver->isAvailable());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(scan(), Report());
        QCOMPARE(uuidOf(kDrive), id);
        QVERIFY(!driver->isOpen());
        // Still the one open of the first scan: the three scans did not even try the device.
        QCOMPARE(bus->openCount(kDrive), 1);

        driver->setHeldClosed(false);
        QVERIFY(driver->OpenDevice());
        QCOMPARE(scan(), Report());
        QVERIFY(driverFor(kDrive)->isAvailable());
        QCOMPARE(uuidOf(kDrive), id);

        // Unplugged while closed, it goes like any other.
        driver->setHeldClosed(true);
        driver->CloseDevice();
        bus->unplug(kDrive);
        QCOMPARE(scan().second, QList<QUuid>{id});
    }

    void brokenEndpointReplacesDriver_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<UsbTransferStatus>("status");
        // Bit 7 of an endpoint address gives the direction, so 0x81 is read from and 0x01 is
        // written to. The addresses stay int here because QTest wants the streamed type to equal
        // the column's type.
        QTest::newRow("read time-out") << 0x81 << UsbTransferStatus::Timeout;
        QTest::newRow("read no device") << 0x81 << UsbTransferStatus::NoDevice;
        QTest::newRow("write time-out") << 0x01 << UsbTransferStatus::Timeout;
    }
    void brokenEndpointReplacesDriver()
    {
        QFETCH(int, address);
        QFETCH(UsbTransferStatus, status);
        bus->plug(kDrive);
        scan();
        const QUuid before = uuidOf(kDrive);
        // The endpoint breaks after the first scan, so the fault meets a driver that is already
        // open. The device stays listed, which is why the same scan both removes the old driver
        // and adds a new one.
        bus->setEndpointStatus(kDrive, quint8(address), status);
        const Report r = scan();
        QCOMPARE(r.second, QList<QUuid>{before});
        QCOMPARE(r.first.size(), 1);
        QVERIFY(r.first.first() != before);
    }

    void failedOpenIsRetriedNextScan()
    {
        bus->plug(kDrive);
        bus->setOpenResult(kDrive, UsbDeviceStatus::AccessDenied);
        {
            LogCapture log;
            QCOMPARE(scan(), Report());
            QCOMPARE(log.count("DriverFactoryUSB::ScanAvailableDriver Device find but can't open!"), 1);
        }
        // Failed attempts count too: one open per scan, 1 and 2 while access is denied and 3 when
        // it succeeds.
        QCOMPARE(bus->openCount(kDrive), 1);
        QVERIFY(factory->getDriverHash().isEmpty());
        QCOMPARE(scan(), Report());
        QCOMPARE(bus->openCount(kDrive), 2);

        bus->setOpenResult(kDrive, UsbDeviceStatus::OK);
        QCOMPARE(scan().first.size(), 1);
        QCOMPARE(bus->openCount(kDrive), 3);
    }

    void scansPeriodicallyAndReportsEveryScan()
    {
        CommuIF::S_DriverConfig cfg = factory->getConfig();
        cfg.scanInterval = 20;
        factory->setConfig(cfg);
        // The spy is in place before scanning starts. A report missed here would leave the later
        // comparison of reports with listings one short.
        QSignalSpy reports(factory.get(), &BaseDriverFactory::signal_availableDriverChanged);
        factory->setScanEnable(true);
        QTRY_VERIFY(reports.size() >= 3);
        for (const QList<QVariant> &r : qAsConst(reports)) {
            QVERIFY(r.at(0).value<QList<QUuid>>().isEmpty());
            QVERIFY(r.at(1).value<QList<QUuid>>().isEmpty());
        }
        QVERIFY(bus->listCount() >= 3);
        bus->plug(kDrive);
        QTRY_VERIFY(driverFor(kDrive));
        factory->setScanEnable(false);
        // A listing already running when the scans stop ends and reports.
        QTRY_VERIFY_WITH_TIMEOUT(!factory->isScanning(), 10000);
        // Each listing ends in exactly one report, even when nothing changed, so the two counts
        // meet once the last listing is through.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), bus->listCount(), 10000);
        const int stopped = bus->listCount();
        QTest::qWait(5 * cfg.scanInterval); // five intervals without a scan
        QCOMPARE(bus->listCount(), stopped);
    }

    // The real libusb backend on this machine (CI has no USB bus at all): scans go on, find
    // no drive, and nothing floods the log.
    void realBusWithoutDrives()
    {
        // The same order as in cleanup(): the factory leaves before the fake it works on. The
        // factory made next finds no fake in place.
        factory.reset();
        bus.reset();
        factory.reset(new DriverFactoryUSB);
        CommuIF::S_DriverConfig cfg = factory->getConfig();
        cfg.scanInterval = 30;
        factory->setConfig(cfg);
        LogCapture log;
        QSignalSpy reports(factory.get(), &BaseDriverFactory::signal_availableDriverChanged);
        factory->setScanEnable(true);
        QTRY_VERIFY(reports.size() >= 4);
        factory->setScanEnable(false);
        for (const QList<QVariant> &r : qAsConst(reports))
            QVERIFY(r.at(0).value<QList<QUuid>>().isEmpty());
        // At least four scans have reported by now, so a limit of one warning shows that a missing
        // bus is not warned about on every scan.
        QVERIFY(log.count(QtWarningMsg, QString()) <= 1);
        QVERIFY(log.count(QtCriticalMsg, QString()) == 0);
    }

    void filterFromSettings_data()
    {
        // An invalid QVariant means the key is left out of the ini file. A missing key falls back
        // to its default silently, while an unusable value falls back with one warning, so two bad
        // keys give two.
        QTest::addColumn<QVariant>("vendor");
        QTest::addColumn<QVariant>("product");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("warnings");
        const int dv = UsbDriveFilter::DefaultVendorId, dp = UsbDriveFilter::DefaultProductId;
        QTest::newRow("missing") << QVariant() << QVariant() << dv << dp << 0;
        QTest::newRow("hex") << QVariant("0x1a2B") << QVariant("0X00ff") << 0x1A2B << 0xFF << 0;
        QTest::newRow("decimal") << QVariant("4660") << QVariant(17) << 0x1234 << 17 << 0;
        QTest::newRow("only product") << QVariant() << QVariant("0x0002") << dv << 2 << 0;
        QTest::newRow("garbage") << QVariant("vendor") << QVariant("0xZZ") << dv << dp << 2;
        // Ids have 16 bits: 0x10000 is one above the largest, and -1 lies below the smallest.
        // Zero, in the next row, is refused as well.
        QTest::newRow("out of range") << QVariant("0x10000") << QVariant("-1") << dv << dp << 2;
        QTest::newRow("zero") << QVariant("0") << QVariant("0x0") << dv << dp << 2;
    }
    void filterFromSettings()
    {
        QFETCH(QVariant, vendor);
        QFETCH(QVariant, product);
        QFETCH(int, vid);
        QFETCH(int, pid);
        QFETCH(int, warnings);
        QTemporaryDir dir;
        const QString ini = dir.filePath("app.ini");
        {
            // The inner block destroys the QSettings object, which writes the values to the file.
            // The filter reads the file right after, so it must be on disk by then.
            QSettings s(ini, QSettings::IniFormat);
            if (vendor.isValid())
                s.setValue(UsbDriveFilter::VendorIdKey, vendor);
            if (product.isValid())
                s.setValue(UsbDriveFilter::ProductIdKey, product);
        }
        LogCapture log;
        UsbDriveFilter::setSettingsFile(ini);
        const UsbDriveFilter f = UsbDriveFilter::current();
        QCOMPARE(int(f.vid), vid);
        QCOMPARE(int(f.pid), pid);
        // Counted before the factory below is made, so that reading the settings a second time
        // cannot add to the number.
        QCOMPARE(log.count(QtWarningMsg, "UsbDriveFilter"), warnings);

        // A factory made now opens the overridden ids.
        DriverFactoryUSB configured;
        QCOMPARE(int(configured.getConfig().deviceFilter.vid), vid);
        QCOMPARE(int(configured.getConfig().deviceFilter.pid), pid);
    }

private:
    // Runs one listing by hand and returns its report. The wait ends only on a signal that arrives
    // after it began, so this relies on the factory reporting from the event loop and not from
    // within slot_timeout().
    Report scan()
    {
        QSignalSpy spy(factory.get(), &BaseDriverFactory::signal_availableDriverChanged);
        factory->slot_timeout();
        if (!spy.wait(5000))
            return {{QUuid()}, {QUuid()}}; // matches no expectation
        return {spy.at(0).at(0).value<QList<QUuid>>(), spy.at(0).at(1).value<QList<QUuid>>()};
    }

    // The hash is keyed by uuid, so a driver at a given bus position has to be searched for. The
    // result is null when there is none, and the factory still owns the driver: the next scan may
    // delete it.
    BaseCommuDriver *driverFor(const UsbId &id) const
    {
        const auto &hash = factory->getDriverHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            if (auto *usb = qobject_cast<CommuDriverUSB *>(it.value().data()); usb && usb->getUsbId() == id)
                return usb;
        return nullptr;
    }

    // Gives a null uuid when no driver serves the device, so a test that only asks for a different
    // uuid must rule out null as well.
    QUuid uuidOf(const UsbId &id) const
    {
        BaseCommuDriver *d = driverFor(id);
        return d ? d->getUuid() : QUuid();
    }

    static int indexOf(const QStringList &lines, const QString &needle)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(needle))
                return i;
        return -1;
    }

    // Declared before the factory, so that member destruction, which runs in reverse, also lets
    // the factory go first.
    std::unique_ptr<FakeUsbBackend> bus;
    std::unique_ptr<DriverFactoryUSB> factory;
};

// Provides the event loop that spies, timers and queued calls need, without a display.
QTEST_GUILESS_MAIN(tst_DriverFactoryUSB)
#include "tst_DriverFactoryUSB.moc"
