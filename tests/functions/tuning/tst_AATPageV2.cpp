// The second-generation auto-tuning page in the whole application over a simulated drive whose
// firmware selects the second generation, built on its own (outside the hub): its texts, the
// initial settings it is filled from, the monitor texts, the request it sends, the boxes of
// the answers, and its callbacks going with it.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/FormFields.h"
#include "functions/tuning/pages/v2/AATAxisFuncV2.h"
#include "tasks/tuning/v2/AATTaskV2.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TextContrast.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QLabel>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextCursor>

namespace {

using Refusal = SimTaskMotion::Refusal;
using Page = V2::AATAxisFunc;

// A cursor's charFormat() describes the character before it, so position 1 gives the colour of the
// first character. The browser must already hold text.
QColor textColor(QTextBrowser *browser)
{
    QTextCursor cursor(browser->document());
    cursor.setPosition(1);
    return cursor.charFormat().foreground().color();
}

} // namespace

// Tests build a Page on the stack for one axis and one task, then start that task through the task
// manager. The start's answer fills the editors, the begin button sends their values to the drive,
// and monitor messages fill the two browsers. Some tests publish on the task's topics directly to
// give the page values of their choice. The drive and tasks are shared by all tests, while a page
// is gone before cleanup() runs.
class tst_AATPageV2 : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    // The function handed to the pages as their owner. It is the user parameter function, which
    // keeps these pages apart from those the hub builds.
    ZKTW::IFunction *owner = nullptr;

    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    V2::AATTask *aat(int task) const { return qobject_cast<V2::AATTask *>(tasks()->getTask(task)); }
    SimTaskMotion &refusals() const { return *r.launcher->motions().value(0); }
    SimTuningV2 &sim() const { return *r.launcher->tuningsV2().value(0); }
    QStringList shown() const { return r.dialogs->shown(); }
    // Logs the task manager's error text, since a failed QVERIFY on the result would show no more
    // than "false".
    bool startTask(int axis, int task)
    {
        const QString error = tasks()->startTask(axis, task);
        if (!error.isEmpty())
            qWarning() << "start:" << error;
        return error.isEmpty();
    }
    // Asks for a stop just where a task's state is not 0, then waits, because a stop request
    // returns before the task has ended.
    void stopAll()
    {
        for (int task : {Task_AdvTuningNoHost, Task_AdvTuningHost})
            for (int axis = 0; axis < 2; ++axis)
                if (aat(task)->getState(axis) != 0)
                    tasks()->stopTask(axis, task);
        QTRY_VERIFY(!tasks()->hasRunningTask(nullptr));
    }

private slots:
    void initTestCase();
    void cleanup();

    void stateTexts_data();
    void stateTexts();
    void errorTexts_data();
    void errorTexts();
    void distanceRow_data();
    void distanceRow();
    void filledFromInit();
    void monitorTexts_data();
    void monitorTexts();
    void requestFromEditors();
    void uneditedSettingsGoBackAsHeld();
    void answers_data();
    void answers();
    void lateAnswerIsNoTimeOut();
    void stopAndExit();
    void recreatedPageReceives();
};

void tst_AATPageV2::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) { o.firmware = 0x4B150001u; }));
    // sim() and aat() are used without null checks in the tests below, so their targets are
    // verified once here.
    QVERIFY(r.launcher->tuningsV2().value(0));
    QVERIFY(aat(Task_AdvTuningNoHost));
    QVERIFY(aat(Task_AdvTuningHost));
    owner = r.plugin()->getFuncManager(0)->getIFunction(FuncName_UserParam);
    QVERIFY(owner);
}

// Tasks are stopped before the refusal rules and simulator settings are reset, so a tuning still
// under way does not run on with changed settings. Messages are cleared last, which also drops any
// raised while stopping.
void tst_AATPageV2::cleanup()
{
    stopAll();
    refusals().clearRules();
    sim().setFailure(0);
    sim().setPollsPerStage(1);
    r.dialogs->messages.clear();
}

// The rows sit on the borders between groups: 0 waits, 1 to 13 run, 14 to 16 have ended. Numbers
// outside 0 to 16, such as 17 or -1, come back as plain decimal text.
void tst_AATPageV2::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("等待启动 / 等待电机运行停止");
    QTest::newRow("1") << 1 << QStringLiteral("调谐运行中：伺服等待使能");
    QTest::newRow("11") << 11 << QStringLiteral("调谐运行中：MFC(刚体+机台模型)设定");
    QTest::newRow("13") << 13 << QStringLiteral("调谐运行中：初始类参数配置");
    QTest::newRow("14") << 14 << QStringLiteral("调谐已结束：过程发生错误");
    QTest::newRow("15") << 15 << QStringLiteral("调谐已结束：增益结果保存完成");
    QTest::newRow("16") << 16 << QStringLiteral("调谐已结束：过程发生中止");
    QTest::newRow("17") << 17 << QStringLiteral("17");
    QTest::newRow("255") << 255 << QStringLiteral("255");
    QTest::newRow("-1") << -1 << QStringLiteral("-1");
}

void tst_AATPageV2::stateTexts()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(Page::tuningStateText(state), text);
}

// The codes -12 to -14 lie inside the error range but have no text of their own, so they read the
// same as 0. A positive code such as 5 does too.
void tst_AATPageV2::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("无错误");
    QTest::newRow("-1") << -1 << QStringLiteral("运行状态异常");
    QTest::newRow("-5") << -5 << QStringLiteral("位置环回路增益到达下限");
    QTest::newRow("-11") << -11 << QStringLiteral("转动惯量自推定过程中,外部输入了(/P-CON)使得速度环控制方式变更为P控制");
    QTest::newRow("-12") << -12 << QStringLiteral("无错误");
    QTest::newRow("-13") << -13 << QStringLiteral("无错误");
    QTest::newRow("-14") << -14 << QStringLiteral("无错误");
    QTest::newRow("-15") << -15 << QStringLiteral("调谐过程伺服发生报警或警告");
    QTest::newRow("-23") << -23 << QStringLiteral("调谐完成后增益结果保存失败");
    QTest::newRow("-50") << -50 << QStringLiteral("调谐过程上位机下行指令超时");
    QTest::newRow("5") << 5 << QStringLiteral("无错误");
}

void tst_AATPageV2::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Page::tuningErrorText(code), text);
}

void tst_AATPageV2::distanceRow_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("shownRow");
    QTest::newRow("21") << int(Task_AdvTuningNoHost) << true;
    QTest::newRow("22") << int(Task_AdvTuningHost) << false;
}

void tst_AATPageV2::distanceRow()
{
    QFETCH(int, task);
    QFETCH(bool, shownRow);
    Page page(1, owner, task);
    QCOMPARE(page.taskId(), task);
    QVERIFY(page.widget());
    QCOMPARE(page.widget()->objectName(), QStringLiteral("AAT_Func_v2"));
    // The page is never shown here, so isVisible() would be false for every widget. isHidden()
    // tells whether the row itself was hidden.
    QCOMPARE(page.distanceLabel()->isHidden(), !shownRow);
    QCOMPARE(page.distanceBox()->isHidden(), !shownRow);
    QCOMPARE(page.distanceUnit()->isHidden(), !shownRow);
    QCOMPARE(page.beginButton()->text(), QStringLiteral("任务启动"));
    QCOMPARE(page.stopButton()->text(), QStringLiteral("任务停止"));
    QCOMPARE(page.exitButton()->text(), QStringLiteral("退出任务"));
    // The hidden spin box still goes into the request; task 22 does not write it.
    QVERIFY(startTask(1, task));
    QTRY_COMPARE(page.distanceBox()->value(), -5);
    // The request carries the signed distance as its low 16 bits: -5 becomes 65536 - 5 = 65531.
    QCOMPARE(page.startRequest().moveDistance, 65531u);
}

// Checks three fillings in turn: from a real start, from a published message with awkward values,
// and from a second message after the user has edited the distance.
void tst_AATPageV2::filledFromInit()
{
    Page page(0, owner, Task_AdvTuningNoHost);
    // The lists are empty until the start's answer arrives, which is why a count of 2 in this box
    // serves throughout the class as the sign that the page is filled.
    QCOMPARE(page.inertiaBox()->count(), 0);
    QVERIFY(startTask(0, Task_AdvTuningNoHost));
    // Filled from the start's answer.
    QTRY_COMPARE_WITH_TIMEOUT(page.inertiaBox()->count(), 2, 30000);
    QCOMPARE(page.modeBox()->count(), 3);
    QCOMPARE(page.mechanismBox()->count(), 3);
    QCOMPARE(page.gainBox()->count(), 6);
    QCOMPARE(page.inertiaLevelBox()->count(), 4);
    QCOMPARE(page.coinBox()->count(), 10);
    QCOMPARE(page.gainBox()->itemText(3), QStringLiteral("级别 3"));
    QCOMPARE(page.coinBox()->itemText(0), QStringLiteral("以当前Pn522为准"));
    QCOMPARE(page.modeBox()->itemText(2), QStringLiteral("3:定位对应<注重超调>"));
    // The drive's chosen settings: Op 0x090 = 1 (task 21), mode 2, mechanism 3, levels 2/1/4.
    QCOMPARE(page.inertiaBox()->currentText(), QStringLiteral("1:不推定转动惯量"));
    QCOMPARE(page.modeBox()->currentData().toInt(), 2);
    QCOMPARE(page.mechanismBox()->currentText(), QStringLiteral("3:高刚性结构"));
    QCOMPARE(page.gainBox()->currentData().toInt(), 2);
    QCOMPARE(page.inertiaLevelBox()->currentText(), QStringLiteral("低惯量"));
    QCOMPARE(page.coinBox()->currentData().toInt(), 4);
    QCOMPARE(page.gainSaveBox()->value(), 80);
    QCOMPARE(page.gainSaveUnit()->text(), QStringLiteral("[1,100]"));
    // max 300, min 20
    QCOMPARE(page.distanceUnit()->text(), QStringLiteral("[-300,-20]⋃[20,300](0.1rev)"));
    // The spin box spans the whole way from -max to +max. The gap between -20 and 20 is shown in
    // the unit text but not enforced, so the drive's own value of -5 can be displayed.
    QCOMPARE(page.distanceBox()->minimum(), -300);
    QCOMPARE(page.distanceBox()->maximum(), 300);
    QCOMPARE(page.distanceBox()->value(), -5);

    // A value without an item leaves no current item; distances above 0x7FFF read unsigned.
    const V2::S_AATHandles h = aat(Task_AdvTuningNoHost)->handles(0);
    V2::Topic_AAT_Init init;
    // As a signed 16-bit number 0x9000 is -28672; the page has to read the same bits as 36864.
    init.rangeMax = std::int16_t(0x9000);
    init.rangeMin = 20;
    // The mode list has three items and none carries 9, so the box ends up without a current item.
    init.tuningMode = 9;
    // Just the low 16 bits count: 0x1FFF6 gives 0xFFF6, which is -10 as a signed number.
    init.moveDistance = 0x1FFF6;
    QCOMPARE(h.initTopic->publish(init), 0);
    // The unit text is the sign that the message has arrived; the checks after it can then compare
    // without waiting.
    QTRY_COMPARE(page.distanceUnit()->text(), QStringLiteral("[-36864,-20]⋃[20,36864](0.1rev)"));
    QCOMPARE(page.modeBox()->currentIndex(), -1);
    QCOMPARE(page.distanceBox()->value(), -10);

    page.distanceBox()->setValue(10); // inside the gap: accepted
    QCOMPARE(page.distanceBox()->value(), 10);
    // The user's entry stays over a later answer; the rebuilt lists take the drive's values.
    init.rangeMax = 300;
    init.tuningMode = 2;
    // Its low 16 bits are 0xFFFB, or -5. Had the page taken it over the user's entry, the distance
    // below would read -5 instead of 10.
    init.moveDistance = 0x1FFFB;
    QCOMPARE(h.initTopic->publish(init), 0);
    QTRY_COMPARE(page.distanceUnit()->text(), QStringLiteral("[-300,-20]⋃[20,300](0.1rev)"));
    QCOMPARE(page.modeBox()->currentData().toInt(), 2);
    QCOMPARE(page.distanceBox()->value(), 10);
    QCOMPARE(page.startRequest().moveDistance, 10u);
}

// The colour follows the sign of the code and not the stage or the text: -12 reads "no error" and
// is still red, while 0 and the positive 3 are green.
void tst_AATPageV2::monitorTexts_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("-12: no error text, red") << 3 << -12
                                             << QStringLiteral("状态:  调谐运行中：转动惯量比识别 \n错误:  无错误\n")
                                             << QColor(Qt::red);
    QTest::newRow("17 as a number") << 17 << 0 << QStringLiteral("状态:  17 \n错误:  无错误\n") << QColor(Qt::darkGreen);
    QTest::newRow("14 with -5") << 14 << -5
                                << QStringLiteral("状态:  调谐已结束：过程发生错误 \n错误:  位置环回路增益到达下限\n")
                                << QColor(Qt::red);
    QTest::newRow("15 positive code") << 15 << 3
                                      << QStringLiteral("状态:  调谐已结束：增益结果保存完成 \n错误:  无错误\n")
                                      << QColor(Qt::darkGreen);
}

void tst_AATPageV2::monitorTexts()
{
    QFETCH(int, stage);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    // No task is started: the page receives from the task's monitor topic as soon as it is built.
    Page page(1, owner, Task_AdvTuningHost);
    V2::Topic_AAT_Monitor m;
    m.stage = stage;
    m.resultCode = code;
    m.speedLoopGain = 400;
    m.speedIntegralTime = 2000;
    m.positionLoopGain = 410;
    m.inertiaRatio = 130;
    // All 32 bits are set, so the unsigned text is 4294967295.
    m.modelFollowingGain = -1; // shown unsigned
    QCOMPARE(aat(Task_AdvTuningHost)->handles(1).monitorTopic->publish(m), 0);
    QTRY_COMPARE(page.stateBrowser()->toPlainText(), text);
    // The page's own colour, or where it does not read on this theme one of its hue that does.
    QVERIFY2(contrast::isReadableVariant(textColor(page.stateBrowser()), color, themeColor(appQssTheme(), 24)),
             qPrintable(textColor(page.stateBrowser()).name()));
    // Compared without a further wait, so the parameter text has to be in place by the time the
    // state text is.
    QCOMPARE(page.paramBrowser()->toPlainText(),
             QStringLiteral("Pn103转动惯量比 : 130\nPn100速度环增益 : 400\nPn101速度环积分时间参数 : 2000\n"
                            "Pn102位置环增益 : 410\nPn141模型跟踪控制增益 : 4294967295\n"));
}

// Follows the editors' values to the drive: choices that differ from the drive's settings are
// made, the begin button is pressed, and the registers written afterwards are compared with them.
void tst_AATPageV2::requestFromEditors()
{
    Page page(0, owner, Task_AdvTuningNoHost);
    QVERIFY(startTask(0, Task_AdvTuningNoHost));
    QTRY_COMPARE(page.inertiaBox()->count(), 2);
    // Items are picked by their data, the value the drive receives, and not by their position in
    // the list.
    page.inertiaBox()->setCurrentIndex(page.inertiaBox()->findData(0));
    page.modeBox()->setCurrentIndex(page.modeBox()->findData(3));
    page.mechanismBox()->setCurrentIndex(page.mechanismBox()->findData(1));
    page.gainBox()->setCurrentIndex(page.gainBox()->findData(5));
    page.inertiaLevelBox()->setCurrentIndex(page.inertiaLevelBox()->findData(3));
    page.coinBox()->setCurrentIndex(page.coinBox()->findData(9));
    // 100 here and -300 below are limits of their ranges, which must still be accepted.
    page.gainSaveBox()->setValue(100);
    page.distanceBox()->setValue(-300);
    // Marks the traffic so far, so that what the task's start wrote is not taken for the request.
    const int mark = r.drive()->frameCount();
    page.beginButton()->click();
    // Compares with 1 and not with an earlier count, which works because no test before this one
    // presses the begin button on axis 0. A new test placed above that tunes this axis would break
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(sim().runsEntered(0), 1, 3000);
    QHash<QPair<int, int>, quint32> written;
    for (const SimAccess &a : r.drive()->accessesSince(mark))
        if (a.write && a.axis == 0)
            written.insert({a.area, a.index}, a.value);
    QCOMPARE(written.value({int(RegArea_Op), 0x09A}), 0u);
    QCOMPARE(written.value({int(RegArea_Op), 0x091}), 3u);
    QCOMPARE(written.value({int(RegArea_Op), 0x095}), 1u);
    // The register takes the distance as 16 bits: -300 is written as 65536 - 300 = 65236.
    QCOMPARE(written.value({int(RegArea_Pn), 0x6B2}), quint32(quint16(-300)));
    QCOMPARE(written.value({int(RegArea_Pn), 0x6B3}), 5u);
    QCOMPARE(written.value({int(RegArea_Pn), 0x6B4}), 3u);
    QCOMPARE(written.value({int(RegArea_Pn), 0x6B5}), 9u);
    QCOMPARE(written.value({int(RegArea_Pn), 0x6B6}), 100u);
    // The tuning runs through to the saved gains; a success shows no box.
    QTRY_VERIFY_WITH_TIMEOUT(page.stateBrowser()->toPlainText().contains(QStringLiteral("增益结果保存完成")), 15000);
    // The expected gain is taken from the simulator at its last run stage, so the page must show
    // the final monitor message and not one from midway.
    QVERIFY(page.paramBrowser()->toPlainText().contains(
        QStringLiteral("Pn100速度环增益 : %1").arg(SimTuningV2::gainAt(0x100, SimTuningV2::LastRunStage))));
    QCOMPARE(shown(), QStringList());
}

// Settings outside the editors' ranges or choices are shown as the drive holds them and the
// start writes them back unchanged; a start before the page holds them is refused.
void tst_AATPageV2::uneditedSettingsGoBackAsHeld()
{
    // Pairs of Pn index and value, each beyond its editor: distance 5000 against a limit of 300,
    // gain level 7 where the list ends at 5, inertia level 6 where it ends at 3, 12 where the next
    // list ends at 9, and 150 against 100.
    const QList<QPair<int, quint32>> held{{0x6B2, 5000}, {0x6B3, 7}, {0x6B4, 6}, {0x6B5, 12}, {0x6B6, 150}};
    QList<quint32> before;
    for (const auto &h : held) {
        before << r.drive()->value(0, RegArea_Pn, h.first);
        r.drive()->setValue(0, RegArea_Pn, h.first, h.second);
    }
    const quint32 modeBefore = r.drive()->value(0, RegArea_Op, 0x091);
    r.drive()->setValue(0, RegArea_Op, 0x091, 0);
    // The drive is shared with the later tests, and a failed check returns at once, so the old
    // values are put back by a guard. It is declared before the page and therefore runs after the
    // page is destroyed.
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < held.size(); ++i)
            r.drive()->setValue(0, RegArea_Pn, held.at(i).first, before.at(i));
        r.drive()->setValue(0, RegArea_Op, 0x091, modeBefore);
    });
    // Reports a write on either axis and in any area after the given frame.
    const auto anyWrite = [this](int from) {
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write)
                return true;
        return false;
    };
    Page page(0, owner, Task_AdvTuningNoHost);
    int mark = r.drive()->frameCount();
    page.beginButton()->click();
    // Checked without waiting: the refusal has to come from within the click itself, before
    // anything is sent.
    QCOMPARE(shown().size(), 1);
    QVERIFY(shown().first().contains(QStringLiteral("未从驱动器读取")));
    QVERIFY(!anyWrite(mark));
    // Removes the expected refusal so that the empty list checked at the end speaks for the second
    // start alone.
    r.dialogs->messages.clear();

    QVERIFY(startTask(0, Task_AdvTuningNoHost));
    QTRY_COMPARE(page.inertiaBox()->count(), 2);
    // The box shows 150 although its range ends at 100; pulling the value back to 100 would change
    // the drive's setting on the next start. The property marks it as outside the range.
    QCOMPARE(page.gainSaveBox()->value(), 150);
    QVERIFY(page.gainSaveBox()->property(FormFields::OutsideProperty).toBool());
    // A list cannot show a level it has no item for, so it has no current item. The held 7 must
    // still be what the start writes back.
    QCOMPARE(page.gainBox()->currentIndex(), -1);
    QVERIFY(page.gainBox()->property(FormFields::OutsideProperty).toBool());
    mark = r.drive()->frameCount();
    // Earlier tests have tuned this axis, so the run is recognised by the count rising above its
    // present value.
    const int runs = sim().runsEntered(0);
    page.beginButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim().runsEntered(0) > runs, true, 3000);
    QHash<int, quint32> written;
    for (const SimAccess &a : r.drive()->accessesSince(mark))
        if (a.write && a.axis == 0 && a.area == RegArea_Pn)
            written.insert(a.index, a.value);
    for (const auto &h : held)
        QCOMPARE(written.value(h.first, 0xDEAD), h.second);
    QCOMPARE(shown(), QStringList());
    Q_UNUSED(restore)
}

// Each row refuses one write of the begin sequence: a setting, Pn 0x6B6, or the start command, Op
// 0x09B. The page must tell the two apart in its message. The refusal kind travels as an int and
// is turned back into Refusal in the test.
void tst_AATPageV2::answers_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("box");
    QTest::newRow("settings write refused") << int(Task_AdvTuningNoHost) << int(RegArea_Pn) << 0x6B6
                                            << int(Refusal::Exception) << QStringLiteral("错误: 配置失败!");
    QTest::newRow("start write refused") << int(Task_AdvTuningHost) << int(RegArea_Op) << 0x09B
                                         << int(Refusal::Exception) << QStringLiteral("错误: 任务进入失败!");
}

void tst_AATPageV2::answers()
{
    QFETCH(int, task);
    QFETCH(int, area);
    QFETCH(int, index);
    QFETCH(int, how);
    QFETCH(QString, box);
    Page page(1, owner, task);
    QVERIFY(startTask(1, task));
    // The page must hold the drive's settings before the button is pressed; otherwise it would
    // refuse the start itself and the refused write would never be reached.
    QTRY_COMPARE(page.inertiaBox()->count(), 2);
    refusals().refuseWrite(1, area, index, -1, Refusal(how), 1, 1200);
    page.beginButton()->click();
    // The whole list is compared, so a second box on top of the expected one fails too.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{box}, 5000);
    QCOMPARE(r.dialogs->messages.first().icon, QMessageBox::Information);
}

// A settings write answered 1.5 s late: the drive took the start and tunes; the page shows
// no time-out (which would invite a second start), and the run goes through.
void tst_AATPageV2::lateAnswerIsNoTimeOut()
{
    Page page(1, owner, Task_AdvTuningNoHost);
    QVERIFY(startTask(1, Task_AdvTuningNoHost));
    QTRY_COMPARE(page.inertiaBox()->count(), 2);
    refusals().refuseWrite(1, RegArea_Op, 0x095, -1, Refusal::Late, 1, 1500);
    page.beginButton()->click();
    // The count is still 0 before this test, as the presses on axis 1 in answers() end in a
    // refused write. A repeated start would take it past 1.
    QTRY_COMPARE_WITH_TIMEOUT(sim().runsEntered(1), 1, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(page.stateBrowser()->toPlainText().contains(QStringLiteral("增益结果保存完成")), 20000);
    // Checked after the gains are saved, well past the 1.5 s delay, so a time-out box raised in
    // the meantime would be in the list.
    QCOMPARE(shown(), QStringList());
}

// Stop and exit differ: stop aborts the tuning and leaves the task in state 1, ready on the page,
// while exit ends the task, brings its state to 0 and clears Op 0x000.
void tst_AATPageV2::stopAndExit()
{
    Page page(0, owner, Task_AdvTuningHost);
    // Long stages keep the tuning running until the stop button is pressed; at the usual 1 it
    // could finish first.
    sim().setPollsPerStage(100);
    QVERIFY(startTask(0, Task_AdvTuningHost));
    // The start goes out once the page holds the drive's settings: before, it is refused.
    QTRY_COMPARE(page.inertiaBox()->count(), 2);
    page.beginButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim().runsEntered(0) > 0, true, 3000);
    QTRY_VERIFY(page.stateBrowser()->toPlainText().contains(QStringLiteral("调谐运行中")));
    page.stopButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.stateBrowser()->toPlainText().contains(QStringLiteral("过程发生中止")), 5000);
    QCOMPARE(shown(), QStringList());
    QCOMPARE(aat(Task_AdvTuningHost)->getState(0), 1);
    page.exitButton()->click();
    QTRY_COMPARE(aat(Task_AdvTuningHost)->getState(0), 0);
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0x000), 0u);
}

// The bus keeps the first callback of a name: a page removes its own when it goes, so the
// next page under the same names is the one that receives.
void tst_AATPageV2::recreatedPageReceives()
{
    const V2::S_AATHandles h = aat(Task_AdvTuningNoHost)->handles(1);
    V2::Topic_AAT_Monitor m;
    // Every publish below uses a new stage number, so a text left over from an earlier message
    // cannot satisfy a wait.
    m.stage = 7;
    {
        Page first(1, owner, Task_AdvTuningNoHost);
        QCOMPARE(h.monitorTopic->publish(m), 0);
        QTRY_VERIFY(first.stateBrowser()->toPlainText().contains(Page::tuningStateText(7)));
        // A second page under the same names while the first lives: the first keeps them.
        Page second(1, owner, Task_AdvTuningNoHost);
        m.stage = 8;
        QCOMPARE(h.monitorTopic->publish(m), 0);
        QTRY_VERIFY(first.stateBrowser()->toPlainText().contains(Page::tuningStateText(8)));
        // Checked after the first page has shown stage 8, when the message is known to have been
        // delivered.
        QVERIFY(second.stateBrowser()->toPlainText().isEmpty());
    }
    // Both gone: a message now reaches nobody (nothing freed is called).
    m.stage = 9;
    // Publishing succeeds with no page left to receive it.
    QCOMPARE(h.monitorTopic->publish(m), 0);
    // Nothing observable follows from this message, so a short fixed wait lets the event loop
    // deliver it; a callback left behind by a destroyed page would be called here.
    QTest::qWait(60);
    Page again(1, owner, Task_AdvTuningNoHost);
    m.stage = 10;
    QCOMPARE(h.monitorTopic->publish(m), 0);
    // Receiving stage 10 shows that the names were free again, since a registration left from an
    // earlier page would have kept this one silent.
    QTRY_VERIFY(again.stateBrowser()->toPlainText().contains(Page::tuningStateText(10)));
}

QTEST_MAIN(tst_AATPageV2)
#include "tst_AATPageV2.moc"
