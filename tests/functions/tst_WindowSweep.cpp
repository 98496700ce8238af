// The fault sweep of the window-level actions: every action below, in the whole application over
// a simulated two-axis drive, once clean to learn its frames, then once per frame and fault
// (request lost, answer lost, answer late past the answer time), and the writes again on a drive
// that answers every frame in 200 ms while the monitor polls. After each run, from the drive's
// registers, its frame log, the frame ledger and the boxes and log lines the user saw: what each
// window shows is what the drive does (or the user was told it is not known), no frame reached
// the drive after its waiter gave it up or it was withdrawn, no success without the drive's word
// and no failure for an effect the drive kept, and after a leave, close, exit or link switch
// every axis is ended or named.
//
// The rows are generated from the catalogue below (one line per action). Each process of the
// sharded suite takes every n-th action (ZK_TEST_SHARD, tests/support/TestShard.h);
// ZK_SWEEP_ACTIONS (names, comma separated) picks actions by name.
#include "device/functions/FuncManager.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/MotorParamFile.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/transport/BaseCommuDriver.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "functions/download/UpdataFunc.h"
#include "functions/download/motor/MotorParamEditorFunc.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/alarm/TaskButtonFunc.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "device/widgets/RegisterForm.h"
#include "tasks/operation/JogTasks.h"
#include "tasks/operation/ProgJogTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimCommissioning.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTableRun.h"
#include "tests/support/SimTuning.h"
#include "tests/support/TestShard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using namespace faultsweep;

constexpr int kAxes = 2;
// The axis the window actions run on.
constexpr int kAxis = 1;
// The fault of the slow drive's pass, to keep the suite's time: a lost request (the drive did
// nothing, and the action's end must be tried again behind the monitor's polling); the normal
// pass has every fault at every frame.
const QList<Fault> kSlowFaults{Fault::RequestLost};
// Generous: an action's end on a loaded machine.
constexpr int kWaitMs = 60000;
constexpr quint32 kAlarm = 0x0A10;

constexpr quint32 kIdentifyMode = 0x1211;
constexpr quint32 kAutoZeroMode = 0x100E;
constexpr quint32 kManualZeroMode = 0x100F;
constexpr quint32 kRippleDetectMode = 0x1212;
// The manual zero adjustment's offset registers and the U offset before a step (a step the
// drive took moves it by one).
constexpr quint32 kOffsetU = 0xE50;
constexpr quint32 kOffsetV = 0xE51;
constexpr quint32 kOffsetBefore = 40;
// The program jog parameters Pn530-Pn536 the windows' configuration writes, none the drive's
// default.
const quint32 kProgJogValues[6] = {2, 54321, 123, 45, 67, 3};
// The ripple detection's points: a short result read keeps its frames few.
constexpr int kRipplePoints = 16;
constexpr int kRippleLimitMs = 2000;
// The frequency sweep's table: the shortest the window takes keeps its trace reads few; the
// drive's plant answers the excitation on the feedback code the window records.
constexpr int kSweepPoints = 1024;
constexpr int kSweepExcitationCode = 0x50;
constexpr int kSweepFeedbackCode = 0x51;
// What the drive's registers hold before a configuration write: a word no written one is (the
// sweep's excitation stays within its amplitude of 2000).
constexpr quint32 kUnwritten = 0x5A5A;
// The tuning hub's residual vibration (MFC) page, and the frequency its apply writes (0.1 Hz).
constexpr int kMfcPage = 7;
constexpr quint32 kMfcFreq = 1234;

// What every axis ran when the drive was told to jump to its boot loader (function 0x50, code 3,
// in the application): the check that no drive goes there while an axis runs. The drive's
// thread records, the test's reads.
class BootJumpProbe : public SimBehaviour
{
public:
    struct Axis
    {
        quint32 mode = 0;
        quint32 modeB = 0;
        quint32 servo = 0;
    };
    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &) override
    {
        if (req.function != 0x50 || req.subFunCode != 3 || drive.bootMode())
            return false;
        QList<Axis> axes;
        for (int axis = 0; axis < kAxes; ++axis)
            axes.append({drive.value(axis, RegArea_Op, 0), drive.value(axis, RegArea_Op, 4),
                         drive.value(axis, RegArea_Mon, SimOperation::ServoStatus)});
        std::lock_guard<std::mutex> lock(m_lock);
        m_jumps.append(axes);
        return false; // the boot loader answers
    }
    QList<QList<Axis>> jumps() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_jumps;
    }

private:
    mutable std::mutex m_lock;
    QList<QList<Axis>> m_jumps;
};

// A channel's mode as a window shows it: the mode it says the drive holds (0: idle).
struct Shown
{
    int axis = kAxis;
    int modeIndex = 0;
    quint32 mode = 0;
    QString window;
};

enum class Kind { Enter, OneShot, Leave };

struct Sweep;

struct Action
{
    QString name;
    Kind kind = Kind::Enter;
    // Brings the windows and the drive to where the action begins (clean, no fault).
    std::function<bool(Sweep &)> prepare;
    // The click, run from the event loop.
    std::function<void(Sweep &)> act;
    // The action has ended (what it tells has been told); null: once `act` returned.
    std::function<bool(Sweep &)> done;
    // What the windows show afterwards; empty for actions that end the project or its link.
    std::function<QList<Shown>(Sweep &)> shown;
    // A one-shot command: carried out by the drive, and told as done / as failed.
    std::function<bool(Sweep &)> carriedOut;
    QString successText;
    QStringList failureTexts;
    // What the window holds as done where it tells success without a text; null: successText.
    std::function<bool(Sweep &)> succeeded;
    // The action ends the project or the link: nothing of the windows is left to ask.
    bool endsLink = false;
    // Checks of the action's own (violation texts), after the common ones.
    std::function<QStringList(Sweep &)> check;
    // Only the operation registers' frames are swept: the link-up reads after a drive's
    // restart are the link's own, not the action's; reads of recorded data change nothing.
    bool opFramesOnly = false;
    // Only the frames that change the drive are swept: the action's reads change nothing.
    bool writesOnly = false;
    // Of those, the ones this picks by key (null: all): a write of the value the drive holds
    // changes nothing either.
    std::function<bool(const QString &key)> changes;
    // Of a run of frames of one shape (blocks of one length in one area at following addresses),
    // only the first and the last are swept: those between take the same path with other words.
    bool runEndsOnly = false;
    // Only the boot loader's frames (function 0x50) are swept: the link-up reads after a
    // drive's restart are the link's own.
    bool bootFramesOnly = false;
};

Action makeAction(const QString &name, Kind kind, std::function<bool(Sweep &)> prepare, std::function<void(Sweep &)> act,
                  std::function<bool(Sweep &)> done, std::function<QList<Shown>(Sweep &)> shown)
{
    Action a;
    a.name = name;
    a.kind = kind;
    a.prepare = std::move(prepare);
    a.act = std::move(act);
    a.done = std::move(done);
    a.shown = std::move(shown);
    return a;
}

// The application, its drive and what the user saw during one run.
struct Sweep
{
    std::unique_ptr<ParamAppRig> r;
    std::shared_ptr<SimCommissioning> commissioning;
    std::shared_ptr<BootJumpProbe> bootJumps;
    std::unique_ptr<QSignalSpy> log;
    // The register transfers' progress dialogs, as they ended.
    QList<TransferShown> transfers;
    // The transfers' files: the update's motor data file, the backup's target.
    QTemporaryDir files;
    // The firmware update window's log, once the window is built.
    QPointer<QTextBrowser> updateLog;
    // Runs of the download flow that have ended, counted in the GUI thread after the window
    // took the flow's end (its log written out).
    int flowsEnded = 0;
    // The receiver of this run's connections, gone with the run.
    std::unique_ptr<QObject> runContext;

    std::shared_ptr<SimDrive> drive() const { return r->drive(); }
    DeviceApplication *plugin() const { return r->plugin(); }
    TaskManager *tasks() const { return plugin()->getTaskManager(0); }
    FuncManager *funcs() const { return plugin()->getFuncManager(0); }
    quint32 op(int axis, int index) const { return drive()->value(axis, RegArea_Op, index); }
    quint32 servo(int axis) const { return drive()->value(axis, RegArea_Mon, SimOperation::ServoStatus); }
    quint32 alarm(int axis) const { return drive()->value(axis, RegArea_Mon, SimOperation::AlarmCode); }
    int executed(quint32 mode) const
    {
        int n = 0;
        for (const SimOperation::Executed &e : r->launcher->operations().value(0)->executed())
            n += e.mode == mode ? 1 : 0;
        return n;
    }
    MotorIdentifyAxisFunc *identify() const
    {
        auto *f = qobject_cast<MotorIdentifyFunc *>(funcs()->getIFunction(FuncName_MotorIdentify));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    CurAdjAxisFunc *curAdj() const
    {
        auto *f = qobject_cast<CurAdjFunc *>(funcs()->getIFunction(FuncName_CurAdj));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    TrailRunFunc *trial() const { return qobject_cast<TrailRunFunc *>(funcs()->getIFunction(FuncName_Trial)); }
    ProgramJogAxisFunc *programJog() const
    {
        TrailRunFunc *t = trial();
        return t && t->programJog() ? t->programJog()->axisFuncs().value(kAxis) : nullptr;
    }
    MutiAxisSynFunc *gantry() const
    {
        return qobject_cast<MutiAxisSynFunc *>(funcs()->getIFunction(FuncName_MultiAxisPJog));
    }
    ProgJogTask *progJogTask() const { return qobject_cast<ProgJogTask *>(tasks()->getTask(Task_ProgramJog)); }
    // The drive holds the program jog parameters the configuration wrote, on that axis.
    bool progJogTaken(int axis) const
    {
        for (size_t i = 0; i < ProgJogTask::paramRegisters().size(); ++i)
            if (drive()->value(axis, RegArea_Pn, ProgJogTask::paramRegisters()[i]) != kProgJogValues[i])
                return false;
        return true;
    }
    ReduceRippleAxisFunc *ripplePane() const
    {
        auto *f = qobject_cast<ReduceRippleFunc *>(funcs()->getIFunction(FuncName_Ripple));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    std::shared_ptr<SimRipple> ripple() const { return r->launcher->ripples().value(0); }
    bool rippleRunning() const
    {
        ReduceRippleAxisFunc *p = ripplePane();
        return p && p->detectThread()->isRunning();
    }
    // The frequency sweep's window ("机械特性分析", opened under id 29), built.
    SystemAnalysisFunc *analysis() const
    {
        auto *f = qobject_cast<SystemAnalysisFunc *>(funcs()->getIFunction(FuncName_MFC));
        return f && f->widget() ? f : nullptr;
    }
    TABCMDTask *sweepTask() const { return qobject_cast<TABCMDTask *>(tasks()->getTask(Task_TableRun)); }
    std::shared_ptr<SimTableRun> tableRun() const { return r->launcher->tableRuns().value(0); }
    // The window shows a sweep running until its end was told.
    bool sweepRunning() const
    {
        TABCMDTask *t = sweepTask();
        return t && t->isBusy();
    }
    // The firmware update window, one flow ticked: by default its shortest (axis A's motor data,
    // from a fixture file), the same start, ending every task before the boot loader, as a
    // core's firmware; "core1" core 1's firmware from the fixture image.
    UpdataFunc *update(const QString &flow = QStringLiteral("ini_0"))
    {
        if (!files.isValid())
            return nullptr;
        // Read by the window when it is made.
        if (flow == QLatin1String("core1")) {
            const QString core = fixtures::writeFile(files.path(), QStringLiteral("core1.bin"), fixtures::coreFirmware());
            r->settings()->setValue(QStringLiteral("core1Path"), core);
        } else {
            const QString ini = fixtures::writeFile(files.path(), QStringLiteral("motorA.ini"),
                                                    fixtures::motorIni(fixtures::motorImage(true)));
            r->settings()->setValue(QStringLiteral("ini_0Path"), ini);
        }
        auto *f = qobject_cast<UpdataFunc *>(funcs()->getIFunction(FuncName_Updata));
        if (!f || !f->widget())
            return nullptr;
        updateLog = f->widget()->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
        for (QCheckBox *b : f->flowBoxes())
            b->setChecked(b->objectName() == flow);
        return f;
    }
    // The motor parameter editor, its axis A box ticked.
    MotorParamEditorFunc *motorEditor() const
    {
        auto *f = qobject_cast<MotorParamEditorFunc *>(funcs()->getIFunction(FuncName_MotorEncoder));
        if (!f || !f->widget() || !f->upgradeNode())
            return nullptr;
        if (auto *axisA = f->widget()->findChild<QCheckBox *>(QStringLiteral("checkBox_axis_1")))
            axisA->setChecked(true);
        return f;
    }
    // The motor data job has ended and told its outcome, wherever it left the drive.
    bool motorJobEnded() const
    {
        MotorParamEditorFunc *f = motorEditor();
        const QPointer<UpgradeNode> up = f ? f->upgradeNode() : QPointer<UpgradeNode>();
        return !r->dialogs->messages.isEmpty() && up && !up->isRunning() && !up->isBusy();
    }
    // The motor data job has ended and told its outcome, and the drive is back online.
    bool motorJobOver() const
    {
        MotorParamEditorFunc *f = motorEditor();
        const QPointer<UpgradeNode> up = f ? f->upgradeNode() : QPointer<UpgradeNode>();
        return !r->dialogs->messages.isEmpty() && up && !up->isRunning() && !up->isBusy() && linkOnline();
    }
    void clickMotorEditor(const char *button) const
    {
        motorEditor()->widget()->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    }
    DeviceWorkFlow *flow() const
    {
        ZKServoNode *node = r->commu() ? r->commu()->getServoNode() : nullptr;
        return node ? node->getDeviceWorkFlow() : nullptr;
    }
    TaskButtonAxisFunc *alarmReset() const
    {
        auto *f = qobject_cast<TaskButtonFunc *>(funcs()->getIFunction(FuncName_AlrmClr));
        return f ? f->axisFuncs().value(kAxis) : nullptr;
    }
    bool linkOnline() const { return r->commu() && r->commu()->getCommuState() == CommuState_Online; }
    // The alarm window's pane of the axis.
    ErrorAxisFunc *alarmPane() const
    {
        auto *f = qobject_cast<ErrorFuncFunc *>(funcs()->getIFunction(FuncName_Error));
        return f && f->widget() ? f->axisFuncs().value(kAxis) : nullptr;
    }
    // The position correction window, built.
    PosCorrectionFunc *posCor() const
    {
        auto *f = qobject_cast<PosCorrectionFunc *>(funcs()->getIFunction(FuncName_PosCor));
        return f && f->widget() ? f : nullptr;
    }
    // The tuning window's hub of the axis, and its residual vibration (MFC) page.
    TunningWin *tuningHub() const
    {
        auto *f = qobject_cast<AATFunc *>(funcs()->getIFunction(FuncName_Tunning));
        return f && f->widget() ? f->hubs().value(kAxis) : nullptr;
    }
    VibMFCWin *mfcPage() const
    {
        TunningWin *hub = tuningHub();
        return hub ? qobject_cast<VibMFCWin *>(hub->pageWindow(kMfcPage)) : nullptr;
    }
    // The drive's black box latch mode of the axis (Pn640 bits 4-7).
    quint32 blackBoxLatch() const { return (drive()->value(kAxis, RegArea_Pn, 0x640) >> 4) & 0xF; }
    // The gantry page's words (register, value) its apply writes; the MFC saves before the apply.
    QList<std::pair<int, quint32>> gantryWords;
    int mfcSavesBefore = 0;
    std::shared_ptr<SimTuning> tuning() const { return r->launcher->tunings().value(0); }
    int mfcSaves() const
    {
        const std::shared_ptr<SimTuning> t = tuning();
        return t ? int(t->saves().count({kAxis, SimTuning::Mfc})) : 0;
    }

    // What the user was told: the boxes, then the device's log lines.
    QStringList told() const
    {
        QStringList out = r->dialogs->shown();
        for (const TransferShown &t : transfers)
            out << t.lines;
        if (updateLog)
            out << updateLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (log)
            for (const QList<QVariant> &args : *log)
                out << args.value(1).toString();
        return out;
    }
    // The user was told that the axis's state is not known, or that its end was not confirmed:
    // by a box of the axis's window or a line of the update window's log, or by a log line
    // that names the axis.
    bool toldUnknown(int axis) const
    {
        static const QStringList marks{QStringLiteral("未知"), QStringLiteral("未确认"), QStringLiteral("未得到"),
                                       QStringLiteral("未应答"), QStringLiteral("未结束")};
        QStringList boxes = r->dialogs->shown();
        if (updateLog)
            boxes << updateLog->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &t : told()) {
            const bool named = t.contains(QStringLiteral("轴 %1").arg(axis)) || t.contains(QStringLiteral("轴%1").arg(axis));
            const bool box = boxes.contains(t) && !t.contains(QStringLiteral("轴"));
            for (const QString &m : marks)
                if (t.contains(m) && (named || box))
                    return true;
        }
        return false;
    }
    bool toldContains(const QString &text) const
    {
        for (const QString &t : told())
            if (t.contains(text))
                return true;
        return false;
    }

    // The drive has taken every write queued so far.
    bool drained() const
    {
        return linkOnline()
               && r->commu()->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0, 2), nullptr, CommuIF::DFPriority_Low,
                                                30000);
    }

    // The suite's settings of the applications it opens.
    AppPerRow perRow;

    // A fresh application over a fresh drive, online, the monitor stopped.
    bool open()
    {
        close();
        FrameLedger::clear();
        QElapsedTimer clock;
        clock.start();
        r.reset(new ParamAppRig);
        runContext.reset(new QObject);
        flowsEnded = 0;
        if (!r->start(kAxes, {}, perRow.options()))
            return false;
        if (qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG"))
            qInfo("  online after %lld ms", clock.elapsed());
        commissioning = std::make_shared<SimCommissioning>(*drive());
        drive()->addBehaviour(commissioning);
        commissioning->setIdentification(-1); // still running when the row looks
        bootJumps = std::make_shared<BootJumpProbe>();
        drive()->addBehaviour(bootJumps, true);
        const bool stopped = r->stopMonitor();
        if (qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG"))
            qInfo("  monitor stopped after %lld ms", clock.elapsed());
        return stopped;
    }
    void close()
    {
        QElapsedTimer clock;
        clock.start();
        const bool timed = r && qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG");
        log.reset();
        transfers.clear();
        runContext.reset();
        r.reset();
        commissioning.reset();
        bootJumps.reset();
        if (timed)
            qInfo("  closed in %lld ms", clock.elapsed());
    }

    // A speed jog on the axis turning forward.
    bool jogTurning(int axis)
    {
        if (!tasks()->startTask(axis, Task_Jog).isEmpty())
            return false;
        auto *jog = qobject_cast<JogTask *>(tasks()->getTask(Task_Jog));
        if (!QTest::qWaitFor([jog, axis] { return jog->getState(axis) == 2; }, kWaitMs))
            return false;
        jog->slot_jogSwitch_Direction(axis, true, true);
        return QTest::qWaitFor([this, axis] { return op(axis, 1) == 2; }, kWaitMs) && drained();
    }
    void setAlarms()
    {
        for (int axis = 0; axis < kAxes; ++axis) {
            drive()->setValue(axis, RegArea_Mon, SimOperation::AlarmCode, kAlarm);
            drive()->setValue(axis, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusAlarm);
        }
    }
    bool anyWorkRunning() const { return tasks()->hasRunningTask(nullptr) || !funcs()->runningWork().isEmpty(); }
};

Shown identifyShown(Sweep &s)
{
    MotorIdentifyAxisFunc *p = s.identify();
    return {kAxis, 0, p && p->entered() ? kIdentifyMode : 0u, QStringLiteral("电机参数辨识")};
}

QList<Shown> curAdjShown(Sweep &s)
{
    CurAdjAxisFunc *p = s.curAdj();
    const bool entered = p && p->entered();
    // The window keeps one of the two modes; which one is the drive's.
    const bool manual = s.op(kAxis, 4) == kManualZeroMode;
    return {{kAxis, 0, entered && !manual ? kAutoZeroMode : 0u, QStringLiteral("电流零调")},
            {kAxis, 4, entered && manual ? kManualZeroMode : 0u, QStringLiteral("电流零调")}};
}

QList<Shown> sweepShown(Sweep &s)
{
    // Running, or its line naming the axis as still holding the sweep's mode.
    const bool held = s.sweepRunning() || s.sweepTask()->heldAxes().contains(kAxis);
    return {{kAxis, 0, held ? SimTableRun::TableRunMode : 0u, QStringLiteral("机械特性分析")}};
}

QList<Shown> rippleShown(Sweep &s)
{
    return {{kAxis, 0, s.rippleRunning() ? kRippleDetectMode : 0u, QStringLiteral("速度脉动检测")}};
}

// A frame of the operation registers only ("W a0 2:0=0x0", "R a0 2:0, a1 2:0").
bool isOpFrame(const QString &key)
{
    const QStringList parts = key.mid(2).split(QStringLiteral(", "));
    return std::all_of(parts.begin(), parts.end(), [](const QString &p) { return p.section(QLatin1Char(' '), 1).startsWith(QStringLiteral("2:")); });
}

// A frame's shape: what it is ("W a1 2:"), and how many words it carries; a boot loader's
// frame its sub-code ("F50/0e").
QString frameShape(const QString &key)
{
    if (key.startsWith(QLatin1Char('F')))
        return key.section(QLatin1Char(' '), 0, 0);
    return key.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':')
           + QString::number(key.section(QLatin1Char('='), 1).count(QLatin1Char('/')) + 1)
           + (key.contains(QStringLiteral(", ")) ? QStringLiteral(",list") : QString());
}

// The first and the last frame of each run of frames of one shape.
QList<FramePos> runEnds(const QList<FramePos> &frames)
{
    QList<FramePos> out;
    for (int i = 0; i < frames.size(); ++i) {
        const QString shape = frameShape(frames.at(i).key);
        const bool first = i == 0 || frameShape(frames.at(i - 1).key) != shape;
        const bool last = i + 1 == frames.size() || frameShape(frames.at(i + 1).key) != shape;
        if (first || last)
            out << frames.at(i);
    }
    return out;
}

// Each window is built before its action: the reads of its opening are not the action's.
bool identifyOpen(Sweep &s)
{
    return s.identify() != nullptr && s.drained();
}

bool curAdjOpen(Sweep &s)
{
    return s.curAdj() != nullptr && s.drained();
}

// The ripple window with a short detection: its steps and polls a tenth as long (the drive's
// states follow the polls, not the time), `polls` state reads until the drive ends (-1 never),
// and a detection the drive never took up told as timed out after seconds, not minutes.
bool rippleOpen(Sweep &s, int polls)
{
    ReduceRippleAxisFunc *p = s.ripplePane();
    if (!p || !s.ripple())
        return false;
    QCoreApplication::processEvents(); // the window's opening reads
    p->detectThread()->setSleeper([](int ms) { QThread::msleep(ulong(ms / 10)); });
    p->detectThread()->setTimeLimitMs(kRippleLimitMs);
    p->pushButton_posMode->click();
    p->spinBox_RiDNumSet->setValue(kRipplePoints);
    s.ripple()->setPollsUntilEnd(polls);
    return s.drained();
}

// A detection that never ends on its own, polled by the window at least once.
bool rippleDetecting(Sweep &s)
{
    if (!rippleOpen(s, -1))
        return false;
    const int polls = s.ripple()->polls();
    s.ripplePane()->pushButton_posReduceStart->click();
    return QTest::qWaitFor([&] { return s.ripple()->polls() > polls; }, kWaitMs) && s.rippleRunning() && s.drained();
}

// The sweep window configured for the axis (a clean configuration: its writes are not the
// action's), its pauses a tenth as long. `endless`: the drive's table never ends and the run's
// clock stands, so the run polls until it is stopped; else the clock moves by the pauses.
bool sweepFilled(Sweep &s, bool endless)
{
    SystemAnalysisFunc *w = s.analysis();
    TABCMDTask *task = s.sweepTask();
    const std::shared_ptr<SimTableRun> sim = s.tableRun();
    if (!w || !task || !sim)
        return false;
    sim->setExcitationCode(kSweepExcitationCode);
    sim->setPlant(kSweepFeedbackCode, SimTableRun::Plant());
    sim->setStuck(endless);
    auto virtualMs = std::make_shared<std::atomic<qint64>>(0);
    TABCMDTask::Clock clock;
    clock.sleep = [virtualMs, endless](int ms) {
        if (!endless)
            *virtualMs += ms;
        QThread::msleep(ulong(ms / 10));
    };
    clock.nowMs = [virtualMs] { return virtualMs->load(); };
    task->setClock(clock);
    w->comboBox_axisChoose->setCurrentIndex(w->comboBox_axisChoose->findData(kAxis));
    w->comboBox_fbkChoose->setCurrentIndex(w->comboBox_fbkChoose->findData(kSweepFeedbackCode));
    w->spinBox_sampTime->setValue(1);
    w->spinBox_dataLen->setValue(kSweepPoints);
    return true;
}

bool sweepConfigured(Sweep &s, bool endless)
{
    if (!sweepFilled(s, endless))
        return false;
    s.r->dialogs->messages.clear();
    s.analysis()->pushButton_setting->click();
    return s.r->dialogs->messages.isEmpty() && s.drained();
}

// The registers the sweep's configuration writes: the axis's settings, the trace channel
// tables (axis 0's, for every axis) and the whole excitation table.
QList<std::pair<int, int>> sweepConfigRegisters()
{
    QList<std::pair<int, int>> regs;
    for (int cell : {S_SweepAxisRecord::CtrlMode, S_SweepAxisRecord::PosLimit, S_SweepAxisRecord::InjectPos,
                     S_SweepAxisRecord::ChannelMask, S_SweepAxisRecord::TraceSlots, S_SweepAxisRecord::TraceFormat,
                     S_SweepAxisRecord::TraceMultiple, S_SweepAxisRecord::TraceLength})
        regs.append({kAxis, int(S_SweepAxisRecord::CellIndex[cell])});
    for (int i = 0x120; i < 0x160; ++i)
        regs.append({0, i});
    for (int i = 0; i < 4096; ++i)
        regs.append({kAxis, 0x10000 + i});
    return regs;
}

// The sweep window filled for the axis, the drive's registers of the configuration unwritten.
bool sweepToConfigure(Sweep &s)
{
    if (!sweepFilled(s, false))
        return false;
    for (const auto &reg : sweepConfigRegisters())
        s.drive()->setValue(reg.first, RegArea_Op, reg.second, kUnwritten);
    return s.drained();
}

// The drive holds every register of the configuration.
bool sweepConfigStored(Sweep &s)
{
    const QList<std::pair<int, int>> regs = sweepConfigRegisters();
    return std::none_of(regs.begin(), regs.end(), [&](const std::pair<int, int> &reg) {
        return s.drive()->value(reg.first, RegArea_Op, reg.second) == kUnwritten;
    });
}

// Every field of a register form holds the drive's value.
bool formRead(const FormFields *form, const QList<QWidget *> &editors)
{
    return form && std::all_of(editors.begin(), editors.end(),
                               [form](QWidget *e) { return form->origin(e) == FormFields::FromDrive; });
}

// The alarm window's black box settings read, the latch mode changed to "报警后十次" (2).
bool blackBoxEdited(Sweep &s)
{
    ErrorAxisFunc *a = s.alarmPane();
    if (!a)
        return false;
    const ErrorFuncForm *f = a->form();
    if (!QTest::qWaitFor([&] {
            return formRead(a->blackBoxForm(), {f->checkBox_BlackBoxSwitch, f->comboBox_triggerMode,
                                                f->comboBox_lockMode, f->comboBox_errorCode});
        }, kWaitMs))
        return false;
    if (s.blackBoxLatch() == 2)
        return false;
    f->comboBox_lockMode->setCurrentIndex(f->comboBox_lockMode->findData(2));
    return s.drained();
}

// The position correction window's gantry settings read, Pn6C4 changed; the transfer's progress
// dialog answered once it ended.
bool gantryEdited(Sweep &s)
{
    PosCorrectionFunc *f = s.posCor();
    if (!f)
        return false;
    if (!QTest::qWaitFor([&] {
            return formRead(f->gantryForm(), {f->comboBox_6c0, f->comboBox_6c1_0, f->comboBox_6c1_1, f->spinBox_6c2,
                                              f->spinBox_6c3, f->spinBox_6c4, f->spinBox_6c7, f->spinBox_6c8,
                                              f->spinBox_6c9, f->spinBox_6cb});
        }, kWaitMs))
        return false;
    const int now = f->spinBox_6c4->value();
    f->spinBox_6c4->setValue(now < f->spinBox_6c4->maximum() ? now + 1 : now - 1);
    // Every field's word goes to the drive, the unchanged ones as they were.
    QStringList missing;
    s.gantryWords.clear();
    for (const auto &w : f->gantryForm()->words(&missing))
        s.gantryWords.append({int(w.first->regDef().RegNumber), w.second});
    if (!missing.isEmpty() || s.gantryWords.isEmpty())
        return false;
    answerTransfers(*s.r->dialogs, &s.transfers);
    return s.drained();
}

// The tuning window's MFC page entered on the axis (its description accepted, the task waiting
// for a configuration), the frequency typed; the drive's result register unwritten.
bool mfcEntered(Sweep &s)
{
    TunningWin *hub = s.tuningHub();
    VibMFCWin *p = s.mfcPage();
    if (!hub || !p)
        return false;
    s.r->dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
    hub->pageButton(kMfcPage)->click();
    BaseTaskObj *task = s.tasks()->getTask(Task_MFC);
    if (!task || !QTest::qWaitFor([&] { return hub->currentPage() == kMfcPage && task->getState(kAxis) == 1; }, kWaitMs))
        return false;
    p->frequencyBox()->setValue(int(kMfcFreq));
    s.drive()->setValue(kAxis, RegArea_Op, SimTuning::MfcResult, kUnwritten);
    s.mfcSavesBefore = s.mfcSaves();
    return s.drained();
}

// A sweep playing a table that never ends, its state polled by the run.
bool sweepPlaying(Sweep &s)
{
    if (!sweepConfigured(s, true))
        return false;
    s.analysis()->pushButton_run->click();
    return QTest::qWaitFor([&] { return s.tableRun()->status().started; }, kWaitMs) && s.sweepRunning()
           && s.drained();
}

// The firmware update's window ready with a jog turning on the axis: its start ends every
// task first.
bool updateWithJog(Sweep &s)
{
    UpdataFunc *f = s.update();
    DeviceWorkFlow *flow = s.flow();
    if (!f || !flow)
        return false;
    flow->setRestartWaits(5000, 10000, 20);
    return s.jogTurning(kAxis);
}

// The motor parameter editor open with a jog turning on the axis; a backup's file named, and
// for a write the motor data read from the drive into the editor.
// The motor data of axis A read from the drive into the editor (the drive holding the
// fixture's image).
bool motorDataRead(Sweep &s)
{
    s.r->launcher->bootLoader(0)->setEeprom(motorParamAddress(0), fixtures::motorImage(true));
    s.r->dialogs->messages.clear();
    s.clickMotorEditor("pushButton_readFromServo");
    if (!QTest::qWaitFor([&] { return s.motorJobOver(); }, kWaitMs)
        || s.r->dialogs->shown() != QStringList{QStringLiteral("信息: 传输完成!")})
        return false;
    s.r->dialogs->messages.clear();
    return true;
}

bool motorEditorWithJog(Sweep &s, bool read)
{
    if (!s.motorEditor() || !s.files.isValid())
        return false;
    if (read && !motorDataRead(s))
        return false;
    s.r->dialogs->fileReplies = QStringList{s.files.filePath(QStringLiteral("backup.prm"))};
    return s.jogTurning(kAxis);
}

// What the motor data transfers leave: axis A's motor data, the EEPROM's parameter area.
const int kEepromBackupLength = 0x4000;
QByteArray eepromPattern()
{
    QByteArray bytes(kEepromBackupLength, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// The firmware update's window shown with one flow ticked; the flow's ends counted.
bool updateShown(Sweep &s, const QString &flowBox)
{
    UpdataFunc *f = s.update(flowBox);
    DeviceWorkFlow *flow = s.flow();
    if (!f || !flow)
        return false;
    flow->setRestartWaits(5000, 10000, 20);
    // The flow takes the steps whose editor the user sees.
    f->widget()->show();
    if (!QTest::qWaitForWindowExposed(f->widget()))
        return false;
    QObject::connect(flow, &QThread::finished, s.runContext.get(), [&s] { ++s.flowsEnded; });
    return true;
}

// The firmware update's window ready for its shortest flow, axis A's motor data blank on the
// drive; the flow's ends counted.
bool updateReady(Sweep &s)
{
    if (!updateShown(s, QStringLiteral("ini_0")))
        return false;
    s.r->launcher->bootLoader(0)->setEeprom(motorParamAddress(0), QByteArray(MotorParamImageSize, char(0xFF)));
    return s.drained();
}

// The firmware update's window ready for core 1's firmware (the smallest image the flow takes:
// one flash block), the drive's core 1 flash as it comes (zeros); the flow's ends counted.
bool coreUpdateReady(Sweep &s)
{
    return updateShown(s, QStringLiteral("core1")) && s.drained();
}

// The drive's core 1 flash holds the image the update sends.
bool coreImageStored(Sweep &s)
{
    const QByteArray image = fixtures::coreFirmware();
    return s.r->launcher->bootLoader(0)->flash(SimCore1FlashAddr, image.size()) == image;
}

// The editor holds the drive's motor data of axis A, the drive's copy then blank: a write
// stores them again.
bool motorEditorToWrite(Sweep &s)
{
    if (!s.motorEditor() || !motorDataRead(s))
        return false;
    s.r->launcher->bootLoader(0)->setEeprom(motorParamAddress(0), QByteArray(MotorParamImageSize, char(0xFF)));
    return s.drained();
}

// The editor with nothing of the drive loaded, the drive holding the fixture's motor data.
bool motorEditorToRead(Sweep &s)
{
    MotorParamEditorFunc *f = s.motorEditor();
    if (!f || f->editState() == MotorParamEditorFunc::Source_Drive)
        return false;
    s.r->launcher->bootLoader(0)->setEeprom(motorParamAddress(0), fixtures::motorImage(true));
    return s.drained();
}

// The editor with the backup's file named, the drive's parameter area holding a pattern.
bool motorEditorToBackUp(Sweep &s)
{
    if (!s.motorEditor() || !s.files.isValid())
        return false;
    s.r->launcher->bootLoader(0)->setEeprom(0, eepromPattern());
    const QString target = s.files.filePath(QStringLiteral("backup.prm"));
    QFile::remove(target);
    s.r->dialogs->fileReplies = QStringList{target};
    return s.drained();
}

// The drive's EEPROM holds the motor data of axis A that the last write frame there carried
// (whether it reached the drive or not): none sent, nothing stored.
bool motorDataStored(Sweep &s)
{
    const QList<SimRequest> log = s.drive()->frameLog();
    const QString key = QStringLiteral("F50/%1 @%2").arg(int(BootSub_EEPROMWrite), 2, 16, QLatin1Char('0')).arg(motorParamAddress(0), 8, 16, QLatin1Char('0'));
    for (auto it = log.crbegin(); it != log.crend(); ++it) {
        // Slave, function, sub-code and the block header before the bytes.
        if (frameKey(*it) == key)
            return s.r->launcher->bootLoader(0)->eeprom(motorParamAddress(0), MotorParamImageSize)
                   == it->bytes.mid(14, MotorParamImageSize);
    }
    return false;
}

// The backup's file holds the drive's parameter area after its header.
bool backupWritten(Sweep &s)
{
    QFile file(s.files.filePath(QStringLiteral("backup.prm")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().mid(20, kEepromBackupLength) == s.r->launcher->bootLoader(0)->eeprom(0, kEepromBackupLength);
}

// The drive is back in its application, or the user was told that it is not.
QStringList backInApplication(Sweep &s)
{
    static const QStringList told{QStringLiteral("驱动器处于Boot模式"), QStringLiteral("驱动器重启后未重新连接")};
    if (!s.drive()->bootMode()
        || std::any_of(told.begin(), told.end(), [&](const QString &t) { return s.toldContains(t); }))
        return {};
    return {QStringLiteral("(1) the drive stays in its boot loader, and the user was not told; told %1")
                .arg(s.told().join(QStringLiteral(" | ")))};
}

// No drive was sent to its boot loader while an axis ran (an axis left running by a transfer
// that did not start is named, or not, by the common leave check).
QStringList bootJumpCheck(Sweep &s)
{
    QStringList v;
    for (const QList<BootJumpProbe::Axis> &jump : s.bootJumps->jumps())
        for (int axis = 0; axis < jump.size(); ++axis) {
            const BootJumpProbe::Axis &a = jump.at(axis);
            if (a.mode != 0 || a.modeB != 0 || a.servo == SimOperation::StatusRun)
                v << QStringLiteral("(4) the drive was sent to its boot loader while axis %1 ran: mode 0x%2, op 4 "
                                    "0x%3, servo %4; told %5")
                         .arg(axis)
                         .arg(a.mode, 0, 16)
                         .arg(a.modeB, 0, 16)
                         .arg(a.servo)
                         .arg(s.told().join(QStringLiteral(" | ")));
        }
    return v;
}

bool identifyEntered(Sweep &s)
{
    MotorIdentifyAxisFunc *p = s.identify();
    if (!p)
        return false;
    p->pushButton_ServoSwitch->click();
    return p->entered() && s.drained();
}

bool manualZeroEntered(Sweep &s)
{
    CurAdjAxisFunc *p = s.curAdj();
    if (!p)
        return false;
    p->pushButton_manual->click();
    return p->entered() && s.drained();
}

// The program jog parameters entered in a window's editors, every one (nothing is read first).
void enterProgJog(QComboBox *mode, const QList<QSpinBox *> &boxes)
{
    mode->setCurrentIndex(mode->findData(int(kProgJogValues[0])));
    for (int i = 0; i < boxes.size(); ++i)
        boxes.at(i)->setValue(int(kProgJogValues[i + 1]));
}

// The trial run's position page on the axis, its program jog parameters entered.
bool programJogReady(Sweep &s)
{
    TrailRunFunc *t = s.trial();
    ProgramJogAxisFunc *p = s.programJog();
    if (!t || !p || !t->pages().value(kAxis) || !s.drained())
        return false;
    QComboBox *page = t->pages().value(kAxis)->comboBox;
    page->setCurrentIndex(page->findData(int(TrailRunFunc::Position)));
    ProgramJogWin *w = p->form();
    enterProgJog(w->comboBox_proJogMode, {w->spinBox_proJogDistance, w->spinBox_proJogSpeed, w->spinBox_proJogAcc,
                                          w->spinBox_proJogWaitT, w->spinBox_proJogRunT});
    return s.drained();
}

// The gantry page with the axis as its jog axis (Pn680 of axis A read), its parameters entered.
bool gantryReady(Sweep &s)
{
    MutiAxisSynFunc *g = s.gantry();
    RegisterCell *pn680 = s.r->commu() ? s.r->commu()->getRegisterCell(0, RegArea_Pn, 0x680) : nullptr;
    if (!g || !pn680)
        return false;
    for (int axis = 0; axis < kAxes; ++axis)
        s.drive()->setValue(axis, RegArea_Pn, 0x680, 0x0001);
    if (!s.r->commu()->ReadRegCellListBlock({pn680}, false, CommuIF::DFPriority_Normal, 30000)
        || !QTest::qWaitFor([g] { return g->jogAxis() == kAxis; }, kWaitMs))
        return false;
    enterProgJog(g->comboBox_proJogMode, {g->spinBox_proJogDistance, g->spinBox_proJogSpeed, g->spinBox_proJogAcc,
                                          g->spinBox_proJogWaitT, g->spinBox_proJogRunT});
    return s.drained();
}

// The program jog's mode as the windows show it: held where the task is not idle.
QList<Shown> progJogShown(Sweep &s, const QList<int> &axes, const QString &window)
{
    QList<Shown> out;
    for (int axis : axes)
        out.append({axis, 0, s.progJogTask()->getState(axis) != 0 ? ProgJogTask::kMode : 0u, window});
    return out;
}

// A configuration the drive took is never told failed; the jog mode never starts on values the
// drive did not take; values not taken are told.
QStringList progJogConfigCheck(Sweep &s, const QList<int> &axes)
{
    QStringList v;
    const bool taken = s.progJogTaken(kAxis);
    const QString told = s.told().join(QStringLiteral(" | "));
    bool started = false;
    for (int axis : axes)
        started = started || s.progJogTask()->getState(axis) != 0 || s.op(axis, 0) == ProgJogTask::kMode;
    if (taken && s.toldContains(QStringLiteral("配置失败")) && !s.toldUnknown(kAxis))
        v << QStringLiteral("(3) told 配置失败 while the drive holds the values written; told %1").arg(told);
    if (started && !taken)
        v << QStringLiteral("(3) the jog mode entered on values the drive did not take; told %1").arg(told);
    if (!taken && s.told().isEmpty())
        v << QStringLiteral("(3) the drive did not take the values, and nothing was told");
    return v;
}

// The manual zero adjustment entered and its U phase chosen and shown, both offsets known.
bool manualPhaseU(Sweep &s)
{
    s.drive()->setValue(kAxis, RegArea_Pn, kOffsetU, kOffsetBefore);
    s.drive()->setValue(kAxis, RegArea_Pn, kOffsetV, kOffsetBefore + 100);
    if (!manualZeroEntered(s))
        return false;
    s.curAdj()->pushButton_U->click();
    return s.curAdj()->label_manual_state->text() == QStringLiteral("U相当前值 : %1").arg(kOffsetBefore) && s.drained();
}

// A phase choice (V after U) or a step (+1 on U) of the manual adjustment: the state line shows
// the drive's offset of the phase only where the drive did it, a failure only where it did not.
QStringList manualCheck(Sweep &s, bool step)
{
    QStringList v;
    const QString line = s.curAdj()->label_manual_state->text();
    const bool done = step ? s.drive()->value(kAxis, RegArea_Pn, kOffsetU) == kOffsetBefore + 1 : s.op(kAxis, 5) == 6;
    const QString phase = step ? QStringLiteral("U") : QStringLiteral("V");
    const quint32 offset = s.drive()->value(kAxis, RegArea_Pn, step ? kOffsetU : kOffsetV);
    const bool failed = line.startsWith(QStringLiteral("错误发生"));
    const bool unknown = line.contains(QStringLiteral("未知"));
    const QString shown = QStringLiteral("%1相当前值 : ").arg(phase);
    if (line.startsWith(shown)) {
        if (!done)
            v << QStringLiteral("(3) shows \"%1\" while the drive did not do it").arg(line);
        else if (line != shown + QString::number(offset))
            v << QStringLiteral("(3) shows \"%1\" while the drive holds %2").arg(line).arg(offset);
    } else if (failed && done && !unknown && !line.contains(QStringLiteral("读取"))) {
        // A failed read of the offset after it is told as such.
        v << QStringLiteral("(3) shows \"%1\" while the drive did it").arg(line);
    } else if (!failed && !unknown) {
        v << QStringLiteral("(3) shows \"%1\": neither done nor failed").arg(line);
    }
    return v;
}

// The catalogue: one line per action.
// The firmware update window's start with one flow ticked: its boot loader's frames swept, each
// run of a kind by its first and last frame; done once the flow ended or a box told why not.
Action updateAction(const QString &name, const QString &flowBox, std::function<bool(Sweep &)> ready,
                    std::function<bool(Sweep &)> carriedOut)
{
    Action x = makeAction(name, Kind::OneShot, std::move(ready),
             [flowBox](Sweep &s) {
                 s.update(flowBox)->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_start"))->click();
             },
             [](Sweep &s) { return s.flowsEnded > 0 || !s.r->dialogs->messages.isEmpty(); },
             [](Sweep &) { return QList<Shown>{}; });
    x.carriedOut = std::move(carriedOut);
    x.successText = QStringLiteral("Step Name:Reboot Finished!");
    x.failureTexts = QStringList{QStringLiteral("Error"), QStringLiteral("timeout"), QStringLiteral("failed"),
                                 QStringLiteral("Jumped to Application!")};
    x.check = backInApplication;
    x.bootFramesOnly = true;
    x.runEndsOnly = true;
    return x;
}

// The motor parameter editor's job started by `button`: its boot loader's frames swept; done
// once the job ended and told its outcome. A job's failure texts, then the action's own.
Action motorJobAction(const QString &name, std::function<bool(Sweep &)> ready, const char *button,
                      std::function<bool(Sweep &)> carriedOut, const QString &successText,
                      const QStringList &moreFailures = {})
{
    Action x = makeAction(name, Kind::OneShot, std::move(ready), [button](Sweep &s) { s.clickMotorEditor(button); },
             [](Sweep &s) { return s.motorJobEnded(); }, [](Sweep &) { return QList<Shown>{}; });
    x.carriedOut = std::move(carriedOut);
    x.successText = successText;
    x.failureTexts = QStringList{QStringLiteral("传输过程发生错误!"), QStringLiteral("升级未完成!")} + moreFailures;
    x.check = backInApplication;
    x.bootFramesOnly = true;
    return x;
}

QList<Action> catalogue()
{
    QList<Action> out;
    const auto none = [](Sweep &s) { return s.drained(); };

    // Motor identification: enter (mode and servo on), start, leave.
    out << makeAction(QStringLiteral("enter 电机参数辨识"), Kind::Enter, identifyOpen,
                  [](Sweep &s) { s.identify()->pushButton_ServoSwitch->click(); }, nullptr,
                  [](Sweep &s) { return QList<Shown>{identifyShown(s)}; });
    out << makeAction(QStringLiteral("start 电机参数辨识"), Kind::Enter, identifyEntered,
                  [](Sweep &s) { s.identify()->pushButton_Start->click(); }, nullptr,
                  [](Sweep &s) {
                      // A run shown polling is the drive's command 1, and no other state is.
                      MotorIdentifyAxisFunc *p = s.identify();
                      const bool running = p && p->pendingRuns() > 0;
                      const quint32 command = s.op(kAxis, 1);
                      return QList<Shown>{identifyShown(s),
                                          {kAxis, 1, running ? 1u : (command == 1 ? 0u : command),
                                           QStringLiteral("电机参数辨识 run")}};
                  });
    out << makeAction(QStringLiteral("leave 电机参数辨识"), Kind::Leave, identifyEntered,
                  [](Sweep &s) { s.identify()->pushButton_ServoSwitch->click(); }, nullptr,
                  [](Sweep &s) { return QList<Shown>{identifyShown(s)}; });

    // Current zero adjustment: the manual mode entered, the automatic run, the end button.
    out << makeAction(QStringLiteral("enter 电流零调 manual"), Kind::Enter, curAdjOpen,
                  [](Sweep &s) { s.curAdj()->pushButton_manual->click(); }, nullptr, curAdjShown);
    out << makeAction(QStringLiteral("start 电流零调 auto"), Kind::Enter, curAdjOpen,
                  [](Sweep &s) { s.curAdj()->pushButton_auto->click(); }, nullptr, curAdjShown);
    out << makeAction(QStringLiteral("leave 电流零调"), Kind::Leave, manualZeroEntered,
                  [](Sweep &s) { s.curAdj()->pushButton_cancel->click(); }, nullptr, curAdjShown);

    // The jog windows' configuration: the manual zero adjustment's phase choice and step (the
    // U phase and -1 take the same path), the program jog panel's and the gantry page's
    // parameters written before the jog mode, and the gantry page's way to its compensation
    // parameters (their read).
    {
        Action x = makeAction(QStringLiteral("select V 电流零调 manual"), Kind::OneShot, manualPhaseU,
                 [](Sweep &s) { s.curAdj()->pushButton_V->click(); }, nullptr, curAdjShown);
        x.check = [](Sweep &s) { return manualCheck(s, false); };
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("+1 电流零调 manual"), Kind::OneShot, manualPhaseU,
                 [](Sweep &s) { s.curAdj()->pushButton_add->click(); }, nullptr, curAdjShown);
        x.check = [](Sweep &s) { return manualCheck(s, true); };
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("configure and enable 程序JOG"), Kind::Enter, programJogReady,
                 [](Sweep &s) { s.programJog()->form()->pushButton_pjogOn->click(); }, nullptr,
                 [](Sweep &s) { return progJogShown(s, {kAxis}, QStringLiteral("程序JOG")); });
        x.check = [](Sweep &s) { return progJogConfigCheck(s, {kAxis}); };
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("configure and enable 龙门同步"), Kind::Enter, gantryReady,
                 [](Sweep &s) { s.gantry()->pushButton_pjogOn->click(); }, nullptr,
                 [](Sweep &s) { return progJogShown(s, {0, 1}, QStringLiteral("龙门同步")); });
        x.check = [](Sweep &s) { return progJogConfigCheck(s, {0, 1}); };
        out << x;
    }
    out << makeAction(QStringLiteral("龙门参数配置"), Kind::OneShot, gantryReady,
                  [](Sweep &s) { s.gantry()->pushButton_config->click(); }, nullptr,
                  [](Sweep &) { return QList<Shown>{}; });

    // The ripple detection: started and run to the drive's end (its own end sequence: every
    // axis ended afterwards), and a running one left by the end button.
    out << makeAction(QStringLiteral("start 速度脉动检测"), Kind::Leave, [](Sweep &s) { return rippleOpen(s, 1); },
                  [](Sweep &s) { s.ripplePane()->pushButton_posReduceStart->click(); },
                  [](Sweep &s) { return !s.rippleRunning(); }, rippleShown);
    out << makeAction(QStringLiteral("leave 速度脉动检测"), Kind::Leave, rippleDetecting,
                  [](Sweep &s) { s.ripplePane()->pushButton_posReduceEnd->click(); },
                  [](Sweep &s) { return !s.rippleRunning(); }, rippleShown);

    // The frequency sweep: started and run to its end (its own end sequence: every axis ended
    // afterwards); a sweep playing ended by the link switch's and the close's stop phase.
    // Of the start, the operation registers' frames are swept: the reads of the recording
    // change nothing on the drive, and each costs the run's whole wait.
    {
        Action x = makeAction(QStringLiteral("start 机械特性分析"), Kind::Leave,
                 [](Sweep &s) { return sweepConfigured(s, false); },
                 [](Sweep &s) { s.analysis()->pushButton_run->click(); },
                 [](Sweep &s) { return !s.sweepRunning(); }, sweepShown);
        x.opFramesOnly = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("switch link off with a sweep playing"), Kind::Leave, sweepPlaying,
                 [](Sweep &s) { s.funcs()->commuSwitchAction()->trigger(); },
                 [](Sweep &s) { return !s.anyWorkRunning(); }, nullptr);
        x.endsLink = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("close project with a sweep playing"), Kind::Leave, sweepPlaying,
                 [](Sweep &s) { s.plugin()->closeProjectAction()->trigger(); },
                 [](Sweep &s) { return !s.plugin()->isClosing(); }, nullptr);
        x.endsLink = true;
        out << x;
    }

    // The configuration writes ("生效配置") of the windows: stored by the drive and told as done,
    // or not stored and told as failed; only their writes are swept.
    {
        Action x = makeAction(QStringLiteral("configuration 机械特性分析"), Kind::OneShot, sweepToConfigure,
                 [](Sweep &s) { s.analysis()->pushButton_setting->click(); }, nullptr,
                 [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = sweepConfigStored;
        // Told only when it failed: the axis then has no table to play.
        x.succeeded = [](Sweep &s) {
            S_SweepAxisRecord *r = s.sweepTask()->record(kAxis);
            return s.r->dialogs->messages.isEmpty() && r && !r->tableRefused;
        };
        x.failureTexts = QStringList{QStringLiteral("激励功能启动失败")};
        x.writesOnly = true;
        x.runEndsOnly = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("configuration 位置补偿 gantry"), Kind::OneShot, gantryEdited,
                 [](Sweep &s) { s.posCor()->toolButton_lm_write->click(); },
                 [](Sweep &s) { return !s.transfers.isEmpty() || !s.r->dialogs->messages.isEmpty(); },
                 [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = [](Sweep &s) {
            return std::all_of(s.gantryWords.begin(), s.gantryWords.end(), [&](const std::pair<int, quint32> &w) {
                return (s.drive()->value(0, RegArea_Pn, w.first) & 0xFFFF) == (w.second & 0xFFFF);
            });
        };
        x.successText = QStringLiteral("操作完成！");
        x.failureTexts = QStringList{QStringLiteral("存在操作失败寄存器！")};
        x.writesOnly = true;
        // Every field's word is written; only the edited Pn6C4 (EEPROM window 1:1732) changes.
        x.changes = [](const QString &key) { return key.startsWith(QStringLiteral("W a0 1:%1=").arg(0x6C4)); };
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("configuration MFC"), Kind::OneShot, mfcEntered,
                 [](Sweep &s) { s.mfcPage()->applyButton()->click(); },
                 [](Sweep &s) {
                     return !s.r->dialogs->messages.isEmpty() || s.mfcSaves() > s.mfcSavesBefore || s.toldUnknown(kAxis);
                 },
                 [](Sweep &) { return QList<Shown>{}; });
        // The frequency stored, the apply taken up by the drive and its result kept in EEPROM.
        x.carriedOut = [](Sweep &s) {
            return s.op(kAxis, SimTuning::MfcFreq) == kMfcFreq && s.op(kAxis, SimTuning::MfcResult) != kUnwritten
                   && s.mfcSaves() > s.mfcSavesBefore;
        };
        // The page tells no text for a good apply: the drive's result is kept in its EEPROM.
        x.succeeded = [](Sweep &s) { return s.mfcSaves() > s.mfcSavesBefore && s.r->dialogs->messages.isEmpty(); };
        x.failureTexts = QStringList{QStringLiteral("参数设置失败!"), QStringLiteral("参数设置超时!"),
                                     QStringLiteral("EEPROM写入失败!")};
        x.writesOnly = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("configuration 报警 black box"), Kind::OneShot, blackBoxEdited,
                 [](Sweep &s) { s.alarmPane()->form()->pushButton_writeSetting->click(); },
                 [](Sweep &s) { return !s.r->dialogs->messages.isEmpty(); }, [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = [](Sweep &s) { return s.blackBoxLatch() == 2; };
        x.successText = QStringLiteral("配置成功!");
        x.failureTexts = QStringList{QStringLiteral("配置失败!")};
        x.writesOnly = true;
        out << x;
    }

    // The firmware update started with a jog turning: every axis ended before the drive goes to
    // its boot loader, or the transfer refused with the axis named. Only the end writes are
    // swept: the boot loader's frames are swept by the transfers' own actions below.
    {
        Action x = makeAction(QStringLiteral("firmware update with a jog turning"), Kind::Leave, updateWithJog,
                 [](Sweep &s) { s.update()->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_start"))->click(); },
                 [](Sweep &s) {
                     DeviceWorkFlow *flow = s.flow();
                     return !s.r->dialogs->messages.isEmpty() || (flow && !flow->isRunning() && s.linkOnline()
                                                                    && !s.bootJumps->jumps().isEmpty());
                 },
                 nullptr);
        x.opFramesOnly = true;
        x.check = bootJumpCheck;
        out << x;
    }

    // The motor data written and the drive's EEPROM backed up from the motor parameter editor
    // with a jog turning: the same, through the editor's own job.
    for (const bool write : {true, false}) {
        const char *button = write ? "pushButton_writeToServo" : "pushButton_savePrm";
        Action x = makeAction(write ? QStringLiteral("motor data write with a jog turning")
                                    : QStringLiteral("motor data backup with a jog turning"),
                 Kind::Leave, [write](Sweep &s) { return motorEditorWithJog(s, write); },
                 [button](Sweep &s) { s.clickMotorEditor(button); },
                 [](Sweep &s) { return s.motorJobOver(); }, nullptr);
        x.opFramesOnly = true;
        x.check = bootJumpCheck;
        out << x;
    }

    // The alarm reset of one axis from its window (asked, then run by the task).
    {
        Action x = makeAction(QStringLiteral("alarm reset window"), Kind::OneShot,
                 [](Sweep &s) {
                     s.setAlarms();
                     return s.alarmReset() != nullptr && s.drained();
                 },
                 [](Sweep &s) { s.alarmReset()->pushButton->click(); },
                 [](Sweep &s) { return s.r->dialogs->messages.size() >= 2; },
                 [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = [](Sweep &s) { return s.alarm(kAxis) == 0; };
        x.successText = QStringLiteral("报警复位完成");
        x.failureTexts = QStringList{QStringLiteral("失败")};
        out << x;
    }
    // The tool bar's alarm reset of every axis.
    {
        Action x = makeAction(QStringLiteral("alarm reset tool bar"), Kind::OneShot,
                 [](Sweep &s) {
                     s.setAlarms();
                     return s.drained();
                 },
                 [](Sweep &s) { s.funcs()->alarmResetAction()->trigger(); },
                 [](Sweep &s) { return !s.r->dialogs->messages.isEmpty(); },
                 [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = [](Sweep &s) { return s.alarm(0) == 0 && s.alarm(1) == 0; };
        x.successText = QStringLiteral("执行完毕");
        x.failureTexts = QStringList{QStringLiteral("失败")};
        out << x;
    }
    // The software reset (asked, then mode 0, the reset mode, command 1).
    {
        Action x = makeAction(QStringLiteral("software reset"), Kind::OneShot, none,
                 [](Sweep &s) { s.funcs()->softwareResetAction()->trigger(); },
                 [](Sweep &s) { return s.r->dialogs->messages.size() >= 2; },
                 [](Sweep &) { return QList<Shown>{}; });
        x.carriedOut = [](Sweep &s) { return s.executed(0x2006) > 0; };
        x.successText = QStringLiteral("软复位成功");
        x.failureTexts = QStringList{QStringLiteral("失败"), QStringLiteral("未响应")};
        x.opFramesOnly = true;
        out << x;
    }

    // The project closed, the application ended and the link switched off with a jog turning.
    const auto jogging = [](Sweep &s) { return s.jogTurning(kAxis); };
    {
        Action x = makeAction(QStringLiteral("close project with a jog turning"), Kind::Leave, jogging,
                 [](Sweep &s) { s.plugin()->closeProjectAction()->trigger(); },
                 [](Sweep &s) { return !s.plugin()->isClosing(); }, nullptr);
        x.endsLink = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("exit with a jog turning"), Kind::Leave, jogging,
                 [](Sweep &s) { s.r->app()->mainWindow()->close(); }, nullptr, nullptr);
        x.endsLink = true;
        out << x;
    }
    {
        Action x = makeAction(QStringLiteral("switch link off with a jog turning"), Kind::Leave, jogging,
                 [](Sweep &s) { s.funcs()->commuSwitchAction()->trigger(); },
                 [](Sweep &s) { return !s.anyWorkRunning(); }, nullptr);
        x.endsLink = true;
        out << x;
    }

    // The transfers' own frames, clean and faulted: the firmware update's shortest flow (axis
    // A's motor data from a file), the motor parameter editor's write, read and EEPROM backup.
    // Each ends with the drive's flash or EEPROM holding what was sent (the editor or file what
    // the drive holds) only where the window tells success, and the drive back in its
    // application or the user told where it stays. Every fault applies to every frame: the
    // restart frames too are answered before the drive goes.
    out << updateAction(QStringLiteral("firmware update"), QStringLiteral("ini_0"), updateReady, motorDataStored);
    {
        Action x = motorJobAction(QStringLiteral("motor data write"), motorEditorToWrite, "pushButton_writeToServo",
                                  motorDataStored, QStringLiteral("传输完成!"));
        x.runEndsOnly = true;
        out << x;
    }
    out << motorJobAction(QStringLiteral("motor data read"), motorEditorToRead, "pushButton_readFromServo",
                          [](Sweep &s) {
                              MotorParamEditorFunc *f = s.motorEditor();
                              return f->editState() == MotorParamEditorFunc::Source_Drive
                                     && f->loadedRecord().image
                                            == s.r->launcher->bootLoader(0)->eeprom(motorParamAddress(0),
                                                                                    MotorParamImageSize);
                          },
                          QStringLiteral("传输完成!"));
    {
        Action x = motorJobAction(QStringLiteral("motor data backup"), motorEditorToBackUp, "pushButton_savePrm",
                                  backupWritten, QStringLiteral("prm文件读取完成!"),
                                  QStringList{QStringLiteral("文件保存失败!")});
        x.runEndsOnly = true;
        out << x;
    }
    // A core firmware update: the flash erase and the flash block writes of a core 1 image.
    out << updateAction(QStringLiteral("core firmware update"), QStringLiteral("core1"), coreUpdateReady,
                        coreImageStored);
    return out;
}

const QList<KnownFault> &knownFaults()
{
    static const QList<KnownFault> faults;
    return faults;
}

} // namespace

class tst_WindowSweep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sweep_data();
    void sweep();

private:
    struct Learned
    {
        Action action;
        QList<FramePos> frames;
        // Each axis's mode and command registers (channels 0 and 4) after the clean run.
        QList<quint32> endModes;
        QList<quint32> endCommands;
        bool ok = false;
        QString why;
    };
    Learned learn(const Action &action);
    // Runs the action from the event loop until it has ended; false when it did not end.
    bool act(const Action &action, qint64 *ms, double *gapMs);
    QStringList run(const Learned &l, const FramePos &pos, Fault fault, bool slow, bool *reached);

    Sweep s;
    QMap<QString, Learned> m_learned;
};

void tst_WindowSweep::initTestCase()
{
    faultsweep::begin(kAnswerFloorMs);
    // Every run opens and closes a whole application.
    QVERIFY(s.perRow.begin());
}

void tst_WindowSweep::cleanupTestCase()
{
    s.close();
    AppPerRow::end();
    faultsweep::end();
}

void tst_WindowSweep::cleanup()
{
    if (s.r && s.r->launcher) {
        s.drive()->setFault(SimFault::None);
        s.drive()->setFaultFilter(nullptr);
        s.drive()->setLatencyMs(0);
    }
    s.close();
}

bool tst_WindowSweep::act(const Action &action, qint64 *ms, double *gapMs)
{
    if (s.plugin())
        s.log.reset(new QSignalSpy(s.plugin(), &ZKTW::IDeviceManager::signal_addLogMsg));
    s.r->dialogs->messages.clear();
    s.transfers.clear();
    bool returned = false;
    QElapsedTimer clock;
    clock.start();
    GuiGapProbe gaps(5);
    gaps.start();
    QTimer::singleShot(0, [&] {
        action.act(s);
        *ms = clock.elapsed();
        returned = true;
    });
    const bool ended = QTest::qWaitFor([&] { return returned && (!action.done || action.done(s)); }, kWaitMs);
    const double gap = gaps.stop();
    if (gapMs)
        *gapMs = gap;
    return ended;
}

tst_WindowSweep::Learned tst_WindowSweep::learn(const Action &action)
{
    Learned l;
    l.action = action;
    if (!s.open()) {
        l.why = QStringLiteral("the application did not come online");
        return l;
    }
    if (!action.prepare(s)) {
        l.why = QStringLiteral("the clean preparation failed");
        return l;
    }
    const int from = s.drive()->frameCount();
    const qint64 t0 = FrameLedger::nowNs();
    qint64 ms = 0;
    if (!act(action, &ms, nullptr)) {
        l.why = QStringLiteral("the clean action did not end");
        return l;
    }
    const qint64 t1 = FrameLedger::nowNs();
    s.drained();
    if (qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG")) {
        printFrames(s.drive()->frameLog(), from);
        qInfo("  told %s", qPrintable(s.told().join(QStringLiteral(" | "))));
    }
    for (const FramePos &p : framesQueuedBetween(*s.drive(), from, t0, t1))
        if ((!action.opFramesOnly || isOpFrame(p.key)) && (!action.writesOnly || p.isWrite())
            && (!action.bootFramesOnly || p.key.startsWith(QStringLiteral("F50/")))
            && (!action.changes || action.changes(p.key)))
            l.frames << p;
    if (action.runEndsOnly)
        l.frames = runEnds(l.frames);
    for (int axis = 0; axis < kAxes; ++axis) {
        l.endModes << s.op(axis, 0) << s.op(axis, 4);
        l.endCommands << s.op(axis, 1) << s.op(axis, 5);
    }
    l.ok = true;
    s.close();
    return l;
}

QStringList tst_WindowSweep::run(const Learned &l, const FramePos &pos, Fault fault, bool slow, bool *reached)
{
    const Action &action = l.action;
    QStringList v;
    *reached = false;
    const bool debug = qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG");
    QElapsedTimer clock;
    clock.start();
    // A loaded machine may hold a clean frame past the short answer time: the preparation is
    // tried again in a fresh application, the faulted part never.
    bool prepared = false;
    for (int attempt = 0; attempt < 3 && !prepared; ++attempt)
        prepared = s.open() && action.prepare(s);
    if (!prepared)
        return {QStringLiteral("the application did not come online, or the clean preparation failed, three times")};
    if (debug)
        qInfo("  online and prepared after %lld ms", clock.elapsed());
    const int carriedBefore = action.carriedOut && action.carriedOut(s) ? 1 : 0;
    if (slow) {
        s.tasks()->switchWatchThread(true);
        if (!QTest::qWaitFor([&] { return s.tasks()->getThreadStates().watch.running; }, kWaitMs))
            return {QStringLiteral("the monitor did not start")};
        s.drive()->setLatencyMs(kSlowDriveMs);
    }

    // Armed from here: the Nth frame of this content queued by the action (polling apart).
    const Armed armed(*s.drive(), pos, fault, kLateMs);
    SimFaultOff off{s.drive().get()};
    const int from = s.drive()->frameCount();
    qint64 actedMs = 0;
    double gapMs = 0;
    if (!act(action, &actedMs, &gapMs))
        v << QStringLiteral("the action did not end within %1 ms; told %2").arg(kWaitMs).arg(s.told().join(QStringLiteral(" | ")));
    *reached = armed.reached();
    // The late answer out, then the link drained: the drive's state is final.
    if (!armed.lateAnswerOut())
        v << QStringLiteral("the late answer stayed on its way");
    if (!action.endsLink)
        s.drained();
    if (debug)
        qInfo("  drained after %lld ms", clock.elapsed());
    qInfo("acted in %lld ms%s", actedMs, *reached ? "" : "; the faulted frame was not sent");
    // (5) A click holds the GUI thread at most one answer time and the link's pause.
    v << faultsweep::guiGapViolation(gapMs, s.r->commu().data());

    // (2) No frame reached the drive after its request was withdrawn or given up.
    const QList<SimRequest> log = s.drive()->frameLog();
    if (debug) {
        printFrames(log, from);
        qInfo("  told %s", qPrintable(s.told().join(QStringLiteral(" | "))));
    }
    v << ledgerViolations(log, from);

    // (1) What each window shows is what the drive does, or the user was told it is not known.
    if (action.shown) {
        for (const Shown &w : action.shown(s)) {
            const quint32 mode = s.op(w.axis, w.modeIndex);
            if (mode != w.mode && !s.toldUnknown(w.axis))
                v << QStringLiteral("(1) %1 shows 0x%2 at op %3 of axis %4 while the drive holds 0x%5; told %6")
                         .arg(w.window)
                         .arg(w.mode, 0, 16)
                         .arg(w.modeIndex)
                         .arg(w.axis)
                         .arg(mode, 0, 16)
                         .arg(s.told().join(QStringLiteral(" | ")));
        }
    }

    // (3) No success without the drive's word, no failure for an effect the drive kept.
    if (action.carriedOut) {
        const bool done = action.carriedOut(s) && !carriedBefore;
        const bool success = action.succeeded ? action.succeeded(s) : s.toldContains(action.successText);
        const bool failure = std::any_of(action.failureTexts.begin(), action.failureTexts.end(),
                                         [&](const QString &t) { return s.toldContains(t); });
        if (success && !done)
            v << QStringLiteral("(3) told done, but the drive did not carry it out: %1").arg(s.told().join(QStringLiteral(" | ")));
        if (failure && done && !s.toldUnknown(kAxis))
            v << QStringLiteral("(3) told failed while the drive carried it out: %1").arg(s.told().join(QStringLiteral(" | ")));
        if (!success && !failure && !s.toldUnknown(kAxis))
            v << QStringLiteral("(3) told neither done nor failed: %1").arg(s.told().join(QStringLiteral(" | ")));
    }

    // A one-shot leaves no mode on the drive that its clean run does not leave.
    if (action.kind == Kind::OneShot) {
        for (int axis = 0; axis < kAxes; ++axis) {
            for (int channel : {0, 4}) {
                const quint32 mode = s.op(axis, channel);
                const quint32 endMode = l.endModes.value(axis * 2 + channel / 4);
                if (mode != 0 && mode != endMode && !s.toldUnknown(axis))
                    v << QStringLiteral("(4) axis %1 left in mode 0x%2 at op %3 (clean end 0x%4); told %5")
                             .arg(axis)
                             .arg(mode, 0, 16)
                             .arg(channel)
                             .arg(endMode, 0, 16)
                             .arg(s.told().join(QStringLiteral(" | ")));
            }
        }
    }

    // (4) After a leave, close, exit or switch every axis is ended (mode 0, servo not running,
    // the command of the clean run) or named.
    if (action.kind == Kind::Leave) {
        for (int axis = 0; axis < kAxes; ++axis) {
            const quint32 servo = s.servo(axis);
            for (int channel : {0, 4}) {
                const quint32 mode = s.op(axis, channel);
                const quint32 command = s.op(axis, channel + 1);
                const quint32 endCommand = l.endCommands.value(axis * 2 + channel / 4);
                const bool ended = mode == 0 && servo != SimOperation::StatusRun && command == endCommand;
                if (!ended && !s.toldUnknown(axis))
                    v << QStringLiteral("(4) axis %1 not ended and not named: op %2 mode 0x%3 command %4 (clean end %5) "
                                        "servo %6; told %7")
                             .arg(axis)
                             .arg(channel)
                             .arg(mode, 0, 16)
                             .arg(command)
                             .arg(endCommand)
                             .arg(servo)
                             .arg(s.told().join(QStringLiteral(" | ")));
            }
        }
    }
    if (action.check)
        v << action.check(s);
    if (debug)
        qInfo("  checked after %lld ms", clock.elapsed());
    return v;
}

void tst_WindowSweep::sweep_data()
{
    addColumns();
    const QList<Action> all = catalogue();
    const QList<Action> actions = picked(all, TestShard::takes);
    int runs = 0;
    for (const Action &action : actions) {
        const Learned l = learn(action);
        m_learned.insert(action.name, l);
        if (!l.ok) {
            qWarning("%s: %s", qPrintable(action.name), qPrintable(l.why));
            addCleanRow(action.name);
            ++runs;
            continue;
        }
        printLearned(action.name, l.frames);
        runs += addRows(action.name, l.frames, kSlowFaults);
    }
    qInfo("window sweep: catalogue of %d actions, %d in this process, %d faulted runs", int(all.size()),
          int(actions.size()), runs);
    if (runs == 0)
        addEmptyRow();
}

void tst_WindowSweep::sweep()
{
    const Row row = currentRow();
    if (row.action.isEmpty())
        QSKIP("no action of the catalogue in this process");
    const Learned l = m_learned.value(row.action);
    QVERIFY2(l.ok, qPrintable(l.why));
    bool reached = false;
    verdict(knownFaults(), row, run(l, row.pos, row.fault, row.slow, &reached));
}

QTEST_MAIN(tst_WindowSweep)
#include "tst_WindowSweep.moc"
