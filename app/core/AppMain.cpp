#include "app/core/AppMain.h"

#include "app/core/AppPaths.h"
#include "app/core/ZKApplication.h"
#include "platform/crash/CrashHandler.h"
#include "platform/files/BackgroundSave.h"

#include <QApplication>
#include <QDebug>
#include <QList>
#include <QProcess>
#include <QStandardPaths>

#include <cstdint>

namespace {
// As the application's exit: the longest wait for a file save still under way.
constexpr int kLoopEndFileWaitMs = 10000;
} // namespace

void initAppResources()
{
    Q_INIT_RESOURCE(app);
    Q_INIT_RESOURCE(translations);
    Q_INIT_RESOURCE(darkstyle);
    Q_INIT_RESOURCE(lightstyle);
}

void registerAppMetaTypes()
{
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    // QList of a registered type also registers its conversion to a sequence.
    qRegisterMetaType<QList<uint8_t>>("QList<uint8_t>");
    qRegisterMetaType<QList<uint32_t>>("QList<uint32_t>");
}

int zkMain(int argc, char *argv[], const std::function<void()> &afterInit,
           const std::function<void(ZKTW::ZKApplication *)> &beforeInit)
{
    // A file size limit then fails the write that reaches it (a full disk to every save)
    // instead of ending the process.
    CrashHandler::ignoreFileSizeSignal();
    qDebug() << "运行在 " << int(sizeof(void *) * 8) << " 位程序上";
    qDebug() << "指针大小为 " << int(sizeof(void *)) << " 字节";

    // Nothing here draws with OpenGL; loading the GL stack at start-up costs time and
    // memory. Qt's own variable still decides when the user sets it.
    const bool glAsked = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (!glAsked)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    initAppResources();
    // Next to the executable; where that cannot be written (installed in another user's
    // folder), beside the settings, else in the user's own data folder.
    CrashHandler::instance()->setDumpPath(
        QStringLiteral("crashes"),
        {appRootPath() + QStringLiteral("/LocalSet/LocalSet/crashes"),
         QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/crashes")});
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/logo.ico")));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    registerAppMetaTypes();

    ZKTW::ZKApplication *zk = ZKTW::ZKApplication::instance();
    if (beforeInit)
        beforeInit(zk);
    zk->init();
    // X reads the choice with the first window and keeps it; programs started from
    // here (help viewer, the restarted instance) must not inherit it.
    if (!glAsked)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    if (afterInit)
        afterInit();

    const int result = QApplication::exec();
    if (result == kRestartExitCode) {
        // The new instance must find everything this one applied (the window layout
        // too, as on a normal exit), and free drives.
        zk->saveState();
        zk->releaseForNewProcess();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
        return 0;
    }
    // A loop left other than by the application's own exit (a quit from outside) ends the
    // drives and waits for the settings and file saves as that exit does: nothing deletes the
    // application later, and what is still being saved would be lost with the process.
    zk->releaseForNewProcess();
    if (!ZKfile::waitForBackgroundWork(kLoopEndFileWaitMs))
        qWarning() << "zkMain: a file save did not end in" << kLoopEndFileWaitMs << "ms";
    return result;
}
