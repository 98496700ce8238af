#pragma once

#include "app/api/IDeviceManager.h"
#include "device/functions/DeviceTaskCommands.h"
#include "device/functions/FunctionRegistry.h"
#include "device/project/S_DeviceNode.h"
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QMap>
#include <QSet>
#include <QPointer>
#include <QUuid>

#include <functional>

class CDockWidgetCell;
class FuncBoxWin;
class QAction;
class QTimer;
class ZKOptionFactory;
class ZKServoMaster;

namespace ads {
class CDockManager;
}

namespace ZKapi {
class IApplication;
}

namespace ZKTW {
class IFunction;
}

// The device plug-in: owns the communication master, the drive database, the function tree,
// the project actions and project-level functions, and the project (one record per device
// index). It builds a project from found or hand-described drives and closes it in two steps
// one second apart; its destructor closes the project and waits for that second step.
//
// Every way a link goes down on purpose (project close, exit, the link switch) first runs the
// stop phase (stopDrives): each running task and function sequence of the device sends its end
// sequence while the link is up, each device within its own bound. A close then deletes the
// device's windows, and only then closes the links.
// Everything runs in the GUI thread (the stop phase's joins and end writes on one thread per
// device); the master reports drive changes queued from its thread.
class DeviceApplication : public ZKTW::IDeviceManager
{
    Q_OBJECT
public:
    struct Options
    {
        // Files the driver factories before the communication master starts. The default files
        // the USB factory, which reads the drive ids from the application's settings file.
        std::function<void(ZKapi::IApplication *app)> registerDrivers;
        // Fills the function registry with every family of the build.
        std::function<void(FunctionRegistry &registry)> registerFunctions;
        // The drive database folder; empty: "Database" in the application's resource folder.
        QString databaseFolder;
        // Makes a device's task manager once its record holds its link and parameter model,
        // and releases it (deferred) at the second close step. The composition root sets both;
        // without them a device has no tasks.
        std::function<TaskManager *(int deviceIndex, QObject *app)> createTaskManager;
        std::function<void(TaskManager *manager)> releaseTaskManager;
        // The task manager's operations the device actions use.
        DeviceTaskCommands taskCommands;
        // Set and false: no automatic project, whatever the setting says (a caller that builds
        // the drives it plugged through buildOnline, as the build window would).
        std::function<bool()> automaticProject;
    };

    explicit DeviceApplication(QObject *app, const Options &options = Options());
    ~DeviceApplication() override;

    // ZKTW::IDeviceManager
    ZKDatabaseManager *getDatabaseManager() override { return m_database; }
    QList<int> getDeviceIndexList() override { return m_project.keys(); }
    QPointer<CommuNode> getCommuNode(int deviceIndex) override;
    DeviceModel *getDeviceModel(int deviceIndex) override;
    FuncManager *getFuncManager(int deviceIndex) override;
    TaskManager *getTaskManager(int deviceIndex) override;
    void savePerspective() override;

    // The stop phase: every running task and function sequence of the devices ends with its end
    // sequence while the links are up. The devices stop side by side, each within its own bound
    // from its own start, their joins and end writes on a thread per device; the GUI thread
    // serves events meanwhile (no user input). A link that comes online during the phase starts
    // nothing: a task mode its drive holds is ended before the phase ends. What did not end, and
    // each axis whose end the drive left unconfirmed, is logged (event log, error).
    // True when everything ended. Each link's wait limit stays in force until the caller has
    // closed the link and cleared it. GUI thread; a call while a phase runs is refused.
    static constexpr int kStopBoundMs = 2000;
    // The steps of the longest task end (program jog's), for a slow drive's bound.
    static constexpr int kLongestEndSteps = 4;
    // The bound in force: kStopBoundMs unless a test on a slow (sanitizer) build lengthened it,
    // or shortened it to show what an unfinished stop does.
    static int stopBoundMs();
    static void setStopBoundMs(int ms);
    // The pause between the two close steps (the links are closed, the records not yet gone):
    // kCloseDelayMs unless a test of many closes shortened it. GUI thread.
    static constexpr int kCloseDelayMs = 1000;
    static int closeDelayMs();
    static void setCloseDelayMs(int ms);
    bool stopDrives(const QList<int> &devices);
    // What holds a drive now, one line each ("设备 0: 轴 0 - 点动" with several devices).
    QStringList runningWork();
    // Devices whose firmware or motor data download runs now.
    QList<int> downloadingDevices() const;
    // Asked before the application ends: false keeps it open (a download runs, or the user
    // kept running tasks).
    bool confirmExit() override;

    // A found or described drive joins the project, which then opens online or offline. Closing:
    // step 1 stops the drives and deletes the windows, step 2 (closeDelayMs() later) the records.
    void builtDeivceNode(int deviceIndex, QUuid uuid, S_ServoBaseInfo info);
    void builtProjectOnline();
    // The online build with the drives a build window chose (device index to identity and
    // link id); what builtProjectOnline does once its window closed.
    void buildOnline(const QMap<int, S_ServoBaseInfo> &infos, const QMap<int, QUuid> &uuids);
    void builtProjectOffline();
    void closeProjectStep1();

    ZKServoMaster *servoMaster() const { return m_servoMaster; }
    ZKOptionFactory *optionFactory() const { return m_optionFactory; }
    const FunctionRegistry &functionRegistry() const { return m_registry; }
    const DeviceTaskCommands &taskCommands() const { return m_taskCommands; }
    FuncBoxWin *funcBoxWin() const { return m_funcBox; }
    QWidget *dockManager() const;
    // Project-level cells by catalogue id (0, 1, 2).
    QMap<int, CDockWidgetCell *> projectCells() const { return m_projectCells; }
    bool isClosing() const { return m_closing; }
    bool isStopping() const { return m_stopPhase; }
    QAction *buildOnlineAction() const { return m_actionOnline; }
    QAction *buildOfflineAction() const { return m_actionOffline; }
    QAction *closeProjectAction() const { return m_actionClose; }
    QAction *functionTreeAction() const { return m_treeAction; }

public slots:
    void slot_appTimeout(int ms) override;
    void closeProjectStep2();
    void openProjectStep2();
    void slot_availableDeviceChanged();
    void slot_actionCreateProjectOnline();
    void slot_actionCreateProjectOffline();
    void slot_actionCloseProject();
    void slot_applyOption(QString option);

private:
    void initManagers(const QString &databaseFolder);
    void initActions();
    void initProjectFunctions();
    // A build must not start before the previous close has finished: finish it now.
    void finishPendingClose();
    // Asks whether to close the open project; true when the user agreed (or none is open).
    bool confirmCloseProject();
    // While a download runs: a warning that `what` waits for it; true when it refused.
    bool refuseWhileDownloading(const QString &what);
    void buildRealTimeProject();
    void resizeTraceDocks(int axisNum);
    // Drives identified while a project is open that no node took: the event log names each
    // once per project (the online build window lists them).
    void announceUnboundDrives();

    ZKapi::IApplication *app() const;

    QObject *m_app;
    QPointer<ads::CDockManager> m_dockManager;
    FuncBoxWin *m_funcBox = nullptr;
    ZKDatabaseManager *m_database = nullptr;
    ZKServoMaster *m_servoMaster = nullptr;
    ZKOptionFactory *m_optionFactory = nullptr;
    FunctionRegistry m_registry;
    std::function<TaskManager *(int deviceIndex, QObject *app)> m_createTaskManager;
    std::function<void(TaskManager *manager)> m_releaseTaskManager;
    DeviceTaskCommands m_taskCommands;
    QMap<int, CDockWidgetCell *> m_projectCells;
    QMap<int, S_DeviceNode *> m_project;
    QSet<QString> m_announcedDrives; // serial number and bus place (the id without either)
    bool m_closing = false;
    std::function<bool()> m_automaticProject;
    // A stop phase runs (its GUI thread serves events); a window close met it.
    bool m_stopPhase = false;
    bool m_exitAfterStop = false;
    QPointer<QTimer> m_closeTimer;
    QAction *m_actionOnline = nullptr;
    QAction *m_actionOffline = nullptr;
    QAction *m_actionClose = nullptr;
    QAction *m_treeAction = nullptr;
    // Project-level functions by catalogue id; absent while their family is not built.
    QMap<int, ZKTW::IFunction *> m_projectFunctions;
};
