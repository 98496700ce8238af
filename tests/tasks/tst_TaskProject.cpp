// The task manager in the project: built with each device, its monitor running once the drive
// is online and reading the Pn rows the parameter view shows, released at the close.
#include "app/core/ZKApplication.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "tasks/core/TaskManager.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimHarness.h"

#include <QAction>
#include <QtTest>

#include <memory>

class tst_TaskProject : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }

private slots:
    void initTestCase()
    {
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = 3;
        o.plugAtStart = false;
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this](ZKTW::ZKApplication *a) { m_launcher->install(a); };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }

    void managerJoinsTheProject()
    {
        m_launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), QList<int>{0}, 10000);
        TaskManager *manager = plugin()->getTaskManager(0);
        QVERIFY(manager);
        QCOMPARE(manager->deviceIndex(), 0);
        QCOMPARE(manager->axisCount(), 3);
        QCOMPARE(manager->commuNode().data(), plugin()->getCommuNode(0).data());
        auto *watch = qobject_cast<WatchTask *>(manager->getTask(Task_Monitor));
        QVERIFY(watch);
        QCOMPARE(watch->axisCount(), 3);
        QCOMPARE(watch->application(), m_rig->app());
        QCOMPARE(manager->getThreadStates().channelA.size(), 3);

        // The composition root builds the drive operation tasks.
        for (int id : {Task_Jog, Task_CurrentJog, Task_ProgramJog, Task_OriginSearch, Task_PoleDetection,
                       Task_MultiTurnClear, Task_AlarmReset})
            QVERIFY2(manager->getTask(id) && manager->getTask(id)->taskId() == id, qPrintable(QString::number(id)));

        // Online: the monitor runs, and a start of a task no family built says so (user
        // parameter initialisation is a one-shot command of the manager, never a task).
        QTRY_VERIFY_WITH_TIMEOUT(manager->getThreadStates().watch.running, 10000);
        QCOMPARE(manager->startTask(0, Task_UserParamInit),
                 g_DriveTaskMap.value(Task_UserParamInit).name + QStringLiteral(" 尚未实现！"));
        QVERIFY(!manager->hasRunningTask(nullptr));
    }

    // At link-up the monitor queues one read of every visible Pn row on every axis (axis A
    // alone for a register common to all axes) and works them off.
    void linkUpReadsVisibleParameters()
    {
        TaskManager *manager = plugin()->getTaskManager(0);
        DeviceModel *model = plugin()->getDeviceModel(0);
        QVERIFY(manager && model && model->pnUserModel);
        auto *watch = qobject_cast<WatchTask *>(manager->getTask(Task_Monitor));
        const QList<quint32> visible = model->pnUserModel->getVisibleIndexList();
        QVERIFY(visible.size() > 20);
        QCOMPARE(manager->visiblePnIndexes(), visible);
        QTRY_COMPARE_WITH_TIMEOUT(watch->pendingCount(), 0, 20000);
        QTest::qWait(300);

        QMap<QPair<int, int>, int> reads;
        for (const SimAccess &a : m_launcher->drives().first()->accessesSince(0)) {
            if (!a.write && a.area == RegArea_Pn)
                ++reads[qMakePair(a.axis, a.index)];
        }
        ServoModel *servo = model->servoModel;
        for (quint32 index : visible) {
            const bool common = servo->getRegisterCell(0, RegArea_Pn, index)->regDef().AxisCommon();
            for (int axis = 0; axis < 3; ++axis) {
                const int n = reads.value(qMakePair(axis, int(index)));
                QVERIFY2(common && axis > 0 ? n == 0 : n >= 1,
                         qPrintable(QStringLiteral("axis %1 Pn%2: %3 reads").arg(axis).arg(index, 3, 16).arg(n)));
            }
        }
    }

    void closeReleasesManager()
    {
        QPointer<TaskManager> manager = plugin()->getTaskManager(0);
        QPointer<BaseTaskObj> watch = manager ? manager->getTask(Task_Monitor) : nullptr;
        QVERIFY(manager && watch);
        m_dialogs->replies = {QMessageBox::Ok};
        plugin()->closeProjectAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!plugin()->isClosing(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isNull(), 3000);
        QVERIFY(watch.isNull());
        QVERIFY(!plugin()->getTaskManager(0));
    }
};

QTEST_MAIN(tst_TaskProject)
#include "tst_TaskProject.moc"
