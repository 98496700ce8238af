// The parameter table "参数编辑" in the whole application over a two-axis simulated drive:
// its window, reading the shown rows (all axes or one), the progress dialog, edits written and
// shown as written, the context menu, properties, factory values, files, groups and search.
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/PrmEditItem.h"
#include "device/model/RegisterRows.h"
#include "functions/parameters/compare/ParamCompareFunc.h"
#include "functions/parameters/compare/ParamCompareWin.h"
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "functions/parameters/dialogs/PnPrmOperatorWin.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "functions/parameters/table/ParamTableWin.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/ColourTrail.h"
#include "tests/support/FirstPaint.h"
#include "tests/support/ModelSpy.h"
#include "tests/support/SimHarness.h"
#include "tests/support/SimOperation.h"
#include "widgets/FilterWidget.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cerrno>

#include <optional>
#include <tuple>

// Drives one running application through its real buttons, menus and editors and judges each step
// by what reached the simulated drive, what the cells hold and what the rows show. A case narrows
// the table, empties the drive's frame log, triggers an action and then compares log, drive
// values, cell states and recorded dialogs. Dialogs are answered by handlers installed once at the
// start, which fill the lists the cases inspect. Application, drive and cells live through the
// whole run, so cases put back the drive values and settings they change. The metatype lets a
// message box button be a test data column.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

using Access = std::tuple<int, int, int>; // axis, area, index

// Flattens the frame log into one entry per register address, in the order sent, so comparing the
// result checks order and repeats as well as content. A request that carries three addresses gives
// three entries. Reads and writes look the same here; cases that care check the drive's value or
// the access's write flag.
QList<Access> accesses(const SimDrive &drive)
{
    QList<Access> out;
    for (const SimRequest &r : drive.frameLog())
        for (quint32 addr : r.busAddrs) {
            quint8 axis = 0;
            uint area = 0;
            int index = 0;
            // Addresses that do not decode to an axis, area and index are left out, so they never
            // show up in a comparison.
            if (DecodeVirtualAddr(addr, axis, area, index))
                out << Access{axis, int(area), index};
        }
    return out;
}

// A null button or one without a menu gives an empty list, so the comparison in the case fails
// with a readable message where a null menu would crash.
QStringList buttonTexts(const QToolButton *b)
{
    QStringList out;
    if (b && b->menu())
        for (QAction *a : b->menu()->actions())
            out << a->text();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, calls init() before each one and
// before each data row, and pairs a slot with the _data slot of the same name. Cell contents, tree
// expansion and the remembered button choices carry over from one case to the next.
class tst_ParamTable : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    QTemporaryDir dir;
    // Found by initTestCase() and not owned here. The accessors win(), view() and the context menu
    // helper go through it, so none of them may be used before the table has been opened.
    ParamTableFunc *table = nullptr;
    // Appended to by the dialog handler, one entry per progress dialog. Cases read first(), so a
    // case that starts a second transfer clears the list in between.
    QList<TransferShown> transfers;
    QList<QPair<QString, QString>> otherDialogs; // title, text of a browser in it
    // The axes to tick in the axis chooser. Left without a value, it stands for a user who chooses
    // no axis; init() resets it, so a case that needs axes sets it itself.
    std::optional<QList<int>> axisAnswer;

    DialogAnswers &dialogs() { return *r.dialogs; }
    ParamTableWin *win() const { return table->window(); }
    QTreeView *view() const { return win()->paramView; }
    PnPrmUserModel *rows() const { return r.model()->pnUserModel; }

    // Searches the top-level rows of the filtered model by the id text in column 0. A row hidden
    // by the search or a group is not found and gives an invalid index, so the filter must let the
    // register through first. The index belongs to the filter model; mapToSource() is needed to
    // follow the row in the source.
    QModelIndex rowOf(uint index) const
    {
        const QString id = RegisterRows::registerId(RegArea_Pn, index);
        for (int i = 0; i < rows()->rowCount(); ++i)
            if (rows()->index(i, 0).data().toString() == id)
                return rows()->index(i, 0);
        return {};
    }
    // Keeps the order in which the model lists its visible rows, which readShownRows() also takes
    // as the expected order of the frames.
    QList<uint> visibleIndexes() const
    {
        QList<uint> out;
        for (uint i : rows()->getVisibleIndexList())
            out << i;
        return out;
    }
    // The last two colours of a trail: a read ends fresh, then settled.
    static QStringList lastTwo(const ColourTrail &trail) { return trail.colours.mid(trail.colours.size() - 2); }
    // Lets traffic still under way finish for 100 ms and then empties the frame log, so that what
    // accesses() reports afterwards comes from the action under test. Call it after changing
    // filters and drive values and directly before the action.
    void settle()
    {
        QTest::qWait(100);
        r.drive()->clearFrameLog();
    }

    // Opens the context menu of a cell and chooses the entry `choose` (a history entry when
    // `fromHistory`); returns the texts of the visible entries and, in `history`, the history.
    QStringList contextMenu(const QModelIndex &index, const QString &choose, bool fromHistory = false,
                            QStringList *history = nullptr)
    {
        QStringList seen;
        bool opened = false;
        // The timer is armed before the menu opens because ShowContextMenu() has to block while
        // the menu is up: the code after the call already relies on what this lambda collected.
        // The lambda runs from the menu's own event loop and works the menu with keys.
        QTimer::singleShot(30, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            QMenu *sub = nullptr;
            for (QAction *a : menu->actions()) {
                // Hidden entries are skipped, which is how a case sees that "写EEPROM" is offered
                // with a pending edit and missing without one.
                if (a->isVisible())
                    seen << a->text();
                // The history is recognised by being the entry with a submenu, not by its text.
                if (a->menu())
                    sub = a->menu();
            }
            if (history && sub)
                for (QAction *a : sub->actions())
                    *history << a->text();
            if (fromHistory && sub) {
                QAction *entry = nullptr;
                for (QAction *a : sub->actions())
                    if (a->text() == choose)
                        entry = a;
                // Highlighting the entry and pressing Right opens the submenu as a user would, so
                // the submenu becomes the active popup that the next step looks for.
                menu->setActiveAction(sub->menuAction());
                QTest::keyClick(menu, Qt::Key_Right);
                // The submenu needs a turn of the event loop to pop up, hence a second timer. The
                // entry is captured by value because the outer lambda has returned by the time
                // this one runs.
                QTimer::singleShot(30, this, [entry] {
                    auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    if (!open || !entry)
                        return;
                    open->setActiveAction(entry);
                    QTest::keyClick(open, Qt::Key_Return);
                });
                // Leaves the menu open on purpose: the choice in the submenu closes it.
                return;
            }
            QAction *target = nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == choose && a->isVisible())
                    target = a;
            if (target) {
                menu->setActiveAction(target);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                // A text that matches no visible entry closes the menu, which ends the blocking
                // call. Cases use this to list the entries without choosing one.
                menu->close();
            }
        });
        table->ShowContextMenu(view()->visualRect(index).center());
        // Without a popup the result is empty. propertiesOfARegister() relies on this to tell a
        // cell that brings up the menu from one that does not.
        if (!opened)
            return {};
        return seen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(r.start(2));
        // Gives the simulated drive its operation behaviour before the table is opened, so it is
        // in place for every case that follows.
        r.drive()->addBehaviour(std::make_shared<SimOperation>(r.drive(), r.launcher->harness()->bus()));
        // The monitor's reads at link-up would mix with the table's in the frame log.
        QVERIFY(r.stopMonitor());
        // Shown, so that the log is laid out as the user sees it.
        answerTransfers(dialogs(), &transfers, [](QDialog *d) { d->show(); }, [this](QDialog *d) {
            // The axis chooser is answered from axisAnswer and returns early, so it is never
            // listed in otherDialogs.
            if (auto *axes = qobject_cast<AxisOperChooseDialog *>(d))
                return answerAxisChoice(axes, axisAnswer);
            // Any other dialog is noted by its title and, if it holds a text browser, that
            // browser's text, and is then rejected. So the properties and compare windows leave a
            // record without holding up the run.
            auto *browser = d->findChild<QTextBrowser *>();
            otherDialogs.append({d->windowTitle(), browser ? browser->toPlainText() : QString()});
            return int(QDialog::Rejected);
        });
        CDockWidgetCell *cell = r.plugin()->getFuncManager(0)->dockCells().value(FuncName_UserParam);
        QVERIFY(cell);
        // Opens the table through its dock action, as a user would. The same action hides it again
        // when triggered a second time, which hiddenRowsCatchUpWhenShown() uses.
        cell->action()->trigger();
        table = qobject_cast<ParamTableFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_UserParam));
        QVERIFY(table);
        QTRY_VERIFY(win()->isVisible());
        QTest::qWait(300);
    }

    // Gives each case and each data row empty dialog records, no prepared answers and a table with
    // neither search nor group, so rowOf() can find its rows. settle() comes last so that anything
    // the filter changes set off is out of the log. Drive values and cells are not reset here.
    void init()
    {
        transfers.clear();
        otherDialogs.clear();
        dialogs().messages.clear();
        dialogs().files.clear();
        dialogs().fileReplies.clear();
        dialogs().replies.clear();
        axisAnswer.reset();
        win()->filter->clear();
        rows()->clearGroupIndexList();
        settle();
    }

    void window()
    {
        QCOMPARE(table->info().name, QString::fromUtf8("参数编辑"));
        QCOMPARE(table->widget().data(), win());
        QCOMPARE(win()->toolBar->windowTitle(), QString::fromUtf8("参数操作"));
        QVERIFY(!win()->toolBar->isMovable());
        QCOMPARE(win()->foldButton->text(), QString::fromUtf8("全部展开/折叠"));
        QCOMPARE(win()->findLabel->text(), QString::fromUtf8(" 查找[标号/名称]:"));
        QCOMPARE(win()->filter->minimumWidth(), 120);
        QCOMPARE(win()->writeButton->text(), QString::fromUtf8("写入编辑值"));
        QCOMPARE(win()->readButton->text(), QString::fromUtf8("读取全部轴"));
        // The order of this menu matters to other cases, which pick entries by position: 0 is all
        // axes, 1 is axis A and 2 is axis B. The save menu is laid out the same way.
        QCOMPARE(buttonTexts(win()->readButton), (QStringList{"读取全部轴", "读取A轴", "读取B轴"}));
        QCOMPARE(buttonTexts(win()->saveButton), (QStringList{"保存全部轴", "保存A轴", "保存B轴"}));
        QCOMPARE(win()->defaultButton->text(), QString::fromUtf8("恢复出厂值"));
        QCOMPARE(win()->importButton->text(), QString::fromUtf8("导入参数文件"));
        QCOMPARE(buttonTexts(win()->compareButton), (QStringList{"对比 当前值-出厂值", "轴间对比", "文件对比"}));
        QCOMPARE(win()->compareButton->text(), QString::fromUtf8("对比 当前值-出厂值"));
        for (QToolButton *b : win()->iconButtons)
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(win()->iconButtons.size(), 6);
        QCOMPARE(win()->readButton->popupMode(), QToolButton::MenuButtonPopup);
        // Columns: the id wide enough for an expandable row's id, name, unit, two axes, four more.
        QHeaderView *h = view()->header();
        QCOMPARE(h->count(), 9);
        QCOMPARE(h->sectionSize(1), 300);
        QCOMPARE(h->sectionSize(2), 80);
        QCOMPARE(h->sectionSize(3), 200);
        QCOMPARE(h->sectionSize(4), 200);
        for (int c = 5; c < 9; ++c)
            QCOMPARE(h->sectionSize(c), 100);
        // The id column must hold the tree's indentation, the id text and 20 pixels of margin.
        // With the indentation of 10 checked below, that is the width of "Pn00A" plus 30.
        QVERIFY(h->sectionSize(0) >= view()->indentation() + view()->fontMetrics().horizontalAdvance("Pn00A") + 20);
        QVERIFY(!h->stretchLastSection());
        QCOMPARE(view()->editTriggers(), QAbstractItemView::DoubleClicked);
        QCOMPARE(view()->indentation(), 10);
        QCOMPARE(win()->groupView->indentation(), 10);
        QCOMPARE(win()->groupView->model(), r.model()->groupModel);
        QCOMPARE(view()->model(), rows());
        // The write dialog shows a model of its own, so its filter does not touch the rows of the
        // main table.
        QCOMPARE(table->writeDialog()->treeView()->model(), r.model()->importUserModel);
        // Sorted by id and open.
        QCOMPARE(rows()->sortColumn(), 0);
        // Pn000 is a register with sub-rows, so its expansion shows whether the tree was opened.
        // groupsAndFold() uses the same row.
        QVERIFY(view()->isExpanded(rowOf(0x000)));
    }

    // Only the rows that pass the group and search filters are read; an axis-common register
    // once, through axis A; one chosen axis reads that axis only.
    void readShownRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("action");  // index in the read menu
        QTest::newRow("all axes, Pn00") << "Pn00" << 0;
        QTest::newRow("axis B, Pn00") << "Pn00" << 2;
        QTest::newRow("all axes, axis-common Pn680") << "Pn680" << 0;
        QTest::newRow("axis B, axis-common Pn680") << "Pn680" << 2;
    }
    void readShownRows()
    {
        QFETCH(QString, search);
        QFETCH(int, action);
        win()->filter->setText(search);
        // Taken before the read, so the expectation comes from the filter alone and not from
        // anything the read might change.
        const QList<uint> shown = visibleIndexes();
        QVERIFY(!shown.isEmpty());
        // Guards the case itself: a search that narrowed nothing would let a read of the whole
        // table pass.
        QVERIFY(shown.size() < r.model()->pnModel->rowCount());
        settle();
        table->readActions().at(action)->trigger();
        QCOMPARE(transfers.size(), 1);
        // The action carries its axis as data; a negative number stands for all axes.
        const int axis = table->readActions().at(action)->data().toInt();
        QList<Access> expected;
        for (uint index : shown) {
            const bool common = r.cell(0, index)->regDef().AxisCommon();
            for (int a = 0; a < 2; ++a) {
                // For all axes, an ordinary register gives axis 0 and then axis 1, while an
                // axis-common one gives axis 0 alone. With axis 1 chosen, both kinds give one
                // access through axis 1, so the common Pn680 is then read through axis B.
                if (axis < 0 ? (a == 0 || !common) : a == axis)
                    expected << Access{a, RegArea_PnEEPROM, int(index)};
            }
        }
        QCOMPARE(accesses(*r.drive()), expected);
        QCOMPARE(transfers.first().title, QString::fromUtf8("寄存器读取进度"));
        // The progress counts single registers, not frames, so it ends at the number of expected
        // accesses even when several addresses share a request.
        QCOMPARE(transfers.first().progress, expected.size());
        QCOMPARE(transfers.first().colourOf(QString::fromUtf8("操作完成！")), QColor(Qt::green));
        QVERIFY2(transfers.first().unreadable.isEmpty(), qPrintable(transfers.first().unreadable.join("; ")));
        // A log longer than the dialog ends scrolled to its verdict.
        if (expected.size() > 20)
            QVERIFY(transfers.first().scrollRange > 0);
        QVERIFY(transfers.first().scrolledToEnd);
        // The read button keeps the last read; a plain click reads that again.
        QCOMPARE(win()->readButton->text(), table->readActions().at(action)->text());
        transfers.clear();
        settle();
        win()->readButton->click();
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(accesses(*r.drive()), expected);
        // Makes "读取全部轴" the button's remembered read again, so the next row does not start from
        // this row's choice.
        table->readActions().first()->trigger();
    }

    void failureListedInRed()
    {
        // Exceptions and values are set on the drive under RegArea_Pn, although the table's frames
        // address RegArea_PnEEPROM; both reach the same register. Only axis B's Pn001 is refused,
        // so its neighbours and axis A show that one failure does not spoil the rest.
        r.drive()->setAxisException(1, RegArea_Pn, 0x001, 2);
        // The syntax does not re-filter by itself; the text then does.
        win()->filter->setPatternSyntax(QRegExp::RegExp2);
        win()->filter->setText(QStringLiteral("Pn00[0-2]"));
        QCOMPARE(visibleIndexes(), (QList<uint>{0x000, 0x001, 0x002}));
        // The failure colour lasts only a while before it settles: recorded, not sampled.
        ColourTrail failed(rows()->mapToSource(rowOf(0x001).siblingAtColumn(4)));
        table->readActions().first()->trigger();
        // The exception and the search syntax are put back before the checks, because a failing
        // check leaves the function at once and would hand a refusing drive to the next case.
        // init() clears the search text but not the syntax.
        r.drive()->setAxisException(1, RegArea_Pn, 0x001, 0);
        win()->filter->setPatternSyntax(QRegExp::FixedString);
        QCOMPARE(transfers.size(), 1);
        const TransferShown &s = transfers.first();
        QCOMPARE(s.colourOf(QString::fromUtf8("存在操作失败寄存器！")), QColor(Qt::red));
        QCOMPARE(s.colourOf(QStringLiteral("Axis_B Pn0001")), QColor(Qt::red));
        QCOMPARE(s.indexOf(QString::fromUtf8("操作完成！")), -1);
        // Slot 0 of a cell belongs to the drive's value: its state is 3 after the refused read on
        // axis B and 2 after the answered one on axis A, though both were in the same transfer.
        QCOMPARE(r.cell(1, 0x001)->getRegState(0), 3);
        QCOMPARE(r.cell(0, 0x001)->getRegState(0), 2);
        // The failed cell's column shows the failure colour, then its settled form.
        QTRY_COMPARE_WITH_TIMEOUT(lastTwo(failed), (QStringList{"#ffc3c3", "#dca8a8"}), 20000);
        QCOMPARE(rowOf(0x001).siblingAtColumn(4).data(Qt::BackgroundRole).value<QColor>(), QColor("#DCA8A8"));
    }

    // An edit through the view is pending until "写入编辑值" writes it, filtered or not.
    void editWrittenAndShownAsWritten()
    {
        // Columns 3 and 4 hold axes A and B, so this is axis A's value of Pn00A. The text "0012"
        // typed below is taken as hexadecimal and arrives at the drive as 0x12.
        const QModelIndex word = rowOf(0x00A).siblingAtColumn(3);
        view()->setCurrentIndex(word);
        view()->edit(word);
        auto *edit = view()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setText(QStringLiteral("0012"));
        QTest::keyClick(edit, Qt::Key_Enter);
        RegisterCell *cell = r.cell(0, 0x00A);
        // The view commits the editor from a queued call.
        QTRY_COMPARE(cell->getLastChangedMode(), 1);
        // Slot 1 holds the user's edit, and state 6 marks it as pending. The last changed mode
        // tells which slot is current: 1 while the edit waits, 0 once the write has gone through.
        QCOMPARE(cell->getRegState(1), 6);
        QCOMPARE(word.data(Qt::BackgroundRole).value<QColor>(), QColor("#CAC7F0"));
        // The written cell shows the fresh colour, then settles; recorded on the source row, which
        // stays while the search hides it, so a slow run still sees both.
        ColourTrail written(rows()->mapToSource(word));
        // Hidden by the search, still written.
        win()->filter->setText(QStringLiteral("Pn100"));
        // Called after the search has changed and right before the write, so the log holds the
        // write and nothing else.
        settle();
        win()->writeAction->trigger();
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(transfers.first().title, QString::fromUtf8("寄存器写入进度"));
        // One access in all: the word was known from an earlier read, so the write neither reads
        // it first nor reads it back.
        QCOMPARE(accesses(*r.drive()), QList<Access>{Access(0, RegArea_PnEEPROM, 0x00A)});
        QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x00A), 0x12u);
        QCOMPARE(cell->getRegValue(0), 0x12u);
        QCOMPARE(cell->getRegState(0), 4);
        QCOMPARE(cell->getLastChangedMode(), 0);
        win()->filter->clear();
        QTRY_COMPARE_WITH_TIMEOUT(lastTwo(written), (QStringList{"#c8ffce", "#b6dcbd"}), 20000);
        // The row is looked up again because hiding and showing it changed the filter model, and a
        // plain model index must not be kept across that.
        QCOMPARE(rowOf(0x00A).siblingAtColumn(3).data(Qt::BackgroundRole).value<QColor>(), QColor("#B6DCBD"));
        QCOMPARE(rowOf(0x00A).siblingAtColumn(3).data().toString(), QStringLiteral("0012"));
        // Nothing pending: nothing to write, no dialog.
        transfers.clear();
        win()->writeAction->trigger();
        QVERIFY(transfers.isEmpty());
        r.drive()->setValue(0, RegArea_Pn, 0x00A, 0);
    }

    // A field edited in a register's sub-row goes over the drive's word as it is when written:
    // a register never read is read first, and while the drive refuses that read the write is
    // refused naming the field, nothing sent; a read landing after the edit changes the other
    // fields of the word sent, not the edited one.
    void fieldEditGoesOverTheDrivesWord()
    {
        RegisterCell *cell = r.cell(1, 0x000);
        cell->setRegState(0, 0); // never read
        // Bits 4 to 7 start at 0 while bits 0 and 12 are set, so a write that lost the other
        // fields would show in the result.
        r.drive()->setValue(1, RegArea_Pn, 0x000, 0x1001);
        view()->expand(rowOf(0x000));
        const QModelIndex field = rows()->index(1, 4, rowOf(0x000)); // bits 4-7, axis B
        // Picks an entry of the field's combo box and then emits the delegate's own commit and
        // close signals, so the edit is in the cell when the lambda returns and no popup has to be
        // worked.
        auto editField = [&](int item) {
            view()->setCurrentIndex(field);
            view()->edit(field);
            auto *list = view()->findChild<QComboBox *>();
            QVERIFY(list);
            list->hidePopup();
            list->setCurrentIndex(item);
            emit view()->itemDelegate()->commitData(list);
            emit view()->itemDelegate()->closeEditor(list);
        };
        editField(1);
        QCOMPARE(cell->getLastChangedMode(), 1);
        // The field's value is taken from the edited word and not assumed to equal the list
        // position.
        const quint32 chosen = (cell->getRegValue(1) >> 4) & 0xF;

        r.drive()->setAxisException(1, RegArea_Pn, 0x000, 2);
        settle();
        win()->writeAction->trigger();
        // The refusal lasts just for this one attempt; it is lifted before the checks so that a
        // failing one cannot leave it behind.
        r.drive()->setAxisException(1, RegArea_Pn, 0x000, 0);
        QVERIFY(transfers.isEmpty());
        const QStringList shown = dialogs().shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("错误: 以下参数未从驱动器读取，未写入：\n轴B Pn000.")),
                 qPrintable(shown.first()));
        // Reads are allowed here, since the refused read is itself an attempt on the drive; a
        // write of any kind would be wrong.
        for (const SimAccess &a : r.drive()->accessesSince(0))
            QVERIFY(!a.write);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x000), 0x1001u);

        // Answered: the field over the drive's word.
        dialogs().messages.clear();
        settle();
        win()->writeAction->trigger();
        QCOMPARE(transfers.size(), 1);
        QVERIFY2(transfers.first().lines.contains(QStringLiteral("操作完成！")), qPrintable(transfers.first().lines.join('|')));
        // Clears bits 4 to 7 of the drive's word and puts in the chosen value. A chosen value of 1
        // turns 0x1001 into 0x1011, with bits 0 and 12 kept.
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x000), (0x1001u & ~0xF0u) | (chosen << 4));

        // Edited again, then the drive's other fields change and a read lands before the write.
        editField(0);
        const quint32 again = (cell->getRegValue(1) >> 4) & 0xF;
        // The second edit must differ from the first, or the last check could not tell a new write
        // from the old value.
        QVERIFY(again != chosen);
        // The new word clears bit 12 and sets bit 8. A write built on the word as it stood at the
        // time of the edit would bring bit 12 back and lose bit 8, which the final comparison
        // would catch.
        r.drive()->setValue(1, RegArea_Pn, 0x000, 0x0101);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        // Still the user's edit, shown as such.
        QTRY_COMPARE(rowOf(0x000).siblingAtColumn(4).data(Qt::BackgroundRole).value<QColor>(), QColor("#CAC7F0"));
        transfers.clear();
        settle();
        win()->writeAction->trigger();
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x000), (0x0101u & ~0xF0u) | (again << 4));
        r.drive()->setValue(1, RegArea_Pn, 0x000, 0);
    }

    // Follows one cell through the menu: history, an old value taken as an edit, writing it,
    // dropping an edit, and a single read. Each step starts from the state the one before left, so
    // their order matters.
    void contextMenuOfAnAxisColumn()
    {
        RegisterCell *cell = r.cell(1, 0x10A);
        const QModelIndex index = rowOf(0x10A).siblingAtColumn(4);
        // Two reads of different values make two history entries.
        r.drive()->setValue(1, RegArea_Pn, 0x10A, 5);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        r.drive()->setValue(1, RegArea_Pn, 0x10A, 6);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        QTest::qWait(50);

        QStringList history;
        QStringList entries = contextMenu(index, QString(), false, &history);
        QCOMPARE(entries, (QStringList{"读EEPROM", "取消编辑", "历史数值"}));
        // The newest value comes first. Earlier cases may have left older entries behind, so just
        // the first two are compared.
        QVERIFY(history.size() >= 2);
        QCOMPARE(history.mid(0, 2), (QStringList{"6", "5"}));

        // An old value becomes the pending edit; "写EEPROM" shows, and writes that one cell.
        contextMenu(index, QStringLiteral("5"), true);
        QCOMPARE(cell->getLastChangedMode(), 1);
        QCOMPARE(cell->getRegState(1), 6);
        QCOMPARE(cell->getRegValue(1), 5u);
        QCOMPARE(index.data().toString(), QStringLiteral("5"));
        entries = contextMenu(index, QString());
        QCOMPARE(entries, (QStringList{"读EEPROM", "写EEPROM", "取消编辑", "历史数值"}));
        settle();
        contextMenu(index, QStringLiteral("写EEPROM"));
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(accesses(*r.drive()), QList<Access>{Access(1, RegArea_PnEEPROM, 0x10A)});
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x10A), 5u);

        // "取消编辑" drops a pending edit; the entry hides again.
        cell->setRegValue(1, QStringLiteral("9"));
        cell->setRegState(1, 6);
        contextMenu(index, QStringLiteral("取消编辑"));
        QCOMPARE(cell->getLastChangedMode(), 0);
        QCOMPARE(contextMenu(index, QString()), (QStringList{"读EEPROM", "取消编辑", "历史数值"}));

        // "读EEPROM" sends the read and returns; the answer lands in the cell.
        r.drive()->setValue(1, RegArea_Pn, 0x10A, 7);
        settle();
        // The write above left its progress dialog in the list; it is cleared so that the check
        // below shows that a single read opens none.
        transfers.clear();
        contextMenu(index, QStringLiteral("读EEPROM"));
        // Waited for, because the menu entry returns before the drive has answered.
        QTRY_COMPARE(cell->getRegValue(0), 7u);
        QCOMPARE(accesses(*r.drive()), QList<Access>{Access(1, RegArea_PnEEPROM, 0x10A)});
        QVERIFY(transfers.isEmpty());
        r.drive()->setValue(1, RegArea_Pn, 0x10A, 0);
    }

    void propertiesOfARegister_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        // The three descriptive columns open the properties. The axis columns bring up the context
        // menu instead and have their own case.
        QTest::newRow("id") << 0 << true;
        QTest::newRow("name") << 1 << true;
        QTest::newRow("unit") << 2 << true;
        QTest::newRow("factory value") << 5 << false;
        QTest::newRow("effect") << 8 << false;
    }
    void propertiesOfARegister()
    {
        QFETCH(int, column);
        QFETCH(bool, opens);
        const QModelIndex index = rowOf(0x304).siblingAtColumn(column);
        // An empty result means that no menu came up; whether a dialog did is then read from
        // otherDialogs.
        QVERIFY(contextMenu(index, QString()).isEmpty());
        if (!opens) {
            QVERIFY(otherDialogs.isEmpty());
            return;
        }
        QCOMPARE(otherDialogs.size(), 1);
        QCOMPARE(otherDialogs.first().first, QString::fromUtf8("参数属性"));
        const QStringList lines = otherDialogs.first().second.split('\n');
        const S_RegDef def = r.cell(0, 0x304)->regDef();
        // The lines are checked by position, so adding or moving a property means changing the
        // numbers below.
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines.at(0), QString::fromUtf8("索引：0x304 "));
        QCOMPARE(lines.at(1), QString::fromUtf8("名称：%1 ").arg(def.Names.getName()));
        QCOMPARE(lines.at(3), QString::fromUtf8("用户等级：%1 ").arg(def.AccessLevel_ECAT));
        QCOMPARE(lines.at(10), QString::fromUtf8("数据长度：4 "));
        QCOMPARE(lines.at(12), QString::fromUtf8("下限：0x0 "));
        // The limits are shown in hexadecimal: 0x2710 is 10000.
        QCOMPARE(lines.at(13), QString::fromUtf8("上限：0x2710 "));
    }

    // Each row gives the answers of the user, the axis whose operation fails (-1 for none), the
    // message boxes expected in order, and whether axis A's Pn100 ends at its factory value.
    void factoryValues_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("failingAxis");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("restored");
        QTest::newRow("both axes") << true << QMessageBox::Ok << -1
                                   << QStringList{"执行确认: 执行前将会停止正在运行的任务，是否理解执行",
                                                  "结果: 用户参数初始化执行完毕!"}
                                   << true;
        // The error on axis B does not undo axis A, so Pn100, which is looked at on axis A, is
        // still restored.
        QTest::newRow("second axis fails") << true << QMessageBox::Ok << 1
                                           << QStringList{"执行确认: 执行前将会停止正在运行的任务，是否理解执行",
                                                          "结果: 用户参数初始化执行错误!"}
                                           << true;
        QTest::newRow("declined") << true << QMessageBox::Cancel << -1
                                  << QStringList{"执行确认: 执行前将会停止正在运行的任务，是否理解执行"} << false;
        // With no axis chosen not even the confirmation appears, which shows that the axes are
        // asked for first.
        QTest::newRow("no axis chosen") << false << QMessageBox::Ok << -1 << QStringList{} << false;
    }
    void factoryValues()
    {
        QFETCH(bool, choose);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, failingAxis);
        QFETCH(QStringList, boxes);
        QFETCH(bool, restored);
        // 500 differs from the factory value of 400, so the check below can tell a restored
        // register from an untouched one.
        r.drive()->setValue(0, RegArea_Pn, 0x100, 500);
        if (choose)
            axisAnswer = QList<int>{0, 1};
        dialogs().replies = {answer};
        if (failingAxis >= 0)
            r.drive()->setAxisException(failingAxis, RegArea_Op, 0, 2);
        win()->defaultAction->trigger();
        if (failingAxis >= 0)
            r.drive()->setAxisException(failingAxis, RegArea_Op, 0, 0);
        QCOMPARE(dialogs().shown(), boxes);
        QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x100), restored ? 400u : 500u);
        // Backing out at either question must send nothing at all, not merely leave this one
        // register alone. The log was emptied by init().
        if (!restored)
            QCOMPARE(r.drive()->frameCount(), 0);
        r.drive()->setValue(0, RegArea_Pn, 0x100, 400);
    }

    void saveFiles()
    {
        // Without a remembered folder the first request has to find a starting folder by itself;
        // the later steps then use the one that this save stores.
        r.settings()->remove("ZKPNPRM_PATH");
        const QString all = dir.filePath("PnFile_AB.zkpnprm");
        dialogs().fileReplies = QStringList{all};
        table->saveActions().first()->trigger();
        QCOMPARE(dialogs().files.size(), 1);
        const ZKapi::Dialogs::FileRequest &request = dialogs().files.first();
        QCOMPARE(request.kind, ZKapi::Dialogs::FileKind::Save);
        QCOMPARE(request.caption, QString::fromUtf8("导出Pn参数文件"));
        // No folder remembered: the desktop when there is one, else a folder that is there.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // The proposed name ends in the letters of the saved axes: "PnFile_AB" for both and
        // "PnFile_B" for axis B alone.
        QCOMPARE(QFileInfo(request.dir).fileName(), QStringLiteral("PnFile_AB"));
        QVERIFY2(QFileInfo(QFileInfo(request.dir).path()).isDir(), qPrintable(request.dir));
        if (QFileInfo(desktop).isDir())
            QCOMPARE(request.dir, desktop + "/PnFile_AB");
        QCOMPARE(request.filter, QString::fromUtf8("ZEVOPn参数文件 (*.zkpnprm)"));
        QCOMPARE(dialogs().shown(), QStringList{"导出结果: 参数表文件保存成功!"});
        QCOMPARE(r.settings()->value("ZKPNPRM_PATH").toString(), dir.path());
        JSON_PN_PARAM_FILE file;
        // The reader returns an error text, so an empty one means that the file just written can
        // be read back.
        QVERIFY(DeviceModel::readParamFile(all, file).isEmpty());
        QCOMPARE(file.getAxisNum(), 2);

        // Axis B alone, from the remembered folder; the save button keeps that choice.
        dialogs().files.clear();
        dialogs().fileReplies = QStringList{dir.filePath("b.zkpnprm")};
        table->saveActions().at(2)->trigger();
        QCOMPARE(dialogs().files.first().dir, dir.path() + "/PnFile_B");
        QCOMPARE(win()->saveButton->text(), QString::fromUtf8("保存B轴"));
        QVERIFY(DeviceModel::readParamFile(dir.filePath("b.zkpnprm"), file).isEmpty());
        QCOMPARE(file.getAxisNum(), 1);

        // A folder that cannot be written: the failure shows, the folder is still remembered.
        dialogs().messages.clear();
        // No folder can be made under /proc, so the save fails for any user, with the system's
        // text for ENOENT in the message.
        dialogs().fileReplies = QStringList{QStringLiteral("/proc/zk-no-such-folder/x.zkpnprm")};
        table->saveActions().first()->trigger();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("导出结果: 参数表文件保存失败!（%1）").arg(qt_error_string(ENOENT))});
        QCOMPARE(r.settings()->value("ZKPNPRM_PATH").toString(), QStringLiteral("/proc/zk-no-such-folder"));

        // A cancelled dialog does nothing.
        dialogs().messages.clear();
        // The prepared file answers are used up by now, so this dialog ends without a file.
        table->saveActions().first()->trigger();
        QVERIFY(dialogs().messages.isEmpty());
        // Replaces the unusable folder remembered from the failed save, so the file dialogs of
        // later cases start from one that exists.
        r.settings()->setValue("ZKPNPRM_PATH", dir.path());
    }

    void groupsAndFold()
    {
        const int allShown = visibleIndexes().size();
        QAbstractItemModel *groups = win()->groupView->model();
        const QModelIndex all = groups->index(0, 0);
        QCOMPARE(all.data().toString(), QString::fromUtf8("全部参数"));
        const QModelIndex first = groups->index(0, 0, all);
        // The group item carries its number under the user role, and that number is the key into
        // the map of register indexes.
        const int id = first.data(Qt::UserRole).toInt();
        QTest::mouseClick(win()->groupView->viewport(), Qt::LeftButton, {},
                          win()->groupView->visualRect(first).center());
        QList<uint> expected;
        for (int i : r.model()->groupIndexMap.value(id))
            expected << uint(i);
        // Compares the order too, so the group's list and the shown rows must run the same way.
        QCOMPARE(visibleIndexes(), expected);
        QTest::mouseClick(win()->groupView->viewport(), Qt::LeftButton, {}, win()->groupView->visualRect(all).center());
        QCOMPARE(visibleIndexes().size(), allShown);
        // Shows that the group click really narrowed the table; a group with every register would
        // make the checks above empty.
        QVERIFY(expected.size() < allShown);

        // Folding collapses the tree; a group click keeps it folded; unfolding opens it again.
        QVERIFY(win()->expanded);
        win()->foldAction->trigger();
        QVERIFY(!win()->expanded);
        QVERIFY(!view()->isExpanded(rowOf(0x000)));
        QTest::mouseClick(win()->groupView->viewport(), Qt::LeftButton, {}, win()->groupView->visualRect(all).center());
        QVERIFY(!view()->isExpanded(rowOf(0x000)));
        // Leaves the tree open as the case found it, since the expansion is not reset by init().
        win()->foldAction->trigger();
        QVERIFY(view()->isExpanded(rowOf(0x000)));
    }

    void searchByIdOrName()
    {
        win()->filter->setText(QStringLiteral("Pn10A"));
        QCOMPARE(visibleIndexes(), QList<uint>{0x10A});
        const QString name = r.cell(0, 0x304)->regDef().Names.getName();
        win()->filter->setText(name);
        // Several registers may share a name or part of one, so the search has to include this
        // register but may show others.
        QVERIFY(visibleIndexes().contains(0x304));
    }

    void compareActions()
    {
        win()->compareAxesAction->trigger();
        QCOMPARE(win()->compareButton->text(), QString::fromUtf8("轴间对比"));
        QCOMPARE(otherDialogs.size(), 1);
        QCOMPARE(otherDialogs.first().first, QString::fromUtf8("参数对比窗口"));
        QCOMPARE(table->compare()->model()->columnCount(), 5);
        // A plain click repeats the compare last chosen from the menu, so a second window of the
        // same kind is recorded.
        win()->compareButton->click(); // the last compare again
        QCOMPARE(otherDialogs.size(), 2);
        // The import goes to the drive-against-file compare.
        win()->importAction->trigger();
        QCOMPARE(dialogs().files.size(), 1);
        QCOMPARE(dialogs().files.first().caption, QString::fromUtf8("选择Pn参数文件"));
        // Sets the button's remembered compare back to the one it starts with.
        win()->compareFactoryAction->trigger();
    }

    // The write dialog's check box and write button act on the import tree.
    void importedValuesWritten()
    {
        PnPrmOperatorWin *w = table->writeDialog();
        w->onlyDifferentBox()->setChecked(true);
        QVERIFY(r.model()->importUserModel->isOnlyDifferent());
        w->onlyDifferentBox()->setChecked(false);
        QVERIFY(!r.model()->importUserModel->isOnlyDifferent());
        PrmEditItem *item = r.model()->editItemMap.value(0x10A);
        QVERIFY(item);
        // Gives axis B of this one register an imported value; the write must then send that cell
        // and no other.
        item->setImportValue(1, 33);
        settle();
        w->writeEepromButton()->click();
        // Cleared before the checks, so a failing one does not leave an imported value in the
        // shared model.
        item->clearImport();
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(accesses(*r.drive()), QList<Access>{Access(1, RegArea_PnEEPROM, 0x10A)});
        QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x10A), 33u);
        r.drive()->setValue(1, RegArea_Pn, 0x10A, 0);
    }

    // A table nobody sees follows no register: a value read meanwhile changes no row's text,
    // and reaches its row when the window shows again, before the view first paints.
    void hiddenRowsCatchUpWhenShown()
    {
        CDockWidgetCell *dock = r.plugin()->getFuncManager(0)->dockCells().value(FuncName_UserParam);
        QVERIFY(dock && dock->action()->isChecked());
        QVERIFY(r.model()->treeShown(rows()));
        // A persistent index stays on its row while the window is hidden and shown, where a plain
        // one could go stale.
        const QPersistentModelIndex row = rowOf(0x10A).siblingAtColumn(4); // axis B
        QVERIFY(row.isValid());
        RegisterCell *cell = r.cell(1, 0x10A);
        const quint32 old = r.drive()->value(1, RegArea_Pn, 0x10A);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        QTRY_COMPARE(row.data().toString(), cell->getRegText(0));
        const QString before = row.data().toString();

        dock->action()->trigger();
        QTRY_VERIFY(!view()->isVisible());
        QVERIFY(!r.model()->treeShown(rows()));
        // Watches the source model, so a change is noticed even if the hidden view or the filter
        // model would not pass it on.
        QSignalSpy changed(r.model()->pnModel, &QAbstractItemModel::dataChanged);
        r.drive()->setValue(1, RegArea_Pn, 0x10A, old + 7);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        // The cell itself must have taken the new value; otherwise an unchanged row below would
        // prove nothing.
        QCOMPARE(cell->getRegValue(0), old + 7);
        QVERIFY(cell->getRegText(0) != before);
        // Delivers what is queued before counting, so that a count of zero means no update was
        // made and not that one was still waiting.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(displayChanges(changed), 0);
        QCOMPARE(row.data().toString(), before);

        // Reads the row's text at the view's first paint. A row that painted the old text and was
        // corrected afterwards would pass a later look, but not this one.
        FirstPaint shown(view()->viewport(), [&row] { return row.data().toString(); });
        dock->action()->trigger();
        QTRY_VERIFY(shown.painted());
        QCOMPARE(shown.seen(), cell->getRegText(0));
        QVERIFY(r.model()->treeShown(rows()));
        // Followed again while shown.
        r.drive()->setValue(1, RegArea_Pn, 0x10A, old);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell}, true, CommuIF::DFPriority_Normal, 5000));
        QTRY_COMPARE(row.data().toString(), before);
    }

    // Storing the theme is not enough by itself: applyOption() is what makes the table take it up.
    // Going back to the first theme must give exactly the colour it had before.
    void themeChangeRecolours()
    {
        const QModelIndex unread = rowOf(0x000).siblingAtColumn(0);
        const QColor before = unread.data(Qt::BackgroundRole).value<QColor>();
        r.settings()->setValue("App/Qss", "Dark");
        table->applyOption(QStringLiteral("option/app"));
        QVERIFY(unread.data(Qt::BackgroundRole).value<QColor>() != before);
        r.settings()->setValue("App/Qss", "Normal");
        table->applyOption(QStringLiteral("option/app"));
        QCOMPARE(unread.data(Qt::BackgroundRole).value<QColor>(), before);
    }
};

// Builds a QApplication, which the widgets need, and runs the class. The moc output is included
// below it because a class with Q_OBJECT declared in a source file needs its meta-object code in
// the same unit.
QTEST_MAIN(tst_ParamTable)
#include "tst_ParamTable.moc"
