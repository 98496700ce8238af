// Renders, per theme, the windows whose texts carry colours of their own: 参数编辑 after
// 读取全部轴 with its progress dialog, the scope while it records with its cursors on, 试运行,
// and the status bar with an axis in RUN; the application starts in the theme given and then
// switches live to the others. Not a test: run it under a 1366x768 display, e.g.
//   xvfb-run -s "-screen 0 1366x768x24" build/tests-bin/theme_screens DIR [Normal|Dark|Light]
#include "app/core/ZKApplication.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/launcher/ThemedShots.h"
#include "tests/support/ScreenHelpers.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString start = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Normal");
    QDir().mkpath(out);
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
    SimLauncher::Options o;
    o.drives = 2;
    o.axes = 2;
    LaunchedDrives run;
    run.start(o, start);
    if (!run.waitOnline(30000))
        return 1;
    QMainWindow *window = run.app()->mainWindow();
    window->resize(1366, 768);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    QTest::qWait(1000);
    themedshots::Scenes scenes(run);
    QStringList themes{start};
    for (const QString theme : {"Normal", "Dark", "Light"})
        if (theme != start)
            themes << theme;
    for (const QString &theme : qAsConst(themes)) {
        const QString tag = theme == start ? QStringLiteral("%1-started").arg(theme) : QStringLiteral("%1-live").arg(theme);
        if (theme != start)
            screens::setTheme(run.app(), theme);
        const auto save = [&](const QImage &image, const QString &what) {
            image.save(QStringLiteral("%1/%2-%3.png").arg(out, what, tag));
        };
        QImage dialog;
        save(scenes.readAllParameters(&dialog), QStringLiteral("params"));
        save(dialog, QStringLiteral("params-dialog"));
        save(scenes.recordWithCursors(), QStringLiteral("scope"));
        save(scenes.trialRun(), QStringLiteral("trial"));
        save(scenes.runningAxis(), QStringLiteral("run"));
        scenes.servoOff();
    }
    return 0;
}
