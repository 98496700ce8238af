#include "device/functions/FuncManager.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/IOptionManager.h"
#include "app/api/ServedWaits.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/AlarmReadBack.h"
#include "device/functions/DeviceTaskCommands.h"
#include "device/functions/IDriveSequenceOwner.h"
#include "device/functions/IFunction.h"
#include "device/model/DeviceModel.h"
#include "device/project/DeviceApplication.h"
#include "device/statusbar/AxisStateWidget.h"
#include "device/statusbar/StatusRows.h"
#include "device/statusbar/WrapRow.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/ServoModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QMainWindow>
#include <QStatusBar>
#include <QThread>

namespace {

// The user level of the system (the communication console is offered only there).
constexpr int kSystemLevel = 4;

} // namespace

FuncManager::FuncManager(int deviceIndex, QObject *app, DeviceApplication *plugin) : ZKTW::IDevice(deviceIndex, app)
{
    ZKapi::IApplication *a = application();
    m_plugin = plugin ? plugin : (a ? qobject_cast<DeviceApplication *>(a->deviceManager()) : nullptr);

    m_status = new AxisStateWidget(deviceIndex, app);
    if (QMainWindow *window = a ? a->mainWindow() : nullptr)
        if (auto *row = qobject_cast<WrapRow *>(m_status->widget().data()))
            StatusRows::of(window->statusBar())->addRow(row);

    auto newAction = [a](const char *icon, const QString &text) {
        return a ? a->newAction(QString::fromLatin1(icon), text, nullptr) : new QAction(text, nullptr);
    };
    m_commuSwitch = newAction("Connect", tr("通信连接开关"));
    m_softwareReset = newAction("Resetting", tr("软件复位"));
    m_alarmReset = newAction("AlarmClean", tr("报警复位"));
    m_alarmReset->setToolTip(tr("当前报警复位"));
    connect(m_commuSwitch, &QAction::triggered, this, &FuncManager::slot_CommuSwitch);
    connect(m_softwareReset, &QAction::triggered, this, &FuncManager::slot_SoftwareReset);
    connect(m_alarmReset, &QAction::triggered, this, &FuncManager::slot_AlarmReset);

    if (a && a->optionManager())
        connect(a->optionManager(), SIGNAL(applyOption(QString)), this, SLOT(slot_applyOption(QString)));

    // The level is read once: a change applies to the next project.
    const int level = a ? a->userLevel() : 1;
    QList<int> ids = {FuncName_DeviceInfo, FuncName_Updata};
    if (level == kSystemLevel)
        ids << FuncName_Commu;
    ids << FuncName_Watch << FuncName_Feedback << FuncName_Voltage << FuncName_UserParam << FuncName_DigitalIO
        << FuncName_Check << FuncName_MotorEncoder << FuncName_MotorIdentify << FuncName_CurAdj << FuncName_Home
        << FuncName_EncoderClr << FuncName_Trial;
    if (axisCount() >= 2)
        ids << FuncName_MultiAxisPJog;
    ids << FuncName_Tunning << FuncName_GainAdjust << FuncName_PosCor << FuncName_Ripple << FuncName_MFC
        << FuncName_Error << FuncName_AlrmClr;
    for (int id : qAsConst(ids))
        addDeviceFuncAction(id, true);
}

FuncManager::~FuncManager()
{
    // The plug-in's stop phase has ended every task and sequence while the link was up.
    // The cells first: each takes its function's widget back out of its dock before the dock
    // goes, so no dock is left showing a deleted window and no widget is deleted twice.
    for (CDockWidgetCell *cell : qAsConst(m_cells))
        delete cell;
    m_cells.clear();
    for (ZKTW::IFunction *function : qAsConst(m_functions)) // ascending ids
        delete function;
    m_functions.clear();
    delete m_status; // its widget leaves the status bar with it
    m_status = nullptr;
    delete m_commuSwitch;
    delete m_softwareReset;
    delete m_alarmReset;
}

QPointer<CommuNode> FuncManager::commuNode() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = m_plugin ? m_plugin : (a ? a->deviceManager() : nullptr);
    return devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
}

TaskManager *FuncManager::taskManager() const
{
    return m_plugin ? m_plugin->getTaskManager(m_deviceIndex) : nullptr;
}

const DeviceTaskCommands *FuncManager::taskCommands() const
{
    return m_plugin ? &m_plugin->taskCommands() : nullptr;
}

QStringList FuncManager::stopAllTasks()
{
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (commands && commands->stopAllTask && manager)
        return commands->stopAllTask(manager, false);
    return {};
}

QList<IDriveSequenceOwner *> FuncManager::sequenceOwners() const
{
    QList<IDriveSequenceOwner *> owners;
    for (ZKTW::IFunction *function : m_functions) {
        if (auto *owner = dynamic_cast<IDriveSequenceOwner *>(function))
            owners << owner;
    }
    return owners;
}

QStringList FuncManager::runningWork()
{
    QStringList lines;
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (commands && commands->hasRunningTask && manager)
        commands->hasRunningTask(manager, &lines);
    for (IDriveSequenceOwner *owner : sequenceOwners())
        lines << owner->runningSequences();
    return lines;
}

void FuncManager::beginStop()
{
    // Function sequences first: their end sequences take longest.
    for (IDriveSequenceOwner *owner : sequenceOwners())
        owner->requestSequenceStop();
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (commands && commands->beginStop && manager)
        commands->beginStop(manager);
}

std::function<QStringList(QDeadlineTimer)> FuncManager::stopWork() const
{
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (!commands || !commands->finishStop || !manager)
        return [](QDeadlineTimer) { return QStringList(); };
    // The manager outlives the phase: it goes only at the second close step.
    return [finish = commands->finishStop, manager](QDeadlineTimer deadline) { return finish(manager, deadline); };
}

std::function<QStringList(QDeadlineTimer)> FuncManager::linkUpWork()
{
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (!commands || !commands->takeLinkUp || !commands->endHeldModes || !manager || !commands->takeLinkUp(manager))
        return nullptr;
    // The windows' own modes too, also those of windows not opened in this project: the drive
    // may have been left in one by an earlier run.
    const QList<HeldModeEnd> modes = m_plugin ? m_plugin->functionRegistry().heldModes() : QList<HeldModeEnd>();
    // Read by endStop once the phase has joined the thread that ran this.
    return [end = commands->endHeldModes, manager, modes, out = m_heldModesEnded](QDeadlineTimer deadline) {
        QStringList ended;
        const QStringList unconfirmed = end(manager, deadline, modes, &ended);
        *out << ended;
        return unconfirmed;
    };
}

QStringList FuncManager::stopsLeft()
{
    QStringList running;
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (commands && commands->ownRunsLeft && manager)
        running << commands->ownRunsLeft(manager);
    for (IDriveSequenceOwner *owner : sequenceOwners()) {
        // An expired deadline only looks.
        if (!owner->waitSequencesStopped(QDeadlineTimer(0)))
            running << owner->runningSequences();
    }
    return running;
}

void FuncManager::endStop()
{
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    if (commands && commands->endStop && manager)
        commands->endStop(manager);
    if (m_heldModesEnded->isEmpty())
        return;
    const QString text = tr("设备 %1 在停止阶段重新连接，已结束其所处的模式: %2")
                             .arg(QString::number(m_deviceIndex), m_heldModesEnded->join(QStringLiteral("; ")));
    m_heldModesEnded->clear();
    if (m_plugin)
        emit m_plugin->signal_addLogMsg(QStringLiteral("DeviceApplication"), text, false);
    else
        emit signal_addLogMsg(QStringLiteral("DeviceApplication"), text, false);
}

QStringList FuncManager::finishStop(QDeadlineTimer deadline)
{
    QStringList unfinished = stopWork()(deadline);
    QStringList left = stopsLeft();
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(5);
        left = stopsLeft();
    }
    endStop();
    return unfinished << left;
}

QWidget *FuncManager::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

int FuncManager::axisCount() const
{
    DeviceModel *device = m_plugin ? m_plugin->getDeviceModel(m_deviceIndex) : nullptr;
    return device && device->servoModel ? device->servoModel->getAxisNum() : 0;
}

void FuncManager::addDeviceFuncAction(int funcName, bool withDock)
{
    if (m_functions.contains(funcName)) {
        qDebug() << "FuncManager::addDeviceFuncAction" << "Error";
        return;
    }
    m_functions.insert(funcName, nullptr);
    m_order.append(funcName);
    if (!withDock)
        return;
    QObject *dockManager = m_plugin ? m_plugin->dockManager() : nullptr;
    QString deviceName;
    if (const QPointer<CommuNode> node = commuNode())
        deviceName = node->getServoBaseInfo().controllerName;
    auto *cell = new CDockWidgetCell(m_app, this, dockManager, g_FuncInfoMap.value(funcName), m_deviceIndex,
                                     deviceName, E_FuncName(funcName));
    m_cells.insert(funcName, cell);
}

ZKTW::IFunction *FuncManager::getIFunction(int funcName)
{
    const auto it = m_functions.find(funcName);
    if (it == m_functions.end()) {
        qDebug() << "FuncManager::getIFunction" << "Error";
        return nullptr;
    }
    if (!*it && m_plugin) {
        ZKTW::IFunction *function =
            m_plugin->functionRegistry().createDeviceFunction(E_FuncName(funcName), m_deviceIndex, m_app);
        if (function) {
            if (const QPointer<CommuNode> node = commuNode())
                connect(node.data(), &CommuNode::signal_commuStateChanged, function,
                        [function, node](int state) {
                            // Announced just before the stop phase began: the phase closes
                            // the link, nothing is to read from it meanwhile.
                            if (state == CommuState_Online && node && node->waitsLimited())
                                return;
                            function->slot_commuStateChanged(state);
                        });
            *it = function;
        }
    }
    return *it;
}

void FuncManager::slot_appTimeout(int)
{
}

bool FuncManager::refuseDuringReset(const QString &command)
{
    if (!m_resetWaiting)
        return false;
    ZKapi::Dialogs::warning(mainWindow(), tr("警告"), tr("软件复位正在进行，请等待复位结束后再%1。").arg(command),
                            QMessageBox::Ok);
    return true;
}

bool FuncManager::refuseDuringTransfer(const QString &command)
{
    const QPointer<CommuNode> node = commuNode();
    const QString transfer = runningTransfer(node.data());
    if (transfer.isEmpty())
        return false;
    ZKapi::Dialogs::warning(mainWindow(), tr("警告"), transferRefusal(m_deviceIndex, transfer, command), QMessageBox::Ok);
    return true;
}

void FuncManager::slot_CommuSwitch()
{
    if (refuseDuringTransfer(tr("切换通信连接")))
        return;
    // The project may close while events are processed below: nothing of it is touched then.
    const QPointer<FuncManager> self(this);
    // A dialog of this drive's tasks, or the software-reset wait, ends first.
    ZKapi::ServedWait::endWaits(m_deviceIndex, false);
    m_commuSwitch->setEnabled(false);
    const QPointer<CommuNode> node = commuNode();
    if (node && node->getCommuState() == CommuState_Online) {
        // Nor does a dialog of this drive open until its link is down: whatever it would
        // confirm goes with the link.
        const ZKapi::ServedWait::Ending ending(m_deviceIndex);
        m_commuSwitch->setText(tr("正在尝试断开链接"));
        QCoreApplication::processEvents();
        if (!self)
            return;
        // The same stop phase as a project close: end sequences while the link is still up.
        if (m_plugin) {
            m_plugin->stopDrives({m_deviceIndex});
        } else {
            beginStop();
            finishStop(QDeadlineTimer(DeviceApplication::stopBoundMs()));
        }
        // The phase served events meanwhile.
        if (!self)
            return;
        if (node) {
            node->switchDeviceCommuBlock(false);
            node->clearWaitLimit();
        }
    } else {
        m_commuSwitch->setText(tr("正在尝试重新链接"));
        QCoreApplication::processEvents();
        if (!self)
            return;
        if (node)
            node->switchDeviceCommuBlock(true);
    }
    if (!self)
        return;
    m_commuSwitch->setEnabled(true);
    m_commuSwitch->setText(tr("通信连接开关"));
}

void FuncManager::slot_SoftwareReset()
{
    if (refuseDuringTransfer(tr("软件复位")) || refuseDuringReset(tr("软件复位")))
        return;
    const QPointer<FuncManager> self(this);
    QWidget *parent = mainWindow();
    const QString title = tr("确认");
    if (ZKapi::Dialogs::information(parent, title, tr("软件复位可能要花费10秒，是否确认开始复位流程?"),
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
        return;
    if (!self)
        return;
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    QStringList running;
    if (commands && commands->hasRunningTask && manager && commands->hasRunningTask(manager, &running)) {
        QString text = tr("有伺服任务正在执行，是否终止并复位?") + QLatin1Char('\n') + tr("当前任务列表: \n");
        for (const QString &name : qAsConst(running))
            text += name + QLatin1Char('\n');
        if (ZKapi::Dialogs::information(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                        QMessageBox::Ok) != QMessageBox::Ok)
            return;
        if (!self)
            return;
        // A task's open dialog ends before its task: it confirms nothing after the stop.
        ZKapi::ServedWait::endWaits(m_deviceIndex, false);
        const CommuNode::ActionWaits action;
        // A drive is never restarted while an axis may still run.
        const QStringList left = stopAllTasks();
        if (!left.isEmpty()) {
            ZKapi::Dialogs::information(parent, tr("错误"),
                                        tr("复位指令发送失败!") + QLatin1Char('\n') + left.join(QLatin1Char('\n')));
            return;
        }
    }
    // A transfer may have started while a question was open.
    if (refuseDuringTransfer(tr("软件复位")))
        return;
    manager = taskManager();
    bool sent = false;
    bool unconfirmed = false;
    {
        const CommuNode::ActionWaits action;
        sent = commands && commands->softwareReset && manager && commands->softwareReset(manager);
        // A lost answer says nothing of the reset: whether the drive leaves the link does.
        unconfirmed = !sent && action.onlyUnanswered();
    }
    if (!sent && !unconfirmed) {
        ZKapi::Dialogs::information(parent, tr("错误"), tr("复位指令发送失败!"));
        return;
    }

    // The drive leaves the bus, then comes back; the link follows it. Close, exit and the link
    // switch end the wait (no text): the project may be gone then.
    if (!commands->waitSoftwareReset)
        return;
    m_resetWaiting = true;
    // Exit deletes the plug-in that holds the commands during the wait: the call runs on a copy.
    const std::function<QString(TaskManager *)> waitReset = commands->waitSoftwareReset;
    const QString result = waitReset(manager);
    if (!self)
        return;
    m_resetWaiting = false;
    if (result.isEmpty())
        return;
    ZKapi::Dialogs::information(parent, tr("软复位执行结果"), result);
}

void FuncManager::slot_AlarmReset()
{
    if (refuseDuringTransfer(tr("报警复位")) || refuseDuringReset(tr("报警复位")))
        return;
    // The reset takes every axis out of its mode: a task's open dialog confirms nothing after it.
    ZKapi::ServedWait::endWaits(m_deviceIndex, false);
    const DeviceTaskCommands *commands = taskCommands();
    TaskManager *manager = taskManager();
    QWidget *parent = mainWindow();
    if (!commands || !commands->alarmResetAll || !manager) {
        ZKapi::Dialogs::information(parent, tr("错误"), tr("报警清除指令发送失败!"));
        return;
    }
    QList<int> axes;
    for (int axis = 0; axis < axisCount(); ++axis)
        axes << axis;
    const QPointer<CommuNode> node = commuNode();
    // Three writes an axis and the read-back after a lost answer: off the GUI thread.
    const QPointer<FuncManager> self(this);
    const std::function<int()> work = [commands, manager, node, axes] {
            const CommuNode::ActionWaits action;
            if (commands->alarmResetAll(manager))
                return int(AlarmReadBack::Cleared);
            // An answer was lost, nothing refused: the alarm registers tell whether it was done.
            if (action.onlyUnanswered())
                return int(AlarmReadBack::read(node.data(), axes));
            return int(AlarmReadBack::Present);
        };
    const int result = commands->runServed ? commands->runServed(manager, work, int(AlarmReadBack::Present)) : work();
    if (!self)
        return;
    const auto outcome = AlarmReadBack::Outcome(result);
    if (outcome == AlarmReadBack::Cleared)
        ZKapi::Dialogs::information(parent, tr("完成"), tr("报警清除指令执行完毕!"));
    else if (outcome == AlarmReadBack::Unread)
        ZKapi::Dialogs::information(parent, tr("错误"), tr("驱动器未确认报警清除指令!"));
    else
        ZKapi::Dialogs::information(parent, tr("错误"), tr("报警清除指令发送失败!"));
}

void FuncManager::slot_applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    ZKapi::IApplication *a = application();
    if (!a)
        return;
    m_commuSwitch->setIcon(a->icon(QStringLiteral("Connect")));
    m_softwareReset->setIcon(a->icon(QStringLiteral("Resetting")));
    m_alarmReset->setIcon(a->icon(QStringLiteral("AlarmClean")));
}
