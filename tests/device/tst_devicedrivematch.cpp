// The automatic project over two simulated drives with one serial number, in two places on
// the bus: Node 0 keeps its drive, the other one waits for the user, and the event log says
// what really happens.
#include "app/core/ZKApplication.h"
#include "app/log/TextOutput.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimHarness.h"

#include <QtTest>

#include <memory>

class TestDeviceDriveMatch : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }
    QString eventLog() const { return m_rig->app()->outputWindow()->toPlainText(); }
    SimDriveBus *bus() const { return m_launcher->harness()->bus().get(); }
    QUuid linkOf(int drive) const { return bus()->uuidOf(m_launcher->drives().at(drive).get()); }
    bool online(int device) const
    {
        QPointer<CommuNode> node = plugin()->getCommuNode(device);
        return node && node->getCommuState() == CommuState_Online;
    }
    // Waits until the drive is identified under its current link.
    bool identified(int drive) const
    {
        return QTest::qWaitFor(
            [this, drive] {
                const QUuid id = linkOf(drive);
                return !id.isNull() && plugin()->servoMaster()->getServoBaseInfoHash().contains(id);
            },
            15000);
    }

private slots:
    void initTestCase()
    {
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 1;
        o.plugAtStart = false;
        o.serials = QStringList{"SIM-SAME", "SIM-SAME"};
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this](ZKTW::ZKApplication *a) { m_launcher->install(a); };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
        // The second drive sits before the first on the bus: it would sort first.
        bus()->setPlace(m_launcher->drives().at(0).get(), 1, {2});
        bus()->setPlace(m_launcher->drives().at(1).get(), 1, {1});
    }

    void laterSameSerialDriveWaits()
    {
        m_launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), QList<int>{0}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 15000);
        QPointer<CommuNode> node = plugin()->getCommuNode(0);
        QCOMPARE(node->getUuid(), linkOf(0));

        m_launcher->plug(1);
        QVERIFY(identified(1));
        QTRY_VERIFY_WITH_TIMEOUT(eventLog().contains(QString::fromUtf8(
                                     "新连接的设备 SIM-SAME（SIM-DRIVE）未加入当前工程，当前工程仍使用原设备")),
                                 15000);
        QCOMPARE(node->getUuid(), linkOf(0));
        QVERIFY(online(0));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});

        // A write through Node 0 reaches its own drive only.
        SimDrive *own = m_launcher->drives().at(0).get();
        SimDrive *later = m_launcher->drives().at(1).get();
        const int fromOwn = own->frameCount();
        const int fromLater = later->frameCount();
        QVERIFY(node->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x121, 2), 321, CommuIF::DFPriority_Normal,
                                         2000));
        QCOMPARE(own->value(0, RegArea_Pn, 0x121), 321u);
        QVERIFY(own->frameCount() > fromOwn);
        for (const SimAccess &a : later->accessesSince(fromLater))
            QVERIFY(!(a.write && a.area == RegArea_Pn && a.index == 0x121));
    }

    // Node 0's drive away, the other one plugged again elsewhere: it is not Node 0's, and the
    // log does not claim the project goes on with its own drive.
    void undecidableDriveIsToldAsSuch()
    {
        m_launcher->unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(!online(0), 15000);
        m_launcher->unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().isEmpty(), 15000);
        m_launcher->plug(1);
        QVERIFY(identified(1));
        QTRY_VERIFY_WITH_TIMEOUT(
            eventLog().contains(QString::fromUtf8("新连接的设备 SIM-SAME（SIM-DRIVE）未加入当前工程：无法确定它是否为节点 "
                                                  "0 原来的设备（序列号相同，总线位置不同或未知），节点 0 保持离线")),
            15000);
        QVERIFY(!online(0));
        QVERIFY(plugin()->getCommuNode(0)->getUuid() != linkOf(1));

        // Its own drive back at its place: Node 0 takes it.
        m_launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 15000);
        QCOMPARE(plugin()->getCommuNode(0)->getUuid(), linkOf(0));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }
};

QTEST_MAIN(TestDeviceDriveMatch)
#include "tst_devicedrivematch.moc"
