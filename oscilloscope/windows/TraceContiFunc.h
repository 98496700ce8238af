#pragma once

#include "device/functions/IFunction.h"
#include "device/functions/IProjectFunction.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>

class OscilloscopeModel;
class QAction;
class QDockWidget;
class QToolBar;
class QToolButton;
class TraceFuncSetting;

// The software oscilloscope's window: the real-time model's plot, play tool bar and channel
// trees, with the settings dialog, clear screen, saving of recordings and CSV exports, and
// saving and opening of projects. GUI thread.
class TraceContiFuncWin : public QMainWindow
{
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
};

// Catalogue function 0 "软件示波器" on the real-time oscilloscope model. It does no drive
// traffic of its own: acquisition and channel choice belong to the model. The device plug-in
// tells it when a project is built or closed. Every dialog and box goes through
// ZKapi::Dialogs. GUI thread; the modal dialogs run nested event loops.
class TraceContiFunc : public ZKTW::IFunction, public IProjectFunction
{
    Q_OBJECT
public:
    // Tool keys: each is the button's key in the map and the name of its icon.
    static const char *const KeySetting;
    static const char *const KeyChannelCheck;
    static const char *const KeyChannelSetting;
    static const char *const KeyClearScreen;
    static const char *const KeySaveWave;
    static const char *const KeySaveProject;
    static const char *const KeyOpenProject;

    // The model must outlive the function (the registration makes it the function's child).
    TraceContiFunc(QObject *app, OscilloscopeModel *model);
    ~TraceContiFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    QString buildProject() override;
    void clearProject() override;
    void resizeDocks(int axisNum) override;

    OscilloscopeModel *model() const { return m_model; }
    // Where projects are saved and opened: the resource folder's "TraceSolution".
    QString solutionPath() const { return m_solutionPath; }
    // Where recordings are saved: the resource folder's "Oscilloscope/Data".
    QString dataPath() const;
    QMainWindow *window() const;
    QToolBar *mainToolBar() const { return m_toolBar1; }
    QToolBar *fileToolBar() const { return m_toolBar2; }
    QToolButton *toolButton(const QString &key) const { return m_buttons.value(key); }
    QStringList toolKeys() const { return m_buttons.keys(); }
    QDockWidget *channelChoiceDock() const { return m_choiceDock; }
    QDockWidget *channelSettingDock() const { return m_settingDock; }
    TraceFuncSetting *settingDialog() const;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override { Q_UNUSED(commuState) }
    void slot_appTimeout(int ms) override { Q_UNUSED(ms) }

    void openSetting();
    // Asks for the format and the name, then saves in the background with the action off; the
    // outcome box follows once the file was committed or failed.
    void saveWave();
    void saveProject();
    void openProject();
    void restyle();

private:
    QToolButton *addButton(QToolBar *bar, const char *key, QAction *action);
    QWidget *mainWindow() const;
    void inform(const QString &text);
    void waveSaved(const QString &fileName, const QString &result);

    OscilloscopeModel *m_model;
    QString m_solutionPath;
    QPointer<TraceContiFuncWin> m_window;
    QToolBar *m_toolBar1 = nullptr;
    QToolBar *m_toolBar2 = nullptr;
    QMap<QString, QToolButton *> m_buttons;
    QDockWidget *m_choiceDock = nullptr;
    QDockWidget *m_settingDock = nullptr;
    QPointer<TraceFuncSetting> m_setting;
    QString m_savingWave; // the file this window's save writes, "" when none runs
};
