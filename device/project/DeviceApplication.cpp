#include "device/project/DeviceApplication.h"

#include "app/api/AppTimer.h"
#include "app/api/Dialogs.h"
#include "app/api/IActionManager.h"
#include "app/api/IApplication.h"
#include "app/api/IOptionManager.h"
#include "app/api/IToolWindowManager.h"
#include "app/api/ServedWaits.h"
#include "app/api/Theme.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/functions/IFunction.h"
#include "device/functions/IProjectFunction.h"
#include "device/options/ZKOptionFactory.h"
#include "device/project/DatabaseChoice.h"
#include "device/statusbar/AxisProperty.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "devicelib/database/ZKDatabaseManager.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/master/FrameScope.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/UsbDriveFilter.h"

#include <qtadvanceddocking/DockManager.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>
#include <QLabel>
#include <QToolBar>

#include <memory>
#include <vector>

namespace {

const char kGeneralToolBar[] = "toolbar/General";

QString deviceToolBarId(int deviceIndex)
{
    return QStringLiteral("Device%1").arg(deviceIndex);
}

// The drives are found on USB; their ids may be overridden in the settings file.
void registerUsbDrivers(ZKapi::IApplication *app)
{
    if (app && app->settings())
        UsbDriveFilter::setSettingsFile(app->settings()->fileName());
    DriverFactoryUSB::registerType();
}

} // namespace

DeviceApplication::DeviceApplication(QObject *appObject, const Options &options)
    : m_app(appObject), m_taskCommands(options.taskCommands)
{
    registerFuncCatalogueMetaTypes();
    registerAxisStatusMetaTypes();
    ZKapi::IApplication *a = app();
    // slot_appTimeout has nothing to do here: left off the tick, it does not wake the GUI
    // thread 100 times a second while the application idles.
    if (a)
        connect(this, &ZKTW::IDeviceManager::signal_addLogMsg, a, &ZKapi::IApplication::slot_addLogMsg);
    m_optionFactory = new ZKOptionFactory(m_app);
    if (a && a->optionManager())
        a->optionManager()->addFactory(m_optionFactory);

    // The factories must be filed before the master exists: it creates them when it starts.
    if (options.registerDrivers)
        options.registerDrivers(a);
    else
        registerUsbDrivers(a);
    m_servoMaster = new ZKServoMaster;
    connect(m_servoMaster, &ZKServoMaster::signal_availableDeviceChanged, this,
            &DeviceApplication::slot_availableDeviceChanged);

    m_closeTimer = new QTimer;
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer.data(), &QTimer::timeout, this, &DeviceApplication::closeProjectStep2);

    if (options.registerFunctions)
        options.registerFunctions(m_registry);
    m_createTaskManager = options.createTaskManager;
    m_automaticProject = options.automaticProject;
    m_releaseTaskManager = options.releaseTaskManager;

    initManagers(options.databaseFolder);
    initActions();
    initProjectFunctions();
}

DeviceApplication::~DeviceApplication()
{
    ZKapi::IApplication *a = app();
    // No new project while the plug-in goes.
    disconnect(m_servoMaster, nullptr, this, nullptr);
    if (a && a->optionManager())
        a->optionManager()->removeFactory(m_optionFactory);
    delete m_optionFactory;
    m_optionFactory = nullptr;
    if (a && a->appTimer())
        QMetaObject::invokeMethod(a->appTimer(), "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
    m_funcBox->setClosing(true);

    // The drives are stopped and the links closed by the first step; the USB devices go after.
    closeProjectStep1();
    if (QPointer<DriverMaster> driverMaster = m_servoMaster->getDriverMaster())
        driverMaster->CloseAllDevice();
    while (m_closing) {
        if (!m_closeTimer || !m_closeTimer->isActive()) {
            closeProjectStep2();
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // The nodes were released with deleteLater; no event loop may run after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Cells before functions: a cell hands its function's widget back before its dock goes.
    qDeleteAll(m_projectCells);
    m_projectCells.clear();
    qDeleteAll(m_projectFunctions);
    m_projectFunctions.clear();
    delete m_dockManager.data();
    delete m_funcBox;
    delete m_database;
    delete m_closeTimer.data();
    delete m_servoMaster;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ZKapi::IApplication *DeviceApplication::app() const
{
    return qobject_cast<ZKapi::IApplication *>(m_app);
}

QWidget *DeviceApplication::dockManager() const
{
    return m_dockManager.data();
}

void DeviceApplication::initManagers(const QString &databaseFolder)
{
    ZKapi::IApplication *a = app();
    QString root = databaseFolder;
    if (root.isEmpty())
        root = (a ? a->resourcePath() : QString()) + QStringLiteral("/Database");
    m_database = new ZKDatabaseManager(root);
    const QString error = m_database->loadDatabase();
    qDebug() << "DeviceApplication::initManagers" << error << "=============";
    if (!error.isEmpty()) {
        emit signal_addLogMsg(QStringLiteral("Database loading"), error, true);
        ZKapi::Dialogs::critical(a ? a->mainWindow() : nullptr, tr("错误"), error, QMessageBox::Ok);
    }

    if (a)
        m_dockManager = qobject_cast<ads::CDockManager *>(a->dockManager());
    m_funcBox = new FuncBoxWin(nullptr);
    m_funcBox->setThemeName(appQssTheme());
    if (a && a->toolWindowManager()) {
        m_treeAction = a->toolWindowManager()->addToolWindow(Qt::LeftDockWidgetArea, m_funcBox->toolBox(),
                                                             QStringLiteral("FuncBoxWin"), tr("功能树"), false, {}, {});
        if (m_treeAction)
            m_treeAction->setChecked(true);
        a->toolWindowManager()->setCloseIcon(a->icon(QStringLiteral("Close")));
        if (m_treeAction) {
            m_treeAction->setIcon(a->icon(QStringLiteral("FunctionTree")));
            if (a->actionManager())
                a->actionManager()->addToolBarAction(QString::fromLatin1(kGeneralToolBar), m_treeAction);
        }
    }
}

void DeviceApplication::initActions()
{
    ZKapi::IApplication *a = app();
    auto make = [this, a](const char *icon, const QString &text) {
        return a ? a->newAction(QString::fromLatin1(icon), text, this) : new QAction(text, this);
    };
    m_actionOnline = make("BuildOnline", tr("在线构建"));
    m_actionOffline = make("BuildOffline", tr("离线构建"));
    m_actionClose = make("CloseProject", tr("关闭工程"));
    connect(m_actionOnline, &QAction::triggered, this, &DeviceApplication::slot_actionCreateProjectOnline);
    connect(m_actionOffline, &QAction::triggered, this, &DeviceApplication::slot_actionCreateProjectOffline);
    connect(m_actionClose, &QAction::triggered, this, &DeviceApplication::slot_actionCloseProject);
    if (a && a->optionManager())
        connect(a->optionManager(), &ZKapi::IOptionManager::applyOption, this, &DeviceApplication::slot_applyOption);
    if (a && a->actionManager()) {
        for (QAction *action : {m_actionOnline, m_actionOffline, m_actionClose})
            a->actionManager()->addToolBarAction(QString::fromLatin1(kGeneralToolBar), action);
    }
}

void DeviceApplication::initProjectFunctions()
{
    for (E_FuncName id : {FuncName_Trace, FuncName_TraceReplay, FuncName_Virtual}) {
        ZKTW::IFunction *function = m_registry.createProjectFunction(id, m_app);
        if (function)
            m_projectFunctions.insert(id, function);
        auto *cell = new CDockWidgetCell(m_app, m_dockManager.data(), g_FuncInfoMap.value(id), -1, QString(),
                                         function);
        cell->setFuncName(id);
        m_projectCells.insert(id, cell);
    }
    m_funcBox->addCells(m_projectCells.values());
}

QPointer<CommuNode> DeviceApplication::getCommuNode(int deviceIndex)
{
    const S_DeviceNode *record = m_project.value(deviceIndex);
    return record ? record->commuNode : QPointer<CommuNode>();
}

DeviceModel *DeviceApplication::getDeviceModel(int deviceIndex)
{
    const S_DeviceNode *record = m_project.value(deviceIndex);
    return record ? record->model : nullptr;
}

FuncManager *DeviceApplication::getFuncManager(int deviceIndex)
{
    const S_DeviceNode *record = m_project.value(deviceIndex);
    return record ? record->funcManager : nullptr;
}

TaskManager *DeviceApplication::getTaskManager(int deviceIndex)
{
    const S_DeviceNode *record = m_project.value(deviceIndex);
    return record ? record->taskManager : nullptr;
}

void DeviceApplication::savePerspective()
{
    ZKapi::IApplication *a = app();
    if (!m_dockManager || !a || !a->appSettings())
        return;
    m_dockManager->addPerspective(QStringLiteral("text"));
    m_dockManager->savePerspectives(*a->appSettings());
}

void DeviceApplication::slot_appTimeout(int)
{
}

void DeviceApplication::slot_applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    ZKapi::IApplication *a = app();
    if (!a)
        return;
    const struct
    {
        QAction *action;
        const char *icon;
    } rows[] = {{m_actionOnline, "BuildOnline"},
                {m_actionOffline, "BuildOffline"},
                {m_actionClose, "CloseProject"},
                {m_treeAction, "FunctionTree"}};
    for (const auto &row : rows)
        if (row.action)
            row.action->setIcon(a->icon(QString::fromLatin1(row.icon)));
    for (CDockWidgetCell *cell : qAsConst(m_projectCells))
        cell->refreshIcon();
    for (const S_DeviceNode *record : qAsConst(m_project)) {
        if (!record->funcManager)
            continue;
        for (CDockWidgetCell *cell : record->funcManager->dockCells())
            cell->refreshIcon();
    }
    m_funcBox->setThemeName(appQssTheme());
    m_funcBox->rebuild();
}

// ---- project build ------------------------------------------------------------------------

void DeviceApplication::builtDeivceNode(int deviceIndex, QUuid uuid, S_ServoBaseInfo info)
{
    // The record goes in first: the managers made below find the link through it.
    if (S_DeviceNode *old = m_project.take(deviceIndex)) {
        if (old->taskManager && m_releaseTaskManager)
            m_releaseTaskManager(old->taskManager);
        delete old->funcManager;
        if (old->model)
            old->model->deleteLater();
        delete old;
    }
    auto *record = new S_DeviceNode;
    m_project.insert(deviceIndex, record);

    const QMap<S_DatabaseKey, S_DatabaseEntry> &database = m_database->getDatabaseMap();
    if (database.isEmpty())
        return;
    S_DatabaseKey key;
    if (!DatabaseChoice::chooseKey(database.keys(), info.family, info.busType, &key)) {
        qDebug() << "DeviceApplication::builtDeivceNode" << "There is no Database to use!";
        return;
    }
    S_DatabaseEntry entry = database.value(key, S_DatabaseEntry());
    qDebug() << "DeviceApplication::builtDeivceNode" << entry.header.name;
    DatabaseChoice::trimToAxes(entry, info.axisNum);

    const QPointer<ZKServoNode> servo = m_servoMaster->builtServoNode(deviceIndex, info.axisNum, entry);
    if (!servo)
        return;
    record->commuNode = servo->getCommuNode();
    if (!record->commuNode)
        return;
    record->commuNode->bindDevice(uuid, info);
    // The parameter model exists before the tasks: they take the axis count from it.
    record->model = new DeviceModel(deviceIndex, m_app, entry, servo->getServoModel());
    record->commuNode->switchDeviceCommuBlock(true);
    record->commuNode->switchDeviceCommuBlock(false);
    if (m_createTaskManager && m_releaseTaskManager)
        record->taskManager = m_createTaskManager(deviceIndex, m_app);
    record->funcManager = new FuncManager(deviceIndex, m_app, this);

    ZKapi::IApplication *a = app();
    ZKapi::IActionManager *actions = a ? a->actionManager() : nullptr;
    const QString barId = deviceToolBarId(deviceIndex);
    if (actions) {
        const QString title =
            QStringLiteral("%1-%2").arg(deviceIndex).arg(record->commuNode->getServoBaseInfo().controllerName);
        if (QToolBar *bar =
                actions->insertToolBar(barId, title, QStringLiteral(":/IApplication/icon/general.png"), QString())) {
            // The bar sits among the other drives' bars: it starts with its drive, as the tree names it.
            auto *drive = new QLabel(QStringLiteral("Node %1").arg(deviceIndex), bar);
            drive->setObjectName(QStringLiteral("driveLabel"));
            drive->setToolTip(title);
            drive->setContentsMargins(4, 0, 4, 0);
            bar->addWidget(drive);
        }
        actions->addToolBarAction(barId, record->funcManager->commuSwitchAction());
        actions->addToolBarAction(barId, record->funcManager->softwareResetAction());
        actions->addToolBarAction(barId, record->funcManager->alarmResetAction());
        if (CDockWidgetCell *trace = m_projectCells.value(FuncName_Trace)) {
            actions->addToolBarAction(barId, trace->action());
            connect(trace->action(), &QAction::triggered, this, &DeviceApplication::openProjectStep2,
                    Qt::UniqueConnection);
        }
        if (CDockWidgetCell *replay = m_projectCells.value(FuncName_TraceReplay))
            actions->addToolBarAction(barId, replay->action());
    }
    // One rebuild of the tree for the device's cells (by ascending id) instead of one per cell:
    // the tree looks the same, and building four drives does not rebuild it ninety times.
    const QMap<int, CDockWidgetCell *> cells = record->funcManager->dockCells();
    m_funcBox->addCells(cells.values());
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        const int id = it.key();
        if (actions && (id == FuncName_Trace || id == FuncName_Watch || id == FuncName_UserParam ||
                        id == FuncName_Trial || id == FuncName_Tunning))
            actions->addToolBarAction(barId, it.value()->action());
    }
    record->commuNode->switchDeviceCommuBlock(true);
    qDebug() << "DeviceApplication::builtDeivceNode" << "finished";
}

void DeviceApplication::finishPendingClose()
{
    if (!m_closing && !m_project.isEmpty()) {
        // Built by itself while the build window was open.
        closeProjectStep1();
    }
    if (m_closing) {
        if (m_closeTimer)
            m_closeTimer->stop();
        closeProjectStep2();
    }
}

void DeviceApplication::builtProjectOnline()
{
    QElapsedTimer timer;
    timer.start();
    ZKapi::IApplication *a = app();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    if (m_database->getDatabaseMap().isEmpty()) {
        ZKapi::Dialogs::warning(parent, tr("错误"), tr("未找到可用数据库！"), QMessageBox::Ok);
        return;
    }
    QMap<int, S_ServoBaseInfo> infos;
    QMap<int, QUuid> uuids;
    {
        ProjectBuiltWindow window(false, a, this);
        ZKapi::Dialogs::exec(&window);
        infos = window.getDeviceInfoMap();
        uuids = window.getDeviceUuidMap();
    }
    buildOnline(infos, uuids);
    qDebug() << "DeviceApplication::builtProjectOnline" << "Cost(ns):" << timer.nsecsElapsed();
}

void DeviceApplication::buildOnline(const QMap<int, S_ServoBaseInfo> &infos, const QMap<int, QUuid> &uuids)
{
    ZKapi::IApplication *a = app();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    if (infos.isEmpty())
        return;
    for (const S_ServoBaseInfo &info : qAsConst(infos)) {
        if (!info.valid) {
            ZKapi::Dialogs::warning(parent, tr("错误"), tr("设备信息读取失败，请尝试重启设备!"), QMessageBox::Ok);
            return;
        }
    }
    finishPendingClose();
    for (int i = 0; i < infos.size(); ++i)
        builtDeivceNode(i, uuids.value(i), infos.value(i));
    buildRealTimeProject();
    for (int i = 0; i < infos.size(); ++i)
        resizeTraceDocks(infos.value(i).axisNum);
}

void DeviceApplication::builtProjectOffline()
{
    ZKapi::IApplication *a = app();
    if (m_database->getDatabaseMap().isEmpty()) {
        ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"), tr("未找到可用数据库！"),
                                QMessageBox::Ok);
        return;
    }
    QMap<int, S_ServoBaseInfo> infos;
    {
        ProjectBuiltWindow window(true, a, this);
        ZKapi::Dialogs::exec(&window);
        infos = window.getDeviceInfoMap();
    }
    if (infos.isEmpty())
        return;
    finishPendingClose();
    for (auto it = infos.cbegin(); it != infos.cend(); ++it)
        builtDeivceNode(it.key(), QUuid(), it.value());
    buildRealTimeProject();
}

void DeviceApplication::slot_availableDeviceChanged()
{
    if (m_closing)
        return;
    if (!m_project.isEmpty())
        announceUnboundDrives();
    ZKapi::IApplication *a = app();
    QSettings *settings = a ? a->settings() : nullptr;
    if (m_automaticProject && !m_automaticProject())
        return;
    if (settings && !settings->value(QStringLiteral("ZKOption/AutoProject"), true).toBool())
        return;
    if (m_database->getSeriesMap().isEmpty() || !m_project.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<QPair<QUuid, S_ServoBaseInfo>> found = m_servoMaster->getFoundDrives();
    if (!found.isEmpty() && m_servoMaster->getServoNodeMap().isEmpty()) {
        // Device 0 from the first drive in the found drives' stable order (the same drive on
        // every start); several drives are built through 在线构建.
        builtDeivceNode(0, found.first().first, found.first().second);
        buildRealTimeProject();
        qDebug() << "DeviceApplication::slot_availableDeviceChanged" << "cost(secs):" << timer.nsecsElapsed() / 1e9;
    }
    QApplication::restoreOverrideCursor();
}

void DeviceApplication::announceUnboundDrives()
{
    QSet<QUuid> bound;
    for (const S_DeviceNode *record : qAsConst(m_project)) {
        if (record->commuNode)
            bound.insert(record->commuNode->boundUuid());
    }
    for (const QPair<QUuid, S_ServoBaseInfo> &drive : m_servoMaster->getFoundDrives()) {
        if (bound.contains(drive.first))
            continue;
        // Told once per drive: drives that share a serial number (or have none) differ in their
        // place on the bus; without either, only the link's id tells one.
        const QString serial = drive.second.serialNumber;
        const QString position = m_servoMaster->busPosition(drive.first);
        // The nodes whose absent drive this one cannot be told from wait on: the project does
        // not go on with its own drive there.
        const QList<int> waiting = m_servoMaster->nodesItMayBelongTo(drive.first);
        QStringList nodes;
        for (int node : waiting)
            nodes << QString::number(node);
        QString identity = serial.isEmpty() && position.isEmpty() ? drive.first.toString() : serial + QLatin1Char('@') + position;
        if (!nodes.isEmpty())
            identity += QLatin1Char('?') + nodes.join(QLatin1Char(','));
        if (m_announcedDrives.contains(identity))
            continue;
        m_announcedDrives.insert(identity);
        const QString name = serial.isEmpty() ? tr("无序列号") : serial;
        const QString text =
            nodes.isEmpty()
                ? tr("新连接的设备 %1（%2）未加入当前工程，当前工程仍使用原设备；如需使用该设备，请通过“在线构建”选择。")
                      .arg(name, drive.second.controllerName)
                : tr("新连接的设备 %1（%2）未加入当前工程：无法确定它是否为节点 %3 原来的设备（序列号相同，总线位置不同或未知），节点 %3 保持离线；如需使用该设备，请通过“在线构建”选择。")
                      .arg(name, drive.second.controllerName, nodes.join(QStringLiteral(", ")));
        qInfo().noquote() << "DeviceApplication::slot_availableDeviceChanged" << text;
        emit signal_addLogMsg(tr("设备连接"), text, false);
    }
}

namespace {

// The lines of the running tasks, as the software-reset question lists them.
QString taskListText(const QStringList &running)
{
    QString text = QCoreApplication::translate("DeviceApplication", "当前任务列表: \n");
    for (const QString &line : running)
        text += line + QLatin1Char('\n');
    return text;
}

} // namespace

bool DeviceApplication::refuseWhileDownloading(const QString &what)
{
    const QList<int> busy = downloadingDevices();
    if (busy.isEmpty())
        return false;
    QStringList names;
    for (int device : busy)
        names << QString::number(device);
    ZKapi::IApplication *a = app();
    ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("警告"),
                            tr("设备 %1 正在下载固件或电机数据，下载中断会损坏驱动器数据。").arg(names.join(QStringLiteral(", ")))
                                + QLatin1Char('\n') + tr("请等待下载结束后再%1。").arg(what),
                            QMessageBox::Ok);
    return true;
}

bool DeviceApplication::confirmCloseProject()
{
    if (m_project.isEmpty())
        return true;
    if (refuseWhileDownloading(tr("关闭工程")))
        return false;
    ZKapi::IApplication *a = app();
    QString text = tr("是否关闭当前工程？ ") + QLatin1Char('\n') + tr("关闭工程前，请确认相应文件已保存。");
    const QStringList running = runningWork();
    if (!running.isEmpty())
        text += QLatin1Char('\n') + tr("有伺服任务正在执行，关闭工程将终止这些任务。") + QLatin1Char('\n')
                + taskListText(running);
    if (ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("警告"), text,
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
        return false;
    // A download may have started while the question was open.
    if (refuseWhileDownloading(tr("关闭工程")))
        return false;
    closeProjectStep1();
    return true;
}

bool DeviceApplication::confirmExit()
{
    // A window close while the drives are being stopped (a close or a link switch) waits for
    // the phase: the plug-in must not go from under it.
    if (m_stopPhase) {
        m_exitAfterStop = true;
        return false;
    }
    if (refuseWhileDownloading(tr("关闭软件")))
        return false;
    const QStringList running = runningWork();
    if (running.isEmpty())
        return true;
    ZKapi::IApplication *a = app();
    const QString text = tr("有伺服任务正在执行，是否终止并关闭软件?") + QLatin1Char('\n') + taskListText(running);
    if (ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("警告"), text,
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
        return false;
    return !refuseWhileDownloading(tr("关闭软件"));
}

QStringList DeviceApplication::runningWork()
{
    QStringList lines;
    const bool several = m_project.size() > 1;
    for (auto it = m_project.cbegin(); it != m_project.cend(); ++it) {
        FuncManager *functions = it.value()->funcManager;
        if (!functions)
            continue;
        for (const QString &line : functions->runningWork())
            lines << (several ? tr("设备 %1: %2").arg(QString::number(it.key()), line) : line);
    }
    return lines;
}

QList<int> DeviceApplication::downloadingDevices() const
{
    QList<int> busy;
    for (auto it = m_project.cbegin(); it != m_project.cend(); ++it) {
        CommuNode *link = it.value()->commuNode.data();
        ZKServoNode *node = link ? link->getServoNode() : nullptr;
        if (!node)
            continue;
        const QPointer<DeviceWorkFlow> flow = node->getDeviceWorkFlow();
        const QPointer<UpgradeNode> upgrade = node->getUpgradeNode();
        if ((flow && flow->isRunning()) || (upgrade && upgrade->isBusy()))
            busy << it.key();
    }
    return busy;
}

namespace {
int g_stopBoundMs = DeviceApplication::kStopBoundMs;
}

int DeviceApplication::stopBoundMs()
{
    return g_stopBoundMs;
}

void DeviceApplication::setStopBoundMs(int ms)
{
    g_stopBoundMs = ms > 0 ? ms : kStopBoundMs;
}

namespace {
int g_closeDelayMs = DeviceApplication::kCloseDelayMs;
}

int DeviceApplication::closeDelayMs()
{
    return g_closeDelayMs;
}

void DeviceApplication::setCloseDelayMs(int ms)
{
    g_closeDelayMs = ms > 0 ? ms : kCloseDelayMs;
}

namespace {
// How often the phase looks at what runs while the GUI thread serves events.
constexpr int kStopPollMs = 5;
}

bool DeviceApplication::stopDrives(const QList<int> &devices)
{
    // The phase serves events: nothing that could start a second one is user input, but a
    // caller that comes through anyway is refused rather than nested.
    if (m_stopPhase) {
        qWarning() << "DeviceApplication::stopDrives" << "a stop phase runs already";
        return false;
    }
    m_stopPhase = true;
    QElapsedTimer clock;
    clock.start();
    // One per device, each with its own bound from its own start: a drive that does not answer
    // costs only its own bound, and every other drive's end writes go out meanwhile.
    struct DeviceStop
    {
        int index = 0;
        QPointer<CommuNode> link;
        QPointer<FuncManager> functions;
        QDeadlineTimer deadline;
        QThread *worker = nullptr;
        std::shared_ptr<QStringList> unfinished = std::make_shared<QStringList>();
        // The end of what a drive holds that came online during the phase.
        QThread *linkUpWorker = nullptr;
        std::shared_ptr<QStringList> linkUpUnfinished = std::make_shared<QStringList>();
        QStringList late;
        bool settled = false;
    };
    std::vector<DeviceStop> stops;
    stops.reserve(size_t(devices.size()));
    for (int index : devices) {
        S_DeviceNode *record = m_project.value(index);
        if (!record)
            continue;
        DeviceStop s;
        s.index = index;
        s.link = record->commuNode;
        s.functions = record->funcManager;
        // A slow drive gets what its ends need (the longest end has four steps, one answer of
        // them lost); one that answers at once, or not at all, gets the phase's bound.
        const int need = s.link ? s.link->endBoundMs(kLongestEndSteps) : 0;
        s.deadline = QDeadlineTimer(need > CommuNode::kEndBoundMs ? qMax(stopBoundMs(), need) : stopBoundMs());
        // Every waited call of the phase, end writes and the run steps waited for, ends by then.
        if (s.link)
            s.link->limitWaits(s.deadline);
        if (s.functions) {
            {
                // The leave writes the function sequences queue now are end frames of the phase.
                FrameScope end;
                end.ahead = true;
                const FrameScope::Enter endFirst(end);
                s.functions->beginStop();
            }
            // The joins and end writes wait on the drive: off the GUI thread.
            s.worker = QThread::create([work = s.functions->stopWork(), deadline = s.deadline, out = s.unfinished] {
                *out = work(deadline);
            });
            s.worker->setObjectName(QStringLiteral("StopPhase:%1").arg(index));
            s.worker->start();
        }
        stops.push_back(std::move(s));
    }
    // Settled: the end writes are done (or the worker gave up at the bound) and the function
    // sequences and pooled runs have ended or reached the bound. A link that comes online
    // meanwhile (a drive plugged back, a recovery) starts nothing: what its drive holds is
    // ended within the device's bound, on a thread of its own, before the phase ends.
    auto unsettled = [&stops] {
        bool any = false;
        for (DeviceStop &s : stops) {
            if ((s.worker && !s.worker->isFinished()) || (s.linkUpWorker && !s.linkUpWorker->isFinished())) {
                any = true;
                continue;
            }
            if (s.functions && !s.deadline.hasExpired()) {
                if (std::function<QStringList(QDeadlineTimer)> work = s.functions->linkUpWork()) {
                    if (s.linkUpWorker) {
                        s.linkUpWorker->wait();
                        delete s.linkUpWorker;
                    }
                    s.linkUpWorker = QThread::create([work, deadline = s.deadline, out = s.linkUpUnfinished] {
                        *out << work(deadline);
                    });
                    s.linkUpWorker->setObjectName(QStringLiteral("StopPhase:%1").arg(s.index));
                    s.linkUpWorker->start();
                    s.settled = false;
                    any = true;
                    continue;
                }
            }
            if (s.settled)
                continue;
            const QStringList left = s.functions ? s.functions->stopsLeft() : QStringList();
            if (left.isEmpty() || s.deadline.hasExpired()) {
                s.late = left;
                s.settled = true;
            } else {
                any = true;
            }
        }
        return any;
    };
    if (unsettled()) {
        // The GUI keeps painting and running its timers; clicks and keys wait for the end.
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kStopPollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!unsettled())
                loop.quit();
        });
        poll.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QStringList unfinished;
    for (DeviceStop &s : stops) {
        for (QThread *worker : {s.worker, s.linkUpWorker}) {
            if (worker) {
                worker->wait();
                delete worker;
            }
        }
        for (const QString &line : *s.unfinished + *s.linkUpUnfinished + s.late)
            unfinished << tr("设备 %1: %2").arg(QString::number(s.index), line);
        if (s.functions)
            s.functions->endStop();
        // The limit stays until the caller has closed the link: what still ends after the
        // phase (a window's destructor, a late sequence) gets no more time from this drive.
        if (!s.link)
            continue;
        // A thread that ended is no proof its end writes arrived. Only what went to the drive
        // counts: the writes never sent are the axes named above.
        // A frame whose answer was lost before the phase began is no end of it, nor is a run
        // step's read.
        if (const int failed = s.link->failedLimitedWaits(true, true) + s.link->unconfirmedLimitedEnds())
            unfinished << tr("设备 %1: %2 次读写未得到驱动器应答").arg(QString::number(s.index)).arg(failed);
        // The drive that answered after the bound did hear: told apart from one that did not.
        if (const int late = s.link->lateLimitedWaits(true, true))
            unfinished << tr("设备 %1: %2 次读写的驱动器应答晚于时限").arg(QString::number(s.index)).arg(late);
    }
    qDebug() << "DeviceApplication::stopDrives" << "ms:" << clock.elapsed() << "unfinished:" << unfinished;
    if (!unfinished.isEmpty())
        emit signal_addLogMsg(QStringLiteral("DeviceApplication"),
                              tr("停止阶段超时，以下任务未结束: %1").arg(unfinished.join(QStringLiteral("; "))), true);
    m_stopPhase = false;
    if (m_exitAfterStop) {
        // The window close that came during the phase is taken up now.
        m_exitAfterStop = false;
        ZKapi::IApplication *a = app();
        if (QWidget *window = a ? a->mainWindow() : nullptr)
            QTimer::singleShot(0, window, &QWidget::close);
    }
    return unfinished.isEmpty();
}

void DeviceApplication::slot_actionCreateProjectOnline()
{
    if (confirmCloseProject())
        builtProjectOnline();
}

void DeviceApplication::slot_actionCreateProjectOffline()
{
    if (confirmCloseProject())
        builtProjectOffline();
}

void DeviceApplication::slot_actionCloseProject()
{
    if (!m_project.isEmpty())
        confirmCloseProject();
}

// ---- project close ------------------------------------------------------------------------

void DeviceApplication::closeProjectStep1()
{
    if (m_closing)
        return;
    m_closing = true;
    // Every open dialog and event-serving wait ends first, and none opens until the windows are
    // gone: their handlers find them ended and touch nothing of what goes here.
    const ZKapi::ServedWait::Ending ending;
    // Tasks and sequences end while the links are up, then the windows go, then the links.
    stopDrives(m_project.keys());
    ZKapi::IApplication *a = app();
    ZKapi::IActionManager *actions = a ? a->actionManager() : nullptr;
    for (auto it = m_project.cbegin(); it != m_project.cend(); ++it) {
        m_funcBox->removeDevice(it.key());
        if (QToolBar *bar = actions ? actions->toolBar(deviceToolBarId(it.key())) : nullptr) {
            actions->removeToolBar(bar);
            bar->deleteLater();
        }
        delete it.value()->funcManager;
        it.value()->funcManager = nullptr;
    }
    if (auto *trace = dynamic_cast<IProjectFunction *>(m_projectFunctions.value(FuncName_Trace)))
        trace->clearProject();
    for (auto it = m_project.cbegin(); it != m_project.cend(); ++it) {
        if (it.value()->commuNode) {
            it.value()->commuNode->switchDeviceCommuBlock(false);
            it.value()->commuNode->clearWaitLimit();
        }
    }
    if (m_closeTimer)
        m_closeTimer->start(g_closeDelayMs);
}

void DeviceApplication::closeProjectStep2()
{
    if (m_closeTimer)
        m_closeTimer->stop();
    for (S_DeviceNode *record : qAsConst(m_project)) {
        // The task manager and the parameter model go later; the function registry went with
        // the first step.
        if (record->taskManager && m_releaseTaskManager)
            m_releaseTaskManager(record->taskManager);
        if (record->model)
            record->model->deleteLater();
        delete record->funcManager;
        delete record;
        qDebug() << "DeviceApplication::closeProjectStep2" << "cell delete";
    }
    m_project.clear();
    m_announcedDrives.clear();
    m_servoMaster->clearServoNode();
    m_closing = false;
}

void DeviceApplication::openProjectStep2()
{
    for (auto it = m_project.cbegin(); it != m_project.cend(); ++it) {
        if (it.value()->commuNode)
            resizeTraceDocks(it.value()->commuNode->getServoBaseInfo().axisNum);
    }
}

void DeviceApplication::buildRealTimeProject()
{
    if (auto *trace = dynamic_cast<IProjectFunction *>(m_projectFunctions.value(FuncName_Trace)))
        trace->buildProject();
}

void DeviceApplication::resizeTraceDocks(int axisNum)
{
    if (auto *trace = dynamic_cast<IProjectFunction *>(m_projectFunctions.value(FuncName_Trace)))
        trace->resizeDocks(axisNum);
}
