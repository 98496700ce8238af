#pragma once

// The whole application over simulated drives, with the device plug-in and the dialog answerer,
// for tests of the plug-in's parts. GUI thread; one per test process.

#include "app/core/ZKApplication.h"
#include "device/project/DeviceApplication.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <functional>
#include <memory>

class PluginRig
{
public:
    // beforeInit runs after the launcher is installed: seed settings there.
    explicit PluginRig(const SimLauncher::Options &options,
                       const std::function<void(ZKTW::ZKApplication *)> &beforeInit = nullptr)
        : dialogs(new DialogAnswers), launcher(new SimLauncher(options))
    {
        AppRig::Options rig;
        rig.beforeInit = [this, beforeInit](ZKTW::ZKApplication *a) {
            launcher->install(a);
            if (beforeInit)
                beforeInit(a);
        };
        m_rig.reset(new AppRig(rig));
    }
    // The application goes first, then the drives it used.
    ~PluginRig()
    {
        m_rig.reset();
        launcher.reset();
        dialogs.reset();
    }

    // Null once the application was closed.
    ZKTW::ZKApplication *app() const { return m_rig ? m_rig->app() : nullptr; }
    DeviceApplication *plugin() const
    {
        return m_rig ? qobject_cast<DeviceApplication *>(app()->deviceManager()) : nullptr;
    }
    // Ends the application alone, as an exit does; the drives stay.
    void closeApplication() { m_rig.reset(); }

    std::unique_ptr<DialogAnswers> dialogs;
    std::unique_ptr<SimLauncher> launcher;

private:
    std::unique_ptr<AppRig> m_rig;
};
