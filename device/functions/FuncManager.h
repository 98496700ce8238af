#pragma once

#include "device/functions/IDevice.h"

#include <QList>
#include <QMap>
#include <QDeadlineTimer>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AxisStateWidget;
class CDockWidgetCell;
class CommuNode;
class DeviceApplication;
class IDriveSequenceOwner;
class QAction;
class TaskManager;
struct DeviceTaskCommands;

namespace ZKTW {
class IFunction;
}

// The function registry of one device: which catalogue functions the device offers for the
// user level and axis count (in a fixed order), one dock cell each, each function created the
// first time it is opened (by the classes of the FunctionRegistry) and kept until the registry
// goes; the device's axis status widget in the main window's status bar; and the device's
// link-switch, software-reset and alarm-reset actions, which work through the device's task
// manager. Made by the device plug-in at project build after the device's link, parameter model
// and task manager, deleted by the first close step after the stop phase and before the link
// closes; it takes its cells, and with them their docks, along. GUI thread: the reset waits
// process events while they wait; close, exit and the link switch end them first
// (ZKapi::ServedWait). While a firmware download or motor data job runs on the drive, the
// three actions are refused with a message naming it; a second reset and the alarm reset are
// refused while the reset wait runs. The resets' writes run as a user's action
// (CommuNode::ActionWaits); a write whose answer was lost is judged by what the drive shows
// afterwards: the reset by the link leaving and coming back, the alarm reset by the alarm
// codes read back (unreadable: the drive did not confirm).
class FuncManager : public ZKTW::IDevice
{
    Q_OBJECT
public:
    // plugin: the device plug-in that builds the project; the application's by default.
    FuncManager(int deviceIndex, QObject *app, DeviceApplication *plugin = nullptr);
    ~FuncManager() override;

    // Registers one id and, with withDock, makes its cell. Called by the constructor.
    void addDeviceFuncAction(int funcName, bool withDock);
    // The function of a registered id, made on the first call; null for an id that is not
    // registered or that no family builds.
    ZKTW::IFunction *getIFunction(int funcName);

    QMap<int, CDockWidgetCell *> dockCells() const { return m_cells; }

    // What holds the device's drive now: running tasks and the sequences of the functions made
    // so far (IDriveSequenceOwner), one line each, as the close questions name them.
    QStringList runningWork();
    // The device's part of the stop phase, the link still up. beginStop asks every running
    // task and function sequence to end and returns at once (starts are refused until
    // endStop). stopWork is the part that waits and writes: the task threads joined and the
    // tasks' end steps, to run on a thread of its own; it answers what did not end. stopsLeft
    // (no wait) names the function sequences and the tasks' own runs still ending, for the
    // phase to poll while the GUI serves events. finishStop does all of it here, blocking.
    // linkUpWork: for a link that came online while the device stops, once, the work that ends
    // what the drive holds (task modes and the modes the function families listed), to run on
    // a thread of its own; null when there is none. endStop, called once that thread was
    // joined, logs each mode that work ended.
    void beginStop();
    std::function<QStringList(QDeadlineTimer deadline)> stopWork() const;
    std::function<QStringList(QDeadlineTimer deadline)> linkUpWork();
    QStringList stopsLeft();
    void endStop();
    QStringList finishStop(QDeadlineTimer deadline);
    // The registered ids in the order they were registered.
    QList<int> registrationOrder() const { return m_order; }
    QAction *commuSwitchAction() const { return m_commuSwitch; }
    QAction *softwareResetAction() const { return m_softwareReset; }
    QAction *alarmResetAction() const { return m_alarmReset; }
    AxisStateWidget *statusWidget() const { return m_status; }

public slots:
    void slot_appTimeout(int ms) override;
    void slot_CommuSwitch();
    void slot_SoftwareReset();
    void slot_AlarmReset();
    void slot_applyOption(QString option);

private:
    int axisCount() const;
    QPointer<CommuNode> commuNode() const;
    TaskManager *taskManager() const;
    const DeviceTaskCommands *taskCommands() const;
    QStringList stopAllTasks();
    // While a firmware download or motor data job runs on the drive: a warning naming it and
    // the refused command; true when it refused.
    bool refuseDuringTransfer(const QString &command);
    // While the software-reset wait runs (the drive restarts): a warning; true when it refused.
    bool refuseDuringReset(const QString &command);
    QList<IDriveSequenceOwner *> sequenceOwners() const;
    QWidget *mainWindow() const;

    DeviceApplication *m_plugin = nullptr;
    QMap<int, ZKTW::IFunction *> m_functions;
    QMap<int, CDockWidgetCell *> m_cells;
    QList<int> m_order;
    AxisStateWidget *m_status = nullptr;
    QAction *m_commuSwitch = nullptr;
    QAction *m_softwareReset = nullptr;
    QAction *m_alarmReset = nullptr;
    bool m_resetWaiting = false;
    // The modes a drive back in the stop phase was taken out of, "轴 1 - name"; written by the
    // phase's thread, read after it was joined.
    std::shared_ptr<QStringList> m_heldModesEnded = std::make_shared<QStringList>();
};
