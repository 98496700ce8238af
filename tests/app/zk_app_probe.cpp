// The application with a scripted first action, for process-level tests.
// Runs from a copy in a temporary root. Modes (first argument):
//   (none)      run; write "<root>/started-<pid>" once the window is up
//   --close     close the main window (user close road)
//   --restart   write a setting, then end the loop with the restart code
//   --crash     dereference null
//   --fatal     log a fatal message
//   --messages  log one message of each kind, then leave the loop with 0
#include "AppMain.h"
#include "AppPaths.h"
#include "ZKApplication.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    return zkMain(argc, argv, [mode] {
        QTimer::singleShot(0, [mode] {
            ZKTW::ZKApplication *app = ZKTW::ZKApplication::instance();
            if (mode.isEmpty()) {
                QFile marker(appRootPath() + QStringLiteral("/started-%1").arg(QCoreApplication::applicationPid()));
                marker.open(QIODevice::WriteOnly);
            } else if (mode == "--close") {
                app->mainWindow()->close();
            } else if (mode == "--restart") {
                app->settings()->setValue(QStringLiteral("Test/Applied"), 42);
                QCoreApplication::exit(kRestartExitCode);
            } else if (mode == "--crash") {
                volatile int *p = nullptr;
                *p = 1;
            } else if (mode == "--fatal") {
                qFatal("probe fatal");
            } else if (mode == "--messages") {
                qDebug("probe debug");
                qInfo("probe info");
                qWarning("probe warning");
                qCritical("probe critical");
                QCoreApplication::exit(0);
            }
        });
    });
}
