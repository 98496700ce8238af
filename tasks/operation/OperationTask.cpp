/*
 * Carries register access for the operation tasks to the device's node, and does nothing or
 * answers false when there is no node. The waited single-cell calls go through the list calls,
 * which pass one block request to the node. A held command travels through sendRepeated,
 * sendRelease and confirmRelease, which share one opaque pointer kept by the caller: it holds the
 * write last sent and whether that was a release. Ends go through endWith, whose failures leave a
 * flag for takeEndUnconfirmed.
 */
#include "tasks/operation/OperationTask.h"

#include "app/api/Dialogs.h"
#include "app/api/ServedWaits.h"
#include "devicelib/master/FrameScope.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/BaseDataFrame.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"

#include <chrono>
#include <thread>

bool OperationTask::AxisLock::tryLockFor(int ms)
{
    // The steady clock keeps the limit right when the system time is changed. The lock is tried
    // before the time is checked, so even 0 ms makes one attempt, and a thread that already holds
    // this recursive lock gets it at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

OperationTask::OperationTask(const TaskContext &context, int taskId, int periodMs)
    : PlainTaskObj(context, taskId, periodMs)
{
}

RegisterCell *OperationTask::cellOf(int axis, int area, int index) const
{
    ServoModel *model = servoModel();
    return model && axis >= 0 ? model->getRegisterCell(quint8(axis), area, uint(index)) : nullptr;
}

int OperationTask::execUnlocked(Guard &guard, QDialog *dialog)
{
    // Close, exit, the link switch and a lost link end the dialog: this task and its lock may
    // be gone by then, so the lock is left alone (the guard forgets it) and Rejected answered.
    ZKapi::ServedWait wait(deviceIndex(), dialog);
    const bool held = guard.owns_lock();
    // This gives back one level of the recursive lock. The calling thread must hold it just once,
    // or the axis stays locked for the run step while the dialog is open.
    if (held)
        guard.unlock();
    const int result = ZKapi::Dialogs::exec(dialog);
    if (wait.ended()) {
        guard.release();
        return QDialog::Rejected;
    }
    if (held)
        guard.lock();
    return result;
}

int OperationTask::modeRegister() const
{
    return g_DriveTaskMap.value(taskId()).type > 1 ? 4 : kModeIndex;
}

int OperationTask::commandRegister() const
{
    return g_DriveTaskMap.value(taskId()).type > 1 ? 5 : kCommandIndex;
}

bool OperationTask::writeCell(RegisterCell *cell, quint32 value, int waitMs, Priority prio, bool eeprom) const
{
    if (!cell)
        return false;
    return writeCells({qMakePair(cell, value)}, waitMs, prio, eeprom);
}

bool OperationTask::writeCells(const QList<QPair<RegisterCell *, quint32>> &cells, int waitMs, Priority prio,
                               bool eeprom) const
{
    CommuNode *node = commuNode().data();
    if (!node || cells.isEmpty())
        return false;
    QList<QPair<RegisterCell *, uint32_t>> list;
    // One null cell refuses the whole list before anything is sent, so a group of writes is not
    // started in part.
    for (const auto &c : cells) {
        if (!c.first)
            return false;
        list.append(qMakePair(c.first, uint32_t(c.second)));
    }
    // The limit is narrowed to 16 bits, so waitMs must lie within 0 to 65535; 70000 would arrive
    // as 4464.
    return node->WriteRegCellListBlock(list, eeprom, prio, uint16_t(waitMs));
}

bool OperationTask::readCell(RegisterCell *cell, int waitMs, Priority prio) const
{
    return cell && readCells({cell}, waitMs, prio);
}

bool OperationTask::readCells(const QList<RegisterCell *> &cells, int waitMs, Priority prio) const
{
    CommuNode *node = commuNode().data();
    if (!node || cells.isEmpty() || cells.contains(nullptr))
        return false;
    return node->ReadRegCellListBlock(cells, false, prio, uint16_t(waitMs));
}

// Nothing waits for these answers: their limit only says how long a lost one holds the link
// (and every stop queued behind it), so it is the link's answer time, not an operation's 5 s.
void OperationTask::sendWrite(int axis, int area, int index, quint32 value, bool eeprom) const
{
    if (CommuNode *node = commuNode().data())
        node->WriteOneParam(quint8(axis), area, uint(index), value, eeprom, 0, CommuIF::DFPriority_Normal,
                            uint16_t(qMin(kOpWaitMs, node->actionAnswerMs())));
}

namespace {
// What sendRepeated keeps of a write: its future, whose frame tells whether it is still queued.
struct RepeatedWrite
{
    QSharedPointer<RegTaskFuture> future;
    bool release = false; // a release, confirmed by confirmRelease
    bool stillQueued() const
    {
        if (!future)
            return false;
        // A frame that has been taken no longer counts, so the next repeat may queue while the
        // previous one awaits its answer.
        for (const DataFramePtr &f : future->frames()) {
            if (f && !f->answered.load() && !f->wasTaken() && !f->wasWithdrawn())
                return true;
        }
        return false;
    }
};
} // namespace

void OperationTask::sendRepeated(int axis, int index, quint32 value, std::shared_ptr<void> &last) const
{
    CommuNode *node = commuNode().data();
    if (!node)
        return;
    // The cast is unchecked: `last` must be empty or hold a RepeatedWrite.
    if (const auto *previous = static_cast<const RepeatedWrite *>(last.get()); previous && previous->stillQueued())
        return;
    auto write = std::make_shared<RepeatedWrite>();
    write->future = node->WriteConRegister42(VirtualAddrCell(quint8(axis), RegArea_Op, index), 2, {uint32_t(value)},
                                             CommuIF::DFPriority_Normal,
                                             uint16_t(qMin(kOpWaitMs, node->actionAnswerMs())));
    last = write;
}

void OperationTask::sendRelease(int axis, int index, quint32 value, std::shared_ptr<void> &last) const
{
    // The old command has to go first: the release overtakes the queue, so a direction still
    // waiting there would reach the drive after it and start the motion again.
    if (auto *previous = static_cast<RepeatedWrite *>(last.get()); previous && previous->future)
        previous->future->withdrawUnsent();
    last.reset();
    CommuNode *node = commuNode().data();
    if (!node)
        return;
    FrameScope end;
    end.ahead = true;
    const FrameScope::Enter endFirst(end);
    auto release = std::make_shared<RepeatedWrite>();
    release->release = true;
    release->future = node->WriteConRegister42(VirtualAddrCell(quint8(axis), RegArea_Op, index), 2,
                                               {uint32_t(value)}, CommuIF::DFPriority_Normal,
                                               uint16_t(qMin(kOpWaitMs, node->actionAnswerMs())));
    last = release;
}

void OperationTask::confirmRelease(RegisterCell *command, std::shared_ptr<void> &last) const
{
    const auto *release = static_cast<const RepeatedWrite *>(last.get());
    if (!release || !release->release)
        return;
    const DataFramePtr frame = release->future ? release->future->frames().value(0) : DataFramePtr();
    if (frame && !frame->answered.load())
        return; // still on its way
    const bool done = frame && frame->outcome() == RequestOutcome::Answered && frame->future().get().ok();
    // Cleared before the end is sent, so a release is judged once; from here endWith does the
    // repeating.
    last.reset();
    // Lost, refused or never sent: the end goes again until the drive confirms it.
    if (!done && command)
        endWith({PhaseStep{{command, 0u}}});
}

bool OperationTask::endWith(const QList<PhaseStep> &steps, bool *refused, int pauseMs) const
{
    CommuNode *node = commuNode().data();
    const bool ended = node
                       && node->endWrites(steps, node->endBound(int(steps.size()), pauseMs), nullptr, pauseMs,
                                          {}, refused);
    // The flag stays set through later successful ends until takeEndUnconfirmed collects it. A
    // missing node counts as unconfirmed too.
    if (!ended)
        m_endUnconfirmed.store(true);
    return ended;
}

bool OperationTask::writeSettled(RegisterCell *cell, quint32 value, int waitMs) const
{
    if (writeCell(cell, value, waitMs))
        return true;
    CommuNode *node = commuNode().data();
    // lastCallAnswered speaks of the latest call, so it must be asked before the read-back makes
    // another. An answered failure is final and needs no read: if the drive refuses a 4 the result
    // is false, but if the answer to the 4 is lost the result is true when the register reads 4.
    if (!node || !cell || CommuNode::lastCallAnswered())
        return false;
    // No answer: the drive may have done it. It decides.
    const QList<quint32> held = node->readBack({cell}, QDeadlineTimer(node->actionWaitMs(), Qt::PreciseTimer));
    // A failed read-back counts as a failed write; the size test also keeps first() off an empty
    // list.
    return held.size() == 1 && held.first() == value;
}

void OperationTask::sendRead(int axis, int area, int index) const
{
    if (CommuNode *node = commuNode().data())
        node->ReadOneParam(quint8(axis), area, uint(index), CommuIF::DFPriority_Normal,
                           uint16_t(qMin(kOpWaitMs, node->actionAnswerMs())));
}
