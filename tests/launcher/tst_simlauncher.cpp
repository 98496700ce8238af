// The launcher as the README describes it: its command line, and a run of the whole application
// whose drives raise an alarm (current alarm, history, black box in 故障管理) and answer a
// frequency sweep with their resonant plant (机械特性分析), with screenshots of both windows.
#include "device/functions/FuncManager.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "widgets/LTreeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>

namespace {

constexpr int kAlarm = 0x080; // "温度异常1" in the sample database
constexpr int kAlarmAxis = 1;
constexpr double kResonanceHz = 700;
constexpr double kDamping = 0.08;

} // namespace

class tst_SimLauncher : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;

    ErrorAxisFunc *alarmPane(int axis) const
    {
        FuncManager *m = r.plugin()->getFuncManager(0);
        auto *f = m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
        return f ? f->axisFuncs().value(axis) : nullptr;
    }
    void shoot(QWidget *w, const QString &name)
    {
        QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
        QVERIFY(w->grab().save(QStringLiteral(ZK_SHOT_DIR "/%1.png").arg(name)));
    }

private slots:
    void parse_data();
    void parse();
    void initTestCase();
    void alarmHistoryAndBlackBox();
    void sweepShowsTheResonance();
};

void tst_SimLauncher::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("damping");
    QTest::addColumn<int>("alarm");
    QTest::addColumn<int>("axis");
    QTest::newRow("defaults") << QStringList{} << true << 500.0 << 0.1 << -1 << 0;
    QTest::newRow("resonance") << QStringList{"--resonance", "700"} << true << 700.0 << 0.1 << -1 << 0;
    QTest::newRow("resonance and damping") << QStringList{"--resonance", "1200:0.05"} << true << 1200.0 << 0.05 << -1
                                           << 0;
    QTest::newRow("no plant") << QStringList{"--resonance", "0"} << true << 0.0 << 0.1 << -1 << 0;
    QTest::newRow("alarm") << QStringList{"--alarm", "80"} << true << 500.0 << 0.1 << 0x80 << 0;
    QTest::newRow("alarm on axis B") << QStringList{"--alarm", "7A0:1"} << true << 500.0 << 0.1 << 0x7A0 << 1;
    QTest::newRow("resonance too high") << QStringList{"--resonance", "20001"} << false << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("damping 0") << QStringList{"--resonance", "500:0"} << false << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("resonance text") << QStringList{"--resonance", "high"} << false << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("alarm 0") << QStringList{"--alarm", "0"} << false << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("alarm past 16 bits") << QStringList{"--alarm", "10000"} << false << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("alarm axis of none") << QStringList{"--axes", "2", "--alarm", "80:2"} << false << 0.0 << 0.0 << 0
                                        << 0;
}

void tst_SimLauncher::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    SimLauncher::Options o;
    QString error;
    QCOMPARE(SimLauncher::parse(QStringList{"ZKKalvixSim"} + arguments, &o, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QTEST(o.resonanceHz, "hz");
    QTEST(o.damping, "damping");
    QTEST(o.alarmCode, "alarm");
    QTEST(o.alarmAxis, "axis");
}

void tst_SimLauncher::initTestCase()
{
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) {
        o.alarmCode = kAlarm;
        o.alarmAxis = kAlarmAxis;
        o.resonanceHz = kResonanceHz;
        o.damping = kDamping;
    }));
}

// The alarm the launcher raised reaches 故障管理: current alarm, four history records from the
// monitor's slow cycle, and the black box read through its button.
void tst_SimLauncher::alarmHistoryAndBlackBox()
{
    ErrorAxisFunc *pane = alarmPane(kAlarmAxis);
    QVERIFY(pane);
    QTRY_COMPARE_WITH_TIMEOUT(pane->currentCode(), kAlarm, 15000);
    QCOMPARE(alarmPane(0)->currentCode() == kAlarm, false);
    LTreeModel *history = pane->historyModel();
    QTRY_COMPARE_WITH_TIMEOUT(history->index(0, 1).data().toString(), QStringLiteral("A.80"), 15000);
    const QStringList codes{"A.80", "A.28", "A.24", "A.20"};
    const QStringList names{"温度异常1", "过电流0", "主回路异常0", "参数异常0"};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(history->index(row, 1).data().toString(), codes.at(row));
        QCOMPARE(history->index(row, 2).data().toString(), names.at(row));
    }
    QCOMPARE(history->index(0, 3).data().toString(), QStringLiteral("1h:1m:1s"));
    QVERIFY(pane->form()->treeView_errorLog->isRowHidden(4, QModelIndex()));

    // The black box that recorded it is switched on for this alarm.
    r.dialogs->messages.clear();
    pane->form()->pushButton_readSetting->click();
    QCOMPARE(r.dialogs->messages.size(), 1);
    QCOMPARE(r.dialogs->messages.first().text, QStringLiteral("读取成功!"));
    QVERIFY(pane->form()->checkBox_BlackBoxSwitch->isChecked());
    QCOMPARE(pane->form()->comboBox_errorCode->currentData().toInt(), kAlarm);
    r.dialogs->messages.clear();
    pane->form()->pushButton_readData->click();
    QCOMPARE(r.dialogs->messages.size(), 1);
    QCOMPARE(r.dialogs->messages.first().text, QStringLiteral("读取成功!"));
    QCOMPARE(pane->form()->label_blackBoxErrorCode->text(), QStringLiteral("报警代码:A.80-温度异常1"));
    QCOMPARE(pane->form()->label_blackBoxTimeStamp->text(), QStringLiteral("时间戳:1h:1m:1s"));
    QTableWidget *table = pane->form()->tableWidget_blackBox;
    QVERIFY(table->rowCount() > 10);
    QCOMPARE(table->columnCount(), 10);
    // The samples differ from one to the next: the axis was speeding up.
    int differing = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 9) && table->item(row, 0)->text() != table->item(row, 9)->text())
            ++differing;
    QVERIFY(differing >= 5);

    QWidget *w = pane->widget()->window();
    w->resize(1500, 640);
    w->show();
    // The pane of the alarm's axis.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("轴B"))
            b->click();
    pane->form()->tabWidget->setCurrentIndex(0);
    QTest::qWait(200);
    shoot(w, QStringLiteral("launcher-alarm-history"));
    pane->form()->tabWidget->setCurrentIndex(2);
    QTest::qWait(200);
    shoot(w, QStringLiteral("launcher-alarm-blackbox"));
    w->hide();
}

// A sweep with the window's own defaults (feedback index 1) shows the plant's resonance.
void tst_SimLauncher::sweepShowsTheResonance()
{
    auto *func = qobject_cast<SystemAnalysisFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_MFC));
    QVERIFY(func);
    QVERIFY(func->widget());
    auto *task = qobject_cast<TABCMDTask *>(r.plugin()->getTaskManager(0)->getTask(Task_TableRun));
    QVERIFY(task);
    QCOMPARE(func->comboBox_fbkChoose->currentIndex(), 1);
    func->pushButton_setting->click();
    r.dialogs->messages.clear();
    QSignalSpy spy(task, &TABCMDTask::signal_finished);
    func->pushButton_run->click();
    QVERIFY(spy.wait(30000));
    QCOMPARE(spy.first().first().toString(), QString());
    QVERIFY(r.dialogs->messages.isEmpty());

    // The peak of a second-order resonance: f0 x sqrt(1 - 2 zeta^2), within two bins.
    const double expected = kResonanceHz * std::sqrt(1 - 2 * kDamping * kDamping);
    const double bin = 1e6 / 62.5 / func->spinBox_dataLen->value();
    double peak = -1e9, at = 0;
    for (const QCPGraphData &p : *func->gainGraph()->getDataContainer())
        if (p.value > peak) {
            peak = p.value;
            at = p.key;
        }
    QVERIFY2(std::abs(at - expected) <= 2 * bin, qPrintable(QString("peak at %1 Hz").arg(at)));
    // 1 / (2 zeta) above the low-frequency gain of 0 dB.
    QVERIFY2(std::abs(peak - 20 * std::log10(1 / (2 * kDamping * std::sqrt(1 - kDamping * kDamping)))) < 1.5,
             qPrintable(QString("peak %1 dB").arg(peak)));

    QWidget *top = func->widget();
    top->resize(1280, 800);
    top->show();
    func->timePlot()->startAdapt(3);
    func->bodePlot()->startAdapt(3);
    QTest::qWait(400);
    func->timePlot()->getCustomPlot()->replot();
    func->bodePlot()->getCustomPlot()->replot();
    shoot(top, QStringLiteral("launcher-sweep"));
    top->hide();
}

QTEST_MAIN(tst_SimLauncher)
#include "tst_simlauncher.moc"
