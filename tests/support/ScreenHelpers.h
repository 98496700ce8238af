#pragma once

// Shared by the programs that render windows to PNG files: waiting with the events running,
// and switching the application's theme the way the options page does. GUI thread.

#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <functional>

namespace screens {

// Runs the events until done() or ms have passed; what done() says at the end.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

inline void setTheme(ZKTW::ZKApplication *app, const QString &theme)
{
    app->settings()->setValue("App/Qss", theme);
    applyThemeStyleSheet(app->dockManager());
    app->optionManager()->notifyApplyOption(QStringLiteral("option/app"));
    QTest::qWait(300);
}

} // namespace screens
