#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/usb/CommuDriverUSB.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "tests/support/LogCapture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(UsbSpeed)
Q_DECLARE_METATYPE(UsbTransferStatus)
Q_DECLARE_METATYPE(UsbDeviceStatus)

namespace {

UsbId driveId()
{
    return FakeUsbBackend::makeId(0x5A4B, 0x0001, 1, 2);
}

QByteArray withCrc(QByteArray bytes)
{
    MemobusAppendCRC16MB(bytes);
    return bytes;
}

CommuIF::S_CommuPkgTx packet(const QByteArray &bytes, quint16 maxWaitMs, void *id)
{
    CommuIF::S_CommuPkgTx tx;
    tx.id = id;
    tx.priority = CommuIF::DFPriority_Normal;
    tx.maxWaitTime = maxWaitMs;
    tx.bytes = bytes;
    return tx;
}

} // namespace

// The USB driver on the fake bus: open and close, the write rules, the one-read rule and
// availability from the endpoints' status.
class tst_CommuDriverUSB : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<CommuIF::S_CommuPkgRx>();
    }

    void init()
    {
        bus.reset(new FakeUsbBackend);
        bus->plug(driveId(), QStringLiteral("SN-0001"), UsbSpeed::Full);
    }

    void cleanup()
    {
        driver.reset();
        bus.reset();
    }

    void openAndClose()
    {
        QVERIFY(makeDriver());
        QCOMPARE(driver->getDriverName(), QStringLiteral("SN-0001"));
        QVERIFY(driver->isOpen());
        QVERIFY(driver->isAvailable());
        QCOMPARE(driver->getUsbId(), driveId());
        QCOMPARE(bus->openCount(driveId()), 1);

        // Already connected: true, nothing reopened and the enable flag left as it is.
        driver->setEnable(false);
        QVERIFY(driver->OpenDevice());
        QVERIFY(!driver->isAvailable());
        QCOMPARE(bus->openCount(driveId()), 1);

        driver->setEnable(true);
        LogCapture log;
        driver->CloseDevice();
        QVERIFY(!driver->isOpen());
        QVERIFY(!driver->isAvailable());
        QCOMPARE(log.count("CommuDriverUSB::closeHandle pUsbEndpointRead:"), 1);
        QCOMPARE(log.count("CommuDriverUSB::closeHandle pUsbEndpointWrite"), 1);
        // Closed, nothing is written.
        QVERIFY(!driver->dataWrite("abc"));
        QVERIFY(bus->outLog(driveId()).isEmpty());
    }

    void openFailure_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<UsbDeviceStatus>("result");
        QTest::addColumn<QString>("name");
        QTest::newRow("access denied") << true << UsbDeviceStatus::AccessDenied << "statusAccessDenied";
        QTest::newRow("busy") << true << UsbDeviceStatus::Busy << "statusBusy";
        QTest::newRow("gone") << false << UsbDeviceStatus::OK << "statusNotFound";
    }
    void openFailure()
    {
        QFETCH(bool, plugged);
        QFETCH(UsbDeviceStatus, result);
        QFETCH(QString, name);
        if (!plugged)
            bus->unplug(driveId());
        bus->setOpenResult(driveId(), result);
        LogCapture log;
        QVERIFY(!makeDriver());
        QVERIFY(!driver->isOpen());
        QVERIFY(!driver->isAvailable());
        QVERIFY(driver->getDriverName().isEmpty());
        QCOMPARE(log.count("CommuDriverUSB::OpenDevice Open failed , Device State :  \"" + name + "\""), 1);
    }

    void zeroLengthPacketAfterFullPacket_data()
    {
        QTest::addColumn<UsbSpeed>("speed");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("zlp");
        QTest::newRow("full speed 64") << UsbSpeed::Full << 64 << true;
        QTest::newRow("full speed 63") << UsbSpeed::Full << 63 << false;
        QTest::newRow("full speed 65") << UsbSpeed::Full << 65 << false;
        QTest::newRow("full speed 128") << UsbSpeed::Full << 128 << true;
        QTest::newRow("high speed 64") << UsbSpeed::High << 64 << false;
        QTest::newRow("high speed 512") << UsbSpeed::High << 512 << true;
        QTest::newRow("high speed 8192") << UsbSpeed::High << 8192 << true;
        QTest::newRow("super speed 1024") << UsbSpeed::Super << 1024 << true;
    }
    void zeroLengthPacketAfterFullPacket()
    {
        QFETCH(UsbSpeed, speed);
        QFETCH(int, size);
        QFETCH(bool, zlp);
        bus->unplug(driveId());
        bus->plug(driveId(), QStringLiteral("SN-0001"), speed);
        QVERIFY(makeDriver());
        const QByteArray frame(size, '\x42');
        QVERIFY(driver->dataWrite(frame));
        QList<QByteArray> expected{frame};
        if (zlp)
            expected.append(QByteArray());
        QCOMPARE(bus->outLog(driveId()), expected);
        QVERIFY(driver->isAvailable());
    }

    void longPacketIsNotWritten()
    {
        QVERIFY(makeDriver());
        LogCapture log;
        QVERIFY(!driver->dataWrite(QByteArray(CommuDriverUSB::MaxWriteBytes + 1, 'x')));
        QCOMPARE(log.count(QtWarningMsg, "CommuDriverUSB::dataWrite Byte overrun!"), 1);
        QVERIFY(bus->outLog(driveId()).isEmpty());
        QVERIFY(driver->isAvailable()); // the link itself is fine
        QVERIFY(driver->dataWrite(QByteArray(CommuDriverUSB::MaxWriteBytes - 1, 'x')));
        QCOMPARE(bus->outLog(driveId()).size(), 1);
    }

    void answeredPacketIsReported()
    {
        // Generic packets: any answer of the same slave with a good CRC is theirs.
        bus->setResponder(driveId(), [](const QByteArray &out) { return withCrc(out.left(1) + "answer to " + out.mid(1, out.size() - 3)); });
        QVERIFY(makeDriver());
        QSignalSpy reports(driver.get(), &BaseCommuDriver::signal_FbkDataFrame);
        int tag1 = 0, tag2 = 0;
        driver->addPkg(packet(withCrc("\x01" "first"), 1000, &tag1));
        driver->addPkg(packet(withCrc("\x01" "second"), 1000, &tag2));
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0).at(0).value<void *>(), static_cast<void *>(&tag1));
        const auto rx1 = reports.at(0).at(1).value<CommuIF::S_CommuPkgRx>();
        QCOMPARE(int(rx1.status), 0);
        QCOMPARE(rx1.bytes, withCrc("\x01" "answer to first"));
        QCOMPARE(reports.at(1).at(1).value<CommuIF::S_CommuPkgRx>().bytes, withCrc("\x01" "answer to second"));
        QCOMPARE(bus->outLog(driveId()), (QList<QByteArray>{withCrc("\x01" "first"), withCrc("\x01" "second")}));
        QVERIFY(driver->isAvailable());
    }

    // An answer that never comes: after the grace the next packet goes out on the same link,
    // the timed-out read transfer cancelled and the device drained first.
    void lostAnswerLeavesTheLinkReady()
    {
        QVERIFY(makeDriver());
        QSignalSpy reports(driver.get(), &BaseCommuDriver::signal_FbkDataFrame);
        int tag1 = 0, tag2 = 0;
        driver->addPkg(packet("first", 30, &tag1));
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(int(reports.at(0).at(1).value<CommuIF::S_CommuPkgRx>().status), 1);
        LogCapture log;
        driver->addPkg(packet("second", 60, &tag2));
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.at(1).at(0).value<void *>(), static_cast<void *>(&tag2));
        QCOMPARE(int(reports.at(1).at(1).value<CommuIF::S_CommuPkgRx>().status), 1);
        QCOMPARE(bus->outLog(driveId()), (QList<QByteArray>{"first", "second"}));
        QVERIFY(!log.contains(QStringLiteral("Waiting Response!")));
        QVERIFY(driver->isAvailable());
        QVERIFY(driver->isOpen());
    }

    // A link closed while a packet waits for its answer: the packet fails with the close, and
    // once the link is opened again (the link switch) the next packet goes out and gets its
    // answer. It used to find the link still waiting for the lost answer and disable it.
    void closedWhileWaitingReopensReady()
    {
        QVERIFY(makeDriver());
        QSignalSpy reports(driver.get(), &BaseCommuDriver::signal_FbkDataFrame);
        int tag1 = 0, tag2 = 0;
        driver->addPkg(packet(withCrc("\x01" "first"), 30, &tag1));
        QCOMPARE(bus->outLog(driveId()).size(), 1);
        driver->CloseDevice();
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(int(reports.at(0).at(1).value<CommuIF::S_CommuPkgRx>().status), 1);

        bus->setResponder(driveId(), [](const QByteArray &out) {
            return withCrc(out.left(1) + "answer to " + out.mid(1, out.size() - 3));
        });
        QVERIFY(driver->OpenDevice());
        LogCapture log;
        driver->addPkg(packet(withCrc("\x01" "second"), 1000, &tag2));
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.at(1).at(0).value<void *>(), static_cast<void *>(&tag2));
        const auto rx2 = reports.at(1).at(1).value<CommuIF::S_CommuPkgRx>();
        QCOMPARE(int(rx2.status), 0);
        QCOMPARE(rx2.bytes, withCrc("\x01" "answer to second"));
        QCOMPARE(bus->outLog(driveId()), (QList<QByteArray>{withCrc("\x01" "first"), withCrc("\x01" "second")}));
        QVERIFY(!log.contains(QStringLiteral("Waiting Response!")));
        QVERIFY(driver->isAvailable());
    }

    // The answer to a timed-out packet arrives late, while the next packet waits for it: it is
    // dropped, never taken as the next packet's answer, and the next packet then goes out and
    // gets its own.
    void lateAnswerIsNotTheNextPackets()
    {
        bus->setResponder(driveId(), [](const QByteArray &out) {
            return withCrc(out.left(1) + "answer to " + out.mid(1, out.size() - 3));
        });
        // The answer comes 200 ms after the first packet's wait ends and 200 ms before the
        // driver stops waiting for it (twice the packet's wait). The driver runs on a thread of
        // its own, as on a node: a test thread woken late must not move its time-out.
        bus->setAnswerDelay(driveId(), 600);
        QVERIFY(makeDriver());
        QThread worker;
        worker.start();
        driver->moveToThread(&worker);
        // Back to this thread, where the fixture deletes it, however the test ends.
        QThread *home = thread();
        const auto back = qScopeGuard([&] {
            QMetaObject::invokeMethod(driver.get(), [this, home] { driver->moveToThread(home); },
                                      Qt::BlockingQueuedConnection);
            worker.quit();
            worker.wait();
        });
        QList<CommuIF::S_CommuPkgRx> reports;
        QList<void *> ids;
        connect(driver.get(), &BaseCommuDriver::signal_FbkDataFrame, this,
                [&](void *id, const CommuIF::S_CommuPkgRx &rx) {
                    ids << id;
                    reports << rx;
                });
        const auto add = [this](const CommuIF::S_CommuPkgTx &tx) {
            QMetaObject::invokeMethod(driver.get(), [this, tx] { driver->addPkg(tx); }, Qt::BlockingQueuedConnection);
        };
        int tag1 = 0, tag2 = 0;
        add(packet(withCrc("\x01" "first"), 400, &tag1));
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(ids.at(0), static_cast<void *>(&tag1));
        QCOMPARE(int(reports.at(0).status), 1);
        add(packet(withCrc("\x01" "second"), 3000, &tag2));
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 10000);
        QCOMPARE(ids.at(1), static_cast<void *>(&tag2));
        QCOMPARE(int(reports.at(1).status), 0);
        QCOMPARE(reports.at(1).bytes, withCrc("\x01" "answer to second"));
        QCOMPARE(bus->outLog(driveId()), (QList<QByteArray>{withCrc("\x01" "first"), withCrc("\x01" "second")}));
        QVERIFY(driver->isAvailable());
    }

    void endpointStatusDecidesAvailability_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<UsbTransferStatus>("status");
        QTest::addColumn<bool>("available");
        QTest::newRow("in time-out") << 0x81 << UsbTransferStatus::Timeout << false;
        QTest::newRow("in no device") << 0x81 << UsbTransferStatus::NoDevice << false;
        QTest::newRow("in error") << 0x81 << UsbTransferStatus::Error << false;
        QTest::newRow("out time-out") << 0x01 << UsbTransferStatus::Timeout << false;
        QTest::newRow("out no device") << 0x01 << UsbTransferStatus::NoDevice << false;
        QTest::newRow("in stall") << 0x81 << UsbTransferStatus::Stall << true;
        QTest::newRow("in overflow") << 0x81 << UsbTransferStatus::Overflow << true;
        QTest::newRow("in completed") << 0x81 << UsbTransferStatus::Completed << true;
        QTest::newRow("in canceled") << 0x81 << UsbTransferStatus::Canceled << true;
    }
    void endpointStatusDecidesAvailability()
    {
        QFETCH(int, address);
        QFETCH(UsbTransferStatus, status);
        QFETCH(bool, available);
        QVERIFY(makeDriver());
        bus->setEndpointStatus(driveId(), quint8(address), status);
        QCOMPARE(driver->isAvailable(), available);
    }

    // A drive that never answers: the armed IN transfer ends in a time-out after the
    // configured USB time-out, and the driver is no longer available.
    void silentDeviceTimesOutTheRead()
    {
        QVERIFY(makeDriver(80));
        QVERIFY(driver->dataWrite("hello"));
        QVERIFY(driver->isAvailable());
        QTRY_VERIFY(!driver->isAvailable());
        QVERIFY(driver->isOpen()); // the enable flag stays: the factory's scan takes it down
    }

    void failedWriteOrArmingDisables_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("pollLines");
        QTest::newRow("write refused") << true << false << 0;
        QTest::newRow("read arming refused") << false << true << 1;
    }
    void failedWriteOrArmingDisables()
    {
        QFETCH(bool, writeFails);
        QFETCH(bool, written);
        QFETCH(int, pollLines);
        QVERIFY(makeDriver());
        bus->setWriteFails(driveId(), writeFails);
        bus->setPollFails(driveId(), !writeFails);
        LogCapture log;
        QCOMPARE(driver->dataWrite("abc"), written);
        QCOMPARE(log.count("CommuDriverUSB::dataWrite poll : failed"), pollLines);
        QVERIFY(!driver->isAvailable());
        QCOMPARE(bus->outLog(driveId()).size(), written ? 1 : 0);
    }

    // Pending packets are reported when the driver goes, also with a read still armed.
    void destructionReportsPackets()
    {
        QVERIFY(makeDriver());
        QSignalSpy reports(driver.get(), &BaseCommuDriver::signal_FbkDataFrame);
        int tags[3];
        for (int &t : tags)
            driver->addPkg(packet("p", 5000, &t));
        driver.reset();
        QCOMPARE(reports.size(), 3);
        QCOMPARE(int(reports.at(0).at(1).value<CommuIF::S_CommuPkgRx>().status), 1); // in flight
        QCOMPARE(int(reports.at(1).at(1).value<CommuIF::S_CommuPkgRx>().status), 0); // queued
    }

private:
    bool makeDriver(int usbTimeoutMs = 5000)
    {
        CommuIF::S_DriverConfig cfg;
        cfg.usbTimeout = usbTimeoutMs;
        driver.reset(new CommuDriverUSB(QUuid::createUuid(), driveId(), cfg));
        driver->setEnable(true);
        return driver->OpenDevice();
    }

    std::unique_ptr<FakeUsbBackend> bus;
    std::unique_ptr<CommuDriverUSB> driver;
};

QTEST_GUILESS_MAIN(tst_CommuDriverUSB)
#include "tst_CommuDriverUSB.moc"
