#include "devicelib/usb/USBFindThread.h"
#include "platform/usb/IUsbBackend.h"

#include <QMutexLocker>

USBFindThread::USBFindThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("USB Find Thread"));
}

USBFindThread::~USBFindThread()
{
    wait();
    QMutexLocker lock(&mutex);
}

void USBFindThread::run()
{
    // Listing can take a while on a busy bus; the list is swapped in under the lock.
    QList<UsbId> found = IUsbBackend::instance()->listDevices();
    QMutexLocker lock(&mutex);
    deviceList.swap(found);
}
