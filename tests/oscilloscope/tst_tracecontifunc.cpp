// The continuous trace window over a simulated drive: its tool bars, buttons and docks, and
// saving waves, CSV exports and projects through the real file layer with the file dialogs
// answered by the test; refused or damaged files change nothing.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/windows/SaveFormatDialog.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "plot/LOscilloscope.h"
#include "platform/files/GuardedFile.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/FullDisk.h"
#include "tests/support/DialogAnswers.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cerrno>

namespace Key = TraceChannelKey;

namespace {

// Hands out a distinct icon per name and keeps the names asked for.
class IconApp : public OscRigApp
{
public:
    // The hue comes from the name's hash, brought into 0 to 359 as fromHsv needs: a hash of 725
    // gives hue 5. The same name gives the same colour within a run.
    QIcon icon(const QString &name) override
    {
        asked << name;
        QPixmap p(16, 16);
        p.fill(QColor::fromHsv(int(qHash(name) % 360), 200, 200));
        return QIcon(p);
    }
    // Grows with every request, including those made while a window is built, so a test clears it
    // before the step it looks at.
    QStringList asked;
};

// What the test answers in the format dialog: turn it down, or choose one of the two formats. The
// test tables carry it as an int.
enum Answer { Reject, Recording, Csv };

} // namespace

// Each test and each data row gets a fresh model and a fresh window from init(), while the
// simulated drive and its application are set up once for all. A test brings the model as far as
// it needs: build() makes the project and ticks the channels, record() fills the rings. It then
// clicks the window's buttons with a local DialogAnswers in place, and compares boxes, file
// requests, files on disk and model state. The temporary folder is shared by all rows, so tests
// remove the files they are about to check.
class tst_TraceContiFunc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttons_data();
    void buttons();
    void layout();
    void dockToggles();
    void restyleIconsEveryButton();
    void resizeDocks();
    void formatDialog();
    void saveWave_data();
    void saveWave();
    void clearScreen();
    void projectSavesAndReopens();
    void openProjectRefused_data();
    void openProjectRefused();
    void saveProjectGuards_data();
    void saveProjectGuards();
    void settingButton();
    void modelOutlivesWindow();

private:
    void build();
    void record();
    // A copy: a change takes effect only when it is handed back through setTraceSetting.
    S_OscSetting setting() { return osc->getTraceSetting(); }

    // The static cast holds because initTestCase gives the rig an IconApp.
    IconApp *icons() const { return static_cast<IconApp *>(rig.app.get()); }

    QTemporaryDir dir;
    OscRigBase rig;
    // Borrowed from the rig, which owns the application; valid from initTestCase until the rig is
    // torn down.
    OscRigApp *app = nullptr;
    // Declared before the window that uses it, so that the window is destroyed first.
    std::unique_ptr<OscilloscopeModel> osc;
    std::unique_ptr<TraceContiFunc> func;
    // Listed in the order in which the channel map returns its keys, as the comparisons are by
    // whole list.
    const QList<quint32> values{Key::value(0, 0x10), Key::value(1, 0x12)};
    const QList<quint32> ios{Key::io(0, 1)};
};

void tst_TraceContiFunc::initTestCase()
{
    QVERIFY(rig.setUpRig(new IconApp));
    app = rig.app.get();
}

void tst_TraceContiFunc::cleanupTestCase()
{
    rig.tearDownRig();
}

void tst_TraceContiFunc::init()
{
    // Removed before the model is created, so that settings kept by an earlier test can't reach
    // this one.
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    osc.reset(new OscilloscopeModel(app, 0));
    func.reset(new TraceContiFunc(app, osc.get()));
}

// QtTest calls this after every row, also a failed one, so a test may return at any point without
// undoing its project.
void tst_TraceContiFunc::cleanup()
{
    // Stands ready to answer a box that clearing the project might bring up; a real one would
    // block the run.
    DialogAnswers answers;
    func->clearProject();
    // The window goes before the model it shows. Objects left to deleteLater are then removed
    // before the next init() starts.
    func.reset();
    osc.reset();
    rig::flushDeferredDeletes();
}

// Makes the project and ticks two value channels and one IO channel. A failed check in here
// returns only from this helper; the calling test goes on.
void tst_TraceContiFunc::build()
{
    S_OscSetting s = setting();
    s.maxPoints = 50000;
    osc->setTraceSetting(s);
    // An empty string means success; otherwise it holds the error text, which the comparison
    // prints.
    QCOMPARE(func->buildProject(), QString());
    for (quint32 k : values + ios)
        QVERIFY(oscrig::click(*osc, k, true));
}

void tst_TraceContiFunc::record()
{
    // Lives only for the recording, so a box shown here is not mixed with those the test collects
    // afterwards.
    DialogAnswers answers;
    QVERIFY(oscrig::recordFor(*osc, 600));
    QVERIFY(answers.shown().isEmpty());
}

void tst_TraceContiFunc::buttons_data()
{
    QTest::addColumn<QString>("key");
    // 1 stands for the window's main tool bar and 2 for its file tool bar; `position` counts from
    // 0 within that bar.
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("setting") << "Trace/OscilloscopeSetting" << 1 << 0 << "设置" << false;
    QTest::newRow("choice") << "Trace/ChannelCheck" << 1 << 1 << "通道选择" << true;
    QTest::newRow("channel setting") << "Trace/ChannelSetting" << 1 << 2 << "通道设置" << true;
    QTest::newRow("clear") << "Trace/ClearScreen" << 2 << 0 << "清屏" << false;
    QTest::newRow("save wave") << "Trace/SaveWave" << 2 << 1 << "保存波形" << false;
    QTest::newRow("save project") << "Trace/SaveOscProject" << 2 << 2 << "保存配置" << false;
    QTest::newRow("open project") << "Trace/SetSolution" << 2 << 3 << "打开配置方案" << false;
}

void tst_TraceContiFunc::buttons()
{
    QFETCH(QString, key);
    QFETCH(int, bar);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(bool, checkable);
    // Equal to the number of rows in buttons_data, so a new button fails here until it gets a row
    // of its own.
    QCOMPARE(func->toolKeys().size(), 7);
    QToolButton *button = func->toolButton(key);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(button->defaultAction()->isCheckable(), checkable);
    if (checkable)
        QCOMPARE(button->toolTip(), text);
    QToolBar *toolBar = bar == 1 ? func->mainToolBar() : func->fileToolBar();
    const QList<QAction *> actions = toolBar->actions();
    // Guards the at() below, which must not be given an index past the end.
    QVERIFY(position < actions.size());
    QCOMPARE(toolBar->widgetForAction(actions.at(position)), button);
}

// Checks how the window puts the model's widgets together: the plot in the centre, channel choice
// on the left, channel settings at the bottom and four tool bars on top.
void tst_TraceContiFunc::layout()
{
    QMainWindow *w = func->window();
    QVERIFY(w);
    QVERIFY(!w->parent());
    QCOMPARE(func->widget().data(), w);
    QCOMPARE(func->info().key, QStringLiteral("func/Trace"));
    QCOMPARE(func->info().name, QStringLiteral("软件示波器"));
    QCOMPARE(w->centralWidget(), osc->getOscilloscope()->getWidget());
    // The plot keeps its own tool bar inside.
    QVERIFY(osc->getOscilloscope()->getWidget()->isAncestorOf(osc->getOscilloscope()->getToolBar()));
    // The test saves nothing here, so the folder has to come from the window itself.
    QVERIFY(QDir(func->solutionPath()).exists());
    QCOMPARE(func->solutionPath(), app->resourcePath() + "/TraceSolution");

    // Four fixed tool bars in one row at the top: the window's two, then the model's two.
    w->resize(1600, 900);
    w->show();
    // Tool bar positions are only meaningful once the window is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QList<QToolBar *> bars{func->mainToolBar(), func->fileToolBar(), osc->getToolBar(), osc->getDeviceToolBar()};
    for (int i = 0; i < bars.size(); ++i) {
        QCOMPARE(w->toolBarArea(bars.at(i)), Qt::TopToolBarArea);
        QVERIFY(!bars.at(i)->isMovable());
        QCOMPARE(bars.at(i)->parentWidget(), w);
        // The first bar is the reference. An equal y puts the others in its row, and a growing x
        // proves the order from left to right.
        if (i > 0) {
            QCOMPARE(bars.at(i)->y(), bars.at(0)->y());
            QVERIFY(bars.at(i)->x() > bars.at(i - 1)->x());
        }
    }
    QCOMPARE(osc->getToolBar()->actions().size(), 2);

    QDockWidget *choice = func->channelChoiceDock();
    QDockWidget *settings = func->channelSettingDock();
    QCOMPARE(choice->windowTitle(), QStringLiteral("通道选择"));
    QCOMPARE(settings->windowTitle(), QStringLiteral("通道设置"));
    QCOMPARE(w->dockWidgetArea(choice), Qt::LeftDockWidgetArea);
    QCOMPARE(w->dockWidgetArea(settings), Qt::BottomDockWidgetArea);
    // The casts give both sides the same pointer type, which QCOMPARE asks for.
    QCOMPARE(choice->widget(), static_cast<QWidget *>(osc->getChannelChoiceView()));
    QCOMPARE(settings->widget(), static_cast<QWidget *>(osc->getSettingTabs()));
    auto *tabs = osc->getSettingTabs();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList{"跟踪配置", "数值通道配置", "IO通道配置"}));
    // The settings dialog edits this model.
    QVERIFY(func->settingDialog());
    QCOMPARE(func->settingDialog()->windowTitle(), QStringLiteral("示波器配置窗口"));
}

// The window must be on screen, because isVisible() is false for a dock whose window is hidden,
// whatever its button says.
void tst_TraceContiFunc::dockToggles()
{
    QMainWindow *w = func->window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    for (QDockWidget *dock : {func->channelChoiceDock(), func->channelSettingDock()}) {
        QToolButton *button = func->toolButton(dock == func->channelChoiceDock() ? "Trace/ChannelCheck"
                                                                                  : "Trace/ChannelSetting");
        QVERIFY(dock->isVisible());
        // The button has to agree with its dock before the first click. One click then hides and
        // unchecks, and the second brings the dock back.
        QVERIFY(button->isChecked());
        button->click();
        QVERIFY(!dock->isVisible());
        QVERIFY(!button->isChecked());
        button->click();
        QVERIFY(dock->isVisible());
    }
}

void tst_TraceContiFunc::restyleIconsEveryButton()
{
    // Building the window has already asked for icons; without clearing, those names would satisfy
    // the checks below.
    icons()->asked.clear();
    // The icons are blanked so that a non-null icon at the end can only have come from the
    // restyle.
    for (const QString &key : func->toolKeys())
        func->toolButton(key)->defaultAction()->setIcon(QIcon());
    // A change of some other option must not ask for a single icon; only the application's own
    // option restyles.
    func->applyOption(QStringLiteral("option/other"));
    QVERIFY(icons()->asked.isEmpty());
    func->applyOption(QStringLiteral("option/app"));
    for (const QString &key : func->toolKeys()) {
        QVERIFY2(icons()->asked.contains(key), qPrintable(key));
        QVERIFY2(!func->toolButton(key)->defaultAction()->icon().isNull(), qPrintable(key));
        QVERIFY(!func->toolButton(key)->styleSheet().isEmpty());
    }
    // The model's play buttons take their icons too.
    QVERIFY(icons()->asked.contains(QStringLiteral("Trace/Continuous")));
}

void tst_TraceContiFunc::resizeDocks()
{
    QMainWindow *w = func->window();
    w->resize(1600, 1000);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The left dock grows by 15 for each axis on a base of 300: two axes give 330, four give 360.
    // The bottom dock stays at 150. The sizes settle with the layout, hence the polling.
    for (int axes : {2, 4}) {
        func->resizeDocks(axes);
        QTRY_COMPARE(func->channelChoiceDock()->width(), axes * 15 + 300);
        QTRY_COMPARE(func->channelSettingDock()->height(), 150);
    }
}

// The recording format is preselected, so pressing OK at once saves a recording; saveWave relies
// on the same two choices.
void tst_TraceContiFunc::formatDialog()
{
    SaveFormatDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("选择保存格式"));
    QVERIFY(d.isModal());
    QCOMPARE(d.findChild<QLabel *>()->text(), QStringLiteral("请选择保存格式:"));
    QCOMPARE(d.recordingButton()->text(), QStringLiteral("zkosc 格式"));
    QCOMPARE(d.csvButton()->text(), QStringLiteral("csv 格式"));
    QVERIFY(d.recordingButton()->isChecked());
    QVERIFY(!d.csvChosen());
    QCOMPARE(d.okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(d.cancelButton()->text(), QStringLiteral("取消"));
    // Top to bottom: label, the two choices, the buttons.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.recordingButton()->y() < d.csvButton()->y());
    QVERIFY(d.csvButton()->y() < d.okButton()->y());
    // The dialog was only shown, never run modally: the radio button alone must change
    // csvChosen(), and OK alone must set the result.
    d.csvButton()->click();
    QVERIFY(d.csvChosen());
    d.okButton()->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void tst_TraceContiFunc::saveWave_data()
{
    QTest::addColumn<int>("stage");   // 0 no project, 1 built, 2 recorded
    QTest::addColumn<int>("format");  // Answer
    QTest::addColumn<QString>("name"); // relative to the temporary folder; "" cancels
    QTest::addColumn<QString>("shown");
    // The first two rows are refused before any dialog opens, so their format and name are never
    // used.
    QTest::newRow("no project") << 0 << int(Reject) << "" << ": 示波器工程未建立！";
    QTest::newRow("rings empty") << 1 << int(Reject) << "" << ": 接收缓存为空！";
    // Cancelling, in either dialog, shows no box at all.
    QTest::newRow("format cancelled") << 2 << int(Reject) << "" << "";
    QTest::newRow("recording cancelled") << 2 << int(Recording) << "" << "";
    QTest::newRow("csv cancelled") << 2 << int(Csv) << "" << "";
    QTest::newRow("recording") << 2 << int(Recording) << "w.zkosc" << ": 保存示波器文件成功！";
    QTest::newRow("csv") << 2 << int(Csv) << "w.csv" << ": 保存示波器文件成功！";
    // The system's own text for a missing folder, fetched at run time because its wording depends
    // on platform and language. The folder "missing" is never created.
    const QString missing = qt_error_string(ENOENT);
    QTest::newRow("recording fails") << 2 << int(Recording) << "missing/w.zkosc"
                                     << QStringLiteral("错误: 示波器文件保存失败！（%1）").arg(missing);
    QTest::newRow("csv fails") << 2 << int(Csv) << "missing/w.csv" << QStringLiteral("错误: CSV文件保存失败！（%1）").arg(missing);
    // "full:": an earlier file is there and the disk takes no byte more.
    QTest::newRow("recording on a full disk") << 2 << int(Recording) << "full:w.zkosc"
                                              << "错误: 示波器文件保存失败！（磁盘空间不足）";
    QTest::newRow("csv on a full disk") << 2 << int(Csv) << "full:w.csv" << "错误: CSV文件保存失败！（磁盘空间不足）";
}

// One body serves all rows, with expectations worked out from the columns. For stage 2, Csv and
// "w.csv" it expects one format dialog, one file dialog, a save on the worker and a file on disk;
// for stage 1 it expects only the message about the empty buffer.
void tst_TraceContiFunc::saveWave()
{
    QFETCH(int, stage);
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The stages build on each other: 2 does both steps, 1 only makes the project, 0 does neither.
    if (stage >= 1)
        build();
    if (stage >= 2)
        record();
    const bool full = name.startsWith("full:");
    // Cuts off the marker: "full:w.csv" becomes "w.csv" in the temporary folder. An empty name
    // stays an empty path, which the file dialog returns as a cancel.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name.mid(full ? 5 : 0));
    // An earlier row may have left a file of the same name, which would make the check for
    // existence pass wrongly.
    QFile::remove(path);
    const QByteArray earlier("the earlier file");
    FullDisk disk(FullDisk::SizeCap);
    if (full) {
        // Has to be written before the disk is filled, as afterwards no byte more fits.
        QCOMPARE(GuardedFile::saveWhole(path, earlier), GuardedFile::Status::Ok);
        disk.fill();
    }
    DialogAnswers answers;
    answers.onExec = [format](QDialog *d) {
        auto *f = qobject_cast<SaveFormatDialog *>(d);
        // Any dialog other than the format dialog is turned down as well.
        if (!f || format == Reject)
            return int(QDialog::Rejected);
        (format == Csv ? f->csvButton() : f->recordingButton())->click();
        f->okButton()->click();
        return d->result();
    };
    answers.fileReplies << path;
    QAction *action = func->toolButton(QStringLiteral("Trace/SaveWave"))->defaultAction();
    func->toolButton(QStringLiteral("Trace/SaveWave"))->click();

    // A chosen name starts the save on a worker: the action is off and no box is up until the
    // file was committed or failed.
    const bool started = stage == 2 && format != Reject && !path.isEmpty();
    // Rows that are refused or cancelled must leave the action enabled, since no save is there to
    // turn it on again.
    QCOMPARE(action->isEnabled(), !started);
    QCOMPARE(osc->dataFileSaving(), started);
    if (started)
        QVERIFY(answers.shown().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answers.shown(), shown.isEmpty() ? QStringList() : QStringList{shown}, 60000);
    // Released only after the outcome is in, because the worker writes while the test waits;
    // releasing sooner would let the save succeed.
    disk.release();
    QVERIFY(action->isEnabled());
    // A failed save warns and a finished one informs. A project that can't be opened is reported
    // as critical instead, see openProjectRefused.
    if (!answers.messages.isEmpty())
        QCOMPARE(answers.messages.first().icon,
                 shown.startsWith("错误") ? QMessageBox::Warning : QMessageBox::Information);
    // The failed save must leave the earlier file byte for byte; the second argument limits the
    // read to 1 MiB.
    if (full)
        QCOMPARE(GuardedFile::read(path, 1 << 20).bytes, earlier);
    // The format dialog opens only with samples recorded, and the file dialog only after a format
    // was accepted.
    QCOMPARE(answers.execs, stage == 2 ? 1 : 0);
    QCOMPARE(answers.files.size(), stage == 2 && format != Reject ? 1 : 0);
    if (!answers.files.isEmpty()) {
        const ZKapi::Dialogs::FileRequest &r = answers.files.first();
        QCOMPARE(r.kind, ZKapi::Dialogs::FileKind::Save);
        if (format == Recording) {
            QCOMPARE(r.caption, QStringLiteral("保存示波器文件"));
            QCOMPARE(r.dir, app->resourcePath() + "/Oscilloscope/Data/Trace.zkosc");
            QCOMPARE(r.filter, QStringLiteral("ZEVO示波器文件 (*.zkosc)"));
        } else {
            QCOMPARE(r.caption, QStringLiteral("导出文件"));
            // A file name in a folder that is there: the desktop when there is one.
            const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
            QCOMPARE(QFileInfo(r.dir).fileName(), QStringLiteral("Trace.csv"));
            QVERIFY2(QFileInfo(QFileInfo(r.dir).path()).isDir(), qPrintable(r.dir));
            if (QFileInfo(desktop).isDir())
                QCOMPARE(r.dir, desktop + "/Trace.csv");
            QCOMPARE(r.filter, QStringLiteral("(*.csv)"));
        }
    }
    const bool saved = shown.endsWith("成功！");
    // On a full disk the file exists although nothing was saved: it is the earlier one. In the
    // missing folder there must be none.
    QCOMPARE(!path.isEmpty() && QFile::exists(path), saved || full);
    if (saved && format == Recording) {
        // What the window saved reads back with every ring as recorded.
        S_OscProject back;
        QVERIFY(readOscProjectFile(path, back, true));
        QCOMPARE(back.deviceSets.value(0).valueChannels.keys(), osc->getDeviceSetMap().value(0).valueChannels.keys());
        const S_OscReceive *live = osc->getDeviceReceive(0);
        // All 16 value rings and 16 IO rings are compared, including those without a ticked
        // channel.
        for (int k = 0; k < 16; ++k) {
            QCOMPARE(back.receives.value(0)->valueRings.at(k)->count(), live->valueRings.at(k)->count());
            QCOMPARE(back.receives.value(0)->ioRings.at(k)->count(), live->ioRings.at(k)->count());
        }
    }
    if (saved && format == Csv) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.first().startsWith("TimeStamp,Axis0-0x10|"));
        // One header line, one line per sample, and the empty piece that split() gives after the
        // final line break: 100 samples make 102.
        QCOMPARE(lines.size(), osc->getDeviceReceive(0)->valueRings.at(0)->count() + 2);
    }
}

// Clearing drops the samples but keeps the project: the ticked channels stay and no box asks or
// reports.
void tst_TraceContiFunc::clearScreen()
{
    build();
    record();
    DialogAnswers answers;
    func->toolButton(QStringLiteral("Trace/ClearScreen"))->click();
    QVERIFY(osc->isReceiveEmpty());
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(), values);
    QVERIFY(answers.shown().isEmpty());
}

void tst_TraceContiFunc::projectSavesAndReopens()
{
    build();
    S_OscSetting s = setting();
    // 120 goes into the file; the model is set to 300 before reopening, so finding 120 again shows
    // that the file was applied.
    s.refreshMs = 120;
    s.coordMode = 2;
    osc->setTraceSetting(s);
    const QString path = dir.filePath(QStringLiteral("p.zkoscpro"));
    QFile::remove(path);
    DialogAnswers answers;
    answers.fileReplies << path;
    func->toolButton(QStringLiteral("Trace/SaveOscProject"))->click();
    QCOMPARE(answers.shown(), QStringList{": 保存示波器配置文件成功！"});
    QCOMPARE(answers.files.size(), 1);
    QCOMPARE(answers.files.first().kind, ZKapi::Dialogs::FileKind::Save);
    QCOMPARE(answers.files.first().caption, QStringLiteral("保存示波器配置文件"));
    QCOMPARE(answers.files.first().dir, func->solutionPath());
    QCOMPARE(answers.files.first().filter, QStringLiteral("ZEVO示波器配置文件 (*.zkoscpro)"));
    QVERIFY(QFile::exists(path));

    // Change channels and setting, then open the project again: the file's come back, and
    // the settings dialog shows them without being reopened by hand.
    QVERIFY(oscrig::click(*osc, values.at(0), false));
    // One channel is taken out and another put in, so opening the project has to tick the first
    // again and untick the second.
    QVERIFY(oscrig::click(*osc, Key::value(1, 0x13), true));
    s.refreshMs = 300;
    osc->setTraceSetting(s);
    // Fills the dialog from the current setting, 300 at this point. The 120 found in it at the end
    // must therefore come from opening the project.
    func->settingDialog()->setupUI();
    answers.messages.clear();
    // Emptied so that first() below is the request to open and not the earlier one to save.
    answers.files.clear();
    answers.fileReplies << path;
    func->toolButton(QStringLiteral("Trace/SetSolution"))->click();
    QVERIFY(answers.shown().isEmpty());
    QCOMPARE(answers.files.size(), 1);
    QCOMPARE(answers.files.first().kind, ZKapi::Dialogs::FileKind::Open);
    QCOMPARE(answers.files.first().caption, QStringLiteral("载入示波器配置文件"));
    QCOMPARE(answers.files.first().dir, func->solutionPath());
    QCOMPARE(answers.files.first().filter, QStringLiteral("ZEVO示波器配置文件 (*.zkoscpro)"));
    QCOMPARE(setting().refreshMs, 120);
    QCOMPARE(setting().coordMode, 2);
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(), values);
    QCOMPARE(oscrig::checkState(*osc, values.at(0)), int(Qt::Checked));
    QCOMPARE(oscrig::checkState(*osc, Key::value(1, 0x13)), int(Qt::Unchecked));
    QCOMPARE(func->settingDialog()->findChild<QSpinBox *>("spinBox_reflashTime")->value(), 120);
}

void tst_TraceContiFunc::openProjectRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cancelled") << "cancel" << "";
    QTest::newRow("missing") << "missing" << "错误: 示波器工程文件读取失败！";
    QTest::newRow("truncated") << "truncated" << "错误: 示波器工程文件读取失败！";
    QTest::newRow("bad channel count") << "channels" << "错误: 示波器工程文件读取失败！";
    // This row uses a good file, so the running recording is the only thing that can refuse it.
    QTest::newRow("running") << "running" << "错误: 示波器正在运行，不可配置！";
}

// The good file differs from the model in both channels and refresh period: 777 in the file, 50 in
// the model. If a refused file were applied even in part, one of the comparisons at the end would
// show it.
void tst_TraceContiFunc::openProjectRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    build();
    // A good project of other channels and setting, written by the model.
    QVERIFY(oscrig::click(*osc, values.at(0), false));
    S_OscSetting s = setting();
    s.refreshMs = 777;
    osc->setTraceSetting(s);
    const QString good = dir.filePath(QStringLiteral("good.zkoscpro"));
    // An empty string means that the file was written.
    QCOMPARE(osc->writeProjectFile(good), QString());
    QVERIFY(oscrig::click(*osc, values.at(0), true));
    s.refreshMs = 50;
    osc->setTraceSetting(s);

    QString path = dir.filePath(QStringLiteral("bad.zkoscpro"));
    // The rows share the folder. The "missing" row needs this path to be absent, whatever an
    // earlier row wrote there.
    QFile::remove(path);
    QFile in(good);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    if (kind == "truncated" || kind == "channels") {
        if (kind == "truncated") {
            // Only the end is lost; the start of the file still looks like a good project.
            bytes.chop(7);
        } else {
            // A whole file whose trace setting asks for more slots than a drive has.
            S_OscProject p;
            QVERIFY(readOscProjectFile(good, p, false));
            // One more than the 16 slots of a drive. The project is encoded again after the
            // change, so the file is complete and only this count is out of range.
            p.deviceSets[0].traceSetting.TrcChNum = 17;
            bytes = encodeOscProject(p, false);
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    } else if (kind == "running") {
        path = good;
    }
    if (kind == "running") {
        // Takes the boxes that starting might show, so they don't count among those of the refused
        // open.
        DialogAnswers quiet;
        osc->contiAction()->trigger();
        QCOMPARE(setting().state, 1);
    }
    // Noted after the start, since the running row has state 1 by then and must still have it
    // after the refusal.
    const QMap<int, S_OscDeviceSet> before = osc->getDeviceSetMap();
    const S_OscSetting settingBefore = setting();
    DialogAnswers answers;
    answers.fileReplies << (kind == "cancel" ? QString() : path);
    func->toolButton(QStringLiteral("Trace/SetSolution"))->click();
    QCOMPARE(answers.shown(), shown.isEmpty() ? QStringList() : QStringList{shown});
    if (!shown.isEmpty())
        QCOMPARE(answers.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(setting().refreshMs, settingBefore.refreshMs);
    QCOMPARE(setting().state, settingBefore.state);
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(), before.value(0).valueChannels.keys());
    QCOMPARE(osc->getDeviceSetMap().value(0).traceSetting.TrcChNum, before.value(0).traceSetting.TrcChNum);
    // The good file lacks this channel, so its tick would be gone had the file been applied.
    QCOMPARE(oscrig::checkState(*osc, values.at(0)), int(Qt::Checked));
    // The recording is stopped and left to settle here, so that cleanup() doesn't clear a project
    // that is still running.
    if (kind == "running") {
        DialogAnswers quiet;
        osc->contiAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!osc->contiAction()->isChecked(), 3000);
        oscrig::settle(*osc);
    }
}

void tst_TraceContiFunc::saveProjectGuards_data()
{
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // A reply is on offer, but without a project the file dialog must not even open.
    QTest::newRow("no project") << false << "p.zkoscpro" << ": 示波器工程未建立！";
    QTest::newRow("cancelled") << true << "" << "";
    QTest::newRow("cannot create") << true << "missing/p.zkoscpro"
                                   << QStringLiteral("错误: 示波器工程保存失败！（%1）").arg(qt_error_string(ENOENT));
    QTest::newRow("full disk") << true << "full:p.zkoscpro" << "错误: 示波器工程保存失败！（磁盘空间不足）";
}

// A project that can't be saved must leave the disk as it was: no new file, and an earlier one
// unchanged.
void tst_TraceContiFunc::saveProjectGuards()
{
    QFETCH(bool, built);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    if (built)
        build();
    const bool full = name.startsWith("full:");
    const QString path = name.isEmpty() ? QString() : dir.filePath(name.mid(full ? 5 : 0));
    QFile::remove(path);
    const QByteArray earlier("the earlier project");
    FullDisk disk(FullDisk::SizeCap);
    // The earlier file goes in first and the disk is filled after it; the other order would fail
    // to write it.
    if (full) {
        QCOMPARE(GuardedFile::saveWhole(path, earlier), GuardedFile::Status::Ok);
        disk.fill();
    }
    DialogAnswers answers;
    answers.fileReplies << path;
    func->toolButton(QStringLiteral("Trace/SaveOscProject"))->click();
    // The project is written during the click, so the disk can be released at once; the wave save
    // has to wait for its worker first.
    disk.release();
    QCOMPARE(answers.shown(), shown.isEmpty() ? QStringList() : QStringList{shown});
    // With a project built, the file dialog is asked for exactly once, also when it is cancelled
    // or the save then fails.
    QCOMPARE(answers.files.size(), built ? 1 : 0);
    if (full)
        QCOMPARE(GuardedFile::read(path, 1 << 20).bytes, earlier);
    else
        QVERIFY(path.isEmpty() || !QFile::exists(path));
}

void tst_TraceContiFunc::settingButton()
{
    // The button shows the model's current setting, then runs the dialog modally.
    S_OscSetting s = setting();
    s.refreshMs = 200;
    osc->setTraceSetting(s);
    DialogAnswers answers;
    int shownRefresh = 0;
    answers.onExec = [&shownRefresh](QDialog *d) {
        auto *dialog = qobject_cast<TraceFuncSetting *>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        auto *refresh = dialog->findChild<QSpinBox *>("spinBox_reflashTime");
        shownRefresh = refresh->value();
        refresh->setValue(650);
        // The hook returns Rejected even though the edit was applied: the new period reaches the
        // model through the button, not through the dialog's result.
        dialog->applyButton()->click();
        return int(QDialog::Rejected);
    };
    func->toolButton(QStringLiteral("Trace/OscilloscopeSetting"))->click();
    QCOMPARE(answers.execs, 1);
    // 200 was set on the model only, so finding it here shows that the button refreshes the fields
    // before the dialog runs.
    QCOMPARE(shownRefresh, 200);
    QCOMPARE(setting().refreshMs, 650);

    // Closed without applying: the edit is dropped.
    answers.onExec = [](QDialog *d) {
        d->findChild<QSpinBox *>("spinBox_reflashTime")->setValue(900);
        return int(QDialog::Rejected);
    };
    func->toolButton(QStringLiteral("Trace/OscilloscopeSetting"))->click();
    QCOMPARE(setting().refreshMs, 650);
}

void tst_TraceContiFunc::modelOutlivesWindow()
{
    build();
    record();
    // A QPointer turns null when its widget is deleted. A main window normally deletes its central
    // widget along with itself, so this shows whether the window gave the plot back.
    QPointer<QWidget> plot = osc->getOscilloscope()->getWidget();
    func.reset();
    // The model keeps its own widgets and goes on working without the window.
    QVERIFY(plot);
    // No parent means that the plot no longer hangs on the old window and another can take it.
    QVERIFY(!plot->parent());
    QVERIFY(osc->getToolBar() && osc->getDeviceToolBar());
    QVERIFY(osc->getChannelChoiceView() && osc->getSettingTabs());
    osc->clearScreen();
    QVERIFY(osc->isReceiveEmpty());
    // In place while the project is cleared, to answer a box that might come up.
    DialogAnswers answers;
    osc->clearProject();
    QVERIFY(!osc->hasDeviceSet());
    // A new window takes the same model again.
    func.reset(new TraceContiFunc(app, osc.get()));
    // The very same plot widget and not a new one: the model keeps it from one window to the next.
    QCOMPARE(func->window()->centralWidget(), plot.data());
}

QTEST_MAIN(tst_TraceContiFunc)
#include "tst_tracecontifunc.moc"
