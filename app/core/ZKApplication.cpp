#include "app/core/ZKApplication.h"

#include "app/docking/ActionManager.h"
#include "app/api/Dialogs.h"
#include "app/core/AppMessageHandler.h"
#include "app/core/AppPaths.h"
#include "app/api/AppTimer.h"
#include "app/api/IDeviceManager.h"
#include "app/docking/MainWindow.h"
#include "app/options/AppOptionFactory.h"
#include "app/options/OptionManager.h"
#include "app/api/IActionContext.h"
#include "app/core/SplashScreen.h"
#include "app/docking/SplitWindowStyle.h"
#include "app/core/SystemHooks.h"
#include "app/log/TextOutput.h"
#include "app/api/Theme.h"
#include "app/docking/ToolWindowManager.h"
#include "app/core/Translations.h"
#include "app/api/ZKAwesome.h"
#include "platform/files/BackgroundSave.h"
#include "platform/files/GuardedFile.h"
#include "platform/files/ProcessLife.h"
#include "platform/settings/IniGuard.h"
#include "platform/settings/IniSave.h"

#include <qtadvanceddocking/DockManager.h>

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QTime>
#include <QTranslator>

#include <memory>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ZKTW {

namespace {

ZKApplication *g_instance = nullptr;

// Longest the end of the application waits for files still being written.
constexpr int kExitFileWaitMs = 10000;
// Longest the end waits for the settings: one whole wait for another instance's lock, and the
// save after it.
constexpr int kExitSettingsWaitMs = SettingsWriter::LockWaitMs + 2000;

QMap<QString, QVariant> &processValues()
{
    static QMap<QString, QVariant> values;
    return values;
}

// Each start leaves "<settings file>.starting-<pid>" beside the settings until its window is
// shown, holding "<pid> <start time>" (the process's start time as ProcessLife gives it), so that
// a process that took the number of an ended start is not taken for that start. A marker
// "<settings file>.starting" holds the pid alone, as does one without a start time.
QString startMarkerPrefix(const QString &iniFile)
{
    return iniFile + QStringLiteral(".starting");
}

QByteArray startMarkerText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(ProcessLife::ownStartTime());
}

// Takes away the markers of starts whose process has ended before its window was shown: true
// when there was one. A marker of a process still running is another instance starting now.
bool takeFailedStartMarkers(const QString &iniFile)
{
    const QFileInfo prefix(startMarkerPrefix(iniFile));
    const QDir folder = prefix.absoluteDir();
    const QString legacy = prefix.fileName();
    bool failed = false;
    for (const QString &name : folder.entryList({legacy, legacy + QStringLiteral("-*")}, QDir::Files | QDir::Hidden)) {
        bool number = false;
        qint64 pid = 0;
        const QList<QByteArray> text = GuardedFile::read(folder.filePath(name), 64).bytes.simplified().split(' ');
        if (name == legacy) {
            pid = text.value(0).toLongLong(&number);
        } else {
            // Only "-<digits>": a name with more is a save of another start's marker in progress.
            pid = name.mid(legacy.size() + 1).toLongLong(&number);
            if (!number || QString::number(pid) != name.mid(legacy.size() + 1))
                continue;
        }
        bool timed = false;
        const qint64 started = text.size() > 1 && text.value(0).toLongLong() == pid ? text.value(1).toLongLong(&timed) : -1;
        if (number && pid != QCoreApplication::applicationPid() && ProcessLife::runs(pid, timed ? started : -1))
            continue;
        failed = true;
        QFile::remove(folder.filePath(name));
    }
    return failed;
}

} // namespace

ZKApplication::ZKApplication() : ZKapi::IApplication(nullptr)
{
}

ZKApplication *ZKApplication::instance()
{
    if (g_instance)
        return g_instance;
    g_instance = new ZKApplication();
    QThread::currentThread()->setObjectName(QStringLiteral("Main Thread"));
    qDebug() << "Current is release mode!";
    qInstallMessageHandler(appMessageHandler);
    qDebug() << "Message handler test";
    return g_instance;
}

ZKApplication::~ZKApplication()
{
    exit();
    // Still alive: the process-ending hook was replaced (tests) or failed.
    delete m_timer;
    m_timer = nullptr;
    delete m_mainWindow.data();
    delete m_dockManager.data();
    // Never shown: the event log was never placed into a dock.
    if (m_output && !m_output->parent())
        delete m_output.data();
    delete m_toolWindowManager;
    m_toolWindowManager = nullptr;
    delete m_optionManager;
    m_optionManager = nullptr;
    delete m_settings;
    m_settings = nullptr;
    for (QPointer<QTranslator> t : m_translators) {
        if (t) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    m_translators.clear();
    if (g_instance == this)
        g_instance = nullptr;
}

QMainWindow *ZKApplication::mainWindow() const
{
    return m_mainWindow.data();
}

QMap<QString, QVariant> &ZKApplication::globalValues()
{
    return processValues();
}

ZKapi::IActionManager *ZKApplication::actionManager() const
{
    return m_actionManager;
}

ZKapi::IOptionManager *ZKApplication::optionManager() const
{
    return m_optionManager;
}

ZKapi::IToolWindowManager *ZKApplication::toolWindowManager() const
{
    return m_toolWindowManager;
}

QWidget *ZKApplication::dockManager() const
{
    return m_dockManager.data();
}

QString ZKApplication::rootPath() const
{
    return appRootPath();
}

QString ZKApplication::applicationPath() const
{
    return QCoreApplication::applicationDirPath();
}

QString ZKApplication::resourcePath() const
{
    return rootPath() + QStringLiteral("/Resource");
}

QString ZKApplication::translationPath() const
{
    return rootPath() + QStringLiteral("/Resource") + QStringLiteral("/Translates");
}

QString ZKApplication::qssPath() const
{
    return rootPath() + QStringLiteral("/Resource") + QStringLiteral("/qss");
}

QString ZKApplication::pluginPath() const
{
    return rootPath() + QStringLiteral("/Resource") + QStringLiteral("/Plugins");
}

QString ZKApplication::localSetPath() const
{
    return rootPath() + QStringLiteral("/LocalSet") + QStringLiteral("/");
}

QString ZKApplication::appVersion() const
{
    // The newest entry of the version history, taken by the build.
    return QStringLiteral(ZK_APP_VERSION);
}

QString ZKApplication::versionTitle() const
{
    return QStringLiteral("%1 V%2").arg(appName(), appVersion());
}

QString ZKApplication::appFullName() const
{
    return QStringLiteral("%1-%2").arg(appName(), appVersion());
}

QString ZKApplication::settingsFilePath() const
{
    return localSetPath() + QStringLiteral("LocalSet/app.ini");
}

void ZKApplication::openSettings(const QString &iniFile)
{
    delete m_settings;
    m_settings = nullptr;
    // Nothing else makes the folder: the store writes no file before the first save.
    QDir().mkpath(QFileInfo(iniFile).absolutePath());
    IniGuard::Repair repaired;
    {
        // Another instance may be saving the file right now: nothing is put back or rewritten
        // under its save.
        const IniSave::Lock lock(iniFile);
        if (lock.held()) {
            for (const QString &note : IniSave::cleanUp(iniFile))
                noteStart("ZKApplication::openSettings", note);
        } else {
            qWarning().noquote() << "ZKApplication::openSettings: what saves left beside the settings is left in place:"
                                 << lock.why();
        }
        // Whatever the file holds, the start goes on: unreadable entries fall back to defaults.
        repaired = IniGuard::repair(iniFile);
    }
    for (const QString &note : repaired.notes)
        noteStart("ZKApplication::openSettings", note);
    QString file = iniFile;
    if (!repaired.usable) {
        // A folder only this user can enter, made under a fresh name (never a name another user
        // could have placed a link or a FIFO under in the shared temporary folder).
        m_fallbackSettingsDir.reset(new QTemporaryDir(QDir::temp().filePath(appName() + QStringLiteral("-XXXXXX"))));
        file = m_fallbackSettingsDir->isValid() ? m_fallbackSettingsDir->filePath(QStringLiteral("app.ini")) : QString();
        noteStart("ZKApplication::openSettings",
                  QStringLiteral("settings of this run are kept in %1 and are not saved")
                      .arg(file.isEmpty() ? QStringLiteral("memory only") : file));
        m_settingsUnsavedTold = true;
        m_settingsUnsavedAll = true;
    }
    m_settings = new SettingsStore(file);
    // Saved off the GUI thread: a lock another instance holds or a slow disk holds no window.
    m_settings->setChangeHandler([this] { m_settings->saveInBackground(); });
    m_settings->setSaveHandler([this](const IniSave::Result &r) { settingsSaveEnded(r); });
    if (!m_settingsUnsavedTold && !m_settings->fileWritable()) {
        noteStart("ZKApplication::openSettings",
                  QStringLiteral("%1 cannot be written: the settings of this run are not saved").arg(file));
        m_settingsUnsavedTold = true;
        m_settingsUnsavedAll = true;
    }
}

QString ZKApplication::settingsFile() const
{
    return m_settings ? m_settings->file() : QString();
}

void ZKApplication::noteStart(const char *where, const QString &note)
{
    qWarning().noquote() << where << note;
    m_startNotes.append(note);
}

void ZKApplication::noteSettingsReset(const QString &model, const QString &note)
{
    if (m_startNotesShown) {
        slot_addLogMsg(model, note, true);
        return;
    }
    // The caller has said it on stderr already; the notice and the event log follow the start.
    m_startNotes.append(note);
}

void ZKApplication::showStartNotes()
{
    m_startNotesShown = true;
    if (m_startNotes.isEmpty())
        return;
    for (const QString &note : qAsConst(m_startNotes))
        slot_addLogMsg(QStringLiteral("Settings"), note, true);
    if (!m_mainWindow)
        return;
    // Not modal: the window is usable at once, the notice stays until read.
    auto *box = new QMessageBox(QMessageBox::Information, tr("设置"),
                                tr("启动时以下设置已被重置（原内容保留在所列文件中）：\n%1")
                                    .arg(m_startNotes.join(QLatin1Char('\n'))),
                                QMessageBox::Ok, m_mainWindow);
    box->setObjectName(QStringLiteral("startNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    m_startNotice = box;
}

QWidget *ZKApplication::startNotice() const
{
    return m_startNotice.data();
}

bool ZKApplication::saveSettings()
{
    if (!m_settings)
        return true;
    // The outcome is told by settingsSaveEnded.
    return m_settings->save().ok;
}

void ZKApplication::settingsSaveEnded(const IniSave::Result &saved)
{
    if (!saved.ok) {
        tellSettingsUnsaved(saved.cause, saved.why, saved.reason);
        return;
    }
    // Saved: whatever was told is past, and the next loss is told again.
    m_settingsUnsaved.clear();
    m_settingsUnsavedReason.clear();
    m_settingsUnsavedTold = false;
    m_settingsUnsavedAll = false;
    m_settingsToldLost.clear();
}

QString ZKApplication::lostSettingsText(const QStringList &lost) const
{
    const int shown = 8;
    QStringList names = lost.mid(0, shown);
    QString text = names.join(QStringLiteral("、"));
    if (lost.size() > shown)
        text += tr("等 %1 项").arg(lost.size());
    return tr("未保存的设置：%1").arg(text);
}

void ZKApplication::tellSettingsUnsaved(const QString &cause, const QString &why, const QString &reason)
{
    // Once per cause in the log: a disk that stays full fails every save after a change. The
    // line gives the cause the user reads as well.
    if (cause != m_settingsUnsaved)
        qWarning().noquote() << "ZKApplication::saveSettings: the settings of this run could not be saved:" << why
                             << (reason.isEmpty() ? QString() : QStringLiteral("(%1)").arg(reason));
    m_settingsUnsaved = cause;
    m_settingsUnsavedReason = reason;
    if (m_settingsUnsavedTold)
        return;
    m_settingsUnsavedTold = true;
    const QStringList lost = m_settings->unsavedKeys();
    m_settingsToldLost = lost;
    // During the start nothing blocks: the start-up notice says it with the rest.
    if (!m_started) {
        m_startNotes.append(QStringLiteral("the settings of this run could not be saved: %1").arg(why));
        return;
    }
    QString text = GuardedFile::failureText(tr("本次运行的设置无法保存：%1").arg(m_settings->file()), reason);
    if (!lost.isEmpty())
        text += QLatin1Char('\n') + lostSettingsText(lost);
    slot_addLogMsg(QStringLiteral("Settings"), text, true);
    ZKapi::Dialogs::warning(m_mainWindow, tr("设置"), text);
}

void ZKApplication::tellSettingsLostAtExit()
{
    const QStringList lost = m_settings ? m_settings->unsavedKeys() : QStringList();
    if (lost.isEmpty())
        return;
    // Told already, these very changes and no more: the message said it all.
    bool toldAll = m_settingsUnsavedTold;
    for (const QString &key : lost)
        toldAll = toldAll && m_settingsToldLost.contains(key);
    // The start said that nothing of this run is saved.
    toldAll = toldAll || m_settingsUnsavedAll;
    const QString reason = m_settingsUnsavedReason.isEmpty() && m_settingsUnsaved.isEmpty()
                               ? tr("保存未在 %1 秒内完成").arg(kExitSettingsWaitMs / 1000)
                               : m_settingsUnsavedReason;
    qWarning().noquote() << "ZKApplication::exit: settings not saved at the end:" << lost.join(QStringLiteral(", "))
                         << (m_settingsUnsaved.isEmpty() ? QString() : QStringLiteral("(%1)").arg(m_settingsUnsaved))
                         << (reason.isEmpty() ? QString() : QStringLiteral("(%1)").arg(reason));
    if (toldAll)
        return;
    m_settingsUnsavedTold = true;
    m_settingsToldLost = lost;
    const QString text = GuardedFile::failureText(tr("本次运行的设置无法保存：%1").arg(m_settings->file()), reason) +
                         QLatin1Char('\n') + lostSettingsText(lost);
    slot_addLogMsg(QStringLiteral("Settings"), text, true);
    ZKapi::Dialogs::warning(m_mainWindow, tr("设置"), text);
}

void ZKApplication::loadTranslator(const QString &qmFile)
{
    auto *translator = new QTranslator(nullptr);
    m_lastTranslator = translator;
    m_translators.append(translator);
    translator->load(qmFile);
    QCoreApplication::installTranslator(translator);
}

void ZKApplication::installQtTranslator()
{
    QSettings *s = m_settings;
    const QString language = s ? s->value(QStringLiteral("General/Language")).toString() : QString();
    auto *translator = new QTranslator(nullptr);
    if (!loadQtCatalog(translator, catalogLanguage(language))) {
        delete translator;
        return;
    }
    m_translators.append(translator);
    QCoreApplication::installTranslator(translator);
}

namespace {

const char kGeometryKey[] = "app/geometry";
const char kStateKey[] = "app/state";

QString checksumKey(const char *key)
{
    return QLatin1String(key) + QStringLiteral("Checksum");
}

// Hex SHA-256 of saved window bytes, stored beside them.
QString windowChecksum(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The saved bytes under `key` when the checksum beside them matches, else empty (with a log
// line). Bytes without a checksum (saved before checksums were) are taken only when
// `withoutChecksum` says their reader can take any bytes.
QByteArray checkedWindowBytes(QSettings *s, const char *key, bool withoutChecksum, QString &note)
{
    const QString name = QLatin1String(key);
    const QByteArray bytes = s->value(name).toByteArray();
    if (bytes.isEmpty())
        return bytes;
    const QString sum = s->value(checksumKey(key)).toString();
    if (sum.isEmpty() && withoutChecksum)
        return bytes;
    if (sum == windowChecksum(bytes))
        return bytes;
    note = QStringLiteral("saved %1 dropped (%2), the default layout is used")
               .arg(name, sum.isEmpty() ? QStringLiteral("saved without a checksum")
                                        : QStringLiteral("checksum does not match"));
    return QByteArray();
}

// A window restored as saved on a larger screen (or where no screen is now) is brought within
// the available part of the screen it is on: its status bar and edges stay reachable.
void fitWindowToScreen(QWidget *window)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QSize frameExtra = frame.size() - window->size();
    const QSize size = window->size().boundedTo(available.size() - frameExtra).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size + frameExtra;
    const QPoint at(qBound(available.left(), frame.left(), qMax(available.left(), available.right() + 1 - outer.width())),
                    qBound(available.top(), frame.top(), qMax(available.top(), available.bottom() + 1 - outer.height())));
    if (at != frame.topLeft())
        window->move(at);
}

} // namespace

void ZKApplication::restoreState()
{
    if (!m_mainWindow || !m_settings)
        return;
    if (m_skipSavedWindowState) {
        // The last start ended early: whatever happened, the next close saves new bytes.
        noteStart("ZKApplication::restoreState",
                  QStringLiteral("the last start ended before its window was shown: saved window geometry and state"
                                 " skipped and removed"));
        for (const char *key : {kGeometryKey, kStateKey}) {
            m_settings->remove(QLatin1String(key));
            m_settings->remove(checksumKey(key));
        }
        m_settings->saveInBackground();
    }
    // Damaged state bytes can crash inside Qt's restore: only bytes this program saved are
    // restored. The geometry's reader checks its magic and reads fixed fields only, so a
    // geometry saved before checksums still comes back; an old state without one does not.
    QString note;
    const QByteArray geometry = checkedWindowBytes(m_settings, kGeometryKey, true, note);
    if (!note.isEmpty())
        noteStart("ZKApplication::restoreState", note);
    if (geometry.isEmpty() || !m_mainWindow->restoreGeometry(geometry)) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect r = screen->geometry();
            m_mainWindow->resize(int(r.width() * 0.8), int(r.height() * 0.8));
        }
    } else {
        fitWindowToScreen(m_mainWindow);
    }
    m_mainWindow->setDockCorners();
    note.clear();
    const QByteArray state = checkedWindowBytes(m_settings, kStateKey, false, note);
    if (!note.isEmpty())
        noteStart("ZKApplication::restoreState", note);
    if (!state.isEmpty() && !m_mainWindow->restoreState(state, 0))
        noteStart("ZKApplication::restoreState",
                  QStringLiteral("saved app/state not taken by the window (another version), the default layout is used"));
}

void ZKApplication::saveState()
{
    if (!m_mainWindow || !m_settings)
        return;
    const QByteArray geometry = m_mainWindow->saveGeometry();
    const QByteArray state = m_mainWindow->saveState(0);
    m_settings->setValue(QLatin1String(kGeometryKey), geometry);
    m_settings->setValue(checksumKey(kGeometryKey), windowChecksum(geometry));
    m_settings->setValue(QLatin1String(kStateKey), state);
    m_settings->setValue(checksumKey(kStateKey), windowChecksum(state));
    if (m_deviceManager)
        m_deviceManager->savePerspective();
}

QIcon ZKApplication::icon(const QString &name)
{
    QString theme = m_settings ? m_settings->value(QStringLiteral("App/Qss")).toString() : QString();
    if (theme.isEmpty())
        theme = QStringLiteral("Dark");
    else if (theme == QLatin1String("Normal"))
        theme = QStringLiteral("Light");
    if (!m_iconProvider)
        return QIcon();
    const QIcon source = m_iconProvider->icon(theme, name);
    return QIcon(source.pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off));
}

bool ZKApplication::confirmExit()
{
    if (m_exiting || !m_deviceManager)
        return true;
    return m_deviceManager->confirmExit();
}

void ZKApplication::exit()
{
    // The drives' stop phase serves events: a second window close met there leaves the end to
    // the exit that runs.
    if (m_releasingDevices)
        return;
    qDebug() << "ZKTW::ZKApplication::exit";
    m_exiting = true;
    if (m_timer)
        QMetaObject::invokeMethod(m_timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
    QApplication::closeAllWindows();
    releaseForNewProcess();
    // The process ends without unwinding: a file still being written would be lost (the
    // earlier file stays as it was).
    if (!ZKfile::waitForBackgroundWork(kExitFileWaitMs))
        qWarning() << "ZKApplication::exit: a file save did not end in" << kExitFileWaitMs << "ms";
    SystemHooks::endProcess(0);
}

void ZKApplication::releaseForNewProcess()
{
    // Close the drive links before another instance may look for the drives. The plug-in
    // stays reachable while it goes: its windows send their end sequences through it.
    if (m_deviceManager && !m_releasingDevices) {
        m_releasingDevices = true;
        delete m_deviceManager;
        m_deviceManager = nullptr;
        m_releasingDevices = false;
    }
    // Unsaved settings would be lost when the process ends: waited for a bounded time, and
    // what could not be saved is told.
    if (m_settings && !m_settings->waitSaved(kExitSettingsWaitMs))
        tellSettingsLostAtExit();
    // The process ends without unwinding: the run's private settings folder goes now.
    m_fallbackSettingsDir.reset();
}

QAction *ZKApplication::newAction(const QString &iconName, const QString &text, QObject *parent)
{
    return new QAction(icon(iconName), text, parent);
}

QMap<QString, QIcon> ZKApplication::oscilloscopeIcons()
{
    static const char *const kKeys[] = {
        "Oscillogram/Drag",   "Oscillogram/ChipSelection", "Oscillogram/VerScaling", "Oscillogram/HorScaling",
        "Oscillogram/NoPoint", "Oscillogram/VerAdapt",     "Oscillogram/HorAdapt",   "Oscillogram/DulAdapt",
        "Oscillogram/Cursor", "Oscillogram/Plus",          "Oscillogram/Minus",      "Oscillogram/Legend",
        "Oscillogram/FloatWindow"};
    QMap<QString, QIcon> icons;
    for (const char *key : kKeys)
        icons.insert(QString::fromLatin1(key), icon(QString::fromLatin1(key)));
    return icons;
}

int ZKApplication::userLevel() const
{
    return m_settings ? m_settings->value(QStringLiteral("ZKOption/UserLevel"), 1).toInt() : 1;
}

void ZKApplication::createActions()
{
    ZKapi::IActionContext *context = m_actionManager->getActionContext(this, QStringLiteral("App"));

    m_exitAction = newAction(QStringLiteral("Close"), tr("关闭软件"), m_mainWindow);
    context->regAction(m_exitAction, QStringLiteral("action/exit"), QStringLiteral("Ctrl+Q"), false);
    connect(m_exitAction, &QAction::triggered, this, [this] {
        if (confirmExit())
            deleteLater();
    });
    // The action sits in no visible menu or tool bar; on the window its shortcut fires.
    m_mainWindow->addAction(m_exitAction);

    m_fullScreenAction = newAction(QStringLiteral("FullScreenShrink"), tr("全屏"), m_mainWindow);
    m_fullScreenAction->setCheckable(true);
    context->regAction(m_fullScreenAction, QStringLiteral("action/FullScreen"), QStringLiteral("Ctrl+Shift+F11"),
                       false);
    connect(m_fullScreenAction, &QAction::toggled, m_mainWindow, &MainWindow::setFullScreen);
    // The button shows the window's state, also a state restored from the last run.
    m_fullScreenAction->setChecked(m_mainWindow->isFullScreen());
    connect(m_mainWindow, &MainWindow::fullScreenStateChanged, m_fullScreenAction, &QAction::setChecked);

    m_aboutAction = newAction(QStringLiteral("About"), tr("关于软件"), m_mainWindow);
    context->regAction(m_aboutAction, QStringLiteral("action/About"), QString(), false);
    connect(m_aboutAction, &QAction::triggered, m_mainWindow, &MainWindow::about);

    m_helpAction = newAction(QStringLiteral("help"), tr("帮助"), m_mainWindow);
    connect(m_helpAction, &QAction::triggered, m_mainWindow, &MainWindow::help);

    m_optionAction = newAction(QStringLiteral("Option"), tr("选项"), this);
    m_optionAction->setMenuRole(QAction::PreferencesRole);
    connect(m_optionAction, &QAction::triggered, m_optionManager, qOverload<>(&OptionManager::exec));

    connect(m_optionManager, &ZKapi::IOptionManager::applyOption, this, &ZKApplication::slot_applyOption);
    m_optionFactory = new AppOptionFactory(this, this);
    m_optionManager->addFactory(m_optionFactory);

    connect(this, &ZKapi::IApplication::key_escape, m_mainWindow, &ToolMainWindow::hideOutputWindow);
}

void ZKApplication::createMenus()
{
    m_mainWindow->createToolWindowMenu();
    m_viewMenu = m_actionManager->menu(QStringLiteral("menu/view"));
    m_toolsMenu = m_actionManager->menu(QStringLiteral("menu/tools"));
    m_helpMenu = m_actionManager->menu(QStringLiteral("menu/help"));
    m_viewMenu->addAction(m_fullScreenAction);
    m_viewMenu->addAction(m_optionAction);
    m_helpMenu->addAction(m_aboutAction);

    QToolBar *right = m_actionManager->insertToolBar(QStringLiteral("toolbar/General_Right"), tr("&助手"),
                                                     QStringLiteral(":/IApplication/icon/general.png"), QString());
    for (QAction *a : {m_optionAction, m_fullScreenAction, m_aboutAction, m_helpAction})
        right->addAction(a);
}

void ZKApplication::createOutputWindow()
{
    m_output = new TextOutput(this, true, nullptr);
    m_outputAction = m_toolWindowManager->addToolWindow(Qt::BottomDockWidgetArea, m_output,
                                                        QStringLiteral("EventLog"), tr("事件日志"), false, {}, {});
    m_toolWindowManager->setCloseIcon(icon(QStringLiteral("Close")));
    if (m_outputAction)
        m_outputAction->setIcon(icon(QStringLiteral("Log")));
}

void ZKApplication::loadDatabase()
{
}

IDeviceManager *ZKApplication::createDeviceManager()
{
    // Without a factory (tests of the frame alone) the application has no device plug-in.
    if (!m_deviceManager && m_deviceManagerFactory)
        m_deviceManager = m_deviceManagerFactory(this);
    return m_deviceManager;
}

void ZKApplication::slot_addLogMsg(const QString &model, const QString &log, bool error)
{
    if (!m_output)
        return;
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + model +
                         QStringLiteral(": ") + log + QLatin1Char('\n');
    m_output->fadeOlderLines(false);
    if (error) {
        m_output->appendMessage(line, QBrush(m_output->errorColor()));
        if (m_outputAction)
            m_outputAction->setChecked(true);
    } else {
        m_output->appendMessage(line);
    }
}

void ZKApplication::slot_applyOption(const QString &option)
{
    if (option != QLatin1String("option/app"))
        return;
    const struct
    {
        QAction *action;
        const char *icon;
    } rows[] = {{m_fullScreenAction, "FullScreenShrink"}, {m_exitAction, "Close"}, {m_optionAction, "Option"},
                {m_aboutAction, "About"},                 {m_helpAction, "help"},  {m_outputAction, "Log"}};
    for (const auto &row : rows)
        if (row.action)
            row.action->setIcon(icon(QString::fromLatin1(row.icon)));
    if (m_toolWindowManager)
        m_toolWindowManager->setCloseIcon(icon(QStringLiteral("Close")));
}

void ZKApplication::init()
{
    // 1. tick
    m_timer = new AppTimer(10);
    // 2. icons
    m_iconProvider = new ZKAwesome(this);
    // 3-4. settings (already open when a test pointed them elsewhere)
    if (!m_settings) {
        QDir().mkdir(localSetPath());
        openSettings(settingsFilePath());
    }
    // A start that ends before its window is shown leaves its marker behind. Another instance
    // starting at the same time has one too, of a process still running: not a failed start.
    const QString startMarker = m_settings->file().isEmpty()
                                    ? QString()
                                    : startMarkerPrefix(m_settings->file()) +
                                          QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    m_skipSavedWindowState = !startMarker.isEmpty() && takeFailedStartMarkers(m_settings->file());
    if (!startMarker.isEmpty())
        GuardedFile::saveWhole(startMarker, startMarkerText());
    // 5. translations: Qt's own texts first, then the application's, then the libraries'
    installQtTranslator();
    for (int type : {3, 2, 0, 1})
        loadTranslator(getQmFileUrl(type));
    // 6. main window
    m_mainWindow = new MainWindow(this, nullptr);
    // 7-8. docking
    ads::CDockManager::setConfigFlag(ads::CDockManager::OpaqueSplitterResize, true);
    ads::CDockManager::setConfigFlag(ads::CDockManager::XmlCompressionEnabled, false);
    ads::CDockManager::setConfigFlag(ads::CDockManager::FocusHighlighting, true);
    ads::CDockManager::setConfigFlag(ads::CDockManager::AllTabsHaveCloseButton, true);
    m_dockManager = new ads::CDockManager(nullptr);
    m_mainWindow->setCentralWidget(m_dockManager);
    // 9. splash
    std::shared_ptr<SplashScreen> splash;
    if (m_settings->value(QStringLiteral("App/SplashVisible"), false).toBool()) {
        splash = std::make_shared<SplashScreen>(QPixmap(QStringLiteral(":/startup.png")), versionTitle());
        splash->showProgress(0, QStringLiteral("Loading config..."));
        splash->show();
    }
    auto progress = [&splash](int percent, const char *message) {
        if (splash)
            splash->showProgress(percent, QString::fromLatin1(message));
    };
    // 10. style sheet
    progress(10, "Loading qss...");
    applyThemeStyleSheet(m_dockManager);
    // 11. window style and managers
    progress(20, "Loading manager...");
    m_mainWindow->setWindowStyle(new SplitWindowStyle(this, m_mainWindow));
    m_actionManager = new ActionManager(this);
    m_toolWindowManager = new ToolWindowManager(nullptr);
    m_optionManager = new OptionManager(nullptr);
    m_actionManager->attachApplication(this);
    m_toolWindowManager->attachApplication(this);
    m_optionManager->attachApplication(this);
    // 12. state, actions, menus, event log
    progress(30, "Loading state...");
    restoreState();
    createActions();
    createMenus();
    createOutputWindow();
    m_mainWindow->menuBar()->hide();
    // 13. database hook
    progress(40, "Loading read database...");
    QCoreApplication::processEvents();
    loadDatabase();
    // 14. device plug-in
    progress(50, "Loading project...");
    QCoreApplication::processEvents();
    createDeviceManager();
    // 15. splash done
    if (splash) {
        splash->showProgress(99, QStringLiteral("Loading window..."));
        m_mainWindow->raise();
        splash->setProgress(100);
    }
    // 16-18.
    QMetaObject::invokeMethod(this, "slot_addLogMsg", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("App")),
                              Q_ARG(QString, QStringLiteral("Finished loading")), Q_ARG(bool, false));
    m_mainWindow->setWindowTitle(versionTitle());
    m_mainWindow->show();
    // Once shown the window has its frame: that too must stay on the screen.
    fitWindowToScreen(m_mainWindow);
    m_mainWindow->raise();
    if (!startMarker.isEmpty())
        QFile::remove(startMarker);
    m_started = true;
    showStartNotes();
    // Finishing before the window is shown would make the splash wait for it to appear.
    if (splash) {
        splash->finish(m_mainWindow);
        splash.reset();
    }
    QMetaObject::invokeMethod(m_timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
}

} // namespace ZKTW
