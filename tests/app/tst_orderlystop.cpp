// The stop phase of the whole application: every task of the task registry and every drive
// sequence a function runs by itself, started on the simulated drive, then the project closed,
// the application ended, the link switched off or the drive unplugged. What counts is what the
// drive holds afterwards.

#include "app/api/IApplication.h"
#include "device/functions/FuncManager.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/trace/TraceTaskBase.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/operation/JogTasks.h"
#include "app/core/Composition.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimCommissioning.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTableRun.h"
#include "tests/support/SimTaskMotion.h"
#include "tests/support/TestShard.h"

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kAxis = 1;
constexpr int kTraceModeIndex = 6; // operation register of the trace mode (axis 0)

// The function-owned sequences, after the task ids (which are all below 100).
// MotorIdentifyEntered: the identification mode entered, no run started.
enum Sequence { RippleDetection = 101, MotorIdentification, CurrentZeroAdjust, Gantry, MotorIdentifyEntered };

enum Action { Close, Exit, Switch, Loss };

// What meets the stop phase in the rows of everyAxisEnded.
enum EndKind { DriveBack, FirstEndWriteOnly, Slow150, Slow600, TuningSilent };
const char *const kActionNames[] = {"close", "exit", "switch", "loss"};

// A row without work: only the monitor runs.
constexpr int kIdle = -1;

// What the rows wait for comes in well under a second on a plain build; a sanitizer build on a
// busy two-core machine runs many times slower, and waiting longer costs only a failing run.
constexpr int kWaitMs = 60000;
// The bound of the rows with a silent drive, which each wait it out.
constexpr int kSilentBoundMs = 5000;
// The pause between the two close steps in the rows.
constexpr int kCloseDelayMs = 100;
// The points each ring of the scope's project holds in the rows.
constexpr int kRingPoints = 4096;

// The tasks that show their mode again when the drive still holds it after a lost link.
const QList<int> kAdopters{Task_Jog,         Task_CurrentJog,       Task_ProgramJog,   Task_OriginSearch,
                           Task_Rigidity,    Task_AdvTuningNoHost,  Task_AdvTuningHost, Task_OneParamTuning,
                           Task_NotchA,      Task_MFC,              Task_FFT,          Task_VMonitor};

// Where a piece of work leaves its mark on the drive: the mode register, the command register
// and the values each holds while the work runs and after its end sequence (-1: not asserted).
struct Marks
{
    int axis = kAxis;
    int otherAxis = -1; // a second axis the work holds in the same mode (the gantry's other side)
    int modeIndex = 0;
    int commandIndex = 1;
    qint64 runningMode = -1;
    qint64 endCommand = 0;
};

Marks marksOf(int id)
{
    Marks m;
    if (id == RippleDetection) {
        m.runningMode = 0x1212;
        return m;
    }
    if (id == MotorIdentification || id == MotorIdentifyEntered) {
        m.runningMode = 0x1211;
        m.endCommand = 4; // its leave step: servo command again, then mode 0
        return m;
    }
    if (id == Gantry) {
        m.otherAxis = 0;
        m.runningMode = g_DriveTaskMap.value(Task_ProgramJog).cmdCode;
        return m;
    }
    if (id == CurrentZeroAdjust) {
        m.modeIndex = 4;
        m.commandIndex = 5;
        m.runningMode = 0x100F;
        return m;
    }
    const S_DriveTaskInfo row = g_DriveTaskMap.value(id);
    if (id == Task_Monitor) {
        m.commandIndex = -1;
        return m; // no mode at all: the drive's registers stay as they were
    }
    if (id == Task_ContinuousTrace || id == Task_TriggerTrace) {
        m.axis = 0;
        m.modeIndex = kTraceModeIndex;
        m.commandIndex = -1;
        m.runningMode = id == Task_ContinuousTrace ? 0x200A : 0x2000;
        return m;
    }
    if (row.type > 1) {
        m.modeIndex = 4;
        m.commandIndex = 5;
    }
    m.runningMode = row.cmdCode;
    if (id == Task_MultiTurnClear) {
        // A one-shot: its start already ran the whole sequence and leaves the execute command.
        m.runningMode = 0;
        m.endCommand = 1;
    }
    if (id == Task_AlarmReset)
        m.runningMode = 0; // a one-shot that puts mode and command back itself
    if (id == Task_TableRun)
        m.axis = kAxis;
    return m;
}

QString nameOf(int id)
{
    switch (id) {
    case RippleDetection:
        return QStringLiteral("速度脉动检测");
    case MotorIdentification:
    case MotorIdentifyEntered:
        return QStringLiteral("电机参数辨识");
    case CurrentZeroAdjust:
        return QStringLiteral("电流零调");
    case Gantry:
        return g_DriveTaskMap.value(Task_ProgramJog).name; // both sides run the program jog
    default:
        return g_DriveTaskMap.value(id).name;
    }
}

} // namespace

class tst_orderlystop : public QObject
{
    Q_OBJECT

    std::unique_ptr<ParamAppRig> r;
    // The database the rows' applications load: the sample's series of their drives alone.
    QTemporaryDir m_database;
    QList<std::shared_ptr<SimCommissioning>> commissioning;
    // The drive of each device of the project.
    QMap<int, std::shared_ptr<SimDrive>> devices;

    std::shared_ptr<SimDrive> drive(int d = 0) const { return devices.value(d); }
    TaskManager *tasks(int d = 0) const { return r->plugin()->getTaskManager(d); }
    FuncManager *functions(int d = 0) const { return r->plugin()->getFuncManager(d); }
    int linkState(int d = 0) const
    {
        const QPointer<CommuNode> node = r->plugin() ? r->plugin()->getCommuNode(d) : QPointer<CommuNode>();
        return node ? node->getCommuState() : -1;
    }
    quint32 reg(int axis, int index, int d = 0) const { return drive(d)->value(axis, RegArea_Op, index); }

    // Op-area writes to the axis since frame `from`, as "index=value" (hex).
    QStringList opWrites(int axis, int from, int d = 0) const
    {
        QStringList out;
        for (const SimAccess &a : drive(d)->accessesSince(from))
            if (a.axis == axis && a.write && a.area == RegArea_Op)
                out << QStringLiteral("%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16);
        return out;
    }

    // True once the drive answered a read of both mode registers of every axis since frame `from`.
    bool modesReadBack(int from) const
    {
        QSet<int> seen;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (!a.write && a.area == RegArea_Op && (a.index == 0 || a.index == 4))
                seen.insert(a.axis * 8 + a.index);
        return seen.size() == 2 * drive()->axisCount();
    }

    // The application over `drives` simulated drives, each a device of the project.
    bool startApp(int drives = 1)
    {
        r.reset(new ParamAppRig);
        const QString database = m_database.path();
        if (!r->start(2, {}, [drives, database](SimLauncher::Options &o) {
                o.drives = drives;
                o.databaseFolder = database;
            }))
            return false;
        for (int i = 0; i < drives; ++i) {
            const std::shared_ptr<SimDrive> d = r->launcher->drives().value(i);
            commissioning << std::make_shared<SimCommissioning>(*d);
            d->addBehaviour(commissioning.last());
            commissioning.last()->setIdentification(1000000); // still running when the test acts
            r->launcher->ripples().value(i)->setPollsUntilEnd(-1);
        }
        // The automatic project took one drive; the online build takes them all.
        DeviceApplication *p = r->plugin();
        if (drives > 1) {
            p->closeProjectStep1();
            p->closeProjectStep2();
            // A closed link comes back as a new driver.
            if (!waitFor([p, drives] { return p->servoMaster()->getServoBaseInfoHash().size() == drives; }))
                return false;
            r->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
            p->builtProjectOnline();
            r->dialogs->onExec = nullptr;
        }
        for (int d = 0; d < drives; ++d) {
            if (!waitFor([this, d] { return linkState(d) == CommuState_Online; }))
                return false;
            const QString serial = p->getCommuNode(d)->getServoBaseInfo().serialNumber;
            for (const std::shared_ptr<SimDrive> &sim : r->launcher->drives())
                if (sim->serial() == serial)
                    devices.insert(d, sim);
        }
        return devices.size() == drives;
    }
    void stopApp()
    {
        r.reset();
        commissioning.clear();
        devices.clear();
    }

    // Starts the work of the row on device d; true once the drive holds its mode.
    bool startWork(int id, int d = 0)
    {
        const Marks m = marksOf(id);
        auto reg = [this, d](int axis, int index) { return this->reg(axis, index, d); };
        auto functions = [this, d] { return this->functions(d); };
        auto tasks = [this, d] { return this->tasks(d); };
        switch (id) {
        case RippleDetection: {
            auto *f = qobject_cast<ReduceRippleFunc *>(functions()->getIFunction(FuncName_Ripple));
            if (!f)
                return false;
            f->axisFuncs().value(kAxis)->pushButton_posReduceStart->click();
            break;
        }
        case MotorIdentification:
        case MotorIdentifyEntered: {
            auto *f = qobject_cast<MotorIdentifyFunc *>(functions()->getIFunction(FuncName_MotorIdentify));
            MotorIdentifyAxisFunc *p = f ? f->axisFuncs().value(kAxis) : nullptr;
            if (!p)
                return false;
            p->pushButton_ServoSwitch->click();
            if (id == MotorIdentifyEntered)
                return p->entered();
            p->pushButton_Start->click();
            if (p->pendingRuns() != 1)
                return false;
            break;
        }
        case CurrentZeroAdjust: {
            auto *f = qobject_cast<CurAdjFunc *>(functions()->getIFunction(FuncName_CurAdj));
            CurAdjAxisFunc *p = f ? f->axisFuncs().value(kAxis) : nullptr;
            if (!p)
                return false;
            p->pushButton_manual->click();
            if (!p->entered())
                return false;
            break;
        }
        case Gantry: {
            auto *f = qobject_cast<MutiAxisSynFunc *>(functions()->getIFunction(FuncName_MultiAxisPJog));
            if (!f)
                return false;
            for (int axis : {0, 1})
                drive(d)->setValue(axis, RegArea_Pn, 0x680, 0x0001); // axis B jogs, A follows
            f->pushButton_pjogOn->click();
            // The window reads the drive before it starts: a jog axis that changed there is shown
            // first, and the user starts again on the new axis.
            const QStringList shown = r->dialogs->shown();
            if (!shown.isEmpty() && shown.last().contains(QStringLiteral("龙门JOG轴已变为")))
                f->pushButton_pjogOn->click();
            if (f->jogAxis() != kAxis || !waitFor([reg, m] { return reg(m.otherAxis, m.modeIndex) == quint32(m.runningMode); }))
                return false;
            break;
        }
        case Task_Monitor:
            return waitFor([tasks] { return tasks()->getThreadStates().watch.running; });
        case Task_ContinuousTrace:
        case Task_TriggerTrace: {
            auto *trace = qobject_cast<TraceTaskBase *>(tasks()->getTask(id));
            if (!trace)
                return false;
            S_TraceSetting s;
            s.TrcChNum = 2;
            s.DataLength = 1;
            s.TrcBuffSize = 0x1000;
            s.SampTime = 625;
            s.SampMultiple = 8;
            s.MaxTrcBuffSize = 4096;
            for (int i = 0; i < 16; ++i) {
                s.ValChIndex[i] = qint16(0x10 + i);
                s.IoChIndex[i] = qint16(i);
            }
            trace->slot_setTraceSetting(s);
            const QString refused = tasks()->startTask(-1, id);
            if (!refused.isEmpty()) {
                qWarning() << "trace start refused:" << refused;
                return false;
            }
            break;
        }
        case Task_TableRun: {
            auto *sweep = qobject_cast<TABCMDTask *>(tasks()->getTask(id));
            if (!sweep)
                return false;
            S_SweepSetting s;
            s.axis = kAxis;
            s.dataLen = 4096;
            s.sampMultiple = 100; // a long table: still playing when the test acts
            if (!sweep->setSweepConfig(s).isEmpty() || !sweep->startRun(kAxis).isEmpty())
                return false;
            break;
        }
        default: {
            const QString refused = tasks()->startTask(kAxis, id);
            if (!refused.isEmpty()) {
                qWarning() << "start refused:" << refused;
                return false;
            }
            // A jog holds a direction, as the first probe of the fault did.
            if (id == Task_Jog) {
                auto *jog = qobject_cast<JogTask *>(tasks()->getTask(id));
                if (!waitFor([jog] { return jog->getState(kAxis) == 2; }))
                    return false;
                jog->slot_jogSwitch_Direction(kAxis, true, true);
                if (!waitFor([reg] { return reg(kAxis, 1) == 2; }))
                    return false;
            }
            break;
        }
        }
        if (m.runningMode < 0)
            return true;
        return waitFor([reg, m] { return reg(m.axis, m.modeIndex) == quint32(m.runningMode); });
    }

    template <class Pred> static bool waitFor(Pred pred, int ms = kWaitMs) { return QTest::qWaitFor(pred, ms); }

    bool anyWorkRunning(int d = 0) const
    {
        return tasks(d)->hasRunningTask(nullptr) || !functions(d)->runningWork().isEmpty();
    }

    // The drive of device d shows the end of the work: mode 0 and the command the end leaves.
    bool ended(int id, int d) const
    {
        if (id == kIdle) {
            for (int axis = 0; axis < drive(d)->axisCount(); ++axis)
                if (reg(axis, 0, d) != 0 || reg(axis, 1, d) != 0)
                    return false;
            return true;
        }
        const Marks m = marksOf(id);
        return reg(m.axis, m.modeIndex, d) == 0
            && (m.commandIndex < 0 || m.endCommand < 0 || reg(m.axis, m.commandIndex, d) == quint32(m.endCommand));
    }

    // The project closed (its question answered) or the application ended, with the stop phase
    // run whole.
    void closeOrExit(int action, const QPointer<DeviceApplication> &plugin)
    {
        if (action == Close) {
            plugin->closeProjectAction()->trigger();
            QVERIFY2(r->dialogs->messages.size() == 1, qPrintable(r->dialogs->shown().join(" | ")));
            QTRY_VERIFY_WITH_TIMEOUT(!plugin->isClosing(), kWaitMs);
            return;
        }
        QPointer<QMainWindow> window = r->app()->mainWindow();
        window->close();
        QVERIFY(!plugin);
    }

private slots:
    // The rows show what reaches the drive in the stop phase, so they give it the time a slow
    // build needs; `unansweredStopEndsAtTheBound` shows the product's bound.
    void initTestCase()
    {
        DeviceApplication::setStopBoundMs(kWaitMs);
        // Every row closes a whole project: the pause before its records go bears on nothing
        // the rows look at, and a second of it per close would be most of a row.
        DeviceApplication::setCloseDelayMs(kCloseDelayMs);
        // Nor does the scope's ring, which every project build sets up and a sanitizer fills
        // whole: a small one.
        OscilloscopeModel::setRingPointsLimit(kRingPoints);
        // Every row starts a whole application, which loads its database; the rows' drives are
        // all of the launcher's default family.
        QVERIFY(m_database.isValid());
        QVERIFY(SimDriveDatabase::stageTwSeries(m_database.path()));
    }
    void init()
    {
        const char *name = QTest::currentTestFunction();
        const bool twoDriveTable = qstrcmp(name, "twoDrives") == 0 || qstrcmp(name, "everyAxisEnded") == 0
                                   || qstrcmp(name, "driveBackEndsFunctionModes") == 0;
        const bool table = qstrcmp(name, "stopPhase") == 0 || qstrcmp(name, "lostAnswer") == 0 || twoDriveTable;
        if (!TestShard::isFirst() && !table)
            QSKIP("runs in the first shard");
        QVERIFY(startApp(twoDriveTable ? 2 : 1));
    }
    void cleanup()
    {
        stopApp();
        DeviceApplication::setStopBoundMs(kWaitMs);
    }
    void cleanupTestCase()
    {
        DeviceApplication::setStopBoundMs(DeviceApplication::kStopBoundMs);
        DeviceApplication::setCloseDelayMs(DeviceApplication::kCloseDelayMs);
        OscilloscopeModel::setRingPointsLimit(OscilloscopeModel::MaxPointsCap);
    }

    // The launcher's index of the drive of device d.
    int launcherIndex(int d) const { return drive(d) == r->launcher->drives().value(0) ? 0 : 1; }

    // A speed jog on the axis of device d holding the forward direction.
    bool startJog(int d, int axis)
    {
        if (!tasks(d)->startTask(axis, Task_Jog).isEmpty())
            return false;
        auto *jog = qobject_cast<JogTask *>(tasks(d)->getTask(Task_Jog));
        if (!waitFor([jog, axis] { return jog->getState(axis) == 2; }))
            return false;
        jog->slot_jogSwitch_Direction(axis, true, true);
        return waitFor([this, d, axis] { return reg(axis, 1, d) == 2; });
    }

    // The channels (mode register index, 0 or 4) each axis of device d holds a mode on now.
    QList<QPair<int, int>> heldChannels(int d) const
    {
        QList<QPair<int, int>> held;
        for (int axis = 0; axis < drive(d)->axisCount(); ++axis)
            for (int mode : {0, 4})
                if (reg(axis, mode, d) != 0)
                    held.append({axis, mode});
        return held;
    }

    // Empty when, since frame `from`, each channel's command register got 0 and after that its
    // mode register 0, and the drive holds 0 in both; otherwise what is missing.
    QString endedSince(int d, int from, const QList<QPair<int, int>> &channels) const
    {
        QStringList missing;
        const QList<SimAccess> accesses = drive(d)->accessesSince(from);
        for (const auto &c : channels) {
            const int axis = c.first, mode = c.second, command = c.second + 1;
            int commandAt = -1, modeAt = -1;
            for (int i = 0; i < accesses.size(); ++i) {
                const SimAccess &a = accesses.at(i);
                if (!a.write || a.area != RegArea_Op || a.axis != axis || a.value != 0)
                    continue;
                if (a.index == command && commandAt < 0)
                    commandAt = i;
                if (a.index == mode && commandAt >= 0)
                    modeAt = i;
            }
            if (commandAt < 0 || modeAt < 0 || reg(axis, mode, d) != 0 || reg(axis, command, d) != 0)
                missing << QStringLiteral("device %1 axis %2: %3=%4 %5=%6 (command 0 %7, then mode 0 %8)")
                               .arg(d)
                               .arg(axis)
                               .arg(mode)
                               .arg(reg(axis, mode, d), 0, 16)
                               .arg(command)
                               .arg(reg(axis, command, d), 0, 16)
                               .arg(commandAt >= 0 ? "sent" : "missing", modeAt >= 0 ? "sent" : "missing");
        }
        return missing.join(QStringLiteral("; "));
    }

    // The frames since `from` that wrote 0 to operation registers, each as its "axis:index" list.
    QList<QStringList> zeroWriteFrames(int d, int from) const
    {
        QList<QStringList> frames;
        const QList<SimRequest> log = drive(d)->frameLog();
        for (int i = from; i < log.size(); ++i) {
            const SimRequest &q = log.at(i);
            if (q.function != 0x42 || q.values.isEmpty())
                continue;
            QStringList regs;
            for (int k = 0; k < q.busAddrs.size(); ++k) {
                quint8 axis = 0;
                uint area = 0;
                int index = 0;
                if (DecodeVirtualAddr(q.busAddrs.at(k), axis, area, index) && area == RegArea_Op
                    && q.values.value(k, 1) == 0)
                    regs << QStringLiteral("%1:%2").arg(axis).arg(index);
            }
            if (!regs.isEmpty())
                frames << regs;
        }
        return frames;
    }

    // The items of the stop phase's error lines ("设备 1: 轴 0 - 点动: ...").
    static QStringList phaseItems(const QStringList &errors)
    {
        const QString head = QStringLiteral("停止阶段超时，以下任务未结束: ");
        QStringList items;
        for (const QString &e : errors)
            if (e.startsWith(head))
                items << e.mid(head.size()).split(QStringLiteral("; "));
        return items;
    }

    // A drive that stops answering in the middle of the stop phase: the phase ends at its bound,
    // names what did not end in the event log as an error, and the project still closes.
    void unansweredStopEndsAtTheBound()
    {
        DeviceApplication::setStopBoundMs(DeviceApplication::kStopBoundMs);
        QVERIFY(startWork(Task_Jog));
        QSignalSpy log(r->plugin(), &DeviceApplication::signal_addLogMsg);
        drive()->setFault(SimFault::NoAnswer);
        r->plugin()->closeProjectAction()->trigger();
        QCOMPARE(r->dialogs->messages.size(), 1);
        QStringList errors;
        for (const QList<QVariant> &args : qAsConst(log))
            if (args.value(2).toBool())
                errors << args.value(1).toString();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("停止阶段超时")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(QStringLiteral("设备 0")) && errors.first().contains(QStringLiteral("未得到驱动器应答")),
                 qPrintable(errors.first()));
        QTRY_VERIFY_WITH_TIMEOUT(!r->plugin()->isClosing(), kWaitMs);
        QVERIFY(r->plugin()->getDeviceIndexList().isEmpty());
    }

    // A motor data job holds the drive: close and exit are refused with a message and the
    // project stays; once the job ended, both go ahead.
    void downloadIsNotCut()
    {
        QPointer<UpgradeNode> job = r->commu()->getServoNode()->getUpgradeNode();
        QVERIFY(job);
        // A restart job whose drive never drops off: it waits on the link until interrupted.
        r->launcher->bootLoader(0)->setNeverDropOff(true);
        job->setRestartWaits(600000, 600000);
        QVERIFY(job->rebootDevice());
        QTRY_COMPARE(job->getCurrentState(), int(DLDState_Reboot));
        DialogAnswers &dialogs = *r->dialogs;
        const QString refusal = QStringLiteral("警告: 设备 0 正在下载固件或电机数据，下载中断会损坏驱动器数据。\n请等待下载结束后再%1。");
        dialogs.messages.clear();
        r->plugin()->closeProjectAction()->trigger();
        QCOMPARE(dialogs.shown(), QStringList{refusal.arg(QStringLiteral("关闭工程"))});
        QVERIFY(!r->plugin()->isClosing());
        QCOMPARE(linkState(), int(CommuState_Online));
        dialogs.messages.clear();
        QVERIFY(!r->app()->mainWindow()->close());
        QCOMPARE(dialogs.shown(), QStringList{refusal.arg(QStringLiteral("关闭软件"))});
        QVERIFY(r->app()->deviceManager());
        QCOMPARE(linkState(), int(CommuState_Online));

        job->requestInterruption();
        QVERIFY(job->wait(kWaitMs));
        QVERIFY(!job->isBusy());
        dialogs.messages.clear();
        r->plugin()->closeProjectAction()->trigger();
        QCOMPARE(dialogs.messages.size(), 1); // the close question itself
        QTRY_VERIFY_WITH_TIMEOUT(!r->plugin()->isClosing(), kWaitMs);
        QVERIFY(r->plugin()->getDeviceIndexList().isEmpty());
    }

    // A speed jog whose start the stop phase meets: started just before the close (the drive
    // not yet reporting the servo on), or asked for while the phase runs. Either way the drive
    // ends with mode 0 and command 0, and a start in the phase is refused without a write.
    void startMetByStop_data()
    {
        QTest::addColumn<bool>("duringPhase");
        QTest::newRow("started just before") << false;
        QTest::newRow("asked for in the phase") << true;
    }
    void startMetByStop()
    {
        QFETCH(bool, duringPhase);
        constexpr int kOther = 0;
        QString refusal;
        int framesAtRefusal = -1;
        QTimer tick;
        if (duringPhase) {
            // A long end sequence on axis 1 keeps the phase running while the GUI serves events.
            QVERIFY(startWork(RippleDetection));
            const QPointer<DeviceApplication> plugin = r->plugin();
            tick.setInterval(1);
            connect(&tick, &QTimer::timeout, this, [&, plugin] {
                if (!plugin || !plugin->isStopping() || framesAtRefusal >= 0)
                    return;
                framesAtRefusal = drive()->frameCount();
                refusal = tasks()->startTask(kOther, Task_Jog);
            });
            tick.start();
        } else {
            QCOMPARE(tasks()->startTask(kOther, Task_Jog), QString());
            QCOMPARE(reg(kOther, 1), 4u);
        }
        functions()->commuSwitchAction()->trigger();
        QCOMPARE(linkState(), int(CommuState_Enable));
        if (duringPhase) {
            QCOMPARE(refusal, QStringLiteral("设备正在停止任务，不可启动任务!"));
            QCOMPARE(opWrites(kOther, framesAtRefusal), QStringList());
        } else {
            QCOMPARE(opWrites(kOther, 0).mid(opWrites(kOther, 0).size() - 2), (QStringList{"1=0", "0=0"}));
        }
        QCOMPARE(reg(kOther, 0), 0u);
        QCOMPARE(reg(kOther, 1), 0u);
        // After the phase the device takes starts again once its link is back.
        functions()->commuSwitchAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), kWaitMs);
        QCOMPARE(tasks()->startTask(kOther, Task_Jog), QString());
        QTRY_COMPARE_WITH_TIMEOUT(reg(kOther, 0), quint32(JogTask::kMode), kWaitMs);
    }

    void stopPhase_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("action");
        TaskRegistry registry;
        Composition::registerTaskFamilies(registry);
        QList<int> ids = registry.taskIds();
        ids << RippleDetection << MotorIdentification << CurrentZeroAdjust << Gantry;
        // Actions outside, so that every shard gets a share of each (a loss row takes longest).
        int row = 0;
        for (int a = Close; a <= Loss; ++a) {
            for (int id : qAsConst(ids))
                if (TestShard::takes(row++))
                    QTest::addRow("%s %d %s", kActionNames[a], id, id == Gantry ? "龙门同步" : qPrintable(nameOf(id))) << id << a;
        }
    }

    void stopPhase()
    {
        QFETCH(int, id);
        QFETCH(int, action);
        const Marks m = marksOf(id);
        QVERIFY(startWork(id));
        if (id != Task_Monitor)
            QVERIFY2(anyWorkRunning(), "the work does not count as running");
        DialogAnswers &dialogs = *r->dialogs;
        dialogs.messages.clear();
        QSignalSpy log(r->plugin(), &DeviceApplication::signal_addLogMsg);

        switch (action) {
        case Close: {
            r->plugin()->closeProjectAction()->trigger();
            QVERIFY2(dialogs.messages.size() == 1, qPrintable(dialogs.shown().join(" | ")));
            // The question names what runs.
            if (id != Task_Monitor)
                QVERIFY2(dialogs.messages.first().text.contains(nameOf(id)), qPrintable(dialogs.messages.first().text));
            QVERIFY(r->plugin()->isClosing());
            // The first step has stopped the work, closed the windows, then the links.
            QVERIFY(!r->plugin()->getFuncManager(0));
            QCOMPARE(linkState(), int(CommuState_Enable));
            QTRY_VERIFY_WITH_TIMEOUT(!r->plugin()->isClosing(), kWaitMs);
            break;
        }
        case Exit: {
            QPointer<QMainWindow> window = r->app()->mainWindow();
            window->close();
            if (id != Task_Monitor) {
                QCOMPARE(dialogs.messages.size(), 1);
                QVERIFY2(dialogs.messages.first().text.contains(nameOf(id)), qPrintable(dialogs.messages.first().text));
            }
            // The exit routine has deleted the device plug-in: every link is closed.
            QVERIFY(!r->app()->deviceManager());
            break;
        }
        case Switch: {
            functions()->commuSwitchAction()->trigger();
            QCOMPARE(linkState(), int(CommuState_Enable));
            // Ended: each channel counts free once its thread's end was handled.
            QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(), kWaitMs);
            break;
        }
        case Loss: {
            const quint32 mode = reg(m.axis, m.modeIndex);
            const int taskAxis = m.modeIndex == kTraceModeIndex ? -1 : kAxis;
            r->launcher->unplug(0);
            QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Unable), kWaitMs);
            // Ended at once without a write: channel free, idle, the drive keeps what it had.
            QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(), kWaitMs);
            if (id < 100 && id != Task_Monitor)
                QCOMPARE(tasks()->getTask(id)->getState(taskAxis), 0);
            if (id == Gantry) {
                for (int axis : {m.axis, m.otherAxis})
                    QCOMPARE(tasks()->getTask(Task_ProgramJog)->getState(axis), 0);
                // A lost link is no failed mode entry.
                QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.shown().join(QStringLiteral(" | "))));
            }
            QCOMPARE(reg(m.axis, m.modeIndex), mode);
            // Back: no stop write goes out by itself, and a mode this tool set shows again (the
            // task takes it over) with a stop that ends it.
            const int back = drive()->frameCount();
            r->launcher->plug(0);
            QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), kWaitMs);
            // The link-up handling has read every axis's modes back.
            QTRY_VERIFY_WITH_TIMEOUT(modesReadBack(back), kWaitMs);
            QCoreApplication::processEvents();
            QCOMPARE(opWrites(m.axis, back), QStringList());
            QCOMPARE(reg(m.axis, m.modeIndex), mode);
            if (m.otherAxis >= 0) {
                QCOMPARE(opWrites(m.otherAxis, back), QStringList());
                QCOMPARE(reg(m.otherAxis, m.modeIndex), mode);
            }
            if (kAdopters.contains(id) || id == Gantry) {
                BaseTaskObj *task = tasks()->getTask(id == Gantry ? Task_ProgramJog : id);
                for (int axis : {m.axis, m.otherAxis}) {
                    if (axis < 0)
                        continue;
                    QTRY_VERIFY_WITH_TIMEOUT(task->getState(axis) > 0, kWaitMs);
                    QCOMPARE(task->stopTask(axis), QString());
                    QTRY_COMPARE_WITH_TIMEOUT(reg(axis, m.modeIndex), 0u, kWaitMs);
                }
            }
            return;
        }
        }
        // Every end write was answered in the stop phase: nothing is reported unfinished.
        for (const QList<QVariant> &args : qAsConst(log))
            QVERIFY2(!args.value(2).toBool(), qPrintable(args.value(1).toString()));
        // The end sequence reached the drive before its link went down.
        for (int axis : {m.axis, m.otherAxis}) {
            if (axis < 0)
                continue;
            if (m.runningMode >= 0 || id == Task_MultiTurnClear || id == Task_AlarmReset)
                QCOMPARE(QString::number(reg(axis, m.modeIndex), 16), QStringLiteral("0"));
            if (m.commandIndex >= 0 && m.endCommand >= 0)
                QCOMPARE(reg(axis, m.commandIndex), quint32(m.endCommand));
        }
    }

    // The drive loses the answer of one frame (a USB glitch): a write of the work's run step
    // or a read; 100 ms to 4.5 s later the project is closed, the application ended, the link
    // switched off or the work stopped with its stop. From the frame log: every axis that held
    // the work's mode got command 0 and then mode 0, and nothing of the work followed them.
    void lostAnswer_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("writeLost");
        QTest::addColumn<int>("action"); // Loss stands for the work's own stop
        QTest::addColumn<int>("afterMs");
        struct Row
        {
            int id;
            bool writeLost;
            int action;
            int afterMs;
        };
        QList<Row> rows;
        // A direction write's answer lost, then close, exit or the link switch.
        for (int a = Close; a <= Switch; ++a)
            for (int ms : {100, 1000, 3000})
                rows.append({Task_Jog, true, a, ms});
        // A read's answer lost: the end frames must not overtake the queued direction writes.
        rows.append({Task_Jog, false, Close, 4500});
        rows.append({Task_Jog, false, Exit, 1000});
        rows.append({Task_Jog, false, Switch, 100});
        rows.append({Task_Jog, false, Loss, 1000});
        rows.append({Task_Jog, true, Loss, 4500});
        rows.append({Task_CurrentJog, false, Close, 1000});
        rows.append({Task_CurrentJog, true, Switch, 4500});
        rows.append({Task_CurrentJog, false, Loss, 100});
        rows.append({Task_ProgramJog, false, Exit, 100});
        rows.append({Task_ProgramJog, false, Loss, 1000});
        rows.append({Task_OneParamTuning, false, Close, 100});
        rows.append({Task_OneParamTuning, false, Switch, 1000});
        rows.append({Task_OneParamTuning, false, Loss, 4500});
        const char *const actions[] = {"close", "exit", "switch", "stop"};
        int row = 0;
        for (const Row &x : qAsConst(rows))
            if (TestShard::takes(row++))
                QTest::addRow("%s %s lost, %s %d ms later", qPrintable(nameOf(x.id)), x.writeLost ? "write" : "read",
                              actions[x.action], x.afterMs)
                    << x.id << x.writeLost << x.action << x.afterMs;
    }

    void lostAnswer()
    {
        QFETCH(int, id);
        QFETCH(bool, writeLost);
        QFETCH(int, action);
        QFETCH(int, afterMs);
        DeviceApplication::setStopBoundMs(DeviceApplication::kStopBoundMs);
        // The jogs on both axes, each holding the forward direction; the others on one axis.
        QList<int> axes{kAxis};
        if (id == Task_Jog) {
            axes = {0, 1};
            for (int axis : axes)
                QVERIFY(startJog(0, axis));
        } else if (id == Task_CurrentJog) {
            axes = {0, 1};
            auto *jog = qobject_cast<CJogTask *>(tasks()->getTask(id));
            for (int axis : axes) {
                QCOMPARE(tasks()->startTask(axis, id), QString());
                QVERIFY(waitFor([jog, axis] { return jog->getState(axis) == 2; }));
                jog->pushCommand(axis, 0);
                QVERIFY(waitFor([this, axis] { return reg(axis, 1) == 2; }));
            }
        } else {
            QVERIFY(startWork(id));
        }
        const QList<QPair<int, int>> channels = heldChannels(0);
        QVERIFY(!channels.isEmpty());
        QList<int> taskAxes;
        for (const auto &c : channels)
            taskAxes << c.first;

        // One answer lost: the first run-step write (a nonzero operation write) or read after now.
        const SimFaultOff off{drive().get()};
        auto lostAt = std::make_shared<std::atomic<qint64>>(-1);
        QElapsedTimer clock;
        clock.start();
        drive()->setFaultFilter([lostAt, writeLost, clock](const SimRequest &q) {
            if (lostAt->load() >= 0 || q.function != 0x42)
                return false;
            if (writeLost) {
                bool nonzero = false;
                for (quint32 v : q.values)
                    nonzero = nonzero || v != 0;
                if (!nonzero)
                    return false;
            } else if (!q.values.isEmpty()) {
                return false;
            }
            lostAt->store(clock.elapsed());
            return true;
        });
        drive()->setFault(SimFault::NoAnswer, 1);
        QVERIFY(waitFor([lostAt] { return lostAt->load() >= 0; }));
        const int from = drive()->frameCount();
        // The action comes the row's time after the loss (a scenario time, not a wait for work).
        QTest::qWait(int(qMax<qint64>(0, lostAt->load() + afterMs - clock.elapsed())));
        const QPointer<DeviceApplication> plugin = r->plugin();
        QSignalSpy log(plugin.data(), &DeviceApplication::signal_addLogMsg);
        int stopFrom = -1;
        switch (action) {
        case Close:
            plugin->closeProjectAction()->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!plugin->isClosing(), kWaitMs);
            break;
        case Exit:
            r->app()->mainWindow()->close();
            QVERIFY(!plugin);
            break;
        case Switch:
            functions()->commuSwitchAction()->trigger();
            QCOMPARE(linkState(), int(CommuState_Enable));
            break;
        case Loss: {
            stopFrom = drive()->frameCount();
            for (int axis : qAsConst(taskAxes))
                QCOMPARE(tasks()->stopTask(axis, id), QString());
            // Whatever the link held queued before the stop has gone once a read queued after
            // it is answered.
            QVERIFY(r->plugin()->getCommuNode(0)->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr,
                                                                   CommuIF::DFPriority_Low, 20000));
            break;
        }
        }
        QStringList errors;
        for (const QList<QVariant> &args : qAsConst(log))
            if (args.value(2).toBool())
                errors << args.value(1).toString();
        // Every axis: command 0, then mode 0, both held at the end.
        const QString missing = endedSince(0, from, channels);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + " | " + errors.join(" | ")));
        // Nothing of the work after its end: no operation write other than 0 to the axis once
        // its mode register got 0.
        const QList<SimAccess> accesses = drive()->accessesSince(from);
        for (const auto &c : channels) {
            int endAt = -1;
            for (int i = 0; i < accesses.size(); ++i) {
                const SimAccess &a = accesses.at(i);
                if (a.write && a.area == RegArea_Op && a.axis == c.first && a.index == c.second && a.value == 0)
                    endAt = endAt < 0 ? i : endAt;
            }
            QVERIFY(endAt >= 0);
            for (int i = endAt + 1; i < accesses.size(); ++i) {
                const SimAccess &a = accesses.at(i);
                QVERIFY2(!(a.write && a.axis == c.first && a.area == RegArea_Op && a.value != 0),
                         qPrintable(QStringLiteral("axis %1: %2=%3 after the end").arg(a.axis).arg(a.index, 0, 16).arg(a.value, 0, 16)));
            }
        }
        // The stop of the first axis withdrew what its work had queued while the lost answer
        // held the link: none of its commands reaches the drive after the stop was asked for.
        // (The link is free again when the next axis stops.)
        if (stopFrom >= 0) {
            for (const SimAccess &a : drive()->accessesSince(stopFrom))
                for (const auto &c : channels)
                    QVERIFY2(!(a.write && a.area == RegArea_Op && a.axis == c.first && c.first == taskAxes.first()
                               && (a.index == c.second || a.index == c.second + 1) && a.value != 0),
                             qPrintable(QStringLiteral("axis %1: %2=%3 after the stop").arg(a.axis).arg(a.index, 0, 16).arg(a.value, 0, 16)));
        }
        // The drive heard every end frame: the phase names nothing.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    }

    // Two drives, two axes each, jogging (in one row one-parameter tuning on axis 1), and a
    // close, exit or link switch that meets one of: drive 1 unplugged before and plugged back
    // in the phase; drive 1 answering only its first end write; drive 1 answering 150 or
    // 600 ms late; drive 0 silent while the tuning's run step waits on it. From the frame logs:
    // every axis of every drive that can hear got command 0 and then mode 0; from the phase's
    // own report: it ended within its bound, naming only what the drive left unconfirmed.
    void everyAxisEnded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("action");
        const char *const kinds[] = {"drive 1 back in the phase", "drive 1 answers its first end write only",
                                     "drive 1 150 ms late", "drive 1 600 ms late", "tuning on silent drive 0"};
        int row = 0;
        for (int a = Close; a <= Switch; ++a) {
            for (int k = DriveBack; k <= TuningSilent; ++k)
                if (TestShard::takes(row++))
                    QTest::addRow("%s %s", kActionNames[a], kinds[k]) << k << a;
        }
    }

    void everyAxisEnded()
    {
        QFETCH(int, kind);
        QFETCH(int, action);
        const QList<int> both{0, 1};
        for (int d : both) {
            if (kind == TuningSilent)
                QVERIFY(startWork(Task_OneParamTuning, d));
            // The silent drive of the tuning row runs the tuning alone: nothing queues before
            // its run step's read.
            const QList<int> jogs = kind != TuningSilent ? QList<int>{0, 1} : d == 1 ? QList<int>{0} : QList<int>{};
            for (int axis : jogs)
                QVERIFY2(startJog(d, axis), qPrintable(QStringLiteral("device %1 axis %2").arg(d).arg(axis)));
        }
        QMap<int, QList<QPair<int, int>>> channels;
        for (int d : both)
            channels[d] = heldChannels(d);
        QCOMPARE(channels.value(1).size(), 2);
        if (kind == TuningSilent) {
            // Nor the monitor's reads: a read queued behind its last ones comes back once the
            // link has sent them all.
            tasks(0)->switchWatchThread(false);
            QVERIFY(r->plugin()->getCommuNode(0)->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr,
                                                                   CommuIF::DFPriority_Low, 5000));
        }
        DialogAnswers &dialogs = *r->dialogs;
        dialogs.messages.clear();
        const QPointer<DeviceApplication> plugin = r->plugin();
        QSignalSpy log(plugin.data(), &DeviceApplication::signal_addLogMsg);

        DeviceApplication::setStopBoundMs(kind == DriveBack       ? kWaitMs
                                          : kind == TuningSilent ? DeviceApplication::kStopBoundMs
                                                                 : kSilentBoundMs);
        QList<int> framesBefore;
        for (int d : both)
            framesBefore << drive(d)->frameCount();
        // Drive 1 back in the phase: its frames from the plug on.
        int framesAtPlug = -1;
        bool held = false;
        const auto releaseHeld = [&] {
            if (held)
                drive(0)->releaseHeldAnswers();
            held = false;
        };
        if (kind == DriveBack) {
            r->launcher->unplug(launcherIndex(1));
            QTRY_COMPARE_WITH_TIMEOUT(linkState(1), int(CommuState_Unable), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(1), kWaitMs);
            // A drive without a link keeps jogging.
            for (const auto &c : channels.value(1))
                QCOMPARE(reg(c.first, c.second, 1), quint32(JogTask::kMode));
            // Drive 0 holds the phase open with its answers until drive 1 is either ended or
            // taken over as a drive outside any phase would be.
            drive(0)->setFault(SimFault::HeldAnswer);
            held = true;
        } else if (kind == FirstEndWriteOnly) {
            drive(1)->setFaultFilter([](const SimRequest &q) {
                if (q.function != 0x42 || q.values.isEmpty())
                    return false;
                for (int k = 0; k < q.busAddrs.size(); ++k) {
                    quint8 axis = 0;
                    uint area = 0;
                    int index = 0;
                    if (!DecodeVirtualAddr(q.busAddrs.at(k), axis, area, index) || area != RegArea_Op
                        || q.values.value(k, 1) != 0)
                        return false;
                }
                return true;
            });
            drive(1)->setFault(SimFault::SilentAfter, 1);
        } else if (kind == Slow150 || kind == Slow600) {
            drive(1)->setLatencyMs(kind == Slow150 ? 150 : 600);
        } else if (kind == TuningSilent) {
            // The tuning's run step of drive 0 waits for a status read the drive never answers.
            const int from = drive(0)->frameCount();
            drive(0)->setFault(SimFault::NoAnswer);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const SimAccess &a : drive(0)->accessesSince(from))
                        if (!a.write && a.axis == kAxis && a.area == RegArea_Op && a.index == 0x53)
                            return true;
                    return false;
                }(),
                kWaitMs);
        }

        QTimer tick;
        tick.setInterval(1);
        bool plugScheduled = false;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (kind != DriveBack)
                return;
            if (plugin && plugin->isStopping() && !plugScheduled) {
                plugScheduled = true;
                QTimer::singleShot(150, this, [&] {
                    framesAtPlug = drive(1)->frameCount();
                    r->launcher->plug(launcherIndex(1));
                });
            }
            if (!held || framesAtPlug < 0)
                return;
            bool adopted = false;
            if (TaskManager *m = plugin ? plugin->getTaskManager(1) : nullptr)
                for (int axis : {0, 1})
                    adopted = adopted || m->getTask(Task_Jog)->getState(axis) > 0;
            if (adopted || endedSince(1, framesAtPlug, channels.value(1)).isEmpty())
                releaseHeld();
        });
        tick.start();

        switch (action) {
        case Close:
        case Exit:
            closeOrExit(action, plugin);
            if (QTest::currentTestFailed())
                return;
            break;
        case Switch:
            for (int d : both) {
                // Drive 1 back in device 0's phase was no part of it: its link came up as any.
                if (kind == DriveBack && d == 1)
                    QTRY_COMPARE_WITH_TIMEOUT(linkState(1), int(CommuState_Online), kWaitMs);
                functions(d)->commuSwitchAction()->trigger();
                QCOMPARE(linkState(d), int(CommuState_Enable));
            }
            break;
        }
        tick.stop();
        releaseHeld();

        QStringList errors;
        for (const QList<QVariant> &args : qAsConst(log))
            if (args.value(2).toBool())
                errors << args.value(1).toString();
        const QStringList items = phaseItems(errors);
        for (int d : both) {
            if (kind == TuningSilent && d == 0)
                continue;
            const int from = kind == DriveBack && d == 1 ? framesAtPlug : framesBefore.at(d);
            QVERIFY2(from >= 0, "drive 1 was not plugged back in the phase");
            const QString missing = endedSince(d, from, channels.value(d));
            QVERIFY2(missing.isEmpty(), qPrintable(missing + " | " + errors.join(" | ")));
        }
        switch (kind) {
        case DriveBack:
        case Slow150:
        case Slow600:
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
            break;
        case FirstEndWriteOnly:
            // The drive carried out the end writes whose answers it lost: reading its operation
            // registers back confirmed them, so nothing is left to name.
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
            break;
        case TuningSilent:
            QCOMPARE(errors.size(), 1);
            // Every thread ended by the bound; only the silent drive's unconfirmed ends are named.
            for (const QString &item : items)
                QVERIFY2(item.startsWith(QStringLiteral("设备 0: "))
                             && item.endsWith(QStringLiteral("未得到驱动器应答")),
                         qPrintable(item));
            QVERIFY2(items.contains(QStringLiteral("设备 0: 轴 1 - %1: 结束指令未得到驱动器应答").arg(nameOf(Task_OneParamTuning))),
                     qPrintable(items.join(" | ")));
            break;
        }
        if (kind == Slow150 || kind == Slow600) {
            // Every axis's end in the same two frames: command 0 of both, then mode 0 of both.
            QCOMPARE(zeroWriteFrames(1, framesBefore.at(1)), (QList<QStringList>{{"0:1", "1:1"}, {"0:0", "1:0"}}));
        }
        drive(1)->setLatencyMs(0);
    }

    // A drive unplugged while it holds a mode a window set by itself (a task's mode as the
    // control) and plugged back while the project closes or the application ends: the phase
    // ends that mode with the window's own end writes, nothing else is written to the drive
    // and the event log names the mode; a drive back that leaves the end writes unanswered is
    // named as not confirming that mode. The link switch stops one device: drive 1 comes back
    // in drive 0's phase as any drive would, and its own switch then ends what it holds.
    void driveBackEndsFunctionModes_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("endWrites"); // the axis's operation writes since the plug
        QTest::addColumn<bool>("unanswered");
        const QList<QPair<int, QStringList>> kinds{{MotorIdentifyEntered, {"1=4", "0=0"}},
                                                   {RippleDetection, {"1=0", "0=0", "0=0"}},
                                                   {CurrentZeroAdjust, {"1=0", "0=0", "5=0", "4=0"}},
                                                   {Task_Jog, {"1=0", "0=0"}}};
        int row = 0;
        for (int a = Close; a <= Switch; ++a) {
            for (const auto &k : kinds)
                if (TestShard::takes(row++))
                    QTest::addRow("%s %x", kActionNames[a], unsigned(marksOf(k.first).runningMode))
                        << k.first << a << k.second << false;
        }
        for (const auto &k : kinds)
            if (TestShard::takes(row++))
                QTest::addRow("close %x end unanswered", unsigned(marksOf(k.first).runningMode))
                    << k.first << int(Close) << k.second << true;
    }

    void driveBackEndsFunctionModes()
    {
        QFETCH(int, id);
        QFETCH(int, action);
        QFETCH(QStringList, endWrites);
        QFETCH(bool, unanswered);
        const Marks m = marksOf(id);
        // The unanswered end waits out drive 1's bound; drive 0 is released before.
        if (unanswered)
            DeviceApplication::setStopBoundMs(3 * kSilentBoundMs);
        // Drive 0 jogs: its held answers keep the phase open until drive 1 is back and ended.
        for (int axis : {0, 1})
            QVERIFY(startJog(0, axis));
        QVERIFY(startWork(id, 1));
        if (id == MotorIdentifyEntered)
            QCOMPARE(reg(kAxis, m.commandIndex, 1), 4u); // the servo command of the entered mode
        r->launcher->unplug(launcherIndex(1));
        QTRY_COMPARE_WITH_TIMEOUT(linkState(1), int(CommuState_Unable), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(1), kWaitMs);
        QCOMPARE(reg(kAxis, m.modeIndex, 1), quint32(m.runningMode));

        DialogAnswers &dialogs = *r->dialogs;
        dialogs.messages.clear();
        const QPointer<DeviceApplication> plugin = r->plugin();
        QSignalSpy log(plugin.data(), &DeviceApplication::signal_addLogMsg);
        drive(0)->setFault(SimFault::HeldAnswer);
        bool held = true;
        const auto releaseHeld = [&] {
            if (held)
                drive(0)->releaseHeldAnswers();
            held = false;
        };
        // Back on drive 1: its mode shown by the window or task that set it (a link-up outside
        // any phase).
        const auto shown = [&] {
            TaskManager *t = plugin ? plugin->getTaskManager(1) : nullptr;
            FuncManager *f = plugin ? plugin->getFuncManager(1) : nullptr;
            if (!t || !f)
                return false;
            if (id == Task_Jog)
                return t->getTask(Task_Jog)->getState(kAxis) > 0;
            return !f->runningWork().isEmpty();
        };
        int framesAtPlug = -1;
        bool plugScheduled = false;
        QTimer tick;
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (plugin && plugin->isStopping() && !plugScheduled) {
                plugScheduled = true;
                QTimer::singleShot(150, this, [&] {
                    framesAtPlug = drive(1)->frameCount();
                    if (unanswered) {
                        // Drive 1 carries every write out and answers none of them.
                        drive(1)->setFaultFilter([](const SimRequest &q) { return q.function == 0x42 && !q.values.isEmpty(); });
                        drive(1)->setFault(SimFault::NoAnswer);
                    }
                    r->launcher->plug(launcherIndex(1));
                });
            }
            // Unanswered: once the first end write reached the drive.
            const bool endBegun = unanswered && framesAtPlug >= 0 && !opWrites(kAxis, framesAtPlug, 1).isEmpty();
            if (held && framesAtPlug >= 0
                && (reg(kAxis, m.modeIndex, 1) == 0 || endBegun || (action == Switch && shown())))
                releaseHeld();
        });
        tick.start();

        if (action == Switch) {
            functions(0)->commuSwitchAction()->trigger();
            QCOMPARE(linkState(0), int(CommuState_Enable));
            QTRY_VERIFY_WITH_TIMEOUT(shown(), kWaitMs);
            functions(1)->commuSwitchAction()->trigger();
            QCOMPARE(linkState(1), int(CommuState_Enable));
        } else {
            closeOrExit(action, plugin);
            if (QTest::currentTestFailed())
                return;
        }
        tick.stop();
        releaseHeld();

        QVERIFY2(framesAtPlug >= 0, "drive 1 was not plugged back in the phase");
        QStringList errors, notes;
        for (const QList<QVariant> &args : qAsConst(log))
            (args.value(2).toBool() ? errors : notes) << args.value(1).toString();
        const QString item = QStringLiteral("轴 %1 - %2").arg(kAxis).arg(nameOf(id));
        const QString ended = QStringLiteral("设备 1 在停止阶段重新连接，已结束其所处的模式: ") + item;
        if (unanswered) {
            drive(1)->setFault(SimFault::None);
            drive(1)->setFaultFilter(nullptr);
            // The end began with the mode's own first write; no answer confirmed it, the
            // drive's registers read back did (it carried the writes out): ended, no error.
            const QStringList sent = opWrites(kAxis, framesAtPlug, 1);
            QVERIFY2(!sent.isEmpty() && sent.mid(0, endWrites.size()) == endWrites.mid(0, sent.size()),
                     qPrintable(sent.join(' ')));
            QCOMPARE(reg(kAxis, m.modeIndex, 1), 0u);
            QVERIFY2(!phaseItems(errors).contains(QStringLiteral("设备 1: %1: 结束指令未得到驱动器应答").arg(item)),
                     qPrintable(errors.join(" | ")));
            QVERIFY2(notes.contains(ended), qPrintable(notes.join(" | ")));
            return;
        }
        // The mode's own end writes, and nothing on the axis that held no mode.
        QCOMPARE(opWrites(kAxis, framesAtPlug, 1), endWrites);
        QCOMPARE(opWrites(0, framesAtPlug, 1), QStringList());
        QCOMPARE(reg(kAxis, m.modeIndex, 1), 0u);
        QCOMPARE(reg(kAxis, m.commandIndex, 1), quint32(m.endCommand));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
        if (action != Switch)
            QVERIFY2(notes.contains(ended), qPrintable(notes.join(" | ")));
    }

    // Two drives, the same work on both, and each action once with both drives answering and
    // once with drive 0 silent: every answering drive ends its work while the other waits out
    // its own bound, the silent drive is named in the event log, and the GUI thread serves its
    // timers throughout.
    void twoDrives_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("silent");
        const QList<int> kinds{kIdle,         Task_Jog,        Task_OneParamTuning, Task_ContinuousTrace,
                               Task_TableRun, RippleDetection, MotorIdentification, CurrentZeroAdjust,
                               MotorIdentifyEntered};
        int row = 0;
        for (bool silent : {false, true}) {
            for (int a = Close; a <= Loss; ++a) {
                for (int id : kinds)
                    if (TestShard::takes(row++))
                        QTest::addRow("%s %s%s%s", kActionNames[a], id == kIdle ? "idle" : qPrintable(nameOf(id)),
                                      id == MotorIdentifyEntered ? " entered" : "", silent ? " drive 0 silent" : "")
                            << id << a << silent;
            }
        }
    }

    void twoDrives()
    {
        QFETCH(int, id);
        QFETCH(int, action);
        QFETCH(bool, silent);
        const QList<int> both{0, 1};
        for (int d : both) {
            if (id != kIdle)
                QVERIFY2(startWork(id, d), qPrintable(QStringLiteral("device %1").arg(d)));
        }
        DialogAnswers &dialogs = *r->dialogs;
        dialogs.messages.clear();
        const QPointer<DeviceApplication> plugin = r->plugin();
        QSignalSpy log(plugin.data(), &DeviceApplication::signal_addLogMsg);

        // A timer of the GUI thread, counted against the phase's own steps: while a device's
        // sequence or pooled run is still ending, and once the answering drive shows the end.
        int phaseTicks = 0;
        int ticksAfterEnd = 0;
        int ticksWhileEnding = 0;
        // A sequence that takes its time to end is held there by the drives' answers until the
        // timer has fired once in the phase: how fast the machine ends it then cannot matter.
        const bool holdEnding = !silent && action != Loss
            && (id == RippleDetection || id == MotorIdentification || id == Task_TableRun);
        bool held = false;
        const auto releaseHeld = [&] {
            if (!held)
                return;
            held = false;
            for (int d : both) {
                drive(d)->setFault(SimFault::None);
                drive(d)->releaseHeldAnswers();
            }
        };
        QTimer tick;
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!plugin || !plugin->isStopping())
                return;
            ++phaseTicks;
            for (int d : both) {
                if (FuncManager *f = plugin->getFuncManager(d); f && !f->stopsLeft().isEmpty()) {
                    ++ticksWhileEnding;
                    break;
                }
            }
            releaseHeld();
            if (ended(id, 1))
                ++ticksAfterEnd;
        });
        tick.start();
        if (silent) {
            // A drive that stops answering costs its bound: the product's, lengthened a little
            // for a slow build's answering drive, whose end must come in it.
            DeviceApplication::setStopBoundMs(kSilentBoundMs);
            // The trace reader gives up by itself after three unanswered reads and then leaves
            // nothing to end: how soon the phase begins after that cannot decide the row, so its
            // drive takes no more commands but still gives its samples.
            if (id == Task_ContinuousTrace)
                drive(0)->setFaultFilter([](const SimRequest &q) { return q.subFunction == 2 || q.subFunction == 4; });
            drive(0)->setFault(SimFault::NoAnswer);
        }
        QList<int> framesBefore;
        for (int d : both)
            framesBefore << drive(d)->frameCount();
        if (holdEnding) {
            for (int d : both)
                drive(d)->setFault(SimFault::HeldAnswer);
            held = true;
        }
        // On the answering drive's clock: the phase's start, against which its end write lands.
        const qint64 phaseStartMs = drive(1)->elapsedMs();

        switch (action) {
        case Close:
            plugin->closeProjectAction()->trigger();
            QVERIFY2(dialogs.messages.size() == 1, qPrintable(dialogs.shown().join(" | ")));
            QVERIFY(plugin->isClosing());
            for (int d : both) {
                QVERIFY(!plugin->getFuncManager(d));
                QCOMPARE(linkState(d), int(CommuState_Enable));
            }
            QTRY_VERIFY_WITH_TIMEOUT(!plugin->isClosing(), kWaitMs);
            break;
        case Exit: {
            QPointer<QMainWindow> window = r->app()->mainWindow();
            window->close();
            QVERIFY2(dialogs.messages.size() == (id == kIdle ? 0 : 1), qPrintable(dialogs.shown().join(" | ")));
            // The exit routine ran: the plug-in and its links are gone, the window closed.
            QVERIFY(!r->app()->deviceManager());
            QVERIFY(!plugin);
            QVERIFY(!window || !window->isVisible());
            break;
        }
        case Switch:
            for (int d : both) {
                functions(d)->commuSwitchAction()->trigger();
                QCOMPARE(linkState(d), int(CommuState_Enable));
                // A sequence whose leave the silent drive never confirmed still counts as held.
                if (!silent || d != 0)
                    QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(d), kWaitMs);
            }
            break;
        case Loss: {
            // Both unplugged at once, then nothing reaches either drive any more.
            for (int d : both)
                r->launcher->unplug(drive(d) == r->launcher->drives().value(0) ? 0 : 1);
            QList<int> framesAtLoss;
            for (int d : both)
                framesAtLoss << drive(d)->frameCount();
            for (int d : both) {
                QTRY_COMPARE_WITH_TIMEOUT(linkState(d), int(CommuState_Unable), kWaitMs);
                QTRY_VERIFY_WITH_TIMEOUT(!anyWorkRunning(d), kWaitMs);
            }
            // Ended without a write: no phase ran, the drives keep what they had. The link
            // carries one request at a time, so at most the one its driver was writing as the
            // cable went (checked plugged just before) lands after the count; nothing more.
            QCoreApplication::processEvents();
            for (int d : both) {
                const int after = drive(d)->frameCount() - framesAtLoss.at(d);
                QVERIFY2(after == 0 || after == 1, qPrintable(QString::number(after)));
                if (id != kIdle) {
                    const Marks m = marksOf(id);
                    QCOMPARE(reg(m.axis, m.modeIndex, d), quint32(m.runningMode));
                }
            }
            QCOMPARE(phaseTicks, 0);
            return;
        }
        }
        tick.stop();
        // A GUI thread that never served the timer in the phase leaves them held until here.
        releaseHeld();

        QStringList errors;
        for (const QList<QVariant> &args : qAsConst(log))
            if (args.value(2).toBool())
                errors << args.value(1).toString();
        // The trace's silent drive answers its reads: the end write it carried out is confirmed
        // by reading it back, and nothing is left to name.
        if (silent && id != kIdle && id != Task_ContinuousTrace) {
            // Named once, alone: the answering drive ended in time. (With nothing to end, the
            // silent drive is never waited for and nothing is reported.)
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QStringLiteral("停止阶段超时")) && errors.first().contains(QStringLiteral("设备 0"))
                         && !errors.first().contains(QStringLiteral("设备 1")),
                     qPrintable(errors.first()));
        } else {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
        }
        for (int d : both) {
            if (silent && d == 0)
                continue;
            QVERIFY2(ended(id, d), qPrintable(QStringLiteral("device %1: mode %2 command %3")
                                                  .arg(d)
                                                  .arg(reg(kAxis, 0, d), 0, 16)
                                                  .arg(reg(kAxis, 1, d), 0, 16)));
            // The last of the axis's writes, in order: for the jog the direction released, then
            // the mode; the leave writes of the adjustment and of the entered identification.
            const QStringList writes = opWrites(kAxis, framesBefore.at(d), d);
            if (id == Task_Jog)
                QCOMPARE(writes.mid(writes.size() - 2), (QStringList{"1=0", "0=0"}));
            if (id == CurrentZeroAdjust)
                QCOMPARE(writes, (QStringList{"1=0", "0=0", "5=0", "4=0"}));
            if (id == MotorIdentifyEntered)
                QCOMPARE(writes, (QStringList{"1=4", "0=0"}));
        }
        if (silent && id != kIdle && id != Task_ContinuousTrace) {
            // The silent drive's bound ran on while the answering one had ended: the GUI timer
            // kept firing in between. A link switch stops one device at a time. (The trace's
            // silent drive is confirmed by its read-back: no bound runs on after the other.)
            // How long the silent drive's bound still ran once the answering drive had its last
            // end write: a machine slow enough to spend the bound on that end leaves no time to
            // count in, while a GUI thread the phase holds counts nothing however long it is.
            qint64 lastEndMs = phaseStartMs;
            for (const SimAccess &a : drive(1)->accessesSince(framesBefore.at(1)))
                if (a.write && a.area == RegArea_Op)
                    lastEndMs = std::max(lastEndMs, a.atMs);
            const qint64 boundLeftMs = kSilentBoundMs - (lastEndMs - phaseStartMs);
            const QString counted = QStringLiteral("%1 ticks, %2 ms of the bound left after the end")
                                        .arg(action == Switch ? phaseTicks : ticksAfterEnd)
                                        .arg(boundLeftMs);
            if (action == Switch)
                QVERIFY2(phaseTicks >= 2, qPrintable(counted));
            else if (boundLeftMs >= 1000)
                QVERIFY2(ticksAfterEnd >= 2, qPrintable(counted));
        } else if (id == RippleDetection || id == MotorIdentification || id == Task_TableRun) {
            // A sequence that takes its time to end: the timer fired while the phase waited for it.
            QVERIFY2(ticksWhileEnding >= 1, qPrintable(QString::number(ticksWhileEnding)));
        }
    }
};

QTEST_MAIN(tst_orderlystop)
#include "tst_orderlystop.moc"
