#pragma once

#include "app/api/IApplication.h"
#include "app/log/TextOutput.h"
#include "platform/settings/SettingsStore.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

class ActionManager;
class AppOptionFactory;
class OptionManager;
class MainWindow;
class QMenu;
class QTemporaryDir;
class QTranslator;
class ToolWindowManager;

namespace ads {
class CDockManager;
}

namespace ZKTW {

class AppTimer;

// The one application object: settings, managers, tick, icons, main window.
class ZKApplication : public ZKapi::IApplication
{
    Q_OBJECT
public:
    static ZKApplication *instance();
    ~ZKApplication() override;

    QMainWindow *mainWindow() const override;
    QSettings *settings() const override { return m_settings; }
    QMap<QString, QVariant> &globalValues() override;
    QSettings *appSettings() const override { return m_settings; }
    ZKapi::IActionManager *actionManager() const override;
    ZKapi::IOptionManager *optionManager() const override;
    ZKapi::IToolWindowManager *toolWindowManager() const override;
    QWidget *dockManager() const override;
    QString rootPath() const override;
    QString applicationPath() const override;
    QString resourcePath() const override;
    QString translationPath() const override;
    QString qssPath() const override;
    QString pluginPath() const override;
    QString localSetPath() const override;
    QString appVersion() const override;
    QString appFullName() const override;
    QString appName() const override { return QStringLiteral("ZKKalvix"); }
    QString reservedText() const override { return QString(); }
    QStringList reservedTextList() const override { return QStringList(); }
    void loadTranslator(const QString &qmFile) override;
    void restoreState() override;
    void saveState() override;
    QIcon icon(const QString &name) override;
    void exit() override;
    bool confirmExit() override;
    QAction *newAction(const QString &iconName, const QString &text, QObject *parent) override;
    QMap<QString, QIcon> oscilloscopeIcons() override;
    ZKAwesome *iconProvider() const override { return m_iconProvider; }
    IDeviceManager *deviceManager() const override { return m_deviceManager; }
    AppTimer *appTimer() const override { return m_timer; }
    int userLevel() const override;
    void createActions() override;
    void createMenus() override;
    void createOutputWindow() override;
    void loadDatabase() override;
    IDeviceManager *createDeviceManager() override;
    void init() override;

    // Makes the device plug-in at the "Loading project..." step. The composition root installs
    // it before init; without one the application runs without a device plug-in.
    using DeviceManagerFactory = std::function<IDeviceManager *(ZKapi::IApplication *app)>;
    void setDeviceManagerFactory(DeviceManagerFactory factory) { m_deviceManagerFactory = std::move(factory); }
    // Name and version as the window title and the splash show them.
    QString versionTitle() const;
    // Opens the settings store at the given INI file (init uses the local settings folder),
    // after taking away what a save that did not end left there and what QSettings could not
    // read from it. The store keeps the settings in memory; only saveSettings writes the file.
    void openSettings(const QString &iniFile);
    // Settings file of this installation: <root>/LocalSet/LocalSet/app.ini.
    QString settingsFilePath() const;
    // The file the settings are saved to: openSettings' file, or this run's private one when
    // that cannot be used; empty when they are kept in memory only.
    QString settingsFile() const;
    // Deletes the device plug-in and flushes the settings: before the process
    // ends or hands over to a new instance. The run's fallback settings folder goes too.
    void releaseForNewProcess();
    // Writes the settings changed since the last save into the file, through a checked
    // temporary renamed over it, and waits for the outcome (up to the writer's lock wait). When
    // that fails the file stays as it was, the changes are written at the next save, and the
    // user is told (in the event log and a message) that this run's settings could not be saved,
    // why and which; told once until a save succeeds again. The saves after a change run by
    // themselves, from the event loop and off the GUI thread; the exit waits a bounded time for
    // them and tells what it could not save.
    bool saveSettings();
    // What the settings guard reset or moved at this start (one line each), for the event log
    // and the start-up notice.
    QStringList startNotes() const { return m_startNotes; }
    // The start-up notice naming what was reset, while it is shown.
    QWidget *startNotice() const;
    QTranslator *lastTranslator() const { return m_lastTranslator; }
    TextOutput *outputWindow() const { return m_output.data(); }
    QAction *outputAction() const { return m_outputAction; }
    QAction *exitAction() const { return m_exitAction; }
    QAction *fullScreenAction() const { return m_fullScreenAction; }
    QAction *optionAction() const { return m_optionAction; }

    void noteSettingsReset(const QString &model, const QString &note) override;

public slots:
    void slot_addLogMsg(const QString &model, const QString &log, bool error) override;
    void slot_applyOption(const QString &option);

private:
    ZKApplication();
    void installQtTranslator();
    // A settings-guard line: logged now, into the event log and the notice once the window is up.
    void noteStart(const char *where, const QString &note);
    void showStartNotes();
    void settingsSaveEnded(const IniSave::Result &saved);
    void tellSettingsUnsaved(const QString &cause, const QString &why, const QString &reason);
    void tellSettingsLostAtExit();
    QString lostSettingsText(const QStringList &lost) const;

    SettingsStore *m_settings = nullptr;
    // The private folder of this run's settings when the settings file cannot be used.
    std::unique_ptr<QTemporaryDir> m_fallbackSettingsDir;
    QPointer<MainWindow> m_mainWindow;
    QAction *m_outputAction = nullptr;
    QPointer<TextOutput> m_output;
    ToolWindowManager *m_toolWindowManager = nullptr;
    QPointer<ads::CDockManager> m_dockManager;
    ActionManager *m_actionManager = nullptr;
    OptionManager *m_optionManager = nullptr;
    AppOptionFactory *m_optionFactory = nullptr;
    QMenu *m_viewMenu = nullptr;
    QAction *m_fullScreenAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_optionAction = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_helpAction = nullptr;
    AppTimer *m_timer = nullptr;
    IDeviceManager *m_deviceManager = nullptr;
    DeviceManagerFactory m_deviceManagerFactory;
    ZKAwesome *m_iconProvider = nullptr;
    QTranslator *m_lastTranslator = nullptr;
    // Set by init when the last start ended before its window was shown.
    bool m_skipSavedWindowState = false;
    QStringList m_startNotes;
    QPointer<QWidget> m_startNotice;
    bool m_startNotesShown = false;
    // Why the last settings save failed (its cause, and in the user's words); empty when it did not.
    QString m_settingsUnsaved;
    QString m_settingsUnsavedReason;
    // The start told that no setting of this run is saved (until a save succeeds after all).
    bool m_settingsUnsavedAll = false;
    // The unsaved settings the user was told of.
    QStringList m_settingsToldLost;
    // The window was shown: from now on a settings failure is told in a message.
    bool m_started = false;
    // The user was told that this run's settings cannot be saved (since the last good save).
    bool m_settingsUnsavedTold = false;
    // Set once the exit routine runs: the close it triggers asks nothing.
    bool m_exiting = false;
    // While the device plug-in is being deleted (a nested exit must not delete it again).
    bool m_releasingDevices = false;
    QList<QPointer<QTranslator>> m_translators;
};

} // namespace ZKTW
