/*
 * Gives the trial-run panels their way from a device object through the application and device
 * manager to its link and tasks, and decides whether a jog may start. toggleJog is the entry for a
 * servo button: it stops a busy task, or reads the gantry setting through gantryStateServed and
 * runServed and starts the task only when the answer is Off. Events are served during that read,
 * so a window can vanish meanwhile, and the gone flag carries this back to the caller.
 */
#include "functions/jog/trial/TrialSupport.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "device/functions/IDevice.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"

#include <QCoreApplication>
#include <QMainWindow>

namespace trialrun {

namespace {
constexpr int kGantryRegister = 0x680;
}

QPointer<CommuNode> deviceNode(const ZKTW::IDevice &object)
{
    ZKapi::IApplication *a = object.application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getCommuNode(object.deviceIndex()) : QPointer<CommuNode>();
}

BaseTaskObj *deviceTask(const ZKTW::IDevice &object, int taskId)
{
    ZKapi::IApplication *a = object.application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(object.deviceIndex()) : nullptr;
    return tasks ? tasks->getTask(taskId) : nullptr;
}

QWidget *mainWindow(const ZKTW::IDevice &object)
{
    ZKapi::IApplication *a = object.application();
    return a ? a->mainWindow() : nullptr;
}

// Only the lowest digit counts: 0x0011 gives 1 and On, while 0x0010 gives 0 and Off. The wait is
// narrowed to 16 bits for the read, so waitMs has to lie within 0 to 65535.
Gantry gantryState(CommuNode *node, int waitMs)
{
    if (!node)
        return Gantry::Unread;
    QList<uint32_t> values;
    if (!node->ReadOneParmBlock(values, VirtualAddrCell(0, RegArea_Pn, kGantryRegister), 2, 1,
                                CommuIF::DFPriority_Normal, uint16_t(waitMs))
        || values.isEmpty())
        return Gantry::Unread;
    return (values.first() & 0xF) == 1 ? Gantry::On : Gantry::Off;
}

int runServed(const ZKTW::IDevice &part, const std::function<int()> &work, int goneValue, bool *gone)
{
    *gone = false;
    ZKapi::IApplication *a = part.application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<TaskManager> tasks = devices ? devices->getTaskManager(part.deviceIndex()) : nullptr;
    if (!tasks)
        return work();
    // Both guards are taken before the wait, because afterwards the part and the manager may no
    // longer exist to be asked.
    const QPointer<const QObject> window(&part);
    const int result = tasks->runServed(work, goneValue);
    // A close meanwhile deleted the window or the manager.
    *gone = window.isNull() || tasks.isNull();
    return *gone ? goneValue : result;
}

Served<Gantry> gantryStateServed(const ZKTW::IDevice &part, int waitMs)
{
    const QPointer<CommuNode> node = deviceNode(part);
    bool gone = false;
    // The enum travels as int because runServed carries only int results. The lambda captures the
    // node and the wait by value and nothing of the part, which may be deleted while it runs.
    const auto gantry = Gantry(runServed(
        part, [node, waitMs] { return int(gantryState(node.data(), waitMs)); }, int(Gantry::Unread), &gone));
    return {gantry, gone};
}

QString gantryUnreadText()
{
    return QCoreApplication::translate("TrialRun", "无法读取龙门功能设置(Pn680)，本功能禁止运行！");
}

void toggleJog(const ZKTW::IDevice &part, BaseTaskObj *task, int axis, int gantryWaitMs, QWidget *panel)
{
    if (!task)
        return;
    QString message;
    // The state is tested before the gantry setting, so stopping a jog never waits for that read
    // or gets refused by it.
    if (task->getState(axis) != 0) {
        message = task->stopTask(axis);
    } else if (const Served<Gantry> gantry = gantryStateServed(part, gantryWaitMs); gantry.gone) {
        return;
    } else if (gantry.value != Gantry::Off) {
        ZKapi::Dialogs::question(panel, QCoreApplication::translate("TrialRun", "警告"),
                                 gantry.value == Gantry::On
                                     ? QCoreApplication::translate("TrialRun", "龙门功能已使能，本功能禁止运行！")
                                     : gantryUnreadText(),
                                 QMessageBox::Ok);
        return;
    } else {
        message = task->startTask(axis);
    }
    if (!message.isEmpty())
        ZKapi::Dialogs::information(mainWindow(part), QString(), message, QMessageBox::Ok);
}

} // namespace trialrun
