#pragma once

#include "tasks/operation/OperationTask.h"

#include <QPointer>
#include <QThread>

class QWidget;

class CommuNode;

QWidget *tuningDialogParent(QObject *app);
bool readCellsVia(const QPointer<CommuNode> &node, const QList<RegisterCell *> &cells, bool eeprom);
// The before/after dialog over the cells (null ones left out); whether it was accepted.
bool tuningParamsAccepted(const QList<RegisterCell *> &cells, QWidget *parent);
// Keeps each cell's present value as the value before the run (null cells left out).
void takeSnapshots(const QList<RegisterCell *> &cells);

// What the tuning tasks share on top of the operation tasks: the run step's lock taken in
// short tries (a GUI step may hold the axis lock across a modal dialog while a stop or a link
// loss waits for this thread), the best-effort way out of a start that failed after its mode
// write, and the main window the dialogs open over.
//
// Threads: as OperationTask.
template <class Axis> class TuningTask : public AxisTask<Axis>
{
public:
    using AxisTask<Axis>::AxisTask;
    using Guard = OperationTask::Guard;
    static constexpr int kRunLockSliceMs = 10;

protected:
    // The axis lock for a run step; false (nothing held) once the thread is asked to stop.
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
    // After a start failed past its mode write: command 0, then mode 0 (results ignored);
    // answers false.
    bool abandonStart(Axis &a)
    {
        this->writeCell(a.commandCell, 0);
        this->writeCell(a.modeCell, 0);
        return false;
    }
    // The stop of a tuning task: command 0, then mode 0 (results ignored), state 0.
    bool stopOperation(int axis)
    {
        Axis *a = this->axisAt(axis);
        if (!a)
            return false;
        Guard guard(*a->lock);
        this->writeCell(a->commandCell, 0);
        this->writeCell(a->modeCell, 0);
        this->setState(axis, 0);
        return true;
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
    // Reads the cells, then the before/after dialog over them; whether it was accepted.
    bool confirmParams(const QList<RegisterCell *> &cells)
    {
        this->readCells(cells);
        return tuningParamsAccepted(cells, dialogParent());
    }
};



template <class Axis> QWidget *TuningTask<Axis>::dialogParent() const
{
    return tuningDialogParent(this->appObject());
}
