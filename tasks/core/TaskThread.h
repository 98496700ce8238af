#pragma once

#include "devicelib/records/DriveTaskTable.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class BaseTaskObj;

// The state of one task thread, as the admission rules and the communication console read it.
struct S_TaskThreadState
{
    int axis = -1;             // axis given to the task; -1 for device-wide tasks and when idle
    int task = Task_Idle;      // task id; 37 when idle
    S_DriveTaskInfo info;      // the task's table row, copied when the task was given
    bool running = false;      // a run step has completed since the task was given
    int periodMs = 0;          // period of the last run step
    int lastRunMs = 0;         // duration of the last run step
    int maxRunMs = 0;          // longest run step since the task was given
    int steps = 0;             // run steps completed since the task was given
};
Q_DECLARE_METATYPE(S_TaskThreadState)

// A snapshot of every thread of one task manager; index = axis in the channel lists.
struct S_TaskManagerState
{
    S_TaskThreadState watch;
    S_TaskThreadState trace;
    QList<S_TaskThreadState> channelA;
    QList<S_TaskThreadState> channelB;
};
Q_DECLARE_METATYPE(S_TaskManagerState)

// Runs one task's run step at the task's period until stopped. The frames a run step queues
// belong to that run (FrameScope): once a stop is asked for, its frames still queued are
// dropped and its steps get no new one sent, so the task's end writes are the last of it the
// drive receives, whichever way the task ends.
//
// Threads: the object lives in the GUI thread (setTask, getState, slot_finished, requestStop
// and the carried-task accessors are GUI-thread calls); run() is the worker. The state record
// is guarded by a mutex that every user only tries: a busy record is skipped by writers and
// read as idle. The wait between run steps ends early when a stop is requested; steps the task
// knows are quiet are slept through in one wait (a step counts the periods it stands for).
class TaskThread : public QThread
{
    Q_OBJECT
public:
    explicit TaskThread(QObject *parent = nullptr);
    ~TaskThread() override;

    // Gives the thread its task; call while the thread is stopped.
    void setTask(int axis, const QPointer<BaseTaskObj> &task);
    // A copy of the record; the idle record when it is busy.
    S_TaskThreadState getState();
    // The task last given with setTask (GUI thread).
    BaseTaskObj *currentTask() const;

    // Starts the loop at the given priority; nothing when it runs already.
    void launch(QThread::Priority priority = QThread::InheritPriority);
    // Asks the run loop to end after its current step (interruption, event loop quit and an
    // early wake from the wait between steps); does not wait.
    void requestStop();
    // requestStop, then waits without time limit for the loop to end.
    void stopAndWait();
    // requestStop, then waits for the loop to end until the deadline; true when it ended.
    bool stopAndWait(QDeadlineTimer deadline);

    static S_TaskThreadState idleState();
    // Its tasks poll (monitor, trace): their frames never delay another's command. Set while
    // the thread is stopped.
    void setPeriodic(bool on);

    // The task gained work: a sleep through quiet steps ends at the next step's time. Any
    // thread.
    void nudge();

public slots:
    void slot_finished();

protected:
    void run() override;

private:
    bool stopRequested() const;
    // Sleeps until `periods` periods after the step began, or, once nudged, until the next
    // period's end; returns the periods slept to.
    int sleepBetweenSteps(int period, int periods);

    QElapsedTimer m_timer;
    int m_runMs = 0;
    int m_sleepMs = 0;
    int m_steps = 0; // worker only: steps of the current run

    // What the loop runs, set by setTask before the start.
    std::mutex m_configLock;
    QPointer<BaseTaskObj> m_task;
    int m_axis = -1;
    int m_period = 200;

    std::mutex m_recordLock;
    S_TaskThreadState m_record;

    std::mutex m_sleepLock;
    std::condition_variable m_wake;
    std::atomic_bool m_stop{false};
    bool m_nudged = false; // under m_sleepLock
    QMetaObject::Connection m_workAhead;
    // The present run's end, set by requestStop; a fresh one per launch (GUI thread).
    std::shared_ptr<std::atomic_bool> m_runEnded = std::make_shared<std::atomic_bool>(false);
    bool m_periodic = false; // guarded by m_configLock

    QPointer<BaseTaskObj> m_guiTask;
};
