/*
 * Starts the application for a test: resources and the end-process hook first, then settings, the
 * caller's seeding and init.
 */
#include "tests/support/AppRig.h"

#include "app/core/AppMain.h"
#include "app/core/SystemHooks.h"
#include "app/core/ZKApplication.h"

#include <QDir>

AppRig::AppRig() : AppRig(Options()) {}

AppRig::AppRig(const Options &options)
{
    if (options.resources)
        initAppResources();
    SystemHooks::setEndProcess(options.endProcess);
    m_app = ZKTW::ZKApplication::instance();
    const QString &ini = options.settingsFile;
    m_app->openSettings(QDir::isAbsolutePath(ini) ? ini : m_dir.filePath(ini));
    if (options.beforeInit)
        options.beforeInit(m_app);
    if (options.init)
        m_app->init();
}

AppRig::~AppRig()
{
    // Deleted first, so that the test's end-process hook is still in place while the application
    // shuts down.
    delete m_app;
    SystemHooks::restoreDefaults();
}
