/*
 * Turns each bus listing into driver objects. A timer tick starts findThread, whose finished
 * signal leads to scanFinished; that first takes down lost or broken drivers, then opens matching
 * devices that have no driver, and emits both id lists even when they are empty. The drivers hash
 * is the shared state: a device already held there is not opened a second time.
 */
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/CommuDriverUSB.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/usb/UsbDriveFilter.h"

#include <QDebug>
#include <QMutexLocker>

DriverFactoryUSB::DriverFactoryUSB(QObject *parent)
    : BaseDriverFactory(parent)
{
    // Read once here, so the settings file has to be set before the factory is built.
    const UsbDriveFilter ids = UsbDriveFilter::current();
    config.vidPid = ids.vidPid();
    config.deviceFilter.vid = ids.vid;
    config.deviceFilter.pid = ids.pid;
    // The listing thread emits finished, and this object lives in another thread, so the call is
    // queued and scanFinished runs in the factory's own thread.
    connect(&findThread, &QThread::finished, this, &DriverFactoryUSB::scanFinished);
}

DriverFactoryUSB::~DriverFactoryUSB()
{
    findThread.wait();
}

void DriverFactoryUSB::registerType()
{
    DriverMaster::registerFactoryType(TypeKey, [](QObject *parent) { return new DriverFactoryUSB(parent); });
}

void DriverFactoryUSB::setConfig(CommuIF::S_DriverConfig cfg)
{
    // Replaces the ids set by the constructor too, so cfg must carry the deviceFilter that the
    // next scan matches against.
    config = cfg;
}

void DriverFactoryUSB::slot_timeout()
{
    // Does nothing while the previous listing still runs.
    findThread.start(QThread::InheritPriority);
}

void DriverFactoryUSB::scanFinished()
{
    // The order matters: a broken drive still on the bus loses its old driver first, so its id is
    // free and ScanAvailableDriver can reopen it under a new QUuid in the same pass.
    ScanUnableDriver();
    ScanAvailableDriver();
    emit signal_availableDriverChanged(newIDList, rmIDList);
}

void DriverFactoryUSB::takeDown(const QUuid &uuid, bool disabled)
{
    BaseCommuDriver *driver = drivers.value(uuid);
    if (disabled)
        qDebug() << "DriverFactoryUSB::ScanUnableDriver"
                 << "driver disabled!";
    else
        qDebug() << "DriverFactoryUSB::ScanUnableDriver"
                 << "driver disappeared!";
    if (driver) {
        driver->CloseDevice();
        if (disabled)
            qDebug() << "DriverFactoryUSB::ScanUnableDriver"
                     << "reopen failed 2";
        QThread::msleep(200);
        delete driver; // reports its packets
    }
    drivers.remove(uuid);
    rmIDList.append(uuid);
    qDebug() << "DriverFactoryUSB::ScanUnableDriver"
             << "destory success";
}

void DriverFactoryUSB::ScanUnableDriver()
{
    QMutexLocker lock(&findThread.listMutex());
    const QList<UsbId> present = findThread.devices();
    rmIDList.clear();
    // keys() gives a copy, so takeDown can erase entries during the loop and still read uuid
    // afterwards.
    const QList<QUuid> ids = drivers.keys();
    for (const QUuid &uuid : ids) {
        auto *driver = qobject_cast<CommuDriverUSB *>(drivers.value(uuid).data());
        if (!driver) {
            // Deleted behind the factory's back: its id is gone all the same.
            if (drivers.value(uuid).isNull())
                takeDown(uuid, false);
            continue;
        }
        if (!present.contains(driver->getUsbId()))
            takeDown(uuid, false);
        else if (!driver->isAvailable() && !driver->isHeldClosed()) // a link the user closed stays
            takeDown(uuid, true);
    }
}

void DriverFactoryUSB::ScanAvailableDriver()
{
    QMutexLocker lock(&findThread.listMutex());
    QList<UsbId> candidates;
    for (const UsbId &id : findThread.devices())
        if (id.pid == config.deviceFilter.pid && id.vid == config.deviceFilter.vid)
            candidates.append(id);
    // A drive keeps its driver while it stays on the same bus and port.
    for (const QPointer<BaseCommuDriver> &d : qAsConst(drivers))
        if (auto *usb = qobject_cast<CommuDriverUSB *>(d.data()))
            candidates.removeAll(usb->getUsbId());

    newIDList.clear();
    for (const UsbId &id : qAsConst(candidates)) {
        const QUuid uuid = QUuid::createUuid();
        auto *driver = new CommuDriverUSB(uuid, id, config, this);
        driver->setEnable(true);
        if (driver->OpenDevice()) {
            drivers.insert(uuid, driver);
            newIDList.append(uuid);
        } else {
            qDebug() << "DriverFactoryUSB::ScanAvailableDriver"
                     << "Device find but can't open!";
            // This driver never entered the hash, so a device that stays listed is tried again at
            // the next scan.
            driver->deleteLater();
        }
    }
}
