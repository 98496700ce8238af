// The alarm management window in the whole application over a simulated 2-axis drive: the
// current alarm, the history with its details and the dictionary, fed by the monitor task.
// Built twice: with and without an alarm entry for code 0 (ZK_NO_CODE_ZERO).
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "tests/functions/monitor/AlarmDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimAlarms.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

namespace {

#ifdef ZK_NO_CODE_ZERO
// The flag decides both whether the database gets an entry for code 0 and which texts the tests
// expect for codes the table lacks.
constexpr bool kCodeZero = false;
#else
constexpr bool kCodeZero = true;
#endif
// The monitor task reads the alarm registers every 2 s.
constexpr int kCycleMs = 2300;
// Waits for what the monitor reads: generous, they end as soon as it shows.
constexpr int kWaitMs = 30000;

// Collects one row's texts so that a whole row can be compared at once; a mismatch in any column,
// or a different number of columns, fails the comparison.
QStringList row(const LTreeModel *m, int r)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->index(r, c).data().toString();
    return out;
}

QStringList headers(const LTreeModel *m)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

} // namespace

// The tests set registers in the simulated drive and wait until the monitor's polling has carried
// them through the register cells into the panes; no test calls the panes to update them. That is
// why results are awaited with a timeout, while a check that nothing happens needs a fixed wait.
// One rig serves all slots, which run in the order declared, so alarms and records stay in the
// drive until a test replaces them or calls clearAlarms.
class tst_ErrorFunc : public QObject
{
    Q_OBJECT
private:
    // Declared before the rig and so destroyed after it: the database folder exists for as long as
    // the application does.
    QTemporaryDir dir;
    ParamAppRig r;

    // Null when the function manager or the alarm window is missing. initTestCase checks this
    // once, and pane relies on it without checking again.
    ErrorFuncFunc *window() const
    {
        FuncManager *m = r.plugin()->getFuncManager(0);
        return m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
    }
    ErrorAxisFunc *pane(int axis) const { return window()->axisFuncs().at(axis); }
    // The history model keeps its ten rows and the view hides the unused ones, so a record's
    // presence is judged by the view and not by the row count.
    bool rowHidden(int axis, int row) const { return pane(axis)->form()->treeView_errorLog->isRowHidden(row, {}); }
    // Changes the drive only: code 0 with status 6, which is not the status of an active alarm,
    // and ten empty records on both axes. The panes follow at a later poll, so a caller still has
    // to wait for what it expects.
    void clearAlarms()
    {
        for (int axis = 0; axis < 2; ++axis) {
            SimAlarms::raiseAlarm(*r.drive(), axis, 0, 6);
            for (int i = 0; i < 10; ++i)
                SimAlarms::setRecord(*r.drive(), axis, i, {});
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(alarmdb::writeDatabase(dir.path(), kCodeZero));
        QVERIFY(r.start(2, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
        // Without these definitions the drive would lack the registers that clearAlarms and the
        // tests set, so they come first.
        SimAlarms::defineRegisters(*r.drive());
        clearAlarms();
        QVERIFY(window());
    }

    // One pane per axis, three tabs, the dictionary in ascending code order, ten empty rows.
    void layout()
    {
        ErrorFuncFunc *f = window();
        QCOMPARE(f->info().key, QStringLiteral("func/Error"));
        QCOMPARE(f->info().name, QStringLiteral("故障管理"));
        QCOMPARE(f->axisFuncs().size(), 2);
        QVERIFY(qobject_cast<BaseMutiAxisWidget *>(f->widget().data()));
        const ErrorFuncForm *form = pane(1)->form();
        QCOMPARE(form->tabWidget->count(), 3);
        QCOMPARE(form->tabWidget->tabText(0), QStringLiteral("当前报警"));
        QCOMPARE(form->tabWidget->tabText(1), QStringLiteral("报警字典"));
        QCOMPARE(form->tabWidget->tabText(2), QStringLiteral("黑匣子"));
        QCOMPARE(form->tabWidget->currentIndex(), 0);
        QStringList items;
        for (int i = 0; i < form->comboBox_errorChoose->count(); ++i)
            items << form->comboBox_errorChoose->itemText(i);
        // The %1 in a name is part of the database text and must reach the screen unreplaced.
        QStringList expected{"A.20-参数异常", "A.A1-负载%1过高", "A.7A0-过热", "A.900-位置偏差过大"};
        if (kCodeZero)
            expected.prepend("A.0-无报警");
        // Compares order as well as content; the entry for code 0, when the database has one,
        // comes first.
        QCOMPARE(items, expected);
        QCOMPARE(headers(pane(0)->historyModel()),
                 (QStringList{"No.", "警报编号", "警报名", "报警发生(累计运行)时间", "电机速度", "母线电压", "电流",
                              "输入信号", "输出信号"}));
        // The blank after EEPROM in the last heading belongs to the text, and the comparison is
        // exact.
        QCOMPARE(headers(pane(0)->dictionaryModel()),
                 (QStringList{"报警编号", "警报内容", "类型", "警报时的停止方法", "警报复位可否", "是否保存EEPROM "}));
        // Holds only because this test runs before any alarm is raised: ten rows are there from
        // the start, whereas the current-alarm model has none until an alarm is shown.
        QCOMPARE(pane(0)->historyModel()->rowCount(), 10);
        QCOMPARE(pane(0)->currentModel()->rowCount(), 0);
        // The current alarm in magenta, made readable on the theme's background.
        const QString magenta =
            QStringLiteral("color: %1;").arg(themeReadable(QColor(255, 0, 255), appQssTheme()).name());
        // Checks the adjusted colour itself, since the style sheet comparisons below would also
        // pass with a colour too close to the background.
        QVERIFY(contrastRatio(themeReadable(QColor(255, 0, 255), appQssTheme()), themeColor(24)) >= 4.5);
        QCOMPARE(form->treeView_currentError->styleSheet(), magenta);
        QCOMPARE(form->textBrowser_currentMeasure->styleSheet(), magenta);
        QVERIFY(form->textBrowser_currentMeasure->isReadOnly());
    }

    // The dictionary shows the chosen entry with its flags and cause records.
    void dictionary_data()
    {
        // The last column counts the log lines for cause records that cannot be used. Such a
        // record is skipped, and the good ones beside it are still shown.
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("attributes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("good and two-field records")
            << 0x20 << QStringList{"A.20", "参数异常", "报警", "", "不可复位", "NoEEPROM"}
            << "报警ID:A.20\n名称:参数异常\n\n原因: 原因一\n确认方法: 确认一\n处理措施: 措施一\n" << 1;
        // The entry has no usable cause, so the text ends after the name, and one line is logged.
        QTest::newRow("warning, empty causes, literal %1")
            << 0xA1 << QStringList{"A.A1", "负载%1过高", "警告", "", "可复位", "EEPROM"}
            << "报警ID:A.A1\n名称:负载%1过高\n" << 1;
        QTest::newRow("two records") << 0x7A0 << QStringList{"A.7A0", "过热", "报警", "", "不可复位", "EEPROM"}
                                     << "报警ID:A.7A0\n名称:过热\n\n原因: a\n确认方法: b\n处理措施: c\n\n原因: "
                                        "d\n确认方法: e\n处理措施: f\n"
                                     << 0;
        // The separator at the end leaves an empty piece after the good record; that piece is
        // logged once and adds nothing to the text.
        QTest::newRow("trailing separator")
            << 0x900 << QStringList{"A.900", "位置偏差过大", "警告", "", "可复位", "NoEEPROM"}
            << "报警ID:A.900\n名称:位置偏差过大\n\n原因: x\n确认方法: y\n处理措施: z\n" << 1;
    }
    void dictionary()
    {
        QFETCH(int, code);
        QFETCH(QStringList, attributes);
        QFETCH(QString, text);
        QFETCH(int, errorLines);
        QComboBox *combo = pane(0)->form()->comboBox_errorChoose;
        // Deselecting first makes the next selection a real change, even if the wanted entry was
        // already chosen; otherwise the combo would emit no signal and the pane would not redraw.
        // The log capture starts after this step, so it counts the lines of the chosen entry only.
        combo->setCurrentIndex(-1);
        LogCapture log;
        combo->setCurrentIndex(combo->findData(code));
        QCOMPARE(pane(0)->dictionaryModel()->rowCount(), 1);
        QCOMPARE(row(pane(0)->dictionaryModel(), 0), attributes);
        QCOMPARE(pane(0)->form()->textBrowser_DicErrorMeasure->toPlainText(), text);
        QCOMPARE(log.count(QStringLiteral("ErrorAxisFunc::setErroModels")), errorLines);
    }

    // An alarm raised on axis B shows there only; the same code again redraws nothing; a code
    // while the status is not 1 shows nothing.
    void currentAlarm()
    {
        clearAlarms();
        // Each redraw resets the model, so the number of resets tells how often a pane was
        // redrawn.
        QSignalSpy redrawsB(pane(1)->currentModel(), &QAbstractItemModel::modelReset);
        QSignalSpy redrawsA(pane(0)->currentModel(), &QAbstractItemModel::modelReset);
        SimAlarms::raiseAlarm(*r.drive(), 1, 0x7A0);
        QTRY_COMPARE_WITH_TIMEOUT(pane(1)->currentCode(), 0x7A0, kWaitMs);
        QCOMPARE(row(pane(1)->currentModel(), 0), (QStringList{"A.7A0", "过热", "报警", "", "不可复位", "EEPROM"}));
        QVERIFY(pane(1)->form()->textBrowser_currentMeasure->toPlainText().startsWith("报警ID:A.7A0\n名称:过热\n"));
        QCOMPARE(pane(1)->currentCode(), 0x7A0);
        // The wait is longer than the 2 s poll, so the same code is read at least once more; an
        // unchanged count shows that the repeat was ignored.
        const int drawn = redrawsB.count();
        QTest::qWait(kCycleMs);
        QCOMPARE(redrawsB.count(), drawn);
        QCOMPARE(pane(0)->currentModel()->rowCount(), 0);
        QCOMPARE(redrawsA.count(), 0);

        // The status leaves 1 first, then the code changes.
        SimAlarms::raiseAlarm(*r.drive(), 1, 0x7A0, 2);
        // If status and code changed together, a poll could bring the new code while the cell
        // still held status 1, and the pane would rightly show it. Waiting until the cell itself
        // holds 2 rules that out.
        RegisterCell *status = r.model()->servoModel->getRegisterCell(1, RegArea_Mon, SimAlarms::Status);
        QTRY_COMPARE_WITH_TIMEOUT(status->getRegValue(0), 2u, kWaitMs);
        SimAlarms::raiseAlarm(*r.drive(), 1, 0x20, 2);
        RegisterCell *code = r.model()->servoModel->getRegisterCell(1, RegArea_Mon, SimAlarms::Code);
        QTRY_COMPARE_WITH_TIMEOUT(code->getRegValue(0), 0x20u, kWaitMs);
        // The cell has the new code by now; the pause gives the pane time to react, so that the
        // old alarm still being on display means the code was ignored.
        QTest::qWait(200);
        QCOMPARE(pane(1)->currentCode(), 0x7A0);
        QCOMPARE(row(pane(1)->currentModel(), 0).first(), QStringLiteral("A.7A0"));
    }

    // A code the table lacks takes code 0's entry, or an empty one.
    void unknownCurrentAlarm()
    {
        SimAlarms::raiseAlarm(*r.drive(), 0, 0x123);
        // currentCode keeps the code as read, 0x123, although the row shows the substitute entry
        // A.0.
        QTRY_COMPARE_WITH_TIMEOUT(pane(0)->currentCode(), 0x123, kWaitMs);
        QCOMPARE(row(pane(0)->currentModel(), 0),
                 (QStringList{"A.0", kCodeZero ? "无报警" : "", "报警", "", "可复位", "EEPROM"}));
    }

    // Four records: rows 0-3 shown with their texts, the rest hidden; a double click shows the
    // details of a known code only.
    void history()
    {
        clearAlarms();
        // The values after the code are run time, speed, bus voltage, current, inputs and outputs,
        // in the order of the history columns. Run time counts tenths of a second: 36610 is 3661
        // s, or 1h:1m:1s.
        SimAlarms::setRecord(*r.drive(), 1, 0, {0x7A0, 36000 + 600 + 10, 0, 311, 0xFFFFFFFF, 5, 0x1F});
        // Fractions are cut off, not rounded: 599 tenths give 59 s. The speed 1500 is shown in
        // hexadecimal, as 0x5DC.
        SimAlarms::setRecord(*r.drive(), 1, 1, {0xA1, 599, 1500, 0, 0, 0, 0});
        SimAlarms::setRecord(*r.drive(), 1, 2, {0x123, 35999, 0, 0, 0, 0, 0});
        // The largest 32-bit run time checks that the conversion is unsigned: 4294967295 tenths
        // are 429496729 s, which is 119304h:38m:49s.
        SimAlarms::setRecord(*r.drive(), 1, 3, {0x20, 0xFFFFFFFF, 0, 0, 0, 0, 0});
        LTreeModel *m = pane(1)->historyModel();
        // A record's fields may come in different polls: each row is waited for whole.
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 0), (QStringList{"0", "A.7A0", "过热", "1h:1m:1s", "0x0", "0x137", "0xFFFFFFFF", "0x5", "0x1F"}),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 1), (QStringList{"1", "A.A1", "负载%1过高", "0h:0m:59s", "0x5DC", "0x0", "0x0", "0x0", "0x0"}),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 2), (QStringList{"2", "A.0", kCodeZero ? "无报警" : "", "0h:59m:59s", "0x0", "0x0", "0x0",
                                                      "0x0", "0x0"}),
                                  kWaitMs);
        // Only the first four columns matter here, as the remaining fields of this record are all
        // zero.
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 3).mid(0, 4), (QStringList{"3", "A.20", "参数异常", "119304h:38m:49s"}), kWaitMs);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(rowHidden(1, i), i >= 4);
        for (int i = 0; i < 10; ++i)
            QVERIFY(rowHidden(0, i));

        QTreeView *view = pane(1)->form()->treeView_errorLog;
        r.dialogs->messages.clear();
        // Emitting the view's signal replaces a real double click. The index lies in the time
        // column, so the details must depend on the row and not on the column clicked.
        emit view->doubleClicked(m->index(0, 3));
        QCOMPARE(r.dialogs->messages.size(), 1);
        QCOMPARE(r.dialogs->messages.first().title, QStringLiteral("报警详情"));
        QCOMPARE(r.dialogs->messages.first().text, QStringLiteral("报警ID:A.7A0\n名称:过热\n确认方法:\n处理方法:\n"));
        QCOMPARE(r.dialogs->messages.first().icon, QMessageBox::Information);
        r.dialogs->messages.clear();
        // Row 2 holds code 0x123, which the table lacks. Its row shows the substitute entry, but
        // no details may open, even when an entry for code 0 exists.
        emit view->doubleClicked(m->index(2, 0));
        QVERIFY(r.dialogs->messages.isEmpty());
    }

    // A field that changes alone, the run time staying, is shown too: a record's fields may come
    // in different polls.
    void historyFieldChangesAlone()
    {
        clearAlarms();
        SimAlarms::setRecord(*r.drive(), 1, 0, {0x7A0, 36000 + 600 + 10, 0, 0, 0, 0, 0});
        LTreeModel *m = pane(1)->historyModel();
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 0), (QStringList{"0", "A.7A0", "过热", "1h:1m:1s", "0x0", "0x0", "0x0", "0x0", "0x0"}),
                                  kWaitMs);
        // Only the bus voltage differs from the first record, 311 being 0x137. A pane that
        // compared just code and run time to detect a change would leave the old row standing.
        SimAlarms::setRecord(*r.drive(), 1, 0, {0x7A0, 36000 + 600 + 10, 0, 311, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(row(m, 0), (QStringList{"0", "A.7A0", "过热", "1h:1m:1s", "0x0", "0x137", "0x0", "0x0", "0x0"}),
                                  kWaitMs);
    }

    // Link loss empties the current view and hides the history; back online the pane reads the
    // black-box configuration without a box, and the same alarm shows again.
    void linkLoss()
    {
        clearAlarms();
        SimAlarms::raiseAlarm(*r.drive(), 1, 0x900);
        SimAlarms::setRecord(*r.drive(), 1, 0, {0x900, 10, 0, 0, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(pane(1)->currentCode(), 0x900, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!rowHidden(1, 0), kWaitMs);

        r.launcher->unplug(0);
        QTRY_VERIFY_WITH_TIMEOUT(r.commu()->getCommuState() != CommuState_Online, 10000);
        // -1 stands for no alarm on display. The drive still holds code 0x900, so the emptied view
        // results from the link loss and not from a cleared alarm.
        QTRY_COMPARE_WITH_TIMEOUT(pane(1)->currentCode(), -1, 10000);
        QCOMPARE(pane(1)->currentModel()->rowCount(), 0);
        QVERIFY(pane(1)->form()->textBrowser_currentMeasure->toPlainText().isEmpty());
        for (int i = 0; i < 10; ++i)
            QVERIFY(rowHidden(1, i));

        r.dialogs->messages.clear();
        // Noted before plugging in, so that the configuration reads made right after the link-up
        // are not missed.
        const int from = r.drive()->frameCount();
        r.launcher->plug(0);
        QTRY_COMPARE_WITH_TIMEOUT(r.commu()->getCommuState(), int(CommuState_Online), 10000);
        // True once the axis has been sent a read of Pn640 since the reconnection. It scans the
        // log anew on each call, which lets the waiting macro below poll it.
        auto readsConfig = [&](int axis) {
            for (const SimAccess &a : r.drive()->accessesSince(from))
                if (!a.write && a.axis == axis && a.area == RegArea_Pn && a.index == 0x640)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readsConfig(0) && readsConfig(1), 5000);
        // Checked after both reads were seen; on failure the texts of the boxes shown go into the
        // test output.
        QVERIFY2(r.dialogs->messages.isEmpty(), qPrintable(r.dialogs->shown().join('\n')));
        // The code is the same as before the loss and an unchanged code is not redrawn, so it can
        // reappear only because the loss reset currentCode.
        QTRY_COMPARE_WITH_TIMEOUT(pane(1)->currentCode(), 0x900, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!rowHidden(1, 0), kWaitMs);
    }
};

QTEST_MAIN(tst_ErrorFunc)
#include "tst_ErrorFunc.moc"
