// The sweep analysis window "机械特性分析" in the whole application over a simulated drive with
// a resonant plant: its form and defaults, a sweep through its buttons into the four graphs,
// the error boxes, and screenshots per theme.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/plot/PlotTestSupport.h"
#include "tests/support/SimTableRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <qcustomplot.h>

// Works the sweep form by button clicks and judges it by its graphs, message boxes and saved
// images. initTestCase looks up the window and its task once and puts the task on a virtual clock;
// the tests share both, along with the simulated drive. Qt Test calls the slots in declared order,
// and that matters: formDefaults needs untouched controls, sweepFillsGraphs expects an empty
// feedback graph, and later tests keep the feedback code it selects.
class tst_SystemAnalysisFunc : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    SystemAnalysisFunc *func = nullptr;
    TABCMDTask *task = nullptr;
    std::shared_ptr<SimTableRun> sim;

    // The spy is attached before the click so that an early signal still counts. True means only
    // that the task reported an end within 20 s of real time: a failed sweep reports too, so its
    // outcome has to be read from the message boxes.
    bool runSweep()
    {
        QSignalSpy spy(task, &TABCMDTask::signal_finished);
        func->pushButton_run->click();
        return spy.wait(20000);
    }

private slots:
    void initTestCase();
    void formDefaults();
    void sweepFillsGraphs();
    void errorsInBoxes();
    void screenshots();
};

void tst_SystemAnalysisFunc::initTestCase()
{
    QVERIFY(r.start(2));
    QVERIFY(r.stopMonitor());
    sim = r.launcher->tableRuns().value(0);
    // The task's pauses are divided by the same 50 below, so drive and task speed up alike.
    sim->setTimeScale(50);
    sim->setExcitationCode(0x50);
    sim->setPlant(0x51, SimTableRun::Plant());
    task = qobject_cast<TABCMDTask *>(r.plugin()->getTaskManager(0)->getTask(Task_TableRun));
    QVERIFY(task);
    TABCMDTask::Clock clock;
    clock.sleep = [](int ms) { QThread::msleep(ulong(ms / 50)); };
    // The lambdas share ownership of the counter, so it outlives this function; being atomic, it
    // can be advanced and read from different threads.
    auto virtualMs = std::make_shared<std::atomic<qint64>>(0);
    clock.sleep = [virtualMs](int ms) {
        *virtualMs += ms;
        // Integer division: 120 ms sleeps 2 ms and anything under 50 ms sleeps 0, while the
        // virtual clock still advances by the full amount.
        QThread::msleep(ulong(ms / 50));
    };
    clock.nowMs = [virtualMs] { return virtualMs->load(); };
    task->setClock(clock);
    func = qobject_cast<SystemAnalysisFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_MFC));
    QVERIFY(func);
    QVERIFY(func->widget());
}

void tst_SystemAnalysisFunc::formDefaults()
{
    QCOMPARE(func->info().key, g_FuncInfoMap.value(FuncName_Analysis).key);
    QCOMPARE(func->info().name, g_FuncInfoMap.value(FuncName_Analysis).name);
    QCOMPARE(func->comboBox_axisChoose->count(), 2);
    QCOMPARE(func->comboBox_axisChoose->itemText(1), QString("轴B"));
    QCOMPARE(func->comboBox_ctrlMode->currentData().toInt(), 1);
    QCOMPARE(func->comboBox_fbkChoose->count(), task->traceValueNames().size());
    QCOMPARE(func->comboBox_fbkChoose->currentIndex(), 1);
    QCOMPARE(func->comboBox_injectPos->currentData().toInt(), 3);
    QCOMPARE(func->spinBox_sampTime->suffix(), QString("   62.5[us]"));
    QCOMPARE(func->spinBox_endFreq->value(), 8000);
    QCOMPARE(func->spinBox_endFreq->maximum(), 10000);
    QCOMPARE(func->spinBox_gain->maximum(), 32767);
    QCOMPARE(func->spinBox_gain->value(), 2000);
    QCOMPARE(func->spinBox_dataLen->value(), 2048);
    QCOMPARE(func->spinBox_Limit->value(), 1);
    QVERIFY(func->checkBox_closeUntun->isChecked() && func->checkBox_closeEGain->isChecked()
            && func->checkBox_closePosFilter->isChecked());
    // Log key axes with decade ticks on the Bode plot.
    QCPAxis *key = func->gainGraph()->getGraph()->keyAxis();
    QCOMPARE(key->scaleType(), QCPAxis::stLogarithmic);
    // A logarithmic scale does not bring its own ticker, so the ticker is checked separately.
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerLog>(key->ticker()));
    QCOMPARE(func->excitationGraph()->getGraph()->pen().color(), QColor("red"));
    QCOMPARE(func->feedbackGraph()->getGraph()->pen().color(), QColor("blue"));
}

void tst_SystemAnalysisFunc::sweepFillsGraphs()
{
    func->comboBox_fbkChoose->setCurrentIndex(func->comboBox_fbkChoose->findData(0x51));
    func->pushButton_setting->click();
    // The setting button alone draws the excitation, one point per sample of the default length;
    // the feedback waits for a sweep.
    QCOMPARE(func->excitationGraph()->getDataContainer()->size(), 2048);
    QCOMPARE(func->feedbackGraph()->getDataContainer()->size(), 0);
    r.dialogs->messages.clear();
    QVERIFY(runSweep());
    QVERIFY(r.dialogs->messages.isEmpty());
    QCOMPARE(func->feedbackGraph()->getDataContainer()->size(), 2048);
    QVERIFY(func->gainGraph()->getDataContainer()->size() > 100);
    QCOMPARE(func->phaseGraph()->getDataContainer()->size(), func->gainGraph()->getDataContainer()->size());
    // The resonance is in the gain graph.
    double peak = -1e9, at = 0;
    for (const QCPGraphData &p : *func->gainGraph()->getDataContainer())
        if (p.value > peak) {
            peak = p.value;
            at = p.key;
        }
    // At 62.5 µs a sample, 2048 samples put the bins 16000 / 2048 = 7.8125 Hz apart. Bins 63
    // (492.2 Hz) and 64 (500 Hz) pass; bins 62 (484.4 Hz) and 65 (507.8 Hz) are more than 10 Hz
    // off.
    QVERIFY2(std::abs(at - 495) < 10, qPrintable(QString::number(at)));
}

void tst_SystemAnalysisFunc::errorsInBoxes()
{
    sim->forceState(103);
    r.dialogs->messages.clear();
    QVERIFY(runSweep());
    QCOMPARE(r.dialogs->messages.size(), 1);
    QCOMPARE(r.dialogs->messages.first().title, QString("Error"));
    QCOMPARE(r.dialogs->messages.first().text, QString("超行程"));
    sim->forceState(-1);

    // A second start while one is running.
    sim->setStuck(true);
    QSignalSpy spy(task, &TABCMDTask::signal_finished);
    r.dialogs->messages.clear();
    // This click starts the stuck sweep; the second run click and the setting click are both
    // refused, which makes two boxes. runSweep does not fit here, as it waits for the end.
    func->pushButton_run->click();
    func->pushButton_run->click();
    func->pushButton_setting->click();
    QCOMPARE(r.dialogs->messages.size(), 2);
    for (const auto &m : r.dialogs->messages) {
        QCOMPARE(m.title, QString("Error"));
        QCOMPARE(m.text, QString("任务正在执行！"));
    }
    // The stuck sweep has to end before the next test, whose own start would otherwise be refused.
    QVERIFY(spy.wait(20000));
    sim->setStuck(false);
}

void tst_SystemAnalysisFunc::screenshots()
{
    QVERIFY(runSweep());
    QWidget *top = func->widget();
    top->resize(1280, 800);
    top->show();
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        // Neither call below is given the theme, so the setting must be written first.
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        func->applyOption(QStringLiteral("option/app"));
        for (LOscilloscope *plot : {func->timePlot(), func->bodePlot()}) {
            plot->startAdapt(3);
            auto *scan = qobject_cast<LOscilloscopePrivate *>(plot->getWidget());
            QVERIFY(scan);
            // The scan can outlast startAdapt; the macro keeps the event loop turning while it
            // polls.
            QTRY_VERIFY_WITH_TIMEOUT(!scan->isCalculating(), 10000);
        }
        QCoreApplication::processEvents(); // delivers the scans' results
        func->timePlot()->getCustomPlot()->replot();
        func->bodePlot()->getCustomPlot()->replot();
        // Four short plots: each legend stands off its plot area.
        for (LOscilloscope *plot : {func->timePlot(), func->bodePlot()}) {
            int legends = 0;
            const QString over = PlotTest::legendsOverPlots(plot, &legends);
            QVERIFY2(over.isEmpty(), qPrintable(over));
            // Without this, a plot where no legend was found would pass with an empty text.
            QVERIFY(legends > 0);
        }
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/sweep-%1.png").arg(theme.toLower())));
    }
    top->hide();
}

QTEST_MAIN(tst_SystemAnalysisFunc)
#include "tst_SystemAnalysisFunc.moc"
