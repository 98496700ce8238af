// The fault sweep: every user action the task manager runs, against the simulated drive, once
// clean to learn its frames, then once per frame and fault (request lost, answer lost, answer
// late past the answer time), and the writes again on a drive that answers every frame in
// 200 ms while the monitor polls. After each run, from the drive's registers and frame log and the
// frame ledger: what each axis shows is what the drive does (or the user was told it is not
// known), no frame reached the drive after its waiter gave it up or it was withdrawn, no
// success without the drive's word and no failure for an effect the drive kept, and after a stop
// every axis is ended or named.
//
// The rows are generated from the catalogue below (one line per action). Each process of the
// sharded suite takes every n-th action (ZK_TEST_SHARD, tests/support/TestShard.h);
// ZK_SWEEP_ACTIONS (names, comma separated) picks actions by name.
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/transport/BaseCommuDriver.h"
#include "tasks/operation/JogTasks.h"
#include "tasks/operation/OriginSearchTask.h"
#include "tasks/operation/PoleAdjustTask.h"
#include "tasks/operation/ProgJogTask.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/TestShard.h"
#include "tests/tasks/TuningRig.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

using namespace faultsweep;

constexpr int kAxes = 2;
// The axis the single-axis actions run on; the stop of all tasks has axis 1 busy beside it.
constexpr int kAxis = 0;

// What an action tells the user.
struct Outcome
{
    bool hasText = false;
    QString text;              // a start's or stop's answer ("" is success)
    QStringList unconfirmed;   // stopAllTask: the axes whose end the drive did not confirm
    bool told(int axis) const
    {
        const QString prefix = QStringLiteral("轴 %1 - ").arg(axis);
        if (text.startsWith(prefix))
            return true;
        for (const QString &u : unconfirmed)
            if (u.startsWith(prefix))
                return true;
        return false;
    }
};

// An axis's view of one task: which task, the states in which the window shows the task's mode
// held by the drive, and the drive mode the task runs.
struct Shown
{
    int taskId = 0;
    int axis = 0;
    quint32 mode = 0;
    int modeIndex = 0;    // the operation registers of the task's channel: 0 and 1, or 4 and 5
    int commandIndex = 1;
    QList<int> holding;  // states in which the drive must be in `mode`
    QList<int> turning;  // states in which the drive moves on a direction command
};

enum class Kind { Start, Stop, Other };

struct Action
{
    QString name;
    Kind kind = Kind::Other;
    QList<Shown> shown;
    // Brings the drive and the tasks to where the action begins (clean, no fault).
    std::function<bool(TuningRig &)> prepare;
    std::function<Outcome(TuningRig &)> act;
    // The command register ends at 0 after this stop (its clean run writes command 0).
    bool endsCommand = false;
    // A one-shot command: its effect on the drive (true: carried out).
    std::function<bool(TuningRig &, int axis)> carriedOut;
};

quint32 modeOf(int taskId)
{
    return quint32(g_DriveTaskMap.value(taskId).cmdCode);
}

Shown shownOf(int taskId, int axis)
{
    Shown s;
    s.taskId = taskId;
    s.axis = axis;
    s.mode = modeOf(taskId);
    if (g_DriveTaskMap.value(taskId).type == 2) {
        s.modeIndex = 4;
        s.commandIndex = 5;
    }
    switch (taskId) {
    case Task_Jog:
    case Task_CurrentJog:
        s.holding = {1, 2, 3};
        s.turning = {3};
        break;
    case Task_ProgramJog:
        s.holding = {1, 2, 3, 5};
        break;
    case Task_OriginSearch:
        s.holding = {1, 2, 3};
        break;
    case Task_PoleDetection:
        s.holding = {2, 3, 4, 5, 7};
        break;
    case Task_Rigidity:
    case Task_MFC:
    case Task_VMonitor:
    case Task_OneParamTuning:
        s.holding = {1, 2, 3, 4, 5};
        break;
    default:
        break;
    }
    return s;
}

// As a window starts and stops a task: through the task, which gives its waited calls the
// link's answer time.
Outcome startTask(TuningRig &r, int axis, int taskId)
{
    Outcome o;
    o.hasText = true;
    o.text = r.manager->getTask(taskId)->startTask(axis);
    return o;
}

Outcome stopTask(TuningRig &r, int axis, int taskId)
{
    Outcome o;
    o.hasText = true;
    o.text = r.manager->getTask(taskId)->stopTask(axis);
    return o;
}

// The drive has taken every write queued so far: the stop that follows finds nothing of the
// run still queued.
bool drained(TuningRig &r)
{
    CommuNode *node = r.node.commu;
    return node
           && node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0, 2), nullptr, CommuIF::DFPriority_Low, 30000);
}

bool jogTo(TuningRig &r, int axis, int taskId, bool turning)
{
    if (!r.manager->startTask(axis, taskId).isEmpty())
        return false;
    BaseTaskObj *task = r.manager->getTask(taskId);
    if (!QTest::qWaitFor([&] { return task->getState(axis) == 2; }, 10000))
        return false;
    if (turning) {
        if (auto *jog = qobject_cast<JogTask *>(task))
            jog->slot_jogSwitch_Direction(axis, true, true);
        else
            task->pushCommand(axis, 1);
        if (!QTest::qWaitFor([&] {
                const quint32 command = r.op(axis, 1);
                return task->getState(axis) == 3 && (command == 2u || command == 3u);
            }, 10000))
            return false;
    }
    return drained(r);
}

bool originTo(TuningRig &r, int axis, bool servoOn)
{
    r.motion->setOriginSearchMs(600000);
    if (!r.manager->startTask(axis, Task_OriginSearch).isEmpty())
        return false;
    auto *search = r.task<OriginSearchTask>(Task_OriginSearch);
    if (servoOn) {
        search->pushCommand(axis, 0, 1);
        if (!QTest::qWaitFor([&] { return search->getState(axis) == 2; }, 10000))
            return false;
        search->pushCommand(axis, 2);
        if (!QTest::qWaitFor([&] { return r.op(axis, 1) == 2u || r.op(axis, 1) == 3u; }, 10000))
            return false;
    }
    return drained(r);
}

bool programTo(TuningRig &r, int axis, bool running)
{
    auto *prog = r.task<ProgJogTask>(Task_ProgramJog);
    r.motion->setProgramRunMs(600000);
    if (!r.manager->startTask(axis, Task_ProgramJog).isEmpty())
        return false;
    if (running) {
        prog->pushCommand(axis, 0);
        if (!QTest::qWaitFor([&] { return prog->getState(axis) == 1; }, 10000))
            return false;
    }
    return drained(r);
}

bool poleTo(TuningRig &r, int axis)
{
    auto *pole = r.task<PoleAdjustTask>(Task_PoleDetection);
    r.motion->setPoleDetection(600000, 100, 0);
    if (!r.manager->startTask(axis, Task_PoleDetection).isEmpty())
        return false;
    return QTest::qWaitFor([&] { return pole->getState(axis) == 4; }, 10000) && drained(r);
}

bool executed(TuningRig &r, int axis, quint32 mode)
{
    for (const SimOperation::Executed &e : r.TaskRig::op->executed())
        if (e.axis == axis && e.mode == mode)
            return true;
    return false;
}

// The catalogue: one line per action.
QList<Action> catalogue()
{
    QList<Action> out;
    const auto none = [](TuningRig &) { return true; };

    // Starts of the tasks that hold a mode until stopped.
    const QList<int> held{Task_Jog,      Task_CurrentJog, Task_ProgramJog, Task_OriginSearch, Task_PoleDetection,
                          Task_Rigidity, Task_MFC,        Task_VMonitor,   Task_OneParamTuning};
    for (int id : held) {
        Action x;
        x.name = QStringLiteral("start %1").arg(g_DriveTaskMap.value(id).name);
        x.kind = Kind::Start;
        x.shown = {shownOf(id, kAxis)};
        x.prepare = [](TuningRig &r) {
            r.motion->setOriginSearchMs(600000);
            r.motion->setProgramRunMs(600000);
            r.motion->setPoleDetection(600000, 100, 0);
            return true;
        };
        x.act = [id](TuningRig &r) { return startTask(r, kAxis, id); };
        out << x;
    }
    // One-shot commands.
    {
        Action x;
        x.name = QStringLiteral("start %1").arg(g_DriveTaskMap.value(Task_MultiTurnClear).name);
        x.kind = Kind::Start;
        x.prepare = none;
        x.act = [](TuningRig &r) { return startTask(r, kAxis, Task_MultiTurnClear); };
        x.carriedOut = [](TuningRig &r, int axis) { return executed(r, axis, modeOf(Task_MultiTurnClear)); };
        out << x;
    }
    {
        Action x;
        x.name = QStringLiteral("start %1").arg(g_DriveTaskMap.value(Task_AlarmReset).name);
        x.kind = Kind::Start;
        x.prepare = [](TuningRig &r) {
            r.drive->setValue(kAxis, RegArea_Mon, SimOperation::AlarmCode, 0x0A10);
            r.drive->setValue(kAxis, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusAlarm);
            return true;
        };
        x.act = [](TuningRig &r) { return startTask(r, kAxis, Task_AlarmReset); };
        x.carriedOut = [](TuningRig &r, int axis) {
            return r.drive->value(axis, RegArea_Mon, SimOperation::AlarmCode) == 0;
        };
        out << x;
    }

    // Stops, from each state in which a user stops the task.
    struct StopFrom
    {
        int id;
        QString where;
        std::function<bool(TuningRig &)> prepare;
        bool endsCommand;
    };
    QList<StopFrom> stops{
        {Task_Jog, QStringLiteral("ready"), [](TuningRig &r) { return jogTo(r, kAxis, Task_Jog, false); }, false},
        {Task_Jog, QStringLiteral("turning"), [](TuningRig &r) { return jogTo(r, kAxis, Task_Jog, true); }, true},
        {Task_CurrentJog, QStringLiteral("ready"), [](TuningRig &r) { return jogTo(r, kAxis, Task_CurrentJog, false); },
         false},
        {Task_CurrentJog, QStringLiteral("turning"),
         [](TuningRig &r) { return jogTo(r, kAxis, Task_CurrentJog, true); }, true},
        {Task_ProgramJog, QStringLiteral("enabled"), [](TuningRig &r) { return programTo(r, kAxis, false); }, true},
        {Task_ProgramJog, QStringLiteral("running"), [](TuningRig &r) { return programTo(r, kAxis, true); }, true},
        {Task_OriginSearch, QStringLiteral("servo off"), [](TuningRig &r) { return originTo(r, kAxis, false); }, true},
        {Task_OriginSearch, QStringLiteral("searching"), [](TuningRig &r) { return originTo(r, kAxis, true); }, true},
        {Task_PoleDetection, QStringLiteral("detecting"), [](TuningRig &r) { return poleTo(r, kAxis); }, true},
    };
    // The tuning tasks, stopped once started.
    for (int id : {Task_Rigidity, Task_MFC, Task_VMonitor, Task_OneParamTuning})
        stops.append({id, QStringLiteral("started"),
                      [id](TuningRig &r) { return r.manager->startTask(kAxis, id).isEmpty() && drained(r); }, true});
    for (const StopFrom &s : stops) {
        Action x;
        x.name = QStringLiteral("stop %1 %2").arg(g_DriveTaskMap.value(s.id).name, s.where);
        x.kind = Kind::Stop;
        x.shown = {shownOf(s.id, kAxis)};
        x.prepare = s.prepare;
        const int id = s.id;
        x.act = [id](TuningRig &r) { return stopTask(r, kAxis, id); };
        x.endsCommand = s.endsCommand;
        out << x;
    }
    {
        Action x;
        x.name = QStringLiteral("stop %1").arg(g_DriveTaskMap.value(Task_AlarmReset).name);
        x.kind = Kind::Stop;
        x.prepare = none;
        x.act = [](TuningRig &r) { return stopTask(r, kAxis, Task_AlarmReset); };
        x.endsCommand = true;
        out << x;
    }
    // The jog button let go while the axis turns: command 0, the axis shows ready.
    {
        Action x;
        x.name = QStringLiteral("release %1").arg(g_DriveTaskMap.value(Task_Jog).name);
        x.kind = Kind::Other;
        x.shown = {shownOf(Task_Jog, kAxis)};
        x.prepare = [](TuningRig &r) { return jogTo(r, kAxis, Task_Jog, true); };
        x.act = [](TuningRig &r) {
            r.task<JogTask>(Task_Jog)->slot_jogSwitch_Direction(kAxis, false, false);
            return Outcome{};
        };
        out << x;
    }
    // Everything ended before a transfer: a jog turning on axis 0, an origin search searching on
    // axis 1.
    {
        Action x;
        x.name = QStringLiteral("stop all tasks");
        x.kind = Kind::Stop;
        x.shown = {shownOf(Task_Jog, 0), shownOf(Task_OriginSearch, 1)};
        x.prepare = [](TuningRig &r) { return jogTo(r, 0, Task_Jog, true) && originTo(r, 1, true); };
        x.act = [](TuningRig &r) {
            // As the reset and the transfers end every task first: one user action.
            const CommuNode::ActionWaits action;
            Outcome o;
            o.unconfirmed = r.manager->stopAllTask(true);
            return o;
        };
        x.endsCommand = true;
        out << x;
    }
    // The same with a program jog running on axis 0 and a channel-B tuning on axis 1, the monitor
    // ended too.
    {
        Action x;
        x.name = QStringLiteral("stop all tasks and the monitor");
        x.kind = Kind::Stop;
        x.shown = {shownOf(Task_ProgramJog, 0), shownOf(Task_MFC, 1)};
        x.prepare = [](TuningRig &r) {
            return programTo(r, 0, true) && r.manager->startTask(1, Task_MFC).isEmpty() && drained(r);
        };
        x.act = [](TuningRig &r) {
            const CommuNode::ActionWaits action;
            Outcome o;
            o.unconfirmed = r.manager->stopAllTask(false);
            return o;
        };
        x.endsCommand = true;
        out << x;
    }
    return out;
}

QList<Action> picked()
{
    return faultsweep::picked(catalogue(), TestShard::takes);
}

const QList<KnownFault> &knownFaults()
{
    // None at present: a row that meets a fault again is marked here with its reason.
    static const QList<KnownFault> faults;
    return faults;
}

} // namespace

class tst_FaultSweep : public QObject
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
        bool ok = false;
        QString why;
    };
    Learned learn(const Action &action);
    // Runs the action with `fault` at `pos` (none when pos.key is empty); the violations.
    QStringList run(const Action &action, const FramePos &pos, Fault fault, bool slow, bool *reached);
    bool newRig();

    std::unique_ptr<TuningRig> r;
    QMap<QString, Learned> m_learned;
};

void tst_FaultSweep::initTestCase()
{
    faultsweep::begin(kAnswerFloorMs);
}

void tst_FaultSweep::cleanupTestCase()
{
    faultsweep::end();
}

// The row's rig goes whole, its drive with it: the task manager ends its threads, and no end
// write is waited for, as nothing reads the drive after the row.
void tst_FaultSweep::cleanup()
{
    QElapsedTimer clock;
    clock.start();
    const bool timed = r && qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG");
    if (r && r->manager) {
        r->drive->setFault(SimFault::None);
        r->drive->setFaultFilter(nullptr);
    }
    r.reset();
    rig::flushDeferredDeletes();
    if (timed)
        qInfo("  closed in %lld ms", clock.elapsed());
}

bool tst_FaultSweep::newRig()
{
    r.reset();
    rig::flushDeferredDeletes();
    FrameLedger::clear();
    QElapsedTimer clock;
    clock.start();
    r.reset(new TuningRig(kAxes));
    const bool online = r->startTuning();
    if (qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG"))
        qInfo("  online after %lld ms", clock.elapsed());
    return online;
}

tst_FaultSweep::Learned tst_FaultSweep::learn(const Action &action)
{
    Learned l;
    l.action = action;
    if (!newRig()) {
        l.why = QStringLiteral("the drive did not come online");
        return l;
    }
    if (!action.prepare(*r)) {
        l.why = QStringLiteral("the clean preparation failed");
        return l;
    }
    const int from = r->mark();
    const qint64 t0 = FrameLedger::nowNs();
    const Outcome o = action.act(*r);
    const qint64 t1 = FrameLedger::nowNs();
    drained(*r);
    if (qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG")) {
        for (const SimRequest &req : r->drive->frameLog().mid(from)) {
            const FrameLedger::Entry e = FrameLedger::entry(req.hostSerial);
            qInfo("  %llu %s serial %llu periodic %d queued %lld", req.hostSerial, qPrintable(frameKey(req)), e.serial,
                  int(e.periodic), (e.queuedNs - t0) / 1000000);
        }
        qInfo("  told \"%s\"", qPrintable(o.text));
    }
    l.frames = framesQueuedBetween(*r->drive, from, t0, t1);
    l.ok = true;
    r->manager->stopAllTask(false);
    r.reset();
    rig::flushDeferredDeletes();
    return l;
}

QStringList tst_FaultSweep::run(const Action &action, const FramePos &pos, Fault fault, bool slow, bool *reached)
{
    QStringList v;
    *reached = false;
    QElapsedTimer clock;
    clock.start();
    const bool debug = qEnvironmentVariableIsSet("ZK_SWEEP_DEBUG");
    // A loaded machine may hold a clean frame past the short answer time: the preparation is
    // tried again on a fresh rig, the faulted part never.
    bool prepared = false;
    for (int attempt = 0; attempt < 3 && !prepared; ++attempt)
        prepared = newRig() && action.prepare(*r);
    if (!prepared)
        return {QStringLiteral("the drive did not come online, or the clean preparation failed, three times")};

    if (slow) {
        for (int axis = 0; axis < kAxes; ++axis)
            r->watch()->slot_feedbackHightFreq(axis, true);
        r->drive->setLatencyMs(kSlowDriveMs);
    }
    if (debug)
        qInfo("  online and prepared after %lld ms", clock.elapsed());
    // Armed from here: the Nth frame of this content queued by the action (polling apart).
    const Armed armed(*r->drive, pos, fault, kLateMs);
    SimFaultOff off{r->drive.get()};
    const int from = r->mark();
    QElapsedTimer acting;
    acting.start();
    GuiGapProbe gaps(5);
    gaps.start();
    const Outcome o = action.act(*r);
    const double gapMs = gaps.stop();
    const qint64 actedMs = acting.elapsed();
    *reached = armed.reached();
    if (slow) {
        for (int axis = 0; axis < kAxes; ++axis)
            r->watch()->slot_feedbackHightFreq(axis, false);
    }
    // The late answer out, then the link drained: the drive's state is final.
    if (!armed.lateAnswerOut())
        v << QStringLiteral("the late answer stayed on its way");
    drained(*r);
    qInfo("acted in %lld ms%s", actedMs, *reached ? "" : "; the faulted frame was not sent");
    // (5) An action holds its caller (the GUI thread in the application) at most one answer
    // time and the link's pause.
    v << faultsweep::guiGapViolation(gapMs, r->node.commu);
    if (debug)
        qInfo("  drained after %lld ms", clock.elapsed());

    // (2) No frame reached the drive after its request was withdrawn or given up.
    const QList<SimRequest> log = r->drive->frameLog();
    if (debug) {
        printFrames(log, from);
        qInfo("  told \"%s\" %s", qPrintable(o.text), qPrintable(o.unconfirmed.join(QLatin1Char('|'))));
    }
    v << ledgerViolations(log, from);

    // (1) What each axis shows is what its drive does, or the user was told it is not known.
    for (const Shown &s : action.shown) {
        BaseTaskObj *task = r->manager->getTask(s.taskId);
        const int state = task->getState(s.axis);
        const quint32 mode = r->op(s.axis, s.modeIndex);
        const quint32 command = r->op(s.axis, s.commandIndex);
        const QString where =
            QStringLiteral("axis %1 %2 state %3, drive mode 0x%4 command %5")
                .arg(s.axis)
                .arg(g_DriveTaskMap.value(s.taskId).name)
                .arg(state)
                .arg(mode, 0, 16)
                .arg(command);
        if (state == 0 && mode != 0)
            v << QStringLiteral("(1) shown idle while the drive runs: ") + where;
        if (s.holding.contains(state) && mode != s.mode && !o.told(s.axis))
            v << QStringLiteral("(1) shown running while the drive does not: ") + where;
        if (!s.turning.isEmpty() && !s.turning.contains(state) && mode == s.mode && (command == 2 || command == 3))
            v << QStringLiteral("(1) shown not turning while the drive turns: ") + where;
    }

    // (3) No success without the drive's word, no failure for an effect the drive kept.
    if (action.kind == Kind::Start && o.hasText) {
        for (const Shown &s : action.shown) {
            const quint32 mode = r->op(s.axis, s.modeIndex);
            if (o.text.isEmpty() && mode != s.mode)
                v << QStringLiteral("(3) started, but the drive is in mode 0x%1").arg(mode, 0, 16);
            if (!o.text.isEmpty() && mode == s.mode && !o.told(s.axis))
                v << QStringLiteral("(3) \"%1\" while the drive runs mode 0x%2").arg(o.text).arg(mode, 0, 16);
        }
        if (action.carriedOut) {
            const bool done = action.carriedOut(*r, 0);
            if (o.text.isEmpty() && !done)
                v << QStringLiteral("(3) done, but the drive did not carry it out");
            if (!o.text.isEmpty() && done)
                v << QStringLiteral("(3) \"%1\" while the drive carried it out").arg(o.text);
        }
    }

    // (4) After a stop every axis is ended (mode 0, and command 0 where the stop writes it), or
    // named.
    if (action.kind == Kind::Stop) {
        for (int axis = 0; axis < kAxes; ++axis) {
            const quint32 servo = r->drive->value(axis, RegArea_Mon, SimOperation::ServoStatus);
            for (int channel : {0, 4}) {
                const quint32 mode = r->op(axis, channel);
                const quint32 command = r->op(axis, channel + 1);
                const bool ended = mode == 0 && servo != SimOperation::StatusRun
                                   && (!action.endsCommand || command == 0);
                if (!ended && !o.told(axis))
                    v << QStringLiteral("(4) axis %1 not ended and not named: op %2 mode 0x%3 command %4 servo %5; "
                                        "told \"%6\"")
                             .arg(axis)
                             .arg(channel)
                             .arg(mode, 0, 16)
                             .arg(command)
                             .arg(servo)
                             .arg(o.text + o.unconfirmed.join(QLatin1Char('|')));
            }
        }
    }
    return v;
}

void tst_FaultSweep::sweep_data()
{
    addColumns();
    const QList<Action> actions = picked();
    const int catalogueSize = catalogue().size();
    int runs = 0;
    for (const Action &action : actions) {
        Learned l = learn(action);
        m_learned.insert(action.name, l);
        if (!l.ok) {
            qWarning("%s: %s", qPrintable(action.name), qPrintable(l.why));
            addCleanRow(action.name);
            ++runs;
            continue;
        }
        printLearned(action.name, l.frames);
        runs += addRows(action.name, l.frames, allFaults());
    }
    qInfo("fault sweep: catalogue of %d actions, %d in this process, %d faulted runs", catalogueSize,
          int(actions.size()), runs);
    if (runs == 0)
        addEmptyRow();
}

void tst_FaultSweep::sweep()
{
    const Row row = currentRow();
    if (row.action.isEmpty())
        QSKIP("no action of the catalogue in this process");
    const Learned l = m_learned.value(row.action);
    QVERIFY2(l.ok, qPrintable(l.why));
    bool reached = false;
    verdict(knownFaults(), row, run(l.action, row.pos, row.fault, row.slow, &reached));
}

QTEST_MAIN(tst_FaultSweep)
#include "tst_FaultSweep.moc"
