#pragma once

#include "device/functions/IDevice.h"
#include "tasks/core/S_TaskMsg.h"
#include "tasks/core/TaskContext.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The base of every drive task. One object per device and task id, created by the device's
// TaskManager; it serves all axes at once (axis -1 is the device as a whole). Windows and the
// task meet only at the per-axis queues, the state word and signal_stateChanged.
//
// Threads: the object lives in the GUI thread. The ui* steps, taskStartTask and taskStopTask
// run there; taskRunTask runs on a TaskThread once per period. One mutex guards the queues of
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
    // Through the device's task manager; empty when done, otherwise the reason.
    QString startTask(int axis);
    QString stopTask(int axis);

    // Task side.
    // The oldest command; the empty message when there is none or the lock is busy for 10 ms.
    S_TaskMsg takeCommand(int axis);
    QList<S_TaskMsg> takeAllCommands(int axis);
    void clearCommands(int axis);
    void pushResult(int axis, int type, const QVariant &value = QVariant());
    // Stores the state, then announces it when it changed; state 0 is announced every time.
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
    // GUI thread: the stop writes.
    virtual bool taskStopTask(int axis) = 0;
    // Task thread, once per period; the answer is not used.
    virtual bool taskRunTask(int axis, int periodMs) = 0;

public slots:
    // The device tick slot; tasks are not connected to the application tick.
    void slot_appTimeout(int ms) override;

signals:
    void signal_stateChanged(int axis, int task, int state);

protected:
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
