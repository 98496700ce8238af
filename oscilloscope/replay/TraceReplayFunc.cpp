/*
 * Builds a window around the plot and setting tabs of an oscilloscope model and fills it from data
 * files the user picks. The constructor assembles the window and registers three tool buttons by
 * key; restyle() later walks that map to set icons and style sheets. Opening a file goes from the
 * file dialog to the model's readDataFile(), whose returned text is shown as a warning unless
 * empty. The model's widgets sit inside the window, which makes the order of deletion matter.
 */
#include "oscilloscope/replay/TraceReplayFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "plot/LOscilloscope.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

const char *const TraceReplayFunc::SettingKey = "Trace/OscilloscopeSetting";
const char *const TraceReplayFunc::ChannelKey = "Trace/ChannelSetting";
const char *const TraceReplayFunc::OpenKey = "Trace/OpenFile";

TraceReplayFunc::TraceReplayFunc(QObject *application, OscilloscopeModel *replayModel)
    : ZKTW::IFunction(0, application), m_model(replayModel)
{
    leaveTick(); // its tick slot does nothing
    ZKapi::IApplication *a = this->application();
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("TraceReplayFuncWin"));
    LOscilloscope *plot = m_model->getOscilloscope();
    m_window->setCentralWidget(plot->getWidget());

    m_toolBar = new QToolBar(tr("波形回放"), m_window);
    m_toolBar->setObjectName(QStringLiteral("TraceReplayToolBar"));
    m_toolBar->setMovable(false);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolBar);
    // The plot's own tools (cursors, zoom, scaling) sit in this window's tool bar area.
    if (QToolBar *plotBar = plot->getToolBar())
        m_window->addToolBar(Qt::TopToolBarArea, plotBar);

    // The dialog's parent is the application's main window, not m_window, so it can be destroyed
    // from outside. The QPointer then turns null, which showSetting() checks and the destructor's
    // delete tolerates.
    m_setting = new TraceFuncSetting(m_model, a ? a->mainWindow() : nullptr);
    m_settingAction = new QAction(tr("示波器设置"), this);
    connect(m_settingAction, &QAction::triggered, this, &TraceReplayFunc::showSetting);
    addButton(SettingKey, m_settingAction);

    m_channelDock = new QDockWidget(tr("通道设置"), m_window);
    m_channelDock->setObjectName(QStringLiteral("TraceReplayChannelDock"));
    m_channelDock->setWidget(m_model->getSettingTabs());
    m_window->addDockWidget(Qt::BottomDockWidgetArea, m_channelDock);
    // The dock's own toggle action drives the button, so its checked state follows the dock even
    // when the user closes the dock by its title bar.
    QAction *dockToggle = m_channelDock->toggleViewAction();
    dockToggle->setToolTip(tr("通道设置"));
    addButton(ChannelKey, dockToggle);

    m_openAction = new QAction(tr("打开示波器数据文件"), this);
    connect(m_openAction, &QAction::triggered, this, &TraceReplayFunc::openDataFile);
    addButton(OpenKey, m_openAction);

    // Must come after the addButton() calls: restyle() reaches only buttons already in m_buttons.
    restyle();
}

TraceReplayFunc::~TraceReplayFunc()
{
    // The dialog was built on the model, so it goes before it.
    delete m_setting;
    // The model first: it waits for its calculation and lets go of the widgets it handed out,
    // which the window then deletes with itself.
    delete m_model;
    delete m_window;
}

QToolButton *TraceReplayFunc::addButton(const char *key, QAction *action)
{
    auto *button = new QToolButton(m_toolBar);
    // The key serves three times: as object name, as key in m_buttons and, in restyle(), as the
    // name under which the application is asked for the icon.
    button->setObjectName(QLatin1String(key));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->addWidget(button);
    m_buttons.insert(QLatin1String(key), button);
    return button;
}

QMainWindow *TraceReplayFunc::window() const
{
    return m_window.data();
}

TraceFuncSetting *TraceReplayFunc::settingDialog() const
{
    return m_setting.data();
}

S_FuncInfo TraceReplayFunc::info()
{
    return g_FuncInfoMap.value(FuncName_TraceReplay);
}

QPointer<QWidget> TraceReplayFunc::widget()
{
    return m_window.data();
}

void TraceReplayFunc::showSetting()
{
    if (!m_setting)
        return;
    // Runs before every showing, not once at construction, as the model's settings may have
    // changed since the last time, for instance by opening a file.
    m_setting->setupUI();
    ZKapi::Dialogs::exec(m_setting);
}

void TraceReplayFunc::openDataFile()
{
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    const QString fileName = ZKapi::Dialogs::getOpenFileName(
        parent, tr("打开示波器数据文件"),
        ZKapi::Dialogs::startPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)),
        tr("ZEVO示波器数据文件 (*.zkosc)"));
    // An empty name means the dialog was cancelled; the model is left as it is.
    if (fileName.isEmpty())
        return;
    const QString result = m_model->readDataFile(fileName);
    if (!result.isEmpty())
        ZKapi::Dialogs::warning(parent, tr("错误"), result);
}

void TraceReplayFunc::restyle()
{
    ZKapi::IApplication *a = application();
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QToolButton"), 12, 0);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        // Without an application there is no icon source, but the style sheet is still applied.
        // The icon is set on the action, from which the button takes it.
        if (a)
            it.value()->defaultAction()->setIcon(a->icon(it.key()));
        it.value()->setStyleSheet(sheet);
    }
    m_model->applyToolStyle();
}

void TraceReplayFunc::applyOption(QString option)
{
    // Other option names are ignored; this one restyles the buttons and the model's tools.
    if (option == QLatin1String("option/app"))
        restyle();
}
