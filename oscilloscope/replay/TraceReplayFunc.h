#pragma once

#include "device/functions/IFunction.h"

#include <QMap>
#include <QPointer>

class OscilloscopeModel;
class QAction;
class QDockWidget;
class QMainWindow;
class QToolBar;
class QToolButton;
class TraceFuncSetting;

// "波形回放": shows recordings (.zkosc) again on the replay oscilloscope model, with the
// display and channel settings they were saved with. One tool bar (settings dialog, channel
// setting dock, open a recording), the plot's own tool bar beside it, the plot in the middle
// and the channel setting tabs docked below. The replay model never acquires: what it shows
// comes only from the recordings opened here.
//
// Owns its window and the replay model it is given. Thread: GUI thread (the model's
// calculation runs on its own thread).
class TraceReplayFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    // Tool keys, in the order of the buttons.
    static const char *const SettingKey;
    static const char *const ChannelKey;
    static const char *const OpenKey;

    TraceReplayFunc(QObject *application, OscilloscopeModel *replayModel);
    ~TraceReplayFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    OscilloscopeModel *model() const { return m_model; }
    QMainWindow *window() const;
    QToolBar *toolBar() const { return m_toolBar; }
    QToolButton *toolButton(const QString &key) const { return m_buttons.value(key); }
    QDockWidget *channelDock() const { return m_channelDock; }
    TraceFuncSetting *settingDialog() const;

public slots:
    // Asks for a recording and shows it; a failure is shown in a warning box.
    void openDataFile();
    // Runs the settings dialog on the replay model.
    void showSetting();
    void restyle();

    void applyOption(QString option) override;
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override {}

private:
    QToolButton *addButton(const char *key, QAction *action);

    OscilloscopeModel *m_model;
    QPointer<QMainWindow> m_window;
    QToolBar *m_toolBar = nullptr;
    QMap<QString, QToolButton *> m_buttons;
    QAction *m_settingAction = nullptr;
    QAction *m_openAction = nullptr;
    QDockWidget *m_channelDock = nullptr;
    QPointer<TraceFuncSetting> m_setting;
};
