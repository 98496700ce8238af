// The diagnostic windows in the whole application over a simulated 4-axis drive at the system
// user level: the console's manual panel, log and task grid, the monitor table's scan and
// read-all, the drive information rows.
#include "app/api/AppTimer.h"
#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/console/CommuWin.h"
#include "functions/monitor/info/DeviceInfoFunc.h"
#include "functions/monitor/table/MonitorTableFunc.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/functions/monitor/DiagDatabase.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/FirstPaint.h"
#include "tests/support/ModelSpy.h"
#include "widgets/FilterWidget.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QToolButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Changing this also means changing the four motor names, the axis labels, the scan's axis list
// and the count of 35 reads, which are written out for four axes.
constexpr int kAxes = 4;

// Register accesses the drive logged since frame `from`, of one area.
int accessCount(SimDrive &drive, int from, int area, bool write = false)
{
    // Counts registers, not frames: a frame that touches three registers of the area adds three.
    // Only accesses in the asked direction count, reads by default.
    int n = 0;
    for (const SimAccess &a : drive.accessesSince(from))
        n += a.area == area && a.write == write;
    return n;
}

// Stands in for the jog task: holds channel A of its axis while it runs, touches no register.
class StandInJog : public PlainTaskObj
{
    Q_OBJECT
public:
    // Registered in place of the jog by initTestCase, and started and stopped by consoleTaskGrid.
    explicit StandInJog(const TaskContext &c) : PlainTaskObj(c, Task_Jog, 100) {}
    bool taskStartTask(int) override { return true; }
    bool taskStopTask(int) override { return true; }
    bool taskRunTask(int, int) override { return false; }
};

} // namespace

// One application and one simulated drive serve all the tests, and the windows keep their state
// from one slot to the next. A typical test clicks a control or feeds ticks by hand, then compares
// the window's text or signals with the drive's frame log since a remembered frame count. Tests
// that add a fault, a delay, a pause or a changed value undo it before they end, as the following
// slots rely on an answering drive and a running monitor task. The last one unplugs the drive and
// plugs it in again.
class tst_MonitorWindows : public QObject
{
    Q_OBJECT
private:
    // First of the members, so the database folder is removed only after everything that uses it
    // is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }
    // Needs a started launcher with at least one drive; initTestCase checks that there is exactly
    // one.
    SimDrive &drive() const { return *m_launcher->drives().first(); }
    template <class F>
    F *function(int id) const
    {
        // Null stands both for a missing manager, as before link-up, and for a function of another
        // type.
        FuncManager *manager = plugin()->getFuncManager(0);
        return manager ? qobject_cast<F *>(manager->getIFunction(id)) : nullptr;
    }
    // The function takes only the ticks the test gives it.
    void takeTicks(ZKTW::IFunction *f)
    {
        // From here on only direct calls of slot_appTimeout advance the function, which makes
        // exact tick counts possible. Nothing in this class joins the tick again.
        f->leaveTick();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(diag::writeDatabase(m_dir.path()));
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.axes = kAxes;
        // Shown in full as "4B150000 H" by driveInformation.
        o.firmware = 0x4B150000;
        // The drive stays unplugged until its registers are filled, otherwise the read at link-up
        // would find the defaults.
        o.plugAtStart = false;
        o.databaseFolder = m_dir.path();
        o.registerTasks = [](TaskRegistry &r) {
            r.add(Task_Jog, [](const TaskContext &c) { return new StandInJog(c); });
        };
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        // Runs before the application initialises, so the user level and the simulated link are in
        // place when the plugin starts.
        rig.beforeInit = [this](ZKTW::ZKApplication *a) {
            a->settings()->setValue(QStringLiteral("ZKOption/UserLevel"), 4);
            m_launcher->install(a);
        };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
        QCOMPARE(m_launcher->drives().size(), 1);

        SimDrive &d = drive();
        d.setValue(0, RegArea_Info, 8, 0x12);
        d.setValue(0, RegArea_Pn, 0x103, 500);
        d.setValue(0, RegArea_Pn, 0xE12, 750);
        diag::setText(d, 0, RegArea_Info, 0x800, "ZK-EB0400A");
        // Axis B has an empty name on purpose: it stands for an axis without a motor, whose column
        // shows dashes.
        const QList<QByteArray> motors{"MTR-100", QByteArray(), "MTR-300", "MTR-400"};
        for (int axis = 0; axis < kAxes; ++axis) {
            diag::setText(d, axis, RegArea_Info, 0x811, motors.at(axis));
            diag::setText(d, axis, RegArea_Info, 0x81C, "SN" + QByteArray::number(axis));
            diag::setText(d, axis, RegArea_Info, 0x825, "ENC-" + QByteArray::number(axis));
            d.setValue(axis, RegArea_Info, 0x00D, 0x0117);
            d.setValue(axis, RegArea_Pn, 0xF02, 400);
            d.setValue(axis, RegArea_Pn, 0xF05, 0x1234);
            d.setValue(axis, RegArea_Pn, 0xF07, 1234);
            // Axis D gets a long value, to show how the row writes numbers of more than six
            // digits.
            d.setValue(axis, RegArea_Pn, 0xF09, axis == 3 ? 12345678 : 123);
        }
        m_launcher->plug(0);
        // First the device has to appear, then its node has to come online; the tests use both
        // without asking again.
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), QList<int>{0}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(0) &&
                                     plugin()->getCommuNode(0)->getCommuState() == CommuState_Online,
                                 10000);
        QVERIFY(plugin()->getFuncManager(0)->registrationOrder().contains(FuncName_Commu));
    }

    // The application goes first, while the launcher whose drives it talks to still exists; the
    // dialog answers go last, so a message during shutdown still finds them.
    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }

    // Read once each, in key order with axis 0 first; the rows show this refresh's answers.
    void driveInformation()
    {
        auto *f = function<DeviceInfoFunc>(FuncName_DeviceInfo);
        QVERIFY(f);
        QVERIFY(!f->groupBox_info->isHidden());
        // This row is filled by the read at link-up. Waiting for it keeps that read's frames
        // before the mark taken next.
        QTRY_VERIFY_WITH_TIMEOUT(!f->driveRow(1)->text(1).isEmpty(), 5000);

        // Frames from this number on belong to the refresh or to readers running beside it.
        const int from = drive().frameCount();
        // Others read some of the same registers meanwhile (the monitor reads every Pn register
        // after link-up): their list reads are no part of this window's refresh.
        CommuNode *node = plugin()->getCommuNode(0);
        QVERIFY(node);
        // Both registers are also among the window's own, so the check below has to tell the reads
        // apart by kind and not by address alone.
        node->ReadParamList({VirtualAddrCell(0, RegArea_Pn, 0xF02), VirtualAddrCell(1, RegArea_Pn, 0xF05)});
        f->toolButton_readAll->click();
        // A list read has sub-function 3, and this one is known by Pn F02 of axis 0; the test
        // waits until exactly one has gone out.
        const auto othersDone = [&] {
            int n = 0;
            for (const SimRequest &r : drive().frameLog().mid(from))
                n += r.subFunction == 3 && r.busAddrs.contains(EncodeVirtualAddr(0, RegArea_Pn, 0xF02)) ? 1 : 0;
            return n == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(othersDone(), 5000);
        // The window's reads: one whole-register read each, in this order.
        struct Read
        {
            int axis, area, index;
            // QList uses this for contains() and for comparing the whole lists.
            bool operator==(const Read &o) const { return axis == o.axis && area == o.area && index == o.index; }
        };
        // The three drive-wide registers come first and are read on axis 0 only.
        QList<Read> expected{{0, RegArea_Info, 0x800}, {0, RegArea_Pn, 0xE12}, {0, RegArea_Info, 0x005}};
        const QList<QPair<int, int>> motorKeys{{RegArea_Info, 0x811}, {RegArea_Info, 0x81C}, {RegArea_Pn, 0xF02},
                                               {RegArea_Pn, 0xF09},   {RegArea_Pn, 0xF05},   {RegArea_Pn, 0xF07},
                                               {RegArea_Info, 0x825}, {RegArea_Info, 0x00D}};
        // Each register is read on all four axes before the next one starts, so 3 + 8 x 4 = 35
        // reads are expected.
        for (const auto &key : motorKeys)
            for (int axis = 0; axis < kAxes; ++axis)
                expected << Read{axis, key.first, key.second};
        // Other whole-register reads of the information area come from the monitor task (raw
        // table at level 4).
        QList<Read> ours;
        for (const SimRequest &r : drive().frameLog().mid(from)) {
            quint8 axis = 0;
            uint area = 0;
            int index = 0;
            // Keeps single whole-register reads and skips requests whose first address does not
            // decode.
            if (r.function != 0x42 || r.subFunction != 1 || !DecodeVirtualAddr(r.busAddrs.value(0), axis, area, index))
                continue;
            const Read read{axis, int(area), index};
            // Membership alone decides, so a register read twice is added twice and breaks the
            // count.
            if (expected.contains(read))
                ours << read;
        }
        QCOMPARE(ours.size(), 35);
        // The count has ruled out missing and doubled reads; this compares the order.
        QVERIFY(ours == expected);

        QCOMPARE(f->driveRow(0)->text(1), QStringLiteral("SIM-0001"));
        QCOMPARE(f->driveRow(1)->text(1), QStringLiteral("ZK-EB0400A"));
        QCOMPARE(f->driveRow(2)->text(1), QStringLiteral("750"));
        QCOMPARE(f->driveRow(3)->text(1), QStringLiteral("总线型"));
        QCOMPARE(f->driveRow(4)->text(1), QStringLiteral("4B150000 H"));
        // 0x12 is padded to four hex digits.
        QCOMPARE(f->driveRow(5)->text(1), QStringLiteral("0012 H"));
        QCOMPARE(f->driveRow(8)->text(1), QStringLiteral("0310 H"));
        QCOMPARE(f->motorRow(10)->text(1), QStringLiteral("MTR-100"));
        QCOMPARE(f->motorRow(11)->text(1), QStringLiteral("SN0"));
        QCOMPARE(f->motorRow(16)->text(4), QStringLiteral("ENC-3"));
        QCOMPARE(f->motorRow(12)->text(3), QStringLiteral("400"));
        // 123 is shown with one decimal.
        QCOMPARE(f->motorRow(13)->text(1), QStringLiteral("12.3"));
        // 5200 is 100 times the low byte of 0x1234, which is 0x34 or 52.
        QCOMPARE(f->motorRow(14)->text(1), QStringLiteral("5200"));
        QCOMPARE(f->motorRow(15)->text(1), QStringLiteral("12.34"));
        // 0x0117 again gives its low byte, 23.
        QCOMPARE(f->motorRow(17)->text(1), QStringLiteral("23"));
        // 12345678 with one decimal is 1234567.8, which at six significant digits turns into the
        // exponent form.
        QCOMPARE(f->motorRow(13)->text(4), QStringLiteral("1.23457e+06"));
        // Column 2 is axis B. Its other registers hold values just like those of the other axes;
        // the empty motor name alone turns the column into dashes.
        for (int key = 10; key < 18; ++key)
            QCOMPARE(f->motorRow(key)->text(2), QStringLiteral("-"));
        QCOMPARE(f->label_jsonVersion->text(),
                 QStringLiteral("当前数据库版本: 0x%1").arg(plugin()->getDeviceModel(0)->getDatabaseEntry().header.Version));
    }

    // With answers arriving late, a value changed in the drive shows right after the next refresh.
    void driveInformationLateAnswers()
    {
        auto *f = function<DeviceInfoFunc>(FuncName_DeviceInfo);
        QVERIFY(f);
        // With a delay on each answer, the texts below can only be right if the click returns
        // after the answers are in, as nothing waits between click and compare.
        drive().setLatencyMs(20);
        drive().setValue(1, RegArea_Pn, 0xF07, 2345);
        f->toolButton_readAll->click();
        QCOMPARE(f->motorRow(15)->text(2), QStringLiteral("-")); // axis B has no motor
        // Axis A's register has not been changed yet, so its text must stay.
        QCOMPARE(f->motorRow(15)->text(1), QStringLiteral("12.34"));
        drive().setValue(0, RegArea_Pn, 0xF07, 2345);
        f->toolButton_readAll->click();
        // 2345 becomes 23.45 at once, without a second refresh.
        QCOMPARE(f->motorRow(15)->text(1), QStringLiteral("23.45"));
        drive().setLatencyMs(0);
    }

    // A silent drive holds the refresh (and the same read at link-up) one answer time, not one
    // per cell: when the GUI's timer ticks again the drive has been sent one read of it, the
    // reads not sent by then never go, and the rows say what was not read.
    void driveInformationSilentDrive()
    {
        auto *f = function<DeviceInfoFunc>(FuncName_DeviceInfo);
        QVERIFY(f);
        TaskManager *tasks = plugin()->getTaskManager(0);
        QVERIFY(tasks);
        // No monitor reads in between: the drive's frames are the refresh's. A read queued
        // behind the monitor's last ones comes back once the link has sent them all.
        tasks->switchWatchThread(false);
        CommuNode *node = plugin()->getCommuNode(0);
        QVERIFY(node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr, CommuIF::DFPriority_Low, 5000));
        // Set only after the waited read, so that no earlier request is left to run into the
        // silence and hold up the refresh.
        drive().setFault(SimFault::NoAnswer);
        const int from = drive().frameCount();
        // The encoded addresses of the window's cells, used to pick the refresh's requests out of
        // the log.
        QSet<quint32> refreshAddrs;
        for (RegisterCell *cell : f->readOrder()) {
            const VirtualAddrCell a = cell->getVirtualAddr(false);
            refreshAddrs.insert(EncodeVirtualAddr(a.axis, a.area, uint(a.index)));
        }
        // Looks at the first address of each request. Pn103, which the test reads itself, is not
        // among the window's registers and so never counts.
        const auto refreshReads = [&] {
            int n = 0;
            for (const SimRequest &q : drive().frameLog().mid(from))
                n += refreshAddrs.contains(q.busAddrs.value(0)) ? 1 : 0;
            return n;
        };
        // Ticks during the click are ignored; counting starts when the click has returned.
        bool returned = false;
        int ticksAfter = 0;
        int framesAtTick = -1;
        QTimer tick;
        tick.setInterval(10);
        // The first tick after the click records how many reads had gone out by then; the later
        // ones only show that the event loop keeps running.
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!returned)
                return;
            if (framesAtTick < 0)
                framesAtTick = refreshReads();
            ++ticksAfter;
        });
        tick.start();
        // Started from the event loop, so the click and the timer meet as they would for a user's
        // click.
        QTimer::singleShot(0, this, [&] {
            f->toolButton_readAll->click();
            returned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ticksAfter >= 2, 60000);
        tick.stop();
        // One read went out and met the silence; the other 34 were still unsent when the GUI came
        // back.
        QCOMPARE(framesAtTick, 1);
        // Rows 1 to 3 are filled from registers, so they must lose their earlier texts.
        for (int key : {1, 2, 3})
            QCOMPARE(f->driveRow(key)->text(1), QStringLiteral("未读取"));
        // Axis B also says unread here instead of a dash: without an answer it is not known
        // whether it has a motor.
        for (int key = 10; key < 18; ++key)
            for (int column = 1; column <= kAxes; ++column)
                QCOMPARE(f->motorRow(key)->text(column), QStringLiteral("未读取"));
        // The identity rows come from the node's record, not from this read.
        QCOMPARE(f->driveRow(0)->text(1), QStringLiteral("SIM-0001"));

        // Answering again: once the link is in step, the refresh's other reads never went.
        drive().setFault(SimFault::None, 0);
        // A read can still fail while the link recovers, so it is repeated until one succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(node->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103), nullptr,
                                                         CommuIF::DFPriority_Low, 2000),
                                 20000);
        // Still the one read from before: the link works again, and none of the dropped reads has
        // followed.
        QCOMPARE(refreshReads(), 1);
        f->toolButton_readAll->click();
        QCOMPARE(f->motorRow(10)->text(1), QStringLiteral("MTR-100"));
        QCOMPARE(f->driveRow(1)->text(1), QStringLiteral("ZK-EB0400A"));
        // Later tests, such as consolePause, need the monitor task running.
        tasks->switchWatchThread(true);
    }

    void driveTypes_data()
    {
        // The part after the first dash decides, or the whole text if there is no dash. In
        // "ZK-XX-EB" that part begins with XX, so the EB behind it does not count.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("type");
        QTest::newRow("EA") << "ZK-EA0400" << "脉冲型";
        QTest::newRow("EB") << "ZK-EB0400" << "总线型";
        QTest::newRow("CA") << "ZK-CA0400" << "-";
        QTest::newRow("no dash EA") << "EA0400" << "脉冲型";
        QTest::newRow("second dash ignored") << "ZK-XX-EB" << "-";
        QTest::newRow("empty") << "" << "-";
    }
    void driveTypes()
    {
        QFETCH(QString, model);
        QFETCH(QString, type);
        QCOMPARE(DeviceInfoFunc::driveTypeText(model), type);
    }

    void blankTexts_data()
    {
        // A text is blank only if it has no character other than NUL, and what is shown ends at
        // the first NUL. The two can differ: NUL followed by X is not blank, yet shows nothing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("NUL only") << QString(16, QChar(0)) << true << QString();
        QTest::newRow("padded") << QStringLiteral("MTR") + QString(13, QChar(0)) << false << "MTR";
        QTest::newRow("leading NUL") << QString(QChar(0)) + QStringLiteral("X") << false << QString();
        QTest::newRow("full") << QStringLiteral("ABCDEFGHIJKLMNOP") << false << "ABCDEFGHIJKLMNOP";
    }
    void blankTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, blank);
        QFETCH(QString, shown);
        QCOMPARE(DeviceInfoFunc::isBlankText(text), blank);
        QCOMPARE(DeviceInfoFunc::shownText(text), shown);
    }

    void versionTexts_data()
    {
        // At least four upper-case hex digits, with zeros in front if needed; longer words keep
        // all their digits.
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("short padded") << 0x12u << "0012 H";
        QTest::newRow("zero") << 0u << "0000 H";
        QTest::newRow("long not cut") << 0x4B150000u << "4B150000 H";
        QTest::newRow("five digits") << 0x1ABCDu << "1ABCD H";
    }
    void versionTexts()
    {
        QFETCH(quint32, word);
        QFETCH(QString, text);
        QCOMPARE(DeviceInfoFunc::versionText(word), text);
    }

    void consoleManualRead()
    {
        auto *f = function<CommuFunc>(FuncName_Commu);
        QVERIFY(f);
        CommuWin *w = f->form();
        // Ticking this box makes the read and write groups usable; consoleRefusesBadFields and
        // consoleSilence work on the same window and do not tick it again.
        w->checkBox_wrEnable->setChecked(true);
        QVERIFY(!w->groupBox_read->isHidden());
        w->lineEdit_read_axis->setText("0");
        w->comboBox_read_area->setCurrentIndex(0);
        // The index is taken as hex: this is Pn103, set to 500 at the start, so the answer reads
        // 1f4.
        w->lineEdit_read_paraIndex->setText("103");
        w->lineEdit_read_dataSize->setText("2");
        w->pushButton_read_sent->click();
        // Only the beginning is compared, because the return time at the end differs from run to
        // run.
        QVERIFY2(w->textBrowser_read_result->toPlainText().startsWith(QStringLiteral("返回: \n Value:1f4 \n ReturnTime:")),
                 qPrintable(w->textBrowser_read_result->toPlainText()));

        // The drive now refuses this one register. The window must show the error in place of the
        // former value, and the exception is lifted again below.
        drive().setException(RegArea_Pn, 0x104, 8);
        w->lineEdit_read_paraIndex->setText("104");
        w->pushButton_read_sent->click();
        QVERIFY2(w->textBrowser_read_result->toPlainText().startsWith(QStringLiteral("返回: \n Error:条件错误")),
                 qPrintable(w->textBrowser_read_result->toPlainText()));
        drive().setException(RegArea_Pn, 0x104, 0);
    }

    void consoleRefusesBadFields_data()
    {
        // Each row has one bad field and good ones beside it. 258 would turn into 2 if cut to a
        // byte and so look valid, and 12345 in hex needs more than the two bytes asked for.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("value");
        QTest::newRow("index typo") << "1o3" << "2" << "1";
        QTest::newRow("size 258") << "103" << "258" << "1";
        QTest::newRow("value too wide") << "103" << "2" << "12345";
    }
    void consoleRefusesBadFields()
    {
        QFETCH(QString, index);
        QFETCH(QString, size);
        QFETCH(QString, value);
        auto *f = function<CommuFunc>(FuncName_Commu);
        CommuWin *w = f->form();
        w->lineEdit_write_axis->setText("0");
        w->comboBox_write_area->setCurrentIndex(0);
        w->lineEdit_write_paraIndex->setText(index);
        w->lineEdit_write_dataSize->setText(size);
        w->lineEdit_write_value->setText(value);
        // Taken before the click, so a write sent at once is counted too.
        const int from = drive().frameCount();
        w->pushButton_write_sent->click();
        QCOMPARE(w->textBrowser_write_result->toPlainText(), QStringLiteral("返回: \n Error:格式不正确！"));
        // Gives a write that was only queued the time to reach the drive; without the wait it
        // would be missed.
        QTest::qWait(100);
        QCOMPARE(accessCount(drive(), from, RegArea_Pn, true), 0);
        QCOMPARE(drive().value(0, RegArea_Pn, 0), drive().value(0, RegArea_Pn, 0));
    }

    // Pausing stops the monitor task's frames, unpausing brings them back.
    void consolePause()
    {
        auto *f = function<CommuFunc>(FuncName_Commu);
        TaskManager *tasks = plugin()->getTaskManager(0);
        QVERIFY(tasks);
        f->form()->checkBox_pauseWatiching->setChecked(true);
        // Pausing is not immediate: the thread has to come to its own end first.
        QTRY_VERIFY_WITH_TIMEOUT(!tasks->getThreadStates().watch.running, 30000);
        // Lets reads that are already queued go out before the silent stretch is measured.
        QTest::qWait(300);
        int from = drive().frameCount();
        QTest::qWait(1200);
        QCOMPARE(accessCount(drive(), from, RegArea_Mon), 0);
        f->form()->checkBox_pauseWatiching->setChecked(false);
        // Marked anew, so that only frames sent after the pause can satisfy the check.
        from = drive().frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(accessCount(drive(), from, RegArea_Mon) > 0, 3000);
    }

    // A request the drive never answers replaces an earlier answer with the time-out; the log
    // shows it too, later.
    void consoleSilence()
    {
        auto *f = function<CommuFunc>(FuncName_Commu);
        CommuWin *w = f->form();
        // With the monitor paused, its polls cannot meet the fault in place of the manual read.
        f->form()->checkBox_pauseWatiching->setChecked(true);
        QTest::qWait(300);
        // An old answer is put in by hand, so the check shows that it is replaced and not merely
        // that an empty field was filled.
        w->textBrowser_read_result->setText(QStringLiteral("返回: \n Value:1f4"));
        // Axis and area are not set here; they still hold what consoleManualRead entered.
        w->lineEdit_read_paraIndex->setText("103");
        w->lineEdit_read_dataSize->setText("2");
        drive().setFault(SimFault::NoAnswer, 1);
        w->pushButton_read_sent->click();
        // Compared without waiting, as the click returns only once the time-out is known. The log
        // line comes later and is waited for.
        QCOMPARE(w->textBrowser_read_result->toPlainText(), QStringLiteral("返回: \n Error:下位机超时未响应"));
        QTRY_VERIFY_WITH_TIMEOUT(
            w->plainTextEdit_receive->toPlainText().contains(QStringLiteral("错误码:下位机超时未响应")), 12000);
        drive().setFault(SimFault::None);
        f->form()->checkBox_pauseWatiching->setChecked(false);
    }

    // Axis letters until the first flush, digits and the channels' tasks after it.
    void consoleTaskGrid()
    {
        // A fresh console: the one opened above had its flushes already.
        auto *f = new CommuFunc(0, m_rig->app());
        // Needed for the exact count below, as one tick from the application would move the flush
        // forward.
        takeTicks(f);
        QList<QLabel *> labels = f->axisStateLabels();
        // Three labels for each axis: its name, then channel A, then channel B. Axis n starts at 3
        // x n.
        QCOMPARE(labels.size(), 3 * kAxes);
        QStringList names;
        for (int axis = 0; axis < kAxes; ++axis)
            names << labels.at(3 * axis)->text();
        QCOMPARE(names, (QStringList{"轴A", "轴B", "轴C", "轴D"}));
        // 200 ticks leave the grid as it was built; the next one flushes it.
        for (int i = 0; i < 200; ++i)
            f->slot_appTimeout(10);
        QCOMPARE(labels.at(0)->text(), QStringLiteral("轴A"));
        f->slot_appTimeout(10);
        names.clear();
        for (int axis = 0; axis < kAxes; ++axis)
            names << labels.at(3 * axis)->text() << labels.at(3 * axis + 1)->text() << labels.at(3 * axis + 2)->text();
        QCOMPARE(names, (QStringList{"轴0", "空闲", "空闲", "轴1", "空闲", "空闲", "轴2", "空闲", "空闲", "轴3", "空闲", "空闲"}));

        // A jog on axis 0 shows in its channel A at the next flush.
        TaskManager *tasks = plugin()->getTaskManager(0);
        // An empty string means that the task was started; otherwise it would hold the reason.
        QCOMPARE(tasks->startTask(0, Task_Jog), QString());
        // The grid copies the thread states at its flush, so the jog must be listed there before
        // the ticks are given.
        QTRY_VERIFY_WITH_TIMEOUT(tasks->getThreadStates().channelA.value(0).task == Task_Jog, 3000);
        // One whole period again, ending in the flush.
        for (int i = 0; i < 201; ++i)
            f->slot_appTimeout(10);
        // Labels 1 and 2 are channels A and B of axis 0, and label 4 is channel A of axis 1, so
        // the jog shows in its own place only.
        QCOMPARE(labels.at(1)->text(), QStringLiteral("点动"));
        QCOMPARE(labels.at(2)->text(), QStringLiteral("空闲"));
        QCOMPARE(labels.at(4)->text(), QStringLiteral("空闲"));
        QCOMPARE(tasks->stopTask(0, Task_Jog), QString());
        // This console was made by the test itself and not by the manager, so the test deletes it.
        delete f;
    }

    // Ticked rows are scanned every period plus one tick; the period restarts on a change.
    void monitorScanPeriod_data()
    {
        // A step is 50 ticks and one is added to the whole, so 20 steps give 20 x 50 + 1 = 1001.
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("ticks");
        QTest::newRow("1") << 1 << 51;
        QTest::newRow("2") << 2 << 101;
        QTest::newRow("20") << 20 << 1001;
    }
    void monitorScanPeriod()
    {
        QFETCH(int, steps);
        QFETCH(int, ticks);
        auto *f = function<MonitorTableFunc>(FuncName_Watch);
        QVERIFY(f);
        takeTicks(f);
        QSignalSpy spy(f, &MonitorTableFunc::signal_readParam);
        f->window()->periodBox->setValue(steps);
        f->slot_appTimeout(10); // takes the period, restarting the count
        spy.clear();
        int first = -1;
        // Two periods and a spare tick are enough for two scans. For one step the first comes at
        // call 50 and the second at call 101, and the loop then stops early.
        for (int i = 1; i <= 2 * ticks + 1 && spy.size() < 2; ++i) {
            f->slot_appTimeout(10);
            if (first < 0 && spy.size() == 1)
                first = i;
        }
        QCOMPARE(first, ticks - 1); // the tick that took the period counted as the first
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.first().at(0).toInt(), int(RegArea_Mon));
        // The scan always names all four axes, whatever rows are ticked.
        QCOMPARE(spy.first().at(1).value<QList<int>>(), (QList<int>{0, 1, 2, 3}));
        // Nothing ticked yet: the scan still goes out, with an empty list.
        QVERIFY(f->scanList().isEmpty());
        QCOMPARE(spy.first().at(2).value<QList<quint32>>(), QList<quint32>());
    }

    void monitorTickedAndFiltered()
    {
        auto *f = function<MonitorTableFunc>(FuncName_Watch);
        takeTicks(f);
        PnPrmUserModel *view = plugin()->getDeviceModel(0)->monitorUserModel;
        QVERIFY(view->rowCount() >= 3);
        // Remembered unfiltered, as the row positions below shift once the filter is on.
        const QList<quint32> visible = view->getVisibleIndexList();
        // Column 1 carries the check boxes; the scan list follows each tick change.
        view->setData(view->index(0, 1), Qt::Checked, Qt::CheckStateRole);
        view->setData(view->index(2, 1), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f->scanList(), (QList<quint32>{visible.at(0), visible.at(2)}));

        // Filter to the third row's id, then a tick change: the hidden ticked row drops out.
        const QString id = view->index(2, 0).data().toString();
        f->window()->searchField->setText(id);
        QVERIFY(view->rowCount() >= 1);
        QVERIFY(view->rowCount() < visible.size());
        QVERIFY(view->getVisibleIndexList().contains(visible.at(2)));
        QVERIFY(!view->getVisibleIndexList().contains(visible.at(0)));
        // Under the filter the third row has another position, so it is looked up by its register.
        const int row = view->getVisibleIndexList().indexOf(visible.at(2));
        // The list is rebuilt at this change from ticked rows that are visible. The first row is
        // still ticked but hidden, so nothing is left.
        view->setData(view->index(row, 1), Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(f->scanList().isEmpty());
        view->setData(view->index(row, 1), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f->scanList(), QList<quint32>{visible.at(2)});

        // Read-all sends what the filter shows, ticked or not.
        QSignalSpy spy(f, &MonitorTableFunc::signal_readParam);
        f->window()->readAllAction->trigger();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(2).value<QList<quint32>>(), view->getVisibleIndexList());
        // Taking the filter away brings all rows back, so the next tests see the full table.
        f->window()->searchField->clear();
        QCOMPARE(view->rowCount(), visible.size());
    }

    // The monitor table's rows follow nothing while its window is closed: a monitor value the
    // monitor task brings meanwhile changes no row's text, and shows when the window opens, before the
    // view first paints.
    void monitorRowsCatchUpWhenShown()
    {
        auto *f = function<MonitorTableFunc>(FuncName_Watch);
        CDockWidgetCell *dock = plugin()->getFuncManager(0)->dockCells().value(FuncName_Watch);
        QVERIFY(f && dock);
        DeviceModel *model = plugin()->getDeviceModel(0);
        // The test waits for values that the monitor task fetches by itself, so the task must be
        // running.
        QTRY_VERIFY(plugin()->getTaskManager(0)->getThreadStates().watch.running);
        // A row of a register the monitor polls on its own.
        PnPrmItem *row = nullptr;
        // Takes the first row whose register is in the monitor's own full list, so its cell
        // changes without being ticked or read by hand.
        for (PnPrmItem *item : model->monitorModel->findChildren<PnPrmItem *>())
            if (!row && item->getMainItem() && WatchTask::fullListIndexes().contains(int(item->getRegDef().RegNumber)))
                row = item;
        QVERIFY(row);
        RegisterCell *cell = row->getCellList().first();
        const int index = int(row->getRegDef().RegNumber);
        // The text of the row's item in column 3, which is what the table would draw; the cell's
        // own text is asked for separately.
        auto shownText = [row] { return row->getMainItem()->data(3, Qt::DisplayRole).toString(); };
        QTreeView *tree = f->window()->treeView;

        // The action is a toggle, so it is triggered only if the window is closed.
        if (!dock->action()->isChecked())
            dock->action()->trigger();
        QTRY_VERIFY(tree->isVisible());
        QVERIFY(model->treeShown(model->monitorUserModel));
        // Kept to build new values that surely differ and to restore the register at the end.
        const quint32 old = drive().value(0, RegArea_Mon, index);
        drive().setValue(0, RegArea_Mon, index, old + 11);
        // The cell first and the row after it: with the window open the row has to follow.
        QTRY_COMPARE_WITH_TIMEOUT(cell->getRegValue(0), old + 11, 10000);
        QTRY_COMPARE(shownText(), cell->getRegText(0));

        dock->action()->trigger();
        QTRY_VERIFY(!tree->isVisible());
        QVERIFY(!model->treeShown(model->monitorUserModel));
        const QString before = shownText();
        QSignalSpy changed(model->monitorModel, &QAbstractItemModel::dataChanged);
        // Stores of the cell's answers, counted in the storing thread after the rows' own hook.
        const auto stores = std::make_shared<std::atomic<int>>(0);
        // Only mode 0 is counted. The direct connection runs in the thread that stores the answer,
        // hence the atomic counter, and the lambda's shared pointer keeps the counter alive.
        const QMetaObject::Connection counting = connect(
            cell, &RegisterCell::signal_regCellChanged, cell, [stores](int mode) { *stores += mode == 0; },
            Qt::DirectConnection);
        // Also disconnects when a failing check leaves the function early.
        const auto unhook = qScopeGuard([counting] { disconnect(counting); });
        drive().setValue(0, RegArea_Mon, index, old + 22);
        QTRY_COMPARE_WITH_TIMEOUT(cell->getRegValue(0), old + 22, 10000);
        // The cell has moved on while the row has not, so the unchanged row text below is not just
        // an equal value.
        QVERIFY(cell->getRegText(0) != before);
        // And a poll after that one: the hidden rows took none of them.
        const int polled = stores->load();
        QTRY_VERIFY_WITH_TIMEOUT(stores->load() > polled, 10000);
        // Delivers updates that may still be queued for the GUI thread; without this, a late row
        // change would escape the check.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(displayChanges(changed), 0);
        QCOMPARE(shownText(), before);

        // Put in place before the window opens, so it catches the very first paint and the row's
        // text at that moment.
        FirstPaint painted(tree->viewport(), shownText);
        dock->action()->trigger();
        QTRY_VERIFY(painted.painted());
        // Already the new value in the first paint, so the old text is never drawn.
        QCOMPARE(painted.seen(), cell->getRegText(0));
        QVERIFY(model->treeShown(model->monitorUserModel));
        drive().setValue(0, RegArea_Mon, index, old);
    }

    // Offline: no scan, the divider stays where it was; read-all is still sent.
    void monitorOffline()
    {
        auto *f = function<MonitorTableFunc>(FuncName_Watch);
        takeTicks(f);
        QSignalSpy spy(f, &MonitorTableFunc::signal_readParam);
        m_launcher->unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(0)->getCommuState() != CommuState_Online, 10000);
        // The divider's count must stand still while offline, not run on and merely hold back the
        // signal.
        const quint32 elapsed = f->divider().elapsed();
        // The last data row of monitorScanPeriod left the period at 20 steps, or 1001 ticks, so
        // 2000 ticks would bring at least one scan if the drive were online.
        for (int i = 0; i < 2000; ++i)
            f->slot_appTimeout(10);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(f->divider().elapsed(), elapsed);
        f->window()->readAllAction->trigger();
        QCOMPARE(spy.size(), 1);
        QVERIFY(!spy.first().at(2).value<QList<quint32>>().isEmpty());
        // The scan switch off stops the scan as well.
        m_launcher->plug(0);
        QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(0)->getCommuState() == CommuState_Online, 10000);
        f->window()->scanSwitch->setChecked(false);
        spy.clear();
        // Online again, so only the switch can hold back the scan that falls due within these
        // ticks.
        for (int i = 0; i < 2000; ++i)
            f->slot_appTimeout(10);
        QCOMPARE(spy.size(), 0);
        f->window()->scanSwitch->setChecked(true);
    }
};

QTEST_MAIN(tst_MonitorWindows)
#include "tst_MonitorWindows.moc"
