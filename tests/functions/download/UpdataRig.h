#pragma once

// The application over one simulated two-axis drive with its boot loader, the project built
// on it and the drive's firmware update window open in its dock. Shared by the window's test,
// its screenshots and its benchmark. GUI thread; one per process.

#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "functions/download/UpdataFunc.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimHarness.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

class UpdataRig
{
public:
    struct Options
    {
        bool bootMode = false; // the drive starts in its boot loader
        // Settings keys the window finds at its first opening ("core1Path" ...).
        std::function<void(QSettings *settings)> seed;
        // Test tasks next to the build's own.
        std::function<void(TaskRegistry &registry)> registerTasks;
    };

    UpdataRig() : UpdataRig(Options()) {}
    explicit UpdataRig(const Options &options)
    {
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = 2;
        o.plugAtStart = false;
        o.scanIntervalMs = 20;
        o.registerTasks = options.registerTasks;
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this, seed = options.seed](ZKTW::ZKApplication *a) {
            if (seed)
                seed(a->settings());
            m_launcher->install(a);
        };
        m_rig.reset(new AppRig(rig));
        if (!plugin())
            return;
        drive()->setBootMode(options.bootMode);
        boot = m_launcher->bootLoader(0);
        m_launcher->plug(0);
        if (!waitState(options.bootMode ? CommuState_Upgrade : CommuState_Online))
            return;
        FuncManager *fm = plugin()->getFuncManager(0);
        if (CDockWidgetCell *cell = fm ? fm->dockCells().value(FuncName_Updata) : nullptr)
            cell->action()->trigger();
        m_func = fm ? qobject_cast<UpdataFunc *>(fm->getIFunction(FuncName_Updata)) : nullptr;
    }

    ~UpdataRig()
    {
        m_rig.reset(); // the application goes before the drives it talks to
        boot.reset();
        m_launcher.reset();
    }

    UpdataRig(const UpdataRig &) = delete;
    UpdataRig &operator=(const UpdataRig &) = delete;

    // The window is open on a drive that answers.
    bool ready() const { return m_func && m_func->widget(); }

    ZKTW::ZKApplication *app() const { return m_rig->app(); }
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(app()->deviceManager()); }
    QSettings *settings() const { return app()->settings(); }
    CommuNode *commu() const { return plugin()->getCommuNode(0).data(); }
    DeviceWorkFlow *flow() const { return commu()->getServoNode()->getDeviceWorkFlow(); }
    UpdataFunc *func() const { return m_func; }
    SimLauncher &launcher() const { return *m_launcher; }
    std::shared_ptr<SimDrive> drive() const { return m_launcher->drives().at(0); }

    // Generous: on a loaded machine the application builds a drive's node for many seconds
    // before that drive is online.
    bool waitState(int state, int ms = 60000) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (plugin()->getCommuNode(0) && commu()->getCommuState() == state)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    // Back to a drive running its application, online.
    bool backOnline()
    {
        if (commu()->getCommuState() == CommuState_Online && !drive()->bootMode())
            return true;
        m_launcher->unplug(0);
        if (!waitState(CommuState_Unable))
            return false;
        drive()->setBootMode(false);
        m_launcher->plug(0);
        return waitState(CommuState_Online);
    }

    DialogAnswers dialogs;
    std::shared_ptr<SimBootLoader> boot;

private:
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;
    QPointer<UpdataFunc> m_func;
};
