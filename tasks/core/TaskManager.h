#pragma once

#include "device/functions/HeldModeEnd.h"
#include "device/functions/IDevice.h"
#include "tasks/core/TaskContext.h"
#include "tasks/core/TaskThread.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>

class BaseTaskObj;
class RegisterCell;
class TaskRegistry;

// The tasks of one device and the threads that run them: a watch thread for the monitor
// task, a trace thread for whichever trace task runs, and per axis a channel A thread (task
// types 0 and 1) and a channel B thread (type 2). It is the only place where a task thread is
// started or stopped; starts pass the admission rules (online, axis, channel free, mutual
// exclusion, trace compatibility) and answer a text, empty meaning done. It follows the
// device's link: online starts the monitor, a lost link stops every thread without any stop
// writes. It also sends the one-shot commands alarm reset of all axes, software reset and
// user parameter initialisation.
//
// Threads: lives in and is called from the GUI thread, including slot_commuStateChanged
// (queued from the node's thread). Stopping a thread waits for its current run step; a
// window's stop does that and its end writes on a pool thread of its own (stopTask). The
// manager owns its tasks and threads: its destructor stops every thread and deletes them and
// the tasks, so whoever keeps a task pointer holds it as a QPointer.
class TaskManager : public ZKTW::IDevice
{
    Q_OBJECT
public:
    enum SoftResetOutcome {
        SoftResetDone,        // the link dropped and came back online
        SoftResetNotBack,     // the link dropped and did not come back in time
        SoftResetNeverLeft,   // the link never dropped: the drive did not reset
        SoftResetEnded,       // close, exit or the link switch ended the wait: nothing to show
    };

    // A device of the project: its link from the device manager of the application, its
    // register model and the parameter view's visible Pn rows from the device's parameter
    // model, so the device's record must hold both already.
    TaskManager(int deviceIndex, QObject *app, const TaskRegistry &registry);
    // A device whose parts the caller gives.
    TaskManager(int deviceIndex, QObject *app, const TaskDeviceParts &parts, const TaskRegistry &registry);
    ~TaskManager() override;

    // The parts of a device of the project, through the application's device manager.
    static TaskDeviceParts projectParts(int deviceIndex, QObject *app);

    int axisCount() const { return m_axisCount; }
    QPointer<CommuNode> commuNode() const { return m_parts.commuNode; }
    ServoModel *servoModel() const;
    // The Pn indexes the device's parameter view shows; empty when it has none.
    QList<quint32> visiblePnIndexes() const;

    // The task of that id; null when the device has none.
    BaseTaskObj *getTask(int taskId) const;
    // A user's start or stop: each waited call gives the drive the link's answer time
    // (CommuNode::ActionWaits). A stop's thread join and end writes run on a worker while this
    // thread serves events without user input (a lost answer holds no click); the same stop
    // asked again meanwhile answers empty (the running one answers), and no start is admitted
    // until it is over. A start of waited writes alone (BaseTaskObj::startsOffGuiThread) runs
    // them on that worker the same way. A panel shows idle only once its axis's end was confirmed; the stop
    // names the axis otherwise. A close that deletes the manager meanwhile waits for the
    // stop's work (the caller then touches nothing it owned). A stop asked from within a start
    // (its failure state shown) runs on the calling thread: the start holds the axis's lock.
    QString startTask(int axis, int taskId);
    QString stopTask(int axis, int taskId);
    // Runs every task's stop on every axis -1..n-1; keepMonitor leaves the monitor running.
    // Ends every task (the monitor too unless kept), as the stop phase does, within the end's
    // bound, serving events meanwhile (GUI thread). The axes whose end was not confirmed.
    QStringList stopAllTask(bool keepMonitor);

    // The stop phase of project close, exit and the link switch, in steps so that the devices
    // of a project stop side by side and the GUI thread keeps serving events meanwhile.
    // beginStop (GUI thread) asks the monitor, every task thread that carries a task and every
    // task's own work (ownRunAxes) to end, returns at once, and refuses starts until endStop
    // (a stop asked for meanwhile is left to the phase). finishStop (any thread: the phase runs
    // it on a thread of its own per device) waits for each thread until the deadline and then
    // ends every task that ran, and every task that still shows a state on an axis without a
    // thread: the end writes of all those axes step by step, one frame per step without a wait
    // between (stopPhaseWrites), their answers awaited together, then each end step
    // (stopPhaseEnd). Answers what did not end in time and each axis whose end writes the drive
    // did not confirm, one line each. ownRunsLeft (GUI thread, no wait) names the tasks whose
    // own work still runs.
    void beginStop(bool keepMonitor = false);
    QStringList finishStop(QDeadlineTimer deadline);
    QStringList ownRunsLeft() const;
    void endStop();
    // A link that comes online while the device stops starts nothing (no monitor, no task takes
    // a held mode over): takeLinkUp (GUI thread) answers true once for such a link-up, and the
    // phase then runs endHeldModes (any thread): every axis's mode registers read, and an axis
    // found in a task's mode (command 0, then mode 0) or in one of functionModes (its own end
    // writes) ended within the deadline, all axes' ends together. Answers the modes whose end
    // was not confirmed, one line each ("轴 1 - name: ..."); `ended` gets "轴 1 - name" for each
    // mode the drive confirmed leaving.
    bool takeLinkUp();
    QStringList endHeldModes(QDeadlineTimer deadline, const QList<HeldModeEnd> &functionModes = {},
                             QStringList *ended = nullptr);
    bool isStopping() const { return m_stopPhase; }
    // Whether a window opened now may read what the drive holds, as at a link-up: the node is
    // online and the device's stop has not begun (its waits belong to the stop).
    static bool openingReadAllowed(QObject *app, int deviceIndex, const CommuNode *node);
    // A task start's refusal while a firmware or motor data transfer holds the node's drive (its
    // boot loader would take the start's writes); empty when none does. Any thread.
    static QString transferStartRefusal(const CommuNode *node);
    S_TaskManagerState getThreadStates();
    // Whether a thread of the axis's channels (or the trace thread) carries the task now.
    bool isTaskRunning(int axis, int taskId) const;
    // True when the trace thread or a channel thread carries a task, or a task runs work of its
    // own; one line per such task.
    bool hasRunningTask(QStringList *runningNames = nullptr);
    void switchWatchThread(bool run);

    // One-shot commands: true when every waited write succeeded; a failed write does not stop
    // the sequence.
    bool alarmResetAll();

    // Runs a user's action of several waited calls (`work`, each call given the link's answer
    // time) on the manager's pool while the GUI thread serves events but no user input: a lost
    // answer among them costs the window no more than a repaint. Answers `work`'s result, or
    // `gone` when a close deleted this manager meanwhile. GUI thread.
    int runServed(const std::function<int()> &work, int gone);
    bool softwareReset();
    bool userParamInit(int axis);

    // After softwareReset: waits (processing events) up to leaveMs for the link to leave the
    // online state, then up to returnMs for it to be online again. Close, exit and the link
    // switch end the wait (SoftResetEnded); the manager may be deleted then, so the caller
    // touches it no more.
    SoftResetOutcome waitSoftwareReset(int leaveMs = 5000, int returnMs = 10000);
    // The text of the result box of a software reset; empty for an ended wait (no box).
    static QString softResetText(SoftResetOutcome outcome);

public slots:
    void slot_commuStateChanged(int commuState);
    void slot_appTimeout(int ms) override;

private:
    struct ChannelView
    {
        TaskThread *thread = nullptr;
        S_TaskThreadState record;
        // Occupied while the thread runs and until its end has been handled.
        bool busy() const { return record.running || (thread && thread->isRunning()); }
    };

    void createTasks(const TaskRegistry &registry);
    static ChannelView view(TaskThread *thread);
    static bool isTrace(int taskId);
    int linkState() const;
    bool writeOperation(int axis, int index, quint32 value);
    QString startTrace(BaseTaskObj *task);
    // A task's start step: on the manager's worker while this thread serves events, for a task
    // whose start allows it (BaseTaskObj::startsOffGuiThread), else here. The caller checks
    // that the manager still exists afterwards.
    bool runStart(BaseTaskObj *task, int axis);
    // After a task's start step: when a stop phase began meanwhile, the task's end step takes
    // back what the start wrote; answers the refusal then, else empty.
    QString endStartMetByStop(BaseTaskObj *task, int axis, quint64 phasesBefore);
    // One axis to end in the stop phase: its task (null for a mode found held on the drive),
    // the task's name for the log, and its end writes step by step.
    struct AxisEnd
    {
        BaseTaskObj *task = nullptr;
        int axis = -1;
        QString name;
        QList<QList<QPair<RegisterCell *, quint32>>> steps;
    };
    // Sends the end writes of all `ends` step by step (one frame per step, no wait between),
    // awaits them until the deadline, then runs each task's end step. Any thread; answers the
    // axes whose writes the drive did not confirm.
    QStringList endAxes(QList<AxisEnd> ends, QDeadlineTimer deadline);
    AxisEnd endOf(BaseTaskObj *task, int axis) const;
    // The most end steps any task's end on any axis has (the bound of ending them all).
    int endStepsMost() const;
    // Runs a stop's `work` (answers whether an end stayed unconfirmed) as stopTask says.
    bool runStop(int taskId, int axis, const std::function<bool()> &work);
    void stopThreadsOnLinkLoss();
    // After link-up: the operation modes the drive still holds, shown by the tasks that set them;
    // a task whose end the stop phase left unconfirmed shows idle where the axis holds no mode.
    void adoptHeldModes();

    struct Stopping
    {
        TaskThread *thread = nullptr;
        QPointer<BaseTaskObj> task;
        int axis = -1;
    };
    QList<Stopping> m_stopping;
    // The window stops at work (task id, axis) and the threads they run on.
    QSet<QPair<int, int>> m_runningStops;
    QThreadPool m_stopPool;
    QList<QPointer<BaseTaskObj>> m_stoppingOwn;
    // From beginStop to endStop: no start is admitted. A start whose own steps let a stop phase
    // begin (a dialog of its start) sees the count move and ends what it started.
    bool m_stopPhase = false;
    bool m_keepMonitor = false; // beginStop left the monitor running
    quint64 m_stopPhases = 0;
    // The present link-up has been handled (monitor started, held modes taken over or ended).
    bool m_linkUpHandled = false;
    // (task id, axis) of the ends the stop phase sent and the drive did not confirm: written by
    // the phase's thread, taken at the next link-up.
    QMutex m_endsLock;
    QSet<QPair<int, int>> m_unconfirmedEnds;

    const TaskDeviceParts m_parts;
    int m_axisCount = 0;

    QMap<int, BaseTaskObj *> m_tasks;
    TaskThread *m_watchThread = nullptr;
    TaskThread *m_traceThread = nullptr;
    QList<TaskThread *> m_channelA;
    QList<TaskThread *> m_channelB;
    S_TaskManagerState m_lastState;
};
