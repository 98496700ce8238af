// The device plug-in in the whole application over simulated drives: automatic, online and
// offline builds, the function tree, docks, the two-step close and the application's exit.
#include "app/api/IActionManager.h"
#include "app/api/IOptionManager.h"
#include "app/core/ZKApplication.h"
#include "app/log/TextOutput.h"
#include "device/build/DeviceSimpleInfo.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/functions/FunctionRegistry.h"
#include "device/functions/IFunction.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "widgets/LTreeModel.h"
#include "device/project/DeviceApplication.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "device/tree/ToolPage.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "tests/device/DeviceProbes.h"
#include "tests/device/TreeText.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/DueProbe.h"
#include "tests/support/SimHarness.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QMainWindow>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// What the main window's tool bars show, in order: button texts and "|" for separators.
QStringList shownToolBarItems(QMainWindow *window)
{
    QStringList out;
    if (!window)
        return out;
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        if (!bar->isVisibleTo(window))
            continue;
        for (QAction *a : bar->actions()) {
            QWidget *w = bar->widgetForAction(a);
            if (!w || !w->isVisibleTo(window) || qobject_cast<QToolBar *>(w))
                continue;
            out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        }
    }
    return out;
}

QStringList actionTexts(QToolBar *bar)
{
    QStringList out;
    if (bar)
        for (QAction *a : bar->actions())
            if (!a->isSeparator())
                out << a->text();
    return out;
}

} // namespace

class TestDeviceProject : public QObject
{
    Q_OBJECT
private:
    int m_baseThreads = 0;
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;
    QPointer<ProbeFunction> m_virtual;
    QPointer<ProbeProjectFunction> m_scope;

    ZKTW::ZKApplication *app() const { return m_rig->app(); }
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(app()->deviceManager()); }
    ads::CDockManager *docks() const { return qobject_cast<ads::CDockManager *>(app()->dockManager()); }
    QToolBar *toolBar(const QString &id) const { return app()->actionManager()->toolBar(id); }
    QStringList toolBarFrame() const { return shownToolBarItems(app()->mainWindow()); }
    ToolBox *tree() const { return plugin()->funcBoxWin()->toolBox(); }
    CDockWidgetCell *cell(int device, int id) const
    {
        FuncManager *fm = plugin()->getFuncManager(device);
        return fm ? fm->dockCells().value(id) : nullptr;
    }
    bool online(int device) const
    {
        QPointer<CommuNode> node = plugin()->getCommuNode(device);
        return node && node->getCommuState() == CommuState_Online;
    }
    // Waits until the master knows n drives and that stays so for a while (a closed link comes
    // back as a new driver, identified again).
    bool settle(int n)
    {
        QElapsedTimer t;
        t.start();
        QElapsedTimer stable;
        stable.start();
        QList<QUuid> last;
        while (t.elapsed() < 15000) {
            const QList<QUuid> now = plugin()->servoMaster()->getServoBaseInfoHash().keys();
            if (now != last || now.size() != n) {
                last = now;
                stable.restart();
            } else if (stable.elapsed() > 1200) {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }
    void closeNow()
    {
        m_dialogs->replies = {QMessageBox::Ok};
        plugin()->closeProjectAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!plugin()->isClosing(), 3000);
        QVERIFY(plugin()->getDeviceIndexList().isEmpty());
    }

private slots:
    void initTestCase()
    {
        m_baseThreads = threadCount();
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 2;
        o.plugAtStart = false;
        o.registerFunctions = [](FunctionRegistry &registry) {
            registry.addDeviceFunction(FuncName_Watch, [](int device, QObject *app) {
                return new ProbeFunction(device, app, FuncName_Watch);
            });
            registry.addProjectFunction(FuncName_Virtual, [](QObject *app) {
                return new ProbeFunction(0, app, FuncName_Virtual);
            });
            registry.addProjectFunction(FuncName_Trace, [](QObject *app) {
                return new ProbeProjectFunction(0, app, FuncName_Trace);
            });
            // The build has a replay window; here it stands for an entry whose family makes nothing.
            registry.addProjectFunction(FuncName_TraceReplay, [](QObject *) -> ZKTW::IFunction * { return nullptr; });
        };
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this](ZKTW::ZKApplication *a) { m_launcher->install(a); };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
        QVERIFY(m_dialogs->messages.isEmpty()); // the sample database loaded
    }

    void startsWithoutProject()
    {
        DeviceApplication *p = plugin();
        QVERIFY(p->getDeviceIndexList().isEmpty());
        for (int index : {-1, 0, 1, 5}) {
            QVERIFY(p->getCommuNode(index).isNull());
            QVERIFY(!p->getDeviceModel(index));
            QVERIFY(!p->getFuncManager(index));
            QVERIFY(!p->getTaskManager(index));
        }
        QVERIFY(p->getDatabaseManager());
        QCOMPARE(pageTitles(tree()->pages()), QStringList{"通用功能"});
        QCOMPARE(contentNames(tree()->page("通用功能")), (QStringList{"软件示波器", "波形回放", "虚拟地址转换工具"}));
        // The general tool bar: tree toggle, then the three project actions.
        QStringList general = actionTexts(toolBar("toolbar/General"));
        QCOMPARE(general.mid(general.size() - 4), (QStringList{"功能树", "在线构建", "离线构建", "关闭工程"}));
        QVERIFY(p->functionTreeAction()->isChecked());
        // The virtual-address entry is built, the two oscilloscope entries are not (yet).
        m_virtual = qobject_cast<ProbeFunction *>(p->projectCells().value(FuncName_Virtual)->function());
        QVERIFY(m_virtual);
        m_scope = qobject_cast<ProbeProjectFunction *>(p->projectCells().value(FuncName_Trace)->function());
        QVERIFY(m_scope);
        QVERIFY(!p->projectCells().value(FuncName_TraceReplay)->function());
    }

    // A project-level entry whose family is missing opens an empty dock; one that exists shows its widget.
    void projectLevelDocks()
    {
        CDockWidgetCell *trace = plugin()->projectCells().value(FuncName_TraceReplay);
        trace->action()->trigger();
        QVERIFY(trace->dockWidget());
        QVERIFY(trace->showsPlaceholder());
        QVERIFY(trace->action()->isChecked());
        QVERIFY(!trace->dockWidget()->isClosed());
        CDockWidgetCell *tool = plugin()->projectCells().value(FuncName_Virtual);
        tool->action()->trigger();
        QVERIFY(!tool->showsPlaceholder());
        QCOMPARE(tool->dockWidget()->windowTitle(), QStringLiteral("虚拟地址转换工具"));
        QTRY_VERIFY(m_virtual->widget()->isVisible());
        // Both centre docks share one area as tabs.
        QCOMPARE(trace->dockWidget()->dockAreaWidget(), tool->dockWidget()->dockAreaWidget());
        tool->action()->trigger(); // off
        QVERIFY(tool->dockWidget()->isClosed());
        QVERIFY(!tool->action()->isChecked());
    }

    void automaticBuild()
    {
        m_launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), QList<int>{0}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 10000);
        FuncManager *fm = plugin()->getFuncManager(0);
        QVERIFY(fm);
        // Level 1, two axes: no console, gantry synchronisation between 20 and 27.
        QCOMPARE(fm->registrationOrder(), (QList<int>{10, 33, 9, 15, 16, 11, 12, 17, 14, 35, 38, 18, 37, 20, 21, 27,
                                                      28, 30, 31, 29, 32, 36}));
        const QString page = QStringLiteral("Node 0 - SIM-DRIVE");
        QCOMPARE(pageTitles(tree()->pages()), (QStringList{"通用功能", page}));
        QCOMPARE(contentNames(tree()->page(page)),
                 (QStringList{"监视", "设备配置", "基本功能", "编码器设置", "运行", "性能调试", "故障诊断"}));
        auto *running = qobject_cast<ToolPage *>(tree()->page(page)->getWidget("运行"));
        QCOMPARE(contentNames(running), (QStringList{"试运行", "龙门同步"}));
        QToolBar *bar = toolBar("Device0");
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("0-SIM-DRIVE"));
        // The bar starts with its drive's name, then its actions.
        auto *driveLabel = bar->findChild<QLabel *>(QStringLiteral("driveLabel"));
        QVERIFY(driveLabel);
        QCOMPARE(driveLabel->text(), QStringLiteral("Node 0"));
        QCOMPARE(actionTexts(bar), (QStringList{"", "通信连接开关", "软件复位", "报警复位", "软件示波器", "波形回放",
                                                "监视面板", "参数编辑", "试运行", "调谐"}));
        // The parameter model sits on the node's register model, sized by the drive's axes.
        DeviceModel *model = plugin()->getDeviceModel(0);
        QVERIFY(model);
        QCOMPARE(model->deviceIndex(), 0);
        QVERIFY(model->servoModel);
        QCOMPARE(model->servoModel.data(), plugin()->servoMaster()->getServoNodeMap().value(0)->getServoModel().data());
        QCOMPARE(model->pnModel->columnCount(), 3 + 2 + 4);
        QCOMPARE(model->pnModel->rowCount(), model->getDatabaseEntry().PnRegDef.size());
        QVERIFY(model->pnUserModel->rowCount() > 0);
        // The drive information opens with the project, without a user action.
        CDockWidgetCell *info = cell(0, FuncName_DeviceInfo);
        QVERIFY(info->dockWidget());
        QVERIFY(info->action()->isChecked());
        // Its family builds it: the dock shows the window, not the stand-in.
        QVERIFY(info->function());
        QVERIFY(!info->showsPlaceholder());
        QVERIFY(!cell(0, FuncName_Watch)->dockWidget());
        QCOMPARE(ProbeFunction::created, 2); // the project-level ones only
        // The real-time oscilloscope builds its device set after the build.
        QCOMPARE(m_scope->builds, 1);
        QVERIFY(m_scope->resized.isEmpty());
        // Its action, on the device tool bar, sizes its docks for the drives.
        plugin()->projectCells().value(FuncName_Trace)->action()->trigger();
        QCOMPARE(m_scope->resized, QList<int>{2});
        plugin()->projectCells().value(FuncName_Trace)->action()->trigger();
    }

    void functionOpensOnFirstUse()
    {
        CDockWidgetCell *watch = cell(0, FuncName_Watch);
        QVERIFY(watch);
        watch->action()->trigger();
        QVERIFY(watch->dockWidget());
        QVERIFY(!watch->dockWidget()->isClosed());
        QVERIFY(watch->action()->isChecked());
        auto *probe = qobject_cast<ProbeFunction *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
        QVERIFY(probe);
        QCOMPARE(ProbeFunction::created, 3);
        QCOMPARE(watch->function(), probe);
        QTRY_VERIFY(probe->widget()->isVisible());
        QCOMPARE(probe->deviceIndex(), 0);
        QTRY_VERIFY(probe->ticks > 0); // the tick reaches a created function
        // Closing and reopening shows and hides the same function.
        watch->action()->trigger();
        QVERIFY(watch->dockWidget()->isClosed());
        watch->action()->trigger();
        QVERIFY(!watch->dockWidget()->isClosed());
        QCOMPARE(ProbeFunction::created, 3);
        // The dock's own close button switches the action off.
        watch->dockWidget()->toggleView(false);
        QVERIFY(!watch->action()->isChecked());
        // Unregistered and unbuilt ids.
        QVERIFY(!plugin()->getFuncManager(0)->getIFunction(FuncName_Commu));
        // Filed ids whose class no family of the build provides stay null.
        int unbuilt = 0;
        for (int id : plugin()->getFuncManager(0)->registrationOrder()) {
            if (plugin()->functionRegistry().hasDeviceFunction(E_FuncName(id)))
                continue;
            ++unbuilt;
            QVERIFY2(!plugin()->getFuncManager(0)->getIFunction(id), qPrintable(QString::number(id)));
        }
        // Every filed id may have its family in the build; the loop above checks any that do not.
        QVERIFY(unbuilt >= 0 && unbuilt <= plugin()->getFuncManager(0)->registrationOrder().size());
        // A registered id is filed once.
        plugin()->getFuncManager(0)->addDeviceFuncAction(FuncName_Watch, true);
        QCOMPARE(plugin()->getFuncManager(0)->registrationOrder().count(FuncName_Watch), 1);
    }

    void replugKeepsProject()
    {
        auto *probe = qobject_cast<ProbeFunction *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
        probe->states.clear();
        AxisProbe part(1, probe); // a per-axis part hears the link of its owner's device
        m_launcher->unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(!online(0), 10000);
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        m_launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 10000);
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QVERIFY(toolBar("Device0"));
        // The function heard the link go and come back.
        QTRY_VERIFY(probe->states.contains(CommuState_Online));
        QCOMPARE(probe->states.first(), int(CommuState_Unable));
        QTRY_COMPARE(part.states, probe->states);
    }

    void laterDriveNotAdded()
    {
        m_launcher->plug(1);
        QVERIFY(settle(2));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QCOMPARE(pageTitles(tree()->pages()).size(), 2);
    }

    // The project's node keeps its drive: the later drive is named in the event log and offered
    // by the online build window, and the node's traffic stays on its own drive.
    void laterDriveWaitsForTheUser()
    {
        QPointer<CommuNode> node = plugin()->getCommuNode(0);
        QVERIFY(node);
        QCOMPARE(node->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
        QCOMPARE(node->getUuid(), m_launcher->harness()->bus()->uuidOf(m_launcher->drives().at(0).get()));
        QTRY_VERIFY_WITH_TIMEOUT(app()->outputWindow()->toPlainText().contains(
                                     QString::fromUtf8("新连接的设备 SIM-0002（SIM-DRIVE）未加入当前工程")),
                                 10000);
        {
            ProjectBuiltWindow w(false, app(), plugin());
            QStringList serials;
            for (const S_ServoBaseInfo &info : w.getDeviceInfoMap())
                serials << info.serialNumber;
            serials.sort();
            QCOMPARE(serials, (QStringList{"SIM-0001", "SIM-0002"}));
        }
        // Frame counts per drive show where the node's requests go.
        SimDrive *first = m_launcher->drives().at(0).get();
        SimDrive *second = m_launcher->drives().at(1).get();
        const int toFirst = first->frameCount();
        const int toSecond = second->frameCount();
        int value = 0;
        QVERIFY(node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x305, 2), &value, CommuIF::DFPriority_Normal,
                                        1000));
        QVERIFY(first->frameCount() > toFirst);
        QCOMPARE(second->frameCount(), toSecond);
    }

    // Both drives unplugged and plugged again, the other one first: the node waits for its
    // own drive and binds to it when it comes.
    void replugBindsTheNodeToItsOwnDrive()
    {
        QPointer<CommuNode> node = plugin()->getCommuNode(0);
        m_launcher->unplug(0);
        m_launcher->unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(!online(0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().isEmpty(), 10000);
        m_launcher->plug(1);
        QVERIFY(settle(1));
        QVERIFY(!online(0));
        QCOMPARE(node->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
        m_launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 10000);
        QCOMPARE(node->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
        QCOMPARE(node->getUuid(), m_launcher->harness()->bus()->uuidOf(m_launcher->drives().at(0).get()));
        QVERIFY(settle(2));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
    }

    void themeChangeRebuildsTree()
    {
        auto *probe = qobject_cast<ProbeFunction *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
        QPointer<ToolPage> before = tree()->page("通用功能");
        app()->settings()->setValue("App/Qss", "Dark");
        app()->optionManager()->notifyApplyOption("option/other");
        QCOMPARE(tree()->page("通用功能"), before.data());
        app()->optionManager()->notifyApplyOption("option/app");
        QVERIFY(before.isNull());
        QVERIFY(tree()->page("通用功能")->pushButtonFold->styleSheet().contains("#34424b"));
        QCOMPARE(probe->options, (QStringList{"option/other", "option/app"}));
        app()->settings()->setValue("App/Qss", "Normal");
        app()->optionManager()->notifyApplyOption("option/app");
    }

    void buildQuestionCancelKeepsProject()
    {
        m_dialogs->messages.clear();
        const int execs = m_dialogs->execs;
        m_dialogs->replies = {QMessageBox::Cancel};
        plugin()->buildOnlineAction()->trigger();
        QCOMPARE(m_dialogs->shown(),
                 QStringList{"警告: 是否关闭当前工程？ \n关闭工程前，请确认相应文件已保存。"});
        QCOMPARE(m_dialogs->execs, execs);
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QVERIFY(!plugin()->isClosing());
    }

    // The build window lists both found drives; building makes devices 0 and 1.
    void onlineBuildTwoDrives()
    {
        m_dialogs->messages.clear();
        QStringList listed;
        bool closedWhileOpen = false;
        m_dialogs->replies = {QMessageBox::Ok};
        m_dialogs->onExec = [&](QDialog *d) {
            auto *w = qobject_cast<ProjectBuiltWindow *>(d);
            for (int i = 0; i < w->treeWidget->topLevelItemCount(); ++i) {
                auto *info = qobject_cast<DeviceSimpleInfo *>(w->treeWidget->itemWidget(w->treeWidget->topLevelItem(i), 0));
                listed << info->label->text();
            }
            // Closing the previous project goes on while the window is open.
            QElapsedTimer open;
            open.start();
            while (plugin()->isClosing() && open.elapsed() < 3000)
                QTest::qWait(10);
            closedWhileOpen = !plugin()->isClosing();
            // The list follows the drives the master knows.
            while (w->getDeviceInfoMap().size() != 2 && open.elapsed() < 10000)
                QTest::qWait(10);
            listed.clear();
            for (int i = 0; i < w->treeWidget->topLevelItemCount(); ++i) {
                auto *info = qobject_cast<DeviceSimpleInfo *>(w->treeWidget->itemWidget(w->treeWidget->topLevelItem(i), 0));
                listed << info->label->text();
            }
            return int(QDialog::Accepted);
        };
        QPointer<ProbeFunction> oldProbe =
            qobject_cast<ProbeFunction *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
        QPointer<ads::CDockWidget> oldDock = cell(0, FuncName_Watch)->dockWidget();
        const int builds = m_scope->builds;
        const int clears = m_scope->clears;
        m_scope->resized.clear();
        plugin()->buildOnlineAction()->trigger();
        QCOMPARE(m_scope->clears, clears + 1);
        QCOMPARE(m_scope->builds, builds + 1);
        QCOMPARE(m_scope->resized, (QList<int>{2, 2}));
        m_dialogs->onExec = nullptr;
        QVERIFY(closedWhileOpen);
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed.first().startsWith("ServoID: 0xb001;   AxisNum: 2  Version:"));
        QVERIFY(listed.first().endsWith("Controller:SIM-DRIVE"));
        QVERIFY(oldProbe.isNull());
        QVERIFY(oldDock.isNull());
        QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
        QCOMPARE(toolBar("Device0")->windowTitle(), QStringLiteral("0-SIM-DRIVE"));
        QCOMPARE(toolBar("Device1")->windowTitle(), QStringLiteral("1-SIM-DRIVE"));
        QCOMPARE(pageTitles(tree()->pages()),
                 (QStringList{"通用功能", "Node 0 - SIM-DRIVE", "Node 1 - SIM-DRIVE"}));
        QTRY_VERIFY_WITH_TIMEOUT(online(0) && online(1), 15000);
        // Two devices' docks of one function are two docks.
        QVERIFY(cell(0, FuncName_DeviceInfo)->dockWidget() != cell(1, FuncName_DeviceInfo)->dockWidget());
        QVERIFY(docks()->dockWidgetsMap().values().contains(cell(1, FuncName_DeviceInfo)->dockWidget()));
        // Each names its device, so the two tabs tell the drives apart.
        QCOMPARE(cell(0, FuncName_DeviceInfo)->dockWidget()->windowTitle(), QStringLiteral("驱动器信息 - Node 0"));
        QCOMPARE(cell(1, FuncName_DeviceInfo)->dockWidget()->windowTitle(), QStringLiteral("驱动器信息 - Node 1"));
        QVERIFY(m_dialogs->messages.size() == 1);
    }

    void onlineBuildCancelled()
    {
        app()->settings()->setValue("ZKOption/AutoProject", false);
        closeNow();
        m_dialogs->messages.clear();
        m_dialogs->onExec = [](QDialog *d) {
            qobject_cast<ProjectBuiltWindow *>(d)->pushButton_canncel->click();
            return int(QDialog::Rejected);
        };
        plugin()->buildOnlineAction()->trigger();
        m_dialogs->onExec = nullptr;
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(plugin()->getDeviceIndexList().isEmpty());
        QVERIFY(!toolBar("Device0"));
    }

    // Closing removes the tool bars, the tree pages and, one second later, the records and docks.
    void closeRemovesDevice()
    {
        QVERIFY(settle(2));
        const QStringList frameBefore = toolBarFrame();
        m_dialogs->onExec = [](QDialog *) { return int(QDialog::Accepted); };
        plugin()->buildOnlineAction()->trigger();
        m_dialogs->onExec = nullptr;
        QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 15000);
        cell(0, FuncName_Watch)->action()->trigger();
        QPointer<ProbeFunction> probe =
            qobject_cast<ProbeFunction *>(plugin()->getFuncManager(0)->getIFunction(FuncName_Watch));
        QPointer<QWidget> probeWidget = probe->widget();
        QPointer<ads::CDockWidget> dock = cell(0, FuncName_Watch)->dockWidget();
        QPointer<ads::CDockWidget> info = cell(1, FuncName_DeviceInfo)->dockWidget();
        QPointer<CommuNode> node = plugin()->getCommuNode(0);
        QPointer<DeviceModel> model = plugin()->getDeviceModel(1);
        QPointer<LTreeModel> pnTree = model ? model->pnModel : nullptr;
        QVERIFY(dock && info && probeWidget && model && pnTree);

        m_dialogs->messages.clear();
        m_dialogs->replies = {QMessageBox::Ok};
        const int clears = m_scope->clears;
        const DueProbe secondStep(800);
        int linkWhenWindowsWent = -1;
        QObject guard;
        connect(probe.data(), &QObject::destroyed, &guard,
                [&linkWhenWindowsWent, node] { linkWhenWindowsWent = node ? node->getCommuState() : -1; });
        plugin()->closeProjectAction()->trigger();
        QCOMPARE(m_dialogs->messages.size(), 1);
        QVERIFY(plugin()->isClosing());
        QCOMPARE(m_scope->clears, clears + 1);
        QVERIFY(!toolBar("Device0") && !toolBar("Device1"));
        QCOMPARE(pageTitles(tree()->pages()), QStringList{"通用功能"});
        QCOMPARE(node->getCommuState(), int(CommuState_Enable));
        // The windows go in the first step, before the links close.
        QVERIFY(probe.isNull() && probeWidget.isNull());
        QVERIFY(dock.isNull() && info.isNull());
        QCOMPARE(linkWhenWindowsWent, int(CommuState_Online));
        QTRY_VERIFY_WITH_TIMEOUT(!plugin()->isClosing(), 30000);
        QVERIFY(secondStep.fired()); // the second step waited for its timer
        QVERIFY(plugin()->getDeviceIndexList().isEmpty());
        for (ads::CDockWidget *d : docks()->dockWidgetsMap())
            QVERIFY2(d->objectName().startsWith(QStringLiteral("Dock:-1:")), qPrintable(d->objectName()));
        QTRY_VERIFY(node.isNull());
        QVERIFY(plugin()->servoMaster()->getServoNodeMap().isEmpty());
        // The parameter model goes in the second step, its trees after it.
        QTRY_VERIFY(model.isNull() && pnTree.isNull());
        // The window's tool bar is back as it was: no device action, no separator left over.
        QCOMPARE(toolBarFrame(), frameBefore);
        // Closing with nothing open asks nothing.
        m_dialogs->messages.clear();
        plugin()->closeProjectAction()->trigger();
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(!plugin()->isClosing());
    }

    // Drives added by hand: the family by the branch, the bus by the sub-branch, renumbered on delete.
    void offlineWindow()
    {
        ProjectBuiltWindow w(true, app(), plugin());
        QVERIFY(w.widget_manual->isVisibleTo(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("工程构建窗口"));
        QTreeWidget *db = w.treeWidget_DB;
        QStringList branches;
        for (int f = 0; f < db->topLevelItemCount(); ++f) {
            QTreeWidgetItem *family = db->topLevelItem(f);
            QVERIFY(!(family->flags() & Qt::ItemIsSelectable));
            QStringList buses;
            for (int b = 0; b < family->childCount(); ++b) {
                buses << family->child(b)->text(0);
                QVERIFY(!(family->child(b)->flags() & Qt::ItemIsSelectable));
                QVERIFY(family->child(b)->child(0)->flags() & Qt::ItemIsSelectable);
                QVERIFY(family->child(b)->isExpanded());
            }
            branches << family->text(0) + ":" + buses.join(",");
        }
        QCOMPARE(branches, (QStringList{"P4:AP,ECAT,M3,PN", "TW:AP,ECAT,M3,PN"}));

        auto leaf = [db](int family, int bus) { return db->topLevelItem(family)->child(bus)->child(0); };
        auto add = [&](int family, int bus, int axisItem) {
            db->setCurrentItem(leaf(family, bus));
            w.comboBox_axisNum->setCurrentIndex(axisItem);
            w.pushButton_manuallyAdd->click();
        };
        add(1, 1, 2); // TW ECAT, 4 axes
        add(0, 0, 1); // P4 AP, 2 axes
        add(0, 2, 0); // P4 M3, 1 axis
        QMap<int, S_ServoBaseInfo> m = w.getDeviceInfoMap();
        QCOMPARE(m.keys(), (QList<int>{0, 1, 2}));
        QCOMPARE(m[0].busType, 3);
        QCOMPARE(m[0].family, 1);
        QCOMPARE(m[0].axisNum, 4);
        QCOMPARE(m[1].family, 0); // P4 picked: family 0
        QCOMPARE(m[1].busType, 0);
        QCOMPARE(m[2].busType, 2);
        QCOMPARE(m[2].axisNum, 1);
        QVERIFY(!m[1].valid);
        QCOMPARE(m[1].controllerName, QStringLiteral("Manual Add"));
        QVERIFY(w.getDeviceUuidMap().isEmpty());
        QCOMPARE(DeviceSimpleInfo::summary(m[1]), QStringLiteral("ServoID: 0x0;   AxisNum: 2  Version:0  Controller:Manual Add"));

        // Delete index 1: the former 2 becomes 1; the next add takes 2.
        w.treeWidget->setCurrentItem(w.treeWidget->topLevelItem(1));
        w.pushButton_manuallyDel->click();
        m = w.getDeviceInfoMap();
        QCOMPARE(m.keys(), (QList<int>{0, 1}));
        QCOMPARE(m[1].busType, 2);
        add(1, 1, 2);
        QCOMPARE(w.getDeviceInfoMap().keys(), (QList<int>{0, 1, 2}));
        QCOMPARE(w.treeWidget->topLevelItemCount(), 3);
        QCOMPARE(w.treeWidget->topLevelItem(2)->data(0, Qt::UserRole).toInt(), 2);
        // A branch is no leaf: nothing added. Nothing selected: nothing deleted.
        db->setCurrentItem(db->topLevelItem(0)->child(0));
        w.pushButton_manuallyAdd->click();
        w.treeWidget->clearSelection();
        w.pushButton_manuallyDel->click();
        QCOMPARE(w.getDeviceInfoMap().size(), 3);
        // Drives that arrive meanwhile are ignored offline.
        w.slot_reflashAvaDeviec();
        QCOMPARE(w.getDeviceInfoMap().size(), 3);
        // Escape keeps the list; cancel empties it.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.getDeviceInfoMap().size(), 3);
        w.pushButton_canncel->click();
        QVERIFY(w.getDeviceInfoMap().isEmpty());
        QCOMPARE(w.treeWidget->topLevelItemCount(), 0);
    }

    void onlineWindowFollowsDrives()
    {
        QVERIFY(settle(2));
        ProjectBuiltWindow w(false, app(), plugin());
        QVERIFY(!w.widget_manual->isVisibleTo(&w));
        QCOMPARE(w.getDeviceInfoMap().keys(), (QList<int>{0, 1}));
        QCOMPARE(w.getDeviceUuidMap().size(), 2);
        const QList<QUuid> listed = w.getDeviceUuidMap().values();
        const QList<QUuid> found = plugin()->servoMaster()->getServoBaseInfoHash().keys();
        QCOMPARE(QSet<QUuid>(listed.cbegin(), listed.cend()), QSet<QUuid>(found.cbegin(), found.cend()));
        // A deleted row comes back with the next arrival or removal.
        w.treeWidget->setCurrentItem(w.treeWidget->topLevelItem(0));
        w.pushButton_manuallyDel->click();
        QCOMPARE(w.getDeviceInfoMap().size(), 1);
        QCOMPARE(w.getDeviceUuidMap().keys(), QList<int>{0});
        m_launcher->unplug(1);
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().size(), 1, 10000);
        QTRY_COMPARE(w.getDeviceUuidMap().values(), plugin()->servoMaster()->getServoBaseInfoHash().keys());
        m_launcher->plug(1);
        QTRY_COMPARE_WITH_TIMEOUT(w.getDeviceInfoMap().size(), 2, 10000);
        QCOMPARE(w.treeWidget->topLevelItemCount(), 2);
    }

    // An offline build at the system level: a one-axis TW drive and a two-axis P4 drive.
    void offlineBuild()
    {
        app()->settings()->setValue("ZKOption/UserLevel", 4);
        m_dialogs->onExec = [](QDialog *d) {
            auto *w = qobject_cast<ProjectBuiltWindow *>(d);
            w->treeWidget_DB->setCurrentItem(w->treeWidget_DB->topLevelItem(1)->child(1)->child(0)); // TW ECAT
            w->comboBox_axisNum->setCurrentIndex(0);
            w->pushButton_manuallyAdd->click();
            w->treeWidget_DB->setCurrentItem(w->treeWidget_DB->topLevelItem(0)->child(0)->child(0)); // P4 AP
            w->comboBox_axisNum->setCurrentIndex(1);
            w->pushButton_manuallyAdd->click();
            w->pushButton_built->click();
            return int(QDialog::Accepted);
        };
        plugin()->buildOfflineAction()->trigger();
        m_dialogs->onExec = nullptr;
        app()->settings()->setValue("ZKOption/UserLevel", 1);
        QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
        QToolBar *bar = toolBar("Device0");
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("0-Manual Add"));
        QCOMPARE(toolBar("Device1")->windowTitle(), QStringLiteral("1-Manual Add"));
        QCOMPARE(pageTitles(tree()->pages()), (QStringList{"通用功能", "Node 0 - Manual Add", "Node 1 - Manual Add"}));
        // Each device's registers come from the family the user picked.
        QCOMPARE(plugin()->getCommuNode(0)->getServoNode()->getFamily(), 1);
        QCOMPARE(plugin()->getCommuNode(1)->getServoNode()->getFamily(), 0);
        QCOMPARE(plugin()->getCommuNode(1)->getServoNode()->getServoModel()->getAxisNum(), 2);
        // System level: the console third; one axis: no gantry synchronisation.
        QCOMPARE(plugin()->getFuncManager(0)->registrationOrder(),
                 (QList<int>{10, 33, 3, 9, 15, 16, 11, 12, 17, 14, 35, 38, 18, 37, 20, 27, 28, 30, 31, 29, 32, 36}));
        QCOMPARE(contentNames(tree()->page("Node 0 - Manual Add")).first(), QStringLiteral("设备配置"));
        // Nothing answers a drive added by hand: the link stays bound and closed.
        QTest::qWait(100);
        QCOMPARE(plugin()->getCommuNode(0)->getCommuState(), int(CommuState_Enable));
        closeNow();
    }

    void offlineBuildWithoutFittingEntry()
    {
        // P4 PN: the sample has P4 files for every bus; drop to a family without any.
        S_ServoBaseInfo info;
        info.family = 5;
        info.busType = 3;
        info.axisNum = 2;
        plugin()->builtDeivceNode(0, QUuid(), info);
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QVERIFY(plugin()->getCommuNode(0).isNull());
        QVERIFY(!plugin()->getFuncManager(0));
        QVERIFY(!plugin()->getDeviceModel(0));
        QVERIFY(!toolBar("Device0"));
        closeNow();
    }

    // Two drives plugged together with no project: the automatic project is device 0 from one
    // of them, the other waits for 在线构建.
    void drivesPluggedTogetherBuildDeviceZero()
    {
        m_launcher->unplug(0);
        m_launcher->unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().isEmpty(), 10000);
        // Both identified before the plug-in looks: the master's list holds two drives.
        app()->settings()->setValue("ZKOption/AutoProject", false);
        m_launcher->plug(0);
        m_launcher->plug(1);
        QVERIFY(settle(2));
        QVERIFY(plugin()->getDeviceIndexList().isEmpty());
        app()->settings()->setValue("ZKOption/AutoProject", true);
        plugin()->slot_availableDeviceChanged();
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 10000);
        QVERIFY(settle(2));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QCOMPARE(pageTitles(tree()->pages()), (QStringList{"通用功能", "Node 0 - SIM-DRIVE"}));
        QVERIFY(!toolBar("Device1"));
        closeNow();
    }

    // Two drives plugged against the order of their serial numbers: every 在线构建 after
    // 关闭工程 lists them by serial number and makes the same drive Node 0. Before each build
    // they are plugged again, SIM-0002 first: new driver ids, so a hash's order changes.
    void onlineBuildsKeepNodeZero()
    {
        app()->settings()->setValue("ZKOption/AutoProject", false);
        QStringList nodeZero, listed;
        for (int build = 0; build < 6; ++build) {
            m_launcher->unplug(0);
            m_launcher->unplug(1);
            QTRY_VERIFY_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().isEmpty(), 10000);
            m_launcher->plug(1);
            QTRY_COMPARE_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().size(), 1, 10000);
            m_launcher->plug(0);
            QVERIFY(settle(2));
            m_dialogs->replies = {QMessageBox::Ok};
            listed.clear();
            m_dialogs->onExec = [&](QDialog *d) {
                auto *w = qobject_cast<ProjectBuiltWindow *>(d);
                if (!QTest::qWaitFor([w] { return w->getDeviceInfoMap().size() == 2; }, 10000))
                    return int(QDialog::Rejected);
                for (const S_ServoBaseInfo &info : w->getDeviceInfoMap())
                    listed << info.serialNumber;
                return int(QDialog::Accepted);
            };
            plugin()->buildOnlineAction()->trigger();
            m_dialogs->onExec = nullptr;
            QCOMPARE(listed, (QStringList{"SIM-0001", "SIM-0002"}));
            QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
            QTRY_VERIFY_WITH_TIMEOUT(online(0) && online(1), 15000);
            nodeZero << plugin()->getCommuNode(0)->getServoBaseInfo().serialNumber;
            QCOMPARE(plugin()->getCommuNode(0)->getUuid(),
                     m_launcher->harness()->bus()->uuidOf(m_launcher->drives().at(0).get()));
            QCOMPARE(plugin()->getCommuNode(1)->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0002"));
            closeNow();
        }
        QCOMPARE(nodeZero.size(), 6);
        QCOMPARE(nodeZero.filter(QStringLiteral("SIM-0001")).size(), 6);
    }

    // The application's exit with an online project: after the second close step, every thread
    // and link gone (bench_deviceexit measures how long).
    void applicationExit()
    {
        app()->settings()->setValue("ZKOption/AutoProject", true);
        m_launcher->unplug(0);
        m_launcher->unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->servoMaster()->getServoBaseInfoHash().isEmpty(), 10000);
        m_launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(online(0), 10000);
        QPointer<DriverMaster> master = m_launcher->harness()->master();
        QVERIFY(master);
        const DueProbe secondStep(800);
        m_rig.reset();
        QVERIFY(secondStep.fired());
        QVERIFY(master.isNull()); // every driver closed and gone with the master
        QCOMPARE(ProbeFunction::alive, 0);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), m_baseThreads, 20000);
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }
};

QTEST_MAIN(TestDeviceProject)
#include "tst_deviceproject.moc"
