// The replay window in the whole application over a simulated drive: a continuous trace
// recorded through the real oscilloscope model and saved, then opened in "波形回放" shows the
// same curves; the window rendered per theme to PNG for a look by eye.
#include "device/docking/CDockWidgetCell.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/replay/TraceReplayFunc.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/oscilloscope/ReplayCheck.h"
#include "tests/support/ScreenHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace Key = TraceChannelKey;


class tst_TraceReplayApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordSaveAndReplay();
    void renderPerTheme_data();
    void renderPerTheme();

private:
    DialogAnswers &dialogs() { return *r.dialogs; }

    QTemporaryDir dir;
    ParamAppRig r;
    std::unique_ptr<OscilloscopeModel> live;
    TraceReplayFunc *replay = nullptr;
};

void tst_TraceReplayApp::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(r.start(2));
    r.app()->mainWindow()->resize(1600, 1000);
}

void tst_TraceReplayApp::cleanupTestCase()
{
    if (live)
        live->clearProject();
    live.reset();
}

void tst_TraceReplayApp::recordSaveAndReplay()
{
    // A continuous trace of three value channels and one IO channel through the real model,
    // ticked by the application's timer.
    live.reset(new OscilloscopeModel(r.app(), 0));
    S_OscSetting s = live->getTraceSetting();
    s.maxPoints = 50000;
    live->setTraceSetting(s);
    QCOMPARE(live->builtRealTimeProject(), QString());
    for (quint32 k : {Key::value(0, 0x10), Key::value(0, 0x11), Key::value(1, 0x12), Key::io(0, 1)})
        QVERIFY(oscrig::click(*live, k, true));
    live->contiAction()->trigger();
    QCOMPARE(live->getTraceSetting().state, 1);
    QTRY_VERIFY_WITH_TIMEOUT(live->getDeviceReceive(0)->valueRings.at(0)->count() > 2000, 10000);
    live->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!live->contiAction()->isChecked(), 5000);
    TaskManager *tasks = r.plugin()->getTaskManager(0);
    QTRY_VERIFY_WITH_TIMEOUT(!tasks->hasRunningTask(nullptr), 5000);
    oscrig::settle(*live);
    QVERIFY2(dialogs().messages.isEmpty(), qPrintable(dialogs().shown().join('\n')));
    const QString path = dir.filePath(QStringLiteral("run.zkosc"));
    QCOMPARE(oscrig::saveData(*live, path), QString());

    // "波形回放" from the project's functions: the window, not the empty stand-in.
    CDockWidgetCell *cell = r.plugin()->projectCells().value(FuncName_TraceReplay);
    QVERIFY(cell);
    cell->action()->trigger();
    replay = qobject_cast<TraceReplayFunc *>(cell->function());
    QVERIFY(replay);
    QVERIFY(!cell->showsPlaceholder());
    QTRY_VERIFY(replay->window()->isVisible());
    for (const char *k : {TraceReplayFunc::SettingKey, TraceReplayFunc::ChannelKey, TraceReplayFunc::OpenKey})
        QVERIFY2(!replay->toolButton(k)->icon().isNull(), k);

    dialogs().fileReplies << path;
    replay->toolButton(TraceReplayFunc::OpenKey)->click();
    oscrig::settle(*replay->model());
    QVERIFY2(dialogs().messages.isEmpty(), qPrintable(dialogs().shown().join('\n')));
    replaycheck::compareWithRecording(*live, *replay->model());
    QCOMPARE(replaycheck::shownCurves(*replay->model()).size(), 4);
    QVERIFY(replaycheck::shownCurves(*replay->model()).first().size() > 2000);
    QCOMPARE(replay->model()->getTraceSetting().state, 0);
    // The channel setting dock lists the recorded channels: three value rows and one IO row.
    int valueRows = 0;
    LTreeModel *values = replay->model()->getValueTreeModel();
    for (int d = 0; d < values->rowCount(QModelIndex()); ++d)
        valueRows += values->rowCount(values->index(d, 0));
    QCOMPARE(valueRows, 3);
}

void tst_TraceReplayApp::renderPerTheme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("normal") << QStringLiteral("Normal");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Dark");
}

void tst_TraceReplayApp::renderPerTheme()
{
    QFETCH(QString, theme);
    if (!replay)
        QSKIP("needs the recording opened by recordSaveAndReplay");
    auto *priv = qobject_cast<LOscilloscopePrivate *>(replay->model()->getOscilloscope()->getWidget());
    QVERIFY(priv);
    QAction *cursor = priv->toolAction(QStringLiteral("Oscillogram/Cursor"));
    if (!cursor->isChecked()) {
        // The whole recording in view ("全域显示"), then the cursors on it.
        QCPAxis *keyAxis = replay->model()->getOscilloscope()->getCustomPlot()->axisRect()->axis(QCPAxis::atBottom);
        const double before = keyAxis->range().upper;
        priv->toolButton(QStringLiteral("Oscillogram/DulAdapt"))->click();
        QTRY_VERIFY(keyAxis->range().upper > before);
        priv->toolButton(QStringLiteral("Oscillogram/Cursor"))->click();
    }
    screens::setTheme(r.app(), theme);
    QCOMPARE(replay->toolButton(TraceReplayFunc::OpenKey)->styleSheet(),
             themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 0));
    // Judged once laid out: the buttons drawn narrower than their texts.
    auto squeezed = [this] {
        QStringList out;
        for (QToolButton *b : replay->toolBar()->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
            if (b->isVisible() && !b->text().isEmpty() && b->width() < b->sizeHint().width())
                out << b->text();
        return out;
    };
    QTRY_COMPARE(squeezed(), QStringList());
    const QImage picture = replay->window()->grab().toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
    QVERIFY(picture.save(QStringLiteral(ZK_SHOT_DIR "/osc-replay-%1.png").arg(QTest::currentDataTag())));
}

QTEST_MAIN(tst_TraceReplayApp)
#include "tst_tracereplayapp.moc"
