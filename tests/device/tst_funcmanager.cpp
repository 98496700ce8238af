// A device's function registry in the running application: which functions a device offers at
// each user level and axis count, the factory's unreachable cases, the axis status bar over a
// simulated drive's registers, and the device actions (link switch, software reset, alarm reset).
#include "app/api/AppTimer.h"
#include "app/api/Theme.h"
#include "app/api/IOptionManager.h"
#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/functions/FunctionRegistry.h"
#include "device/project/DeviceApplication.h"
#include "device/statusbar/AxisStateCard.h"
#include "device/statusbar/AxisStateWidget.h"
#include "device/statusbar/StatusRows.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterChangeBatch.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tests/device/DeviceProbes.h"
#include "tests/device/PluginRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimOperation.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString kGreen = QStringLiteral("QLabel{background-color:rgb(174, 240, 174);color:black;}");
const QString kRed = QStringLiteral("QLabel{background-color:rgb(240, 174, 174);color:black;}");
const QString kOff = QStringLiteral("QLabel{background-color: transparent;}");

// Ids a probe is registered for: every class the factory knows, the unreachable ones included.
const QList<E_FuncName> kFactoryIds = {FuncName_Commu,    FuncName_Watch,      FuncName_DeviceInfo,
                                       FuncName_UserParam, FuncName_TrialPannel, FuncName_CJog,
                                       FuncName_Jog,       FuncName_ProgJog,    FuncName_Analysis,
                                       FuncName_MFC,       FuncName_UserGuide};

// A channel task that holds its channel from its start until its stop.
class HoldTask : public PlainTaskObj
{
public:
    using PlainTaskObj::PlainTaskObj;
    std::atomic_int stops{0};

    bool taskStartTask(int axis) override
    {
        setState(axis, 1);
        return true;
    }
    bool taskStopTask(int axis) override
    {
        ++stops;
        setState(axis, 0);
        return true;
    }
    bool taskRunTask(int, int) override { return false; }
};

// The id the hold task serves: the first channel task the build leaves unregistered.
int g_holdTaskId = -1;

} // namespace

class TestFuncManager : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PluginRig> m_rig;

    ZKTW::ZKApplication *app() const { return m_rig->app(); }
    DeviceApplication *plugin() const { return m_rig->plugin(); }
    DialogAnswers *dialogs() const { return m_rig->dialogs.get(); }
    FuncManager *fm(int device = 0) const { return plugin()->getFuncManager(device); }
    AxisStateWidget *bar(int device = 0) const { return fm(device) ? fm(device)->statusWidget() : nullptr; }
    QPointer<CommuNode> node(int device = 0) const { return plugin()->getCommuNode(device); }
    SimDrive *drive() const { return m_rig->launcher->drives().first().get(); }
    ServoModel *model() const { return node()->getServoNode()->getServoModel().data(); }
    int linkState() const { return node() ? node()->getCommuState() : -1; }

    void closeProject()
    {
        if (plugin()->getDeviceIndexList().isEmpty())
            return;
        plugin()->closeProjectStep1();
        QTRY_VERIFY_WITH_TIMEOUT(!plugin()->isClosing(), 3000);
    }
    void buildOffline(int axes)
    {
        S_ServoBaseInfo info;
        info.family = 1;
        info.busType = 3;
        info.axisNum = axes;
        info.controllerName = QStringLiteral("Manual Add");
        plugin()->builtDeivceNode(0, QUuid(), info);
        QVERIFY(fm());
    }
    // Sets monitor registers of an axis on the drive and reads them through the link, as the
    // monitor task does.
    void setMonitor(int axis, const QMap<int, quint32> &values)
    {
        QList<RegisterCell *> cells;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            drive()->setValue(axis, RegArea_Mon, it.key(), it.value());
            RegisterCell *cell = model()->getRegisterCell(quint8(axis), RegArea_Mon, uint(it.key()));
            QVERIFY2(cell, qPrintable(QString::number(it.key())));
            cells << cell;
        }
        QVERIFY(node()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_High, 3000));
    }
    TaskManager *tasks() const { return plugin()->getTaskManager(0); }
    SimOperation *operation() const { return m_rig->launcher->operations().first().get(); }
    HoldTask *holdTask() const { return tasks() ? dynamic_cast<HoldTask *>(tasks()->getTask(g_holdTaskId)) : nullptr; }
    QString holdLine() const
    {
        return QStringLiteral("轴 0 - %1").arg(g_DriveTaskMap.value(g_holdTaskId).name);
    }
    bool startHold()
    {
        if (!holdTask() || tasks()->startTask(0, g_holdTaskId) != QString())
            return false;
        QStringList running;
        return tasks()->hasRunningTask(&running) && running == QStringList{holdLine()};
    }
    int executedCount(quint32 mode) const
    {
        int n = 0;
        for (const SimOperation::Executed &e : operation()->executed())
            n += e.mode == mode ? 1 : 0;
        return n;
    }
    QLabel *statusLine(int axis = 0) const { return bar()->cards().value(axis)->statusLabel(); }

private slots:
    void initTestCase()
    {
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = 2;
        o.plugAtStart = false;
        o.registerFunctions = [](FunctionRegistry &registry) {
            for (E_FuncName id : kFactoryIds)
                registry.addDeviceFunction(id, [id](int device, QObject *app) {
                    return new ProbeFunction(device, app, id);
                });
        };
        o.registerTasks = [](TaskRegistry &registry) {
            for (int id : g_DriveTaskMap.keys()) {
                if (g_DriveTaskMap.value(id).type == 1 && !registry.contains(id)) {
                    g_holdTaskId = id;
                    registry.add(id, [id](const TaskContext &c) { return new HoldTask(c, id, 100); });
                    return;
                }
            }
        };
        m_rig.reset(new PluginRig(o, [](ZKTW::ZKApplication *a) {
            a->settings()->setValue("ZKOption/AutoProject", false);
        }));
        QVERIFY(plugin());
        QVERIFY(g_holdTaskId >= 0);
    }

    void registration_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("axes");
        QTest::addColumn<QList<int>>("order");
        const QList<int> head = {10, 33};
        const QList<int> middle = {9, 15, 16, 11, 12, 17, 14, 35, 38, 18, 37, 20};
        const QList<int> tail = {27, 28, 30, 31, 29, 32, 36};
        for (int level : {1, 2, 3, 4}) {
            for (int axes : {1, 2, 4}) {
                QList<int> order = head;
                if (level == 4)
                    order << 3;
                order << middle;
                if (axes >= 2)
                    order << 21;
                order << tail;
                QTest::addRow("level %d, %d axes", level, axes) << level << axes << order;
            }
        }
    }
    void registration()
    {
        QFETCH(int, level);
        QFETCH(int, axes);
        app()->settings()->setValue("ZKOption/UserLevel", level);
        buildOffline(axes);
        QTEST(fm()->registrationOrder(), "order");
        QList<int> cells = fm()->dockCells().keys();
        QList<int> order = fm()->registrationOrder();
        std::sort(order.begin(), order.end());
        QCOMPARE(cells, order);
        // The level is read once, at the build.
        app()->settings()->setValue("ZKOption/UserLevel", level == 4 ? 1 : 4);
        QCOMPARE(fm()->registrationOrder().contains(FuncName_Commu), level == 4);
        // A card per axis in the status bar.
        QCOMPARE(bar()->cards().size(), axes);
        QCOMPARE(bar()->axisBox()->count(), axes);
        closeProject();
        app()->settings()->setValue("ZKOption/UserLevel", 1);
    }

    // Ids whose class exists but that are never registered are refused; 25 and 29 share a class
    // but only 29 is reachable. A function is made once.
    void factoryCases()
    {
        buildOffline(2);
        ProbeFunction::created = 0;
        for (E_FuncName id : {FuncName_TrialPannel, FuncName_CJog, FuncName_Jog, FuncName_ProgJog,
                              FuncName_Analysis, FuncName_UserGuide, FuncName_Commu}) {
            LogCapture log;
            QVERIFY2(!fm()->getIFunction(id), qPrintable(QString::number(int(id))));
            QCOMPARE(log.count("FuncManager::getIFunction"), 1);
            QVERIFY(!fm()->dockCells().contains(id));
        }
        QCOMPARE(ProbeFunction::created, 0);
        ZKTW::IFunction *mfc = fm()->getIFunction(FuncName_MFC);
        QVERIFY(mfc);
        QCOMPARE(mfc->info().name, QStringLiteral("机械特性分析"));
        QCOMPARE(fm()->getIFunction(FuncName_MFC), mfc);
        QCOMPARE(ProbeFunction::created, 1);
        // A registered id whose family is not built: no function, an empty dock, no crash.
        int unbuiltId = -1;
        for (int id : fm()->registrationOrder())
            if (!plugin()->functionRegistry().hasDeviceFunction(E_FuncName(id)))
                unbuiltId = id;
        if (unbuiltId >= 0) {
            CDockWidgetCell *unbuilt = fm()->dockCells().value(unbuiltId);
            unbuilt->action()->trigger();
            QVERIFY(unbuilt->showsPlaceholder());
            QVERIFY(!fm()->getIFunction(unbuiltId));
            unbuilt->action()->trigger();
            unbuilt->action()->trigger();
        }
        QCOMPARE(ProbeFunction::created, 1);
        // A second registration changes nothing.
        LogCapture log;
        fm()->addDeviceFuncAction(FuncName_Watch, true);
        QCOMPARE(log.count("FuncManager::addDeviceFuncAction"), 1);
        QCOMPARE(fm()->registrationOrder().count(FuncName_Watch), 1);
        QPointer<ZKTW::IFunction> made(mfc);
        closeProject();
        QVERIFY(made.isNull());
    }

    // The status bar of a device without a drive: its place, its cards, its link line.
    void statusBarOffline()
    {
        buildOffline(4);
        QPointer<QWidget> top = bar()->widget();
        QVERIFY(top);
        // In the status bar's rows, with the rows of any other drive.
        QStatusBar *statusBar = app()->mainWindow()->statusBar();
        QCOMPARE(top->parentWidget(), static_cast<QWidget *>(StatusRows::of(statusBar)));
        QCOMPARE(StatusRows::of(statusBar)->parentWidget(), static_cast<QWidget *>(statusBar));
        QCOMPARE(StatusRows::of(statusBar)->rows().size(), 1);
        QStringList names;
        for (AxisStateCard *card : bar()->cards())
            names << card->nameLabel()->text();
        QCOMPARE(names, (QStringList{"轴A", "轴B", "轴C", "轴D"}));
        QCOMPARE(bar()->axisBox()->itemText(3), QStringLiteral("轴D"));
        QCOMPARE(bar()->info().name, QString());
        for (AxisProperty p : {AxisProperty_Torque, AxisProperty_Speed, AxisProperty_Position})
            QCOMPARE(bar()->label(p)->text(), QStringLiteral("..."));
        QCOMPARE(bar()->label(AxisProperty_EmgStp)->text(), QStringLiteral("EMG_STP"));
        QCOMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kOff);
        // Never read: the status line says so.
        QTRY_COMPARE(statusLine(3)->text(), QStringLiteral("初始"));
        QCOMPARE(statusLine(3)->styleSheet(), QStringLiteral("QLabel{color:black;}"));
        QCOMPARE(bar()->cards().value(3)->lastAlarmCode(), 0);

        // The link line shows the node's own record, not the report's figures.
        S_BandWidth load;
        load.culTimePer = 0.125;
        node()->setBandWidth(load);
        bar()->slot_Bandwidth(0.9, 0.9, 1, 1);
        QCOMPARE(bar()->stateLabel()->text(), QStringLiteral("通信状态：可通信\n带宽占用：12.5 %"));
        QCOMPARE(bar()->stateLabel()->styleSheet(),
                 QStringLiteral("QLabel{background-color:rgb(240, 235, 174);color:black;}"));
        // A share measured past its window's end shows as full, never above.
        load.culTimePer = 1.009;
        node()->setBandWidth(load);
        bar()->slot_Bandwidth(0, 0, 0, 0);
        QCOMPARE(bar()->stateLabel()->text(), QStringLiteral("通信状态：可通信\n带宽占用：100 %"));
        // An identification that fails leaves the link opened (2), a state without a name.
        node()->setCommuState(CommuState_Opening);
        QCOMPARE(node()->getCommuState(), int(CommuState_Opening));
        load.culTimePer = 0;
        node()->setBandWidth(load);
        bar()->slot_Bandwidth(0, 0, 0, 0);
        QCOMPARE(bar()->stateLabel()->text(), QStringLiteral("通信状态：\n带宽占用：0 %"));
        closeProject();
        QVERIFY(top.isNull());
        QVERIFY(StatusRows::of(statusBar)->rows().isEmpty());
    }

    void onlineBuild()
    {
        app()->settings()->setValue("ZKOption/AutoProject", true);
        m_rig->launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(fm(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 10000);
        app()->settings()->setValue("ZKOption/AutoProject", false);
        QCOMPARE(bar()->cards().size(), 2);
        // Online, the link line is green within a second or two (the driver's load report).
        QTRY_VERIFY_WITH_TIMEOUT(bar()->stateLabel()->text().startsWith("通信状态：在线\n带宽占用："), 5000);
        QVERIFY(bar()->stateLabel()->text().endsWith(" %"));
        QCOMPARE(bar()->stateLabel()->styleSheet(), kGreen);
        // Unplugged, no load report follows: the label says so by itself, text and colour.
        m_rig->launcher->unplug(0);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Unable), 10000);
        QTRY_VERIFY(bar()->stateLabel()->text().startsWith(QStringLiteral("通信状态：未连接\n")));
        QCOMPARE(bar()->stateLabel()->styleSheet(),
                 QStringLiteral("QLabel{background-color: rgb(200, 200, 200);color:black;}"));
        m_rig->launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(bar()->stateLabel()->text().startsWith(QStringLiteral("通信状态：在线\n")), 5000);
    }

    void servoStatus_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<quint32>("alarm");
        QTest::addColumn<quint32>("output");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        const QString unchanged = QStringLiteral("QLabel{}");
        QTest::newRow("0 initial") << 0u << 0u << 0u << "初始" << "QLabel{color:black;}";
        QTest::newRow("1 alarm") << 1u << 0x20u << 0u << "   <报警:A.20|参数异常0>   " << unchanged;
        QTest::newRow("1 warning") << 1u << 0x900u << 0u << "   <警告:A.900|温度异常警告10>   " << unchanged;
        QTest::newRow("1 unknown code") << 1u << 0x21u << 0u << "   <报警:A.0|>   " << unchanged;
        QTest::newRow("1 alarm, output on") << 1u << 0x24u << 1u << "   <报警:A.24|主回路异常0>   " << kRed;
        // A status in a colour of its own shows it in that hue, readable on the status row.
        const QString theme = appQssTheme();
        auto coloured = [&theme](const QColor &chosen) {
            const QColor shown = themePanelReadable(chosen, theme);
            const QColor row = themeColor(theme, 24);
            // Readable on the row and on panels a little darker (the margin's reason), in the hue.
            const int hues = qAbs(shown.hslHue() - chosen.hslHue());
            if (contrastRatio(shown, row) < 5.0 || qMin(hues, 360 - hues) > 3)
                return QStringLiteral("unreadable %1").arg(shown.name());
            return QStringLiteral("QLabel{color:%1;}").arg(shown.name());
        };
        QTest::newRow("2 HWBB") << 2u << 0u << 1u << "HWBB" << coloured(QColor("orange"));
        QTest::newRow("2 alarm") << 2u << 0x28u << 0u << "   <报警:A.28|过电流0>   " << unchanged;
        QTest::newRow("3 PTNT") << 3u << 0u << 0u << "正反传侧驱动禁止PTNT" << coloured(QColor("orange"));
        QTest::newRow("4 P-OT") << 4u << 0u << 0u << "正传侧驱动禁止P-OT" << coloured(QColor("orange"));
        QTest::newRow("5 N-OT") << 5u << 0u << 1u << "反转侧驱动禁止N-OT" << coloured(QColor("orange"));
        QTest::newRow("6 BB") << 6u << 0u << 0u << "电机非通电中BB" << coloured(QColor(50, 205, 50));
        QTest::newRow("7 RUN") << 7u << 0u << 0u << "电机通电中RUN" << coloured(QColor("green"));
        QTest::newRow("8 PDET") << 8u << 0u << 0u << "磁极检测中PDET" << "QLabel{color:black;}";
        QTest::newRow("10 fast stop") << 10u << 0u << 0u << "快速停机模式" << "QLabel{color:black;}";
        // 9 and above 10 leave the text; the output signal's background stays.
        QTest::newRow("9 unchanged") << 9u << 0u << 0u << "电机非通电中BB" << unchanged;
        QTest::newRow("11 unchanged, output on") << 11u << 0u << 1u << "电机非通电中BB" << kRed;
    }
    void servoStatus()
    {
        QFETCH(quint32, status);
        QFETCH(quint32, alarm);
        QFETCH(quint32, output);
        QFETCH(QString, text);
        QFETCH(QString, style);
        // Each row starts from "BB" with no alarm.
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 6}, {AxisStateCard::Reg_AlarmCode, 0},
                       {AxisStateCard::Reg_OutputSignals, 0}});
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("电机非通电中BB"));
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, status}, {AxisStateCard::Reg_AlarmCode, alarm},
                       {AxisStateCard::Reg_OutputSignals, output}});
        QTRY_COMPARE(statusLine()->text(), text);
        QTRY_COMPARE(statusLine()->styleSheet(), style);
        // Axis B is left alone.
        QVERIFY(statusLine(1)->text() != text || text == QStringLiteral("初始"));
    }

    // An alarm comes, the servo goes to BB, and the same alarm comes back: written again.
    void alarmRaisedAgain()
    {
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 1}, {AxisStateCard::Reg_AlarmCode, 0x20}});
        const QString line = QStringLiteral("   <报警:A.20|参数异常0>   ");
        QTRY_COMPARE(statusLine()->text(), line);
        QTRY_COMPARE(bar()->cards().value(0)->lastAlarmCode(), 0x20);
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 6}});
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("电机非通电中BB"));
        QCOMPARE(bar()->cards().value(0)->lastAlarmCode(), 0xFFFF);
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 1}});
        QTRY_COMPARE(statusLine()->text(), line);
        // A changed code while the alarm stays replaces the line.
        setMonitor(0, {{AxisStateCard::Reg_AlarmCode, 0x2C}});
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("   <报警:A.2C|再生异常0>   "));
    }

    void lampsAndValues()
    {
        QCOMPARE(bar()->currentAxis(), 0);
        // P-OT on axis A: red; axis B's N-OT does not show while A is chosen.
        setMonitor(0, {{AxisStateCard::Reg_InputSignals, 1u << 2}, {AxisStateCard::Reg_InternalSignals, 1u << 6},
                       {AxisStateCard::Reg_Speed, 1234}, {AxisStateCard::Reg_Torque, 56},
                       {AxisStateCard::Reg_Position, 789}});
        setMonitor(1, {{AxisStateCard::Reg_InputSignals, (1u << 3) | (1u << 15)},
                       {AxisStateCard::Reg_InternalSignals, (1u << 7) | (1u << 8)}});
        QTRY_COMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kRed);
        QCOMPARE(bar()->label(AxisProperty_NOT)->styleSheet(), kOff);
        QCOMPARE(bar()->label(AxisProperty_EmgStp)->styleSheet(), kOff);
        QCOMPARE(bar()->label(AxisProperty_Speed)->styleSheet(), kGreen);
        QCOMPARE(bar()->label(AxisProperty_Torque)->styleSheet(), kOff);
        QCOMPARE(bar()->label(AxisProperty_Position)->styleSheet(), kOff);
        QTRY_COMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("123.40"));
        QCOMPARE(bar()->label(AxisProperty_Torque)->text(), model()->getMonitorText(model()->getRegisterCell(0, RegArea_Mon, 2)));
        QCOMPARE(bar()->label(AxisProperty_Position)->text(), QStringLiteral("789"));
        QCOMPARE(bar()->label(AxisProperty_POT)->text(), QStringLiteral("P-OT"));
        // Clearing the bit turns the lamp off.
        setMonitor(0, {{AxisStateCard::Reg_InputSignals, 0}});
        QTRY_COMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kOff);
        // Choosing axis B resets the labels, then shows B's items only.
        bar()->axisBox()->setCurrentIndex(1);
        QCOMPARE(bar()->currentAxis(), 1);
        QTRY_COMPARE(bar()->label(AxisProperty_NOT)->styleSheet(), kRed);
        QCOMPARE(bar()->label(AxisProperty_EmgStp)->styleSheet(), kRed);
        QCOMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kOff);
        QCOMPARE(bar()->label(AxisProperty_Torque)->styleSheet(), kGreen);
        QCOMPARE(bar()->label(AxisProperty_Position)->styleSheet(), kGreen);
        QCOMPARE(bar()->label(AxisProperty_Speed)->styleSheet(), kOff);
        QTRY_VERIFY(bar()->label(AxisProperty_Speed)->text() != QStringLiteral("123.40"));
        bar()->axisBox()->setCurrentIndex(0);
        QCOMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("..."));
        QTRY_COMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("123.40"));
        setMonitor(1, {{AxisStateCard::Reg_InputSignals, 0}, {AxisStateCard::Reg_InternalSignals, 0}});
        setMonitor(0, {{AxisStateCard::Reg_InternalSignals, 0}});
    }

    // The status bar is off the application tick: it follows its registers' changes. An answer
    // that brings the values the bar already shows wakes and repaints nothing; a changed one
    // shows.
    void statusBarRepaintsOnlyChanges()
    {
        QVERIFY(!QObject::disconnect(app()->appTimer(), &ZKTW::AppTimer::signal_timeout, bar(), nullptr));
        for (AxisStateCard *card : bar()->cards())
            QVERIFY(!QObject::disconnect(app()->appTimer(), &ZKTW::AppTimer::signal_timeout, card, nullptr));
        auto *changes = bar()->findChild<RegisterChangeBatch *>();
        QVERIFY(changes);
        QMainWindow *window = app()->mainWindow();
        const bool wasShown = window->isVisible();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(bar()->label(AxisProperty_Speed)->isVisible());
        // Only this test's reads reach the registers meanwhile.
        tasks()->switchWatchThread(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tasks()->getThreadStates().watch.running, 30000);
        const QMap<int, quint32> shown{{AxisStateCard::Reg_InputSignals, 1u << 2},
                                       {AxisStateCard::Reg_InternalSignals, 1u << 6},
                                       {AxisStateCard::Reg_Speed, 1234},
                                       {AxisStateCard::Reg_ServoStatus, 6},
                                       {AxisStateCard::Reg_AlarmCode, 0}};
        setMonitor(0, shown);
        QTRY_COMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("123.40"));
        QTRY_COMPARE(statusLine(0)->text(), QStringLiteral("电机非通电中BB"));
        QCoreApplication::sendPostedEvents();

        // Paints per label. The link line beside the cards changes with every load report and
        // may repaint the whole bar: a label repainted no more often than the axis name, which
        // nothing ever changes, was repainted from outside, not by its own refresh.
        QList<QObject *> filled;
        for (AxisProperty p : {AxisProperty_Torque, AxisProperty_Speed, AxisProperty_Position, AxisProperty_EmgStp,
                               AxisProperty_POT, AxisProperty_NOT})
            filled << bar()->label(p);
        for (AxisStateCard *card : bar()->cards())
            filled << card->statusLabel();
        QLabel *untouched = bar()->cards().value(0)->nameLabel();
        struct PaintCounter : QObject
        {
            QMap<QObject *, int> paints;
            PaintCounter() { qApp->installEventFilter(this); }
            ~PaintCounter() override { qApp->removeEventFilter(this); }
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints[o];
                return false;
            }
        } counter;
        QSignalSpy delivered(changes, &RegisterChangeBatch::signal_delivered);
        const int deliveries = changes->deliveries();
        for (int round = 0; round < 3; ++round) {
            // Waited reads: their answers are stored, in this thread, when the call returns.
            setMonitor(0, shown);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(delivered.size(), 0);
        QCOMPARE(changes->deliveries(), deliveries);
        for (QObject *label : qAsConst(filled))
            QVERIFY2(counter.paints.value(label) <= counter.paints.value(untouched), qPrintable(label->objectName()));
        QCOMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("123.40"));

        // A changed value is delivered and shown at once, with a repaint of its own.
        delivered.clear();
        const int speedPaints = counter.paints.value(bar()->label(AxisProperty_Speed));
        const int untouchedPaints = counter.paints.value(untouched);
        setMonitor(0, {{AxisStateCard::Reg_Speed, 4321}});
        QTRY_COMPARE(bar()->label(AxisProperty_Speed)->text(), QStringLiteral("432.10"));
        QVERIFY(delivered.size() > 0);
        QTRY_VERIFY(counter.paints.value(bar()->label(AxisProperty_Speed)) - speedPaints >
                    counter.paints.value(untouched) - untouchedPaints);
        tasks()->switchWatchThread(true);
        setMonitor(0, {{AxisStateCard::Reg_InputSignals, 0}, {AxisStateCard::Reg_InternalSignals, 0}});
        if (!wasShown)
            window->hide();
    }

    // A new bus load changes the link line's text and repaints that line alone: the bar is not
    // laid out again (no layout request reaches it), nothing else in it repaints, and the line
    // keeps its place and size.
    void loadTextRepaintsTheLinkLineAlone()
    {
        QMainWindow *window = app()->mainWindow();
        const bool wasShown = window->isVisible();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QStatusBar *statusBar = window->statusBar();
        QLabel *line = bar()->stateLabel();
        QTRY_VERIFY(line->isVisible() && line->text().startsWith(QStringLiteral("通信状态：在线\n")));
        S_BandWidth load;
        load.culTimePer = 0.0731;
        node()->setBandWidth(load);
        bar()->slot_Bandwidth(0, 0, 0, 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        struct Counter : QObject
        {
            QStatusBar *bar = nullptr;
            QMap<QObject *, int> paints;
            QRegion barPainted;
            int barLayouts = 0;
            Counter() { qApp->installEventFilter(this); }
            ~Counter() override { qApp->removeEventFilter(this); }
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint) {
                    ++paints[o];
                    if (o == bar)
                        barPainted += static_cast<QPaintEvent *>(e)->region();
                } else if (e->type() == QEvent::LayoutRequest && o == bar) {
                    ++barLayouts;
                }
                return false;
            }
        } counter;
        counter.bar = statusBar;
        // The window was just shown: its layout settles first, round by round.
        for (int round = 0; round < 100; ++round) {
            counter.barLayouts = 0;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (counter.barLayouts == 0)
                break;
        }
        QCOMPARE(counter.barLayouts, 0);
        counter.paints.clear();
        counter.barPainted = QRegion();
        const QRect place = line->geometry();
        const QRect inBar(line->mapTo(statusBar, QPoint(0, 0)), line->size());
        QStringList shown;
        for (double share : {0.125, 0.5, 0.0042, 1.0, 0.333333}) {
            load.culTimePer = share;
            node()->setBandWidth(load);
            bar()->slot_Bandwidth(0, 0, 0, 0);
            shown << line->text();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(shown.last(), QStringLiteral("通信状态：在线\n带宽占用：33.3333 %"));
        QCOMPARE(shown.removeDuplicates(), 0);
        QTRY_VERIFY(counter.paints.value(line) > 0);
        QCOMPARE(counter.barLayouts, 0);
        QCOMPARE(line->geometry(), place);
        QVERIFY2(inBar.contains(counter.barPainted.boundingRect()) || counter.barPainted.isEmpty(),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(counter.barPainted.boundingRect().x())
                                .arg(counter.barPainted.boundingRect().y())
                                .arg(counter.barPainted.boundingRect().width())
                                .arg(counter.barPainted.boundingRect().height())));
        for (AxisStateCard *card : bar()->cards())
            QCOMPARE(counter.paints.value(card->nameLabel()), 0);
        QCOMPARE(counter.paints.value(bar()->axisBox()), 0);

        // In every theme the line is measured afresh and holds its text whole; a picture each.
        QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
        for (const QString theme : {"Normal", "Dark", "Light"}) {
            app()->settings()->setValue("App/Qss", theme);
            applyThemeStyleSheet(app()->dockManager());
            app()->optionManager()->notifyApplyOption("option/app");
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QFontMetrics fm = line->fontMetrics();
            const QRect text = fm.boundingRect(0, 0, 2000, 2000, int(line->alignment()), line->text());
            QVERIFY2(line->contentsRect().width() >= text.width() && line->contentsRect().height() >= text.height(),
                     qPrintable(theme));
            QVERIFY(line->visibleRegion().boundingRect() == line->rect());
            const QPixmap shot = bar()->widget()->grab();
            QVERIFY(shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .save(QStringLiteral(ZK_SHOT_DIR "/statusbar-link-%1.png").arg(theme)));
        }
        app()->settings()->setValue("App/Qss", "Normal");
        applyThemeStyleSheet(app()->dockManager());
        app()->optionManager()->notifyApplyOption("option/app");
        if (!wasShown)
            window->hide();
    }

    // A failed read of a lamp register counts as 0: the lamp goes off with the value still held.
    void failedReadTurnsLampOff()
    {
        setMonitor(0, {{AxisStateCard::Reg_InputSignals, 1u << 2}});
        QTRY_COMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kRed);
        // The monitor task would read the register again: it pauses meanwhile.
        tasks()->switchWatchThread(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tasks()->getThreadStates().watch.running, 30000);
        RegisterCell *input = model()->getRegisterCell(0, RegArea_Mon, AxisStateCard::Reg_InputSignals);
        // A read already on its way may still land after the pause: the failed state is set
        // again until nothing overwrites it.
        QElapsedTimer clock;
        clock.start();
        while (bar()->label(AxisProperty_POT)->styleSheet() != kOff && clock.elapsed() < 5000) {
            input->setRegState(0, 3);
            QTest::qWait(50);
        }
        QCOMPARE(input->getRegState(0), 3);
        QCOMPARE(bar()->label(AxisProperty_POT)->styleSheet(), kOff);
        tasks()->switchWatchThread(true);
        setMonitor(0, {{AxisStateCard::Reg_InputSignals, 0}});
    }

    // The link switch closes an online link (after stopping the device's tasks) and keeps it
    // closed until it is used again.
    void linkSwitch()
    {
        QAction *sw = fm()->commuSwitchAction();
        QCOMPARE(sw->text(), QStringLiteral("通信连接开关"));
        QCOMPARE(linkState(), int(CommuState_Online));
        QStringList texts;
        QObject guard;
        QObject::connect(sw, &QAction::changed, &guard, [&texts, sw] {
            if (texts.isEmpty() || texts.last() != sw->text())
                texts << sw->text();
        });
        sw->trigger();
        QCOMPARE(linkState(), int(CommuState_Enable));
        // The link line follows at once, not only on the next load report.
        QTRY_VERIFY(bar()->stateLabel()->text().startsWith(QStringLiteral("通信状态：可通信\n")));
        QVERIFY(texts.contains("正在尝试断开链接"));
        QCOMPARE(sw->text(), QStringLiteral("通信连接开关"));
        QVERIFY(sw->isEnabled());
        // A closed link: the registers go unread, the cards say so.
        model()->resetRegState();
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("初始"));
        texts.clear();
        sw->trigger();
        QVERIFY(texts.contains("正在尝试重新链接"));
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 5000);
        QCOMPARE(sw->text(), QStringLiteral("通信连接开关"));
        QVERIFY(sw->isEnabled());
    }

    void linkStaysClosed()
    {
        fm()->commuSwitchAction()->trigger();
        QCOMPARE(linkState(), int(CommuState_Enable));
        QTest::qWait(3000); // more than the drive scan's retry
        QCOMPARE(linkState(), int(CommuState_Enable));
        fm()->commuSwitchAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 5000);
    }

    // Before the link closes, every task of the device is stopped.
    void linkSwitchStopsTasks()
    {
        QVERIFY(startHold());
        const int stops = holdTask()->stops;
        fm()->commuSwitchAction()->trigger();
        QCOMPARE(linkState(), int(CommuState_Enable));
        QVERIFY(holdTask()->stops > stops);
        QTRY_VERIFY_WITH_TIMEOUT(!tasks()->hasRunningTask(nullptr), 3000);
        fm()->commuSwitchAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 5000);
    }

    // Answers lost while the drive comes back (its identity at the arrival, or its
    // identification on the bound link): the node does not come online by itself; once the
    // answers come again, the link switch brings it back on the same link, without a replug.
    void linkSwitchRecoversLostIdentification_data()
    {
        QTest::addColumn<bool>("atArrival");
        QTest::newRow("identity read at the arrival") << true;
        QTest::newRow("identification of the bound link") << false;
    }

    void linkSwitchRecoversLostIdentification()
    {
        QFETCH(bool, atArrival);
        QCOMPARE(linkState(), int(CommuState_Online));
        m_rig->launcher->unplug(0);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Unable), 10000);
        if (atArrival) {
            drive()->setFaultFilter(rig::isIdentityRead);
            drive()->setFault(SimFault::NoAnswer, ZKServoMaster::IdentityAttempts);
        } else {
            drive()->setFaultFilter([](const SimRequest &r) { return !rig::isIdentityRead(r); });
            drive()->setFault(SimFault::Exception, -1);
        }
        LogCapture log;
        m_rig->launcher->plug(0);
        const QUuid id = m_rig->launcher->harness()->waitForDriver(m_rig->launcher->drives().first());
        QVERIFY(!id.isNull());
        if (atArrival) {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("not identified after 3 attempts")), 20000);
            QCOMPARE(linkState(), int(CommuState_Unable));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Read Infomation Area failed!")), 20000);
            QCOMPARE(linkState(), int(CommuState_Opening));
            drive()->setFault(SimFault::None, 0);
        }
        drive()->setFaultFilter(nullptr);
        fm()->commuSwitchAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 20000);
        QCOMPARE(node()->getUuid(), id);
        QCOMPARE(m_rig->launcher->harness()->bus()->uuidOf(drive()), id);
        QCOMPARE(node()->getServoBaseInfo().serialNumber, QStringLiteral("SIM-0001"));
    }

    void alarmReset()
    {
        SimDrive *d = drive();
        d->setValue(1, RegArea_Mon, SimOperation::AlarmCode, 0x100);
        d->setValue(1, RegArea_Mon, SimOperation::ServoStatus, SimOperation::StatusAlarm);
        const int before = executedCount(0x2001);
        dialogs()->messages.clear();
        fm()->alarmResetAction()->trigger();
        QCOMPARE(dialogs()->shown(), QStringList{QStringLiteral("完成: 报警清除指令执行完毕!")});
        QCOMPARE(executedCount(0x2001), before + 2); // both axes
        QCOMPARE(d->value(1, RegArea_Mon, SimOperation::AlarmCode), 0u);
        QTRY_COMPARE_WITH_TIMEOUT(statusLine(1)->text(), QStringLiteral("电机非通电中BB"), 3000);

        // With the link closed nothing reaches the drive.
        fm()->commuSwitchAction()->trigger();
        QCOMPARE(linkState(), int(CommuState_Enable));
        dialogs()->messages.clear();
        fm()->alarmResetAction()->trigger();
        QCOMPARE(dialogs()->shown(), QStringList{QStringLiteral("错误: 报警清除指令发送失败!")});
        fm()->commuSwitchAction()->trigger(); // a link the user closed opens only on request
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 5000);
    }

    void softwareReset_data()
    {
        QTest::addColumn<int>("backMs");      // -1: the drive stays away
        QTest::addColumn<bool>("neverLeave"); // the drive ignores the reset
        QTest::addColumn<bool>("withTask");
        QTest::addColumn<bool>("linkClosed");
        QTest::addColumn<QList<int>>("replies");
        QTest::addColumn<QStringList>("boxes"); // after the confirmation box
        QTest::addColumn<bool>("sent");
        using Buttons = QList<int>;
        const QString done = QStringLiteral("软复位执行结果: 软复位成功!");
        const QString tasksBox = QStringLiteral("确认: 有伺服任务正在执行，是否终止并复位?\n当前任务列表: \n");
        QTest::newRow("drive comes back") << 800 << false << false << false << Buttons{} << QStringList{done} << true;
        QTest::newRow("running task stopped first")
            << 800 << false << true << false << Buttons{} << QStringList{tasksBox + "@\n", done} << true;
        QTest::newRow("cancelled") << 800 << false << false << false << Buttons{QMessageBox::Cancel} << QStringList{}
                                   << false;
        QTest::newRow("cancelled at the task list")
            << 800 << false << true << false << Buttons{QMessageBox::Ok, QMessageBox::Cancel}
            << QStringList{tasksBox + "@\n"} << false;
        QTest::newRow("drive stays away") << -1 << false << false << false << Buttons{}
                                          << QStringList{QStringLiteral("软复位执行结果: 重新连接超时!")} << true;
        QTest::newRow("drive ignores the reset") << 800 << true << false << false << Buttons{}
                                                 << QStringList{QStringLiteral("软复位执行结果: 驱动器未响应软复位!")} << true;
        QTest::newRow("link closed") << 800 << false << false << true << Buttons{}
                                     << QStringList{QStringLiteral("错误: 复位指令发送失败!")} << false;
    }

    void softwareReset()
    {
        QFETCH(int, backMs);
        QFETCH(bool, neverLeave);
        QFETCH(bool, withTask);
        QFETCH(bool, linkClosed);
        QFETCH(QList<int>, replies);
        QFETCH(QStringList, boxes);
        QFETCH(bool, sent);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 5000);
        operation()->setResetTiming(30, backMs, neverLeave);
        if (withTask)
            QVERIFY(startHold());
        if (linkClosed) {
            fm()->commuSwitchAction()->trigger();
            QCOMPARE(linkState(), int(CommuState_Enable));
        }
        const int before = executedCount(0x2006);
        dialogs()->messages.clear();
        dialogs()->replies.clear();
        for (int reply : qAsConst(replies))
            dialogs()->replies << QMessageBox::StandardButton(reply);

        fm()->softwareResetAction()->trigger();

        QStringList expected{QStringLiteral("确认: 软件复位可能要花费10秒，是否确认开始复位流程?")};
        for (const QString &box : qAsConst(boxes))
            expected << QString(box).replace(QLatin1Char('@'), holdLine());
        QCOMPARE(dialogs()->shown(), expected);
        QCOMPARE(executedCount(0x2006), before + (sent ? 1 : 0));
        if (withTask) {
            // Stopped only when the reset went ahead.
            QCOMPARE(tasks()->hasRunningTask(nullptr), !sent);
            tasks()->stopAllTask(true);
            // A stopped channel counts as free once its thread's end has been handled.
            QTRY_VERIFY_WITH_TIMEOUT(!tasks()->hasRunningTask(nullptr), 5000);
        }
        operation()->setResetTiming(30, 800);
        if (linkClosed)
            fm()->commuSwitchAction()->trigger();
        if (backMs < 0)
            m_rig->launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(), int(CommuState_Online), 10000);
        QVERIFY(fm()); // the project stayed
    }

    // The black status texts turn light on the dark theme and back.
    void plainStatusFollowsTheme()
    {
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 8}, {AxisStateCard::Reg_AlarmCode, 0}});
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("磁极检测中PDET"));
        QCOMPARE(statusLine()->styleSheet(), QStringLiteral("QLabel{color:black;}"));
        app()->settings()->setValue("App/Qss", "Dark");
        app()->optionManager()->notifyApplyOption("option/app");
        QTRY_COMPARE(statusLine()->styleSheet(), QStringLiteral("QLabel{color:#DFE1E2;}"));
        app()->settings()->setValue("App/Qss", "Normal");
        app()->optionManager()->notifyApplyOption("option/app");
        QTRY_COMPARE(statusLine()->styleSheet(), QStringLiteral("QLabel{color:black;}"));
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 6}});
    }

    void themeChangeReicons()
    {
        QIcon before = fm()->alarmResetAction()->icon();
        app()->settings()->setValue("App/Qss", "Dark");
        app()->optionManager()->notifyApplyOption("option/app");
        QVERIFY(!fm()->alarmResetAction()->icon().isNull());
        QVERIFY(fm()->alarmResetAction()->icon().cacheKey() != before.cacheKey());
        app()->settings()->setValue("App/Qss", "Normal");
        app()->optionManager()->notifyApplyOption("option/app");
    }

    // The monitor task polls the bar's registers on its own thread. While the drive's answers
    // stay the same, none of those polls wakes the bar; a changed answer still does.
    void unchangedPollsWakeNothing()
    {
        auto *changes = bar()->findChild<RegisterChangeBatch *>();
        QVERIFY(changes);
        QTRY_VERIFY(tasks()->getThreadStates().watch.running);
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 6}, {AxisStateCard::Reg_AlarmCode, 0}});
        QTRY_COMPARE(statusLine(0)->text(), QStringLiteral("电机非通电中BB"));
        // Stores of the status register by the monitor's polls, counted in the storing thread.
        RegisterCell *status = model()->getRegisterCell(0, RegArea_Mon, AxisStateCard::Reg_ServoStatus);
        QVERIFY(status);
        // Shared with the storing thread, which may still be counting when this test ends.
        const auto polls = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting =
            connect(status, &RegisterCell::signal_regCellChanged, status, [polls](int mode) {
                if (mode == 0)
                    ++*polls;
            }, Qt::DirectConnection);
        const auto unhook = qScopeGuard([counting] { disconnect(counting); });
        // One poll's store, with whatever it queued, is over once the next one begins.
        QTRY_VERIFY_WITH_TIMEOUT(polls->load() >= 2, 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const int deliveries = changes->deliveries();
        const int from = polls->load();
        QTRY_VERIFY_WITH_TIMEOUT(polls->load() >= from + 3, 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(changes->deliveries(), deliveries);
        QCOMPARE(statusLine(0)->text(), QStringLiteral("电机非通电中BB"));

        // A new status from the drive reaches the bar through the next poll.
        drive()->setValue(0, RegArea_Mon, AxisStateCard::Reg_ServoStatus, 7);
        QTRY_COMPARE_WITH_TIMEOUT(statusLine(0)->text(), QStringLiteral("电机通电中RUN"), 10000);
        QVERIFY(changes->deliveries() > deliveries);
        setMonitor(0, {{AxisStateCard::Reg_ServoStatus, 6}});
        QTRY_COMPARE(statusLine(0)->text(), QStringLiteral("电机非通电中BB"));
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }
};

QTEST_MAIN(TestFuncManager)
#include "tst_funcmanager.moc"
