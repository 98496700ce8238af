#include "tasks/core/TaskManager.h"

#include "app/api/ServedWaits.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/master/FrameScope.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The order in which a device's tasks are built; ids registered beyond it follow ascending.
const int kCreationOrder[] = {
    Task_Monitor,       Task_CurrentJog,      Task_Jog,          Task_ProgramJog,    Task_PoleDetection,
    Task_OriginSearch,  Task_MultiTurnClear,  Task_AlarmReset,   Task_ContinuousTrace, Task_TriggerTrace,
    Task_AdvTuningNoHost, Task_AdvTuningHost, Task_VMonitor,     Task_NotchA,        Task_MFC,
    Task_OneParamTuning, Task_Rigidity,       Task_FFT,          Task_TableRun,
};

constexpr int kOpModeIndex = 0;
constexpr int kOpCommandIndex = 1;
constexpr quint32 kModeAlarmReset = 0x2001;
constexpr quint32 kModeSoftwareReset = 0x2006;
constexpr quint32 kModeUserParamInit = 0x1005;
constexpr int kOpWaitMs = 5000;
// A channel whose run step is still inside a waited call when the link drops ends later; the
// GUI does not wait for it longer than this.
constexpr int kLinkLossWaitMs = 2000;
// The mode registers read back at link-up: channel A's and channel B's.
constexpr int kOpModeIndexB = 4;
constexpr int kHeldModeWaitMs = 1000;
// How long past the stop phase's bound a task thread may take to leave once its waits ended.
constexpr int kJoinGraceMs = 200;

// Starts under way on this thread (the GUI thread), of any manager: a stop asked meanwhile runs
// where it is asked (see runStop).
thread_local int t_starting = 0;

struct Starting
{
    Starting() { ++t_starting; }
    ~Starting() { --t_starting; }
    Starting(const Starting &) = delete;
    Starting &operator=(const Starting &) = delete;
};

bool busy(const S_TaskThreadState &record, TaskThread *thread)
{
    return record.running || (thread && thread->isRunning());
}

// A record the thread was updating reads as idle: a running thread's own task names it then.
int taskIdOf(const S_TaskThreadState &record, TaskThread *thread)
{
    if (record.task == int(Task_Idle) && thread && thread->isRunning() && thread->currentTask())
        return thread->currentTask()->taskId();
    return record.task;
}

} // namespace

TaskManager::TaskManager(int deviceIndex, QObject *app, const TaskRegistry &registry)
    : TaskManager(deviceIndex, app, projectParts(deviceIndex, app), registry)
{
}

TaskManager::TaskManager(int deviceIndex, QObject *app, const TaskDeviceParts &parts, const TaskRegistry &registry)
    : ZKTW::IDevice(deviceIndex, app), m_parts(parts)
{
    if (ServoModel *model = servoModel())
        m_axisCount = model->getAxisNum();

    createTasks(registry);

    m_watchThread = new TaskThread;
    m_traceThread = new TaskThread;
    m_watchThread->setPeriodic(true);
    m_traceThread->setPeriodic(true);
    for (int axis = 0; axis < m_axisCount; ++axis) {
        m_channelA.append(new TaskThread);
        m_channelB.append(new TaskThread);
        m_lastState.channelA.append(TaskThread::idleState());
        m_lastState.channelB.append(TaskThread::idleState());
    }
    if (BaseTaskObj *monitor = m_tasks.value(Task_Monitor))
        m_watchThread->setTask(-1, monitor);

    if (CommuNode *node = m_parts.commuNode.data())
        connect(node, &CommuNode::signal_commuStateChanged, this, &TaskManager::slot_commuStateChanged);
}

bool TaskManager::openingReadAllowed(QObject *app, int deviceIndex, const CommuNode *node)
{
    if (!node || node->getCommuState() != CommuState_Online)
        return false;
    auto *a = qobject_cast<ZKapi::IApplication *>(app);
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(deviceIndex) : nullptr;
    return !(tasks && tasks->isStopping());
}

TaskManager::~TaskManager()
{
    // A window's stop still at work touches the tasks and threads below.
    m_stopPool.waitForDone();
    QList<TaskThread *> threads{m_watchThread, m_traceThread};
    threads += m_channelA;
    threads += m_channelB;
    for (TaskThread *t : qAsConst(threads))
        t->requestStop();
    for (TaskThread *t : qAsConst(threads))
        t->wait();
    qDeleteAll(threads);
    const QList<BaseTaskObj *> tasks = m_tasks.values();
    m_tasks.clear();
    qDeleteAll(tasks);
}

void TaskManager::createTasks(const TaskRegistry &registry)
{
    QList<int> order;
    for (int id : kCreationOrder)
        order.append(id);
    for (int id : registry.taskIds()) {
        if (!order.contains(id))
            order.append(id);
    }
    const quint32 firmware = m_parts.commuNode ? quint32(m_parts.commuNode->getServoBaseInfo().firmVersion) : 0u;
    const TaskRegistry::Generation generation = TaskRegistry::generationOf(firmware);
    const TaskContext context{m_deviceIndex, m_app, this};
    for (int id : qAsConst(order)) {
        if (!registry.contains(id))
            continue;
        BaseTaskObj *task = registry.create(id, context, generation);
        if (!task)
            continue;
        if (task->taskId() != id || m_tasks.contains(id)) {
            qWarning() << "TaskManager::createTasks" << "task" << task->taskId() << "registered under" << id;
            delete task;
            continue;
        }
        m_tasks.insert(id, task);
    }
}

TaskDeviceParts TaskManager::projectParts(int deviceIndex, QObject *app)
{
    TaskDeviceParts parts;
    auto *application = qobject_cast<ZKapi::IApplication *>(app);
    ZKTW::IDeviceManager *devices = application ? application->deviceManager() : nullptr;
    if (!devices)
        return parts;
    parts.commuNode = devices->getCommuNode(deviceIndex);
    QPointer<DeviceModel> model = devices->getDeviceModel(deviceIndex);
    if (!model)
        return parts;
    parts.servoModel = model->servoModel;
    parts.visiblePnIndexes = [model]() -> QList<quint32> {
        if (!model || !model->pnUserModel)
            return {};
        return model->pnUserModel->getVisibleIndexList();
    };
    return parts;
}

ServoModel *TaskManager::servoModel() const
{
    return m_parts.servoModel.data();
}

QList<quint32> TaskManager::visiblePnIndexes() const
{
    return m_parts.visiblePnIndexes ? m_parts.visiblePnIndexes() : QList<quint32>();
}

BaseTaskObj *TaskManager::getTask(int taskId) const
{
    return m_tasks.value(taskId);
}

bool TaskManager::isTrace(int taskId)
{
    return taskId == Task_ContinuousTrace || taskId == Task_TriggerTrace;
}

int TaskManager::linkState() const
{
    CommuNode *node = m_parts.commuNode.data();
    return node ? node->getCommuState() : int(CommuState_Unable);
}

QString TaskManager::startTask(int axis, int taskId)
{
    if (linkState() != CommuState_Online)
        return tr("离线状态不可启动任务!");
    // A stop's wait serves events: nothing arriving then starts work on the drive it ends.
    if (m_stopPhase || !m_runningStops.isEmpty())
        return tr("设备正在停止任务，不可启动任务!");
    // A user's action: a lost answer holds the start one answer time, not an operation's 5 s,
    // and the start settles what it cannot tell by reading the drive back.
    const CommuNode::ActionWaits action;
    const Starting starting;
    const QString transfer = transferStartRefusal(m_parts.commuNode.data());
    if (!transfer.isEmpty())
        return transfer;
    const S_DriveTaskInfo info = g_DriveTaskMap.value(taskId);
    BaseTaskObj *task = m_tasks.value(taskId);
    if (!task)
        return tr("%1 尚未实现！").arg(info.name);
    if (isTrace(taskId)) {
        const QString refused = startTrace(task);
        if (!refused.isEmpty())
            return refused;
        task->discardCommands(axis);
        const quint64 phases = m_stopPhases;
        if (!task->taskStartTask(axis))
            return tr("启动失败!");
        if (const QString ended = endStartMetByStop(task, axis, phases); !ended.isEmpty())
            return ended;
        m_traceThread->setTask(-1, task);
        m_traceThread->launch(QThread::TimeCriticalPriority);
        return QString();
    }

    const uint type = uint(info.type);
    if (type > 2)
        return tr("未执行操作!");
    QList<TaskThread *> &own = type == 2 ? m_channelB : m_channelA;
    QList<TaskThread *> &other = type == 2 ? m_channelA : m_channelB;
    if (axis < 0 || axis >= own.size())
        return tr("轴号错误！");

    const S_TaskManagerState s = getThreadStates();
    const S_TaskThreadState &ownRecord = type == 2 ? s.channelB.at(axis) : s.channelA.at(axis);
    const S_TaskThreadState &otherRecord = type == 2 ? s.channelA.at(axis) : s.channelB.at(axis);
    QString refused;
    if (busy(s.trace, m_traceThread) && !info.traceCompatible)
        refused += tr("本任务执行前，请停止轨迹跟踪!");
    if (busy(ownRecord, own.at(axis)))
        refused += tr("通道正在被 %1 占用!").arg(ownRecord.info.name);
    if (busy(otherRecord, other.at(axis)) && otherRecord.info.type + info.type > 2)
        refused += tr("本任务与 %1 互斥!").arg(otherRecord.info.name);
    if (!refused.isEmpty())
        return refused;

    task->discardCommands(axis);
    const quint64 phases = m_stopPhases;
    const QPointer<TaskManager> self(this);
    const bool started = runStart(task, axis);
    // A close during a start run on the worker deleted this manager once the start had ended.
    if (!self)
        return tr("启动失败!");
    if (!started)
        return tr("启动失败!");
    if (const QString ended = endStartMetByStop(task, axis, phases); !ended.isEmpty())
        return ended;
    own.at(axis)->setTask(axis, task);
    own.at(axis)->launch(QThread::InheritPriority);
    return QString();
}

bool TaskManager::runStart(BaseTaskObj *task, int axis)
{
    if (!task->startsOffGuiThread())
        return task->taskStartTask(axis);
    // The worker's frames count into this thread's action: its caller tells a lost answer
    // from a refusal as for a start run here.
    int unanswered = 0;
    int refused = 0;
    const int started = runServed(
        [task, axis, &unanswered, &refused] {
            const CommuNode::ActionWaits own;
            const bool ok = task->taskStartTask(axis);
            unanswered = own.unanswered();
            refused = own.refused();
            return ok ? 1 : 0;
        },
        0);
    CommuNode::ActionWaits::count(unanswered, refused);
    return started == 1;
}

QString TaskManager::endStartMetByStop(BaseTaskObj *task, int axis, quint64 phasesBefore)
{
    if (!m_stopPhase && m_stopPhases == phasesBefore)
        return QString();
    // A stop phase began while the start ran: what the start wrote is taken back at once,
    // and no thread starts.
    endAxes({endOf(task, axis)}, QDeadlineTimer(kOpWaitMs));
    return tr("设备正在停止任务，不可启动任务!");
}

QString TaskManager::startTrace(BaseTaskObj *task)
{
    Q_UNUSED(task)
    const S_TaskManagerState s = getThreadStates();
    if (busy(s.trace, m_traceThread))
        return tr("跟踪任务正在执行!");
    QString refused;
    for (int i = 0; i < s.channelA.size(); ++i) {
        const std::pair<const S_TaskThreadState *, TaskThread *> channels[] = {{&s.channelA.at(i), m_channelA.value(i)},
                                                                               {&s.channelB.at(i), m_channelB.value(i)}};
        for (const auto &[record, thread] : channels) {
            const S_DriveTaskInfo row = g_DriveTaskMap.value(taskIdOf(*record, thread));
            if (!row.traceCompatible)
                refused += tr("轴 %1:%2 正在执行,不可启动示波器任务! \n").arg(QString::number(i), row.name);
        }
    }
    return refused;
}

QString TaskManager::stopTask(int axis, int taskId)
{
    const S_DriveTaskInfo info = g_DriveTaskMap.value(taskId);
    BaseTaskObj *task = m_tasks.value(taskId);
    if (!task)
        return tr("%1 尚未实现！").arg(info.name);
    // The stop phase ends every task itself, on its own thread: a window's stop meanwhile
    // would only hold the GUI thread on the drive.
    if (m_stopPhase)
        return QString();
    if (taskId == Task_Monitor) {
        TaskThread *watch = m_watchThread;
        runStop(taskId, -1, [task, watch] {
            task->taskStopTask(-1);
            watch->stopAndWait();
            return false;
        });
        return QString();
    }
    if (isTrace(taskId)) {
        // Only this task's own run ends here; the other trace task is stopped by its own id.
        TaskThread *trace = m_traceThread->currentTask() == task ? m_traceThread : nullptr;
        runStop(taskId, -1, [task, trace, axis] {
            task->taskStopTask(axis);
            if (trace)
                trace->stopAndWait();
            task->discardCommands(axis);
            return false;
        });
        return QString();
    }

    const uint type = uint(info.type);
    if (type > 2)
        return QStringLiteral("unknown error!");
    QList<TaskThread *> &channel = type == 2 ? m_channelB : m_channelA;
    if (axis < 0 || axis >= channel.size())
        return tr("轴号错误！");
    // A thread carrying another task keeps running: stopping it here would skip that task's
    // own stop writes.
    TaskThread *thread = channel.at(axis);
    if (!(thread->isRunning() && thread->currentTask() == task))
        thread = nullptr;
    // Asked to end at the click, before the worker takes the stop up: what its run still has
    // queued for the link is dropped now, not sent while the worker starts.
    if (thread)
        thread->requestStop();
    const bool unconfirmed = runStop(taskId, axis, [task, thread, axis] {
        if (thread)
            thread->stopAndWait();
        task->takeEndUnconfirmed();
        task->taskStopTask(axis);
        task->discardCommands(axis);
        return task->takeEndUnconfirmed();
    });
    // The window keeps showing the task: the drive may still run it.
    if (unconfirmed)
        return tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(QString::number(axis), info.name);
    return QString();
}

bool TaskManager::runStop(int taskId, int axis, const std::function<bool()> &work)
{
    // The same stop asked again meanwhile (a window's timer, a state change it sees) is the one
    // running: that one answers.
    const QPair<int, int> key{taskId, axis};
    if (m_runningStops.contains(key))
        return false;
    // A stop asked from within a start (a start that failed reports its failure state, and the
    // window stops the task at once) runs here: the start holds the axis lock the stop takes.
    if (t_starting > 0) {
        const CommuNode::ActionWaits action;
        return work();
    }
    m_runningStops.insert(key);
    // The end writes wait on the drive, an unconfirmed one again until the end's bound.
    const QPointer<TaskManager> self(this);
    const bool unconfirmed = runServed([work] { return work() ? 1 : 0; }, -1) == 1;
    // A close during the wait deleted this manager once the work had ended: nothing to answer.
    if (!self)
        return false;
    m_runningStops.remove(key);
    return unconfirmed;
}

int TaskManager::runServed(const std::function<int()> &work, int gone)
{
    // The destructor waits for the pool, so a close during the wait deletes this manager only
    // once the work has ended.
    const QPointer<TaskManager> self(this);
    QEventLoop loop;
    QFutureWatcher<int> watcher;
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&m_stopPool, [work] {
        const CommuNode::ActionWaits action;
        return work();
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    return self ? watcher.result() : gone;
}

QStringList TaskManager::stopAllTask(bool keepMonitor)
{
    // The stop phase ends every task itself.
    if (m_stopPhase)
        return {};
    qDebug() << "TaskManager::stopAllTask" << "task stop begin";
    // As the stop phase does it: every thread asked to end at once, then the end writes of every
    // axis side by side under one bound, on a worker while the GUI thread serves events (clicks
    // and keys wait): one lost answer costs one answer time, and the window keeps painting.
    const int boundMs = m_parts.commuNode ? m_parts.commuNode->endBoundMs(endStepsMost()) : CommuNode::kEndBoundMs;
    beginStop(keepMonitor);
    const QDeadlineTimer bound(boundMs, Qt::PreciseTimer);
    QStringList unfinished;
    QEventLoop loop;
    QFutureWatcher<QStringList> watcher;
    QObject::connect(&watcher, &QFutureWatcher<QStringList>::finished, &loop, &QEventLoop::quit);
    // What the drive holds without a task showing it (a mode taken over, a start whose answer
    // was lost) is read in one frame and ended too.
    // A user's action: each waited call gives the drive the link's answer time, not its own
    // limit, so one lost answer of a task's stop step does not outlast the end's bound.
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this, bound] {
        const CommuNode::ActionWaits action;
        return finishStop(bound) + endHeldModes(bound);
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    unfinished = watcher.result();
    endStop();
    if (!keepMonitor) {
        if (BaseTaskObj *monitor = m_tasks.value(Task_Monitor))
            monitor->taskStopTask(-1);
    }
    qDebug() << "TaskManager::stopAllTask" << "task stop stop" << unfinished;
    return unfinished;
}

void TaskManager::beginStop(bool keepMonitor)
{
    qDebug() << "TaskManager::beginStop";
    m_stopPhase = true;
    m_keepMonitor = keepMonitor;
    ++m_stopPhases;
    m_stopping.clear();
    m_stoppingOwn.clear();
    // The monitor's reads would only queue in front of the end writes (they poll: they wait
    // behind them when the monitor is kept).
    if (!keepMonitor)
        m_watchThread->requestStop();
    QList<TaskThread *> threads{m_traceThread};
    threads += m_channelA;
    threads += m_channelB;
    for (TaskThread *thread : qAsConst(threads)) {
        BaseTaskObj *task = thread->currentTask();
        if (!task || !thread->isRunning())
            continue;
        const S_TaskThreadState record = thread->getState();
        m_stopping.append({thread, task, thread == m_traceThread ? -1 : record.axis});
        thread->requestStop();
    }
    // A thread's record may be busy: its axis is the channel's index then.
    for (Stopping &s : m_stopping) {
        if (s.axis < 0 && s.thread != m_traceThread) {
            const int a = m_channelA.indexOf(s.thread);
            s.axis = a >= 0 ? a : m_channelB.indexOf(s.thread);
        }
    }
    for (BaseTaskObj *task : qAsConst(m_tasks)) {
        if (!task->ownRunAxes().isEmpty()) {
            m_stoppingOwn.append(task);
            task->requestOwnRunStop(false);
        }
    }
}

QStringList TaskManager::finishStop(QDeadlineTimer deadline)
{
    QStringList unfinished;
    QList<AxisEnd> ends;
    // Axes taken care of: ended here, or left running past the bound.
    QMap<BaseTaskObj *, QList<int>> ending;
    // A run step's waits end at the bound: its thread gets the moment it needs to leave then.
    QDeadlineTimer joinBy = deadline;
    joinBy += kJoinGraceMs;
    // A window's stop still running ends first: its thread and its end writes are its own.
    m_stopPool.waitForDone(deadline.isForever() ? -1 : int(qMax<qint64>(0, deadline.remainingTime())));
    for (const Stopping &s : qAsConst(m_stopping)) {
        BaseTaskObj *task = s.task.data();
        const QString name = g_DriveTaskMap.value(task ? task->taskId() : int(Task_Idle)).name;
        if (!s.thread->wait(joinBy)) {
            unfinished << tr("轴 %1 - %2").arg(QString::number(s.axis), name);
            // Its run step holds the axis: no end step may wait for it.
            ending[task].append(s.axis);
            continue;
        }
        if (!task)
            continue;
        ends.append(endOf(task, s.axis));
        ending[task].append(s.axis);
    }
    // A task showing a state without a thread (a drive mode taken over after a link loss, a
    // start whose thread never ran) still holds its axis: its end goes with the others.
    for (BaseTaskObj *task : qAsConst(m_tasks)) {
        const int id = task->taskId();
        if (id == Task_Monitor)
            continue;
        QList<int> candidates;
        if (isTrace(id))
            candidates << -1;
        else
            for (int axis = 0; axis < m_axisCount; ++axis)
                candidates << axis;
        for (int axis : qAsConst(candidates)) {
            if (ending.value(task).contains(axis) || task->getState(axis) == 0)
                continue;
            ends.append(endOf(task, axis));
        }
    }
    unfinished << endAxes(ends, deadline);
    if (!m_keepMonitor && !m_watchThread->wait(joinBy))
        unfinished << g_DriveTaskMap.value(Task_Monitor).name;
    m_stopping.clear();
    qDebug() << "TaskManager::finishStop" << (unfinished.isEmpty() ? "all ended" : "unfinished:") << unfinished;
    return unfinished;
}

int TaskManager::endStepsMost() const
{
    // A mode held without a task ends with command 0, then mode 0.
    int steps = 2;
    for (BaseTaskObj *task : m_tasks) {
        for (int axis = 0; axis < m_axisCount; ++axis)
            steps = qMax(steps, int(task->stopPhaseWrites(axis).size()));
    }
    return steps;
}

TaskManager::AxisEnd TaskManager::endOf(BaseTaskObj *task, int axis) const
{
    AxisEnd end;
    end.task = task;
    end.axis = axis;
    end.name = g_DriveTaskMap.value(task->taskId()).name;
    end.steps = task->stopPhaseWrites(axis);
    return end;
}

QStringList TaskManager::endAxes(QList<AxisEnd> ends, QDeadlineTimer deadline)
{
    QStringList unconfirmed;
    CommuNode *node = m_parts.commuNode.data();
    int steps = 0;
    for (const AxisEnd &e : qAsConst(ends))
        steps = qMax(steps, int(e.steps.size()));
    // Step k of every axis in one frame, all steps queued at once as end frames, each try one
    // answer time, repeated (after a read-back) until the drive confirmed them or the bound
    // passed: a lost end frame costs one answer time, and a drive that answers late or not at
    // all still gets every axis's end.
    QList<CommuNode::EndStep> combined;
    for (int k = 0; k < steps; ++k) {
        CommuNode::EndStep cells;
        for (const AxisEnd &e : qAsConst(ends))
            cells += e.steps.value(k);
        combined.append(cells);
    }
    QList<QList<VirtualAddrCell>> answered;
    if (node && steps > 0)
        node->endWrites(combined, deadline.isForever() ? QDeadlineTimer(kOpWaitMs) : deadline, &answered);
    QSet<QString> confirmed;
    const auto key = [](int step, const VirtualAddrCell &a) {
        return QStringLiteral("%1/%2/%3/%4").arg(step).arg(a.axis).arg(a.area).arg(a.index);
    };
    for (int k = 0; k < answered.size(); ++k) {
        for (const VirtualAddrCell &a : answered.at(k))
            confirmed.insert(key(k, a));
    }
    // The end steps: first those whose writes went above, then the tasks that end alone.
    std::stable_sort(ends.begin(), ends.end(),
                     [](const AxisEnd &a, const AxisEnd &b) { return !a.steps.isEmpty() && b.steps.isEmpty(); });
    for (const AxisEnd &e : qAsConst(ends)) {
        bool written = true;
        for (int k = 0; k < e.steps.size(); ++k) {
            for (const auto &write : e.steps.at(k))
                written = written && write.first && confirmed.contains(key(k, write.first->getVirtualAddr(false)));
        }
        if (!written)
            unconfirmed << tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(QString::number(e.axis), e.name);
        if (!e.task)
            continue;
        if (!written) {
            const QMutexLocker lock(&m_endsLock);
            m_unconfirmedEnds.insert({e.task->taskId(), e.axis});
        }
        e.task->stopPhaseEnd(e.axis, written);
        e.task->discardCommands(e.axis);
    }
    return unconfirmed;
}

QString TaskManager::transferStartRefusal(const CommuNode *node)
{
    const QString transfer = runningTransfer(node);
    return transfer.isEmpty() ? QString() : tr("驱动器正在%1，请等待其结束后再启动任务!").arg(transfer);
}

bool TaskManager::takeLinkUp()
{
    if (!m_stopPhase || m_linkUpHandled || linkState() != CommuState_Online)
        return false;
    m_linkUpHandled = true;
    return true;
}

QStringList TaskManager::endHeldModes(QDeadlineTimer deadline, const QList<HeldModeEnd> &functionModes,
                                      QStringList *ended)
{
    ServoModel *model = servoModel();
    CommuNode *node = m_parts.commuNode.data();
    if (!model || !node)
        return {};
    QList<RegisterCell *> cells;
    for (int axis = 0; axis < m_axisCount; ++axis) {
        for (int index : {kOpModeIndex, kOpModeIndexB}) {
            if (RegisterCell *cell = model->getRegisterCell(quint8(axis), RegArea_Op, uint(index)))
                cells << cell;
        }
    }
    const qint64 left = deadline.isForever() ? qint64(kHeldModeWaitMs) : deadline.remainingTime();
    FrameScope end;
    end.ahead = true;
    const FrameScope::Enter endFirst(end);
    if (cells.isEmpty()
        || !node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_High, uint16_t(qBound<qint64>(1, left, 0xFFFF))))
        return {};
    QList<AxisEnd> ends;
    // A register an earlier end of the same axis writes in the same step is written once: a
    // frame names each register once.
    QSet<QString> stepWrites;
    const auto add = [&](AxisEnd end, const QList<QList<QPair<RegisterCell *, quint32>>> &steps) {
        for (int k = 0; k < steps.size(); ++k) {
            QList<QPair<RegisterCell *, quint32>> step;
            for (const auto &write : steps.at(k)) {
                const VirtualAddrCell a = write.first->getVirtualAddr(false);
                const QString key = QStringLiteral("%1/%2/%3").arg(k).arg(a.axis).arg(a.index);
                if (!stepWrites.contains(key)) {
                    stepWrites.insert(key);
                    step.append(write);
                }
            }
            end.steps.append(step);
        }
        ends.append(end);
    };
    for (RegisterCell *mode : qAsConst(cells)) {
        const quint32 value = quint32(mode->getRegValue(0));
        if (value == 0)
            continue;
        AxisEnd end;
        end.axis = mode->getAxis();
        QList<QList<QPair<RegisterCell *, quint32>>> steps;
        for (auto it = m_tasks.cbegin(); it != m_tasks.cend() && end.name.isEmpty(); ++it) {
            if (quint32(g_DriveTaskMap.value(it.key()).cmdCode) != value)
                continue;
            // The command register follows its mode register on either channel.
            RegisterCell *command = model->getRegisterCell(mode->getAxis(), RegArea_Op, mode->regDef().RegNumber + 1);
            end.name = g_DriveTaskMap.value(it.key()).name;
            if (command)
                steps.append({{command, 0u}});
            steps.append({{mode, 0u}});
        }
        for (const HeldModeEnd &held : functionModes) {
            if (!end.name.isEmpty())
                break;
            if (held.mode != value || uint(held.modeIndex) != mode->regDef().RegNumber)
                continue;
            end.name = held.name;
            for (const QList<QPair<int, quint32>> &heldStep : held.steps) {
                QList<QPair<RegisterCell *, quint32>> step;
                for (const QPair<int, quint32> &write : heldStep) {
                    if (RegisterCell *cell = model->getRegisterCell(mode->getAxis(), RegArea_Op, uint(write.first)))
                        step.append({cell, write.second});
                }
                steps.append(step);
            }
        }
        if (end.name.isEmpty())
            continue;
        qDebug() << "TaskManager::endHeldModes" << "axis" << end.axis << "holds" << QString::number(value, 16);
        add(end, steps);
    }
    const QStringList unconfirmed = endAxes(ends, deadline);
    if (ended) {
        for (const AxisEnd &e : qAsConst(ends)) {
            const QString item = tr("轴 %1 - %2").arg(QString::number(e.axis), e.name);
            bool confirmed = true;
            for (const QString &line : unconfirmed)
                confirmed = confirmed && !line.startsWith(item + QLatin1Char(':'));
            if (confirmed)
                *ended << item;
        }
    }
    return unconfirmed;
}

QStringList TaskManager::ownRunsLeft() const
{
    QStringList running;
    for (const QPointer<BaseTaskObj> &task : m_stoppingOwn) {
        // An expired deadline only looks: the phase polls while the GUI serves events.
        if (task && !task->waitOwnRun(QDeadlineTimer(0)))
            running << g_DriveTaskMap.value(task->taskId()).name;
    }
    return running;
}

void TaskManager::endStop()
{
    m_stoppingOwn.clear();
    m_stopPhase = false;
}

bool TaskManager::isTaskRunning(int axis, int taskId) const
{
    BaseTaskObj *task = m_tasks.value(taskId);
    if (!task)
        return false;
    QList<TaskThread *> threads{m_traceThread};
    if (axis >= 0 && axis < m_axisCount)
        threads << m_channelA.at(axis) << m_channelB.at(axis);
    for (TaskThread *thread : qAsConst(threads)) {
        if (thread->isRunning() && thread->currentTask() == task)
            return true;
    }
    return false;
}

S_TaskManagerState TaskManager::getThreadStates()
{
    S_TaskManagerState s;
    s.watch = m_watchThread->getState();
    s.trace = m_traceThread->getState();
    for (int axis = 0; axis < m_axisCount; ++axis) {
        s.channelA.append(m_channelA.at(axis)->getState());
        s.channelB.append(m_channelB.at(axis)->getState());
    }
    m_lastState = s;
    return s;
}

bool TaskManager::hasRunningTask(QStringList *runningNames)
{
    const S_TaskManagerState s = getThreadStates();
    bool any = false;
    auto note = [&](const QString &line) {
        any = true;
        if (runningNames)
            runningNames->append(line);
    };
    auto nameOf = [](const S_TaskThreadState &record, TaskThread *thread) {
        return g_DriveTaskMap.value(taskIdOf(record, thread)).name;
    };
    if (busy(s.trace, m_traceThread))
        note(nameOf(s.trace, m_traceThread));
    for (BaseTaskObj *task : qAsConst(m_tasks)) {
        for (int axis : task->ownRunAxes())
            note(tr("轴 %1 - %2").arg(QString::number(axis), g_DriveTaskMap.value(task->taskId()).name));
    }
    for (int axis = 0; axis < m_axisCount; ++axis) {
        if (busy(s.channelA.at(axis), m_channelA.at(axis)))
            note(tr("轴 %1 - %2").arg(QString::number(axis), nameOf(s.channelA.at(axis), m_channelA.at(axis))));
        if (busy(s.channelB.at(axis), m_channelB.at(axis)))
            note(tr("轴 %1 - %2").arg(QString::number(axis), nameOf(s.channelB.at(axis), m_channelB.at(axis))));
    }
    return any;
}

void TaskManager::switchWatchThread(bool run)
{
    if (run && (m_stopPhase || m_runningStops.contains({int(Task_Monitor), -1})))
        return;
    if (run)
        m_watchThread->launch(QThread::InheritPriority);
    else
        m_watchThread->stopAndWait();
}

bool TaskManager::writeOperation(int axis, int index, quint32 value)
{
    CommuNode *node = m_parts.commuNode.data();
    if (!node)
        return false;
    const VirtualAddrCell addr(quint8(axis), RegArea_Op, index, 2);
    return node->WriteOneParmBlock(addr, {value}, 2, CommuIF::DFPriority_Normal, kOpWaitMs);
}

bool TaskManager::alarmResetAll()
{
    if (!runningTransfer(m_parts.commuNode.data()).isEmpty())
        return false;
    bool ok = true;
    for (int axis = 0; axis < m_axisCount; ++axis) {
        ok = writeOperation(axis, kOpModeIndex, 0) && ok;
        ok = writeOperation(axis, kOpModeIndex, kModeAlarmReset) && ok;
        ok = writeOperation(axis, kOpCommandIndex, 1) && ok;
    }
    return ok;
}

bool TaskManager::softwareReset()
{
    if (!runningTransfer(m_parts.commuNode.data()).isEmpty())
        return false;
    bool ok = writeOperation(0, kOpModeIndex, 0);
    ok = writeOperation(0, kOpModeIndex, kModeSoftwareReset) && ok;
    // The drive restarts on this command, so its answer is not waited for.
    if (CommuNode *node = m_parts.commuNode.data())
        node->WriteOneParam(0, RegArea_Op, kOpCommandIndex, 1, false, 0, CommuIF::DFPriority_Normal, kOpWaitMs);
    return ok;
}

bool TaskManager::userParamInit(int axis)
{
    bool ok = writeOperation(axis, kOpModeIndex, 0);
    ok = writeOperation(axis, kOpModeIndex, kModeUserParamInit) && ok;
    ok = writeOperation(axis, kOpCommandIndex, 1) && ok;
    return ok;
}

TaskManager::SoftResetOutcome TaskManager::waitSoftwareReset(int leaveMs, int returnMs)
{
    // Close, exit and the link switch end the wait; this manager may be gone by then, so the
    // loop asks the wait on its own stack before anything else. The lost link is the reset.
    ZKapi::ServedWait wait(m_deviceIndex, nullptr, false);
    auto waitFor = [this, &wait](int limitMs, bool online) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (wait.ended())
                return false;
            if ((linkState() == CommuState_Online) == online)
                return true;
            if (timer.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (wait.ended())
                return false;
            QThread::msleep(5);
        }
    };
    // A drive that never drops its link did not reset, whatever state it shows afterwards: the
    // reset mode (or a command sent without it) is taken back, tried until the drive confirms.
    if (!waitFor(leaveMs, false)) {
        if (wait.ended())
            return SoftResetEnded;
        if (CommuNode *node = m_parts.commuNode.data())
            node->endOpWrites(0, {{{kOpCommandIndex, 0u}}, {{kOpModeIndex, 0u}}}, node->endBound(2));
        return SoftResetNeverLeft;
    }
    if (waitFor(returnMs, true))
        return SoftResetDone;
    return wait.ended() ? SoftResetEnded : SoftResetNotBack;
}

QString TaskManager::softResetText(SoftResetOutcome outcome)
{
    switch (outcome) {
    case SoftResetDone:
        return tr("软复位成功!");
    case SoftResetNotBack:
        return tr("重新连接超时!");
    case SoftResetNeverLeft:
        break;
    case SoftResetEnded:
        return QString();
    }
    return tr("驱动器未响应软复位!");
}

void TaskManager::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Unable || commuState == CommuState_Upgrade) {
        m_linkUpHandled = false;
        qDebug() << "TaskManager::slot_commuStateChanged" << "setAllRegisterUnknown";
        if (ServoModel *model = servoModel())
            model->resetRegState();
        // The open dialogs of the tasks close: what they would confirm went with the link.
        ZKapi::ServedWait::endWaits(m_deviceIndex, true);
        stopThreadsOnLinkLoss();
    } else if (commuState == CommuState_Online) {
        // Announced before the link went down again, or met by a stop phase: the phase ends
        // what the drive holds (takeLinkUp).
        if (m_stopPhase || linkState() != CommuState_Online)
            return;
        m_linkUpHandled = true;
        m_watchThread->launch(QThread::InheritPriority);
        adoptHeldModes();
    }
}

void TaskManager::adoptHeldModes()
{
    ServoModel *model = servoModel();
    CommuNode *node = m_parts.commuNode.data();
    if (!model || !node)
        return;
    QList<RegisterCell *> cells;
    for (int axis = 0; axis < m_axisCount; ++axis) {
        for (int index : {kOpModeIndex, kOpModeIndexB}) {
            if (RegisterCell *cell = model->getRegisterCell(quint8(axis), RegArea_Op, uint(index)))
                cells << cell;
        }
    }
    if (cells.isEmpty() || !node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_High, kHeldModeWaitMs))
        return;
    // Both ways: a task whose end the stop phase could not confirm, and that still shows a
    // state on an axis holding no mode on either channel (the drive carried the end out), shows
    // idle, as after a lost link, and nothing is written.
    QSet<QPair<int, int>> unconfirmed;
    {
        const QMutexLocker lock(&m_endsLock);
        unconfirmed.swap(m_unconfirmedEnds);
    }
    for (const QPair<int, int> &end : qAsConst(unconfirmed)) {
        BaseTaskObj *task = m_tasks.value(end.first);
        bool modeless = true;
        for (RegisterCell *cell : qAsConst(cells))
            modeless = modeless && (cell->getAxis() != end.second || cell->getRegValue(0) == 0);
        if (!task || !modeless || task->getState(end.second) == 0 || isTaskRunning(end.second, end.first))
            continue;
        qDebug() << "TaskManager::adoptHeldModes" << "axis" << end.second << "holds no mode:" << end.first << "idle";
        task->resetOnLinkLoss(end.second);
    }
    for (RegisterCell *cell : qAsConst(cells)) {
        const quint32 mode = quint32(cell->getRegValue(0));
        if (mode == 0)
            continue;
        const int axis = cell->getAxis();
        for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
            if (quint32(g_DriveTaskMap.value(it.key()).cmdCode) != mode)
                continue;
            if (it.value()->getState(axis) == 0 && it.value()->adoptHeldMode(axis, mode))
                qDebug() << "TaskManager::adoptHeldModes" << "axis" << axis << "holds" << QString::number(mode, 16);
            break;
        }
    }
}

void TaskManager::stopThreadsOnLinkLoss()
{
    qDebug() << "TaskManager::slot_commuStateChanged" << "task stop begin";
    QList<TaskThread *> threads{m_watchThread, m_traceThread};
    threads += m_channelA;
    threads += m_channelB;
    for (TaskThread *t : qAsConst(threads))
        t->requestStop();
    for (BaseTaskObj *task : qAsConst(m_tasks)) {
        if (!task->ownRunAxes().isEmpty())
            task->requestOwnRunStop(true);
    }
    // Calls on a closed link fail at once; a run step still waiting for an answer that went
    // out before the loss keeps its channel until it returns.
    const QDeadlineTimer deadline(kLinkLossWaitMs);
    for (TaskThread *t : qAsConst(threads)) {
        if (!t->wait(deadline))
            qWarning() << "TaskManager::slot_commuStateChanged" << "still running:" << t->objectName();
    }
    // No stop step runs and nothing is written: the windows only learn that every task is idle.
    for (int axis = -1; axis < m_axisCount; ++axis) {
        for (BaseTaskObj *task : qAsConst(m_tasks))
            task->resetOnLinkLoss(axis);
    }
    qDebug() << "TaskManager::slot_commuStateChanged" << "task stop stop";
}

void TaskManager::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
