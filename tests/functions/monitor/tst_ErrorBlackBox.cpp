// The alarm black box in the whole application over a simulated 3-axis drive: the trigger
// configuration through Pn640/Pn641, the block read behind the trace buffer, its display and
// the CSV export.
#include "device/functions/FuncManager.h"
#include "device/widgets/RegisterForm.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/blackbox/BlackBoxBlock.h"
#include "platform/files/GuardedFile.h"
#include "tests/functions/monitor/AlarmDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SimAlarms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

namespace {

struct Shown
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Every sample alike, so that one column of texts describes the table.
SimBlackBoxBlock sampleBlock()
{
    // The scaled fields show one part of a maximum of 0x01000000: with the maxima 3000 and 300
    // that value reads 3000 as speed and 300 as torque, 0x00800000 is half and reads 1500, and
    // 0x100 is about 0.05 and reads 0. A value changed here needs its entry in kColumn changed
    // too.
    SimBlackBoxBlock b;
    b.runMode = 1;
    b.alarmCode = 0x7A0;
    // Counted in tenths of a second: 36610 is 3661 s, which the label shows as 1h:1m:1s.
    b.timeStamp = 36610;
    for (SimBlackBoxSample &s : b.samples) {
        s.overload = 80;
        s.regeneration = 2;
        s.busVoltage = 311;
        s.driveTemp = 45;
        s.encoderTemp = -3;
        // Currents come in tenths, so -15 reads -1.5; the negative fields also check that the sign
        // survives the trip through the register words.
        s.uCurrent = -15;
        s.wCurrent = 0;
        s.encoderErrors = 1;
        s.encoder2Errors = 0;
        s.dCommand = -20;
        s.qCurrent = 77;
        s.motorSpeed = 0x01000000;
        s.positionSpeed = 0x00800000;
        s.speedCommand = 0x100;
        s.torqueCommand = 0x01000000;
        s.positionError = -12;
        // Shown as binary digits, so 5 reads 101, whereas the status word, the modes and the two
        // link fields from ecatState on are shown in hexadecimal.
        s.inputs = 5;
        s.outputs = 0;
        s.singleTurn = 123456;
        s.multiTurn = -1;
        s.statusWord = 0x1237;
        s.controlWord = 0;
        s.modes = 0x0808;
        s.targetTorque = -100;
        s.actualPosition = 1000;
        s.targetPosition = 1001;
        s.targetSpeed = -50;
        s.ecatInvalid = 3;
        s.ecatErrors = 4;
        s.ecatState = 8;
        s.ecatLink = 1;
    }
    return b;
}

// The texts of sampleBlock's column at maximum speed 3000 and torque 300, rows 0-30.
const QStringList kColumn{"80",   "2",  "311",    "45",    "-3",   "-1.5",   "0",    "1",     "0",   "-20", "77",
                          "3000", "1500", "0",    "300",   "-12",  "101",    "0",    "123456", "-1", "0x1237", "0x0",
                          "0x808", "-100", "1000", "1001",  "-50",  "3",      "4",    "0x8",   "0x1"};

// Builds the expected export: a heading row, then one row per title with the same text in all ten
// sample columns, each cell followed by a comma, the last one included. QStringList::value gives
// an empty string past the end, so an empty list yields the table as it is before any read.
QByteArray csv(const QStringList &column)
{
    QByteArray out = " ,1,2,3,4,5,6,7,8,9,10,\n";
    for (int r = 0; r < BlackBoxBlock::Rows; ++r) {
        out += QByteArray(BlackBoxBlock::RowTitles[r]) + ",";
        for (int c = 0; c < 10; ++c)
            out += column.value(r).toUtf8() + ",";
        out += "\n";
    }
    return out;
}

} // namespace

// The tests drive the real form by clicking its buttons and check three ends: the message boxes
// and file dialogs that the rig's dialog double records, the frames the simulated drive logged,
// and the widgets. Qt Test runs the private slots in the order they are declared, and one rig
// serves them all, so drive values, table contents and link state carry over. readFailures builds
// on what readBlock left on axis B; a moved or new test must respect that.
class tst_ErrorBlackBox : public QObject
{
    Q_OBJECT
private:
    // Holds the alarm database and the exported files. Declared before the rig, it is destroyed
    // after it, so the folder outlives the application that uses it.
    QTemporaryDir dir;
    ParamAppRig r;
    // Shared with the simulated drive, which gets it as a behaviour in initTestCase; the tests
    // keep this handle to change the block and inject faults while the application runs.
    std::shared_ptr<SimAlarms> alarms = std::make_shared<SimAlarms>();

    // Looks the pane up afresh on each call, so no pointer is held across a reconnection. Gives
    // null when the manager, the alarm window or the axis does not exist.
    ErrorAxisFunc *pane(int axis) const
    {
        FuncManager *m = r.plugin()->getFuncManager(0);
        auto *f = m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
        return f ? f->axisFuncs().value(axis) : nullptr;
    }
    // Needs an existing pane, since it dereferences without a check; initTestCase verifies the
    // highest axis before any test gets here.
    const ErrorFuncForm &form(int axis) const { return *pane(axis)->form(); }
    QList<Shown> boxes() const
    {
        QList<Shown> out;
        for (const auto &m : r.dialogs->messages)
            out << Shown{m.icon, m.title, m.text};
        return out;
    }
    // Demands exactly one box and clears the list afterwards, so that consecutive calls each judge
    // one action. Whatever may have raised a box before the action under test has to be followed
    // by a clear of its own.
    void expectBox(QMessageBox::Icon icon, const QString &title, const QString &text)
    {
        QCOMPARE(r.dialogs->messages.size(), 1);
        QCOMPARE(r.dialogs->messages.first().icon, icon);
        QCOMPARE(r.dialogs->messages.first().title, title);
        QCOMPARE(r.dialogs->messages.first().text, text);
        r.dialogs->messages.clear();
    }
    // Reconnects the drive so that it is identified again (trace buffer size, maxima).
    bool replug()
    {
        r.launcher->unplug(0);
        QElapsedTimer t;
        t.start();
        while (r.commu()->getCommuState() == CommuState_Online && t.elapsed() < 10000)
            QTest::qWait(20);
        // The timer is not restarted: the 20 s limit for coming online counts from the unplugging,
        // so a slow link loss shortens it. QTest::qWait keeps the event loop running, without
        // which the application could not notice either change.
        r.launcher->plug(0);
        while (r.commu()->getCommuState() != CommuState_Online && t.elapsed() < 20000)
            QTest::qWait(20);
        // The panes' silent configuration reads follow the link-up.
        QTest::qWait(500);
        // Drops boxes raised by the link changes, so that the next expectBox sees only its own
        // action.
        r.dialogs->messages.clear();
        return r.commu()->getCommuState() == CommuState_Online;
    }
    // Takes a frame count noted before the action and returns, in order, the trace-area reads
    // since then; writes and other areas are left out.
    QList<SimAccess> traceReads(int from) const
    {
        QList<SimAccess> out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (!a.write && a.area == RegArea_Trace)
                out << a;
        return out;
    }
    // Reads the cells through their items, so each row of the column must already have one.
    QStringList column(int axis, int c) const
    {
        QStringList out;
        for (int row = 0; row < BlackBoxBlock::Rows; ++row)
            out << form(axis).tableWidget_blackBox->item(row, c)->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        // The same folder is handed to the launcher below, so the database has to be written
        // before the application starts.
        QVERIFY(alarmdb::writeDatabase(dir.path(), true));
        QVERIFY(r.start(3, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
        r.drive()->addBehaviour(alarms, true);
        // The designated code takes any 16-bit alarm code.
        SimRegisterDef code;
        code.area = RegArea_Pn;
        code.index = 0x641;
        code.dataLen = 2;
        r.drive()->defineRegister(code);
        // With the monitor stopped, its periodic reads do not mix with the frames that the tests
        // log and count.
        QVERIFY(r.stopMonitor());
        QVERIFY(pane(2));
    }

    // Pn640 as read sets the switch and the combos; a value without an item leaves no selection.
    void readConfig_data()
    {
        // The word packs three settings: bit 0 is the switch, the trigger mode starts at bit 1 and
        // the latch mode at bit 4. 0x0013 is thus on, trigger 1, latch 1, and 0x0020 is off,
        // trigger 0, latch 2.
        QTest::addColumn<quint32>("word");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("latch");
        QTest::addColumn<QString>("alarm");
        QTest::newRow("designated, five and five") << 0x0013u << 0x7A0u << true << "指定警报触发" << "报警前后五次"
                                                   << "A.7A0-过热";
        QTest::newRow("latch 3 has no item") << 0x0031u << 0x20u << true << "任意警报触发" << "" << "A.20-参数异常";
        QTest::newRow("off, ten after, unknown code") << 0x0020u << 0x123u << false << "任意警报触发" << "报警后十次"
                                                     << "";
    }
    void readConfig()
    {
        QFETCH(quint32, word);
        QFETCH(quint32, code);
        r.drive()->setValue(2, RegArea_Pn, 0x640, word);
        r.drive()->setValue(2, RegArea_Pn, 0x641, code);
        // Both steps come right before the click: the clear for expectBox, and the frame count so
        // that the accesses examined below belong to this read alone.
        r.dialogs->messages.clear();
        const int from = r.drive()->frameCount();
        form(2).pushButton_readSetting->click();
        expectBox(QMessageBox::Information, "完成", "读取成功!");
        QTEST(form(2).checkBox_BlackBoxSwitch->isChecked(), "on");
        QTEST(form(2).comboBox_triggerMode->currentText(), "trigger");
        QTEST(form(2).comboBox_lockMode->currentText(), "latch");
        QTEST(form(2).comboBox_errorCode->currentText(), "alarm");
        // Read through the RAM area, not the EEPROM one.
        QList<int> areas;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.index == 0x640 || a.index == 0x641)
                areas << a.area << a.axis;
        // Each access adds its area and its axis, so four entries mean exactly one access for each
        // of the two registers, both on axis 2.
        QCOMPARE(areas, (QList<int>{RegArea_Pn, 2, RegArea_Pn, 2}));
    }

    // Applying writes both registers through the EEPROM area; a combo without selection keeps
    // what the drive held.
    void writeConfig_data()
    {
        QTest::addColumn<quint32>("read");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<quint32>("code");
        // The edited form sets the switch, trigger index 1 and latch index 2, which gives 1 + (1
        // << 1) + (2 << 4) = 0x0023.
        QTest::newRow("designated, ten after") << 0x0000u << true << 0x0023u << 0x20u;
        // Latch 3 has no item, so its combo is empty after the read; the 3 in 0x0031 can come only
        // from the value read earlier.
        QTest::newRow("latch 3 unchanged") << 0x0031u << false << 0x0031u << 0x7A0u;
    }
    void writeConfig()
    {
        QFETCH(quint32, read);
        QFETCH(bool, edit);
        r.drive()->setValue(2, RegArea_Pn, 0x640, read);
        r.drive()->setValue(2, RegArea_Pn, 0x641, 0x7A0);
        // The read comes first so that the form holds the drive's values; its success box is then
        // cleared, leaving only the box of the write to be checked.
        form(2).pushButton_readSetting->click();
        r.dialogs->messages.clear();
        if (edit) {
            form(2).checkBox_BlackBoxSwitch->setChecked(true);
            form(2).comboBox_triggerMode->setCurrentIndex(1);
            form(2).comboBox_lockMode->setCurrentIndex(2);
            form(2).comboBox_errorCode->setCurrentIndex(form(2).comboBox_errorCode->findData(0x20));
        }
        // Counted after the setup read, and only writes are collected below, so reads made while
        // applying do not disturb the count of two.
        const int from = r.drive()->frameCount();
        form(2).pushButton_writeSetting->click();
        expectBox(QMessageBox::Information, "完成", "配置成功!");
        QList<SimAccess> writes;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write)
                writes << a;
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(0).area, int(RegArea_PnEEPROM));
        QCOMPARE(writes.at(0).index, 0x640);
        QCOMPARE(writes.at(0).axis, 2);
        QTEST(writes.at(0).value, "word");
        QCOMPARE(writes.at(1).index, 0x641);
        QTEST(writes.at(1).value, "code");
        // The write went to the EEPROM area, yet the value is checked in the RAM area: the setting
        // must be in effect there as well.
        QTEST(r.drive()->value(2, RegArea_Pn, 0x640), "word");
    }

    void configFailures()
    {
        // Makes axis 1 alone answer accesses to Pn640 with exception 8.
        r.drive()->setAxisException(1, RegArea_Pn, 0x640, 8);
        form(1).pushButton_readSetting->click();
        expectBox(QMessageBox::Critical, "错误", "读取失败!");
        // Refused by the drive, or before (a field without a drive value is named): a failure,
        // and the drive keeps its settings.
        const quint32 held = r.drive()->value(1, RegArea_Pn, 0x640);
        // Taken before the click, because the expected text depends on which fields lacked a drive
        // value when applying began. With none missing the refusal text is empty and the plain
        // failure message is expected; otherwise the reason follows on a second line.
        const QStringList unread = pane(1)->blackBoxForm()->missing();
        form(1).pushButton_writeSetting->click();
        const QString why = RegisterForm::refusalText(unread);
        expectBox(QMessageBox::Critical, "错误",
                  why.isEmpty() ? QStringLiteral("配置失败!") : QStringLiteral("配置失败!\n") + why);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x640), held);
        // Code 0 lifts the exception; later tests reconnect and use axis 1 again.
        r.drive()->setAxisException(1, RegArea_Pn, 0x640, 0);
    }

    // Saving before any read: the titles and empty cells; a cancelled dialog writes nothing.
    void saveBeforeRead()
    {
        // Axis 0 serves here because no test in this class reads its block, so its table is still
        // empty.
        const QString path = dir.filePath("empty.csv");
        r.dialogs->files.clear();
        // An empty reply stands for a cancelled dialog: the dialog must have been shown once, and
        // no message box may follow.
        r.dialogs->fileReplies = QStringList{QString()};
        form(0).pushButton_csv->click();
        QCOMPARE(r.dialogs->files.size(), 1);
        QCOMPARE(r.dialogs->files.first().caption, QStringLiteral("黑匣子数据"));
        QCOMPARE(r.dialogs->files.first().filter, QStringLiteral("csv文件(*.csv)"));
        QVERIFY(r.dialogs->messages.isEmpty());
        r.dialogs->fileReplies = QStringList{path};
        form(0).pushButton_csv->click();
        // A successful export is silent too; only failures raise a box.
        QVERIFY(r.dialogs->messages.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), csv(QStringList()));
        // The parent folder does not exist, so opening fails and the box must carry the system's
        // text for that error.
        r.dialogs->fileReplies = QStringList{dir.filePath("no/such/dir/x.csv")};
        form(0).pushButton_csv->click();
        expectBox(QMessageBox::Critical, "错误", QStringLiteral("文件保存失败！（%1）").arg(qt_error_string(ENOENT)));
        // A full disk: the same box saying so, and the earlier export stays as it was.
        r.dialogs->fileReplies = QStringList{path};
        // The disk is filled only around the click and released before the checks, so that reading
        // the earlier export back is not affected.
        FullDisk disk(FullDisk::SizeCap);
        disk.fill();
        form(0).pushButton_csv->click();
        disk.release();
        expectBox(QMessageBox::Critical, "错误", "文件保存失败！（磁盘空间不足）");
        QCOMPARE(GuardedFile::read(path, 1 << 20).bytes, csv(QStringList()));
    }

    // The block of the axis behind the trace buffer, read as axis 0 in two halves of 213 words.
    void readBlock_data()
    {
        QTest::addColumn<quint32>("buffer");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // A block takes 2 * 213 = 426 words (0x1AA) per axis, so axis 2 starts at 0x4000 + 2 *
        // 0x1AA = 0x4354 and its second half 0xD5 further on, at 0x4429.
        QTest::newRow("axis C") << 0x4000u << 2 << 0x4354 << 0x4429;
        // Addresses are 16 bits wide: 0xFF00 + 0x1AA = 0x100AA wraps to 0x00AA, and the second
        // half follows at 0x017F.
        QTest::newRow("axis B wraps") << 0xFF00u << 1 << 0x00AA << 0x017F;
    }
    void readBlock()
    {
        QFETCH(quint32, buffer);
        QFETCH(int, axis);
        r.drive()->setValue(0, RegArea_Op, SimAlarms::MaxTraceBuffer, buffer);
        r.drive()->setValue(axis, RegArea_Mon, 0x702, 3000); // maximum speed
        r.drive()->setValue(axis, RegArea_Mon, 0x701, 300);  // maximum torque
        // The buffer size and the maxima are taken over when the drive is identified, so the
        // values set above count only after a reconnection. The monitor is then stopped once more
        // before frames are counted.
        QVERIFY(replug());
        QVERIFY(r.stopMonitor());
        alarms->setBlock(*r.drive(), axis, sampleBlock());
        const int from = r.drive()->frameCount();
        form(axis).pushButton_readData->click();
        expectBox(QMessageBox::Information, "完成", "读取成功!");
        const QList<SimAccess> reads = traceReads(from);
        QCOMPARE(reads.size(), 2);
        QCOMPARE(reads.at(0).axis, 0);
        QCOMPARE(reads.at(1).axis, 0);
        QTEST(reads.at(0).index, "first");
        QTEST(reads.at(1).index, "second");
        QCOMPARE(form(axis).label_servoMode->text(), QStringLiteral("驱动器运行模式:位置控制"));
        QCOMPARE(form(axis).label_blackBoxErrorCode->text(), QStringLiteral("报警代码:A.7A0-过热"));
        QCOMPARE(form(axis).label_blackBoxTimeStamp->text(), QStringLiteral("时间戳:1h:1m:1s"));
        for (int c = 0; c < 10; ++c)
            QCOMPARE(column(axis, c), kColumn);
        // The export has to match the table just shown; the axis in the name gives each data row a
        // file of its own.
        const QString path = dir.filePath(QStringLiteral("read%1.csv").arg(axis));
        r.dialogs->fileReplies = QStringList{path};
        form(axis).pushButton_csv->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), csv(kColumn));
    }

    // Either half failing: the box, and the labels and table stay as they were. Unknown code and
    // run mode show empty texts.
    void readFailures()
    {
        const int axis = 1;
        // Differs from the block on display in the alarm code, the run mode and one cell, so that
        // showing even part of a failed read would be noticed.
        SimBlackBoxBlock other = sampleBlock();
        other.alarmCode = 0x123;
        other.runMode = 9;
        other.samples[0].overload = 1;
        // Axis 1 still shows the block from the last row of readBlock, which is what the checks
        // inside the loop compare with.
        alarms->setBlock(*r.drive(), axis, other);
        for (int half = 0; half < 2; ++half) {
            alarms->setHalfFault(*r.drive(), axis, half, 2);
            const int from = r.drive()->frameCount();
            form(axis).pushButton_readData->click();
            expectBox(QMessageBox::Critical, "错误", "读取失败!");
            // Two trace reads go out whichever half fails, so a fault in the first does not stop
            // the second.
            QCOMPARE(traceReads(from).size(), 2);
            QCOMPARE(form(axis).label_blackBoxErrorCode->text(), QStringLiteral("报警代码:A.7A0-过热"));
            QCOMPARE(column(axis, 0), kColumn);
            alarms->setHalfFault(*r.drive(), axis, half, 0);
        }
        form(axis).pushButton_readData->click();
        expectBox(QMessageBox::Information, "完成", "读取成功!");
        // Code 0x123 is not in the alarm table, so the label falls back to A.0 with no name.
        QCOMPARE(form(axis).label_blackBoxErrorCode->text(), QStringLiteral("报警代码:A.0-"));
        QCOMPARE(form(axis).label_servoMode->text(), QStringLiteral("驱动器运行模式:"));
        QCOMPARE(column(axis, 0).first(), QStringLiteral("1"));
    }
};

QTEST_MAIN(tst_ErrorBlackBox)
#include "tst_ErrorBlackBox.moc"
