#include "platform/usb/IUsbBackend.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "platform/usb/IUsbDevice.h"
#include "platform/usb/LibUsbBackend.h"
#include "platform/usb/LibUsbBulkEndpoint.h"

#include <libusb-1.0/libusb.h>

#include <cstring>

#include <QtTest>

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
};

QTEST_GUILESS_MAIN(tst_LibUsbLayer)
#include "tst_LibUsbLayer.moc"
