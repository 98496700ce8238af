#pragma once

// The application started in this test process, offscreen, on a settings file in a temporary
// folder, with the process-ending step replaced. Lives in the GUI thread; one per process.

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace ZKTW {
class ZKApplication;
}

class AppRig
{
public:
    struct Options
    {
        // Settings file, relative to the rig's temporary folder; absolute for runs that
        // share one file (a restart).
        QString settingsFile = QStringLiteral("app.ini");
        // Runs the whole start-up (init); off for tests of parts that need only the object.
        bool init = true;
        // Embedded resources registered first (pictures, style sheets, catalogs).
        bool resources = true;
        // Called with the exit code where the application would end the process.
        std::function<void(int)> endProcess = [](int) {};
        // Runs after the settings file is open and before init: seed keys here.
        std::function<void(ZKTW::ZKApplication *)> beforeInit;
    };

    AppRig();
    explicit AppRig(const Options &options);
    // Deletes the application (everything it built goes with it) and restores the hooks.
    ~AppRig();
    AppRig(const AppRig &) = delete;
    AppRig &operator=(const AppRig &) = delete;

    ZKTW::ZKApplication *app() const { return m_app; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    ZKTW::ZKApplication *m_app = nullptr;
};
