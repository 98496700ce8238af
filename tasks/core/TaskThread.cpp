/*
 * Runs one task's step in a loop on a worker thread and keeps a record of it for the GUI thread.
 * setTask stores the task, axis and period, launch arms a new run, and run() copies that
 * configuration once at its start, so a later setTask reaches the next run only. Between steps the
 * worker sleeps on a condition variable that requestStop and nudge wake. Three mutexes split the
 * shared state: configuration, record and sleep.
 */
#include "tasks/core/TaskThread.h"

#include "tasks/core/BaseTaskObj.h"

#include "devicelib/master/FrameScope.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <chrono>

TaskThread::TaskThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<S_TaskThreadState>("S_TaskThreadState");
    connect(this, &QThread::finished, this, &TaskThread::slot_finished);
}

TaskThread::~TaskThread()
{
    // Qt aborts the program when a QThread object is destroyed while its thread runs, hence the
    // wait without limit.
    stopAndWait();
}

S_TaskThreadState TaskThread::idleState()
{
    return S_TaskThreadState();
}

void TaskThread::setTask(int axis, const QPointer<BaseTaskObj> &task)
{
    m_guiTask = task;
    // A former task must no longer wake this thread. The new connection is direct, so nudge runs
    // in the emitting thread and need not wait for the GUI event loop.
    disconnect(m_workAhead);
    if (task)
        m_workAhead = connect(task.data(), &BaseTaskObj::signal_workAhead, this, &TaskThread::nudge, Qt::DirectConnection);
    const int period = task ? task->period() : 200;
    {
        std::lock_guard<std::mutex> lock(m_configLock);
        m_task = task;
        m_axis = axis;
        m_period = period;
    }
    std::unique_lock<std::mutex> lock(m_recordLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_record.axis = axis;
    m_record.task = task ? task->taskId() : int(Task_Idle);
    m_record.info = g_DriveTaskMap.value(m_record.task);
    m_record.running = false;
    m_record.periodMs = 0;
    m_record.lastRunMs = 0;
    m_record.maxRunMs = 0;
    m_record.steps = 0;
    lock.unlock();
    setObjectName(QStringLiteral("TaskThread:%1").arg(g_DriveTaskMap.value(task ? task->taskId() : int(Task_Idle)).name));
}

BaseTaskObj *TaskThread::currentTask() const
{
    return m_guiTask.data();
}

S_TaskThreadState TaskThread::getState()
{
    std::unique_lock<std::mutex> lock(m_recordLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        qDebug() << "TaskThread::getState" << "lock failed!";
        return idleState();
    }
    return m_record;
}

void TaskThread::launch(QThread::Priority priority)
{
    if (isRunning())
        return;
    m_stop.store(false);
    {
        std::lock_guard<std::mutex> lock(m_configLock);
        // requestStop leaves the former flag true for good. A new flag lets this run send frames
        // while those of the former run stay ended.
        m_runEnded = std::make_shared<std::atomic_bool>(false);
    }
    start(priority);
}

void TaskThread::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_configLock);
        m_runEnded->store(true);
    }
    requestInterruption();
    quit();
    // The sleeper tests m_stop under this lock. Setting it without the lock could fall between
    // that test and the wait, the notify would be lost and the thread would sleep its time out.
    std::lock_guard<std::mutex> lock(m_sleepLock);
    m_stop.store(true);
    m_wake.notify_all();
}

void TaskThread::stopAndWait()
{
    requestStop();
    wait();
}

bool TaskThread::stopAndWait(QDeadlineTimer deadline)
{
    requestStop();
    return wait(deadline);
}

void TaskThread::slot_finished()
{
    std::unique_lock<std::mutex> lock(m_recordLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_record.axis = -1;
    m_record.task = Task_Idle;
    m_record.running = false;
    m_record.periodMs = 0;
    m_record.lastRunMs = 0;
    m_record.maxRunMs = 0;
    m_record.steps = 0;
}

bool TaskThread::stopRequested() const
{
    return m_stop.load() || isInterruptionRequested();
}

int TaskThread::sleepBetweenSteps(int period, int periods)
{
    std::unique_lock<std::mutex> lock(m_sleepLock);
    while (!m_stop.load()) {
        const qint64 left = qint64(period) * periods - m_timer.elapsed();
        if (left <= 0)
            break;
        const bool woken = m_wake.wait_for(lock, std::chrono::milliseconds(left),
                                           [this] { return m_stop.load() || m_nudged; });
        // Timed out with neither stop nor nudge: the planned periods have passed in full.
        if (!woken)
            break;
        if (m_nudged) {
            m_nudged = false;
            // Shortens the sleep to the end of the period now under way. With a period of 200 ms
            // and 10 periods planned, a nudge at 450 ms gives 450 / 200 + 1 = 3, so the next step
            // comes at 600 ms and stands for 3 periods; min() keeps a nudge from lengthening the
            // sleep.
            periods = std::min<int>(periods, int(m_timer.elapsed() / std::max(1, period)) + 1);
        }
    }
    return periods;
}

void TaskThread::setPeriodic(bool on)
{
    std::lock_guard<std::mutex> lock(m_configLock);
    m_periodic = on;
}

void TaskThread::nudge()
{
    std::lock_guard<std::mutex> lock(m_sleepLock);
    m_nudged = true;
    m_wake.notify_all();
}

void TaskThread::run()
{
    QPointer<BaseTaskObj> task;
    int axis = -1;
    int period = 200;
    FrameScope scope;
    {
        std::lock_guard<std::mutex> lock(m_configLock);
        task = m_task;
        axis = m_axis;
        period = m_period;
        scope.ended = m_runEnded;
        scope.periodic = m_periodic;
    }
    const FrameScope::Enter frames(scope);
    m_steps = 0;
    int periods = 1; // what the coming step stands for
    while (!stopRequested()) {
        // Restarted before the step, so the sleep is measured from the step's begin and its run
        // time does not add to the period.
        m_timer.restart();
        if (BaseTaskObj *t = task.data())
            t->taskRunTask(axis, period * periods);
        m_runMs = int(m_timer.elapsed());
        // Counts periods, not calls: after 4 quiet steps at 200 ms the task is called once with
        // 1000 ms and the count rises by 5.
        m_steps += periods;

        std::unique_lock<std::mutex> lock(m_recordLock, std::try_to_lock);
        if (lock.owns_lock()) {
            m_record.running = true;
            m_record.periodMs = period;
            m_record.lastRunMs = m_runMs;
            m_record.maxRunMs = std::max(m_record.maxRunMs, m_runMs);
            m_record.steps = m_steps;
            lock.unlock();
        } else {
            qDebug() << "TaskThread::run" << "lock failed!";
        }

        // run() never enters exec(), so events posted to objects of this thread are delivered
        // here, between steps.
        QCoreApplication::processEvents();
        // Quiet steps are slept through: one wake-up instead of one per period.
        BaseTaskObj *t = task.data();
        {
            // A nudge from here on is seen by the sleep; one before is in the count.
            std::lock_guard<std::mutex> lock(m_sleepLock);
            m_nudged = false;
        }
        const int quiet = t ? std::max(0, t->quietStepsAhead()) : 0;
        // Quiet steps are skipped even when this step ran past them.
        periods = 1 + quiet;
        m_sleepMs = period * periods - m_runMs;
        if (m_sleepMs > 0 && !stopRequested())
            periods = sleepBetweenSteps(period, periods);
    }
}
