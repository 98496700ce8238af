/*
 * Two button functions that start a drive task for one axis, report the outcome in a box and then
 * stop the task. The alarm reset asks for confirmation first and, when the drive's answers were
 * merely lost, lets a read of the alarm code decide the outcome. The multi-turn clear starts at
 * once and reports the start's own message.
 */
#include "functions/monitor/alarm/AlarmResetFunc.h"

#include "app/api/Dialogs.h"
#include "device/functions/AlarmReadBack.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"

#include <QPointer>

namespace {

// A device without the task still answers the click the way a refused start would.
QString startOrMissing(BaseTaskObj *task, int axis)
{
    // An empty text means the start succeeded; the callers branch on that.
    return task ? task->startTask(axis) : QObject::tr("启动失败!");
}

} // namespace

AlarmResetFunc::AlarmResetFunc(int deviceIndex, QObject *app) : TaskButtonFunc(deviceIndex, app)
{
    build(tr("报警清除"));
}

S_FuncInfo AlarmResetFunc::info()
{
    return g_FuncInfoMap.value(FuncName_AlrmClr);
}

void AlarmResetFunc::run(int axis)
{
    BaseTaskObj *t = task(Task_AlarmReset);
    QWidget *parent = dialogParent();
    const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    if (ZKapi::Dialogs::information(parent, tr("报警复位"), tr("确认要报警复位么？"), okCancel, QMessageBox::Ok) !=
        QMessageBox::Ok)
        return;
    // The start's writes and the read-back run on the task manager's worker while this thread
    // serves events: a close meanwhile deletes this window and the task.
    const QPointer<AlarmResetFunc> self(this);
    const QPointer<BaseTaskObj> running(t);
    QString err;
    // Present is the starting value, so a refused start, which is not read back, ends in the
    // failure box with its reason.
    AlarmReadBack::Outcome readBack = AlarmReadBack::Present;
    {
        const CommuNode::ActionWaits action;
        err = startOrMissing(t, axis);
        // A missing task is no reason to leave: it falls through to the failure box. Only a task
        // that existed and is now gone ends the run silently.
        if (!self || (t && !running))
            return;
        // An answer was lost, nothing refused: the axis's alarm code tells whether it was done.
        if (!err.isEmpty() && t && action.onlyUnanswered()) {
            const QPointer<CommuNode> node = t->commuNode();
            const auto read = [node, axis] { return int(AlarmReadBack::read(node.data(), {axis})); };
            TaskManager *manager = t->manager();
            readBack = AlarmReadBack::Outcome(manager ? manager->runServed(read, int(AlarmReadBack::Unread)) : read());
            if (!self || !running)
                return;
        }
    }
    // After a lost answer, Cleared counts as success although err is set, and Unread is reported
    // as unconfirmed.
    if (err.isEmpty() || readBack == AlarmReadBack::Cleared)
        ZKapi::Dialogs::information(parent, tr("报警复位"), tr("报警复位完成!"), okCancel, QMessageBox::Ok);
    else if (readBack == AlarmReadBack::Unread)
        ZKapi::Dialogs::warning(parent, tr("报警复位"), tr("驱动器未确认报警复位!"), okCancel, QMessageBox::Ok);
    else
        ZKapi::Dialogs::warning(parent, tr("报警复位"), tr("报警复位失败! 原因：%1").arg(err), okCancel,
                                QMessageBox::Ok);
    // The result box serves events too, so both guards are tested again before the stop.
    if (self && running)
        running->stopTask(axis);
}

EncoderAlarmResetFunc::EncoderAlarmResetFunc(int deviceIndex, QObject *app) : TaskButtonFunc(deviceIndex, app)
{
    build(tr("编码器多圈值清零"));
}

S_FuncInfo EncoderAlarmResetFunc::info()
{
    return g_FuncInfoMap.value(FuncName_EncoderClr);
}

void EncoderAlarmResetFunc::run(int axis)
{
    BaseTaskObj *t = task(Task_MultiTurnClear);
    QWidget *parent = dialogParent();
    const QString err = startOrMissing(t, axis);
    if (err.isEmpty())
        ZKapi::Dialogs::information(parent, QString(), tr("任务执行完毕！"), QMessageBox::Ok);
    else
        ZKapi::Dialogs::critical(parent, QString(), err, QMessageBox::Ok);
    // The stop follows a failed start as well as a successful one.
    if (t)
        t->stopTask(axis);
}
