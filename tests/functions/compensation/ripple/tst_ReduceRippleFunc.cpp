// The speed-ripple compensation window "速度脉动补偿" in the whole application over a
// simulated 3-axis drive: the panes and their form, the plot schemes and themes, the
// constant-speed capture through the triggered trace task, the drive's own detection, and
// closing the project while a detection runs.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "tasks/core/BaseTaskObj.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/plot/PlotTestSupport.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTraceBuffer.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

#include <qcustomplot.h>

namespace {

constexpr int kAxes = 3;
// Axis B. Its pane is shared by the capture tests; position detection runs on axis C, and axis A
// is used for the online read and the closing test.
constexpr int kAxis = 1;
// Order, amplitude, phase. The fractions tell the plotted spectrum, which keeps 12.5 and 30.5,
// from the table, which shows 12 and 30.
const QList<SimRipple::Harmonic> kHarmonics{{3, 12.5, 30.5}, {6, 4.25, 200.5}};

// The columns are order, amplitude and phase; the cells must exist, since item() returns null for
// an empty one.
QStringList row(QTableWidget *t, int r)
{
    return {t->item(r, 0)->text(), t->item(r, 1)->text(), t->item(r, 2)->text()};
}

} // namespace

// One application runs through the tests in the order the slots are declared, so form values,
// plotted curves and the simulator's settings carry over from one test to the next. Moving a test,
// or changing what it leaves behind, can therefore break a later one.
class tst_ReduceRippleFunc : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    // Both point into the running application and are not owned here; they dangle once r.rig is
    // reset.
    ReduceRippleFunc *func = nullptr;
    ReduceRippleAxisFunc *pane = nullptr;

    // An empty launcher list gives a null pointer, so both accessors need a started rig.
    std::shared_ptr<SimRipple> ripple() const { return r.launcher->ripples().value(0); }
    std::shared_ptr<SimTraceBuffer> trace() const { return r.launcher->traces().value(0); }
    int shownCount(const QString &text) const { return r.dialogs->shown().count(text); }
    // Sets the simulated signals and the form to match. At 60 rpm and 5 pole pairs the angle makes
    // 5 electrical periods a second, 200 ms each; one sample per 8 * 62.5 = 500 us makes 400
    // samples a period, the number entered in the form. A periodScale above 1 stretches the
    // period.
    void constantSpeed(double periodScale)
    {
        SimRipple::Profile p;
        p.axis = kAxis;
        p.polePairs = 5;
        p.maxSpeed = 6000 + kAxis; // as the drive reported at link-up
        p.rpm = 60;
        p.samplePeriodUs = 8 * 62.5;
        p.periodScale = periodScale;
        p.harmonics = kHarmonics;
        SimRipple::constantSpeed(*r.drive(), *trace(), p);
        pane->spinBox_SampleFreq->setValue(8);
        pane->spinBox_SampleNum->setValue(400);
        pane->spinBox_triggerSpeed->setValue(60);
    }
    // Waits on the task itself, not on the completion message: a new capture is refused while one
    // still runs.
    bool idleTask() const
    {
        return screens::waitFor([this] { return !r.plugin()->getTaskManager(0)->hasRunningTask(nullptr); }, 5000);
    }
    QVector<double> keys(const QPointer<LGraph> &g) const
    {
        QVector<double> out;
        if (g && g->getGraph())
            for (auto it = g->getGraph()->data()->constBegin(); it != g->getGraph()->data()->constEnd(); ++it)
                out << it->key;
        return out;
    }
    // Spectrum value at the given order from the graph.
    double at(const QPointer<LGraph> &g, double order) const
    {
        // Finds the first key not below the order; the 1e-9 absorbs rounding in the keys. Past the
        // last key the result is -1, but a missing order in between gives the next higher one's
        // value.
        auto it = g->getGraph()->data()->findBegin(order - 1e-9, false);
        return it == g->getGraph()->data()->constEnd() ? -1 : it->value;
    }
    // Orders 3 and 6 come first with their fractions dropped: 12.5 shows as 12, 4.25 as 4, 200.5
    // as 200. The other four rows have amplitude 0.
    void checkPeaks(QTableWidget *t)
    {
        QCOMPARE(row(t, 0), (QStringList{"3", "12", "30"}));
        QCOMPARE(row(t, 1), (QStringList{"6", "4", "200"}));
        for (int k = 2; k < 6; ++k)
            QCOMPARE(t->item(k, 1)->text(), QString("0"));
    }

private slots:
    void initTestCase();
    void init();
    void panesAndForm();
    void schemes();
    void modeSwitch();
    void themes();
    void traceSetting_data();
    void traceSetting();
    void labelFollowsTask_data();
    void labelFollowsTask();
    void constantSpeedCapture();
    void armingTwice();
    void oneWrapOnly();
    void positionDetection();
    void failedDetectionShowsNothingNew();
    void withoutTaskOrNode();
    void onlineReadsSettingsSilently();
    void formKeepsItsWidth_data();
    void formKeepsItsWidth();
    void screenshots();
    // Has to stay last: it resets the rig that func and pane live in.
    void projectCloseDuringDetection();
};

void tst_ReduceRippleFunc::initTestCase()
{
    // The buffer of 0x4000 leads to the 2048 that constantSpeedCapture expects, an eighth of it.
    QVERIFY(r.start(kAxes, {}, [](SimLauncher::Options &o) { o.maxTrcBuffSize = 0x4000; }));
    QVERIFY(r.stopMonitor());
    func = qobject_cast<ReduceRippleFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_Ripple));
    QVERIFY(func);
    pane = func->axisFuncs().value(kAxis);
    QVERIFY(pane);
    // All panes get the shortened waits, because detections run on axes A and C: a pause of 400 ms
    // becomes 8 ms, and one under 50 ms becomes 0.
    for (ReduceRippleAxisFunc *p : func->axisFuncs())
        p->detectThread()->setSleeper([](int ms) { QThread::msleep(ulong(ms / 50)); });
}

// Runs before each test and each data row, so exact comparisons of the message list see only
// messages of the current one.
void tst_ReduceRippleFunc::init()
{
    r.dialogs->messages.clear();
}

void tst_ReduceRippleFunc::panesAndForm()
{
    QCOMPARE(func->info().key, QString("func/Ripple"));
    QCOMPARE(func->axisFuncs().size(), kAxes);
    auto *multi = qobject_cast<BaseMutiAxisWidget *>(func->widget().data());
    QVERIFY(multi);
    QCOMPARE(multi->axisPanels().size(), kAxes);
    for (int a = 0; a < kAxes; ++a) {
        ReduceRippleAxisFunc *p = func->axisFuncs().at(a);
        QCOMPARE(multi->axisPanels().at(a), p->widget().data());
        QCOMPARE(p->detectThread()->axis(), quint8(a));
        QCOMPARE(p->info().key, QString("func/Ripple"));
    }
    QCOMPARE(pane->splitter()->styleSheet(),
             QString("QSplitter::handle {   background: #444444; /* 深灰色 */   width: 5px; /* 拖拽条的宽度 */   "
                     "height: 5px; /* 拖拽条的高度（垂直分割时） */}"));
    const QList<std::tuple<QSpinBox *, int, int, int>> spins{
        {pane->spinBox_SampleFreq, 0, 999, 32},  {pane->spinBox_SampleNum, 0, 999999, 500},
        {pane->spinBox_triggerSpeed, 0, 10000, 12}, {pane->spinBox_repeat, 1, 1000, 10},
        {pane->spinBox_RiDNumSet, 0, 500, 360},  {pane->spinBox_RiDWaitTim, 0, 800, 400},
        {pane->spinBox_RiDSpeed, 0, 200, 100},   {pane->spinBox_RiDAccTim, 0, 20, 10}};
    // Only the limits are compared on this shared pane. QSpinBox clamps silently, so they also
    // bound what later tests may enter: 8, 400, 900 and 60 all fit.
    for (const auto &s : spins) {
        QCOMPARE(std::get<0>(s)->minimum(), std::get<1>(s));
        QCOMPARE(std::get<0>(s)->maximum(), std::get<2>(s));
    }
    // Fresh panes (this one's spin boxes are changed by later tests).
    ReduceRippleAxisFunc *fresh = func->axisFuncs().at(2);
    QCOMPARE(fresh->spinBox_SampleFreq->value(), 32);
    QCOMPARE(fresh->spinBox_RiDNumSet->value(), 360);
    QCOMPARE(fresh->label_triggerState->text(), QString("触发空闲"));
    QCOMPARE(fresh->lineEdit_gain->text(), QString("80"));
    // Phase 0 is a pane never armed; a trigger click moves it to 1 and a finished capture to 2.
    QCOMPARE(fresh->capturePhase(), 0);
    QCOMPARE(fresh->tableWidget_AutoDetect->horizontalHeaderItem(1)->text(), QString("振幅[0.01%]"));
    for (QPushButton *b : {fresh->pushButton_trigger, fresh->pushButton_exitTrigger, fresh->pushButton_posReduceStart,
                           fresh->pushButton_readSetting, fresh->pushButton_writeResult})
        QVERIFY(b->isEnabled());
}

void tst_ReduceRippleFunc::schemes()
{
    const QList<std::tuple<int, QString, QColor, int>> comparison{
        {0, "转矩期望 before", Qt::red, 0}, {1, "转矩期望 after", Qt::red, 0}, {2, "速度反馈 before", Qt::blue, 1},
        {3, "速度反馈 after", Qt::blue, 1}, {4, "电角度", QColor("green"), 2}};
    for (const auto &g : comparison) {
        QPointer<LGraph> graph = pane->comparisonGraph(std::get<0>(g));
        QVERIFY(graph && graph->getGraph());
        QCOMPARE(graph->getGraph()->name(), std::get<1>(g));
        QCOMPARE(graph->getGraph()->pen().color(), std::get<2>(g));
        QCOMPARE(graph->getGraph()->pen().width(), 2);
        QCOMPARE(int(graph->getGraph()->lineStyle()), 1);
    }
    QCOMPARE(pane->detectionGraph(0)->getGraph()->name(), QString("Gain"));
    QCOMPARE(pane->detectionGraph(1)->getGraph()->name(), QString("Phase"));
    // No capture has been plotted yet at this point of the order, so these are the ranges the
    // scheme itself sets.
    QCOMPARE(pane->detectionGraph(1)->getGraph()->valueAxis()->range(), QCPRange(-180, 180));
    QCOMPARE(pane->detectionGraph(0)->getGraph()->valueAxis()->range(), QCPRange(-20, 20));
    QCOMPARE(pane->comparisonGraph(2)->getGraph()->valueAxis()->range(), QCPRange(0, 3000));
    QCOMPARE(pane->comparisonGraph(0)->getGraph()->valueAxis()->range(), QCPRange(0, 100));
}

void tst_ReduceRippleFunc::modeSwitch()
{
    // isHidden() tells an explicitly hidden group even while the window itself is not shown;
    // isVisible() would then be false for both.
    QVERIFY(!pane->groupBox_jog->isHidden());
    QVERIFY(pane->groupBox_pos->isHidden());
    pane->spinBox_SampleNum->setValue(321);
    pane->pushButton_posMode->click();
    QVERIFY(pane->groupBox_jog->isHidden());
    QVERIFY(!pane->groupBox_pos->isHidden());
    QVERIFY(pane->pushButton_posMode->isChecked());
    pane->pushButton_jogMode->click();
    QVERIFY(!pane->groupBox_jog->isHidden());
    QVERIFY(pane->groupBox_pos->isHidden());
    QVERIFY(!pane->pushButton_posMode->isChecked());
    QCOMPARE(pane->spinBox_SampleNum->value(), 321);
}

void tst_ReduceRippleFunc::themes()
{
    const QList<std::pair<QString, QColor>> themes{
        {"Light", QColor(172, 177, 182)}, {"Normal", QColor(220, 220, 220)}, {"Dark", QColor(111, 140, 161)}};
    for (const auto &t : themes) {
        // applyOption() takes the theme from the setting, so the setting has to be written first.
        r.settings()->setValue("App/Qss", t.first);
        pane->applyOption(QStringLiteral("option/app"));
        // (Rendered wide enough for the legend's row to leave the top left corner to the background.)
        for (LOscilloscope *plot : {pane->comparisonPlot(), pane->detectionPlot()})
            QCOMPARE(plot->getCustomPlot()->toPixmap(600, 300).toImage().pixelColor(1, 1), t.second);
        const QString sheet = themeButtonStyleSheet(t.first, QStringLiteral("QPushButton"), 12, 5);
        for (QPushButton *b : {pane->pushButton_readSetting, pane->pushButton_trigger, pane->pushButton_writeResult})
            QCOMPARE(b->styleSheet(), sheet);
    }
    // Later tests share these settings, so the theme goes back to Normal.
    r.settings()->setValue("App/Qss", "Normal");
    pane->applyOption(QStringLiteral("option/app"));
}

void tst_ReduceRippleFunc::traceSetting_data()
{
    QTest::addColumn<int>("maxBuffer");
    QTest::addColumn<int>("maxSpeed");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("level");
    // The level is speed * 0x1000000 / maximum speed, cut to an integer: 12 * 16777216 / 6000 =
    // 33554.4. The buffer size is an eighth of the maximum, 0x4000 / 8 = 2048.
    QTest::newRow("0x4000, 12 rpm at 6000") << 0x4000 << 6000 << 12 << 2048 << 33554;
    // 4104 / 8 = 513 is odd and goes down to 512.
    QTest::newRow("odd quotient made even") << 4104 << 6000 << 60 << 512 << 167772;
    // 10000 * 0x1000000 does not fit into 32 bits, hence the ull; the quotient 55924053 does.
    QTest::newRow("top speed") << 4096 << 3000 << 10000 << 512 << int(10000ull * 0x1000000 / 3000);
    // 40000 is stored in a qint16 as -25536 and must be read as unsigned: 12 * 16777216 / 40000 =
    // 5033.2, cut to 5033.
    QTest::newRow("unsigned speed word") << 0x4000 << 40000 << 12 << 2048 << 5033;
    // A maximum of 0 must give level 0 instead of a division by zero.
    QTest::newRow("no maximum speed") << 0x4000 << 0 << 12 << 2048 << 0;
}

void tst_ReduceRippleFunc::traceSetting()
{
    QFETCH(int, maxBuffer);
    QFETCH(int, maxSpeed);
    QFETCH(int, speed);
    QFETCH(int, bufferSize);
    QFETCH(int, level);
    S_ServoBaseInfo info;
    info.sampTime = 625;
    info.sampLlim = 3;
    info.sampUlim = 90;
    info.maxTrcBuffSize = qint16(maxBuffer);
    info.maxSpeed[2] = qint16(maxSpeed);
    const S_TraceSetting s = ReduceRippleAxisFunc::traceSettingFor(info, 2, 17, speed);
    QCOMPARE(int(quint16(s.TrcBuffSize)), bufferSize);
    QCOMPARE(s.TrigLevelA, level);
    QCOMPARE(int(s.TrcChNum), 4);
    QCOMPARE(s.DataLength, 2);
    QCOMPARE(s.UploadFormat, 1);
    QCOMPARE(int(s.SampMultiple), 17);
    QCOMPARE(int(s.SampTime), 625);
    QCOMPARE(int(s.SampLlim), 3);
    QCOMPARE(int(s.SampUlim), 3);
    QCOMPARE(int(quint16(s.MaxTrcBuffSize)), maxBuffer);
    // The first three channels record these indexes on the chosen axis; the fourth and the rest up
    // to 16 stay at axis 0, index 0.
    const int indexes[3] = {0x81, 0x82, 0xC4};
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(int(s.ValChAxis[i]), i < 3 ? 2 : 0);
        QCOMPARE(int(s.ValChIndex[i]), i < 3 ? indexes[i] : 0);
        QCOMPARE(int(s.IoChAxis[i]), 0);
        QCOMPARE(int(s.IoChIndex[i]), 0);
    }
    QCOMPARE(s.TrigCondA, 1);
    // Trigger A watches value channel 1, which is index 0x82 in the list above, against
    // TrigLevelA, while both IO channels stay at -1.
    QCOMPARE(int(s.TrigValChA), 1);
    QCOMPARE(int(s.TrigIoChA), -1);
    QCOMPARE(int(s.TrigValChB), 0);
    QCOMPARE(int(s.TrigIoChB), -1);
    QCOMPARE(s.TrigCondB, 0);
    QCOMPARE(s.TrigLevelB, 0);
    QCOMPARE(s.MultiTrigMode, 0);
    QCOMPARE(int(s.PreTrigPercent), 0);
    QCOMPARE(int(s.AskInterval), 50);
    QCOMPARE(int(s.MaxFrameLen), 2000);
}

void tst_ReduceRippleFunc::labelFollowsTask_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("label");
    // Task 35 is followed for the pane's own axis and for -1, the whole device. States 0 to 3 have
    // a text; any other axis, task or state must leave the label alone.
    QTest::newRow("own axis") << kAxis << 35 << 1 << "等待触发";
    QTest::newRow("whole device") << -1 << 35 << 2 << "触发完成 等待采样完毕";
    QTest::newRow("complete") << -1 << 35 << 3 << "采样完毕";
    QTest::newRow("idle") << kAxis << 35 << 0 << "触发空闲";
    QTest::newRow("other axis") << 0 << 35 << 1 << "unchanged";
    QTest::newRow("other task") << kAxis << 34 << 1 << "unchanged";
    QTest::newRow("unknown state") << kAxis << 35 << 4 << "unchanged";
}

void tst_ReduceRippleFunc::labelFollowsTask()
{
    QFETCH(int, axis);
    QFETCH(int, task);
    QFETCH(int, state);
    QFETCH(QString, label);
    pane->label_triggerState->setText("unchanged");
    pane->slot_stateChanged(axis, task, state);
    QCOMPARE(pane->label_triggerState->text(), label);
}

void tst_ReduceRippleFunc::constantSpeedCapture()
{
    constantSpeed(1);
    pane->pushButton_trigger->click();
    // Arming happens within the click, so the phase and the setting can be checked without
    // waiting.
    QCOMPARE(pane->capturePhase(), 1);
    QCOMPARE(pane->polePairs(), 5.0);
    QCOMPARE(pane->speed(), 60.0);
    QCOMPARE(int(quint16(pane->traceSetting().TrcBuffSize)), 2048);
    // The axis's own maximum of 6001 is used: 60 * 16777216 / 6001 = 167744, where 6000 would give
    // 167772.
    QCOMPARE(pane->traceSetting().TrigLevelA, int(60ull * 0x1000000 / 6001));
    const bool done = screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000);
    // Read before the check so that a timeout reports the state the trace buffer stopped in.
    const SimTraceBuffer::Status st = trace()->status();
    QVERIFY2(done, qPrintable(QString("%1 | %2 rec %3 trig %4 state %5 samples %6 slots %7 len %8 v1=%9 v2=%10")
                                  .arg(r.dialogs->shown().join('|'), pane->label_triggerState->text())
                                  .arg(st.recording).arg(st.triggered).arg(st.state).arg(st.samples)
                                  .arg(st.slotCount).arg(st.dataLength)
                                  .arg(trace()->recordedValue(1, 10)).arg(trace()->recordedValue(2, 10))));
    QCOMPARE(r.dialogs->shown(), QStringList{"完成: 采样完成"});
    QCOMPARE(pane->capturePhase(), 2);
    checkPeaks(pane->tableWidget_AutoDetect);
    // The injected components at their orders, from the plotted spectrum.
    const QPointer<LGraph> gain = pane->detectionGraph(0);
    const QPointer<LGraph> phase = pane->detectionGraph(1);
    // The spectrum covers whole electrical periods, so the injected amplitudes come back within
    // 1e-3; a cut period would spread them over neighbouring orders.
    QVERIFY(qAbs(at(gain, 3) - 12.5) < 1e-3);
    QVERIFY(qAbs(at(phase, 3) - 30.5) < 1e-3);
    QVERIFY(qAbs(at(gain, 6) - 4.25) < 1e-3);
    QVERIFY(qAbs(at(phase, 6) - 200.5) < 1e-3);
    // Whole electrical periods (400 samples each) from a wrap on.
    const int kept = pane->curves().torque.size();
    // One or two periods, depending on where the wraps fall in the recording.
    QVERIFY(kept == 400 || kept == 800);
    QCOMPARE(pane->curves().angle.first(), 0.0);
    // Angle, torque before and speed before share the kept samples; the torque after curve stays
    // empty.
    QCOMPARE(keys(pane->comparisonGraph(4)).size(), kept);
    QCOMPARE(keys(pane->comparisonGraph(0)).size(), kept);
    QCOMPARE(keys(pane->comparisonGraph(2)).size(), kept);
    QVERIFY(keys(pane->comparisonGraph(1)).isEmpty());
    // Speed in rpm: the feedback counts scaled by the axis's maximum speed.
    QVERIFY(qAbs(pane->curves().speed.first() - 60.0) < 1.0);
    QVERIFY(idleTask());
    // The capture unlinked the task: its state no longer reaches the label.
    const QString label = pane->label_triggerState->text();
    // State 1 would set 等待触发, as labelFollowsTask shows, if the slot were still connected.
    emit r.plugin()->getTaskManager(0)->getTask(35)->signal_stateChanged(-1, 35, 1);
    QCOMPARE(pane->label_triggerState->text(), label);
}

void tst_ReduceRippleFunc::armingTwice()
{
    constantSpeed(1);
    // Without a trigger the first task keeps running, so the second click is sure to meet it.
    trace()->setTriggerMode(SimTraceBuffer::TriggerNever);
    pane->pushButton_trigger->click();
    pane->pushButton_trigger->click();
    // The second start is refused by the running task; the window stays armed.
    QVERIFY2(r.dialogs->messages.size() == 1, qPrintable(r.dialogs->shown().join('|')));
    QCOMPARE(r.dialogs->messages.first().title, QString("错误"));
    QCOMPARE(pane->capturePhase(), 1);
    // Put back first, since the simulator is shared with the following tests; then the waiting
    // capture is released.
    trace()->setTriggerMode(SimTraceBuffer::TriggerOnConditions);
    trace()->fireTrigger();
    QVERIFY(screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000));
    // Leaves time for a second completion message, which would mean that the refused click had a
    // capture of its own.
    QTest::qWait(500);
    QCOMPARE(shownCount("完成: 采样完成"), 1);
    QVERIFY(idleTask());
}

void tst_ReduceRippleFunc::oneWrapOnly()
{
    constantSpeed(1);
    pane->pushButton_trigger->click();
    QVERIFY(screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000));
    QVERIFY(idleTask());
    const QStringList peaks = row(pane->tableWidget_AutoDetect, 0);
    const QVector<double> gainKeys = keys(pane->detectionGraph(0));
    r.dialogs->messages.clear();
    constantSpeed(3); // the ring holds less than one electrical period
    pane->pushButton_trigger->click();
    QVERIFY(screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000));
    // The error comes first and the completion message still follows. The trailing 1 marks too few
    // wraps; the later case with enough wraps has the text without it.
    QCOMPARE(r.dialogs->shown(), (QStringList{"错误: 采样点数量不足！1", "完成: 采样完成"}));
    QVERIFY(pane->curves().torque.isEmpty());
    QVERIFY(keys(pane->comparisonGraph(0)).isEmpty());
    // The spectrum of the last good capture stays.
    QCOMPARE(row(pane->tableWidget_AutoDetect, 0), peaks);
    QCOMPARE(keys(pane->detectionGraph(0)), gainKeys);
    QVERIFY(idleTask());

    // Enough wraps, too few samples between them for the form's count.
    r.dialogs->messages.clear();
    constantSpeed(1);
    // A period has 400 samples here, fewer than the 900 asked for.
    pane->spinBox_SampleNum->setValue(900);
    pane->pushButton_trigger->click();
    QVERIFY(screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000));
    QCOMPARE(r.dialogs->shown(), (QStringList{"错误: 采样点数量不足！", "完成: 采样完成"}));
    QVERIFY(idleTask());
}

void tst_ReduceRippleFunc::positionDetection()
{
    // These settings stay in the simulator and are what screenshots() detects later.
    ripple()->setPercentHarmonics(true);
    ripple()->setHarmonics(kHarmonics);
    // The detection ends after five polls; -1 below means it never ends by itself.
    ripple()->setPollsUntilEnd(5);
    ReduceRippleAxisFunc *p = func->axisFuncs().at(2);
    // The marker makes the wait below depend on this run's result and not on older cell text.
    for (int k = 0; k < 6; ++k)
        p->tableWidget_AutoDetect->item(k, 1)->setText("x");
    p->pushButton_posMode->click();
    p->pushButton_posReduceStart->click();
    QVERIFY(screens::waitFor([p] { return p->tableWidget_AutoDetect->item(0, 1)->text() != "x"; }, 15000));
    QTRY_VERIFY(!p->detectThread()->isRunning());
    checkPeaks(p->tableWidget_AutoDetect);
    QCOMPARE(p->label_servoState->text(), QString("IDLE"));
    // One point for each of the 360 positions of spinBox_RiDNumSet, with keys from 0 to 359.
    QCOMPARE(keys(p->comparisonGraph(0)).size(), 360);
    QCOMPARE(keys(p->comparisonGraph(0)).last(), 359.0);
    QVERIFY(qAbs(at(p->detectionGraph(0), 3) - 12.5) < 1e-3);
    QVERIFY(qAbs(at(p->detectionGraph(1), 6) - 200.5) < 1e-3);
    // A second start while one runs is refused.
    ripple()->setPollsUntilEnd(-1);
    // Ends the run that would poll forever, so the thread can be awaited. The limit stays on this
    // pane until failedDetectionShowsNothingNew raises it.
    p->detectThread()->setTimeLimitMs(200);
    p->pushButton_posReduceStart->click();
    p->pushButton_posReduceStart->click();
    QVERIFY(r.dialogs->shown().contains("错误: 任务正在运行！"));
    QTRY_VERIFY_WITH_TIMEOUT(!p->detectThread()->isRunning(), 10000);
}

void tst_ReduceRippleFunc::failedDetectionShowsNothingNew()
{
    ReduceRippleAxisFunc *p = func->axisFuncs().at(2);
    ripple()->setPollsUntilEnd(-1);
    p->detectThread()->setTimeLimitMs(200);
    for (int k = 0; k < 6; ++k)
        p->tableWidget_AutoDetect->item(k, 1)->setText("x");
    p->pushButton_posReduceStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(r.dialogs->shown().contains("错误: 执行超时！"), 10000);
    QTRY_VERIFY(!p->detectThread()->isRunning());
    // Gives a late queued result the chance to overwrite the marker before it is checked.
    QTest::qWait(100);
    // The earlier detection's values are not presented again as this run's result.
    QCOMPARE(p->tableWidget_AutoDetect->item(0, 1)->text(), QString("x"));
    // The stop button writes the end sequence also when nothing runs.
    const int from = r.drive()->frameCount();
    p->pushButton_posReduceEnd->click();
    QStringList writes;
    // Other accesses may be in the log, so only writes to the Op area of axis 2 are kept, in
    // order: index 1 to 0, then index 0 to 0 twice.
    for (const SimAccess &a : r.drive()->accessesSince(from))
        if (a.write && a.axis == 2 && a.area == RegArea_Op)
            writes << QString("%1=%2").arg(a.index).arg(a.value);
    QCOMPARE(writes, (QStringList{"1=0", "0=0", "0=0"}));
    // Raised again because screenshots() runs a detection on this same pane.
    p->detectThread()->setTimeLimitMs(600000);
}

void tst_ReduceRippleFunc::withoutTaskOrNode()
{
    // This pane has no task manager or node behind it, so the buttons that need them are disabled
    // while loading stays available.
    ReduceRippleAxisFunc lonely(0, nullptr);
    QVERIFY(lonely.widget());
    for (QPushButton *b : {lonely.pushButton_trigger, lonely.pushButton_exitTrigger, lonely.pushButton_posReduceStart,
                           lonely.pushButton_posReduceEnd, lonely.pushButton_readSetting, lonely.pushButton_writeResult})
        QVERIFY(!b->isEnabled());
    QVERIFY(lonely.pushButton_load->isEnabled());
    // Reached anyway (a script or a queued click): nothing happens and nothing crashes.
    lonely.slot_trigger();
    lonely.exitTrigger();
    lonely.slot_readSetting();
    // slot_trigger() moves the phase to 1 even with nothing to start, and exitTrigger() leaves it
    // there.
    QCOMPARE(lonely.capturePhase(), 1);
}

void tst_ReduceRippleFunc::onlineReadsSettingsSilently()
{
    ReduceRippleAxisFunc *p = func->axisFuncs().at(0);
    // 19 registers from 0xFA0 to 0xFB2: the first is the gain, the other 18 fill a table of 6 rows
    // by 3, so row 5 holds 16, 17 and 18.
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(0, RegArea_Pn, 0xFA0 + i, quint32(i == 0 ? 90 : i));
    // Only going online reads.
    const int from = r.drive()->frameCount();
    p->slot_commuStateChanged(3);
    for (const SimAccess &a : r.drive()->accessesSince(from))
        QVERIFY(a.area != RegArea_Pn || a.index < 0xFA0 || a.index > 0xFB2);
    // The read finishes within the call, so the form is compared at once.
    p->slot_commuStateChanged(4);
    QCOMPARE(p->lineEdit_gain->text(), QString("90"));
    QCOMPARE(row(p->tableWidget_setting, 5), (QStringList{"16", "17", "18"}));
    QVERIFY(r.dialogs->messages.isEmpty());
    // A failed read on going online shows nothing either.
    r.drive()->setException(RegArea_Pn, 0xFA0, 2);
    p->slot_commuStateChanged(4);
    QVERIFY(r.dialogs->messages.isEmpty());
    r.drive()->setException(RegArea_Pn, 0xFA0, 0);
}

void tst_ReduceRippleFunc::formKeepsItsWidth_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("width");
    for (const char *theme : {"Normal", "Dark", "Light"}) {
        QTest::addRow("%s wide", theme) << QString::fromLatin1(theme) << 1400;
        // Its room beside the function tree on a 1366 px screen.
        QTest::addRow("%s screen", theme) << QString::fromLatin1(theme) << 1120;
        QTest::addRow("%s narrow", theme) << QString::fromLatin1(theme) << 800;
    }
}

// However narrow the window, the settings column shows every text and field whole from left
// to right (it scrolls up and down only); the plots give up the room.
void tst_ReduceRippleFunc::formKeepsItsWidth()
{
    QFETCH(QString, theme);
    QFETCH(int, width);
    screens::setTheme(r.app(), theme);
    QWidget *top = func->widget();
    auto *multi = qobject_cast<BaseMutiAxisWidget *>(top);
    multi->buttons().at(1 + kAxis)->click(); // after the button of all axes
    // Runs on every return, also when a QVERIFY leaves the function early.
    auto hide = qScopeGuard([top] { top->hide(); });
    top->resize(width, 700);
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    auto *scroll = pane->widget()->findChild<QScrollArea *>(QStringLiteral("formScroll"));
    QVERIFY(scroll && scroll->isVisible());
    QWidget *viewport = scroll->viewport();
    QTRY_VERIFY2(scroll->widget()->width() <= viewport->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(viewport->width())));
    int texts = 0;
    for (QWidget *w : scroll->widget()->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        // Measured against the form, not the screen, so texts scrolled out of sight count while
        // the hidden mode group does not.
        if (!w->isVisibleTo(scroll->widget()) || text.isEmpty())
            continue;
        ++texts;
        const QRect at(w->mapTo(viewport, QPoint(0, 0)), w->size());
        // QRect::right() is left + width - 1, so it must be strictly below the viewport's width;
        // the size hint catches text cut inside a widget that itself fits.
        QVERIFY2(at.left() >= 0 && at.right() < viewport->width() && w->width() >= w->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("'%1' at %2..%3 of %4").arg(text).arg(at.left()).arg(at.right()).arg(viewport->width())));
    }
    // Guards against a loop that found nothing to check.
    QVERIFY2(texts >= 10, qPrintable(QString::number(texts)));
    // The plots beside it keep each legend off their plot areas where the window has a
    // laptop screen's room (narrower, the legends have more rows than the plots have height).
    for (LOscilloscope *plot : {pane->comparisonPlot(), pane->detectionPlot()}) {
        if (width < 1120)
            break;
        QVERIFY(plot->getWidget()->isVisible());
        // The legend's place is settled by a replot, so it comes before measuring.
        plot->getCustomPlot()->replot();
        int legends = 0;
        const QString over = PlotTest::legendsOverPlots(plot, &legends);
        QVERIFY2(over.isEmpty(), qPrintable(over));
        QVERIFY(legends > 0);
    }
    screens::setTheme(r.app(), QStringLiteral("Normal"));
}

void tst_ReduceRippleFunc::screenshots()
{
    // A constant-speed capture on axis B and a position-mode detection on axis C.
    constantSpeed(1);
    pane->spinBox_SampleNum->setValue(400);
    pane->pushButton_trigger->click();
    QVERIFY(screens::waitFor([this] { return shownCount("完成: 采样完成") == 1; }, 15000));
    QVERIFY(idleTask());
    pane->loadDetectResult();
    ReduceRippleAxisFunc *c = func->axisFuncs().at(2);
    ripple()->setPollsUntilEnd(5);
    c->pushButton_posReduceStart->click();
    // failedDetectionShowsNothingNew left x in this cell, so 12 can only come from the new run.
    QVERIFY(screens::waitFor([c] { return c->tableWidget_AutoDetect->item(0, 1)->text() == "12"; }, 15000));
    QTRY_VERIFY(!c->detectThread()->isRunning());
    c->loadDetectResult();
    QWidget *top = func->widget();
    auto *multi = qobject_cast<BaseMutiAxisWidget *>(top);
    multi->buttons().at(1 + kAxis)->click(); // after the button of all axes
    top->resize(1700, 1200);
    top->show();
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        screens::setTheme(r.app(), theme);
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/ripple-capture-%1.png").arg(theme.toLower())));
    }
    // Button 0 shows all axes, so 3 is axis C.
    multi->buttons().at(3)->click();
    for (const QString theme : {"Light", "Dark"}) {
        screens::setTheme(r.app(), theme);
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/ripple-position-%1.png").arg(theme.toLower())));
    }
    multi->pushButton_all->click();
    top->resize(3200, 1200);
    screens::setTheme(r.app(), "Normal");
    QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/ripple-three-axes.png")));
    top->hide();
    r.dialogs->messages.clear();
}

void tst_ReduceRippleFunc::projectCloseDuringDetection()
{
    ReduceRippleAxisFunc *p = func->axisFuncs().at(0);
    // A detection that never ends by itself is sure to be running when the rig is reset.
    ripple()->setPollsUntilEnd(-1);
    p->pushButton_posReduceStart->click();
    QVERIFY(screens::waitFor([this] { return ripple()->starts() > 0 && ripple()->polls() > 0; }, 5000));
    QVERIFY(p->detectThread()->isRunning());
    // Goes null when the pane's widget is destroyed, which proves that the reset took the window
    // down.
    QPointer<QWidget> top = p->widget();
    // Closing the project and the application stops the detection instead of destroying a
    // running thread (which aborts the process).
    r.rig.reset();
    QVERIFY(top.isNull());
    // The simulator is still held by the launcher. With waits cut to a fiftieth, a surviving
    // thread would add polls within the 300 ms.
    const int polls = ripple()->polls();
    QTest::qWait(300);
    QCOMPARE(ripple()->polls(), polls);
}

QTEST_MAIN(tst_ReduceRippleFunc)
#include "tst_ReduceRippleFunc.moc"
