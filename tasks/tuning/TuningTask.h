#pragma once

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/operation/OperationTask.h"

#include <QPointer>
#include <QThread>

class QWidget;

// What every tuning task shares: its step period and the operation commands of the modes.
namespace tuningcmd {
constexpr int kPeriodMs = 500;
constexpr quint32 kApply = 1, kSave = 7;
} // namespace tuningcmd

class CommuNode;

QWidget *tuningDialogParent(QObject *app);
bool readCellsVia(const QPointer<CommuNode> &node, const QList<RegisterCell *> &cells, bool eeprom);
// The before/after dialog over the cells (null ones left out); whether it was accepted. Close,
// exit, the link switch or a lost link of the device ended it: false.
bool tuningParamsAccepted(const QList<RegisterCell *> &cells, QWidget *parent, int device);
// Keeps each cell's present value as the value before the run (null cells left out).
void takeSnapshots(const QList<RegisterCell *> &cells);

// What the tuning tasks share on top of the operation tasks: the way out of a start that failed
// after its mode write, the stop (command 0, then mode 0), and the main window the dialogs open
// over. Run steps take the axis lock with lockForRun; no step holds it across a modal dialog.
//
// Threads: as OperationTask.
template <class Axis> class TuningTask : public AxisTask<Axis>
{
public:
    using AxisTask<Axis>::AxisTask;
    using Guard = OperationTask::Guard;

    // A tuning mode left on the drive (a lost link) shows as started (1): the page's stop then
    // ends it with command 0 and mode 0.
    bool adoptHeldMode(int axis, quint32 mode) override
    {
        Axis *a = this->axisAt(axis);
        if (!a || mode != quint32(g_DriveTaskMap.value(this->taskId()).cmdCode))
            return false;
        Guard guard(*a->lock);
        showHeld(axis, *a);
        return true;
    }

protected:
    // How a tuning shows its held mode; tasks that mirror the state mirror it too.
    virtual void showHeld(int axis, Axis &a)
    {
        Q_UNUSED(a)
        this->setState(axis, 1);
    }
    // After a start failed past its mode write: command 0, then mode 0 (results ignored);
    // answers false.
    bool abandonStart(Axis &a)
    {
        this->writeCell(a.commandCell, 0);
        this->writeCell(a.modeCell, 0);
        return false;
    }
    // The stop of a tuning task: command 0, then mode 0, then afterStopWrites.
    bool stopOperation(int axis)
    {
        Axis *a = this->axisAt(axis);
        if (!a)
            return false;
        Guard guard(*a->lock);
        // Repeated until the drive confirms them; unconfirmed, the drive may still run the
        // tuning, so the window keeps showing it (the manager names the axis).
        if (!this->endWith(this->commandThenMode(axis)))
            return false;
        afterStopWrites(axis, *a, true);
        return true;
    }
    // The stop phase sends the stop's two writes with those of the other axes, then ends here.
    QList<BaseTaskObj::PhaseStep> stopPhaseWrites(int axis) override { return this->commandThenMode(axis); }
    bool stopPhaseEnd(int axis, bool confirmed) override
    {
        Axis *a = this->axisAt(axis);
        if (!a || !confirmed)
            return false;
        Guard guard(*a->lock);
        afterStopWrites(axis, *a, true);
        return true;
    }
    // What the stop does once the drive confirmed its command 0 and mode 0 (`modeLeft`): state 0.
    virtual void afterStopWrites(int axis, Axis &a, bool modeLeft)
    {
        Q_UNUSED(a)
        Q_UNUSED(modeLeft)
        this->setState(axis, 0);
    }
    QWidget *dialogParent() const;
    // Waited read of the cells through the EEPROM addresses (Pn area); false for a null cell.
    bool readCellsEeprom(const QList<RegisterCell *> &cells) const
    {
        return readCellsVia(this->commuNode(), cells, true);
    }
    // A copy of the axis's status record, the lock tried for 10 ms; the default record (and
    // *ok false) when it is busy.
    template <class Status> Status statusCopy(int axis, Status Axis::*status, bool *ok)
    {
        Axis *a = this->axisAt(axis);
        if (ok)
            *ok = false;
        if (!a || !a->lock->tryLockFor(10))
            return Status();
        Guard guard(*a->lock, std::adopt_lock);
        if (ok)
            *ok = true;
        return a->*status;
    }
    // The task state, kept in the axis's status record as well.
    void enterState(int axis, Axis &a, int state)
    {
        a.status.state = state;
        this->setState(axis, state);
    }
    // Reads the cells with the axis lock held, then the before/after dialog over them with the
    // lock free: a stop or a lost link must not wait for a dialog. Whether it was accepted.
    bool confirmParams(Axis &a, const QList<RegisterCell *> &cells)
    {
        {
            Guard guard(*a.lock);
            this->readCells(cells);
        }
        return tuningParamsAccepted(cells, dialogParent(), this->deviceIndex());
    }
};



template <class Axis> QWidget *TuningTask<Axis>::dialogParent() const
{
    return tuningDialogParent(this->appObject());
}
