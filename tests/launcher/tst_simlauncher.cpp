// The launcher as the README describes it: its command line, and a run of the whole application
// with two drives that raise an alarm (current alarm, history, black box in 故障管理), answer a
// frequency sweep with their resonant plant (机械特性分析) and trace speed and torque into the
// software oscilloscope, with screenshots of the three windows.
#include "device/build/ProjectBuiltWindow.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "oscilloscope/trace/TraceSetWidget.h"
#include "oscilloscope/windows/SaveFormatDialog.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/SimTraceBuffer.h"
#include "widgets/IndicatorLamp.h"
#include "widgets/TextScroll.h"
#include "widgets/LTreeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QScrollBar>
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
    // Pending layout requests and queued results, delivered before a look at the geometry.
    static void settleLayout()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

private slots:
    void parse_data();
    void parse();
    void initTestCase();
    void alarmHistoryAndBlackBox();
    void sweepShowsTheResonance();
    void twoDrivesTraceSpeedAndTorque();
    void twoDrivesCsvExport();
    void ioLampsShowTheTerminals();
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
        o.drives = 2;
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
    QVERIFY(QTest::qWaitForWindowExposed(w));
    pane->form()->tabWidget->setCurrentIndex(0);
    settleLayout();
    shoot(w, QStringLiteral("launcher-alarm-history"));
    pane->form()->tabWidget->setCurrentIndex(2);
    settleLayout();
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
    QVERIFY(QTest::qWaitForWindowExposed(top));
    for (LOscilloscope *plot : {func->timePlot(), func->bodePlot()}) {
        plot->startAdapt(3);
        auto *scan = qobject_cast<LOscilloscopePrivate *>(plot->getWidget());
        QVERIFY(scan);
        QTRY_VERIFY_WITH_TIMEOUT(!scan->isCalculating(), 10000);
    }
    settleLayout(); // delivers the scans' results
    func->timePlot()->getCustomPlot()->replot();
    func->bodePlot()->getCustomPlot()->replot();
    shoot(top, QStringLiteral("launcher-sweep"));
    top->hide();
}

// Two drives in the software oscilloscope: the motor speed (trace value 0x00, "MAXTRQC") reads in
// min-1 and the torque command (0x02, "OSVELCC") in %, the legend names the drive, the two
// drives' curves differ in colour and their state banners stand above the plot.
void tst_SimLauncher::twoDrivesTraceSpeedAndTorque()
{
    // The launcher built both drives at start; building online again takes both through the window.
    r.dialogs->replies = {QMessageBox::Ok};
    r.dialogs->onExec = [](QDialog *d) {
        auto *w = qobject_cast<ProjectBuiltWindow *>(d);
        if (!w)
            return int(QDialog::Rejected);
        QElapsedTimer t;
        t.start();
        while (w->getDeviceInfoMap().size() != 2 && t.elapsed() < 10000)
            QTest::qWait(10);
        return int(QDialog::Accepted);
    };
    r.plugin()->buildOnlineAction()->trigger();
    r.dialogs->onExec = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(r.plugin()->getDeviceIndexList(), (QList<int>{0, 1}), 15000);
    for (int device : {0, 1})
        QTRY_VERIFY_WITH_TIMEOUT(r.plugin()->getCommuNode(device) &&
                                     r.plugin()->getCommuNode(device)->getCommuState() == CommuState_Online,
                                 15000);
    CDockWidgetCell *cell = r.plugin()->projectCells().value(FuncName_Trace);
    QVERIFY(cell);
    auto *func = qobject_cast<TraceContiFunc *>(cell->function());
    QVERIFY(func);
    cell->action()->trigger();
    OscilloscopeModel *osc = func->model();
    QTRY_COMPARE_WITH_TIMEOUT(osc->deviceObjects().size(), 2, 15000);
    const QList<int> devices = osc->deviceObjects().keys();

    // Raw values the drives record: square waves of +-1000, speed on axis A, torque on axis B.
    const quint32 speed = TraceChannelKey::value(0, 0x00);
    const quint32 torque = TraceChannelKey::value(1, 0x02);
    for (const std::shared_ptr<SimTraceBuffer> &trace : r.launcher->traces()) {
        trace->setGenerator(0, 0x00, SimTraceGenerator::square(1000, 80));
        trace->setGenerator(1, 0x02, SimTraceGenerator::square(1000, 50));
    }
    for (int device : devices) {
        QVERIFY(oscrig::click(*osc, speed, true, device));
        QVERIFY(oscrig::click(*osc, torque, true, device));
    }
    r.dialogs->messages.clear();
    osc->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(osc->getDeviceReceive(devices.last()) &&
                                 osc->getDeviceReceive(devices.last())->valueRings.at(1)->count() > 200,
                             15000);
    osc->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!osc->contiAction()->isChecked(), 5000);
    oscrig::settle(*osc);
    QVERIFY(osc->startOscCalculate());
    oscrig::settle(*osc);
    QVERIFY2(r.dialogs->messages.isEmpty(), qPrintable(r.dialogs->shown().join('\n')));

    // 16-bit values with the IO bit in the word: full scale 0x4000 is the axis maximum, which the
    // simulated drives report as 6000 + axis min-1 and 300 + axis %.
    const double speedUnits = 1000.0 * 6000 / 0x4000;
    const double torqueUnits = 1000.0 * 301 / 0x4000;
    QList<QColor> speedColours;
    for (int device : devices) {
        S_OscDeviceSet set;
        QVERIFY(osc->getDeviceObj(device, set));
        const S_OscValueChannel &s = set.valueChannels.value(speed);
        const S_OscValueChannel &t = set.valueChannels.value(torque);
        QCOMPARE(s.Unit, QStringLiteral("min-1"));
        QCOMPARE(t.Unit, QStringLiteral("%"));
        QVERIFY(s.timeData && s.timeData->size() > 100);
        QVERIFY(t.timeData && t.timeData->size() > 100);
        for (const QCPGraphData &p : *s.timeData)
            QCOMPARE(std::abs(p.value), speedUnits);
        for (const QCPGraphData &p : *t.timeData)
            QCOMPARE(std::abs(p.value), torqueUnits);
        const QString drive = QStringLiteral("%1-SIM-DRIVE ").arg(device);
        QCOMPARE(s.timeGraph->getGraph()->name(), drive + QStringLiteral("A:电机转速[min-1]"));
        QCOMPARE(t.timeGraph->getGraph()->name(), drive + QStringLiteral("B:转矩指令[%]"));
        speedColours << s.timeGraph->getGraph()->pen().color();
    }
    QVERIFY(speedColours.at(0) != speedColours.at(1));

    // Both banners above the plot's top edge and apart from each other.
    QCustomPlot *plot = qobject_cast<QCustomPlot *>(osc->plotCanvas());
    QVERIFY(plot);
    QMainWindow *w = func->window();
    w->window()->resize(1500, 900);
    func->resizeDocks(2);
    w->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    settleLayout();
    plot->replot();
    TextScroll *first = osc->deviceObjects().first()->banner();
    TextScroll *second = osc->deviceObjects().last()->banner();
    // A banner moves to its place when it paints.
    first->repaint();
    second->repaint();
    const int plotTop = plot->axisRects().first()->outerRect().top();
    QVERIFY2(first->geometry().bottom() < second->geometry().top(),
             qPrintable(QString("%1 / %2").arg(first->geometry().bottom()).arg(second->geometry().top())));
    QVERIFY2(second->geometry().bottom() <= plotTop,
             qPrintable(QString("%1 / %2").arg(second->geometry().bottom()).arg(plotTop)));
    // At 1500 and at 1024 px every settings form keeps its preferred size (the trigger-channel list
    // shows its longest name whole); where the dock is narrower, its tree scrolls sideways.
    QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
    for (const int width : {1500, 1024}) {
        w->window()->resize(width, 900);
        settleLayout();
        QCOMPARE(w->window()->width(), width);
        for (TraceDeviceObj *obj : osc->deviceObjects()) {
            TraceSetWidget *form = obj->traceSetWidget();
            auto *tree = qobject_cast<QTreeWidget *>(form->parentWidget()->parentWidget());
            QVERIFY(tree);
            const QString where = QString("%1 px: form %2 of %3, view %4").arg(width).arg(form->width())
                                      .arg(form->sizeHint().width()).arg(tree->viewport()->width());
            QVERIFY2(form->width() >= form->sizeHint().width(), qPrintable(where));
            for (QComboBox *channels : {form->comboBox_trigCh_A, form->comboBox_trigCh_B})
                QVERIFY2(channels->width() >= channels->sizeHint().width(),
                         qPrintable(QString("%1: %2 < %3").arg(where).arg(channels->width())
                                        .arg(channels->sizeHint().width())));
            // The dock shows the first drive's form whole, top to bottom.
            if (obj == osc->deviceObjects().first()) {
                tree->scrollToTop();
                settleLayout();
                const QRect shown = form->visibleRegion().boundingRect();
                QVERIFY2(shown.top() == 0 && shown.height() == form->height(),
                         qPrintable(QString("%1: %2 of %3 px high shown").arg(where).arg(shown.height())
                                        .arg(form->height())));
                QVERIFY(form->height() >= form->sizeHint().height());
            }
            // The forms reach past the view only with a scroll bar to reach them.
            const bool past = tree->columnWidth(0) + tree->columnWidth(1) > tree->viewport()->width();
            QCOMPARE(tree->horizontalScrollBar()->maximum() > 0, past);
            if (!past)
                QCOMPARE(tree->columnWidth(0) + tree->columnWidth(1), tree->viewport()->width());
        }
        shoot(w->window(), width == 1500 ? QStringLiteral("launcher-scope-two-drives")
                                         : QStringLiteral("launcher-scope-1024"));
    }
}

// 保存波形 as csv after the two drives' recording: both drives' channels side by side, each
// header naming its node, every value the one its ring recorded.
void tst_SimLauncher::twoDrivesCsvExport()
{
    auto *func = qobject_cast<TraceContiFunc *>(r.plugin()->projectCells().value(FuncName_Trace)->function());
    QVERIFY(func);
    OscilloscopeModel *osc = func->model();
    const QList<int> devices = osc->deviceObjects().keys();
    QCOMPARE(devices, (QList<int>{0, 1}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.csv"));
    r.dialogs->messages.clear();
    r.dialogs->onExec = [](QDialog *d) {
        auto *f = qobject_cast<SaveFormatDialog *>(d);
        if (!f)
            return int(QDialog::Rejected);
        f->csvButton()->click();
        f->okButton()->click();
        return d->result();
    };
    r.dialogs->fileReplies << path;
    func->toolButton(QStringLiteral("Trace/SaveWave"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(r.dialogs->shown(), QStringList{QString::fromUtf8(": 保存示波器文件成功！")}, 60000);
    r.dialogs->onExec = nullptr;

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QByteArray header;
    int rows = 0;
    QList<int> counts; // points of each drive's shortest ring
    for (int device : devices) {
        const QByteArray node = "Node " + QByteArray::number(device) + ' ';
        header += node + "TimeStamp,";
        for (const S_OscValueChannel &c : osc->getDeviceSetMap().value(device).valueChannels)
            header += node + c.caption().toUtf8() + ", ";
        const S_OscReceive *rec = osc->getDeviceReceive(device);
        counts << std::min(rec->valueRings.at(0)->count(), rec->valueRings.at(1)->count());
        QVERIFY(counts.last() > 200);
        rows = std::max(rows, counts.last());
    }
    QCOMPARE(lines.first(), header);
    QCOMPARE(lines.size(), rows + 2);
    for (int i = 0; i < rows; ++i) {
        const QList<QByteArray> fields = lines.at(1 + i).split(',');
        QCOMPARE(fields.size(), 2 * 3 + 1);
        int column = 0;
        for (int device : devices) {
            const S_OscReceive *rec = osc->getDeviceReceive(device);
            if (i >= counts.at(device)) {
                // A drive with fewer points leaves its fields empty.
                for (int j = 0; j < 3; ++j)
                    QVERIFY(fields.at(column + j).isEmpty());
                column += 3;
                continue;
            }
            QCOMPARE(fields.at(column), QByteArray::number(rec->valueRings.at(0)->at(i).key, 'g', 6));
            for (int j = 0; j < 2; ++j)
                QCOMPARE(fields.at(column + 1 + j), QByteArray::number(rec->valueRings.at(j)->at(i).value, 'g', 6));
            column += 3;
        }
    }
}

// The IO window's lamps follow the terminal levels the launcher's drives report: inputs 1 and 3
// and output 1 lit, the others not. Its boxes show the assignments the drive holds, and a
// change of one box changes only that register on the drive.
void tst_SimLauncher::ioLampsShowTheTerminals()
{
    auto *func = qobject_cast<IOSettingFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_DigitalIO));
    QVERIFY(func);
    QVERIFY(func->widget());
    const QColor lit(0x18, 0xbd, 0x9b);
    for (const bool inputs : {true, false}) {
        const QHash<int, IOSettingCell *> &rows = inputs ? func->inputRows() : func->outputRows();
        const int first = inputs ? 0x590 : 0x5B0;
        const quint32 levels = inputs ? SimLauncher::kLauncherInputs : SimLauncher::kLauncherOutputs;
        QVERIFY(rows.size() >= 3);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const bool high = (levels >> uint(it.key() - first)) & 1u;
            const QString where = QStringLiteral("Pn%1").arg(it.key(), 0, 16);
            if (high)
                QTRY_VERIFY2_WITH_TIMEOUT(it.value()->lamp->bgColor() == lit, qPrintable(where), 15000);
            else
                QVERIFY2(it.value()->lamp->bgColor() != lit, qPrintable(where));
        }
    }
    // The assignments as the drive holds them, read through the batch transfer; one of them is
    // not the database's default, so the boxes show the drive and not the definition.
    // Device 0 is the drive with its serial number: build order need not be the launcher's, and
    // the other device's own reads may reach the same registers at any time.
    for (const std::shared_ptr<SimDrive> &d : r.launcher->drives())
        d->setValue(0, RegArea_Pn, 0x593, 0x2105);
    std::shared_ptr<SimDrive> drive;
    QVERIFY(r.plugin()->getCommuNode(0));
    for (const std::shared_ptr<SimDrive> &d : r.launcher->drives())
        if (d->serial() == r.plugin()->getCommuNode(0)->getServoBaseInfo().serialNumber)
            drive = d;
    QVERIFY(drive);
    QList<TransferShown> transfers;
    answerTransfers(*r.dialogs, &transfers);
    func->form()->pushButton_read->click();
    r.dialogs->onExec = nullptr;
    QCOMPARE(transfers.size(), 1);
    QVERIFY(transfers.first().ended);
    for (const QHash<int, IOSettingCell *> *rows : {&func->inputRows(), &func->outputRows()})
        for (IOSettingCell *cell : *rows)
            QTRY_VERIFY_WITH_TIMEOUT(cell->valueKnown(), 10000);

    // Every box of every row holds the drive's field; the axis list has the drive's two axes.
    QMap<int, quint32> before;
    for (const QHash<int, IOSettingCell *> *rows : {&func->inputRows(), &func->outputRows()})
        for (auto it = rows->cbegin(); it != rows->cend(); ++it) {
            const quint32 v = drive->value(0, RegArea_Pn, it.key());
            before.insert(it.key(), v);
            const QString where = QStringLiteral("Pn%1 = %2").arg(it.key(), 0, 16).arg(v, 0, 16);
            IOSettingCell *cell = it.value();
            QCOMPARE(cell->axisCombo->count(), 2);
            QVERIFY2(cell->signalCombo->count() > 10, qPrintable(where));
            QCOMPARE(cell->polarityCombo->count(), 2);
            // The read's values reach the rows queued.
            QTRY_COMPARE_WITH_TIMEOUT(cell->signalCombo->currentData().toUInt(), v & 0xFF, 10000);
            QCOMPARE(cell->polarityCombo->currentData().toUInt(), (v >> 8) & 0xF);
            QCOMPARE(cell->axisCombo->currentData().toUInt(), (v >> 12) & 0xF);
            QVERIFY2(cell->signalCombo->currentIndex() >= 0 && cell->polarityCombo->currentIndex() >= 0
                         && cell->axisCombo->currentIndex() >= 0,
                     qPrintable(where));
        }
    QCOMPARE(before.size(), 32);
    const struct
    {
        int index;
        const char *axis, *signal, *polarity;
    } shown[] = {{0x590, "A轴", "伺服使能", "正逻辑"},
                 {0x593, "B轴", "报警复位", "负逻辑"},
                 {0x5B0, "A轴", "定位完成", "正逻辑"},
                 {0x5B2, "A轴", "旋转检出", "正逻辑"}};
    for (const auto &row : shown) {
        IOSettingCell *cell = func->inputRows().value(row.index, func->outputRows().value(row.index));
        QVERIFY(cell);
        QCOMPARE(cell->axisCombo->currentText(), QString::fromUtf8(row.axis));
        QCOMPARE(cell->signalCombo->currentText(), QString::fromUtf8(row.signal));
        QCOMPARE(cell->polarityCombo->currentText(), QString::fromUtf8(row.polarity));
    }

    // One box changed: only that register changes on the drive; every other row goes back
    // with the value the drive gave.
    NoWheelComboBox *alarmOut = func->outputRows().value(0x5B2)->signalCombo;
    alarmOut->setCurrentIndex(alarmOut->findText(QStringLiteral("报警")));
    QCOMPARE(alarmOut->currentData().toUInt(), 9u);
    const int from = drive->frameCount();
    transfers.clear();
    answerTransfers(*r.dialogs, &transfers);
    func->form()->pushButton_write->click();
    r.dialogs->onExec = nullptr;
    QCOMPARE(transfers.size(), 1);
    QVERIFY(transfers.first().ended);
    QVERIFY(transfers.first().lines.contains(QStringLiteral("操作完成！")));
    QSet<int> written;
    for (const SimAccess &a : drive->accessesSince(from)) {
        if (!a.write)
            continue;
        QCOMPARE(a.axis, 0);
        QVERIFY(a.area == RegArea_Pn || a.area == RegArea_PnEEPROM);
        QVERIFY2(before.contains(a.index), qPrintable(QString::number(a.index, 16)));
        QCOMPARE(a.value, a.index == 0x5B2 ? 0x1009u : before.value(a.index));
        written.insert(a.index);
    }
    QCOMPARE(written.size(), before.size());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(drive->value(0, RegArea_Pn, it.key()), it.key() == 0x5B2 ? 0x1009u : it.value());

    QWidget *w = func->widget()->window();
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    settleLayout();
    shoot(w, QStringLiteral("launcher-io"));
    w->hide();
}

QTEST_MAIN(tst_SimLauncher)
#include "tst_simlauncher.moc"
