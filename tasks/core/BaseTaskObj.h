#pragma once

#include "device/functions/IDevice.h"
#include "tasks/core/S_TaskMsg.h"
#include "tasks/core/TaskContext.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class RegisterCell;
// The base of every drive task. One object per device and task id, created by the device's
// TaskManager; it serves all axes at once (axis -1 is the device as a whole). Windows and the
// task meet only at the per-axis queues, the state word and signal_stateChanged.
//
// Threads: the object lives in the GUI thread. The ui* steps and taskStartTask run there (of a
// task whose start is waited writes alone, startsOffGuiThread, on a worker as a stop's writes);
// taskStopTask runs on a worker of the manager while the GUI thread waits serving events (so
// it touches only what the stop phase's steps touch: axis locks, waited writes, state; the
// monitor's is also called on the GUI thread); taskRunTask runs on a TaskThread once per
// period. One mutex guards the queues of
// all axes (takers try it for 10 ms, pushers wait); the state words are atomics written
// without it. Nothing is emitted or called out while the mutex is held.
class BaseTaskObj : public ZKTW::IDevice
{
    Q_OBJECT
public:
    BaseTaskObj(const TaskContext &context, int taskId, int periodMs);
    ~BaseTaskObj() override;

    TaskManager *manager() const { return m_context.manager; }
    // The device's drive link and register model; null when the device has none.
    QPointer<CommuNode> commuNode() const;
    ServoModel *servoModel() const;
    int axisCount() const { return m_axisCount; }
    int taskId() const { return m_taskId; }
    int period() const { return m_period.load(); }
    // Taken over by the task thread at the next start; a running task keeps its period.
    void setPeriod(int ms) { m_period.store(ms); }

    // Window side (GUI thread).
    void pushCommand(int axis, int type, const QVariant &value = QVariant());
    // All queued results, oldest first; empty when the queue lock is busy for 10 ms.
    QList<S_TaskMsg> takeResults(int axis);
    // The axis's state; -1 when the queue lock is busy for 10 ms.
    int getState(int axis);
    // Through the device's task manager; empty when done, otherwise the reason. A user's
    // action: the waited calls of the start or stop give the drive the link's answer time
    // (CommuNode::ActionWaits).
    QString startTask(int axis);
    QString stopTask(int axis);

    // Task side.
    // The oldest command; the empty message when there is none or the lock is busy for 10 ms.
    S_TaskMsg takeCommand(int axis);
    QList<S_TaskMsg> takeAllCommands(int axis);
    void clearCommands(int axis);
    void pushResult(int axis, int type, const QVariant &value = QVariant());
    // Stores the state, then announces it when it changed; state 0 is announced every time.
    // Not from a run step whose run was asked to end (see TaskThread): the end step sets it.
    void setState(int axis, int state, int *outState = nullptr);

    // Empties the command queue, waiting for the lock: the manager drops what a window left
    // behind before a start and after a stop.
    void discardCommands(int axis);

    // Builds the task's per-axis register lists; derived constructors that have some call it.
    virtual bool InitAxisKvx() = 0;
    // GUI thread, before a start: run-condition checks and dialogs; false refuses the start.
    virtual bool uiCheckRunCondition(int axis, QString &error) = 0;
    // GUI thread, after the condition check: the configuration dialog; false refuses the start.
    virtual bool uiSetRunConfig(int axis, QString &error) = 0;
    // GUI thread, after the task ended or was stopped: shows results, writes what is accepted.
    virtual bool uiSaveRunResult(int axis) = 0;
    // GUI thread, after admission and before the thread starts; false aborts the start.
    virtual bool taskStartTask(int axis) = 0;
    // True when taskStartTask touches only what taskStopTask touches (axis lock, waited writes):
    // the manager then runs it on its worker while the GUI thread serves events, so a lost
    // answer among several writes does not hold the window.
    virtual bool startsOffGuiThread() const { return false; }
    // The stop writes, on a worker of the manager (see the class comment).
    virtual bool taskStopTask(int axis) = 0;
    // Task thread, once per period; the answer is not used. periodMs is the time the step
    // stands for: the period, or several when the thread slept through quiet steps.
    virtual bool taskRunTask(int axis, int periodMs) = 0;
    // Task thread, after a step: how many of the next steps the task knows have nothing to
    // do. Its thread sleeps through them in one wait, and the step after them is told the
    // time they stood for. A task that gains work emits signal_workAhead.
    virtual int quietStepsAhead() { return 0; }

    // Whether the last stop of this task left an axis whose end the drive never confirmed
    // (asked once; the next call answers false until such a stop comes again). Any thread.
    virtual bool takeEndUnconfirmed() { return false; }

    // The stop phase and the link (GUI thread, but for the stop phase's two). The defaults fit a
    // task whose drive work runs only in its start, its stop and its run steps on the manager's
    // threads.
    // The end of the stop phase (project close, exit, link switch), in two parts so that every
    // axis of a drive ends within the same few round trips. stopPhaseWrites: the writes that end
    // the task on the axis, step by step (for most tasks the command register 0, then the mode
    // register 0); the phase sends step k of every axis and task of the device in one frame,
    // the steps one behind the other without waiting in between, and awaits the answers
    // together within its bound. Empty (the default): stopPhaseEnd ends the axis alone.
    // stopPhaseEnd runs after those writes, `confirmed` when the drive answered every one of
    // them: the rest of the end (the default: the stop step). The phase runs both on a thread
    // of its own per device, so they touch only what the stop step touches (axis locks, waited
    // writes, state).
    using PhaseStep = QList<QPair<RegisterCell *, quint32>>;
    virtual QList<PhaseStep> stopPhaseWrites(int axis)
    {
        Q_UNUSED(axis)
        return {};
    }
    virtual bool stopPhaseEnd(int axis, bool confirmed)
    {
        Q_UNUSED(confirmed)
        return taskStopTask(axis);
    }
    // Axes on which the task runs work of its own outside the manager's threads (a pooled run).
    virtual QList<int> ownRunAxes() const { return {}; }
    // Asks that work to end: with its end sequence while the link is up, or at once without a
    // write when the link was lost. Does not wait.
    virtual void requestOwnRunStop(bool linkLost) { Q_UNUSED(linkLost) }
    // Waits for that work until the deadline; true once none runs.
    virtual bool waitOwnRun(QDeadlineTimer deadline)
    {
        Q_UNUSED(deadline)
        return true;
    }
    // The link dropped: the axis is idle and nothing is written. A task that mirrors its state
    // resets the mirror here too.
    virtual void resetOnLinkLoss(int axis) { setState(axis, 0); }
    // The link came back and the drive still holds `mode`, one of this task's operation modes,
    // on the axis: the task shows it in its state so that its window offers the stop. False
    // when the task does not take the mode over.
    virtual bool adoptHeldMode(int axis, quint32 mode)
    {
        Q_UNUSED(axis)
        Q_UNUSED(mode)
        return false;
    }

public slots:
    // The device tick slot; tasks are not connected to the application tick.
    void slot_appTimeout(int ms) override;

signals:
    void signal_stateChanged(int axis, int task, int state);
    // Work was added that quietStepsAhead did not count: the thread keeps to the next step.
    // Emitted in any thread.
    void signal_workAhead();

protected:
    // The state word as the task side reads it, without the queue lock. The one truth: a lost
    // link resets it while a task's own mirror may still be locked by a finishing run step.
    int currentState(int axis) { return stateEntry(axis).state.load(); }
    // The lock behind the queues, for a task that must hold them across several steps.
    std::mutex &queueMutex() { return m_mutex; }

private:
    struct AxisEntry
    {
        std::atomic_int state{0};
        QList<S_TaskMsg> commands;
        QList<S_TaskMsg> results;
    };
    using Lock = std::unique_lock<std::mutex>;
    // Tries the queue lock for up to 10 ms.
    Lock tryLockQueues();

    // The entry of an axis with the lock held; an axis outside -1..n-1 gets a fresh entry.
    AxisEntry &lockedEntry(int axis);
    // The entry for the state word, without holding the lock.
    AxisEntry &stateEntry(int axis);

    const TaskContext m_context;
    const int m_taskId;
    int m_axisCount = 0;
    std::atomic_int m_period;
    std::mutex m_mutex;
    std::vector<AxisEntry *> m_fixed;                   // axes -1..n-1 at index axis + 1
    std::map<int, std::unique_ptr<AxisEntry>> m_entries; // grows only under m_mutex
};

// A task without register lists, condition checks, configuration or result step: the four
// answer true at once.
class PlainTaskObj : public BaseTaskObj
{
    Q_OBJECT
public:
    using BaseTaskObj::BaseTaskObj;

    bool InitAxisKvx() override { return true; }
    bool uiCheckRunCondition(int, QString &) override { return true; }
    bool uiSetRunConfig(int, QString &) override { return true; }
    bool uiSaveRunResult(int) override { return true; }
};
