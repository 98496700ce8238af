#include "device/functions/FuncManager.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/GuiGapProbe.h"
#include "tests/support/SimCommissioning.h"
#include "tests/support/SimDriveBus.h"
#include "tests/support/SimHarness.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kAxis = 1; // the second axis, so that axis addressing is checked too
constexpr int kRefused = 8;
// A late answer comes well after the window's 1 s wait, however late that wait began on a busy
// machine, and still before the frame's own 5 s time-out, so the link stays in step.
constexpr int kLateMs = 3000;
// How long the window waits for the drive to answer the automatic measurement's start.
constexpr int kMeasurementWaitMs = 5000;

enum Action { Auto, Manual, SelectU, SelectV, Add, Subtract };

struct Fault
{
    int area = RegArea_Op;
    int index = 0;
    bool refuse = false;  // else: answered too late
    bool wrongLength = false;
    int measureMs = 0;    // measuring time of the automatic adjustment
    bool unplug = false;  // the drive goes away once the register is written
    bool earlierRun = false; // an automatic run of this window ended before: its execute 1 stands
};

// Pulls the plug when the armed register is written (on the drive's thread): the answer the
// window waits for then ends with the link, long before any wait runs out.
class UnplugOnWrite : public SimBehaviour
{
public:
    UnplugOnWrite(std::shared_ptr<SimDriveBus> bus, std::weak_ptr<SimDrive> drive)
        : m_bus(std::move(bus)), m_drive(std::move(drive))
    {
    }
    void arm(int area, int index) { m_armed = area * 0x10000 + index; }
    void disarm() { m_armed = -1; }
    void registerWritten(SimDrive &, int axis, int area, int index, quint32 value) override
    {
        if (axis != kAxis || value == 0 || m_armed != area * 0x10000 + index)
            return;
        m_armed = -1;
        if (auto d = m_drive.lock())
            m_bus->unplugLater(d, 0);
    }

private:
    std::shared_ptr<SimDriveBus> m_bus;
    std::weak_ptr<SimDrive> m_drive;
    std::atomic_int m_armed{-1};
};

} // namespace
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)

class tst_CurAdj : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    std::shared_ptr<SimCommissioning> sim;
    std::shared_ptr<UnplugOnWrite> unplugger;
    CurAdjFunc *func = nullptr;

    CurAdjAxisFunc *panel() const { return func->axisFuncs().value(kAxis); }
    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    DialogAnswers &dialogs() { return *r.dialogs; }

    void click(CurAdjAxisFunc *p, Action a)
    {
        switch (a) {
        case Auto: p->pushButton_auto->click(); break;
        case Manual: p->pushButton_manual->click(); break;
        case SelectU: p->pushButton_U->click(); break;
        case SelectV: p->pushButton_V->click(); break;
        case Add: p->pushButton_add->click(); break;
        case Subtract: p->pushButton_subtract->click(); break;
        }
    }
    // Writes of the operation area and reads of the offsets since frame `from`, as text.
    QStringList accesses(int from) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from)) {
            if (a.axis != kAxis)
                continue;
            if (a.write)
                out << QStringLiteral("W%1.%2=%3").arg(a.area).arg(a.index, 0, 16).arg(a.value, 0, 16);
            else
                out << QStringLiteral("R%1.%2").arg(a.area).arg(a.index, 0, 16);
        }
        return out;
    }
    QList<SimRequest> requestsSince(int from) const { return drive()->frameLog().mid(from); }
    QStringList frameKeys(int from) const
    {
        QStringList keys;
        for (const SimRequest &req : requestsSince(from))
            keys << faultsweep::frameKey(req);
        return keys;
    }
    void clearFaults()
    {
        for (int index : {0, 1, 4, 5})
            drive()->setAxisException(kAxis, RegArea_Op, index, 0), sim->setSlowRegister(RegArea_Op, index, 0);
        for (int index : {0xE50, 0xE51})
            drive()->setAxisException(kAxis, RegArea_Pn, index, 0), sim->setSlowRegister(RegArea_Pn, index, 0);
        sim->setWrongLengthOffsetRead(false);
        sim->setMeasurement(50, 12, 65535u);
        unplugger->disarm();
        drive()->setFault(SimFault::None);
        drive()->setFaultFilter(nullptr);
    }

    bool linkWorks() const
    {
        if (!r.commu() || r.commu()->getCommuState() != CommuState_Online)
            return false;
        auto probe = r.commu()->ReadConRegister42(VirtualAddrCell(0, RegArea_Op, 0), 2, 1,
                                                  CommuIF::DFPriority_Normal, 10000);
        return probe && probe->WaitFinished(10000, 0) && probe->getResult().errorCode == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
        sim = std::make_shared<SimCommissioning>(*drive());
        drive()->addBehaviour(sim);
        unplugger = std::make_shared<UnplugOnWrite>(r.launcher->harness()->bus(), drive());
        drive()->addBehaviour(unplugger);
        CDockWidgetCell *cell = r.plugin()->getFuncManager(0)->dockCells().value(FuncName_CurAdj);
        QVERIFY(cell);
        func = qobject_cast<CurAdjFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_CurAdj));
        QVERIFY(func);
        QCOMPARE(func->axisFuncs().size(), 2);
        QCOMPARE(func->info().key, QStringLiteral("func/CurAdj"));
    }

    void init()
    {
        clearFaults();
        dialogs().messages.clear();
        // An answer that never came leaves the link broken (the transport's rule): plug the
        // drive in again. Late answers still hold it: the probe waits for them.
        if (!linkWorks()) {
            r.launcher->unplug(0);
            QTRY_VERIFY_WITH_TIMEOUT(!r.commu() || r.commu()->getCommuState() < CommuState_Opening, 10000);
            r.launcher->plug(0);
            QTRY_VERIFY_WITH_TIMEOUT(r.commu() && r.commu()->getCommuState() == CommuState_Online, 20000);
            QVERIFY(r.stopMonitor());
            QVERIFY(linkWorks());
        }
    }

    void construction()
    {
        CurAdjFunc fresh(0, r.app());
        for (CurAdjAxisFunc *p : fresh.axisFuncs()) {
            QCOMPARE(p->label_auto_state->text(), QStringLiteral("未启动"));
            QCOMPARE(p->label_manual_state->text(), QStringLiteral("未启动"));
            QVERIFY(!p->groupBox_auto->isEnabled());
            QVERIFY(!p->groupBox_manual->isEnabled());
            QVERIFY(!p->lineEdit_auto_U->isEnabled());
            QVERIFY(p->phaseU());
            QCOMPARE(p->modeGroup->id(p->pushButton_auto), 1);
            QCOMPARE(p->modeGroup->id(p->pushButton_manual), 2);
            QCOMPARE(p->modeGroup->id(p->pushButton_cancel), 3);
        }
    }

    void automaticRun()
    {
        sim->setMeasurement(300, 12, 65535u);
        const int from = drive()->frameCount();
        click(panel(), Auto);
        QCOMPARE(panel()->label_auto_state->text(), QStringLiteral("执行完成！"));
        QCOMPARE(panel()->lineEdit_auto_U->text(), QStringLiteral("12"));
        QCOMPARE(panel()->lineEdit_auto_V->text(), QStringLiteral("65535"));
        QVERIFY(panel()->groupBox_auto->isEnabled());
        QVERIFY(!panel()->groupBox_manual->isEnabled());
        // Mode, execute, then one listed read of both offsets through the EEPROM window.
        QCOMPARE(accesses(from), (QStringList{"W2.0=100e", "W2.1=1", "R1.e50", "R1.e51"}));
        QCOMPARE(requestsSince(from).size(), 3);
    }

    void manualWalk()
    {
        int from = drive()->frameCount();
        drive()->setValue(kAxis, RegArea_Pn, 0xE50, 12);
        drive()->setValue(kAxis, RegArea_Pn, 0xE51, 30);
        click(panel(), Manual);
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("请选择 调试相"));
        QVERIFY(!panel()->groupBox_auto->isEnabled());
        QVERIFY(panel()->groupBox_manual->isEnabled());
        QCOMPARE(accesses(from), QStringList{"W2.4=100f"});

        from = drive()->frameCount();
        click(panel(), SelectV);
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("V相当前值 : 30"));
        QVERIFY(!panel()->phaseU());
        // The read-back asks two registers from PnE51: PnE51 and PnE52.
        const QList<SimRequest> reqs = requestsSince(from);
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs.at(1).count, 2);
        QCOMPARE(accesses(from), (QStringList{"W2.5=6", "R0.e51"}));

        click(panel(), SelectU);
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("U相当前值 : 12"));
        from = drive()->frameCount();
        click(panel(), Add);
        QCOMPARE(accesses(from), (QStringList{"W2.5=2", "R0.e50"}));
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("U相当前值 : 13"));
        click(panel(), Subtract);
        click(panel(), Subtract);
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("U相当前值 : 11"));
    }

    void subtractBeforeAnyChoiceReadsU()
    {
        CurAdjFunc fresh(0, r.app());
        CurAdjAxisFunc *p = fresh.axisFuncs().value(kAxis);
        drive()->setValue(kAxis, RegArea_Pn, 0xE50, 7);
        click(p, Manual);
        QVERIFY(p->groupBox_manual->isEnabled());
        const int from = drive()->frameCount();
        click(p, Subtract);
        QCOMPARE(accesses(from), (QStringList{"W2.5=3", "R0.e50"}));
        QCOMPARE(p->label_manual_state->text(), QStringLiteral("U相当前值 : 6"));
    }

    void failures_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("text");

        auto op = [](int index, bool refuse) { return Fault{RegArea_Op, index, refuse, false, 50}; };
        auto pn = [](int index, bool refuse) { return Fault{RegArea_Pn, index, refuse, false, 50}; };
        const QString entryRefused = QStringLiteral("任务进入失败！ 请检查是否有互斥任务正在运行。");
        QTest::newRow("auto mode refused") << Auto << op(0, true) << entryRefused;
        QTest::newRow("auto mode late") << Auto << op(0, false) << QStringLiteral("模式进入数据帧未返回！");
        QTest::newRow("auto execute refused") << Auto << op(1, true) << QStringLiteral("任务执行失败！");
        // The 1 an earlier run left in the execute register cannot tell that this one measured.
        QTest::newRow("auto execute late after an earlier run")
            << Auto << Fault{RegArea_Op, 1, false, false, 5600, false, true} << QStringLiteral("执行数据帧未返回！");
        // The measurement outlasts every wait; the link goes first. Whichever wait ends the
        // frame, it is a missing answer, never a refusal.
        QTest::newRow("auto execute, link lost") << Auto << Fault{RegArea_Op, 1, false, false, 60000, true}
                                                 << QStringLiteral("执行数据帧未返回！");
        QTest::newRow("auto read refused") << Auto << pn(0xE50, true) << QStringLiteral("任务执行失败！");
        QTest::newRow("auto read late") << Auto << pn(0xE51, false) << QStringLiteral("执行数据帧未返回！");
        // The link drops an answer whose length does not fit the request: the wait runs out.
        QTest::newRow("auto read one value") << Auto << Fault{RegArea_Pn, 0xE50, false, true, 50}
                                             << QStringLiteral("执行数据帧未返回！");
        QTest::newRow("manual refused") << Manual << op(4, true) << entryRefused;
        QTest::newRow("select U refused") << SelectU << op(5, true) << QStringLiteral("选择U相失败！");
        QTest::newRow("select V refused") << SelectV << op(5, true) << QStringLiteral("选择V相失败！");
        QTest::newRow("read U refused") << SelectU << pn(0xE50, true) << QStringLiteral("读取U相当前值失败！");
        QTest::newRow("read V refused") << SelectV << pn(0xE51, true) << QStringLiteral("读取V相当前值失败！");
        QTest::newRow("read U late") << SelectU << pn(0xE50, false) << QStringLiteral("读取U相当前值失败！");
        QTest::newRow("add refused") << Add << op(5, true) << QStringLiteral("增加值失败！");
        QTest::newRow("subtract refused") << Subtract << op(5, true) << QStringLiteral("减少值失败！");
        QTest::newRow("add read-back refused") << Add << pn(0xE50, true) << QStringLiteral("读取U相当前值失败！");
    }

    void failures()
    {
        QFETCH(Action, action);
        QFETCH(Fault, fault);
        QFETCH(QString, text);
        CurAdjAxisFunc *p = panel();
        const bool automatic = action == Auto;
        if (fault.earlierRun) {
            sim->setMeasurement(50, 56, 78);
            click(p, Auto);
            QCOMPARE(p->label_auto_state->text(), QStringLiteral("执行完成！"));
        }
        if (automatic) {
            click(p, Manual); // the failure must disable a group that was on
            QVERIFY(p->groupBox_manual->isEnabled());
        } else if (action != Manual) {
            click(p, Manual);
            click(p, SelectU);
        } else {
            click(p, Auto);
            QVERIFY(p->groupBox_auto->isEnabled());
        }
        const bool autoBefore = p->groupBox_auto->isEnabled();
        const bool manualBefore = p->groupBox_manual->isEnabled();
        const bool phaseBefore = p->phaseU();

        sim->setMeasurement(fault.measureMs, 12, 34);
        if (fault.unplug)
            unplugger->arm(fault.area, fault.index);
        else if (fault.wrongLength)
            sim->setWrongLengthOffsetRead(true);
        else if (fault.refuse)
            drive()->setAxisException(kAxis, fault.area, fault.index, kRefused);
        else if (fault.measureMs <= 1000)
            sim->setSlowRegister(fault.area, fault.index, kLateMs);
        click(p, action);

        const QString expected = QStringLiteral("错误发生 : %1").arg(text);
        if (automatic) {
            QCOMPARE(p->label_auto_state->text(), expected);
            QVERIFY(!p->groupBox_auto->isEnabled());
            QVERIFY(!p->groupBox_manual->isEnabled());
        } else {
            QCOMPARE(p->label_manual_state->text(), expected);
            QCOMPARE(p->groupBox_auto->isEnabled(), autoBefore);
            QCOMPARE(p->groupBox_manual->isEnabled(), manualBefore);
            // A failed choice keeps the phase that was chosen before; a choice the drive took
            // whose offset could not be read is the drive's phase.
            const bool chosen = (action == SelectU || action == SelectV) && fault.area == RegArea_Pn;
            QCOMPARE(p->phaseU(), chosen ? action == SelectU : phaseBefore);
        }
    }

    // A manual command whose answer was lost or came late: the drive decides what the state
    // line says (the command register read back for a choice, the offset read after it for a
    // step), never a failure for what the drive did, and the window keeps painting meanwhile.
    // Empty text: done, shown by its offset or told unknown.
    void manualCommandUnanswered_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        const QString notDone = QStringLiteral("错误发生 : 指令数据帧未返回！");
        QTest::newRow("select V, answer lost: chosen") << SelectV << int(SimFault::NoAnswer) << QStringLiteral("V相当前值 : 30");
        QTest::newRow("select V, request lost: not chosen") << SelectV << int(SimFault::RequestLost) << notDone;
        QTest::newRow("select V, answer late") << SelectV << int(SimFault::LateAnswer) << QString();
        QTest::newRow("add, answer lost: stepped") << Add << int(SimFault::NoAnswer) << QStringLiteral("U相当前值 : 13");
        QTest::newRow("add, request lost: not stepped") << Add << int(SimFault::RequestLost) << notDone;
        QTest::newRow("subtract, answer late") << Subtract << int(SimFault::LateAnswer) << QString();
    }
    void manualCommandUnanswered()
    {
        QFETCH(Action, action);
        QFETCH(int, fault);
        QFETCH(QString, text);
        CurAdjAxisFunc *p = panel();
        drive()->setValue(kAxis, RegArea_Pn, 0xE50, 12);
        drive()->setValue(kAxis, RegArea_Pn, 0xE51, 30);
        click(p, Manual);
        click(p, SelectU);
        QCOMPARE(p->label_manual_state->text(), QStringLiteral("U相当前值 : 12"));
        const quint32 code = action == SelectV ? 6 : action == Add ? 2 : 3;
        const QString key = QStringLiteral("W a1 2:5=0x%1").arg(code);
        drive()->setFaultFilter([key](const SimRequest &req) { return faultsweep::frameKey(req) == key; });
        drive()->setFault(SimFault(fault), 1, kLateMs);
        GuiGapProbe gaps;
        gaps.start();
        click(p, action);
        const double gapMs = gaps.stop();
        const QString line = p->label_manual_state->text();
        if (!text.isEmpty()) {
            QCOMPARE(line, text);
        } else {
            const QString done = action == SelectV ? QStringLiteral("V相当前值 : 30") : QStringLiteral("U相当前值 : 11");
            QVERIFY2(line == done || line.contains(QStringLiteral("未知")), qPrintable(line));
        }
        // The drive's state is what the line says.
        const bool taken = fault != int(SimFault::RequestLost);
        if (action == SelectV) {
            QCOMPARE(drive()->value(kAxis, RegArea_Op, 5), taken ? 6u : 5u);
            // The flag follows only a choice the drive confirmed.
            QCOMPARE(p->phaseU(), !line.startsWith(QStringLiteral("V相")));
        } else {
            QCOMPARE(drive()->value(kAxis, RegArea_Pn, 0xE50), taken ? (action == Add ? 13u : 11u) : 12u);
        }
        const QStringList held = faultsweep::guiGapViolation(gapMs, r.commu().data());
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QStringLiteral("; "))));
        if (fault == int(SimFault::LateAnswer))
            QTest::qWait(kLateMs + 500); // the late answer leaves the link before the next row
    }

    // The manual mode's answer comes late: the drive entered the mode, and reading it back says
    // so, so the window shows it entered rather than a failure.
    void lateEntryAnswerEnters()
    {
        CurAdjAxisFunc *p = panel();
        click(p, Auto);
        // Only the write is slow, so the read-back is answered whatever answer time the node
        // learnt from the rows before.
        sim->setSlowWrite(RegArea_Op, 4, kLateMs);
        const bool late = kLateMs > r.commu()->actionAnswerMs();
        const int from = drive()->frameCount();
        click(p, Manual);
        sim->setSlowWrite(RegArea_Op, 4, 0);
        QCOMPARE(p->label_manual_state->text(), QStringLiteral("请选择 调试相"));
        QVERIFY(p->entered());
        QVERIFY(p->groupBox_manual->isEnabled());
        QCOMPARE(drive()->value(kAxis, RegArea_Op, 4), 0x100Fu);
        // An answer later than the node waits is settled by reading the mode back.
        if (late)
            QVERIFY2(accesses(from).mid(1).contains(QStringLiteral("R2.4")), qPrintable(accesses(from).join(' ')));
    }

    void endWritesInOrderWithoutMode()
    {
        CurAdjFunc fresh(0, r.app());
        CurAdjAxisFunc *p = fresh.axisFuncs().value(kAxis);
        drive()->setValue(kAxis, RegArea_Pn, 0xE50, 21);
        drive()->setValue(kAxis, RegArea_Pn, 0xE51, 65535);
        const int from = drive()->frameCount();
        p->pushButton_cancel->click();
        QCOMPARE(accesses(from), (QStringList{"W2.1=0", "W2.0=0", "W2.5=0", "W2.4=0", "R1.e50", "R1.e51"}));
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("结果: U相当前值: 21 \nV相当前值: 65535")});
        QCOMPARE(dialogs().messages.first().icon, QMessageBox::Information);
    }

    void endResetsTheLook()
    {
        click(panel(), Auto);
        QVERIFY(panel()->groupBox_auto->isEnabled());
        panel()->pushButton_cancel->click();
        QCOMPARE(panel()->label_auto_state->text(), QStringLiteral("未启动"));
        QCOMPARE(panel()->label_manual_state->text(), QStringLiteral("未启动"));
        QCOMPARE(panel()->lineEdit_auto_U->text(), QString());
        QCOMPARE(panel()->lineEdit_auto_V->text(), QString());
        QVERIFY(!panel()->groupBox_auto->isEnabled());
        QVERIFY(!panel()->groupBox_manual->isEnabled());
    }

    void endReadFailureShowsNoValues_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << Fault{RegArea_Pn, 0xE51, true, false, 50} << QStringLiteral("任务执行失败！");
        QTest::newRow("late") << Fault{RegArea_Pn, 0xE50, false, false, 50} << QStringLiteral("执行数据帧未返回！");
        QTest::newRow("one value") << Fault{RegArea_Pn, 0xE50, false, true, 50} << QStringLiteral("执行数据帧未返回！");
    }

    void endReadFailureShowsNoValues()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, text);
        if (fault.wrongLength)
            sim->setWrongLengthOffsetRead(true);
        else if (fault.refuse)
            drive()->setAxisException(kAxis, fault.area, fault.index, kRefused);
        else
            sim->setSlowRegister(fault.area, fault.index, kLateMs);
        panel()->pushButton_cancel->click();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("结果: 错误发生 : %1").arg(text)});
    }

    // Both axes side by side per theme: axis A in manual after choosing U, axis B after the
    // automatic run. Written for a person to look at.
    void shots_data()
    {
        jogshots::addThemeRows();
    }

    void shots()
    {
        QFETCH(QString, theme);
        screens::setTheme(r.app(), theme);
        CurAdjFunc shown(0, r.app());
        QWidget *w = shown.widget();
        jogshots::showAllAxes(w, 1100, 420);
        drive()->setValue(0, RegArea_Pn, 0xE50, 12);
        sim->setMeasurement(100, 2051, 1987);
        CurAdjAxisFunc *a = shown.axisFuncs().value(0);
        CurAdjAxisFunc *b = shown.axisFuncs().value(1);
        click(a, Manual);
        click(a, SelectU);
        QCOMPARE(a->label_manual_state->text(), QStringLiteral("U相当前值 : 12"));
        click(b, Auto);
        QCOMPARE(b->label_auto_state->text(), QStringLiteral("执行完成！"));
        QVERIFY(jogshots::save(w, QStringLiteral("curadj"), theme));
    }

    // The automatic run's execute write goes unanswered: the drive's mode and execute registers
    // read back decide the text, and the window keeps painting meanwhile (the measurement's
    // own wait runs on the task manager's worker). A 1 that an earlier run of the window left
    // in the execute register proves nothing.
    void executeUnanswered_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<QString>("text");
        const QString done = QStringLiteral("执行完成！");
        const QString noAnswer = QStringLiteral("错误发生 : 执行数据帧未返回！");
        QTest::newRow("answer lost: the drive measured") << int(SimFault::NoAnswer) << false << done;
        QTest::newRow("request lost: the drive did not") << int(SimFault::RequestLost) << false << noAnswer;
        QTest::newRow("request lost after an earlier run") << int(SimFault::RequestLost) << true << noAnswer;
    }
    void executeUnanswered()
    {
        QFETCH(int, fault);
        QFETCH(bool, earlierRun);
        QFETCH(QString, text);
        // A window opened on a drive that holds no adjustment.
        for (int index : {0, 1, 4, 5})
            drive()->setValue(kAxis, RegArea_Op, index, 0);
        drive()->setValue(kAxis, RegArea_Pn, 0xE50, 3);
        drive()->setValue(kAxis, RegArea_Pn, 0xE51, 4);
        CurAdjFunc fresh(0, r.app());
        CurAdjAxisFunc *p = fresh.axisFuncs().value(kAxis);
        if (earlierRun) {
            sim->setMeasurement(50, 56, 78);
            click(p, Auto);
            QCOMPARE(p->label_auto_state->text(), QStringLiteral("执行完成！"));
        }
        sim->setMeasurement(50, 12, 34);
        drive()->setFaultFilter(
            [](const SimRequest &req) { return faultsweep::frameKey(req) == QStringLiteral("W a1 2:1=0x1"); });
        drive()->setFault(SimFault(fault), 1);
        const int from = drive()->frameCount();
        GuiGapProbe gaps;
        gaps.start();
        click(p, Auto);
        const double gapMs = gaps.stop();

        // The execute went unanswered, then the mode and execute registers were read back.
        const QStringList keys = frameKeys(from);
        const int execute = keys.indexOf(QStringLiteral("W a1 2:1=0x1"));
        QVERIFY2(execute >= 0 && keys.mid(execute + 1).contains(QStringLiteral("R a1 2:0, a1 2:1")),
                 qPrintable(keys.join(QStringLiteral("; "))));
        QVERIFY2(p->label_auto_state->text() == text, qPrintable(keys.join(QStringLiteral("; "))));
        // Only values the drive measured for this run are shown as its result.
        if (fault == int(SimFault::NoAnswer)) {
            QCOMPARE(p->lineEdit_auto_U->text(), QStringLiteral("12"));
            QCOMPARE(p->lineEdit_auto_V->text(), QStringLiteral("34"));
        } else {
            QVERIFY(p->lineEdit_auto_U->text() != QStringLiteral("12"));
            QCOMPARE(drive()->value(kAxis, RegArea_Pn, 0xE50), earlierRun ? 56u : 3u);
        }
        // The mode was entered either way: the window shows it held until its end.
        QVERIFY(p->entered());
        QCOMPARE(drive()->value(kAxis, RegArea_Op, 0), 0x100Eu);
        const QStringList held = faultsweep::guiGapViolation(gapMs, r.commu().data());
        QVERIFY2(held.isEmpty(), qPrintable(held.join(QStringLiteral("; "))));
        // Whatever the link's answer time after the rows before: not the measurement's wait.
        QVERIFY2(gapMs < kMeasurementWaitMs / 2.0, qPrintable(QString::number(gapMs)));
        p->pushButton_cancel->click();
        QTRY_COMPARE(drive()->value(kAxis, RegArea_Op, 0), 0u);
    }

    // Last: the drive leaves the bus for good.
    void offlineFailsEveryStep()
    {
        click(panel(), Manual); // entered while online, so that the step buttons can be pressed
        QVERIFY(panel()->groupBox_manual->isEnabled());
        r.launcher->unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(!r.commu() || r.commu()->getCommuState() < CommuState_Opening, 10000);
        const int from = drive()->frameCount();
        CurAdjAxisFunc *p = panel();
        // The lost link ended the adjustment without a write: the panel shows idle and offers
        // no step any more. The panel hears of the loss after the link state changed: waited for.
        QTRY_COMPARE_WITH_TIMEOUT(p->label_manual_state->text(), QStringLiteral("未启动"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!p->groupBox_manual->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!p->entered(), 10000);
        click(p, Manual);
        QCOMPARE(p->label_manual_state->text(), QStringLiteral("错误发生 : 模式进入数据帧未返回！"));
        click(p, Auto);
        QCOMPARE(p->label_auto_state->text(), QStringLiteral("错误发生 : 模式进入数据帧未返回！"));
        p->pushButton_cancel->click();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("结果: 错误发生 : 执行数据帧未返回！")});
        QCOMPARE(drive()->frameCount(), from);
    }
};

QTEST_MAIN(tst_CurAdj)
#include "tst_CurAdj.moc"
