/*
 * Tests the fake USB bus through the general USB interfaces: a test creates the backend, plugs in
 * a device, and gets its handles from createDevice and createEndpoint. Link bundles the usual set
 * of one device with an IN and an OUT endpoint. Answers are delivered on the bus's event thread,
 * and Link receives readyRead as a queued call, so its count changes only while the test's event
 * loop runs. Transfer status is read directly and needs no event loop.
 */
#include "tests/platform/usb/FakeUsbBackend.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "platform/usb/IUsbDevice.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

const UsbId kDrive = FakeUsbBackend::makeId(0x1234, 0x5678, 1, 3);

// An opened device with both endpoints; readyRead is counted in the test's thread (queued).
struct Link
{
    // Members are destroyed in reverse order: the context goes first and ends the readyRead
    // connection, then the endpoints go, and the device goes last.
    std::unique_ptr<IUsbDevice> dev;
    std::unique_ptr<IUsbBulkEndpoint> in;
    std::unique_ptr<IUsbBulkEndpoint> out;
    QObject context;
    int readyReads = 0;

    // The device comes from whichever backend is installed at this moment, so a FakeUsbBackend
    // must be created before the Link.
    explicit Link(quint16 timeoutMs = 5000, const UsbId &id = kDrive)
        : dev(IUsbBackend::instance()->createDevice(id, timeoutMs))
    {
    }
    bool open()
    {
        if (dev->open() != UsbDeviceStatus::OK)
            return false;
        in.reset(dev->createEndpoint(0x81));
        out.reset(dev->createEndpoint(0x01));
        // The signal is connected before the endpoint opens, so no delivery can be missed. The
        // context object lives in the test's thread, which is what makes a signal from the event
        // thread queued and lets readyReads be a plain int.
        QObject::connect(in.get(), &IUsbBulkEndpoint::readyRead, &context, [this] { ++readyReads; });
        return in->open() && out->open();
    }
};

} // namespace

class tst_FakeUsbBackend : public QObject
{
    Q_OBJECT
private slots:
    void installsItselfWhileAlive()
    {
        IUsbBackend *before = IUsbBackend::instance();
        {
            FakeUsbBackend bus;
            QCOMPARE(IUsbBackend::instance(), static_cast<IUsbBackend *>(&bus));
        }
        // The destructor has to put back the backend that was installed before, or later tests
        // would use a dead object.
        QCOMPARE(IUsbBackend::instance(), before);
        QVERIFY(IUsbBackend::instance() != nullptr);
    }

    void plugListUnplug()
    {
        FakeUsbBackend bus;
        const UsbId other = FakeUsbBackend::makeId(0x1111, 0x2222, 2, 1);
        QVERIFY(bus.listDevices().isEmpty());
        bus.plug(kDrive, "SN1");
        bus.plug(other);
        bus.plug(kDrive, "again"); // same id twice is one device
        QCOMPARE(bus.listDevices(), (QList<UsbId>{kDrive, other}));
        bus.unplug(kDrive);
        QCOMPARE(bus.listDevices(), QList<UsbId>{other});
        QVERIFY(!bus.isPlugged(kDrive));
        // Three calls to listDevices were made above: the empty list, both devices, and the one
        // left after unplugging. The isPlugged call does not count.
        QCOMPARE(bus.listCount(), 3);
    }

    void openResult_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("expected");
        QTest::newRow("ok") << true << int(UsbDeviceStatus::OK) << int(UsbDeviceStatus::OK);
        QTest::newRow("access denied") << true << int(UsbDeviceStatus::AccessDenied)
                                       << int(UsbDeviceStatus::AccessDenied);
        QTest::newRow("busy") << true << int(UsbDeviceStatus::Busy) << int(UsbDeviceStatus::Busy);
        // The configured result is OK here, yet NotFound is expected: a missing device outranks
        // the configured result.
        QTest::newRow("not plugged") << false << int(UsbDeviceStatus::OK) << int(UsbDeviceStatus::NotFound);
    }
    void openResult()
    {
        QFETCH(bool, plugged);
        QFETCH(int, configured);
        QFETCH(int, expected);
        FakeUsbBackend bus;
        if (plugged)
            bus.plug(kDrive, "SN-42", UsbSpeed::High);
        bus.setOpenResult(kDrive, UsbDeviceStatus(configured));
        auto dev = bus.createDevice(kDrive, 100);
        QCOMPARE(int(dev->open()), expected);
        const bool ok = expected == int(UsbDeviceStatus::OK);
        QCOMPARE(dev->isConnected(), ok);
        QCOMPARE(dev->serialNumber(), ok ? QStringLiteral("SN-42") : QString());
        QCOMPARE(dev->speed(), ok ? UsbSpeed::High : UsbSpeed::Unknown);
        // An attempt on a plugged device counts even when it is refused, so the access denied and
        // busy rows expect 1 as well. Without a device nothing is counted.
        QCOMPARE(bus.openCount(kDrive), plugged ? 1 : 0);
        std::unique_ptr<IUsbBulkEndpoint> ep(dev->createEndpoint(0x81));
        // The endpoint can be created on a device that failed to open, but its own open() fails
        // because the device holds no peripheral.
        QCOMPARE(ep->open(), ok);
        dev->close();
        QVERIFY(!dev->isConnected());
        QVERIFY(!ep->isOpen()); // closing the device closes its endpoints
    }

    void outLogKeepsZeroLengthPackets()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        Link link;
        QVERIFY(link.open());
        QCOMPARE(link.out->write(QByteArray(64, 'x')), qint64(64));
        QCOMPARE(link.out->write(QByteArray()), qint64(0));
        QCOMPARE(link.out->write("abc"), qint64(3));
        // The log keeps one entry per write, so the empty packet stands between its neighbours
        // instead of vanishing in a joined byte stream.
        QCOMPARE(bus.outLog(kDrive), (QList<QByteArray>{QByteArray(64, 'x'), QByteArray(), "abc"}));
        QCOMPARE(link.out->status(), UsbTransferStatus::Completed);
        // Direction matters: no writes on IN, no reads on OUT.
        QCOMPARE(link.in->write("abc"), qint64(-1));
        QVERIFY(!link.out->poll());
        bus.clearOutLog(kDrive);
        QVERIFY(bus.outLog(kDrive).isEmpty());
    }

    void answerOnlyIntoArmedTransfer()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        QList<QByteArray> seen;
        bus.setResponder(kDrive, [&seen](const QByteArray &out) {
            seen.append(out);
            return QByteArray("re:") + out;
        });
        Link link;
        QVERIFY(link.open());
        QCOMPARE(link.in->status(), UsbTransferStatus::Canceled); // benign before any transfer

        // Answered while nothing is armed: held, not lost and not delivered.
        link.out->write("one");
        // The wait runs the event loop, so a readyRead sent by mistake would be counted before the
        // check for 0.
        QTest::qWait(50);
        QCOMPARE(link.readyReads, 0);
        QVERIFY(link.in->readAll().isEmpty());
        // An answer that is held for a later transfer keeps the bus from being idle.
        QVERIFY(!bus.isIdle(kDrive));

        QVERIFY(link.in->poll());
        QTRY_COMPARE(link.readyReads, 1);
        QCOMPARE(link.in->readAll(), QByteArray("re:one"));
        QCOMPARE(link.in->status(), UsbTransferStatus::Completed);

        // Two answers need two armed transfers.
        link.out->write("two");
        link.out->write(QByteArray()); // a zero-length packet is never answered
        link.out->write("three");
        QVERIFY(link.in->poll());
        QTRY_COMPARE(link.readyReads, 2);
        // One armed transfer takes one answer, so "re:three" must not be joined to this one
        // although it was written before the poll.
        QCOMPARE(link.in->readAll(), QByteArray("re:two"));
        QVERIFY(link.in->poll());
        QTRY_COMPARE(link.readyReads, 3);
        QCOMPARE(link.in->readAll(), QByteArray("re:three"));
        QTRY_VERIFY(bus.isIdle(kDrive));
        // The responder was called for the three packets with data and not for the empty one.
        QCOMPARE(seen, (QList<QByteArray>{"one", "two", "three"}));

        // Nothing to deliver: the armed transfer stays, and a second one is refused.
        QVERIFY(link.in->poll());
        QVERIFY(!link.in->poll());
    }

    void silentDeviceTimesOut()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        // The short time-out of 40 ms applies to the IN transfer armed below.
        Link link(40);
        QVERIFY(link.open());
        QVERIFY(link.in->poll());
        QTRY_COMPARE(link.in->status(), UsbTransferStatus::Timeout);
        // A transfer that has timed out is no longer armed and leaves nothing pending. It also
        // raises no readyRead, as the count of 0 shows.
        QVERIFY(bus.isIdle(kDrive));
        QCOMPARE(link.readyReads, 0);
        // A late answer now waits for the next armed transfer.
        bus.sendUnsolicited(kDrive, "late");
        QTest::qWait(30);
        QCOMPARE(link.readyReads, 0);
        QVERIFY(link.in->poll());
        QTRY_COMPARE(link.readyReads, 1);
        QCOMPARE(link.in->readAll(), QByteArray("late"));
    }

    void answerDelayHonoured()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        bus.setResponder(kDrive, [](const QByteArray &) { return QByteArray("ok"); });
        // An hour: the answer is held, whatever the machine's pace, until released.
        bus.setAnswerDelay(kDrive, 3600 * 1000);
        Link link;
        QVERIFY(link.open());
        QVERIFY(link.in->poll());
        link.out->write("q");
        // Runs any readyRead already queued, so the count of 0 below shows that nothing was
        // delivered rather than that nothing was processed.
        QCoreApplication::processEvents();
        QCOMPARE(link.readyReads, 0);
        QVERIFY(!bus.isIdle(kDrive));
        bus.releaseHeldAnswers(kDrive);
        QTRY_COMPARE(link.readyReads, 1);
        QCOMPARE(link.in->readAll(), QByteArray("ok"));
        QTRY_VERIFY(bus.isIdle(kDrive));
    }

    void settableStatusAndFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("timeout") << int(UsbTransferStatus::Timeout);
        QTest::newRow("no device") << int(UsbTransferStatus::NoDevice);
        QTest::newRow("error") << int(UsbTransferStatus::Error);
    }
    void settableStatusAndFailures()
    {
        QFETCH(int, status);
        FakeUsbBackend bus;
        bus.plug(kDrive);
        Link link;
        QVERIFY(link.open());
        bus.setEndpointStatus(kDrive, 0x81, UsbTransferStatus(status));
        QCOMPARE(int(link.in->status()), status);
        // The status is set for address 0x81 alone; the OUT endpoint still has its initial
        // Canceled.
        QCOMPARE(link.out->status(), UsbTransferStatus::Canceled);
        QCOMPARE(link.in->errorString(), usbTransferStatusName(UsbTransferStatus(status)));

        bus.setWriteFails(kDrive, true);
        QCOMPARE(link.out->write("x"), qint64(-1));
        // A write that fails leaves no entry in the log, so the log shows only what the device
        // took.
        QVERIFY(bus.outLog(kDrive).isEmpty());
        bus.setPollFails(kDrive, true);
        QVERIFY(!link.in->poll());
        bus.setWriteFails(kDrive, false);
        bus.setPollFails(kDrive, false);
        // The failure switches act on the calls, not on the handles: once they are off, the same
        // open endpoints work again.
        QCOMPARE(link.out->write("x"), qint64(1));
        QVERIFY(link.in->poll());
    }

    void unplugEndsTransfers()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        Link link;
        QVERIFY(link.open());
        QVERIFY(link.in->poll());
        bus.unplug(kDrive);
        // There is no wait here: unplug has set the status of the armed transfer by the time it
        // returns.
        QCOMPARE(link.in->status(), UsbTransferStatus::NoDevice);
        QCOMPARE(link.out->write("x"), qint64(-1));
        QVERIFY(!link.in->poll());
        // Plugged in again the device is new: the old handle stays dead.
        bus.plug(kDrive);
        QCOMPARE(link.out->write("x"), qint64(-1));
        // A new device handle attaches to the newly plugged device, which the old endpoints cannot
        // reach.
        Link fresh;
        QVERIFY(fresh.open());
        QCOMPARE(fresh.out->write("x"), qint64(1));
    }

    void endpointOutlivingItsDevice()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        auto dev = bus.createDevice(kDrive, 100);
        QCOMPARE(dev->open(), UsbDeviceStatus::OK);
        std::unique_ptr<IUsbBulkEndpoint> ep(dev->createEndpoint(0x81));
        QVERIFY(ep->open());
        dev.reset();
        // Destroying the device closes the endpoint and clears its device pointer, which is why
        // the open() on the next line fails instead of using a deleted object.
        QVERIFY(!ep->isOpen());
        QVERIFY(!ep->open());
        QVERIFY(!ep->poll());
    }

    // Endpoints deleted while answers are landing: no delivery may touch a deleted endpoint
    // (the sanitizer build watches this), and an answer whose transfer went away is kept.
    void deletionRacesDelivery()
    {
        FakeUsbBackend bus;
        bus.plug(kDrive);
        // The echo makes each answer the number of its round, so the answers left at the end tell
        // which rounds were not delivered and in what order they were kept.
        bus.setResponder(kDrive, [](const QByteArray &out) { return out; });
        bus.setAnswerDelay(kDrive, 0);
        auto dev = bus.createDevice(kDrive, 1000);
        QCOMPARE(dev->open(), UsbDeviceStatus::OK);
        std::unique_ptr<IUsbBulkEndpoint> out(dev->createEndpoint(0x01));
        QVERIFY(out->open());
        for (int i = 0; i < 200; ++i) {
            auto *in = dev->createEndpoint(0x81);
            QVERIFY(in->open());
            // A slow direct receiver keeps the event thread inside the delivery.
            const auto slowReceiver = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
            // With a direct connection the receiver runs on the event thread, so the delete below
            // can fall inside a delivery and has to wait for it.
            connect(in, &IUsbBulkEndpoint::readyRead, in, slowReceiver, Qt::DirectConnection);
            QVERIFY(in->poll());
            out->write(QByteArray::number(i));
            // Varies the moment of deletion: every third round deletes at once, and the others
            // sleep 0 to 400 microseconds. Round 4 waits 400, round 5 waits 0 and round 7 waits
            // 200, so the delete may come before, during or after the delivery.
            if (i % 3)
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 5)));
            delete in;
        }
        // Whatever was not delivered is still held for the next reader, in order.
        auto *in = dev->createEndpoint(0x81);
        QVERIFY(in->open());
        QList<int> held;
        QByteArray chunk;
        // The bound of 200 is the number of writes; it ends the loop should the bus never become
        // idle.
        while (!bus.isIdle(kDrive) && held.size() < 200) {
            QVERIFY(in->poll());
            // The macro may evaluate its expression more than once, and readAll() empties the
            // endpoint. Adding to chunk keeps bytes that an earlier evaluation has already taken.
            QTRY_VERIFY(!(chunk += in->readAll()).isEmpty());
            held.append(chunk.toInt());
            chunk.clear();
        }
        // Strictly rising numbers show both that the order was kept and that no answer was held
        // twice. Gaps are expected, as they are the rounds delivered before their endpoint was
        // deleted.
        for (int k = 1; k < held.size(); ++k)
            QVERIFY(held.at(k - 1) < held.at(k));
        QVERIFY(held.isEmpty() || held.last() < 200);
        delete in;
        QVERIFY(bus.isIdle(kDrive));
    }
};

QTEST_GUILESS_MAIN(tst_FakeUsbBackend)
#include "tst_FakeUsbBackend.moc"
