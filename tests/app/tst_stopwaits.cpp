// Close, exit, the link switch, the software reset, the alarm reset and a lost link, each met by
// a wait that serves events or by a transfer on the drive, on two simulated drives, with both
// answering and with drive 0 silent. What counts is what the drives received and what the user
// was told: nothing confirmed after a stop, no command sent during a transfer, no success text
// without the drive's answer, nothing deleted under a running wait (the suite runs under ASan
// and TSan).

#include "app/api/IApplication.h"
#include "app/api/ServedWaits.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/S_DefaultSteps.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "device/build/ProjectBuiltWindow.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "functions/jog/home/ZSearchAxisFunc.h"
#include "functions/jog/home/ZSearchFunc.h"
#include "functions/jog/pole/MagneticPoleDetecFunc.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/console/CommuWin.h"
#include "functions/monitor/gain/GainFunc.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/jog/pole/PoloAdjustAxisFunc.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"
#include "tasks/operation/PoleAdjustTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimOperation.h"
#include "tests/support/TestShard.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextBrowser>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

namespace {

enum Action { Close, Exit, Switch, Reset, AlarmReset, Loss };
enum Situation { ResultDialog, ResetWait, Firmware, MotorWrite };
enum Window { ParamTable, Console, Gain, Inertia };
enum Starter { OriginSearch, FrequencySweep };

constexpr int kDevice = 1; // the drive the situation runs on
constexpr int kAxis = 1;
// A slow (sanitizer) build takes many seconds where a plain one takes milliseconds; waiting
// longer costs only a failing run.
constexpr int kWaitMs = 60000;

const QString kResetDone = QStringLiteral("软复位执行结果: 软复位成功!");
const QString kAlarmDone = QStringLiteral("完成: 报警清除指令执行完毕!");

} // namespace

class tst_stopwaits : public QObject
{
    Q_OBJECT

    std::unique_ptr<ParamAppRig> r;
    // The database the rows' applications load: the sample's series of their drives alone.
    QTemporaryDir m_database;
    QMap<int, int> m_sim; // device index -> the launcher's drive
    bool m_lossSeen = false;

    DeviceApplication *plugin() const { return r->plugin(); }
    std::shared_ptr<SimDrive> sim(int device) const { return r->launcher->drives().value(m_sim.value(device)); }
    FuncManager *functions(int device) const { return plugin() ? plugin()->getFuncManager(device) : nullptr; }
    int linkState(int device) const
    {
        const QPointer<CommuNode> node = plugin() ? plugin()->getCommuNode(device) : QPointer<CommuNode>();
        return node ? node->getCommuState() : -1;
    }
    int poleState() const
    {
        TaskManager *tasks = plugin() ? plugin()->getTaskManager(kDevice) : nullptr;
        BaseTaskObj *task = tasks ? tasks->getTask(Task_PoleDetection) : nullptr;
        return task ? task->getState(kAxis) : -1;
    }
    ZKServoNode *servoNode(int device) const
    {
        const QPointer<CommuNode> node = plugin()->getCommuNode(device);
        return node ? node->getServoNode() : nullptr;
    }

    // Op-area writes to the axis since frame `from`, as "index=value" (hex).
    QStringList opWrites(int device, int axis, int from) const
    {
        QStringList out;
        for (const SimAccess &a : sim(device)->accessesSince(from))
            if (a.axis == axis && a.write && a.area == RegArea_Op)
                out << QStringLiteral("%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16);
        return out;
    }
    QStringList allOpWrites(int device, int from) const
    {
        QStringList out;
        for (int axis = 0; axis < 2; ++axis)
            out << opWrites(device, axis, from);
        return out;
    }

    // The application with a project over both drives, each online.
    bool startApp()
    {
        r.reset(new ParamAppRig);
        const QString database = m_database.path();
        if (!r->start(2, {}, [database](SimLauncher::Options &o) {
                o.drives = 2;
                o.databaseFolder = database;
            }))
            return false;
        // The project at start holds the first drive found; building online takes both.
        r->dialogs->onExec = [](QDialog *d) {
            auto *w = qobject_cast<ProjectBuiltWindow *>(d);
            if (!w)
                return int(QDialog::Rejected);
            return QTest::qWaitFor([w] { return w->getDeviceInfoMap().size() == 2; }, kWaitMs) ? int(QDialog::Accepted)
                                                                                               : int(QDialog::Rejected);
        };
        plugin()->buildOnlineAction()->trigger();
        r->dialogs->onExec = nullptr;
        if (!QTest::qWaitFor([this] { return plugin()->getDeviceIndexList() == QList<int>{0, 1}; }, kWaitMs))
            return false;
        for (int device : {0, 1}) {
            if (!QTest::qWaitFor([this, device] { return linkState(device) == CommuState_Online; }, kWaitMs))
                return false;
            const QString serial = plugin()->getCommuNode(device)->getServoBaseInfo().serialNumber;
            for (int i = 0; i < r->launcher->drives().size(); ++i)
                if (r->launcher->drives().at(i)->serial() == serial)
                    m_sim.insert(device, i);
        }
        r->dialogs->messages.clear();
        return m_sim.size() == 2 && m_sim.value(0) != m_sim.value(1);
    }

    // Runs the action; what the boxes said is in r->dialogs.
    void act(int action)
    {
        switch (action) {
        case Close:
            plugin()->closeProjectAction()->trigger();
            break;
        case Exit:
            r->app()->mainWindow()->close();
            break;
        case Switch:
            functions(kDevice)->commuSwitchAction()->trigger();
            break;
        case Reset:
            functions(kDevice)->softwareResetAction()->trigger();
            break;
        case AlarmReset:
            functions(kDevice)->alarmResetAction()->trigger();
            break;
        case Loss:
            r->launcher->unplug(m_sim.value(kDevice));
            m_lossSeen = QTest::qWaitFor([this] { return linkState(kDevice) == CommuState_Unable; }, kWaitMs);
            break;
        }
    }

    // After close and exit: the project or the application has gone.
    void verifyGone(int action)
    {
        if (action == Close) {
            QTRY_VERIFY_WITH_TIMEOUT(!plugin()->isClosing(), kWaitMs);
            QVERIFY(plugin()->getDeviceIndexList().isEmpty());
        } else if (action == Exit) {
            QVERIFY(!r->app()->deviceManager());
        }
    }

private slots:
    // Every row starts a whole application, which loads its database; the rows' drives are all
    // of the launcher's default family.
    void initTestCase()
    {
        QVERIFY(m_database.isValid());
        QVERIFY(SimDriveDatabase::stageTwSeries(m_database.path()));
        // Every row closes a whole project: the pause before its records go bears on nothing
        // the rows look at, and a second of it per close would be most of a row.
        DeviceApplication::setCloseDelayMs(100);
        // Nor does the scope's ring, which every project build sets up and a sanitizer fills
        // whole: a small one.
        OscilloscopeModel::setRingPointsLimit(4096);
    }
    void cleanupTestCase()
    {
        DeviceApplication::setCloseDelayMs(DeviceApplication::kCloseDelayMs);
        OscilloscopeModel::setRingPointsLimit(OscilloscopeModel::MaxPointsCap);
    }
    void init()
    {
        m_lossSeen = false;
        if (!TestShard::isFirst() && qstrcmp(QTest::currentTestFunction(), "waits") != 0)
            QSKIP("runs in the first shard");
        // Both drives answering: the stop phase ends well inside; drive 0 silent costs its bound.
        DeviceApplication::setStopBoundMs(DeviceApplication::kStopBoundMs);
        QVERIFY(startApp());
    }
    void cleanup()
    {
        if (r && r->app()->deviceManager()) {
            for (int device : {0, 1}) {
                ZKServoNode *node = plugin()->getCommuNode(device) ? servoNode(device) : nullptr;
                if (!node)
                    continue;
                if (QPointer<DeviceWorkFlow> flow = node->getDeviceWorkFlow()) {
                    flow->requestInterruption();
                    flow->wait(kWaitMs);
                }
                if (QPointer<UpgradeNode> job = node->getUpgradeNode()) {
                    job->requestInterruption();
                    job->wait(kWaitMs);
                }
            }
        }
        r.reset();
        m_sim.clear();
        DeviceApplication::setStopBoundMs(DeviceApplication::kStopBoundMs);
    }

    void waits_data()
    {
        QTest::addColumn<int>("situation");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("silent");
        const char *situations[] = {"result dialog", "reset wait", "firmware download", "motor data write"};
        const char *actions[] = {"关闭工程", "exit", "link switch", "软件复位", "报警复位", "link loss"};
        int row = 0;
        for (int s = ResultDialog; s <= MotorWrite; ++s)
            for (int a = Close; a <= Loss; ++a)
                for (bool silent : {false, true})
                    if (TestShard::takes(row++))
                        QTest::addRow("%s, %s%s", situations[s], actions[a], silent ? ", drive 0 silent" : "")
                            << s << a << silent;
    }

    void waits()
    {
        QFETCH(int, situation);
        QFETCH(int, action);
        QFETCH(bool, silent);
        DialogAnswers &dialogs = *r->dialogs;
        const int simIndex = m_sim.value(kDevice);
        std::shared_ptr<SimDrive> drive = sim(kDevice);
        const auto silence = [this, silent] {
            if (silent)
                sim(0)->setFault(SimFault::NoAnswer);
        };

        switch (situation) {
        case ResultDialog: {
            // The pole detection's result dialog, met by the action while it is open; the user
            // presses Ok afterwards: after the project's second close step deleted the task, after
            // the link was switched on again or the drive came back.
            r->launcher->motions().value(simIndex)->setPoleDetection(300, 7300, 0);
            auto *pole = qobject_cast<MagneticPoleDetecFunc *>(functions(kDevice)->getIFunction(FuncName_Check));
            QVERIFY(pole);
            const int from = drive->frameCount();
            bool acted = false;
            bool afterwards = true;
            const QPointer<TaskManager> tasks = plugin()->getTaskManager(kDevice);
            dialogs.onExec = [&](QDialog *dialog) {
                if (!qobject_cast<PoleAdjustResultWidget *>(dialog) || acted)
                    return int(QDialog::Rejected);
                acted = true;
                silence();
                act(action);
                if (action == Close) {
                    afterwards = QTest::qWaitFor([&] { return !tasks; }, kWaitMs);
                } else if (action == Switch) {
                    functions(kDevice)->commuSwitchAction()->trigger();
                    afterwards = QTest::qWaitFor([this] { return linkState(kDevice) == CommuState_Online; }, kWaitMs);
                } else if (action == Loss) {
                    // A lost link reaches the task manager queued: the task is reset by then.
                    afterwards = m_lossSeen && QTest::qWaitFor([this] { return poleState() == 0; }, kWaitMs);
                    r->launcher->plug(simIndex);
                    afterwards = afterwards && QTest::qWaitFor([this] { return linkState(kDevice) == CommuState_Online; }, kWaitMs);
                }
                return int(QDialog::Accepted);
            };
            // A start command the host could not send within its 100 ms (a loaded machine) is
            // withdrawn unsent and the detection ends in an error box; the user starts it again.
            QPushButton *start = pole->axisFuncs().value(kAxis)->pushButton_start;
            const QString idle = start->text();
            const QString poleError = QStringLiteral("磁极发生错误!");
            int starts = 1;
            start->click();
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             if (!acted && starts < 5 && dialogs.shown().filter(poleError).size() >= starts &&
                                 start->text() == idle && start->isEnabled() && poleState() == 0 &&
                                 !tasks->hasRunningTask()) {
                                 ++starts;
                                 start->click();
                             }
                             return acted;
                         },
                         kWaitMs),
                     qPrintable(dialogs.shown().join(" | ")));
            dialogs.onExec = nullptr;
            QVERIFY(afterwards);
            QCoreApplication::processEvents();
            // The confirmation never reaches the drive: its task was stopped or is gone.
            const QStringList writes = opWrites(kDevice, kAxis, from);
            QVERIFY2(!writes.contains(QStringLiteral("1=7")), qPrintable(writes.join(' ')));
            verifyGone(action);
            // Drive 1 answers in every row: its detection ends with mode 0 whatever drive 0 does.
            if (action == Close || action == Exit || action == Switch || action == Reset)
                QCOMPARE(QString::number(drive->value(kAxis, RegArea_Op, 0), 16), QStringLiteral("0"));
            if (action == AlarmReset)
                QVERIFY2(dialogs.shown().contains(kAlarmDone), qPrintable(dialogs.shown().join(" | ")));
            if (action == Reset)
                QTRY_VERIFY_WITH_TIMEOUT(dialogs.shown().contains(kResetDone), kWaitMs);
            break;
        }
        case ResetWait: {
            // The software reset's wait for the drive to come back, met by the action once the
            // drive has left the link. The drive is away for a while, then back.
            r->launcher->operations().value(simIndex)->setResetTiming(20, action == Loss ? -1 : 1500);
            bool acted = false;
            int openAtAct = 0;
            const QPointer<CommuNode> node = plugin()->getCommuNode(kDevice);
            // The receiver goes with this block: no queued call reaches the lambda afterwards.
            // Disconnected before it goes, so that no call is being queued for it meanwhile (that
            // call's slot object would be left behind).
            QObject receiver;
            QMetaObject::Connection watching;
            watching = connect(node.data(), &CommuNode::signal_commuStateChanged, &receiver, [&](int state) {
                if (acted || state == CommuState_Online)
                    return;
                acted = true;
                openAtAct = ZKapi::ServedWait::openCount();
                silence();
                act(action);
                if (action == Loss) {
                    r->launcher->plug(simIndex);
                }
            }, Qt::QueuedConnection);
            const auto unwatch = qScopeGuard([watching] { disconnect(watching); });
            functions(kDevice)->softwareResetAction()->trigger();
            QVERIFY(acted);
            QCOMPARE(openAtAct, 1); // the reset's own wait
            QCOMPARE(ZKapi::ServedWait::openCount(), 0);
            const QStringList shown = dialogs.shown();
            verifyGone(action);
            switch (action) {
            case Close:
            case Exit:
            case Switch:
                // Ended: no result box, whatever the drive did.
                QVERIFY2(!shown.join('|').contains(QStringLiteral("软复位执行结果")), qPrintable(shown.join(" | ")));
                break;
            case Reset:
            case AlarmReset: {
                const QString what = action == Reset ? QStringLiteral("软件复位") : QStringLiteral("报警复位");
                QVERIFY2(shown.contains(QStringLiteral("警告: 软件复位正在进行，请等待复位结束后再%1。").arg(what)),
                         qPrintable(shown.join(" | ")));
                QVERIFY(!shown.contains(kAlarmDone));
                // The reset itself went on and saw the drive back.
                QCOMPARE(shown.last(), kResetDone);
                break;
            }
            case Loss:
                // A lost link is what the reset waits for: the wait goes on and sees the drive,
                // plugged again, come back.
                QVERIFY2(!shown.isEmpty() && shown.last() == kResetDone, qPrintable(shown.join(" | ")));
                break;
            }
            break;
        }
        case Firmware:
        case MotorWrite: {
            // A transfer held in its restart wait: the drive never drops off.
            r->launcher->bootLoader(simIndex)->setNeverDropOff(true);
            ZKServoNode *node = servoNode(kDevice);
            QPointer<DeviceWorkFlow> flow = node->getDeviceWorkFlow();
            QPointer<UpgradeNode> job = node->getUpgradeNode();
            QVERIFY(flow && job);
            if (situation == Firmware) {
                ZK_DLD::S_StepConfig jump = S_DefaultSteps().JumpBoot;
                flow->setRestartWaits(600000, 600000, 30);
                QVERIFY(flow->setSteps({jump}));
                flow->start();
                const auto jumped = [drive] {
                    for (const SimRequest &q : drive->frameLog())
                        if (q.function == BootFunctionCode && q.subFunCode == BootSub_JumpBoot)
                            return true;
                    return false;
                };
                QTRY_VERIFY_WITH_TIMEOUT(jumped() && flow->isRunning(), kWaitMs);
            } else {
                S_MotorParamFile file;
                QCOMPARE(parseMotorParamImage(file, fixtures::motorImage(true)), QString());
                file.axisMask = 0b11;
                job->setRestartWaits(600000, 600000);
                QVERIFY(job->writeMotorParam(file));
                QTRY_COMPARE_WITH_TIMEOUT(job->getCurrentState(), int(DLDState_JumpBoot), kWaitMs);
            }
            const auto busy = [flow, job, situation] {
                return situation == Firmware ? flow && flow->isRunning() : job && job->isBusy();
            };
            const QString transfer = situation == Firmware ? QStringLiteral("下载固件") : QStringLiteral("写入电机数据");
            const int from = drive->frameCount();
            dialogs.messages.clear();
            // A switch that went ahead would retitle and disable its action while it ran.
            QSignalSpy switchTouched(functions(kDevice)->commuSwitchAction(), &QAction::changed);
            silence();
            act(action);
            const QStringList shown = dialogs.shown();
            if (action == Loss) {
                // The transfer loses its drive; nothing else may be sent or claimed.
                QVERIFY(allOpWrites(kDevice, from).isEmpty());
                QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
                break;
            }
            QString refusal;
            switch (action) {
            case Close:
                refusal = QStringLiteral("警告: 设备 1 正在下载固件或电机数据，下载中断会损坏驱动器数据。\n请等待下载结束后再关闭工程。");
                break;
            case Exit:
                refusal = QStringLiteral("警告: 设备 1 正在下载固件或电机数据，下载中断会损坏驱动器数据。\n请等待下载结束后再关闭软件。");
                break;
            case Switch:
                refusal = QStringLiteral("警告: 设备 1 正在%1，请等待其结束后再切换通信连接。").arg(transfer);
                break;
            case Reset:
                refusal = QStringLiteral("警告: 设备 1 正在%1，请等待其结束后再软件复位。").arg(transfer);
                break;
            case AlarmReset:
                refusal = QStringLiteral("警告: 设备 1 正在%1，请等待其结束后再报警复位。").arg(transfer);
                break;
            }
            QCOMPARE(shown, QStringList{refusal});
            // Refused: nothing went to the drive and the transfer runs on untouched. (The link's
            // state proves nothing here: the restart wait binds and identifies the drive anew
            // every few milliseconds.)
            QCOMPARE(allOpWrites(kDevice, from), QStringList());
            QCOMPARE(switchTouched.count(), 0);
            QVERIFY(busy());
            QVERIFY(r->app()->deviceManager());
            QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
            QVERIFY(!plugin()->isClosing());
            break;
        }
        }
        if (action == Exit && situation != Firmware && situation != MotorWrite)
            QVERIFY(!r->app()->deviceManager());
    }

    // Task starts are refused with the transfer's name while it runs, and so is every register
    // write to that drive (a window's parameter write included); both go again after.
    void commandsDuringTransfer()
    {
        r->launcher->bootLoader(m_sim.value(kDevice))->setNeverDropOff(true);
        QPointer<UpgradeNode> job = servoNode(kDevice)->getUpgradeNode();
        job->setRestartWaits(600000, 600000);
        QVERIFY(job->rebootDevice());
        QTRY_VERIFY_WITH_TIMEOUT(job->isBusy(), kWaitMs);
        TaskManager *tasks = plugin()->getTaskManager(kDevice);
        const int from = sim(kDevice)->frameCount();
        for (int id : {int(Task_Jog), int(Task_MultiTurnClear), int(Task_AlarmReset), int(Task_Rigidity)})
            QCOMPARE(tasks->startTask(kAxis, id),
                     QStringLiteral("驱动器正在重启驱动器（电机数据传输），请等待其结束后再启动任务!"));
        QCOMPARE(allOpWrites(kDevice, from), QStringList());
        const QPointer<CommuNode> node = plugin()->getCommuNode(kDevice);
        RegisterCell *pn = plugin()->getDeviceModel(kDevice)->servoModel->getRegisterCell(kAxis, RegArea_Pn, 0x100);
        QVERIFY(pn);
        const quint32 held = sim(kDevice)->value(kAxis, RegArea_Pn, 0x100);
        const auto pnWrites = [this](int since) {
            int n = 0;
            for (const SimAccess &a : sim(kDevice)->accessesSince(since))
                n += a.write ? 1 : 0;
            return n;
        };
        QVERIFY(!node->WriteRegCellListBlock({{pn, held + 1}}, false, CommuIF::DFPriority_Normal, 500));
        QVERIFY(!node->WriteOneParamBlock(VirtualAddrCell(kAxis, RegArea_Pn, 0x100, 2), int(held + 1),
                                          CommuIF::DFPriority_Normal, 500));
        // The unwaited writes (the console's, the batch transfer's, a list write's groups) send
        // nothing either: no future, as on a closed link.
        const VirtualAddrCell pnAddr(kAxis, RegArea_Pn, 0x100, 2);
        QVERIFY(node->WriteConRegister42(pnAddr, 2, {held + 1}, CommuIF::DFPriority_Normal, 500).isNull());
        QSharedPointer<RegTaskFuture> list = node->WriteRegCellList({{pn, held + 1}}, false, CommuIF::DFPriority_Normal, 500);
        QVERIFY(!list || list->WaitFinished(kWaitMs));
        QCOMPARE(pnWrites(from), 0);
        QCOMPARE(sim(kDevice)->value(kAxis, RegArea_Pn, 0x100), held);
        job->requestInterruption();
        QVERIFY(job->wait(kWaitMs));
        QCOMPARE(tasks->startTask(kAxis, Task_Jog), QString());
        QCOMPARE(tasks->stopTask(kAxis, Task_Jog), QString());
        const int after = sim(kDevice)->frameCount();
        QVERIFY(node->WriteRegCellListBlock({{pn, held}}, false, CommuIF::DFPriority_Normal, 5000));
        QCOMPARE(pnWrites(after), 1);
    }

    // A window's task start on the drive a transfer holds is refused before anything is sent: no
    // frame of the start reaches the drive (the drive's log has no operation register access and
    // no write at all), the window shows the refusal naming the transfer and stays idle.
    void windowStartsDuringTransfer_data()
    {
        QTest::addColumn<int>("starter");
        QTest::newRow("原点搜索") << int(OriginSearch);
        QTest::newRow("机械特性分析") << int(FrequencySweep);
    }
    void windowStartsDuringTransfer()
    {
        QFETCH(int, starter);
        const QString refusal = QStringLiteral("驱动器正在重启驱动器（电机数据传输），请等待其结束后再启动任务!");
        TaskManager *tasks = plugin()->getTaskManager(kDevice);
        ZSearchAxisFunc *search = nullptr;
        SystemAnalysisFunc *analysis = nullptr;
        if (starter == OriginSearch) {
            auto *f = qobject_cast<ZSearchFunc *>(functions(kDevice)->getIFunction(FuncName_Home));
            QVERIFY(f && f->widget());
            search = f->axisFuncs().value(kAxis);
            QVERIFY(search);
        } else {
            analysis = qobject_cast<SystemAnalysisFunc *>(functions(kDevice)->getIFunction(FuncName_MFC));
            QVERIFY(analysis && analysis->widget());
            analysis->comboBox_axisChoose->setCurrentIndex(kAxis);
        }
        r->launcher->bootLoader(m_sim.value(kDevice))->setNeverDropOff(true);
        QPointer<UpgradeNode> job = servoNode(kDevice)->getUpgradeNode();
        job->setRestartWaits(600000, 600000);
        QVERIFY(job->rebootDevice());
        QTRY_VERIFY_WITH_TIMEOUT(job->isBusy(), kWaitMs);
        const int from = sim(kDevice)->frameCount();
        r->dialogs->messages.clear();
        if (search) {
            search->form()->pushButton_mode->click();
            QCOMPARE(r->dialogs->shown(), QStringList{QStringLiteral("任务启动失败: ") + refusal});
            QCOMPARE(tasks->getTask(Task_OriginSearch)->getState(kAxis), 0);
        } else {
            analysis->pushButton_run->click();
            QCOMPARE(r->dialogs->shown(), QStringList{QStringLiteral("Error: ") + refusal});
            auto *sweep = qobject_cast<TABCMDTask *>(tasks->getTask(Task_TableRun));
            QVERIFY(sweep && !sweep->isBusy());
            QCOMPARE(sweep->ownRunAxes(), QList<int>());
        }
        QVERIFY(!tasks->hasRunningTask());
        QVERIFY(job->isBusy());
        QStringList reached;
        for (const SimAccess &a : sim(kDevice)->accessesSince(from)) {
            if (a.write || a.area == RegArea_Op)
                reached << QStringLiteral("%1 a%2 %3:%4").arg(a.write ? "W" : "R").arg(a.axis).arg(a.area).arg(a.index, 0, 16);
        }
        QVERIFY2(reached.isEmpty(), qPrintable(reached.join(QStringLiteral(", "))));
        job->requestInterruption();
        QVERIFY(job->wait(kWaitMs));
    }

    // A window's register write refused by a running transfer shows the refusal naming it, not
    // the window's own failure text; nothing reaches the drive. After the transfer the same
    // write goes through.
    void windowWritesDuringTransfer_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("参数编辑") << int(ParamTable);
        QTest::newRow("console") << int(Console);
        QTest::newRow("gain") << int(Gain);
        QTest::newRow("调谐 inertia") << int(Inertia);
    }
    void windowWritesDuringTransfer()
    {
        QFETCH(int, window);
        const QString refusal = QStringLiteral("驱动器正在重启驱动器（电机数据传输），请等待其结束后再写入参数!");
        DialogAnswers &dialogs = *r->dialogs;
        QList<TransferShown> transfers;
        answerTransfers(dialogs, &transfers);
        // The inertia ratio is Pn 0x103; the other windows write Pn 0x104.
        const int index = window == Inertia ? 0x103 : 0x104;
        RegisterCell *pn = plugin()->getDeviceModel(kDevice)->servoModel->getRegisterCell(kAxis, RegArea_Pn, uint(index));
        QVERIFY(pn);
        const quint32 held = sim(kDevice)->value(kAxis, RegArea_Pn, index);
        const quint32 wanted = held + 1;
        std::unique_ptr<CommuFunc> console;
        // The window's write of the register = `wanted`; what it said, as one text.
        std::function<QString()> write;
        switch (window) {
        case ParamTable: {
            auto *table = qobject_cast<ParamTableFunc *>(functions(kDevice)->getIFunction(FuncName_UserParam));
            QVERIFY(table);
            write = [&, table] {
                pn->setRegRawValue(1, wanted);
                pn->setRegState(1, 6);
                transfers.clear();
                table->slot_writeOper();
                return transfers.isEmpty() ? QString() : transfers.last().lines.join('\n');
            };
            break;
        }
        case Console: {
            // The console is offered at the system user level only: made here for the drive.
            console.reset(new CommuFunc(kDevice, r->app()));
            CommuWin *w = console->form();
            w->checkBox_wrEnable->setChecked(true);
            w->lineEdit_write_axis->setText(QString::number(kAxis));
            w->comboBox_write_area->setCurrentIndex(0);
            w->lineEdit_write_paraIndex->setText(QStringLiteral("104"));
            w->lineEdit_write_dataSize->setText(QStringLiteral("2"));
            w->lineEdit_write_value->setText(QString::number(wanted, 16));
            write = [w] {
                w->textBrowser_write_result->clear();
                w->pushButton_write_sent->click();
                return w->textBrowser_write_result->toPlainText();
            };
            break;
        }
        case Gain: {
            auto *gain = qobject_cast<GainFunc *>(functions(kDevice)->getIFunction(FuncName_GainAdjust));
            QVERIFY(gain);
            Gain2SetFunc *page = gain->parts().at(kAxis)->page();
            // The drive's values are in before the transfer holds it.
            QTRY_VERIFY_WITH_TIMEOUT(page->form()->missing().isEmpty(), kWaitMs);
            write = [&dialogs, page, wanted] {
                page->lineEdit_gainwhenstop->setText(QString::number(wanted));
                dialogs.messages.clear();
                page->pushButton_set->click();
                return dialogs.messages.isEmpty() ? QString() : dialogs.messages.last().text;
            };
            break;
        }
        case Inertia: {
            auto *tuning = qobject_cast<AATFunc *>(functions(kDevice)->getIFunction(FuncName_Tunning));
            QVERIFY(tuning);
            TunningWin *hub = tuning->hubs().value(kAxis);
            QVERIFY(hub);
            write = [&dialogs, hub, wanted] {
                hub->inertiaBox()->setValue(int(wanted));
                dialogs.messages.clear();
                hub->inertiaWriteButton()->click();
                // Written and read back: no box.
                return dialogs.messages.isEmpty() ? QString() : dialogs.messages.last().text;
            };
            break;
        }
        }
        const auto writesSince = [this](int from) {
            int n = 0;
            for (const SimAccess &a : sim(kDevice)->accessesSince(from))
                n += a.write ? 1 : 0;
            return n;
        };

        r->launcher->bootLoader(m_sim.value(kDevice))->setNeverDropOff(true);
        QPointer<UpgradeNode> job = servoNode(kDevice)->getUpgradeNode();
        job->setRestartWaits(600000, 600000);
        QVERIFY(job->rebootDevice());
        QTRY_VERIFY_WITH_TIMEOUT(job->isBusy(), kWaitMs);
        int from = sim(kDevice)->frameCount();
        const QString shown = write();
        QVERIFY2(shown.contains(refusal), qPrintable(shown));
        QCOMPARE(writesSince(from), 0);
        QCOMPARE(sim(kDevice)->value(kAxis, RegArea_Pn, index), held);

        job->requestInterruption();
        QVERIFY(job->wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(linkState(kDevice), int(CommuState_Online), kWaitMs);
        from = sim(kDevice)->frameCount();
        const QString after = write();
        QVERIFY2(!after.contains(refusal), qPrintable(after));
        QVERIFY(writesSince(from) > 0);
        QCOMPARE(sim(kDevice)->value(kAxis, RegArea_Pn, index), wanted);
        dialogs.onExec = nullptr;
    }
};

QTEST_MAIN(tst_stopwaits)
#include "tst_stopwaits.moc"
