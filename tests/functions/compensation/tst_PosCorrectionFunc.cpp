// The position compensation window "位置补偿" in the whole application over a simulated drive:
// gantry bindings (options, ranges, reads move widgets, writes do not, apply frames), the
// interface the gantry page uses, and the table buttons with their boxes and file dialogs.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/functions/IGantryConfigSource.h"
#include "functions/compensation/poscor/PosCorModel.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "platform/files/GuardedFile.h"
#include "tasks/core/TaskManager.h"
#include "tests/support/FullDisk.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <cmath>

#ifndef ZK_GANTRY_INCOMPLETE

// This source builds one of two test programs: without ZK_GANTRY_INCOMPLETE this class, with it
// the tests on a reduced database. All tests here share one running application and one window, so
// widget values carry over, and each test first sets the registers or widgets it depends on.
class tst_PosCorrectionFunc : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    // Belongs to the application's function manager; it is looked up once in initTestCase() and
    // not deleted here.
    PosCorrectionFunc *func = nullptr;
    QList<TransferShown> transfers;

    // Changes the drive only. The widgets follow after a read.
    void setPn(uint index, quint32 raw) { r.drive()->setValue(0, RegArea_Pn, int(index), raw); }
    quint32 pn(uint index) const { return r.drive()->value(0, RegArea_Pn, int(index)); }
    // Gives each entry as data=text, so a single list comparison checks the stored value, the
    // label and the order together.
    QStringList items(QComboBox *c) const
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << QString("%1=%2").arg(c->itemData(i).toInt()).arg(c->itemText(i));
        return out;
    }
    // The Pn registers written by the frames logged since `from`.
    QMap<int, quint32> pnWrites(int from) const
    {
        // Stored per register, so a register written twice counts once with its last value, and
        // writes to RegArea_Pn and RegArea_PnEEPROM share one entry. The size is therefore the
        // number of different registers written.
        QMap<int, quint32> out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && (a.area == RegArea_Pn || a.area == RegArea_PnEEPROM))
                out.insert(a.index, a.value);
        return out;
    }
    QString lastMessage() const
    {
        return r.dialogs->messages.isEmpty() ? QString() : r.dialogs->messages.last().text;
    }

private slots:
    void initTestCase();
    void formAndCatalogue();
    void optionsAndRanges();
    void readMovesWidgets();
    void writeDoesNotMoveWidgets();
    void noMatchLeavesNoSelection();
    void applyFrames_data();
    void applyFrames();
    void readButtonUsesTransfer();
    void tableButtons();
    void fileDialogs_data();
    void fileDialogs();
    void screenshots();
};

void tst_PosCorrectionFunc::initTestCase()
{
    QVERIFY(r.start(1));
    QVERIFY(r.stopMonitor());
    // Set up before any button is clicked. Transfers are collected in the list from here on, so a
    // test that counts them clears it first.
    answerTransfers(*r.dialogs, &transfers);
    ZKTW::IFunction *f = r.plugin()->getFuncManager(0)->getIFunction(FuncName_PosCor);
    func = qobject_cast<PosCorrectionFunc *>(f);
    QVERIFY(func);
    // How the gantry page of another family reaches it.
    QVERIFY(dynamic_cast<IGantryConfigSource *>(f));
}

void tst_PosCorrectionFunc::formAndCatalogue()
{
    QCOMPARE(func->info().key, QString("func/PosCor"));
    QVERIFY(func->widget());
    QCOMPARE(func->widget()->objectName(), QString("PosCorrectionFunc"));
    QVERIFY(func->groupBox_longmen->isEnabled());
    // One cell per register: 0x6C0 to 0x6C4, 0x6C7 to 0x6C9 and 0x6CB. The order matters as well,
    // since writeDoesNotMoveWidgets() takes the cell at 7 as 0x6C9.
    QCOMPARE(func->gantryCells().size(), 9);
    QCOMPARE(func->tableWidget->rowCount(), 127);
    QCOMPARE(func->tableWidget->horizontalHeaderItem(1)->text(), QString("补偿值"));
    QCOMPARE(func->toolButton_poscomp_1->text(), QString("写入配置"));
    QCOMPARE(func->toolButton_lm_write->text(), QString("生效配置"));
    QVERIFY(!func->toolButton_poscomp_0->icon().isNull());
    QCOMPARE(func->model()->colorState(), 4);
}

void tst_PosCorrectionFunc::optionsAndRanges()
{
    QCOMPARE(items(func->comboBox_6c0), (QStringList{"0=无效", "1=主轴", "2=从轴"}));
    // Register 0x6C1 feeds two selectors, one for each of its two low hex digits, and both offer
    // the same options.
    QCOMPARE(items(func->comboBox_6c1_0), (QStringList{"0=无效", "1=有效"}));
    QCOMPARE(items(func->comboBox_6c1_1), (QStringList{"0=无效", "1=有效"}));
    QCOMPARE(func->spinBox_6cb->minimum(), -1000);
    QCOMPARE(func->spinBox_6cb->maximum(), 1000);
    // The label repeats the limits of the spin box, so a changed range has to show up in both.
    QCOMPARE(func->label_unit_6cb->text(), QString("[-1000 , 1000](min-1)"));
    QCOMPARE(func->spinBox_6c9->maximum(), 10000);
    QCOMPARE(func->label_unit_6c9->text(), QString("[0 , 10000](min-1)"));
    QCOMPARE(func->label_unit_6c7->text(), QString("[10 , 20000](1/s)"));
}

void tst_PosCorrectionFunc::readMovesWidgets()
{
    // comboBox_6c0 follows the lowest hex digit alone, so 0x0012 selects 2. In 0x0010 the low
    // digit 0 goes to comboBox_6c1_0 and the next digit 1 to comboBox_6c1_1.
    setPn(0x6C0, 0x0012);
    setPn(0x6C1, 0x0010);
    setPn(0x6C2, 2);
    setPn(0x6C3, 1234);
    setPn(0x6C4, 4321);
    setPn(0x6C7, 555);
    setPn(0x6C8, 66);
    setPn(0x6C9, 777);
    // -20 is stored as the 16-bit pattern 0xFFEC with the upper half zero. Read as a plain 32-bit
    // number it would be 65516, so the widget has to treat the register as signed 16 bits.
    setPn(0x6CB, quint32(quint16(-20)));
    // Starts from the plain function pointer and casts across to the interface, the way a page
    // that knows nothing of PosCorrectionFunc has to.
    auto *source = dynamic_cast<IGantryConfigSource *>(static_cast<ZKTW::IFunction *>(func));
    QVERIFY(source->readConfigBlock());
    // The widgets may follow only once the event loop runs, so this check polls; the others are
    // compared after it has passed.
    QTRY_COMPARE(func->spinBox_6cb->value(), -20);
    QCOMPARE(func->comboBox_6c0->currentData().toInt(), 2);
    QCOMPARE(func->comboBox_6c1_0->currentData().toInt(), 0);
    QCOMPARE(func->comboBox_6c1_1->currentData().toInt(), 1);
    QCOMPARE(func->spinBox_6c2->value(), 2);
    QCOMPARE(func->spinBox_6c3->value(), 1234);
    QCOMPARE(func->spinBox_6c4->value(), 4321);
    QCOMPARE(func->spinBox_6c7->value(), 555);
    QCOMPARE(func->spinBox_6c8->value(), 66);
    QCOMPARE(func->spinBox_6c9->value(), 777);
}

void tst_PosCorrectionFunc::writeDoesNotMoveWidgets()
{
    setPn(0x6C9, 100);
    QVERIFY(func->readConfigBlock());
    QTRY_COMPARE(func->spinBox_6c9->value(), 100);
    RegisterCell *c = func->gantryCells().at(7);
    // Writes 900 through the communication layer, past the window. The drive takes it, but the
    // spin box must go on showing the 100 it last read.
    QVERIFY(r.commu()->WriteRegCellListBlock({{c, 900}}, false, CommuIF::DFPriority_Normal, 5000));
    QCOMPARE(pn(0x6C9), 900u);
    // Gives a late update time to arrive; without the wait an unchanged box could just mean that
    // the update was still queued.
    QTest::qWait(50);
    QCOMPARE(func->spinBox_6c9->value(), 100);
}

void tst_PosCorrectionFunc::noMatchLeavesNoSelection()
{
    // Selects a real option first, so the -1 below must come from the value 7 and not from a box
    // that never had a selection.
    setPn(0x6C0, 0x0001);
    QVERIFY(func->readConfigBlock());
    QTRY_COMPARE(func->comboBox_6c0->currentData().toInt(), 1);
    setPn(0x6C0, 0x0007); // field value 7 has no option
    QVERIFY(func->readConfigBlock());
    QTRY_COMPARE(func->comboBox_6c0->currentIndex(), -1);
}

void tst_PosCorrectionFunc::applyFrames_data()
{
    QTest::addColumn<quint32>("drive6c0");
    QTest::addColumn<quint32>("drive6c1");
    QTest::addColumn<bool>("has6c0");
    QTest::addColumn<quint32>("written6c0");
    QTest::addColumn<quint32>("written6c1");
    // Bits no selector shows go back as the drive gave them.
    QTest::newRow("upper bits kept") << 0x0F31u << 0x0011u << true << 0x0F31u << 0x11u;
    QTest::newRow("sync only") << 0x0002u << 0x0010u << true << 2u << 0x10u;
    // A selector whose drive value matches no item shows none and sends the drive's value back,
    // never 0.
    QTest::newRow("no selection") << 0x0009u << 0x0001u << true << 0x0009u << 0x01u;
}

void tst_PosCorrectionFunc::applyFrames()
{
    // Each row reads the drive's words, changes two spin boxes, applies, and then compares the
    // frames with the expected words.
    QFETCH(quint32, drive6c0);
    QFETCH(quint32, drive6c1);
    QFETCH(bool, has6c0);
    QFETCH(quint32, written6c0);
    QFETCH(quint32, written6c1);
    setPn(0x6C0, drive6c0);
    setPn(0x6C1, drive6c1);
    setPn(0x6CB, quint32(quint16(-5)));
    QVERIFY(func->readConfigBlock());
    // The previous row leaves -321 in this box, so seeing -5 proves that this row's read has
    // reached the widgets. Without the wait a late update could overwrite the two edits that
    // follow.
    QTRY_COMPARE(func->spinBox_6cb->value(), -5);
    func->spinBox_6c3->setValue(3333);
    func->spinBox_6cb->setValue(-321);
    // The list keeps growing across tests, so it is emptied to count this click alone.
    transfers.clear();
    const int from = r.drive()->frameCount();
    func->toolButton_lm_write->click();
    QCOMPARE(transfers.size(), 1);
    const QMap<int, quint32> w = pnWrites(from);
    QCOMPARE(w.contains(0x6C0), has6c0);
    if (has6c0)
        QCOMPARE(w.value(0x6C0), written6c0);
    QCOMPARE(w.value(0x6C1), written6c1);
    QCOMPARE(w.value(0x6C3), 3333u);
    // Negative values go out as 16 bits: -321 is sent as 0xFEBF and not as a sign-extended 32-bit
    // word.
    QCOMPARE(w.value(0x6CB), quint32(quint16(-321)));
    // Applying sends the whole block of nine registers, not just the two that were edited.
    QCOMPARE(w.size(), has6c0 ? 9 : 8);
    QCOMPARE(pn(0x6CB), quint32(quint16(-321)));
    if (!has6c0)
        QCOMPARE(pn(0x6C0), drive6c0);
}

void tst_PosCorrectionFunc::readButtonUsesTransfer()
{
    // Earlier tests leave 66 in this register, so 99 in the spin box shows that the click brought
    // in a new value.
    setPn(0x6C8, 99);
    transfers.clear();
    func->toolButton_lm_read->click();
    QCOMPARE(transfers.size(), 1);
    QTRY_COMPARE(func->spinBox_6c8->value(), 99);
}

void tst_PosCorrectionFunc::tableButtons()
{
    r.drive()->setValue(0, RegArea_Op, 0x15000, 9);
    r.drive()->setValue(0, RegArea_Op, 0x15002, 123);
    r.dialogs->messages.clear();
    func->toolButton_poscomp_0->click();
    QCOMPARE(lastMessage(), QString("读取成功"));
    QCOMPARE(func->spinBox->value(), 9);
    QCOMPARE(func->tableWidget->item(0, 0)->data(Qt::DisplayRole).toInt(), 123);

    // 0x15100 is entry 128 of the table, the value of row 63. It stays failing through the first
    // write below as well.
    r.drive()->setAxisException(0, RegArea_Op, 0x15100, 2);
    func->toolButton_poscomp_0->click();
    QCOMPARE(lastMessage(), QString("读取失败!"));

    // Writing asks to check the length first, then writes what the box shows.
    r.dialogs->messages.clear();
    func->spinBox->setValue(4);
    func->toolButton_poscomp_1->click();
    // Two boxes in order: the question about the length, then the result.
    QCOMPARE(r.dialogs->messages.size(), 2);
    QCOMPARE(r.dialogs->messages.at(0).text, QString("请确认表长度"));
    QCOMPARE(r.dialogs->messages.at(0).icon, QMessageBox::Warning);
    QCOMPARE(r.dialogs->messages.at(1).text, QString("写入失败!"));
    // The length is the first register written, so the new 4 is already in the drive although the
    // write as a whole is reported as failed.
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0x15000), 4u);
    // With the exception removed the same click succeeds, so the failure came from that register
    // alone.
    r.drive()->setAxisException(0, RegArea_Op, 0x15100, 0);
    func->toolButton_poscomp_1->click();
    QCOMPARE(lastMessage(), QString("写入成功"));

    func->toolButton_clear->click();
    QCOMPARE(func->spinBox->value(), 0);
    QCOMPARE(func->model()->colorState(), 0);
}

void tst_PosCorrectionFunc::fileDialogs_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("answer"); // "", "good" or "bad"
    QTest::addColumn<QString>("message");
    QTest::newRow("save cancelled") << true << "" << "";
    QTest::newRow("save") << true << "good" << "保存成功";
    // The "bad" path lies in a folder that does not exist, hence ENOENT. The text is taken from
    // qt_error_string(), so the row holds whatever language the system reports errors in.
    QTest::newRow("save fails") << true << "bad" << QStringLiteral("保存失败!（%1）").arg(qt_error_string(ENOENT));
    QTest::newRow("save on a full disk") << true << "full" << "保存失败!（磁盘空间不足）";
    QTest::newRow("load cancelled") << false << "" << "";
    QTest::newRow("load") << false << "good" << "载入成功";
    QTest::newRow("load fails") << false << "bad" << "载入失败!";
}

void tst_PosCorrectionFunc::fileDialogs()
{
    QFETCH(bool, save);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString good = dir.filePath("t.zkposcor");
    func->spinBox->setValue(11);
    // Every row starts with a good file of length 11 and then a cleared table, so a load shows 11
    // where 0 stood, and a save onto the same path has something to replace.
    QVERIFY(func->model()->saveAsFile(good));
    // The limit of 1 << 20 bytes is far above the 1028 of a table file. The bytes are kept to
    // compare with after the save on a full disk.
    const QByteArray earlier = GuardedFile::read(good, 1 << 20).bytes;
    func->model()->clearTable();
    r.dialogs->messages.clear();
    r.dialogs->files.clear();
    const bool full = answer == "full";
    // "good" and "full" both name the existing file; "bad" names a path in the folder "none",
    // which is never created.
    r.dialogs->fileReplies = QStringList{answer.isEmpty() ? QString() : answer == "good" || full ? good : dir.filePath("none/x.zkposcor")};
    // Filled just before the click and released straight after it, so neither the good file above
    // nor the checks below are affected. Rows other than "full" never fill it.
    FullDisk disk(FullDisk::SizeCap);
    if (full)
        disk.fill();
    (save ? func->toolButton_poscomp_2 : func->toolButton_poscomp_3)->click();
    disk.release();
    // A save that runs out of space must leave the earlier file as it was, neither cut short nor
    // half written.
    if (full)
        QCOMPARE(GuardedFile::read(good, 1 << 20).bytes, earlier);
    // The dialog is asked for exactly once in every row, including the cancelled ones.
    QCOMPARE(r.dialogs->files.size(), 1);
    const ZKapi::Dialogs::FileRequest req = r.dialogs->files.first();
    QCOMPARE(req.kind, save ? ZKapi::Dialogs::FileKind::Save : ZKapi::Dialogs::FileKind::Open);
    QCOMPARE(req.caption, save ? QString("导出位置补偿配置文件") : QString("导入位置补偿配置文件"));
    // A folder that is there (the desktop when there is one); a save proposes a file name in it.
    const QFileInfo start(req.dir);
    // A save request carries folder and file name together, so the folder is its parent path. An
    // open request carries the folder itself.
    const QString folder = save ? start.path() : start.filePath();
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(req.dir));
    if (save)
        QCOMPARE(start.fileName(), QStringLiteral("PosCorrection.zkposcor"));
    // Compared only where a desktop folder exists; elsewhere the check above, that the proposed
    // folder is there, has to be enough.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (QFileInfo(desktop).isDir())
        QCOMPARE(folder, desktop);
    QCOMPARE(req.filter, QString("ZEVOPn参数文件 (*.zkposcor)"));
    QCOMPARE(lastMessage(), message);
    // Only a finished load changes the table: length 11 and state 1. Saves, cancelled dialogs and
    // refused loads leave state 0 from clearTable().
    if (!save && answer == "good") {
        QCOMPARE(func->spinBox->value(), 11);
        QCOMPARE(func->model()->colorState(), 1);
    } else {
        QCOMPARE(func->model()->colorState(), 0);
    }
}

// Both pages after a read, per theme, for a person to look at.
void tst_PosCorrectionFunc::screenshots()
{
    for (int k = 0; k < 127; ++k) {
        r.drive()->setValue(0, RegArea_Op, 0x15002 + 4 * k, quint32(k * 2500));
        // The sine turns negative from k = 29 on. It is converted to int first because a negative
        // double converted straight to an unsigned type is undefined.
        r.drive()->setValue(0, RegArea_Op, 0x15004 + 4 * k, quint32(int(40 * std::sin(k / 9.0))));
    }
    r.drive()->setValue(0, RegArea_Op, 0x15000, 64);
    setPn(0x6C0, 1);
    setPn(0x6C1, 0x11);
    QVERIFY(func->readConfigBlock());
    QVERIFY(func->model()->readConfig());
    QWidget *top = func->widget();
    top->resize(1068, 760);
    // mkpath() creates missing parent folders too and succeeds when the folder is already there.
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        // The order matters: the setting names the theme, the style sheet is applied from it, then
        // the window and the cell colours are renewed. Cell backgrounds are set on the items
        // themselves, so applyColors() is called for them. The pending events are handled before
        // the picture is taken.
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        func->applyOption(QStringLiteral("option/app"));
        func->model()->applyColors();
        QCoreApplication::processEvents();
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/poscor-%1.png").arg(theme.toLower())));
    }
}

QTEST_MAIN(tst_PosCorrectionFunc)

#else

// A drive database without Pn6C9, without the table-run state register and with a single
// trace value: the gantry page is disabled while the table page works, the sweep refuses to
// start, and the sweep window has no feedback selected.
class tst_IncompleteDatabase : public QObject
{
    Q_OBJECT
    ParamAppRig r;
    // Holds the edited copy of the database. It is a member because the application is started on
    // this folder and runs for all tests.
    QTemporaryDir dir;
private slots:
    void initTestCase();
    void gantryDisabled();
    void sweepRefusesWithoutStateCell();
    void singleTraceValue();
};

// Copies every JSON file of the sample database into the temporary folder with the entries taken
// out, then starts the application on that copy; the source files are only read.
void tst_IncompleteDatabase::initTestCase()
{
    const QString source = qEnvironmentVariable("ZK_SAMPLE_DATABASE") + "/Param/ZK-Series";
    QVERIFY(QDir().mkpath(dir.filePath("Param/ZK-Series")));
    // Takes the array by value and returns the shortened copy. It walks backwards so that removing
    // an entry does not shift one that is still to be checked; an ID that does not occur leaves
    // the list as it was.
    auto without = [](QJsonArray list, const QString &id) {
        for (int i = list.size() - 1; i >= 0; --i)
            if (list.at(i).toObject().value("BaseAttribute").toObject().value("ID").toString() == id)
                list.removeAt(i);
        return list;
    };
    for (const QString &name : QDir(source).entryList({"*.json"})) {
        QFile in(source + "/" + name);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray tables = root.value("TableList").toArray();
        // toObject() and toArray() return copies, so each changed piece has to be put back into
        // its parent, from the table to the list to the root, or the edit would be lost.
        QJsonObject pnTable = tables.at(0).toObject();
        pnTable.insert("ParamList", without(pnTable.value("ParamList").toArray(), "Pn6C9"));
        tables.replace(0, pnTable);
        QJsonObject opTable = tables.at(1).toObject();
        opTable.insert("ParamList", without(opTable.value("ParamList").toArray(), "Op0302"));
        tables.replace(1, opTable);
        root.insert("TableList", tables);
        QJsonObject functions = root.value("FunctionTabls").toObject();
        // Keeps the first trace value alone, which singleTraceValue() relies on. first() needs a
        // list that is not empty.
        functions.insert("TraceValueTable", QJsonArray{functions.value("TraceValueTable").toArray().first()});
        root.insert("FunctionTabls", functions);
        QFile out(dir.filePath("Param/ZK-Series/" + name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(root).toJson());
    }
    // The folder is set through the launch options, so the copy has to be complete before this
    // call.
    QVERIFY(r.start(1, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
    QVERIFY(r.stopMonitor());
    // Proves that the filter worked: Pn6C9 is gone while its neighbour is still found. Without
    // this the tests below could pass or fail for the wrong reason.
    QVERIFY(!r.cell(0, 0x6C9));
    QVERIFY(r.cell(0, 0x6C8));
}

void tst_IncompleteDatabase::gantryDisabled()
{
    auto *func = qobject_cast<PosCorrectionFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_PosCor));
    QVERIFY(func);
    QVERIFY(!func->groupBox_longmen->isEnabled());
    QCOMPARE(func->comboBox_6c0->count(), 0); // nothing of the page was set up
    QVERIFY(func->groupBox_posComp->isEnabled());
    r.drive()->setValue(0, RegArea_Op, 0x15000, 17);
    // The table page needs none of the removed entries, so a full read still works and shows the
    // length 17.
    QVERIFY(func->model()->readConfig());
    QCOMPARE(func->spinBox->value(), 17);
    // The gantry buttons are not connected: clicking sends nothing.
    const int from = r.drive()->frameCount();
    func->toolButton_lm_write->click();
    func->toolButton_lm_read->click();
    QCOMPARE(r.drive()->frameCount(), from);
}

void tst_IncompleteDatabase::sweepRefusesWithoutStateCell()
{
    auto *task = qobject_cast<TABCMDTask *>(r.plugin()->getTaskManager(0)->getTask(Task_TableRun));
    QVERIFY(task);
    // Checks the precondition: with Op0302 taken out, the record has no cell for the run state.
    QVERIFY(!task->record(0)->cells[S_SweepAxisRecord::RunState]);
    // The spy is connected before the start so that no signal is missed.
    QSignalSpy spy(task, &TABCMDTask::signal_finished);
    const int from = r.drive()->frameCount();
    // startRun() itself returns no error text; the refusal arrives through signal_finished. wait()
    // succeeds only for a signal that comes while it is waiting, so the refusal must be sent after
    // startRun() has returned.
    QCOMPARE(task->startRun(0), QString());
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.first().first().toString(), QString("激励功能启动失败 请检查相关寄存器错误！"));
    QCOMPARE(r.drive()->frameCount(), from); // nothing was sent
}

void tst_IncompleteDatabase::singleTraceValue()
{
    auto *func = qobject_cast<SystemAnalysisFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_MFC));
    QVERIFY(func && func->widget());
    QCOMPARE(func->comboBox_fbkChoose->count(), 1);
    // QComboBox selects the first item added to an empty box by itself, so -1 means that the
    // window deliberately leaves the choice open, even with one entry.
    QCOMPARE(func->comboBox_fbkChoose->currentIndex(), -1);
    // The register starts at 77, so the 0 found below must have been written by the click and
    // cannot be left over.
    r.drive()->setValue(0, RegArea_Op, 0x131, 77);
    func->pushButton_setting->click();
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0x131), 0u); // feedback code 0 until one is picked
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0x132), 1u);
}

QTEST_MAIN(tst_IncompleteDatabase)
#endif

#include "tst_PosCorrectionFunc.moc"
