#pragma once

#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/CommuPackets.h"
#include "tasks/core/BaseTaskObj.h"

#include <QList>
#include <QPair>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QDialog;
class RegisterCell;

// What the drive operation tasks share: the register cells of the device's model, waited
// and unwaited register access on the device's node, the operation-register pair of the
// task's table row, and the per-axis recursive lock each task keeps for its axes.
//
// Threads: the object lives in the GUI thread; the access helpers run in whichever thread
// calls them (start, stop and ui steps in the GUI thread, run steps on the channel thread).
class OperationTask : public PlainTaskObj
{
    Q_OBJECT
public:
    using Priority = CommuIF::E_DFPriority;
    static constexpr int kOpWaitMs = 5000;
    static constexpr int kModeIndex = 0;    // operation register: operation mode
    static constexpr int kCommandIndex = 1; // operation register: operation command
    static constexpr int kServoStatus = 1307; // monitor register: servo status
    static constexpr quint32 kStatusRun = 7;  // servo status: running
    static constexpr int kRunLockSliceMs = 10;

    OperationTask(const TaskContext &context, int taskId, int periodMs);

    // The lock of one axis; a recursive mutex that can also be tried for a while.
    class AxisLock
    {
    public:
        void lock() { m_mutex.lock(); }
        void unlock() { m_mutex.unlock(); }
        bool try_lock() { return m_mutex.try_lock(); }
        // Polled: the thread checker cannot follow a timed wait.
        bool tryLockFor(int ms);

    private:
        std::recursive_mutex m_mutex;
    };
    using Guard = std::unique_lock<AxisLock>;

    // Runs a modal dialog with the guard's axis lock let go: a stop or a lost link must never
    // wait for a dialog. The guard holds the lock again afterwards, unless close, exit, the
    // link switch or a lost link ended the dialog: then it answers Rejected, the guard holds
    // nothing and the caller returns at once, touching nothing of the task (it may be gone).
    // GUI thread.
    int execUnlocked(Guard &guard, QDialog *dialog);

protected:
    // The cell of the device's register model; null when the model lacks it.
    RegisterCell *cellOf(int axis, int area, int index) const;
    // The mode and command registers of the task's table row: 4 and 5 for channel-B rows.
    int modeRegister() const;
    int commandRegister() const;

    // Waited access to single cells, RAM address unless eeprom; false for a null cell.
    bool writeCell(RegisterCell *cell, quint32 value, int waitMs = kOpWaitMs,
                   Priority prio = CommuIF::DFPriority_Normal, bool eeprom = false) const;
    bool writeCells(const QList<QPair<RegisterCell *, quint32>> &cells, int waitMs = kOpWaitMs,
                    Priority prio = CommuIF::DFPriority_Normal, bool eeprom = false) const;
    bool readCell(RegisterCell *cell, int waitMs = kOpWaitMs, Priority prio = CommuIF::DFPriority_Normal) const;
    bool readCells(const QList<RegisterCell *> &cells, int waitMs = kOpWaitMs,
                   Priority prio = CommuIF::DFPriority_Normal) const;
    // Sent without waiting (priority 1), answered within the link's answer time.
    void sendWrite(int axis, int area, int index, quint32 value, bool eeprom = false) const;
    // A repeated run-step write of an operation register (a held direction): sent without
    // waiting, unless the one sent before is still queued (a slow link gets no backlog of
    // them). `last` keeps the write that is out.
    void sendRepeated(int axis, int index, quint32 value, std::shared_ptr<void> &last) const;
    // A release of what sendRepeated sent: the repeated write still queued is withdrawn and
    // this one goes as an end frame, in front of everything queued. Not waited for.
    void sendRelease(int axis, int index, quint32 value, std::shared_ptr<void> &last) const;
    // A run step's check of the release sendRelease left in `last`: once its outcome is known and
    // it is not the drive's answer, command 0 goes again as an end until the drive confirms it.
    void confirmRelease(RegisterCell *command, std::shared_ptr<void> &last) const;
    // Ends the axis with `steps` as end frames, repeated until the drive confirmed them or the
    // end's bound passed: true when confirmed (only then the axis shows ended).
    // `refused`, when given, tells whether the drive refused one of the writes.
    // `pauseMs` passes between the steps where the drive needs it.
    bool endWith(const QList<PhaseStep> &steps, bool *refused = nullptr, int pauseMs = 0) const;
    // A waited write; one whose answer was lost is settled by reading the register back: true
    // when the drive answered it or holds the value.
    bool writeSettled(RegisterCell *cell, quint32 value, int waitMs = kOpWaitMs) const;
    bool takeEndUnconfirmed() override { return m_endUnconfirmed.exchange(false); }

private:
    mutable std::atomic_bool m_endUnconfirmed{false};

protected:
    void sendRead(int axis, int area, int index) const;
};

// The part of an axis record every operation task has: the axis lock and the operation-mode
// and command cells.
struct OperationAxis
{
    std::unique_ptr<OperationTask::AxisLock> lock = std::make_unique<OperationTask::AxisLock>();
    RegisterCell *modeCell = nullptr;
    RegisterCell *commandCell = nullptr;
    // The last repeated write of a held command (sendRepeated), while it may still be queued.
    std::shared_ptr<void> repeated;
};

// An operation task with one record per axis (Axis derives from OperationAxis).
template <class Axis> class AxisTask : public OperationTask
{
public:
    using OperationTask::OperationTask;

protected:
    // One record per axis 0..n-1 with the mode and command cells; `fill` looks up the rest.
    void buildAxes(int modeIndex, int commandIndex, const std::function<void(int, Axis &)> &fill = {})
    {
        m_axes.clear();
        m_axes.resize(size_t(qMax(0, axisCount())));
        for (int axis = 0; axis < int(m_axes.size()); ++axis) {
            Axis &a = m_axes[size_t(axis)];
            a.modeCell = cellOf(axis, RegArea_Op, modeIndex);
            a.commandCell = cellOf(axis, RegArea_Op, commandIndex);
            if (fill)
                fill(axis, a);
        }
    }
    // The record of an axis; null outside 0..n-1.
    Axis *axisAt(int axis)
    {
        return axis >= 0 && axis < int(m_axes.size()) ? &m_axes[size_t(axis)] : nullptr;
    }
    const Axis *axisAt(int axis) const
    {
        return axis >= 0 && axis < int(m_axes.size()) ? &m_axes[size_t(axis)] : nullptr;
    }
    // The axis lock for a run step, taken in short tries; false (nothing held) once the thread
    // is asked to stop, so a stop or a lost link never waits for a GUI step that holds it.
    bool lockForRun(Axis &a, Guard &guard)
    {
        QThread *thread = QThread::currentThread();
        while (!a.lock->tryLockFor(kRunLockSliceMs)) {
            if (thread->isInterruptionRequested())
                return false;
        }
        guard = Guard(*a.lock, std::adopt_lock);
        return true;
    }
    // Waits for the axis lock and lets it go: a step that only keeps order with the others.
    void passLock(int axis)
    {
        if (Axis *a = axisAt(axis))
            Guard guard(*a->lock);
    }
    // Mode 0, the mode, then `between` and the enable command (4), each waited (a lost answer
    // settled by a read-back); a failure puts the mode back to 0 and answers false.
    bool enterMode(Axis &a, quint32 mode, const std::function<void()> &between = {})
    {
        writeCell(a.modeCell, 0);
        if (!writeSettled(a.modeCell, mode))
            return leaveMode(a);
        if (between)
            between();
        return writeSettled(a.commandCell, 4) || leaveMode(a);
    }
    // The stop phase's writes of a stop that is command 0, then mode 0, each `times` over.
    QList<PhaseStep> commandThenMode(int axis, int times = 1) const
    {
        const Axis *a = axisAt(axis);
        if (!a || !a->commandCell || !a->modeCell)
            return {};
        QList<PhaseStep> steps;
        for (int i = 0; i < times; ++i)
            steps.append(PhaseStep{{a->commandCell, 0u}});
        for (int i = 0; i < times; ++i)
            steps.append(PhaseStep{{a->modeCell, 0u}});
        return steps;
    }
    // Mode 0 after a failed sequence, as an end confirmed by the drive; answers false.
    bool leaveMode(Axis &a)
    {
        endWith({PhaseStep{{a.modeCell, 0u}}});
        return false;
    }

    std::vector<Axis> m_axes;
};
