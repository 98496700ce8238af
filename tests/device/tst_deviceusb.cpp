// The real application's device plug-in: drives are looked for on USB, with the drive ids of
// the application's settings file in force before the communication master starts.
#include "app/core/Composition.h"
#include "app/core/ZKApplication.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/UsbDriveFilter.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <QSettings>
#include <QtTest>

// Starts the whole application through AppRig with the USB device plug-in installed and checks
// that the vendor and product ids stored in its settings reach the single USB factory below the
// driver master. The ids go in through the beforeInit hook, ahead of installDevicePlugin. The test
// then waits on a bus without a matching drive and expects no servo, no device and no message box.
class TestDeviceUsb : public QObject
{
    Q_OBJECT
private slots:
    void usbFactoryWithSettingsIds()
    {
        DialogAnswers dialogs;
        AppRig::Options o;
        o.beforeInit = [](ZKTW::ZKApplication *app) {
            // Both ids are flushed with sync() before the plug-in is installed, so that code
            // opening the settings file by name finds them on disk.
            app->settings()->setValue(UsbDriveFilter::VendorIdKey, "0x1234");
            app->settings()->setValue(UsbDriveFilter::ProductIdKey, "0x0042");
            app->settings()->sync();
            DeviceApplication::Options plugin;
            plugin.databaseFolder = qEnvironmentVariable("ZK_SAMPLE_DATABASE");
            Composition::installDevicePlugin(app, plugin);
        };
        AppRig rig(o);
        auto *plugin = qobject_cast<DeviceApplication *>(rig.app()->deviceManager());
        QVERIFY(plugin);
        QCOMPARE(UsbDriveFilter::settingsFile(), rig.app()->settings()->fileName());
        QPointer<DriverMaster> master = plugin->servoMaster()->getDriverMaster();
        QVERIFY(master);
        const QList<DriverFactoryUSB *> factories = master->findChildren<DriverFactoryUSB *>();
        QCOMPARE(factories.size(), 1);
        const CommuIF::S_DriverConfig config = factories.first()->getConfig();
        // The stored texts are read as hexadecimal: "0x1234" gives 4660 and "0x0042" gives 66.
        QCOMPARE(config.deviceFilter.vid, quint16(0x1234));
        QCOMPARE(config.deviceFilter.pid, quint16(0x0042));
        QCOMPARE(config.scanInterval, quint16(1000));
        // Nothing on this bus: no drive, no project, no message.
        QTest::qWait(1500);
        QVERIFY(plugin->servoMaster()->getServoBaseInfoHash().isEmpty());
        QVERIFY(plugin->getDeviceIndexList().isEmpty());
        QVERIFY(dialogs.messages.isEmpty());
        // The factory type is registered on the class, not on this rig's master, so it is taken
        // out by hand.
        DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    }
};

QTEST_MAIN(TestDeviceUsb)
#include "tst_deviceusb.moc"
