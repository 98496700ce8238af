#pragma once

#include "app/api/IApplication.h"

#include <QTemporaryDir>

#include <memory>

// The application as the device project sees it, without its windows: settings in a
// temporary INI file (the theme "App/Qss" and the user level "ZKOption/UserLevel" as the
// real application reads them); every manager and window is absent. GUI thread.
class TestApplication : public ZKapi::IApplication
{
    Q_OBJECT
public:
    TestApplication();
    ~TestApplication() override;

    void setTheme(const QString &theme);
    void setUserLevel(int level);

    QMainWindow *mainWindow() const override { return nullptr; }
    QSettings *settings() const override { return m_settings.get(); }
    QMap<QString, QVariant> &globalValues() override { return m_globals; }
    QSettings *appSettings() const override { return m_settings.get(); }
    ZKapi::IActionManager *actionManager() const override { return nullptr; }
    ZKapi::IOptionManager *optionManager() const override { return nullptr; }
    ZKapi::IToolWindowManager *toolWindowManager() const override { return nullptr; }
    QWidget *dockManager() const override { return nullptr; }
    QString rootPath() const override { return m_dir.path(); }
    QString applicationPath() const override { return m_dir.path(); }
    QString resourcePath() const override { return m_dir.path(); }
    QString translationPath() const override { return m_dir.path(); }
    QString qssPath() const override { return m_dir.path(); }
    QString pluginPath() const override { return m_dir.path(); }
    QString localSetPath() const override { return m_dir.path(); }
    QString appVersion() const override { return QStringLiteral("0"); }
    QString appFullName() const override { return QStringLiteral("test"); }
    QString appName() const override { return QStringLiteral("test"); }
    QString reservedText() const override { return QString(); }
    QStringList reservedTextList() const override { return {}; }
    void loadTranslator(const QString &) override {}
    void restoreState() override {}
    void saveState() override {}
    QIcon icon(const QString &) override { return QIcon(); }
    void exit() override {}
    QAction *newAction(const QString &iconName, const QString &text, QObject *parent) override;
    QMap<QString, QIcon> oscilloscopeIcons() override { return {}; }
    ZKAwesome *iconProvider() const override { return nullptr; }
    ZKTW::IDeviceManager *deviceManager() const override { return nullptr; }
    ZKTW::AppTimer *appTimer() const override { return tick; }
    int userLevel() const override;
    void createActions() override {}
    void createMenus() override {}
    void createOutputWindow() override {}
    void loadDatabase() override {}
    ZKTW::IDeviceManager *createDeviceManager() override { return nullptr; }
    void init() override {}

    // Recorded, then the event log line as the application's own default.
    void noteSettingsReset(const QString &model, const QString &note) override
    {
        resetNotes.append(note);
        ZKapi::IApplication::noteSettingsReset(model, note);
    }
    QStringList resetNotes;
    // None unless a test gives one; functions built after that connect to it.
    ZKTW::AppTimer *tick = nullptr;

public slots:
    void slot_addLogMsg(const QString &model, const QString &log, bool error) override;

public:
    // Lines sent to the event log: model, text, error flag.
    struct LogLine
    {
        QString model;
        QString text;
        bool error = false;
    };
    QList<LogLine> logLines;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    QMap<QString, QVariant> m_globals;
};
