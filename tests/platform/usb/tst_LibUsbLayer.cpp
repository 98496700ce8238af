#include "platform/usb/IUsbBackend.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "platform/usb/IUsbDevice.h"
#include "platform/usb/LibUsbBackend.h"
#include "platform/usb/LibUsbBulkEndpoint.h"

#include <libusb-1.0/libusb.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <vector>

// The id of this process's thread with that name; empty when there is none.
QString threadNamed(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tid;
    }
    return QString();
}

// The time-out of the poll() the thread waits in, in ms (-1: none); false while the thread is
// not waiting in poll().
bool pollTimeoutOf(const QString &tid, int *timeoutMs)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
    if (fields.size() < 4 || fields.at(0) != "7") // x86-64 poll(fds, nfds, timeout)
        return false;
    bool ok = false;
    *timeoutMs = int(qint32(quint32(fields.at(3).toULongLong(&ok, 16))));
    return ok;
}

// The real libusb layer on whatever bus this machine has (often none): listing works or is empty,
// and every failure path answers cleanly instead of crashing.
class tst_LibUsbLayer : public QObject
{
    Q_OBJECT
private slots:
    void listing()
    {
        IUsbBackend *b = IUsbBackend::instance();
        QCOMPARE(b, static_cast<IUsbBackend *>(LibUsbBackend::instance()));
        const QList<UsbId> first = b->listDevices();
        const QList<UsbId> second = b->listDevices();
        QCOMPARE(first.size(), second.size()); // stable between two quick scans
        if (!LibUsbBackend::instance()->isUsable())
            QVERIFY(first.isEmpty());
        for (const UsbId &id : first)
            QVERIFY(id != UsbId::none() || id.bus == 255);
    }

    // With nothing pending the event thread waits in the kernel until libusb has work; a short
    // poll time-out woke every idle program ten times a second.
    void eventThreadSleepsWhileIdle()
    {
#if !defined(__x86_64__)
        QSKIP("reads the arguments of the x86-64 poll call");
#endif
        if (!LibUsbBackend::instance()->isUsable())
            QSKIP("no USB stack on this machine");
        QString tid;
        QTRY_VERIFY(!(tid = threadNamed("USB Events")).isEmpty());
        int timeoutMs = 0;
        QTRY_VERIFY(pollTimeoutOf(tid, &timeoutMs));
        QVERIFY2(timeoutMs < 0 || timeoutMs >= 10000, qPrintable(QString::number(timeoutMs)));
    }

    void openMissingDevice()
    {
        UsbId ghost;
        ghost.vid = 0xFFFE;
        ghost.pid = 0xFFFE;
        ghost.bus = 254;
        ghost.port = 254;
        auto dev = IUsbBackend::instance()->createDevice(ghost, 100);
        QVERIFY(dev);
        QCOMPARE(dev->id(), ghost);
        const UsbDeviceStatus st = dev->open();
        QVERIFY(st == UsbDeviceStatus::NotFound || st == UsbDeviceStatus::NotSupported);
        QVERIFY(!dev->isConnected());
        QVERIFY(!usbDeviceStatusName(st).isEmpty());

        std::unique_ptr<IUsbBulkEndpoint> in(dev->createEndpoint(0x81));
        std::unique_ptr<IUsbBulkEndpoint> out(dev->createEndpoint(0x01));
        QCOMPARE(in->status(), UsbTransferStatus::Canceled);
        QVERIFY(!in->open());
        QVERIFY(!out->open());
        QVERIFY(!in->poll());
        QCOMPARE(out->write(QByteArray("abc")), qint64(-1));
        QCOMPARE(out->write(QByteArray()), qint64(-1));
        QVERIFY(in->readAll().isEmpty());
        in->close();
        dev->close(); // closing a closed device is harmless
        QVERIFY(!dev->isConnected());
    }

    // libusb frees the buffer of a FREE_BUFFER transfer with free(); under ASan a buffer from
    // another allocator shows here as an alloc-dealloc mismatch.
    void transferBufferIsFreedByLibusb()
    {
        libusb_transfer *t = LibUsbBulkEndpoint::allocTransfer(64);
        QVERIFY(t);
        QVERIFY(t->flags & LIBUSB_TRANSFER_FREE_BUFFER);
        QCOMPARE(t->length, 64);
        std::memset(t->buffer, 0xA5, 64);
        libusb_free_transfer(t);
    }

    void idEqualityAndNames()
    {
        UsbId a;
        a.vid = 1;
        a.pid = 2;
        a.bus = 3;
        a.port = 4;
        UsbId b = a;
        QCOMPARE(a, b);
        b.devSubClass = 1;
        QVERIFY(a != b);
        const UsbId n = UsbId::none();
        QCOMPARE(int(n.bus), 255);
        QCOMPARE(int(n.port), 255);
        QCOMPARE(int(n.vid) + int(n.pid) + int(n.devClass) + int(n.devSubClass), 0);
        QCOMPARE(usbTransferStatusName(UsbTransferStatus::Timeout), QStringLiteral("transferTimeout"));
        QCOMPARE(usbTransferStatusName(UsbTransferStatus::NoDevice), QStringLiteral("transferNoDevice"));
        QCOMPARE(usbDeviceStatusName(UsbDeviceStatus::OK), QStringLiteral("statusOK"));
    }

    // The place of a device: the whole chain of hub ports, as a text that sorts as the numbers.
    void positionText_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<QString>("text");
        QTest::newRow("root port") << 3 << QList<int>{1} << "003-001";
        QTest::newRow("behind a hub") << 1 << QList<int>{2, 4} << "001-002.004";
        QTest::newRow("seven tiers") << 255 << QList<int>{1, 2, 3, 4, 5, 6, 255} << "255-001.002.003.004.005.006.255";
        QTest::newRow("unknown") << 1 << QList<int>{} << "";
        QTest::newRow("deeper than USB allows") << 1 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1} << "";
    }

    void positionText()
    {
        QFETCH(int, bus);
        QFETCH(QList<int>, ports);
        QFETCH(QString, text);
        std::vector<quint8> chain;
        for (int p : ports)
            chain.push_back(quint8(p));
        UsbId id;
        id.bus = quint8(bus);
        id.setPath(chain.data(), int(chain.size()));
        QCOMPARE(id.positionText(), text);
        QCOMPARE(int(id.depth), text.isEmpty() ? 0 : ports.size());
        if (!text.isEmpty())
            QCOMPARE(int(id.port), ports.last());
        // Another hub, same port number: another device.
        if (id.depth > 1) {
            UsbId other = id;
            other.path[0] = quint8(other.path[0] + 1);
            QVERIFY(other != id);
            QCOMPARE(other.port, id.port);
            QVERIFY(id.positionText() < other.positionText());
        }
    }
};

QTEST_GUILESS_MAIN(tst_LibUsbLayer)
#include "tst_LibUsbLayer.moc"
