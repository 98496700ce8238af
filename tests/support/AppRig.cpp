#include "tests/support/AppRig.h"

#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/core/AppMain.h"
#include "app/core/SystemHooks.h"
#include "app/core/ZKApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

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
    delete m_app;
    SystemHooks::restoreDefaults();
}

namespace apprig {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

void setTheme(ZKTW::ZKApplication *app, const QString &theme)
{
    app->settings()->setValue("App/Qss", theme);
    applyThemeStyleSheet(app->dockManager());
    app->optionManager()->notifyApplyOption(QStringLiteral("option/app"));
    QTest::qWait(300);
}

} // namespace apprig
