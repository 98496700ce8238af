#include "devicelib/usb/CommuDriverUSB.h"
#include "platform/usb/IUsbBackend.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "platform/usb/IUsbDevice.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

namespace {

bool isBroken(const IUsbBulkEndpoint *ep)
{
    const UsbTransferStatus s = ep->status();
    return s == UsbTransferStatus::Error || s == UsbTransferStatus::Timeout || s == UsbTransferStatus::NoDevice;
}

QString statusName(const IUsbBulkEndpoint *ep)
{
    return ep ? usbTransferStatusName(ep->status()) : QStringLiteral("none");
}

} // namespace

CommuDriverUSB::CommuDriverUSB(const QUuid &uuid, const UsbId &id, const CommuIF::S_DriverConfig &config,
                               QObject *parent)
    : BaseCommuDriver(uuid, config, parent), usbId(id)
{
    qDebug() << "CommuDriverUSB::CommuDriverUSB" << QThread::currentThread();
    usbDevice = IUsbBackend::instance()->createDevice(usbId, quint16(config.usbTimeout & 0xFFFF));
}

CommuDriverUSB::~CommuDriverUSB()
{
    qDebug() << "CommuDriverUSB::~CommuDriverUSB" << QThread::currentThread();
    if (isOpen())
        CloseDevice();
    // Endpoints go before their device.
    delete epRead.data();
    delete epWrite.data();
    usbDevice.reset();
}

UsbId CommuDriverUSB::getUsbId() const
{
    return usbDevice ? usbDevice->id() : UsbId::none();
}

bool CommuDriverUSB::OpenDevice()
{
    qDebug() << "CommuDriverUSB::OpenDevice" << QThread::currentThread();
    if (!usbDevice)
        return false;
    if (usbDevice->isConnected())
        return true;
    const UsbDeviceStatus status = usbDevice->open();
    if (status != UsbDeviceStatus::OK || !openHandle()) {
        qDebug() << "CommuDriverUSB::OpenDevice"
                 << "Open failed , Device State : " << usbDeviceStatusName(status);
        return false;
    }
    name = usbDevice->serialNumber();
    setEnable(true);
    return true;
}

bool CommuDriverUSB::openHandle()
{
    qDebug() << "CommuDriverUSB::openHandle" << QThread::currentThread();
    if (!epRead)
        epRead = usbDevice->createEndpoint(ReadEndpoint);
    if (!epWrite)
        epWrite = usbDevice->createEndpoint(WriteEndpoint);
    const bool readOpen = epRead->open();
    const bool writeOpen = epWrite->open();
    drainPending = true;
    // readyRead comes from the USB event thread and is queued into this thread.
    connect(epRead.data(), &IUsbBulkEndpoint::readyRead, this, &CommuDriverUSB::slot_usbReadyRead,
            Qt::UniqueConnection);
    return readOpen && writeOpen;
}

void CommuDriverUSB::CloseDevice()
{
    qDebug() << "CommuDriverUSB::CloseDevice";
    setEnable(false);
    // A closed link starts afresh: an answer still awaited is lost with the close and must
    // not hold up the first write after the link opens again.
    waitingResponse = false;
    if (usbDevice && usbDevice->isConnected()) {
        closeHandle();
        usbDevice->close();
    }
}

void CommuDriverUSB::closeHandle()
{
    if (epRead) {
        qInfo() << "CommuDriverUSB::closeHandle"
                << "pUsbEndpointRead: " << epRead->errorString();
        epRead->close();
        delete epRead.data();
    }
    if (epWrite) {
        qInfo() << "CommuDriverUSB::closeHandle"
                << "pUsbEndpointWrite" << epWrite->errorString();
        epWrite->close();
        delete epWrite.data();
    }
}

bool CommuDriverUSB::isOpen()
{
    return usbDevice && epRead && epWrite && usbDevice->isConnected() && epRead->isOpen() && epWrite->isOpen()
           && isEnabled();
}

bool CommuDriverUSB::isAvailable()
{
    QMutexLocker lock(&mutex);
    return epRead && epWrite && !isBroken(epRead) && !isBroken(epWrite) && enable;
}

bool CommuDriverUSB::dataWrite(const QByteArray &bytes)
{
    if (waitingResponse) {
        qDebug() << "CommuDriverUSB::dataWrite"
                 << "Waiting Response! Write Endpoint state : " << statusName(epWrite)
                 << "Read Endpoint state :" << statusName(epRead);
        setEnable(false);
        return false;
    }
    if (bytes.size() > MaxWriteBytes) {
        qWarning() << "CommuDriverUSB::dataWrite"
                   << "Byte overrun!";
        return false;
    }
    if (!isOpen() || !epRead || !epWrite)
        return false;
    if (drainPending || lateAnswerMayCome()) {
        // Whatever the device still holds from before this link opened (the late answer of a
        // replaced or closed link), or the late answer of a timed-out request, must not pass
        // as the answer of this request.
        drainPending = false;
        if (const int dropped = epRead->drain())
            qWarning() << "CommuDriverUSB::dataWrite"
                       << "dropped" << dropped << "bytes left over from before the link opened";
    }
    if (epWrite->write(bytes) < 0) {
        setEnable(false);
        return false;
    }
    // A transfer that fills its last packet exactly needs a zero-length packet to end it.
    const int packetSize = usbDevice->speed() == UsbSpeed::Full ? 64 : 512;
    if (!bytes.isEmpty() && bytes.size() % packetSize == 0)
        epWrite->write(QByteArray());
    waitingResponse = true;
    if (!epRead->poll()) {
        qDebug() << "CommuDriverUSB::dataWrite"
                 << "poll : failed";
        setEnable(false);
    }
    return true;
}

void CommuDriverUSB::answerTimedOut()
{
    // The timed-out request's IN transfer is still armed unless its late answer came.
    if (epRead)
        epRead->cancelRead();
    waitingResponse = false;
    drainPending = true;
}

void CommuDriverUSB::slot_timeout()
{
    BaseCommuDriver::slot_timeout();
}

void CommuDriverUSB::slot_usbReadyRead()
{
    if (!epRead)
        return;
    const QByteArray bytes = epRead->readAll();
    // A notice from an endpoint already replaced carries nothing.
    if (bytes.isEmpty())
        return;
    if (awaitingAnswer() && !answerBelongs(bytes)) {
        // Not the answer of the request in flight: keep listening for it.
        if (!epRead->poll()) {
            qDebug() << "CommuDriverUSB::slot_usbReadyRead"
                     << "poll : failed";
            setEnable(false);
        }
        return;
    }
    waitingResponse = false;
    answerReceived(bytes);
}
