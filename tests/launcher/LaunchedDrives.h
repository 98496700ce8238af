#pragma once

// The whole application over the launcher's simulated drives, started in a theme, with every
// modal box answered by `dialogs`; for tests and screenshot programs that look at the main
// window with its project built. GUI thread; one per process at a time.

#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

struct LaunchedDrives
{
    std::unique_ptr<DialogAnswers> dialogs{new DialogAnswers};
    std::unique_ptr<SimLauncher> launcher;
    std::unique_ptr<AppRig> rig;

    // Starts the application in `theme`; `beforeInit` may seed more settings. Does not wait.
    void start(const SimLauncher::Options &options, const QString &theme = QStringLiteral("Normal"),
               const std::function<void(ZKTW::ZKApplication *)> &beforeInit = {})
    {
        launcher.reset(new SimLauncher(options));
        AppRig::Options o;
        o.beforeInit = [this, theme, beforeInit](ZKTW::ZKApplication *a) {
            a->settings()->setValue(QStringLiteral("App/Qss"), theme);
            if (beforeInit)
                beforeInit(a);
            launcher->install(a);
        };
        rig.reset(new AppRig(o));
    }

    // True once every drive of the options has its project node online, within `ms`.
    bool waitOnline(int ms = 20000) const
    {
        return QTest::qWaitFor(
            [this] {
                DeviceApplication *p = plugin();
                if (!p || p->getDeviceIndexList().size() != launcher->options().drives)
                    return false;
                for (int d : p->getDeviceIndexList())
                    if (!p->getCommuNode(d) || p->getCommuNode(d)->getCommuState() != CommuState_Online)
                        return false;
                return true;
            },
            ms);
    }

    ~LaunchedDrives()
    {
        rig.reset();
        launcher.reset();
        dialogs.reset();
    }

    ZKTW::ZKApplication *app() const { return rig ? rig->app() : nullptr; }
    DeviceApplication *plugin() const
    {
        return app() ? qobject_cast<DeviceApplication *>(app()->deviceManager()) : nullptr;
    }

    // Every window the function tree offers: the project's own, then each drive's.
    QList<CDockWidgetCell *> treeCells() const
    {
        QList<CDockWidgetCell *> out = plugin()->projectCells().values();
        for (int device : plugin()->getDeviceIndexList()) {
            FuncManager *fm = plugin()->getFuncManager(device);
            for (int id : fm->registrationOrder())
                out << fm->dockCells().value(id);
        }
        return out;
    }
};
