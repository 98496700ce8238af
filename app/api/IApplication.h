#pragma once

#include "app/api/IObject.h"

#include <QIcon>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAction;
class QMainWindow;
class QSettings;
class QWidget;
class ZKAwesome;

namespace ZKTW {
class AppTimer;
class IDeviceManager;
} // namespace ZKTW

namespace ZKapi {

class IActionManager;
class IOptionManager;
class IToolWindowManager;

// What every subsystem reaches through the application pointer.
// Lives in the GUI thread; instance() is null before the application exists and after it went.
class IApplication : public IObject
{
    Q_OBJECT
public:
    explicit IApplication(QObject *parent = nullptr);
    ~IApplication() override;

    // The running application, for helpers that have no pointer handed to them.
    static IApplication *instance();

    virtual QMainWindow *mainWindow() const = 0;
    virtual QSettings *settings() const = 0;
    virtual QMap<QString, QVariant> &globalValues() = 0;
    virtual QSettings *appSettings() const = 0;
    virtual IActionManager *actionManager() const = 0;
    virtual IOptionManager *optionManager() const = 0;
    virtual IToolWindowManager *toolWindowManager() const = 0;
    virtual QWidget *dockManager() const = 0;
    virtual QString rootPath() const = 0;
    virtual QString applicationPath() const = 0;
    virtual QString resourcePath() const = 0;
    virtual QString translationPath() const = 0;
    virtual QString qssPath() const = 0;
    virtual QString pluginPath() const = 0;
    virtual QString localSetPath() const = 0;
    virtual QString appVersion() const = 0;
    virtual QString appFullName() const = 0;
    virtual QString appName() const = 0;
    virtual QString reservedText() const = 0;
    virtual QStringList reservedTextList() const = 0;
    virtual void loadTranslator(const QString &qmFile) = 0;
    virtual void restoreState() = 0;
    virtual void saveState() = 0;
    virtual QIcon icon(const QString &name) = 0;
    virtual void exit() = 0;
    // Asked when the user ends the application (window close, exit action): false keeps it
    // open. Not asked again once the exit routine runs.
    virtual bool confirmExit() { return true; }
    virtual QAction *newAction(const QString &iconName, const QString &text, QObject *parent) = 0;
    virtual QMap<QString, QIcon> oscilloscopeIcons() = 0;
    virtual ZKAwesome *iconProvider() const = 0;
    virtual ZKTW::IDeviceManager *deviceManager() const = 0;
    virtual ZKTW::AppTimer *appTimer() const = 0;
    virtual int userLevel() const = 0;
    virtual void createActions() = 0;
    virtual void createMenus() = 0;
    virtual void createOutputWindow() = 0;
    virtual void loadDatabase() = 0;
    virtual ZKTW::IDeviceManager *createDeviceManager() = 0;
    virtual void init() = 0;
    // A settings file found unreadable and reset, the note naming where its copy is kept: said
    // in the start-up notice while the start runs, in the event log always.
    virtual void noteSettingsReset(const QString &model, const QString &note) { slot_addLogMsg(model, note, true); }

signals:
    void loaded();
    void aboutToQuit();
    void key_escape();
    void broadcast(const QString &module, const QString &id, const QVariant &param);
    void sessionListChanged();

public slots:
    virtual void slot_addLogMsg(const QString &model, const QString &log, bool error) = 0;
};

} // namespace ZKapi
