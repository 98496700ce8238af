// The software oscilloscope in the whole application over a simulated two-axis drive: opened
// from its catalogue entry, it records, saves the wave, saves and reopens a project, and its
// settings dialog applies with Return and discards otherwise; rendered per theme.
#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/windows/SaveFormatDialog.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ScreenHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <memory>

namespace Key = TraceChannelKey;

// Runs the oscilloscope inside one application that lives for the whole test: initTestCase starts
// a simulated two-axis drive and the application around it, and the slots then run in their
// declared order on that shared state. Channels ticked in recordsAndSavesWave are still ticked
// when projectSavesAndReopens starts, so moving or dropping a slot changes what the next ones see.
// Dialogs are answered by m_dialogs, whose message list has to be emptied after an expected box
// because later checks compare the whole list.
class tst_OscWindowApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensFromCatalogue();
    void recordsAndSavesWave();
    void projectSavesAndReopens();
    void settingsReturnAppliesOtherCloseDiscards();
    void renderPerTheme_data();
    void renderPerTheme();

private:
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }
    // Looked up afresh on each call. Gives null when the device manager is of another type, has no
    // cell for the trace function, or the cell holds another kind of function; osc() and button()
    // don't test for that, so initTestCase checks it first.
    TraceContiFunc *func() const
    {
        CDockWidgetCell *cell = plugin() ? plugin()->projectCells().value(FuncName_Trace) : nullptr;
        return cell ? qobject_cast<TraceContiFunc *>(cell->function()) : nullptr;
    }
    OscilloscopeModel *osc() const { return func()->model(); }
    QToolButton *button(const char *key) const { return func()->toolButton(QString::fromLatin1(key)); }

    QTemporaryDir m_dir;
    // These three depend on each other in this order: members are destroyed in reverse, so the
    // application goes first and the dialog answers last, as in cleanupTestCase.
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;
    // One value channel on each axis. The order matters, since the list is compared as a whole
    // with the keys of the drive's channel map.
    const QList<quint32> m_values{Key::value(0, 0x10), Key::value(1, 0x12)};
};

void tst_OscWindowApp::initTestCase()
{
    m_dialogs.reset(new DialogAnswers);
    SimLauncher::Options o;
    // The second entry of m_values lies on axis 1, so one axis would not be enough.
    o.axes = 2;
    m_launcher.reset(new SimLauncher(o));
    AppRig::Options rig;
    // The hook works on the application handed to it, because m_rig is only assigned once the
    // AppRig constructor has returned.
    rig.beforeInit = [this](ZKTW::ZKApplication *a) {
        a->settings()->setValue(QStringLiteral("ZKOption/UserLevel"), 3);
        m_launcher->install(a);
    };
    m_rig.reset(new AppRig(rig));
    // Both checks come before the first osc(), which dereferences func(). If one fails, QtTest
    // skips the test slots and still runs cleanupTestCase.
    QVERIFY(plugin());
    QVERIFY(func());
    // The drive comes online and the real-time project is built for it.
    QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(0) &&
                                 plugin()->getCommuNode(0)->getCommuState() == CommuState_Online &&
                                 osc()->hasDeviceSet(),
                             15000);
}

// Also runs after a failed initTestCase; resetting a pointer that was never filled does nothing.
void tst_OscWindowApp::cleanupTestCase()
{
    m_rig.reset();
    m_launcher.reset();
    m_dialogs.reset();
}

void tst_OscWindowApp::opensFromCatalogue()
{
    CDockWidgetCell *cell = plugin()->projectCells().value(FuncName_Trace);
    QVERIFY(!cell->showsPlaceholder());
    cell->action()->trigger();
    QVERIFY(cell->dockWidget());
    QCOMPARE(cell->dockWidget()->windowTitle(), QStringLiteral("软件示波器"));
    QTRY_VERIFY(func()->widget()->isVisible());
    QVERIFY(func()->channelChoiceDock()->isVisible());
    QVERIFY(func()->channelSettingDock()->isVisible());
    // The drive's row in the channel choice, with its two axes' columns.
    QCOMPARE(osc()->getChannelChoiceModel()->rowCount(), 1);
    QVERIFY(m_dialogs->shown().isEmpty());
}

void tst_OscWindowApp::recordsAndSavesWave()
{
    // Counts the queued calls the model gets (its calculations' ends): it refreshes only while
    // recording.
    struct TickCalls : QObject
    {
        int count = 0;
        // Qt delivers a queued call to its receiver as a MetaCall event, while a direct call never
        // passes here. Returning false lets the event go on to the model, so counting does not
        // disturb it.
        bool eventFilter(QObject *, QEvent *e) override
        {
            count += e->type() == QEvent::MetaCall ? 1 : 0;
            return false;
        }
    } calls;
    osc()->installEventFilter(&calls);
    // qWait runs the event loop, so a refresh queued while idle would be delivered and counted; a
    // plain sleep would prove nothing.
    QTest::qWait(200);
    QCOMPARE(calls.count, 0);

    for (quint32 k : m_values)
        QVERIFY(oscrig::click(*osc(), k, true));
    // Recording refreshes as the batches arrive.
    osc()->contiAction()->trigger();
    QCOMPARE(osc()->getTraceSetting().state, 1);
    QTRY_VERIFY_WITH_TIMEOUT(osc()->getDeviceReceive(0)->valueRings.at(1)->count() > 200, 10000);
    // The reader fills the rings on its own thread; the refreshes reach the model's thread.
    QTRY_VERIFY_WITH_TIMEOUT(calls.count > 0, 10000);
    // The same action starts and stops. Stopping takes a while, so its checked state is polled and
    // not read at once.
    osc()->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!osc()->contiAction()->isChecked(), 5000);
    // The last calculation may still have a queued call under way. The thread is waited for, then
    // 50 ms of event loop deliver what it posted, and only then is the counter zeroed; otherwise
    // that late call would look like a refresh while idle.
    osc()->calculationThread()->wait(10000);
    QTest::qWait(50);
    calls.count = 0;
    QTest::qWait(200);
    QCOMPARE(calls.count, 0);
    osc()->removeEventFilter(&calls);
    QVERIFY2(m_dialogs->shown().isEmpty(), qPrintable(m_dialogs->shown().join('\n')));

    const QString path = m_dir.filePath(QStringLiteral("run.zkosc"));
    // Accepts the format dialog with its preselected choice, the recording format; any other
    // dialog is turned down.
    m_dialogs->onExec = [](QDialog *d) {
        auto *format = qobject_cast<SaveFormatDialog *>(d);
        if (!format)
            return int(QDialog::Rejected);
        format->okButton()->click();
        return d->result();
    };
    // The reply has to be queued before the click, which runs the format and file dialogs before
    // it returns.
    m_dialogs->fileReplies << path;
    button("Trace/SaveWave")->click();
    m_dialogs->onExec = nullptr;
    // Written on a worker: the action is off and the outcome box waits for the commit.
    QVERIFY(!button("Trace/SaveWave")->defaultAction()->isEnabled());
    // Checked before the test next runs the event loop, so a box here would have come up during
    // the click itself.
    QVERIFY(m_dialogs->shown().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown(), QStringList{": 保存示波器文件成功！"}, 60000);
    QVERIFY(button("Trace/SaveWave")->defaultAction()->isEnabled());
    // The next slot expects exactly one message, so this one must not stay in the list.
    m_dialogs->messages.clear();
    QCOMPARE(m_dialogs->files.last().dir, m_rig->app()->resourcePath() + "/Oscilloscope/Data/Trace.zkosc");

    // The recording holds the channels and every point recorded.
    S_OscProject back;
    // The last argument is true for a recording, which carries samples; files holding only a
    // project are read with false.
    QVERIFY(readOscProjectFile(path, back, true));
    QCOMPARE(back.deviceSets.value(0).valueChannels.keys(), m_values);
    const S_OscReceive *live = osc()->getDeviceReceive(0);
    const SampleRing *saved = back.receives.value(0)->valueRings.at(1);
    // Recording has stopped, so the live ring no longer grows. With equal counts the last index is
    // the same sample in both: for 250 samples, index 249.
    QCOMPARE(saved->count(), live->valueRings.at(1)->count());
    QCOMPARE(saved->at(saved->count() - 1).key, live->valueRings.at(1)->at(saved->count() - 1).key);
    QCOMPARE(saved->at(saved->count() - 1).value, live->valueRings.at(1)->at(saved->count() - 1).value);
}

// Starts with both channels of m_values ticked. The file gets 150 ms and two channels, the model
// is then moved to 400 ms and one channel, and reopening must bring back the first state.
void tst_OscWindowApp::projectSavesAndReopens()
{
    S_OscSetting s = osc()->getTraceSetting();
    s.refreshMs = 150;
    osc()->setTraceSetting(s);
    const QString path = m_dir.filePath(QStringLiteral("scope.zkoscpro"));
    m_dialogs->fileReplies << path;
    button("Trace/SaveOscProject")->click();
    // Unlike the wave, the project is written before the click returns, so the message is there
    // without waiting.
    QCOMPARE(m_dialogs->shown(), QStringList{": 保存示波器配置文件成功！"});
    QCOMPARE(m_dialogs->files.last().dir, m_rig->app()->resourcePath() + "/TraceSolution/Trace.zkoscpro");
    QVERIFY(QDir(m_rig->app()->resourcePath() + "/TraceSolution").exists());
    m_dialogs->messages.clear();

    QVERIFY(oscrig::click(*osc(), m_values.at(0), false));
    s.refreshMs = 400;
    osc()->setTraceSetting(s);
    QCOMPARE(osc()->getDeviceSetMap().value(0).valueChannels.size(), 1);

    m_dialogs->fileReplies << path;
    button("Trace/SetSolution")->click();
    // A project that opens well shows no box; only the restored state tells of it.
    QVERIFY(m_dialogs->shown().isEmpty());
    QCOMPARE(osc()->getTraceSetting().refreshMs, 150);
    QCOMPARE(osc()->getDeviceSetMap().value(0).valueChannels.keys(), m_values);
    QCOMPARE(oscrig::checkState(*osc(), m_values.at(0)), int(Qt::Checked));
    QVERIFY(osc()->isReceiveEmpty());
}

namespace {

// Stands in for the settings dialog's modal run: shows it, notes the refresh period it shows,
// edits it and the log switch, then presses `key` in the refresh field; the dialog's result.
int editAndPress(QDialog *d, Qt::Key key, int *shown)
{
    // With another dialog `shown` keeps the caller's zero, and the caller's comparison with the
    // real period fails.
    auto *dialog = qobject_cast<TraceFuncSetting *>(d);
    if (!dialog)
        return int(QDialog::Rejected);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return int(QDialog::Rejected);
    auto *refresh = dialog->findChild<QSpinBox *>("spinBox_reflashTime");
    *shown = refresh->value();
    // Edited only after the shown value was noted. Both fields are changed, so applying or
    // discarding can be seen in each.
    refresh->setValue(700);
    dialog->findChild<QCheckBox *>("checkBox_isLog")->setChecked(true);
    // The key goes to the spin box and not to the dialog, to show that a key pressed while editing
    // still closes it.
    refresh->setFocus();
    QTest::keyClick(refresh, key);
    // A timeout is not reported here; the caller finds out by checking that the dialog is hidden.
    screens::waitFor([dialog] { return !dialog->isVisible(); }, 2000);
    return dialog->result();
}

} // namespace

// Both runs make the same edit and differ only in the key. After projectSavesAndReopens the period
// is 150: Escape must leave 150 and Return must give 700.
void tst_OscWindowApp::settingsReturnAppliesOtherCloseDiscards()
{
    const int before = osc()->getTraceSetting().refreshMs;
    // Compared as a difference, because the shared counter already holds the format dialog's run
    // from the wave test.
    const int execs = m_dialogs->execs;
    int shown = 0;
    // Edited, then closed with Escape: nothing changes.
    m_dialogs->onExec = [&shown](QDialog *d) { return editAndPress(d, Qt::Key_Escape, &shown); };
    button("Trace/OscilloscopeSetting")->click();
    QCOMPARE(m_dialogs->execs, execs + 1);
    QCOMPARE(shown, before);
    QVERIFY(!func()->settingDialog()->isVisible());
    QCOMPARE(osc()->getTraceSetting().refreshMs, before);
    QCOMPARE(osc()->getTraceSetting().isLog, false);

    // Opened again: it shows the model's setting, and Return in a field applies and closes.
    shown = 0;
    m_dialogs->onExec = [&shown](QDialog *d) { return editAndPress(d, Qt::Key_Return, &shown); };
    button("Trace/OscilloscopeSetting")->click();
    m_dialogs->onExec = nullptr;
    // Still the old period and not 700: the edit dropped with Escape must not linger in the reused
    // dialog's fields.
    QCOMPARE(shown, before);
    QCOMPARE(osc()->getTraceSetting().refreshMs, 700);
    QCOMPARE(osc()->getTraceSetting().isLog, true);
    QVERIFY(!func()->settingDialog()->isVisible());
    // Puts the setting back so that the rendering starts from the earlier refresh period with the
    // log off.
    S_OscSetting s = osc()->getTraceSetting();
    s.refreshMs = before;
    s.isLog = false;
    osc()->setTraceSetting(s);
}

void tst_OscWindowApp::renderPerTheme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("Normal") << QStringLiteral("Normal");
    QTest::newRow("Light") << QStringLiteral("Light");
    QTest::newRow("Dark") << QStringLiteral("Dark");
}

// Runs once per theme on the same window. The channels may be ticked already from earlier slots or
// rows, so the results of the clicks are not checked.
void tst_OscWindowApp::renderPerTheme()
{
    QFETCH(QString, theme);
    screens::setTheme(m_rig->app(), theme);
    // A short recording so that the plot shows curves.
    for (quint32 k : m_values)
        oscrig::click(*osc(), k, true);
    osc()->contiAction()->trigger();
    QTest::qWait(1500);
    osc()->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!osc()->contiAction()->isChecked(), 5000);
    osc()->calculationThread()->wait(10000);
    QTest::qWait(300);

    QMainWindow *w = func()->window();
    // The oscilloscope's window is docked inside the application, so it is the enclosing top-level
    // window that has to be resized.
    QWidget *top = w->window();
    top->resize(1500, 900);
    QTest::qWait(200);
    func()->resizeDocks(2);
    QTRY_VERIFY(func()->channelChoiceDock()->isVisible());
    QTRY_VERIFY(func()->channelSettingDock()->isVisible());
    // Judged once laid out: the buttons drawn narrower than their texts.
    auto squeezed = [w] {
        QStringList out;
        // Hidden buttons and those without text are left out. The texts are returned, not a count,
        // so a failed comparison names the buttons.
        for (QToolButton *b : w->findChildren<QToolButton *>())
            if (b->isVisible() && !b->text().isEmpty() && b->width() < b->sizeHint().width())
                out << b->text();
        return out;
    };
    QTRY_COMPARE(squeezed(), QStringList());
    QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
    QVERIFY(w->grab().toImage().save(QStringLiteral(ZK_SHOT_DIR "/osc-window-%1.png").arg(theme)));

    TraceFuncSetting *dialog = func()->settingDialog();
    // The dialog is shown directly and not through its button, so its fields have to be set up
    // here.
    dialog->setupUI();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->grab().toImage().save(QStringLiteral(ZK_SHOT_DIR "/osc-settings-app-%1.png").arg(theme)));
    dialog->close();
}

QTEST_MAIN(tst_OscWindowApp)
#include "tst_oscwindowapp.moc"
