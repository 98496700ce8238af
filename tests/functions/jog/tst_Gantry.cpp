/*
 * Drives the gantry jog page through its own buttons and editors against a simulated two-axis
 * drive, and checks what the user sees and what reaches the drive. One page object and one motion
 * simulator are fetched in initTestCase and shared by the cases, so init puts the drive rules and
 * the entries back and cleanup leaves the jog mode before the next case. A typical case notes the
 * drive's frame count, clicks, then compares the console text, the dialogs shown and the register
 * writes made since that frame. Pn680 decides which axis jogs, and the page learns of a change
 * only when that register is read.
 */
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "device/functions/IGantryConfigSource.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "tasks/operation/ProgJogTask.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/functions/jog/JogTaskHelpers.h"
#include "tests/support/SimTaskMotion.h"

#include <QAction>
#include <QCheckBox>
#include <QLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kProgJog = 4;
constexpr int kOriginSearch = 3;
// Seven consecutive monitor registers start here. Entry i of monitorEditsA and monitorEditsB shows
// register kMonFirst + i, so entry 2 is 0x04A and entry 6 is 0x04E.
constexpr quint32 kMonFirst = 0x048;

// Whether the stand-in compensation function exists yet (its family "joins the build").
bool g_compensationBuilt = false;

// The compensation window as the gantry page reaches it: the registry's id 30 and the gantry
// read. Its read goes through the link like the real one.
class CompensationStandIn : public ZKTW::IFunction, public IGantryConfigSource
{
public:
    CompensationStandIn(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app), window(new QMainWindow)
    {
        window->setWindowTitle(QStringLiteral("compensation"));
    }
    // The window has no parent, so it is deleted here. If something else destroyed it first, the
    // QPointer is null and the delete does nothing.
    ~CompensationStandIn() override { delete window; }
    S_FuncInfo info() override { return g_FuncInfoMap.value(FuncName_PosCor); }
    QPointer<QWidget> widget() override { return window.data(); }
    void applyOption(QString) override {}
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override {}
    bool readConfigBlock() override { return configRead()(); }
    // Counts its reads, made on whatever thread the page runs them.
    std::function<bool()> configRead() const override
    {
        ZKTW::IDeviceManager *devices = application()->deviceManager();
        RegisterCell *cell = devices->getDeviceModel(m_deviceIndex)->servoModel->getRegisterCell(0, RegArea_Pn, 0x680);
        const QPointer<CommuNode> node = devices->getCommuNode(m_deviceIndex);
        // Node and cell are looked up when configRead is called, and the lambda holds them
        // together with the counter but not this object, so running it later does not touch the
        // function's members. The count goes up before the read, so a failed read is counted as
        // well.
        return [count = readCount, node, cell] {
            ++*count;
            return node && node->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 5000);
        };
    }
    int reads() const { return readCount->load(); }

    QPointer<QMainWindow> window;
    // Shared with the lambdas configRead hands out, so the counter still exists if one of them
    // runs after this object is gone. Atomic because the read and the test may be on different
    // threads.
    std::shared_ptr<std::atomic<int>> readCount = std::make_shared<std::atomic<int>>(0);
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// data row. Values that init does not restore, such as the monitor registers, have to be put back
// by the case that changes them.
class tst_Gantry : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    std::shared_ptr<SimTaskMotion> motion;
    // Belongs to the function manager. It is null until initTestCase has fetched it and is not
    // deleted here.
    MutiAxisSynFunc *func = nullptr;

    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    DialogAnswers &dialogs() { return *r.dialogs; }
    TaskManager *tasks() const { return r.plugin()->getTaskManager(0); }
    ProgJogTask *progJog() const { return qobject_cast<ProgJogTask *>(tasks()->getTask(kProgJog)); }
    FuncManager *functions() const { return r.plugin()->getFuncManager(0); }

    // Writes since frame `from` as "axis:area.index=value" (hex index and value).
    QStringList writes(int from, int area = -1) const
    {
        // Entries stay in the order of the accesses, so a caller can check a sequence. Axis and
        // area are decimal while index and value are hex: 5000 written to index 0x531 of area 1 on
        // axis 1 gives "1:1.531=1388". A negative area keeps the writes of all areas.
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (a.write && (area < 0 || a.area == area))
                out << QStringLiteral("%1:%2.%3=%4").arg(a.axis).arg(a.area).arg(a.index, 0, 16).arg(a.value, 0, 16);
        return out;
    }
    int monitorReads(int from) const
    {
        // Counts register accesses of both axes together, so one full pass over the monitor page
        // adds 2 x 7 = 14.
        int n = 0;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (!a.write && a.area == RegArea_Mon && a.index >= int(kMonFirst) && a.index < int(kMonFirst) + 7)
                ++n;
        return n;
    }
    // The console: the lit lamp, then run and stop enabled, then the parameter group enabled.
    QString console() const
    {
        const QList<QLabel *> lamps{func->label_state_off, func->label_state_wait, func->label_state_running,
                                    func->label_state_finished};
        // A lamp counts as lit when its style sheet equals the lit style. The texts of all lit
        // lamps are joined, so comparing the whole string also proves that no second lamp is lit.
        // "等待执行|100" means the waiting lamp, run enabled, stop disabled and parameters locked.
        QString lit;
        for (QLabel *lamp : lamps)
            if (lamp->styleSheet() == func->labelStyleSheet(true))
                lit += lamp->text();
        return QStringLiteral("%1|%2%3%4")
            .arg(lit)
            .arg(int(func->pushButton_pjogRun->isEnabled()))
            .arg(int(func->pushButton_prjogStop->isEnabled()))
            .arg(int(func->groupBox_config->isEnabled()));
    }
    void setGantrySwitch(quint32 value)
    {
        // Changes the drive only. The page keeps its old jog axis until Pn680 is read, through
        // readGantrySwitch or by a start.
        for (int axis : {0, 1})
            drive()->setValue(axis, RegArea_Pn, 0x680, value);
    }
    // The user's entries for the jog axis the page shows.
    void enterParameters()
    {
        // These numbers come back in hex in the write checks of startRunStop, so a change here
        // must be made there too.
        func->spinBox_proJogDistance->setValue(5000);
        func->spinBox_proJogSpeed->setValue(100);
        func->spinBox_proJogAcc->setValue(50);
        func->spinBox_proJogWaitT->setValue(10000);
        func->spinBox_proJogRunT->setValue(2);
        func->comboBox_proJogMode->setCurrentIndex(2);
    }
    bool readGantrySwitch() const
    {
        // Reads into the model's own register cell, which the page follows. That makes this the
        // way to let the page notice a new jog axis without clicking anything. Returns false when
        // the drive refuses the read.
        RegisterCell *cell = r.model()->servoModel->getRegisterCell(0, RegArea_Pn, 0x680);
        return r.commu()->ReadRegCellListBlock({cell}, false, CommuIF::DFPriority_Normal, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) {
            o.registerFunctions = [](FunctionRegistry &registry) {
                registry.addDeviceFunction(FuncName_PosCor, [](int device, QObject *app) -> ZKTW::IFunction * {
                    // The flag is looked at when the factory is called, not when it is registered,
                    // so a case can switch the function on while the program is running.
                    return g_compensationBuilt ? new CompensationStandIn(device, app) : nullptr;
                });
            };
        }));
        // The launcher's drive already runs the task sequences; a second copy would answer first.
        motion = r.launcher->motions().value(0);
        QVERIFY(functions()->registrationOrder().contains(FuncName_MultiAxisPJog));
        func = qobject_cast<MutiAxisSynFunc *>(functions()->getIFunction(FuncName_MultiAxisPJog));
        QVERIFY(func);
        QCOMPARE(func->info().key, QStringLiteral("func/MultiAxisPJog"));
        QCOMPARE(func->info().name, QStringLiteral("龙门同步"));
        // Each register gets its own value, 100 to 106 on axis 0 and 200 to 206 on axis 1, so an
        // editor wired to the wrong axis or index shows a wrong number.
        for (int axis : {0, 1})
            for (int i = 0; i < 7; ++i)
                drive()->setValue(axis, RegArea_Mon, int(kMonFirst) + i, quint32((axis + 1) * 100 + i));
    }

    void init()
    {
        // Refusal rules live in the shared simulator and would otherwise carry over into the next
        // case, also when the case that set them stopped at a failed check.
        motion->clearRules();
        motion->setProgramError(false);
        motion->setProgramRunMs(600);
        dialogs().messages.clear();
        setGantrySwitch(0x0001);
        for (int axis : {0, 1}) {
            // Exception 0 lets the register answer normally again. This has to come before the
            // Pn680 read below, which would fail while an exception from an earlier case is still
            // set.
            drive()->setAxisException(axis, RegArea_Pn, 0x680, 0);
            drive()->setAxisException(axis, RegArea_Pn, 0x533, 0);
        }
        // The page follows Pn680 whenever it is read (on opening, on link-up).
        QVERIFY(readGantrySwitch());
        enterParameters();
    }

    void cleanup()
    {
        func->pushButton_pjogOff->click();
        // Only partialStartLeavesNoAxisInJogMode starts this task on axis 1. Stopping it here
        // frees the channel even if that case ended early.
        tasks()->getTask(kOriginSearch)->stopTask(1);
        // A channel that is still taken would make the next case's start fail as occupied, so wait
        // until all are released.
        QTRY_VERIFY(jogtasks::channelsAFree(tasks()));
    }

    void construction()
    {
        // A new page rather than the shared one, because the shared one already carries entries
        // and an axis read from the drive.
        MutiAxisSynFunc fresh(0, r.app());
        QCOMPARE(fresh.comboBox_proJogMode->count(), 6);
        QCOMPARE(fresh.comboBox_proJogMode->itemText(0), QStringLiteral("0|(等待时间Pn535→正转移动Pn531)×移动次数Pn536"));
        QCOMPARE(fresh.comboBox_proJogMode->itemText(4),
                 QStringLiteral("4|(等待时间Pn535→正转移动Pn531→等待时间Pn535→反转移动Pn531）× 移动次数Pn536"));
        // The item data equals the index, so choosing index 2 in enterParameters means mode 2 in
        // Pn530.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(fresh.comboBox_proJogMode->itemData(i).toInt(), i);
        QCOMPARE(fresh.spinBox_proJogDistance->maximum(), 0x40000000);
        QCOMPARE(fresh.spinBox_proJogAcc->minimum(), 2);
        // A spin box clamps to its range, which ends at 99 by default, so getting 10000 back
        // proves that the range was widened.
        fresh.spinBox_proJogWaitT->setValue(10000);
        QCOMPARE(fresh.spinBox_proJogWaitT->value(), 10000);
        QCOMPARE(fresh.spinBox_proJogRunT->maximum(), 1000);
        QVERIFY(!fresh.checkBox_watchSwitch->isChecked());
        QCOMPARE(fresh.jogAxis(), 0);
        QVERIFY(!fresh.startPending());
        QVERIFY(fresh.label_state_off->styleSheet() == fresh.labelStyleSheet(true));
        QVERIFY(fresh.label_state_wait->styleSheet() == fresh.labelStyleSheet(false));
        QVERIFY(!fresh.pushButton_pjogRun->isEnabled());
        QVERIFY(!fresh.pushButton_prjogStop->isEnabled());
        QVERIFY(fresh.groupBox_config->isEnabled());
    }

    void cellDisplay_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no value") << 0 << "Unknown";
        QTest::newRow("read") << 2 << "77";
        QTest::newRow("read failed") << 3 << "ReadFaild";
        QTest::newRow("written: unchanged") << 4 << "x";
        QTest::newRow("edit state: unchanged") << 9 << "x";
    }
    void cellDisplay()
    {
        QFETCH(int, state);
        QFETCH(QString, shown);
        MutiAxisSynFunc fresh(0, r.app());
        RegisterCell *cell = r.model()->servoModel->getRegisterCell(1, RegArea_Mon, 0x04E);
        fresh.monitorEditsB.at(6)->setText(QStringLiteral("x"));
        fresh.monitorEditsA.at(6)->setText(QStringLiteral("a"));
        // Sets value and state straight in the model's cell, without a frame to the drive, so
        // states a normal read would not produce can be tried as well. The cell belongs to axis 1,
        // so only the B editor may react and the A editor keeps its "a".
        cell->setRegRawValueAndState(0, 77, state);
        QTRY_COMPARE(fresh.monitorEditsB.at(6)->text(), shown);
        QCOMPARE(fresh.monitorEditsA.at(6)->text(), QStringLiteral("a"));
    }

    void monitorOnlyWhileTicked()
    {
        int from = drive()->frameCount();
        QTest::qWait(2500);
        QCOMPARE(monitorReads(from), 0);
        func->checkBox_watchSwitch->setChecked(true);
        for (int i = 0; i < 7; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsA.at(i)->text(), QString::number(100 + i), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsB.at(i)->text(), QString::number(200 + i), 5000);
        }
        // Seven registers on two axes need at least 14 accesses before all editors can be filled.
        QVERIFY(monitorReads(from) >= 14);
        // A read error shows until a later read succeeds.
        drive()->setAxisException(1, RegArea_Mon, 0x04A, 2);
        QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsB.at(2)->text(), QStringLiteral("ReadFaild"), 5000);
        drive()->setAxisException(1, RegArea_Mon, 0x04A, 0);
        QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsB.at(2)->text(), QStringLiteral("202"), 5000);
        func->checkBox_watchSwitch->setChecked(false);
        QTest::qWait(1500); // a request already queued may still be read
        from = drive()->frameCount();
        // With a changed value on the drive, a stray read would also show in the editor, which
        // must keep its old 100.
        drive()->setValue(0, RegArea_Mon, kMonFirst, 999);
        QTest::qWait(2500);
        QCOMPARE(monitorReads(from), 0);
        QCOMPARE(func->monitorEditsA.at(0)->text(), QStringLiteral("100"));
        // init does not restore the monitor registers, so the value is put back here.
        drive()->setValue(0, RegArea_Mon, kMonFirst, 100);
    }

    void startRunStop_data()
    {
        QTest::addColumn<quint32>("gantrySwitch");
        QTest::addColumn<int>("jogAxis");
        QTest::newRow("0x0001: axis B jogs") << 0x0001u << 1;
        QTest::newRow("0x1000: axis A jogs") << 0x1000u << 0;
    }
    void startRunStop()
    {
        QFETCH(quint32, gantrySwitch);
        QFETCH(int, jogAxis);
        setGantrySwitch(gantrySwitch);
        // The page must know the jog axis before the start. A start that discovers a new axis
        // refuses to run, as jogAxisChangeShowsBeforeRunning checks.
        QVERIFY(readGantrySwitch());
        QCOMPARE(func->jogAxis(), jogAxis);
        // In the 0x1000 row the jog axis has just moved to A, while the entries made in init were
        // for axis B.
        enterParameters();
        const int other = 1 - jogAxis;
        int from = drive()->frameCount();
        func->pushButton_pjogOn->click();
        QCOMPARE(func->jogAxis(), jogAxis);
        const QString j = QString::number(jogAxis);
        const QString o = QString::number(other);
        // Parameters through the EEPROM addresses of the jog axis only (grouped by width).
        QStringList params = writes(from, RegArea_PnEEPROM);
        // The writes go out grouped by width, not by number. All entries share the axis and area
        // prefix, so sorting puts them in register order.
        params.sort();
        // The entries in hex: distance 5000 is 1388, speed 100 is 64, acceleration 50 is 32,
        // waiting time 10000 is 2710, and the count and the mode are both 2.
        QCOMPARE(params,
                 (QStringList{j + ":1.530=2", j + ":1.531=1388", j + ":1.533=64", j + ":1.534=32", j + ":1.535=2710",
                              j + ":1.536=2"}));
        // Both axes enter the jog mode with the servo on, axis A first.
        QCOMPARE(writes(from, RegArea_Op), (QStringList{"0:2.0=1004", "0:2.1=4", "1:2.0=1004", "1:2.1=4"}));
        QTRY_COMPARE(console(), QStringLiteral("等待执行|100"));
        QVERIFY(func->startPending());
        QVERIFY(dialogs().messages.isEmpty());

        // The drive's program runs until the page has shown it running, then ends by itself:
        // a busy machine must not let the page skip the running state.
        motion->setProgramRunMs(60000);
        // Counted afresh, because the start has just written to both axes and the loop below
        // demands that the run leaves the other axis alone.
        from = drive()->frameCount();
        func->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("正在执行|010"), 5000);
        QVERIFY(!func->startPending());
        // Lets the program that is still running come to its end, so the finished lamp is reached
        // without a stop click.
        motion->setProgramRunMs(0);
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("执行完成|100"), 5000);
        // Mode 2 is even: the run command is 2, on the jog axis only.
        QVERIFY(writes(from, RegArea_Op).contains(j + ":2.1=2"));
        for (const QString &w : writes(from, RegArea_Op))
            QVERIFY2(!w.startsWith(o + ":"), qPrintable(w));

        motion->setProgramRunMs(60000); // runs until stopped
        // A finished jog stays in the jog mode with run enabled, so a second run needs no new
        // start.
        func->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("正在执行|010"), 5000);
        from = drive()->frameCount();
        func->pushButton_prjogStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("执行完成|100"), 5000);
        QVERIFY(writes(from, RegArea_Op).contains(j + ":2.1=0"));

        from = drive()->frameCount();
        func->pushButton_pjogOff->click();
        QTRY_COMPARE(console(), QStringLiteral("任务关闭|001"));
        QVERIFY(writes(from, RegArea_Op).contains("0:2.0=0"));
        QVERIFY(writes(from, RegArea_Op).contains("1:2.0=0"));
        QVERIFY(dialogs().messages.isEmpty());
    }

    // The run step keeps the jog axis while a slow command write goes out right after it
    // announced a new state: the console still shows that state.
    void stateShownWhileTheStepHoldsTheAxis()
    {
        const int jogAxis = func->jogAxis();
        func->pushButton_pjogOn->click();
        QTRY_COMPARE(console(), QStringLiteral("等待执行|100"));
        motion->setProgramRunMs(60000);
        // Picks only the writes that reach the command register of the jog axis. A request may
        // carry several bus addresses, so each one is decoded. The filter is set after the start
        // so that the start's own writes are not slowed.
        drive()->setFaultFilter([jogAxis](const SimRequest &req) {
            if (req.function != 0x42 || req.values.isEmpty())
                return false;
            for (quint32 addr : req.busAddrs) {
                quint8 axis = 0;
                uint area = 0;
                int index = -1;
                if (DecodeVirtualAddr(addr, axis, area, index) && axis == jogAxis && area == RegArea_Op && index == 1)
                    return true;
            }
            return false;
        });
        drive()->setFault(SimFault::LateAnswer, -1, 150);
        // A failing QTRY check returns from the function at once, so a scope object ends the fault
        // rather than a last statement.
        const SimFaultOff faultOff{drive().get()};
        func->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("正在执行|010"), 10000);
        motion->setProgramRunMs(0);
        QTRY_COMPARE_WITH_TIMEOUT(console(), QStringLiteral("执行完成|100"), 10000);
    }

    void leavingBeforeAnyRunIsNoFailure()
    {
        func->pushButton_pjogOn->click();
        QVERIFY(func->startPending());
        func->pushButton_pjogOff->click();
        // The pending start is dropped within the click itself, while the console follows later
        // and has to be waited for.
        QVERIFY(!func->startPending());
        QTRY_COMPARE(console(), QStringLiteral("任务关闭|001"));
        QVERIFY2(dialogs().messages.isEmpty(), qPrintable(dialogs().shown().join('\n')));
    }

    void gantrySwitchUnreadable()
    {
        // init has just read Pn680 successfully, so the cell still holds a usable value. The start
        // must ask the drive again and refuse rather than rely on that value.
        drive()->setAxisException(0, RegArea_Pn, 0x680, 2);
        const int from = drive()->frameCount();
        func->pushButton_pjogOn->click();
        QVERIFY(writes(from).isEmpty());
        // Told, not silently refused.
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("警告: 无法读取龙门功能设置(Pn680)，本功能禁止运行！")});
        QCOMPARE(console(), QStringLiteral("任务关闭|001"));
        QVERIFY(!func->startPending());
    }

    void configurationNotConfirmed()
    {
        // Axis 1 is the jog axis after init, and Pn533 is among the parameters a start writes. No
        // write to the operation area may follow, since the servo goes on only after the
        // parameters are confirmed.
        drive()->setAxisException(1, RegArea_Pn, 0x533, 2);
        const int from = drive()->frameCount();
        func->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("错误: 配置失败!")});
        QVERIFY(writes(from, RegArea_Op).isEmpty());
        QVERIFY(!func->startPending());
    }

    void partialStartLeavesNoAxisInJogMode()
    {
        // The origin search occupies axis 1, and an empty string means it started. The gantry
        // start then succeeds on axis A, fails on axis B and has to undo axis A.
        QCOMPARE(tasks()->getTask(kOriginSearch)->startTask(1), QString());
        const int from = drive()->frameCount();
        func->pushButton_pjogOn->click();
        QCOMPARE(dialogs().messages.size(), 1);
        QCOMPARE(dialogs().messages.first().title, QStringLiteral("任务启动失败"));
        QCOMPARE(dialogs().messages.first().icon, QMessageBox::Critical);
        // Only the beginning and the end are compared, because the middle tells which task holds
        // the channel.
        QVERIFY2(dialogs().messages.first().text.startsWith(QStringLiteral("\n通道正在被 ")),
                 qPrintable(dialogs().messages.first().text));
        QVERIFY(dialogs().messages.first().text.endsWith(QStringLiteral("占用!\n")));
        QVERIFY(!func->startPending());
        // Axis A went into the jog mode and was taken out again.
        QCOMPARE(writes(from, RegArea_Op).mid(0, 2), (QStringList{"0:2.0=1004", "0:2.1=4"}));
        QCOMPARE(drive()->value(0, RegArea_Op, 0), 0u);
        // This is the value of the origin search, which is still running. Undoing the failed start
        // must not touch an axis that another task owns.
        QCOMPARE(drive()->value(1, RegArea_Op, 0), 0x1003u);
        QTRY_COMPARE(console(), QStringLiteral("任务关闭|001"));
    }

    // An error on the jog axis takes both axes out of the jog mode: none stays energised.
    void driveErrorDuringJog()
    {
        motion->setProgramError(true);
        func->pushButton_pjogOn->click();
        // Taken after the start, so the servo-off writes found below can only come from the
        // handling of the error.
        const int from = drive()->frameCount();
        func->pushButton_pjogRun->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().shown(), QStringList{QStringLiteral("错误: PJOG 错误发生!")}, 8000);
        QTRY_COMPARE(console(), QStringLiteral("任务关闭|001"));
        for (int axis : {0, 1}) {
            QVERIFY2(writes(from, RegArea_Op).contains(QStringLiteral("%1:2.0=0").arg(axis)),
                     qPrintable(writes(from, RegArea_Op).join(' ')));
            // The end values are checked as well as the writes, since a later write could have
            // switched an axis on again.
            QCOMPARE(drive()->value(axis, RegArea_Op, 0), 0u);
            QCOMPARE(drive()->value(axis, RegArea_Op, 1), 0u);
        }
        QTRY_VERIFY(jogtasks::channelsAFree(tasks()));
    }

    // Either side refusing the servo-on: the start is a failure on screen, no axis is left in
    // the jog mode and no channel stays taken.
    void sideRefusesServoOn_data()
    {
        QTest::addColumn<int>("refusing");
        QTest::newRow("other side") << 0; // the jog axis is B with this gantry switch
        QTest::newRow("jog side") << 1;
    }
    void sideRefusesServoOn()
    {
        QFETCH(int, refusing);
        // Refuses only the value 4 in operation register 1. The write of 0x1004 to register 0 goes
        // out before it and is accepted, so a failed start has something to take back on the
        // refusing axis too.
        motion->refuseWrite(refusing, RegArea_Op, 1, 4, SimTaskMotion::Refusal::Exception);
        func->pushButton_pjogOn->click();
        QCOMPARE(func->jogAxis(), 1);
        QCOMPARE(dialogs().messages.size(), 1);
        QCOMPARE(dialogs().messages.first().title, QStringLiteral("任务启动失败"));
        QVERIFY2(dialogs().messages.first().text.contains(QStringLiteral("启动失败!")),
                 qPrintable(dialogs().messages.first().text));
        QVERIFY(!func->startPending());
        QTRY_COMPARE(console(), QStringLiteral("任务关闭|001"));
        for (int axis : {0, 1}) {
            QCOMPARE(drive()->value(axis, RegArea_Op, 0), 0u);
            QCOMPARE(drive()->value(axis, RegArea_Op, 1), 0u);
            QVERIFY(!tasks()->isTaskRunning(axis, kProgJog));
        }
    }

    // Pn680 moved the jog axis behind the page's back: the start reads and shows the new axis's
    // parameters and refuses to run on the ones the user saw for the other axis.
    void jogAxisChangeShowsBeforeRunning()
    {
        QCOMPARE(func->jogAxis(), 1);
        func->spinBox_proJogSpeed->setValue(123);
        // Deliberately not followed by a read, so the page still takes axis B for the jog axis
        // when the start is clicked.
        setGantrySwitch(0x1000);
        const int from = drive()->frameCount();
        func->pushButton_pjogOn->click();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("错误: 龙门JOG轴已变为A轴，参数已重新读取，请确认后再启动!")});
        QCOMPARE(func->jogAxis(), 0);
        QCOMPARE(writes(from), QStringList());
        QCOMPARE(console(), QStringLiteral("任务关闭|001"));
        // The user's entry stays; the editors show axis A now.
        QCOMPARE(func->spinBox_proJogSpeed->value(), 123);
        QCOMPARE(func->paramForm()->origin(func->spinBox_proJogSpeed), FormFields::Edited);
        // Every field already has a value for axis A, so the second start is not held up by a
        // parameter that was never read.
        QVERIFY(func->paramForm()->missing().isEmpty());
        // Confirmed: the next start runs on axis A.
        dialogs().messages.clear();
        func->pushButton_pjogOn->click();
        // The speed 123 is 7b in hex and now goes to axis 0, although it was typed while the page
        // showed axis B.
        QVERIFY(writes(from, RegArea_PnEEPROM).contains(QStringLiteral("0:1.533=7b")));
        QVERIFY(dialogs().messages.isEmpty());
    }

    void editorsFollowTheJogAxisParameters()
    {
        setGantrySwitch(0x0001);
        // An edited entry outlasts a read, as the case above shows. A start writes the entries to
        // the drive, after which the reads below can fill the editors.
        func->pushButton_pjogOn->click();
        func->pushButton_pjogOff->click();
        QCOMPARE(func->jogAxis(), 1);
        // A cached mode that no item carries leaves the box without a current item.
        drive()->setValue(1, RegArea_Pn, 0x530, 9);
        drive()->setValue(1, RegArea_Pn, 0x533, 321);
        progJog()->readConfig(1);
        QTRY_COMPARE(func->spinBox_proJogSpeed->value(), 321);
        // What the box, the register and the drive hold, should they ever disagree.
        RegisterCell *mode = r.commu()->getRegisterCell(1, RegArea_Pn, 0x530);
        QVERIFY(mode);
        // Each cell fills its editor as its own answer is taken.
        QTRY_VERIFY2(func->comboBox_proJogMode->currentIndex() == -1,
                 qPrintable(QStringLiteral("box %1, cell %2 (state %3), drive %4, jog axis %5")
                                .arg(func->comboBox_proJogMode->currentIndex())
                                .arg(mode->getRegValue(0))
                                .arg(mode->getRegState(0))
                                .arg(drive()->value(1, RegArea_Pn, 0x530))
                                .arg(func->jogAxis())));
        drive()->setValue(1, RegArea_Pn, 0x530, 3);
        progJog()->readConfig(1);
        QTRY_COMPARE(func->comboBox_proJogMode->currentIndex(), 3);
        // The other axis's parameters do not reach the editors.
        drive()->setValue(0, RegArea_Pn, 0x533, 555);
        progJog()->readConfig(0);
        // The editor is expected not to change, so there is nothing to poll for. The fixed wait
        // gives the answer for axis 0 time to arrive.
        QTest::qWait(300);
        QCOMPARE(func->spinBox_proJogSpeed->value(), 321);
    }

    void compensationWindow()
    {
        CDockWidgetCell *cell = functions()->dockCells().value(FuncName_PosCor);
        QVERIFY(cell);
        // Not part of the build: the registry's empty dock titled by the catalogue, nothing read.
        g_compensationBuilt = false;
        func->pushButton_config->click();
        QVERIFY(cell->dockWidget());
        QVERIFY(cell->showsPlaceholder());
        QCOMPARE(cell->info().name, QStringLiteral("位置补偿"));
        QVERIFY(cell->action()->isChecked());
        func->pushButton_config->click();
        QVERIFY(cell->showsPlaceholder());

        // Built: its gantry read, then its window shown and raised, on every click.
        g_compensationBuilt = true;
        // The earlier clicks got no function from the factory. That result must not stick: this
        // click has to ask again and replace the placeholder.
        func->pushButton_config->click();
        // The class has no Q_OBJECT macro, so qobject_cast cannot be used on it.
        auto *compensation = dynamic_cast<CompensationStandIn *>(functions()->getIFunction(FuncName_PosCor));
        QVERIFY(compensation);
        QCOMPARE(compensation->reads(), 1);
        QVERIFY(compensation->window->isVisible());
        func->pushButton_config->click();
        QCOMPARE(compensation->reads(), 2);
        // The second click reuses the function it made before, which is also why its read count
        // went on to 2.
        QCOMPARE(dynamic_cast<CompensationStandIn *>(functions()->getIFunction(FuncName_PosCor)), compensation);
        compensation->window->hide();
    }

    void screenshots_data() { jogshots::addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, theme);
        r.settings()->setValue("App/Qss", theme);
        // The theme is only stored by the line above. The page takes it over when it is told that
        // the application options changed.
        func->applyOption(QStringLiteral("option/app"));
        drive()->setAxisException(1, RegArea_Mon, 0x04A, 2);
        func->checkBox_watchSwitch->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsB.at(2)->text(), QStringLiteral("ReadFaild"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(func->monitorEditsA.at(6)->text(), QStringLiteral("106"), 5000);
        // Unticked before the exception is cleared, so that polling does not replace the failed
        // reading meant to appear in the picture.
        func->checkBox_watchSwitch->setChecked(false);
        drive()->setAxisException(1, RegArea_Mon, 0x04A, 0);
        func->pushButton_pjogOn->click();
        QTRY_COMPARE(console(), QStringLiteral("等待执行|100"));
        QWidget *w = func->widget();
        // The page is shared with the other rows, so its parent and layout are remembered and it
        // is put back after the picture is taken.
        QWidget *parent = w->parentWidget();
        QLayout *layout = parent ? parent->layout() : nullptr;
        w->setParent(nullptr);
        w->resize(1400, 460);
        // setParent hides a widget, so it has to be shown again as a window of its own.
        w->show();
        QVERIFY(jogshots::save(w, QStringLiteral("gantry"), theme));
        if (parent) {
            w->setParent(parent);
            if (layout)
                layout->addWidget(w);
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it or the meta-object code would be missing at link time.
QTEST_MAIN(tst_Gantry)
#include "tst_Gantry.moc"
