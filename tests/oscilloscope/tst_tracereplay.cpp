// The replay window: its buttons, the plot's tool bar in its own tool bar area, the channel
// setting dock and the settings dialog; recordings written by the real-time model open and
// show the recorded curves; cancelled, missing and damaged files change nothing.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/replay/TraceReplayFunc.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "plot/LAxisType.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LNonius.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/oscilloscope/ReplayCheck.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/LogCapture.h"

#include "app/api/Theme.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace Key = TraceChannelKey;

namespace {

// One recorded channel: its key, and for a value channel the scale and Y offset it was saved with.
struct Channel
{
    // Selects the channel to click on in record() and, for a value channel, also indexes its entry
    // in the device's channel settings.
    quint32 key;
    // Written into the device settings before the save, so the file carries it; the pushed samples
    // themselves are not multiplied by it.
    double scale;
    double yOffset;
};

} // namespace

// QtTest keeps column values as meta types, and QList<Channel> is a column below, so Channel has
// to be declared. The macro specialises a Qt template and therefore stands outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Channel)

class tst_TraceReplay : public QObject, private OscRigBase
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs init() and cleanup() around every data row, not just every test function, so
    // each row starts with new models and a new window.
    void init();
    void cleanup();

    void window();
    void buttons_data();
    void buttons();
    void channelButtonTogglesDock();
    void plotTools_data();
    void plotTools();
    void loadShowsRecordedCurves_data();
    void loadShowsRecordedCurves();
    void settingDialogShowsRecording();
    void settingApplyRedrawsReplay();
    void cancelChangesNothing();
    void damagedFileChangesNothing_data();
    void damagedFileChangesNothing();
    void otherRingCountsOpen_data();
    void otherRingCountsOpen();
    void furtherRecordingReplaces();
    void restyleFollowsTheme_data();
    void restyleFollowsTheme();

private:
    // Records `points` samples per chosen channel through the real-time model and writes the
    // recording with its writer; the rings stay in `osc` for comparison.
    QString record(const QString &name, const QList<Channel> &values, const QList<quint32> &ios, int points,
                   const S_OscSetting &setting);
    QString record(const QString &name, const QList<Channel> &values, const QList<quint32> &ios, int points)
    {
        return record(name, values, ios, points, defaults());
    }
    S_OscSetting defaults() const
    {
        // With maxPoints at 20000 a ring holds up to 19999 samples, so a recording wraps only when
        // a test pushes more than that.
        S_OscSetting s;
        s.maxPoints = 20000;
        return s;
    }
    // Opens a file through the window's open button as a user would.
    void open(const QString &path);
    QList<replaycheck::Curve> shownCurves() { return replaycheck::shownCurves(*func->model()); }
    // Compares against the rings still in `osc`, so it is valid only while the file last written
    // by record() is the one being shown; a further record() call clears them.
    void compareWithRecording() { replaycheck::compareWithRecording(*osc, *func->model()); }

    // Shared by the whole run, so a file name used again by a later test or row finds the earlier
    // file still there.
    QTemporaryDir dir;
    // Answers and counts the dialogs. It is new for each row, so tests can compare the counts of
    // requests, messages and executed dialogs with absolute numbers.
    std::unique_ptr<DialogAnswers> answers;
    // The recording side. It is separate from the model inside `func`, so the replay can be
    // compared with data that did not pass through the file.
    std::unique_ptr<OscilloscopeModel> osc;
    TraceReplayFunc *func = nullptr;
};

void tst_TraceReplay::initTestCase()
{
    // Creating the directory can fail; a failure here makes Qt Test skip the test functions
    // instead of letting each one fail at writing its recording.
    QVERIFY(dir.isValid());
    QVERIFY(setUpRig());
}

void tst_TraceReplay::cleanupTestCase()
{
    tearDownRig();
}

void tst_TraceReplay::init()
{
    // Must come before the models are built, so that neither can start from a setting file left by
    // an earlier test.
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    answers.reset(new DialogAnswers);
    osc.reset(new OscilloscopeModel(app.get(), 0));
    // The 1 is the mode that window() checks for; the recording model above is built with 0.
    func = new TraceReplayFunc(app.get(), new OscilloscopeModel(app.get(), 1));
}

void tst_TraceReplay::cleanup()
{
    // Qt Test calls this after a failed test too, so it copes with whatever state the test stopped
    // in. The window goes first, while the dialog answers still exist.
    delete func;
    func = nullptr;
    if (osc)
        osc->clearProject();
    osc.reset();
    answers.reset();
    // Last on purpose: the destructors above may post deferred deletes, and these have to be done
    // before the next init() builds new objects.
    rig::flushDeferredDeletes();
}

QString tst_TraceReplay::record(const QString &name, const QList<Channel> &values, const QList<quint32> &ios,
                                int points, const S_OscSetting &setting)
{
    // Starts from an empty project, so nothing of an earlier recording gets into this one. Any
    // step that fails returns an empty path, which the callers check before they go on.
    osc->clearProject();
    osc->setTraceSetting(setting);
    // The result is an error text: empty means the project was built.
    if (!osc->builtRealTimeProject().isEmpty())
        return QString();
    // The order of the clicks matters: the sample loop below addresses rings by position, so the
    // channel clicked as number c has to own value ring c.
    for (const Channel &c : values)
        if (!oscrig::click(*osc, c.key, true))
            return QString();
    // IO channels have a ring list of their own, so their positions count from 0 again.
    for (quint32 k : ios)
        if (!oscrig::click(*osc, k, true))
            return QString();
    // Scale and offset are set on a local structure, after the clicks have added the channels;
    // they reach the model only with setDeviceObj() below, which has to precede the save.
    S_OscDeviceSet set;
    if (!osc->getDeviceObj(0, set))
        return QString();
    for (const Channel &c : values) {
        set.valueChannels[c.key].scale = c.scale;
        set.valueChannels[c.key].yOffset = c.yOffset;
    }
    osc->setDeviceObj(0, set);
    // The samples as the trace device object pushes them: a time base that does not start at 0.
    S_OscReceive *rings = osc->getDeviceReceive(0);
    for (int i = 0; i < points; ++i) {
        // Sample 0 is at 250.0 and sample 8 at 251.0. The step of 0.125 is exact in binary, so the
        // times can be compared without rounding differences.
        const double t = 250.0 + i * 0.125;
        // The channel number shifts both phase and level, so swapped channels would show: at i = 0
        // channel 0 gets 0 and channel 1 gets 1000 * sin(1) + 1, about 842.5.
        for (int c = 0; c < values.size(); ++c)
            rings->valueRings.at(c)->push(t, 1000.0 * std::sin(0.01 * i + c) + c);
        // Bit c + 3 of the sample number gives a square wave: IO channel 0 is low for samples 0 to
        // 7 and high for 8 to 15, while channel 1 changes every 16 samples.
        for (int c = 0; c < ios.size(); ++c)
            rings->ioRings.at(c)->push(t, ((i >> (c + 3)) & 1) ? 1.0 : 0.0);
    }
    const QString path = dir.filePath(name);
    // saveData() also reports by error text, so an empty text is the good case and yields the
    // path.
    return oscrig::saveData(*osc, path).isEmpty() ? path : QString();
}

void tst_TraceReplay::open(const QString &path)
{
    // The reply has to be queued before the click, because the click is what raises the file
    // request. Settling afterwards lets the model finish before a test looks at the curves.
    answers->fileReplies << path;
    func->toolButton(TraceReplayFunc::OpenKey)->click();
    oscrig::settle(*func->model());
}

void tst_TraceReplay::window()
{
    QCOMPARE(func->info().name, QStringLiteral("波形回放"));
    QCOMPARE(func->info().key, QStringLiteral("func/TraceReplay"));
    // The window has no parent, as the next check shows, so deleting `func` in cleanup() is what
    // has to end it.
    QCOMPARE(func->widget().data(), func->window());
    QVERIFY(!func->window()->parent());
    QCOMPARE(func->model()->mode(), 1);
    LOscilloscope *plot = func->model()->getOscilloscope();
    QCOMPARE(func->window()->centralWidget(), plot->getWidget());

    // Its own tool bar first, then the plot's, both in the top area of this window.
    QToolBar *own = func->toolBar();
    QToolBar *plotBar = plot->getToolBar();
    QVERIFY(!own->isMovable());
    QCOMPARE(plotBar->objectName(), QStringLiteral("示波器工具栏"));
    // Direct children only, so tool bars nested deeper do not count. The list follows child order,
    // so the comparison checks both that there are exactly two and that the window's own was added
    // first.
    const QList<QToolBar *> bars = func->window()->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(bars, (QList<QToolBar *>{own, plotBar}));
    QCOMPARE(func->window()->toolBarArea(own), Qt::TopToolBarArea);
    QCOMPARE(func->window()->toolBarArea(plotBar), Qt::TopToolBarArea);
    QVERIFY(plotBar->parentWidget() == func->window());

    // The channel setting dock at the bottom: value and IO trees, no trace configuration.
    QDockWidget *dock = func->channelDock();
    QCOMPARE(dock->windowTitle(), QStringLiteral("通道设置"));
    QCOMPARE(func->window()->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    QTabWidget *tabs = func->model()->getSettingTabs();
    // The dock shows the model's own tab widget, not a copy, so changes the model makes to the
    // trees appear here directly.
    QCOMPARE(dock->widget(), tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("数值通道配置"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("IO通道配置"));
    // No channel choice, play, clear, save or export in a replay.
    QCOMPARE(func->window()->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly),
             QList<QDockWidget *>{dock});
    QCOMPARE(func->toolBar()->actions().size(), 3);
    // The model still offers a tool bar and a channel choice view; what counts is that neither has
    // been placed in this window.
    QVERIFY(!func->window()->isAncestorOf(func->model()->getToolBar()));
    QVERIFY(!func->window()->isAncestorOf(func->model()->getChannelChoiceView()));
    // The settings dialog belongs to this window's model.
    QVERIFY(func->settingDialog());
}

void tst_TraceReplay::buttons_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("settings") << QString(TraceReplayFunc::SettingKey) << 0 << QStringLiteral("示波器设置")
                              << QStringLiteral("示波器设置");
    QTest::newRow("channels") << QString(TraceReplayFunc::ChannelKey) << 1 << QStringLiteral("通道设置")
                              << QStringLiteral("通道设置");
    QTest::newRow("open") << QString(TraceReplayFunc::OpenKey) << 2 << QStringLiteral("打开示波器数据文件")
                          << QStringLiteral("打开示波器数据文件");
}

void tst_TraceReplay::buttons()
{
    QFETCH(QString, key);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QToolButton *button = func->toolButton(key);
    QVERIFY(button);
    QCOMPARE(button->defaultAction()->text(), text);
    QCOMPARE(button->defaultAction()->toolTip(), toolTip);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Left to right in the order of the keys.
    func->window()->resize(1200, 700);
    func->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(func->window()));
    QList<QToolButton *> ordered;
    for (const char *k : {TraceReplayFunc::SettingKey, TraceReplayFunc::ChannelKey, TraceReplayFunc::OpenKey})
        ordered << func->toolButton(k);
    // This only ties the row to the key list just above; the geometry loop then ties that list to
    // the screen, so together they prove the button's place.
    QCOMPARE(ordered.indexOf(button), position);
    // The comparison is strict, so neighbouring buttons may not share even one pixel column.
    for (int i = 1; i < ordered.size(); ++i)
        QVERIFY(ordered.at(i - 1)->geometry().right() < ordered.at(i)->geometry().left());
    QVERIFY(button->isVisible());
}

void tst_TraceReplay::channelButtonTogglesDock()
{
    func->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(func->window()));
    QDockWidget *dock = func->channelDock();
    QToolButton *button = func->toolButton(TraceReplayFunc::ChannelKey);
    // Dock and button start in step, shown and checked; the two clicks then take both through
    // hidden and back.
    QVERIFY(dock->isVisible());
    QVERIFY(button->isChecked());
    button->click();
    QTRY_VERIFY(!dock->isVisible());
    QVERIFY(!button->isChecked());
    button->click();
    QTRY_VERIFY(dock->isVisible());
    // Toggling the dock must not raise a message or run a dialog.
    QVERIFY(answers->messages.isEmpty());
    QCOMPARE(answers->execs, 0);
}

void tst_TraceReplay::plotTools_data()
{
    // The last two columns are what the click must lead to: the canvas mouse mode, and whether the
    // cursor lines are visible.
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("mouseMode");
    QTest::addColumn<bool>("cursors");
    QTest::newRow("cursor") << QStringLiteral("Oscillogram/Cursor") << 2 << true;
    QTest::newRow("box zoom") << QStringLiteral("Oscillogram/ChipSelection") << 1 << false;
}

// The plot's own tools work from the replay window on a loaded recording.
void tst_TraceReplay::plotTools()
{
    QFETCH(QString, tool);
    QFETCH(int, mouseMode);
    QFETCH(bool, cursors);
    const QString path = record(QStringLiteral("tools.zkosc"), {{Key::value(0, 0x10), 1, 0}}, {}, 2000);
    QVERIFY(!path.isEmpty());
    func->window()->resize(1200, 700);
    func->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(func->window()));
    open(path);
    // The plot's widget is in fact its private class, which gives access to the tool buttons and
    // the canvas. The cast yields null for any other type, hence the check.
    auto *priv = qobject_cast<LOscilloscopePrivate *>(func->model()->getOscilloscope()->getWidget());
    QVERIFY(priv);
    QToolButton *button = priv->toolButton(tool);
    QVERIFY(button);
    QVERIFY(func->window()->isAncestorOf(button));
    QVERIFY(button->isVisible());
    button->click();
    // Polled, since the mode may change only after further events have run.
    QTRY_COMPARE(priv->canvas()->mouseMode(), mouseMode);
    QVERIFY(priv->axisType(0));
    QCOMPARE(priv->axisType(0)->nonius()->isNoniusVisible(), cursors);
}

void tst_TraceReplay::loadShowsRecordedCurves_data()
{
    QTest::addColumn<QList<Channel>>("values");
    QTest::addColumn<QList<quint32>>("ios");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("coordMode");
    // 500 samples fit the ring, so every one of them has to appear in the replay.
    QTest::newRow("one channel") << QList<Channel>{{Key::value(0, 0x10), 1, 0}} << QList<quint32>{} << 500 << 0;
    // Scales other than 1 and offsets of both signs, over channels of two axes, show whether each
    // channel gets its own values back.
    QTest::newRow("values and io, offsets")
        << QList<Channel>{{Key::value(0, 0x10), 2, 5}, {Key::value(0, 0x11), 1, -3}, {Key::value(1, 0x12), 0.5, 0}}
        << QList<quint32>{Key::io(0, 1), Key::io(1, 1)} << 5000 << 0;
    // 25000 samples overrun the ring: 19999 stay and the first 5001 are lost, so the oldest one
    // left is at 250 + 5001 * 0.125 = 875.125.
    QTest::newRow("tiled, ring wrapped")
        << QList<Channel>{{Key::value(0, 0x10), 1, 0}, {Key::value(1, 0x11), 1, 0}}
        << QList<quint32>{Key::io(0, 1)} << 25000 << 2;
}

void tst_TraceReplay::loadShowsRecordedCurves()
{
    QFETCH(QList<Channel>, values);
    QFETCH(QList<quint32>, ios);
    QFETCH(int, points);
    QFETCH(int, coordMode);
    S_OscSetting s = defaults();
    s.coordMode = coordMode;
    const QString path = record(QStringLiteral("run.zkosc"), values, ios, points, s);
    QVERIFY(!path.isEmpty());
    // A ring keeps at most capacity - 1 points.
    QCOMPARE(osc->getDeviceReceive(0)->valueRings.at(0)->count(), std::min(points, s.maxPoints - 1));
    // Recording in `osc` must leave the replay model empty, otherwise the comparison after opening
    // would prove nothing.
    QVERIFY(shownCurves().isEmpty());

    open(path);
    QCOMPARE(answers->files.size(), 1);
    const ZKapi::Dialogs::FileRequest &asked = answers->files.first();
    QCOMPARE(int(asked.kind), int(ZKapi::Dialogs::FileKind::Open));
    QCOMPARE(asked.caption, QStringLiteral("打开示波器数据文件"));
    QCOMPARE(asked.filter, QStringLiteral("ZEVO示波器数据文件 (*.zkosc)"));
    // The desktop when there is one, else a folder that is there (no missing folder the dialog
    // would offer as a file name).
    QCOMPARE(asked.dir, ZKapi::Dialogs::startPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    QVERIFY(QFileInfo(asked.dir).isDir());
    // An unexpected message is printed with the failure, which tells why the file did not open.
    QVERIFY2(answers->messages.isEmpty(), qPrintable(answers->shown().join('\n')));
    QCOMPARE(func->model()->getTraceSetting().coordMode, coordMode);
    compareWithRecording();
    // One curve per recorded channel: the row with three value and two IO channels has to show
    // five.
    QCOMPARE(shownCurves().size(), values.size() + ios.size());
    // The channel setting trees list the recorded channels.
    QCOMPARE(func->model()->getValueTreeModel()->rowCount(QModelIndex()) > 0, true);
}

// A recording saved while running replays stopped, and the settings dialog shows its setting.
void tst_TraceReplay::settingDialogShowsRecording()
{
    S_OscSetting s = defaults();
    s.refreshMs = 420;
    s.state = 1;
    const QString path = record(QStringLiteral("running.zkosc"), {{Key::value(0, 0x10), 1, 0}}, {}, 300, s);
    QVERIFY(!path.isEmpty());
    // The file already holds state 1; only the recording model goes back to 0, so the state read
    // after opening comes from the replay and not from here.
    S_OscSetting back = s;
    back.state = 0;
    osc->setTraceSetting(back);
    open(path);
    QCOMPARE(func->model()->getTraceSetting().state, 0);
    QCOMPARE(func->model()->getTraceSetting().tipMode, 0);
    // Stays at -1 if the settings dialog never runs or has no such spin box, which the comparison
    // with 420 then reports.
    int shownRefresh = -1;
    // The handler captures a local by reference. That works because the dialog is run and answered
    // within the click below, before this function returns.
    answers->onExec = [&](QDialog *d) {
        if (d == func->settingDialog())
            if (auto *spin = d->findChild<QSpinBox *>(QStringLiteral("spinBox_reflashTime")))
                shownRefresh = spin->value();
        return int(QDialog::Rejected);
    };
    func->toolButton(TraceReplayFunc::SettingKey)->click();
    QCOMPARE(answers->execs, 1);
    QCOMPARE(shownRefresh, 420);
    // Closed without apply: the replay setting stays.
    QCOMPARE(func->model()->getTraceSetting().refreshMs, 420);
}

// A setting applied in the dialog lays the replayed curves out anew, points unchanged.
void tst_TraceReplay::settingApplyRedrawsReplay()
{
    const QString path = record(QStringLiteral("tile.zkosc"), {{Key::value(0, 0x10), 1, 0}, {Key::value(1, 0x11), 1, 0}},
                                {}, 1200);
    QVERIFY(!path.isEmpty());
    open(path);
    LOscilloscope *plot = func->model()->getOscilloscope();
    // In the setting recorded here both value channels share the first coordinate although they
    // belong to different axes, so a second one must not exist yet.
    QVERIFY(plot->getCoordinate(0, 0));
    QVERIFY(!plot->getCoordinate(0, 1));
    // The change is made through the apply button while the dialog is running. The mode is looked
    // up by its item data, so the order of the entries in the combo box does not matter.
    answers->onExec = [](QDialog *d) {
        auto *mode = d->findChild<QComboBox *>(QStringLiteral("comboBox_coordmode"));
        mode->setCurrentIndex(mode->findData(2));
        qobject_cast<TraceFuncSetting *>(d)->applyButton()->click();
        return int(QDialog::Accepted);
    };
    func->toolButton(TraceReplayFunc::SettingKey)->click();
    oscrig::settle(*func->model());
    QCOMPARE(func->model()->getTraceSetting().coordMode, 2);
    // Tiled: one coordinate per value channel.
    QVERIFY(plot->getCoordinate(0, 0));
    QVERIFY(plot->getCoordinate(0, 1));
    compareWithRecording();
    QVERIFY(answers->messages.isEmpty());
}

void tst_TraceReplay::cancelChangesNothing()
{
    const QString path = record(QStringLiteral("kept.zkosc"), {{Key::value(0, 0x10), 1, 0}}, {Key::io(0, 1)}, 800);
    QVERIFY(!path.isEmpty());
    open(path);
    const QList<replaycheck::Curve> before = shownCurves();
    QCOMPARE(before.size(), 2);
    // With no reply queued the file request comes back without a path, which is how a cancelled
    // dialog is played.
    answers->fileReplies.clear();
    func->toolButton(TraceReplayFunc::OpenKey)->click();
    oscrig::settle(*func->model());
    // One request from open() and one from the cancelled click, so the dialog really was raised
    // the second time.
    QCOMPARE(answers->files.size(), 2);
    QVERIFY(answers->messages.isEmpty());
    QCOMPARE(shownCurves(), before);
}

void tst_TraceReplay::damagedFileChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    // Zero or more is the number of bytes kept from the start; a negative value is the number
    // dropped from the end. Only the "cut" rows use it.
    QTest::addColumn<int>("cut");
    QTest::newRow("missing") << "missing" << 0;
    QTest::newRow("empty") << "cut" << 0;
    QTest::newRow("setting only") << "cut" << 61;
    QTest::newRow("inside the channels") << "cut" << 400;
    QTest::newRow("inside the rings") << "cut" << -4000;
    QTest::newRow("one byte short") << "cut" << -1;
    QTest::newRow("a project, no rings") << "project" << 0;
    QTest::newRow("not a recording") << "text" << 0;
}

void tst_TraceReplay::damagedFileChangesNothing()
{
    QFETCH(QString, damage);
    QFETCH(int, cut);
    const QString good = record(QStringLiteral("good.zkosc"), {{Key::value(0, 0x10), 1, 0}, {Key::value(1, 0x11), 1, 0}},
                                {Key::io(0, 1)}, 3000);
    QVERIFY(!good.isEmpty());
    open(good);
    // Two value channels and one IO channel make three curves; this snapshot is what has to
    // survive the bad file.
    const QList<replaycheck::Curve> before = shownCurves();
    QCOMPARE(before.size(), 3);
    const S_OscSetting settingBefore = func->model()->getTraceSetting();

    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    const QString bad = dir.filePath(QStringLiteral("bad.zkosc"));
    // The directory is shared between rows, so a bad file of an earlier row has to go, above all
    // for the row where the file must be missing.
    QFile::remove(bad);
    if (damage == "cut") {
        // For a file of 10000 bytes, a cut of -4000 keeps 6000, -1 keeps 9999 and 0 leaves an
        // empty file.
        bytes.truncate(cut >= 0 ? cut : bytes.size() + cut);
    } else if (damage == "project") {
        // The last argument says whether the rings are part of the data. Reading with them and
        // writing without gives a well-formed project that is still no recording.
        S_OscProject project;
        QVERIFY(decodeOscProject(bytes, project, true));
        bytes = encodeOscProject(project, false);
    } else if (damage == "text") {
        bytes = "TimeStamp,Axis0-0x10|x, \n1,2,\n";
    }
    // The inner scope closes the file, so its bytes are on disk before open() reads them.
    if (damage != "missing") {
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    // Dropped so that the exact comparison of messages below covers the bad file alone.
    answers->messages.clear();
    open(bad);
    QCOMPARE(answers->shown(), QStringList{QStringLiteral("错误: 示波器数据文件读取失败！")});
    QCOMPARE(int(answers->messages.first().icon), int(QMessageBox::Warning));
    QCOMPARE(shownCurves(), before);
    QCOMPARE(func->model()->getTraceSetting().refreshMs, settingBefore.refreshMs);
    // The channel settings have to survive as well as the curves: both value channels are still
    // there.
    QCOMPARE(func->model()->getDeviceSetMap().value(0).valueChannels.size(), 2);
}

// Ring lists of another length than 16 are files the format allows: they open, with the same
// curves, the surplus rings dropped and the missing ones empty.
void tst_TraceReplay::otherRingCountsOpen_data()
{
    QTest::addColumn<int>("valueRings");
    QTest::addColumn<int>("ioRings");
    QTest::newRow("17 value rings") << 17 << 16;
    QTest::newRow("15 IO rings") << 16 << 15;
    QTest::newRow("3 value rings, 2 IO rings") << 3 << 2;
    QTest::newRow("20 of each") << 20 << 20;
}

void tst_TraceReplay::otherRingCountsOpen()
{
    QFETCH(int, valueRings);
    QFETCH(int, ioRings);
    const QString good = record(QStringLiteral("good.zkosc"), {{Key::value(0, 0x10), 1, 0}, {Key::value(1, 0x11), 1, 0}},
                                {Key::io(0, 1)}, 3000);
    QVERIFY(!good.isEmpty());
    open(good);
    const QList<replaycheck::Curve> before = shownCurves();
    QCOMPARE(before.size(), 3);

    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    S_OscProject project;
    QVERIFY(decodeOscProject(f.readAll(), project, true));
    // A reference into the project, so the ring lists changed here are the ones encoded below.
    S_OscReceive &r = *project.receives[0];
    // Works at the end of the list only: the recorded channels sit in value rings 0 and 1 and IO
    // ring 0, so even the row with 3 and 2 rings keeps its data. The lists hold plain pointers, so
    // a removed ring is deleted here.
    auto resize = [](QList<SampleRing *> &rings, int n) {
        while (rings.size() > n)
            delete rings.takeLast();
        while (rings.size() < n)
            rings.append(new SampleRing(8));
    };
    resize(r.valueRings, valueRings);
    resize(r.ioRings, ioRings);
    const QString other = dir.filePath(QStringLiteral("other.zkosc"));
    QFile out(other);
    QVERIFY(out.open(QIODevice::WriteOnly));
    const QByteArray bytes = encodeOscProject(project, true);
    QCOMPARE(out.write(bytes), qint64(bytes.size()));
    // Closing writes out what is still buffered; the file is read again while `out` is still in
    // scope.
    out.close();

    answers->messages.clear();
    // Has to exist before the file is opened, as the notice about the ring count is logged during
    // loading.
    LogCapture log;
    open(other);
    QVERIFY2(answers->shown().isEmpty(), qPrintable(answers->shown().join('\n')));
    QVERIFY(log.contains(QStringLiteral("rings taken as 16")));
    // Whatever the file held, 3 or 20, the model ends up with 16 of each.
    QCOMPARE(func->model()->getDeviceReceive(0)->valueRings.size(), 16);
    QCOMPARE(func->model()->getDeviceReceive(0)->ioRings.size(), 16);
    QCOMPARE(shownCurves(), before);
}

// A second recording takes the place of the first: its channels, its setting and its points.
void tst_TraceReplay::furtherRecordingReplaces()
{
    const QString first = record(QStringLiteral("a.zkosc"), {{Key::value(0, 0x10), 1, 0}, {Key::value(0, 0x11), 1, 0}},
                                 {Key::io(0, 1)}, 1500);
    QVERIFY(!first.isEmpty());
    open(first);
    QCOMPARE(shownCurves().size(), 3);
    S_OscSetting s = defaults();
    s.coordMode = 1;
    // The second recording differs in axis, address, scale, offset, length and layout, so anything
    // left over from the first would be noticed. Recording it also clears the first from `osc`,
    // which makes the comparison below refer to the second.
    const QString second = record(QStringLiteral("b.zkosc"), {{Key::value(1, 0x12), 3, 1}}, {}, 700, s);
    QVERIFY(!second.isEmpty());
    open(second);
    QVERIFY(answers->messages.isEmpty());
    QCOMPARE(func->model()->getTraceSetting().coordMode, 1);
    compareWithRecording();
    // One curve, not four: the channels are replaced and not added to.
    QCOMPARE(shownCurves().size(), 1);
    QCOMPARE(shownCurves().first().size(), 700);
}

void tst_TraceReplay::restyleFollowsTheme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("normal") << QStringLiteral("Normal");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Dark");
}

void tst_TraceReplay::restyleFollowsTheme()
{
    QFETCH(QString, theme);
    app->settings()->setValue(QStringLiteral("App/Qss"), theme);
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 0);
    // Taken after the theme setting has changed, so the next check shows that an unrelated option
    // key does not restyle the buttons even though a new theme is waiting.
    const QString before = func->toolButton(TraceReplayFunc::OpenKey)->styleSheet();
    func->applyOption(QStringLiteral("option/other"));
    QCOMPARE(func->toolButton(TraceReplayFunc::OpenKey)->styleSheet(), before);
    // This key makes the window read the theme setting again and restyle its three buttons.
    func->applyOption(QStringLiteral("option/app"));
    for (const char *k : {TraceReplayFunc::SettingKey, TraceReplayFunc::ChannelKey, TraceReplayFunc::OpenKey})
        QCOMPARE(func->toolButton(k)->styleSheet(), sheet);
    // The settings belong to the application object, which outlives this row, so the key is taken
    // out again for the tests that follow.
    app->settings()->remove(QStringLiteral("App/Qss"));
}

// Widgets need a full QApplication, which this macro creates. The moc file is included below it
// because the test class is defined in a source file and not in a header.
QTEST_MAIN(tst_TraceReplay)
#include "tst_tracereplay.moc"
