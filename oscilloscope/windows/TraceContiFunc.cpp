/*
 * Puts the model's plot, tool bars and channel views into one main window, adds two tool bars of
 * its own and turns their buttons into calls on the model. The constructor fills the window and
 * the button map before restyle dresses them, and the destructor returns the borrowed widgets
 * before it deletes the window. Saving a wave takes two steps: saveWave starts it and notes the
 * file name, waveSaved ends it when the model reports that name. File calls on the model return an
 * error text, and an empty one means no error.
 */
#include "oscilloscope/windows/TraceContiFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/windows/SaveFormatDialog.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "plot/LOscilloscope.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>

const char *const TraceContiFunc::KeySetting = "Trace/OscilloscopeSetting";
const char *const TraceContiFunc::KeyChannelCheck = "Trace/ChannelCheck";
const char *const TraceContiFunc::KeyChannelSetting = "Trace/ChannelSetting";
const char *const TraceContiFunc::KeyClearScreen = "Trace/ClearScreen";
const char *const TraceContiFunc::KeySaveWave = "Trace/SaveWave";
const char *const TraceContiFunc::KeySaveProject = "Trace/SaveOscProject";
const char *const TraceContiFunc::KeyOpenProject = "Trace/SetSolution";

namespace {

const QString kRecordingFilter = QStringLiteral("ZEVO示波器文件 (*.zkosc)");
const QString kProjectFilter = QStringLiteral("ZEVO示波器配置文件 (*.zkoscpro)");
const QString kCsvFilter = QStringLiteral("(*.csv)");

QToolBar *makeToolBar(const QString &name)
{
    auto *bar = new QToolBar(name);
    bar->setObjectName(name);
    bar->setMovable(false);
    return bar;
}

} // namespace

TraceContiFunc::TraceContiFunc(QObject *app, OscilloscopeModel *model) : ZKTW::IFunction(0, app), m_model(model)
{
    leaveTick(); // its tick slot does nothing
    ZKapi::IApplication *a = application();
    m_solutionPath = (a ? a->resourcePath() : QString()) + QStringLiteral("/TraceSolution");
    if (!QDir(m_solutionPath).exists() && !QDir().mkpath(m_solutionPath))
        qDebug() << "TraceContiFunc: cannot create" << m_solutionPath;

    m_window = new TraceContiFuncWin;
    m_window->setObjectName(QStringLiteral("TraceContiFuncWin"));
    // A QMainWindow takes ownership of its central widget, and the bars and dock contents below
    // become its children too. The destructor has to undo this for each widget that belongs to the
    // model.
    m_window->setCentralWidget(m_model->getOscilloscope()->getWidget());
    m_toolBar1 = makeToolBar(QStringLiteral("TraceToolBar"));
    m_toolBar2 = makeToolBar(QStringLiteral("TraceFileToolBar"));
    for (QToolBar *bar : {m_toolBar1, m_toolBar2, m_model->getToolBar(), m_model->getDeviceToolBar()}) {
        bar->setMovable(false);
        m_window->addToolBar(Qt::TopToolBarArea, bar);
    }

    // The dialog's parent is the application's main window, not m_window, so it can be destroyed
    // before this function; the QPointer notices that.
    m_setting = new TraceFuncSetting(m_model, mainWindow());
    // Reloads the form when the model announces changed settings, so an open dialog does not go on
    // showing old values.
    connect(m_model, &OscilloscopeModel::reflashTraceSetting, m_setting.data(), &TraceFuncSetting::setupUI);
    auto *settingAction = new QAction(tr("设置"), this);
    connect(settingAction, &QAction::triggered, this, &TraceContiFunc::openSetting);
    addButton(m_toolBar1, KeySetting, settingAction);

    m_choiceDock = new QDockWidget(tr("通道选择"), m_window);
    m_choiceDock->setObjectName(QStringLiteral("TraceChannelChoiceDock"));
    m_choiceDock->setWidget(m_model->getChannelChoiceView());
    m_window->addDockWidget(Qt::LeftDockWidgetArea, m_choiceDock);
    m_settingDock = new QDockWidget(tr("通道设置"), m_window);
    m_settingDock->setObjectName(QStringLiteral("TraceChannelSettingDock"));
    m_settingDock->setWidget(m_model->getSettingTabs());
    m_window->addDockWidget(Qt::BottomDockWidgetArea, m_settingDock);
    // The dock's own toggle action shows and hides it and follows its visibility, so the button
    // stays right even when the user closes the dock by its title bar.
    QAction *choiceToggle = m_choiceDock->toggleViewAction();
    choiceToggle->setToolTip(tr("通道选择"));
    addButton(m_toolBar1, KeyChannelCheck, choiceToggle);
    QAction *settingToggle = m_settingDock->toggleViewAction();
    settingToggle->setToolTip(tr("通道设置"));
    addButton(m_toolBar1, KeyChannelSetting, settingToggle);

    // One row for each file button: its key, its text and what a click runs. A new row also needs
    // a key constant, as addButton files the button under it and restyle looks up the icon by it.
    const struct
    {
        const char *key;
        QString text;
        std::function<void()> run;
    } fileActions[] = {{KeyClearScreen, tr("清屏"), [this] { m_model->clearScreen(); }},
                       {KeySaveWave, tr("保存波形"), [this] { saveWave(); }},
                       {KeySaveProject, tr("保存配置"), [this] { saveProject(); }},
                       {KeyOpenProject, tr("打开配置方案"), [this] { openProject(); }}};
    for (const auto &row : fileActions) {
        auto *action = new QAction(row.text, this);
        connect(action, &QAction::triggered, this, row.run);
        addButton(m_toolBar2, row.key, action);
    }
    // The signal carries a file name because the model may report files this window did not ask
    // for; waveSaved sorts those out.
    connect(m_model, &OscilloscopeModel::dataFileWritten, this, &TraceContiFunc::waveSaved);

    // Comes last because it walks m_buttons; a button added later would stay without icon and
    // style until the next restyle.
    restyle();
}

TraceContiFunc::~TraceContiFunc()
{
    // The plot, the tool bars and the trees are the model's and live on with it.
    if (m_window) {
        // Taking the plot out of the window and clearing its parent keeps it from being deleted as
        // a child of m_window.
        if (QWidget *plot = m_window->takeCentralWidget())
            plot->setParent(nullptr);
        for (QToolBar *bar : {m_model->getToolBar(), m_model->getDeviceToolBar()}) {
            // A bar that has moved to another parent in the meantime is left where it is.
            if (bar && bar->parentWidget() == m_window) {
                m_window->removeToolBar(bar);
                bar->setParent(nullptr);
            }
        }
        for (QWidget *w : std::initializer_list<QWidget *>{m_model->getChannelChoiceView(), m_model->getSettingTabs()})
            if (w)
                w->setParent(nullptr);
    }
    // Both are QPointers: if the object was already destroyed elsewhere, the pointer is null and
    // the delete does nothing.
    delete m_window.data();
    delete m_setting.data();
}

// Adds a button that takes its text, icon and enabled state from the action, so saveWave can grey
// it out through the action alone. The bar takes ownership of the button; the map only refers to
// it.
QToolButton *TraceContiFunc::addButton(QToolBar *bar, const char *key, QAction *action)
{
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(key));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(button);
    m_buttons.insert(QString::fromLatin1(key), button);
    return button;
}

S_FuncInfo TraceContiFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Trace);
}

QPointer<QWidget> TraceContiFunc::widget()
{
    return m_window.data();
}

QMainWindow *TraceContiFunc::window() const
{
    return m_window.data();
}

TraceFuncSetting *TraceContiFunc::settingDialog() const
{
    return m_setting.data();
}

QString TraceContiFunc::dataPath() const
{
    ZKapi::IApplication *a = application();
    return (a ? a->resourcePath() : QString()) + QStringLiteral("/Oscilloscope/Data");
}

QWidget *TraceContiFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

void TraceContiFunc::inform(const QString &text)
{
    ZKapi::Dialogs::information(mainWindow(), QString(), text, QMessageBox::Ok);
}

QString TraceContiFunc::buildProject()
{
    return m_model->builtRealTimeProject();
}

void TraceContiFunc::clearProject()
{
    m_model->clearProject();
}

// Asks for a channel dock 15 pixels wider per axis on a base of 300: with 6 axes, 6 * 15 + 300 =
// 390. The settings dock gets a fixed height of 150. Qt treats both as wishes within the docks'
// size limits.
void TraceContiFunc::resizeDocks(int axisNum)
{
    if (!m_window)
        return;
    m_window->resizeDocks({m_choiceDock}, {axisNum * 15 + 300}, Qt::Horizontal);
    m_window->resizeDocks({m_settingDock}, {150}, Qt::Vertical);
}

void TraceContiFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        restyle();
}

// Sets the icons on the actions, from where the buttons pick them up. Without an application the
// old icons stay, while the style sheet is still applied.
void TraceContiFunc::restyle()
{
    ZKapi::IApplication *a = application();
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QToolButton"), 12, 0);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        if (a && it.value()->defaultAction())
            it.value()->defaultAction()->setIcon(a->icon(it.key()));
        it.value()->setStyleSheet(sheet);
    }
    m_model->applyToolStyle();
}

void TraceContiFunc::openSetting()
{
    if (!m_setting)
        return;
    // The dialog object is kept between openings, so edits that were closed without being applied
    // are overwritten here with the model's values.
    m_setting->setupUI();
    ZKapi::Dialogs::exec(m_setting);
}

// Refuses without a device set or with an empty receive buffer before it asks anything. Cancelling
// either dialog leaves everything unchanged; an error text from the model ends the save with a
// warning and leaves the action enabled.
void TraceContiFunc::saveWave()
{
    if (!m_model->hasDeviceSet()) {
        inform(tr("示波器工程未建立！"));
        return;
    }
    if (m_model->isReceiveEmpty()) {
        inform(tr("接收缓存为空！"));
        return;
    }
    SaveFormatDialog format;
    if (ZKapi::Dialogs::exec(&format) != QDialog::Accepted)
        return;
    QString result;
    QString name;
    if (!format.csvChosen()) {
        // The recordings' own folder, made on first use so the dialog starts there.
        QDir().mkpath(dataPath());
        name = ZKapi::Dialogs::getSaveFileName(mainWindow(), tr("保存示波器文件"),
                                               ZKapi::Dialogs::startPath(dataPath(), QStringLiteral("Trace.zkosc")),
                                               kRecordingFilter);
        if (name.isEmpty())
            return;
        result = m_model->writeDataFile(name);
    } else {
        // Without a desktop folder its path would be proposed as the file name ("Desktop.csv").
        const QString start = ZKapi::Dialogs::startPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                                        QStringLiteral("Trace.csv"));
        name = ZKapi::Dialogs::getSaveFileName(mainWindow(), tr("导出文件"), start, kCsvFilter);
        if (name.isEmpty())
            return;
        result = m_model->exportCsv(name);
    }
    if (!result.isEmpty()) {
        ZKapi::Dialogs::warning(mainWindow(), tr("错误"), result, QMessageBox::Ok);
        return;
    }
    // From here waveSaved accepts the report for this file. The report must therefore arrive after
    // the write call has returned; one sent from inside that call would find the name still empty
    // and be ignored.
    m_savingWave = name;
    // m_savingWave holds a single name, so the action stays off until waveSaved and a second save
    // cannot replace it.
    m_buttons.value(KeySaveWave)->defaultAction()->setEnabled(false);
}

void TraceContiFunc::waveSaved(const QString &fileName, const QString &result)
{
    // With no save running, or with another file's name, the report is not for this window and
    // must not enable the action.
    if (m_savingWave.isEmpty() || fileName != m_savingWave)
        return;
    // The state is reset before a box opens, because the box runs a nested event loop in which the
    // user's next save may already start.
    m_savingWave.clear();
    m_buttons.value(KeySaveWave)->defaultAction()->setEnabled(true);
    if (!result.isEmpty())
        ZKapi::Dialogs::warning(mainWindow(), tr("错误"), result, QMessageBox::Ok);
    else
        inform(tr("保存示波器文件成功！"));
}

void TraceContiFunc::saveProject()
{
    if (!m_model->hasDeviceSet()) {
        inform(tr("示波器工程未建立！"));
        return;
    }
    // The ready-made configurations' folder, made on first use, with a name to start from.
    QDir().mkpath(m_solutionPath);
    const QString name = ZKapi::Dialogs::getSaveFileName(
        mainWindow(), tr("保存示波器配置文件"), ZKapi::Dialogs::startPath(m_solutionPath, QStringLiteral("Trace.zkoscpro")),
        kProjectFilter);
    if (name.isEmpty())
        return;
    // Unlike a wave save, the outcome is taken straight from the return value, so the box follows
    // at once and the action is never disabled.
    const QString result = m_model->writeProjectFile(name);
    if (!result.isEmpty())
        ZKapi::Dialogs::warning(mainWindow(), tr("错误"), result, QMessageBox::Ok);
    else
        inform(tr("保存示波器配置文件成功！"));
}

// Needs no device set, unlike saving. A successful load shows no box; only an error text does.
void TraceContiFunc::openProject()
{
    const QString name =
        ZKapi::Dialogs::getOpenFileName(mainWindow(), tr("载入示波器配置文件"), m_solutionPath, kProjectFilter);
    if (name.isEmpty())
        return;
    const QString result = m_model->readProjectFile(name);
    if (!result.isEmpty())
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), result, QMessageBox::Ok);
}
