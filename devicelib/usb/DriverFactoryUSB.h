#pragma once

#include "devicelib/transport/BaseDriverFactory.h"
#include "devicelib/usb/USBFindThread.h"

// Finds the drives on USB: lists the bus on "USB Find Thread" once per scan interval, opens
// every new device with the drives' vendor and product id under a fresh QUuid, and takes
// down drivers whose device vanished or whose link broke. Reports after every scan.
class DriverFactoryUSB : public BaseDriverFactory
{
    Q_OBJECT
public:
    // The communication type key the master files this factory under.
    static constexpr int TypeKey = 2;

    explicit DriverFactoryUSB(QObject *parent = nullptr);
    ~DriverFactoryUSB() override;

    // Files this factory in the master's factory table; call before the master is created.
    static void registerType();

public slots:
    void setConfig(CommuIF::S_DriverConfig cfg) override;
    void slot_timeout() override;
    // True while a listing runs.
    bool isScanning() const { return findThread.isRunning(); }

protected:
    void ScanUnableDriver();
    void ScanAvailableDriver();

private:
    void scanFinished();
    void takeDown(const QUuid &uuid, bool disabled);

    USBFindThread findThread;
};
