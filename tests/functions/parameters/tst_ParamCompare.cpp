// The parameter compare on a four-axis simulated drive in the whole application: the drive
// against a file (per axis and a single-axis file on chosen axes), two files, the factory
// values and the axes among themselves; headers, marks, "NULL", the only-different view, the
// refusals, the remembered folder, and writing either side back.
#include "functions/parameters/compare/ParamCompareFunc.h"
#include "functions/parameters/compare/ParamCompareWin.h"
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include <optional>

namespace {

// readCompare counts a cell as marked when its background equals this colour exactly, so a theme
// with another difference colour would leave every markedColumns empty.
const QColor kMarked(230, 216, 190); // the difference colour of the "Normal" theme

// What the compare window showed when it ran.
struct CompareShown
{
    QString title;
    QStringList headers;
    QStringList ids;           // top-level rows in order
    QStringList visibleIds;    // rows not hidden
    // Column numbers per row id, counted from 0. Columns 0 to 2 are index, name and unit, so the
    // first value column is 3. A row without a mark has no entry, which is why the size of this
    // map is the number of marked rows.
    QMap<QString, QList<int>> markedColumns;
    // The full row including its three leading columns; the cases use mid(3) or at(5) to reach the
    // values.
    QMap<QString, QStringList> texts;
    QString left;
    QString right;
    bool leftBox = false, rightBox = false, writeLeft = false, writeRight = false;
    QList<int> widths;
};

// Takes its snapshot from the model for texts and marks and from the view for row visibility and
// widths. It walks top-level rows alone, and a later change in the window does not reach the
// returned copy.
CompareShown readCompare(ParamCompareWin *w)
{
    CompareShown s;
    s.title = w->windowTitle();
    QAbstractItemModel *m = w->treeView->model();
    for (int c = 0; c < m->columnCount(); ++c)
        s.headers << m->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString id = m->index(r, 0).data().toString();
        s.ids << id;
        // The only-different view hides rows in the tree and leaves them in the model, so ids
        // still lists them while visibleIds does not.
        if (!w->treeView->isRowHidden(r, QModelIndex()))
            s.visibleIds << id;
        QStringList texts;
        for (int c = 0; c < m->columnCount(); ++c) {
            texts << m->index(r, c).data().toString();
            if (m->index(r, c).data(Qt::BackgroundRole).value<QColor>() == kMarked)
                s.markedColumns[id] << c;
        }
        s.texts.insert(id, texts);
    }
    s.left = w->textEdit_left_msg->toPlainText();
    s.right = w->textEdit_right_msg->toPlainText();
    // isHidden() tells whether the widget itself was hidden, whatever its parents do. isVisible()
    // would be false for all four widgets whenever the window is not on screen, as it may be when
    // the answerer reads it.
    s.leftBox = !w->groupBox_msg_left->isHidden();
    s.rightBox = !w->groupBox_msg_right->isHidden();
    s.writeLeft = !w->pushButton_write_left->isHidden();
    s.writeRight = !w->pushButton_write_right->isHidden();
    for (int c = 0; c < 3; ++c)
        s.widths << w->treeView->header()->sectionSize(c);
    return s;
}

// Builds a file in memory from register index to one value per axis: fileOf(2, {{0x100, {11,
// 12}}}) holds 11 for axis A and 12 for axis B. The map sorts the cells by index and cannot hold
// an index twice, so a case that needs a duplicate appends it to cellList. The length of a value
// list is not checked against `axes`.
JSON_PN_PARAM_FILE fileOf(int axes, const QMap<int, QList<int>> &cells)
{
    JSON_PN_PARAM_FILE f;
    f.saveTime = QStringLiteral("2024-01-02 03:04:05");
    f.info.valid = true;
    f.info.axisNum = axes;
    f.info.controllerName = QStringLiteral("FILE-CTRL");
    f.info.firmVersion = 0x4B150001;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        f.cellList.append(JSON_PN_CELL{it.key(), it.value()});
    return f;
}

} // namespace

// One application serves all cases, and init() puts back what they change. A case sets the replies
// (fileReplies, axisAnswer, inWindow), starts a compare, and then checks what the answerer
// collected in `shown` and `transfers`, the recorded dialogs and the drive's frame log. The
// compare calls run their modal windows through that answerer, so the replies must be in place
// before the call.
class tst_ParamCompare : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    // Shared by the whole run, so each case names its files differently.
    QTemporaryDir dir;
    // Made with the rig's application and deleted in cleanupTestCase, while that application is
    // still alive; the rig goes only with the test object.
    ParamCompareFunc *compare = nullptr;
    QList<CompareShown> shown;
    QList<TransferShown> transfers;
    // The axis dialog's answer: axes to leave checked, or none (cancel).
    std::optional<QList<int>> axisAnswer;
    // Runs inside the compare window before it is read (e.g. a write button).
    std::function<void(ParamCompareWin *)> inWindow;

    DialogAnswers &dialogs() { return *r.dialogs; }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Installed once for the run. answerTransfers takes the transfer dialogs itself and hands the
    // other modal windows to this lambda, which looks at axisAnswer and inWindow when a window
    // opens, so each case can change them without installing it again. An unknown window is
    // rejected.
    void answerEverything()
    {
        answerTransfers(dialogs(), &transfers, {}, [this](QDialog *d) {
            if (auto *axes = qobject_cast<AxisOperChooseDialog *>(d))
                return answerAxisChoice(axes, axisAnswer);
            if (auto *w = qobject_cast<ParamCompareWin *>(d)) {
                // A write button clicked here opens a transfer dialog inside the compare window's
                // own run; it comes back to this same answerer and lands in `transfers`. The
                // snapshot below is taken after the click has returned.
                if (inWindow)
                    inWindow(w);
                shown.append(readCompare(w));
            }
            return int(QDialog::Rejected);
        });
    }
    // The drive's parameters as the model holds them, keyed by index. With -1 each list carries a
    // value for every axis, which lets fileLackingARegister pass them on as a four-axis file. The
    // size of the map is also the register count behind the expected frame counts.
    QMap<int, QList<int>> driveCells() const
    {
        QMap<int, QList<int>> out;
        for (const JSON_PN_CELL &c : r.model()->getParamCells(-1))
            out.insert(c.index, c.valueList);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(r.start(4));
        // The monitor's own reads would mix with the compare's frames in the drive's log.
        QVERIFY(r.stopMonitor());
        QVERIFY(r.readAllPn());
        compare = new ParamCompareFunc(0, r.app());
        answerEverything();
    }
    void cleanupTestCase()
    {
        delete compare;
    }
    // Runs before every case and every data row. With the replies cleared, a case that gives none
    // gets a cancelled file choice and a cancelled axis choice.
    void init()
    {
        shown.clear();
        transfers.clear();
        dialogs().messages.clear();
        dialogs().files.clear();
        dialogs().fileReplies.clear();
        axisAnswer.reset();
        inWindow = nullptr;
        compare->window()->checkBox_dif_visable->setChecked(false);
        // The registers the cases change, back to their defaults on the drive and in the cells.
        for (int axis = 0; axis < 4; ++axis)
            for (uint index : {0x000u, 0x001u, 0x100u, 0x10Au})
                r.drive()->setValue(axis, RegArea_Pn, int(index), index == 0x100 ? 400 : 0);
        QVERIFY(r.readAllPn());
    }

    void window()
    {
        QCOMPARE(compare->window()->windowTitle(), QString::fromUtf8("参数对比窗口"));
        QVERIFY(!compare->window()->parent());
        QCOMPARE(compare->window()->size(), QSize(1158, 902));
        QVERIFY(compare->window()->pushButton_expand_all->isCheckable());
        QCOMPARE(compare->window()->treeView->indentation(), 10);
    }

    void axesAmongThemselves()
    {
        r.drive()->setValue(2, RegArea_Pn, 0x100, 777);
        // setValue changes the simulated drive alone; this read carries the 777 into the cells.
        QVERIFY(r.readAllPn());
        compare->compareAxisParam();
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        QCOMPARE(s.headers, (QStringList{"索引", "名称", "单位", "当前值_轴A", "当前值_轴B", "当前值_轴C", "当前值_轴D"}));
        // Axis C is axis 2, behind three leading columns: 3 + 2 = 5. The 400 of the other three
        // axes stays unmarked.
        QCOMPARE(s.markedColumns.value("Pn100"), QList<int>{5});
        QCOMPARE(s.markedColumns.size(), 1);
        QCOMPARE(s.texts.value("Pn100").at(5), QStringLiteral("777"));
        QVERIFY(!s.leftBox && !s.rightBox && !s.writeLeft && !s.writeRight);
        QCOMPARE(s.widths, (QList<int>{80, 180, 80}));
        // Read-only registers and the gap 0xE00-0xFFF are not compared.
        QVERIFY(!s.ids.contains("PnE00"));
        QCOMPARE(s.ids.size(), driveCells().size());
    }

    void factoryOnChosenAxes()
    {
        r.drive()->setValue(2, RegArea_Pn, 0x10A, 12);
        QVERIFY(r.readAllPn());
        axisAnswer = QList<int>{0, 2};
        compare->compareFactoryParam();
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        QCOMPARE(s.headers, (QStringList{"索引", "名称", "单位", "当前值_轴A", "当前值_轴C", "出厂值"}));
        // Axis B was not chosen and has no column, so axis C moves up to column 4. It holds 12
        // against the factory value 0; axis A agrees and is not marked.
        QCOMPARE(s.markedColumns.value("Pn10A"), QList<int>{4});
        QVERIFY(!s.leftBox && !s.rightBox && !s.writeLeft && s.writeRight);
        QCOMPARE(compare->compareData().refAxes, (QList<int>{0, 2}));

        // Writing the right side puts every default on every chosen axis.
        r.drive()->clearFrameLog();
        inWindow = [](ParamCompareWin *w) { w->pushButton_write_right->click(); };
        compare->compareFactoryParam();
        QCOMPARE(transfers.size(), 1);
        QVERIFY(transfers.first().indexOf(QString::fromUtf8("操作完成！")) >= 0);
        QCOMPARE(r.drive()->value(2, RegArea_Pn, 0x10A), 0u);
        // One frame per register and axis, for the two chosen axes. The log was cleared before the
        // second compare, so this also shows that building the compare reads nothing from the
        // drive.
        QCOMPARE(r.drive()->frameCount(), 2 * driveCells().size());
        QCOMPARE(r.cell(2, 0x10A)->getRegState(0), 4);
    }

    // init() left axisAnswer empty, so the axis dialog is rejected and no compare window may
    // follow.
    void factoryCancelled()
    {
        compare->compareFactoryParam();
        QVERIFY(shown.isEmpty());
    }

    void driveAgainstFile()
    {
        // The drive's own values saved, then one value of axis B changed on the drive.
        const QString file = path("drive.zkpnprm");
        // The file keeps 400 for Pn100 on axis B; the drive moves to 500 right after, which makes
        // this the single difference.
        QCOMPARE(r.model()->saveParamFile(file, -1), QString::fromUtf8("参数表文件保存成功!"));
        r.drive()->setValue(1, RegArea_Pn, 0x100, 500);
        QVERIFY(r.readAllPn());
        // Without a remembered folder the chooser has to fall back to its default one, which is
        // checked below.
        r.settings()->remove("ZKPNPRM_PATH");
        dialogs().fileReplies = QStringList{file};
        compare->window()->checkBox_dif_visable->setChecked(true);
        compare->loadUserParamFile();
        QCOMPARE(dialogs().files.size(), 1);
        QCOMPARE(dialogs().files.first().caption, QString::fromUtf8("选择Pn参数文件"));
        // The desktop when there is one, else a folder that is there.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY2(QFileInfo(dialogs().files.first().dir).isDir(), qPrintable(dialogs().files.first().dir));
        if (QFileInfo(desktop).isDir())
            QCOMPARE(dialogs().files.first().dir, desktop);
        QCOMPARE(dialogs().files.first().filter, QString::fromUtf8("ZEVOPn参数文件 (*.zkpnprm)"));
        QCOMPARE(r.settings()->value("ZKPNPRM_PATH").toString(), dir.path());
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        QCOMPARE(s.headers.mid(3, 4), (QStringList{"当前值_轴A", "文件值_轴A", "当前值_轴B", "文件值_轴B"}));
        QCOMPARE(s.headers.size(), 3 + 8);
        // Each axis has a pair of columns, current at 3 + 2 * axis and file at 4 + 2 * axis. Axis
        // B gives 5 and 6, and both halves of a differing pair are marked.
        QCOMPARE(s.markedColumns.value("Pn100"), (QList<int>{5, 6}));
        QCOMPARE(s.visibleIds, QStringList{"Pn100"});
        QCOMPARE(s.left, QString::fromUtf8("当前值"));
        QVERIFY(s.right.startsWith(QString::fromUtf8("文件保存时间 : ")));
        QVERIFY(s.right.contains(QString::fromUtf8("轴数        : 4\n")));
        QVERIFY(!s.leftBox && s.rightBox && !s.writeLeft && s.writeRight);

        // The folder of the last file is offered next time; unticking shows every row again.
        compare->window()->checkBox_dif_visable->setChecked(false);
        dialogs().fileReplies = QStringList{file};
        compare->loadUserParamFile();
        QCOMPARE(dialogs().files.at(1).dir, dir.path());
        QCOMPARE(shown.at(1).visibleIds.size(), shown.at(1).ids.size());
    }

    // A register the file lacks shows "NULL", is marked, and is not written by the right side.
    void fileLackingARegister()
    {
        // Starting from the drive's own values leaves two registers that differ: the removed Pn10A
        // and the changed Pn100.
        QMap<int, QList<int>> cells = driveCells();
        cells.remove(0x10A);
        cells[0x100] = {11, 12, 13, 14};
        QVERIFY(writeParamFile(path("lacking.zkpnprm"), fileOf(4, cells)));
        dialogs().fileReplies = QStringList{path("lacking.zkpnprm")};
        // Cleared before the load because the write happens inside it, while the compare window
        // runs.
        r.drive()->clearFrameLog();
        inWindow = [](ParamCompareWin *w) { w->pushButton_write_right->click(); };
        compare->loadUserParamFile();
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        QCOMPARE(s.texts.value("Pn10A").mid(3), (QStringList{"0", "NULL", "0", "NULL", "0", "NULL", "0", "NULL"}));
        QCOMPARE(s.markedColumns.value("Pn10A"), (QList<int>{3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(transfers.size(), 1);
        // One frame per register and axis; Pn10A is already out of `cells`, so it is not counted.
        QCOMPARE(r.drive()->frameCount(), 4 * (cells.size()));
        // The count alone would not show which registers were written, so every address in the log
        // is decoded back to axis, area and index.
        for (const SimRequest &req : r.drive()->frameLog())
            for (quint32 addr : req.busAddrs) {
                quint8 axis = 0;
                uint area = 0;
                int index = 0;
                QVERIFY(DecodeVirtualAddr(addr, axis, area, index));
                QVERIFY(index != 0x10A);
            }
        for (int axis = 0; axis < 4; ++axis)
            QCOMPARE(r.drive()->value(axis, RegArea_Pn, 0x100), quint32(axis + 11));
        QVERIFY(transfers.first().indexOf(QString::fromUtf8("操作完成！")) >= 0);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("two axes on four") << QByteArray("two") << QString::fromUtf8("错误")
                                          << QString::fromUtf8("单轴文件可导入任意轴数驱动器 多轴文件只能导入相同轴数驱动器\n") +
                                                 QString(36, QLatin1Char(' ')) + QString::fromUtf8("当前轴数：4   文件轴数：2");
        QTest::newRow("truncated") << QByteArray("truncated") << QString::fromUtf8("导入结果")
                                   << QString::fromUtf8("参数文件读取失败!");
        QTest::newRow("missing") << QByteArray("missing") << QString::fromUtf8("导入结果")
                                 << QString::fromUtf8("参数文件读取失败!");
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString file = path(QString::fromLatin1(kind) + ".zkpnprm");
        // Each row starts from the same readable two-axis file, which is then cut short or
        // removed, so the rows differ in that one respect.
        QVERIFY(writeParamFile(file, fileOf(2, {{0x100, {1, 2}}})));
        if (kind == "truncated")
            QVERIFY(QFile::resize(file, QFileInfo(file).size() - 3));
        if (kind == "missing")
            QVERIFY(QFile::remove(file));
        const QString folderBefore = r.settings()->value("ZKPNPRM_PATH").toString();
        // A copy, so that a refused load that emptied or replaced the compare's data would show in
        // the pair count.
        const S_PnCompareData before = compare->compareData();
        dialogs().fileReplies = QStringList{file};
        compare->loadUserParamFile();
        QVERIFY(shown.isEmpty());
        QCOMPARE(dialogs().shown(), QStringList{title + ": " + text});
        // The last compare's data stays.
        QCOMPARE(compare->compareData().pairMap.size(), before.pairMap.size());
        // The two-axis file can be read and is refused for its axis count, so the remembered
        // folder is checked for the two unreadable files alone.
        if (kind != "two")
            QCOMPARE(r.settings()->value("ZKPNPRM_PATH").toString(), folderBefore);
    }

    void noFileChosenSaysNothing()
    {
        compare->loadUserParamFile();
        compare->compareParamFiles();
        // One chooser from each call: once the first file is declined, the two-file compare does
        // not ask for the second.
        QCOMPARE(dialogs().files.size(), 2);
        QVERIFY(dialogs().messages.isEmpty());
        QVERIFY(shown.isEmpty());
    }

    void singleAxisFileOnChosenAxes()
    {
        QVERIFY(writeParamFile(path("one.zkpnprm"), fileOf(1, {{0x100, {400}}, {0x10A, {9}}})));
        dialogs().fileReplies = QStringList{path("one.zkpnprm")};
        compare->loadUserParamFile(); // axis dialog cancelled: nothing shown
        QVERIFY(shown.isEmpty());

        axisAnswer = QList<int>{1, 3};
        dialogs().fileReplies = QStringList{path("one.zkpnprm")};
        r.drive()->clearFrameLog();
        inWindow = [](ParamCompareWin *w) { w->pushButton_write_right->click(); };
        compare->loadUserParamFile();
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        // A single-axis file gets one shared column after the chosen axes: B at 3, D at 4, the
        // file at 5.
        QCOMPARE(s.headers, (QStringList{"索引", "名称", "单位", "当前值_轴B", "当前值_轴D", "文件值"}));
        QCOMPARE(s.texts.value("Pn10A").at(5), QStringLiteral("9"));
        // Both drive axes hold 0 against the file's 9. Here the drive's cells are marked and the
        // shared file column is not, unlike the pairs of a per-axis file.
        QCOMPARE(s.markedColumns.value("Pn10A"), (QList<int>{3, 4}));
        QVERIFY(!s.markedColumns.contains("Pn100"));
        QCOMPARE(s.texts.value("Pn000").at(5), QStringLiteral("NULL"));
        // Only the two registers the file holds are written, to axes B and D.
        QCOMPARE(r.drive()->frameCount(), 4);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x10A), 9u);
        QCOMPARE(r.drive()->value(3, RegArea_Pn, 0x10A), 9u);
        QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x10A), 0u);
    }

    void twoFiles()
    {
        // Either file may hold an index twice: the later cell wins.
        JSON_PN_PARAM_FILE a = fileOf(2, {{0x100, {11, 12}}, {0x10A, {3, 9}}, {0x000, {0, 0}}});
        // The first Pn10A cell of this file says 9 for axis B and this one 4. In the other file 4
        // is followed by 5. Were the earlier cell to win there, axis B would compare 4 with 4 and
        // no row would be left visible.
        a.cellList.append(JSON_PN_CELL{0x10A, {3, 4}});
        JSON_PN_PARAM_FILE b = fileOf(2, {{0x100, {11, 12}}, {0x10A, {3, 4}}, {0x000, {0, 0}}, {0x001, {1, 1}}});
        b.cellList.append(JSON_PN_CELL{0x10A, {3, 5}});
        QVERIFY(writeParamFile(path("a.zkpnprm"), a));
        QVERIFY(writeParamFile(path("b.zkpnprm"), b));
        dialogs().fileReplies = QStringList{path("a.zkpnprm"), path("b.zkpnprm")};
        compare->window()->checkBox_dif_visable->setChecked(true);
        r.drive()->clearFrameLog();
        inWindow = [](ParamCompareWin *w) { w->pushButton_write_left->click(); };
        compare->compareParamFiles();
        QCOMPARE(dialogs().files.at(0).caption, QString::fromUtf8("导入第一个对比文件"));
        QCOMPARE(dialogs().files.at(1).caption, QString::fromUtf8("导入第二个对比文件"));
        QCOMPARE(shown.size(), 1);
        const CompareShown &s = shown.first();
        QCOMPARE(s.headers, (QStringList{"索引", "名称", "单位", "左值_轴A", "右值_轴A", "左值_轴B", "右值_轴B"}));
        // Pn001 is in the second file alone and gets no row.
        QCOMPARE(s.ids, (QStringList{"Pn000", "Pn100", "Pn10A"}));
        QCOMPARE(s.visibleIds, QStringList{"Pn10A"});
        QCOMPARE(s.markedColumns.value("Pn10A"), (QList<int>{5, 6}));
        QCOMPARE(s.texts.value("Pn10A").mid(3), (QStringList{"3", "3", "4", "5"}));
        QVERIFY(s.leftBox && s.rightBox && s.writeLeft && s.writeRight);
        QVERIFY(s.left.contains("FILE-CTRL"));
        QVERIFY(s.left.endsWith(QString::fromUtf8("prm版本     : 0x0\n")));
        // The left side went to axes A and B of the drive.
        QCOMPARE(r.drive()->frameCount(), 6);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x10A), 4u);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x100), 12u);
        QVERIFY(transfers.first().indexOf(QString::fromUtf8("操作完成！")) >= 0);
    }

    // Both files are readable, so the refusal comes from comparing their axis counts, 2 against 1.
    // It gives a single message and opens no compare window.
    void twoFilesOfDifferentAxisCounts()
    {
        QVERIFY(writeParamFile(path("a2.zkpnprm"), fileOf(2, {{0x100, {1, 2}}})));
        QVERIFY(writeParamFile(path("a1.zkpnprm"), fileOf(1, {{0x100, {1}}})));
        dialogs().fileReplies = QStringList{path("a2.zkpnprm"), path("a1.zkpnprm")};
        compare->compareParamFiles();
        QVERIFY(shown.isEmpty());
        QCOMPARE(dialogs().shown(), QStringList{QString::fromUtf8("错误: 暂不支持不同轴数的文件之间的对比！")});
        QCOMPARE(dialogs().messages.first().icon, QMessageBox::Information);
    }
};

QTEST_MAIN(tst_ParamCompare)
#include "tst_ParamCompare.moc"
