#pragma once

// The motor parameter editor in the whole application over one simulated two-axis drive with
// its boot loader, on the fixture motor library (tests/data/MotorLib) copied into the
// application's resource folder; boxes and file dialogs are answered by DialogAnswers.
// Shared by the editor's test, its screenshots program and its benchmark. GUI thread.

#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/download/motor/MotorParamEditorFunc.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimHarness.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

class MotorEditorRig
{
public:
    // Starts the application (user level 4, theme as given); the drive is not plugged yet.
    explicit MotorEditorRig(const QString &theme = QStringLiteral("Normal"))
    {
        dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = 2;
        o.plugAtStart = false;
        o.scanIntervalMs = 20;
        launcher.reset(new SimLauncher(o));
        AppRig::Options options;
        options.beforeInit = [this, theme](ZKTW::ZKApplication *a) {
            a->settings()->setValue("ZKOption/UserLevel", 4);
            a->settings()->setValue("App/Qss", theme);
            launcher->install(a);
        };
        rig.reset(new AppRig(options));
        library = rig->app()->resourcePath() + QStringLiteral("/Database/MotorLib");
        boot = launcher->bootLoader(0);
    }

    ~MotorEditorRig()
    {
        func.clear();
        rig.reset();
        boot.reset();
        launcher.reset();
        QDir(library).removeRecursively();
    }

    // The fixture library in place, the drive online and the editor opened in its dock.
    bool start()
    {
        QDir(library).removeRecursively();
        if (!copyLibrary())
            return false;
        launcher->plug(0);
        if (!screens::waitFor([this] { return plugin()->getDeviceIndexList() == QList<int>{0}; }, 10000)
            || !waitState(CommuState_Online))
            return false;
        FuncManager *functions = plugin()->getFuncManager(0);
        CDockWidgetCell *cell = functions ? functions->dockCells().value(FuncName_MotorEncoder) : nullptr;
        if (!cell)
            return false;
        cell->action()->trigger();
        func = qobject_cast<MotorParamEditorFunc *>(functions->getIFunction(FuncName_MotorEncoder));
        return func && func->upgradeNode();
    }

    bool copyLibrary() const { return copyFolder(qEnvironmentVariable("ZK_TEST_DATA") + "/MotorLib", library); }

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(rig->app()->deviceManager()); }
    CommuNode *commu() const { return plugin()->getCommuNode(0).data(); }
    std::shared_ptr<SimDrive> drive() const { return launcher->drives().at(0); }
    UpgradeNode *up() const { return func->upgradeNode(); }

    bool waitState(int state, int ms = 15000) const
    {
        return screens::waitFor([this, state] { return commu() && commu()->getCommuState() == state; }, ms);
    }

    // Until no job runs and none has started for a while (an error starts a restart).
    bool settle(int ms = 40000) const
    {
        int idle = 0;
        return screens::waitFor(
            [this, &idle] {
                idle = up()->isRunning() || up()->isBusy() ? 0 : idle + 1;
                return idle >= 15;
            },
            ms);
    }

    std::unique_ptr<DialogAnswers> dialogs;
    std::unique_ptr<SimLauncher> launcher;
    std::unique_ptr<AppRig> rig;
    std::shared_ptr<SimBootLoader> boot;
    QPointer<MotorParamEditorFunc> func;
    QString library;

private:
    static bool copyFolder(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = to + QLatin1Char('/') + f.fileName();
            if (f.isDir() ? !copyFolder(f.absoluteFilePath(), target) : !QFile::copy(f.absoluteFilePath(), target))
                return false;
        }
        return true;
    }
};
