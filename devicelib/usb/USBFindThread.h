#pragma once

#include "platform/usb/UsbTypes.h"

#include <QList>
#include <QMutex>
#include <QThread>

// Lists the devices on the USB bus, once per start, off the master's thread.
class USBFindThread : public QThread
{
    Q_OBJECT
public:
    explicit USBFindThread(QObject *parent = nullptr);
    ~USBFindThread() override;

    // Guards devices(); the factory holds it while it reads the list.
    QMutex &listMutex() { return mutex; }
    // Every device seen by the last scan; read only while holding listMutex().
    const QList<UsbId> &devices() const { return deviceList; }

protected:
    void run() override;

private:
    QList<UsbId> deviceList;
    QMutex mutex;
};
