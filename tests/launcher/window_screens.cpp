// Renders every function window of the tree, opened one after the other as a user does, in the
// main window at 1366x768 with N simulated drives, to PNG files for a look by eye; then the
// main window per theme with 试运行 and 调谐 open beside the centre area, many tabs in one area
// and the plot windows per theme. Not a test: run it
// under a 1366x768 display, e.g.
//   xvfb-run -s "-screen 0 1366x768x24" build/tests-bin/window_screens DIR [DRIVES]
#include "app/core/ZKApplication.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/support/ScreenHelpers.h"

#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int drives = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 4) : 1;
    QDir().mkpath(out);
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
    SimLauncher::Options o;
    o.drives = drives;
    o.axes = 2;
    LaunchedDrives run;
    run.start(o);
    ZKTW::ZKApplication *app = run.app();
    DeviceApplication *plugin = run.plugin();
    auto *docks = qobject_cast<ads::CDockManager *>(app->dockManager());
    QMainWindow *window = app->mainWindow();
    // The whole screen, as a maximized window has it.
    window->setGeometry(window->screen()->availableGeometry());
    run.waitOnline(30000);
    QTest::qWait(1500);
    qInfo("window %dx%d, %d drives", window->width(), window->height(), int(plugin->getDeviceIndexList().size()));

    auto closeAll = [&] {
        for (ads::CDockAreaWidget *area : docks->openedDockAreas())
            area->closeArea();
    };
    auto shoot = [&](const QString &name) { window->grab().save(QStringLiteral("%1/%2.png").arg(out, name)); };

    // 1. Each window of the tree, opened alone with the drive information beside it where the
    //    window goes to the side, as the tree's button opens it.
    int n = 0;
    for (int device : plugin->getDeviceIndexList()) {
        if (device > 1)
            break;
        FuncManager *fm = plugin->getFuncManager(device);
        for (int id : fm->registrationOrder()) {
            CDockWidgetCell *cell = fm->dockCells().value(id);
            closeAll();
            if (cell->info().dockArea == FuncDock_Right)
                fm->dockCells().value(FuncName_DeviceInfo)->action()->trigger();
            cell->action()->trigger();
            QTest::qWait(400);
            shoot(QStringLiteral("d%1-%2-%3-%4").arg(drives).arg(++n, 2, 10, QLatin1Char('0')).arg(device).arg(id));
        }
    }
    for (int id : plugin->projectCells().keys()) {
        closeAll();
        plugin->projectCells().value(id)->action()->trigger();
        QTest::qWait(400);
        shoot(QStringLiteral("d%1-p%2").arg(drives).arg(id));
    }

    // 2. The tool bar and a layout of three areas' worth of windows per theme: the centre
    //    windows with 试运行 and 调谐 beside them.
    closeAll();
    FuncManager *fm = plugin->getFuncManager(0);
    for (int id : {FuncName_UserParam, FuncName_Watch, FuncName_MFC, FuncName_Trial, FuncName_Tunning})
        fm->dockCells().value(id)->action()->trigger();
    for (const QString theme : {"Normal", "Dark", "Light"}) {
        screens::setTheme(app, theme);
        QTest::qWait(500);
        shoot(QStringLiteral("d%1-layout-%2").arg(drives).arg(theme));
    }

    // 3. Many tabs in one area: every centre window of the first two drives, per theme.
    closeAll();
    for (int device : plugin->getDeviceIndexList()) {
        if (device > 1)
            break;
        FuncManager *f = plugin->getFuncManager(device);
        for (int id : f->registrationOrder())
            if (f->dockCells().value(id)->info().dockArea == FuncDock_Center)
                f->dockCells().value(id)->action()->trigger();
    }
    for (const QString theme : {"Normal", "Dark", "Light"}) {
        screens::setTheme(app, theme);
        QTest::qWait(500);
        shoot(QStringLiteral("d%1-tabs-%2").arg(drives).arg(theme));
    }

    // 4. The plot windows alone, per theme after a live switch.
    for (const QString theme : {"Light", "Dark", "Normal"}) {
        screens::setTheme(app, theme);
        for (int id : {FuncName_MFC, FuncName_Ripple}) {
            closeAll();
            fm->dockCells().value(id)->action()->trigger();
            QTest::qWait(500);
            shoot(QStringLiteral("d%1-plots-%2-%3").arg(drives).arg(id).arg(theme));
        }
    }
    return 0;
}
