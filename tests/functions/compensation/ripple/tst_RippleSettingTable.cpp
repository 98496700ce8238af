// The ripple compensation table of one axis against the simulated drive of the whole
// application: the read, the range check of every cell change, the import of the detected
// peaks and the write with the drive's store sequence, refusals and failures included.
#include "functions/compensation/ripple/RippleSettingTable.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/SimRipple.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
// The gain, followed by 18 table words, three to a row: row r, column c is at kGainPn + 1 + 3r +
// c, so the last cell is 18 words further on.
constexpr int kGainPn = 0xFA0;

} // namespace

// The tests share one drive, one table and one gain field. init() clears only the recorded boxes
// and the drive's exceptions; cells, gain text and register values carry over, so each test sets
// those it depends on.
class tst_RippleSettingTable : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    // Owns the widgets created with it as parent. It is declared after r and so is destroyed
    // first, while the rig still exists.
    QWidget window;
    QLineEdit *gain = nullptr;
    QTableWidget *setting = nullptr;
    QTableWidget *detect = nullptr;
    RippleSettingTable *table = nullptr;

    // Index and value are both in hex, so a gain of 80 reads "b6=50". Writes the drive refused are
    // listed as well, which the failing sequences rely on.
    QStringList opWrites(int from) const
    {
        QStringList out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && a.axis == kAxis && a.area == RegArea_Op)
                out << QStringLiteral("%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16);
        return out;
    }
    QStringList shownSince(int from) const { return r.dialogs->shown().mid(from); }
    // Each changed cell goes through the range check and may raise a box, so callers clear the
    // messages afterwards when they count boxes.
    void fill(const QList<QStringList> &rows)
    {
        for (int row = 0; row < rows.size(); ++row)
            for (int c = 0; c < 3; ++c)
                table->item(row, c)->setData(Qt::DisplayRole, rows.at(row).value(c));
    }
    // Rows run from 1/0/0 to 6/50/25, inside the limits of every column, so a test can spoil a
    // single cell and know the cause of what follows.
    void fillValid()
    {
        QList<QStringList> rows;
        for (int row = 0; row < 6; ++row)
            rows << QStringList{QString::number(row + 1), QString::number(10 * row), QString::number(5 * row)};
        fill(rows);
    }

private slots:
    void initTestCase();
    void init();
    void readFillsTheTable();
    void readFailure();
    void readReportsOnceForAllCells();
    void silentReadKeepsTheUsersChanges();
    void rangeCheck_data();
    void rangeCheck();
    void importCopiesEveryCell();
    void writeRefused_data();
    void writeRefused();
    void writeStoresTheTable();
    void failingWriteStopsTheSequence_data();
    void failingWriteStopsTheSequence();
};

void tst_RippleSettingTable::initTestCase()
{
    QVERIFY(r.start(2));
    // writeRefused compares the bare frame count, so no other traffic may run beside the tests.
    QVERIFY(r.stopMonitor());
    gain = new QLineEdit(QStringLiteral("80"), &window);
    setting = new QTableWidget(6, 3, &window);
    detect = new QTableWidget(6, 3, &window);
    RippleSettingTable::Widgets w{gain, setting, detect, &window};
    table = new RippleSettingTable(kAxis, r.commu(), r.model(), w, &window);
    // Creates the items; the tests use item() and detectItem() without a null check, so this has
    // to come first.
    table->initSettingTable();
    // Creating the items checked nothing.
    QVERIFY(r.dialogs->messages.isEmpty());
    QVERIFY(table->item(5, 2) && setting->item(5, 2) == table->item(5, 2));
    QVERIFY(table->detectItem(5, 2) && detect->item(5, 2) == table->detectItem(5, 2));
}

void tst_RippleSettingTable::init()
{
    r.dialogs->messages.clear();
    // An exception stays set in the drive until code 0 removes it. These registers and the gain
    // are the ones the failure tests refuse; left set, they would break the tests after them.
    for (const int index : {0xB6, 4, 5})
        r.drive()->setException(RegArea_Op, index, 0);
    r.drive()->setException(RegArea_Pn, kGainPn, 0);
}

void tst_RippleSettingTable::readFillsTheTable()
{
    // Each word is different, so a swapped cell would show, and the largest, 100 + 7 × 18 = 226,
    // is within every column's limit.
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + i, quint32(100 + 7 * i));
    // The same bits are −100 as a signed word, but the read shows them unsigned, as 65436, which
    // is above 10000.
    r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + 2, 0xFF9C); // amplitude of row 0, out of range
    const int from = r.drive()->frameCount();
    QVERIFY(table->readCompSetting(true));
    QCOMPARE(gain->text(), QString("100"));
    for (int row = 0; row < 6; ++row)
        for (int c = 0; c < 3; ++c) {
            const int i = 1 + 3 * row + c;
            const QString expected = i == 2 ? QString("65436") : QString::number(100 + 7 * i);
            QCOMPARE(table->item(row, c)->text(), expected);
        }
    // One read of 19 words.
    int reads = 0;
    for (const SimAccess &a : r.drive()->accessesSince(from))
        reads += !a.write && a.area == RegArea_Pn && a.index == kGainPn;
    QCOMPARE(reads, 1);
    // The out-of-range amplitude is reported once, in the read's one box, and stays red.
    QCOMPARE(r.dialogs->shown(), (QStringList{"错误: 设置值超限！\n第1行 振幅：65436 [0 ~ 10000]", "完成: 读取成功！"}));
    QCOMPARE(table->item(0, 1)->background().color(), QColor(Qt::red));
    QCOMPARE(table->item(0, 0)->background().color(), QColor(Qt::white));
}

void tst_RippleSettingTable::readFailure()
{
    // An entry that both failing reads have to leave in place.
    table->item(3, 0)->setData(Qt::DisplayRole, QStringLiteral("4"));
    r.dialogs->messages.clear();
    // The refused address is the start of the block, so the whole read fails. The argument decides
    // only whether a box tells of it; the result is false both ways.
    r.drive()->setException(RegArea_Pn, kGainPn, 2);
    QVERIFY(!table->readCompSetting(false));
    QVERIFY(r.dialogs->messages.isEmpty());
    QVERIFY(!table->readCompSetting(true));
    QCOMPARE(r.dialogs->shown(), QStringList{"错误: 读取失败！"});
    QCOMPARE(table->item(3, 0)->text(), QString("4"));
}

// A read with every cell outside its limits: one box names them all, the cells are red, and no
// cell is reported again by the read's own colouring.
void tst_RippleSettingTable::readReportsOnceForAllCells()
{
    // Each value is above its column's limit, and the row number added to it lets every line of
    // the box be traced to its cell.
    const quint32 outside[3] = {2000, 20000, 7000};
    for (int row = 0; row < 6; ++row)
        for (int c = 0; c < 3; ++c)
            r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + 1 + 3 * row + c, outside[c] + quint32(row));
    QVERIFY(table->readCompSetting(true));
    const QStringList shown = r.dialogs->shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.last(), QStringLiteral("完成: 读取成功！"));
    QStringList lines = shown.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.takeFirst(), QStringLiteral("错误: 设置值超限！"));
    // 6 rows × 3 columns, one line per cell.
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines.first(), QStringLiteral("第1行 周期：2000 [0 ~ 1000]"));
    // Lines go row by row: index 4 is row 1, column 1, hence 20000 + 1.
    QCOMPARE(lines.at(4), QStringLiteral("第2行 振幅：20001 [0 ~ 10000]"));
    QCOMPARE(lines.last(), QStringLiteral("第6行 相位：7005 [0 ~ 6400]"));
    for (int row = 0; row < 6; ++row)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(table->item(row, c)->background().color(), QColor(Qt::red));
    // The user's own change is still checked as it is made.
    r.dialogs->messages.clear();
    // A good value turns the red cell white without a box. 1001, one above the limit, then brings
    // the short box, which names no row or column.
    table->item(2, 0)->setData(Qt::DisplayRole, QStringLiteral("5"));
    QVERIFY(r.dialogs->messages.isEmpty());
    QCOMPARE(table->item(2, 0)->background().color(), QColor(Qt::white));
    table->item(2, 0)->setData(Qt::DisplayRole, QStringLiteral("1001"));
    QCOMPARE(r.dialogs->shown(), QStringList{"错误: 设置值超限！[0 ~ 1000]"});
}

// The reads the user did not ask for (going online, opening) leave the cells and the gain the
// user changed; the user's read, and a written table, leave nothing of the kind.
void tst_RippleSettingTable::silentReadKeepsTheUsersChanges()
{
    // Each round of drive values has its own base (10, 20, 30, and gains 70, 60, 40), so a shown
    // number tells which read it came from.
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + i, quint32(i == 0 ? 70 : 10 + i));
    QVERIFY(table->readCompSetting(true));
    table->item(1, 2)->setData(Qt::DisplayRole, QStringLiteral("77"));
    // Typed keys make QLineEdit emit textEdited, which setText does not, so this counts as the
    // user's edit. Selecting first makes the 1 replace the old text.
    gain->selectAll();
    QTest::keyClicks(gain, QStringLiteral("1"));
    QCOMPARE(gain->text(), QStringLiteral("1"));
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + i, quint32(i == 0 ? 60 : 20 + i));
    QVERIFY(table->readCompSetting(false));
    QCOMPARE(gain->text(), QStringLiteral("1"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("77"));
    // Only the changed cell is kept: its neighbours, words 5 and 1, follow the drive to 25 and 21.
    QCOMPARE(table->item(1, 1)->text(), QString::number(20 + 5));
    QCOMPARE(table->item(0, 0)->text(), QString::number(20 + 1));
    // Written as shown, the entries are the drive's: the next silent read fills them too.
    const int from = r.drive()->frameCount();
    QVERIFY(table->writeCompSetting());
    bool gainWritten = false;
    // The write must send the gain the user typed, 1, and not the 60 that the silent read passed
    // over.
    for (const SimAccess &a : r.drive()->accessesSince(from))
        gainWritten = gainWritten || (a.write && a.area == RegArea_Op && a.index == 0xB6 && a.value == 1);
    QVERIFY(gainWritten);
    // New drive values after the write, so the next read cannot pass on what the write left there.
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + i, quint32(i == 0 ? 40 : 30 + i));
    QVERIFY(table->readCompSetting(false));
    QCOMPARE(gain->text(), QStringLiteral("40"));
    // Cell (1, 2) is word 1 + 3 + 2 = 6; it held the user's 77 until the write released it.
    QCOMPARE(table->item(1, 2)->text(), QString::number(30 + 6));
    // The user's read replaces an entry as well.
    table->item(0, 0)->setData(Qt::DisplayRole, QStringLiteral("9"));
    QVERIFY(table->readCompSetting(true));
    QCOMPARE(table->item(0, 0)->text(), QString::number(30 + 1));
}

// Both limits are inclusive. An empty box text means that no box may appear and the cell is white.
void tst_RippleSettingTable::rangeCheck_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("box");
    QTest::newRow("period in range") << 0 << "1000" << "";
    QTest::newRow("period above") << 0 << "1001" << "错误: 设置值超限！[0 ~ 1000]";
    QTest::newRow("amplitude negative") << 1 << "-1" << "错误: 设置值超限！[0 ~ 10000]";
    QTest::newRow("amplitude top") << 1 << "10000" << "";
    QTest::newRow("phase above") << 2 << "6401" << "错误: 设置值超限！[0 ~ 6400]";
    // The range check takes text as 0 and lets it pass; it is the write that refuses such a cell.
    QTest::newRow("text counts as 0") << 2 << "abc" << "";
}

void tst_RippleSettingTable::rangeCheck()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, box);
    QTableWidgetItem *item = table->item(4, column);
    // Setting an item to the value it already has signals no change, so the cell first gets a
    // known good value; the box this may raise is cleared before the real step.
    item->setData(Qt::DisplayRole, QStringLiteral("1"));
    r.dialogs->messages.clear();
    item->setData(Qt::DisplayRole, text);
    QCOMPARE(r.dialogs->shown(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(item->background().color(), box.isEmpty() ? QColor(Qt::white) : QColor(Qt::red));
}

void tst_RippleSettingTable::importCopiesEveryCell()
{
    // Rows 0 to 3 get 1 to 12, each cell its own number; the last two rows are 0, as for missing
    // peaks, and those zeros must replace what the setting table held.
    for (int row = 0; row < 6; ++row)
        for (int c = 0; c < 3; ++c)
            table->detectItem(row, c)->setData(Qt::DisplayRole, QString::number(row < 4 ? row * 3 + c + 1 : 0));
    table->loadDetectResult();
    for (int row = 0; row < 6; ++row)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(table->item(row, c)->text(), table->detectItem(row, c)->text());
}

// The write asks whether a value fits its register word, not whether it is inside the range
// check's limits. The amplitude is a signed 16-bit word; period and gain are unsigned. In the gain
// rows the cell is valid, so gainRed tells which of the two is at fault.
void tst_RippleSettingTable::writeRefused_data()
{
    QTest::addColumn<QString>("gainText");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("gainRed");
    QTest::newRow("empty cell") << "80" << 0 << "" << false;
    QTest::newRow("text cell") << "80" << 2 << "x1" << false;
    QTest::newRow("amplitude above int16") << "80" << 1 << "40000" << false;
    QTest::newRow("amplitude below int16") << "80" << 1 << "-32769" << false;
    QTest::newRow("period beyond a word") << "80" << 0 << "65536" << false;
    QTest::newRow("empty gain") << "" << 0 << "1" << true;
    QTest::newRow("text gain") << "x" << 0 << "1" << true;
    QTest::newRow("gain beyond a word") << "70000" << 0 << "1" << true;
}

void tst_RippleSettingTable::writeRefused()
{
    QFETCH(QString, gainText);
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(bool, gainRed);
    // Start from a good table, so that the one bad cell or the gain is the only cause of the
    // refusal.
    fillValid();
    gain->setText(gainText);
    table->item(2, column)->setData(Qt::DisplayRole, cell);
    r.dialogs->messages.clear();
    const int from = r.drive()->frameCount();
    QVERIFY(!table->writeCompSetting());
    QCOMPARE(r.dialogs->shown(), QStringList{"错误: 表格存在非无符号数内容！"});
    // Everything is checked before the first frame goes out, so a refused table leaves the drive
    // untouched.
    QCOMPARE(r.drive()->frameCount(), from);
    QCOMPARE(gain->styleSheet().contains("red"), gainRed);
    QCOMPARE(table->item(2, column)->background().color(), gainRed ? QColor(Qt::white) : QColor(Qt::red));
    gain->setText(QStringLiteral("80"));
}

void tst_RippleSettingTable::writeStoresTheTable()
{
    fillValid();
    // Outside the 0 to 10000 of the range check, which marks the cell but does not block the
    // write. As a signed word −100 is sent as 65536 − 100 = 0xFF9C.
    table->item(1, 1)->setData(Qt::DisplayRole, QStringLiteral("-100"));
    gain->setText(QStringLiteral("80"));
    r.dialogs->messages.clear();
    const int stores = r.launcher->ripples().value(0)->stores();
    const int from = r.drive()->frameCount();
    QVERIFY(table->writeCompSetting());
    QStringList expected;
    QList<quint32> words{80};
    for (int row = 0; row < 6; ++row)
        words << quint32(row + 1) << (row == 1 ? 0xFF9Cu : quint32(10 * row)) << quint32(5 * row);
    // The gain goes to 0xB6 and the 18 cells follow in row order up to 0xC8.
    for (int i = 0; i < 19; ++i)
        expected << QStringLiteral("%1=%2").arg(0xB6 + i, 0, 16).arg(words.at(i), 0, 16);
    // Only after the whole copy is register 4 set to 0x200d; register 5 then takes 1, 2 and 7 in
    // turn, and register 4 goes back to 0 at the end.
    expected << "4=200d" << "5=1" << "5=2" << "5=7" << "4=0";
    QCOMPARE(opWrites(from), expected);
    QCOMPARE(r.dialogs->shown(), QStringList{"完成: 写入成功！"});
    // The drive stored the copy into its compensation registers.
    QCOMPARE(r.launcher->ripples().value(0)->stores(), stores + 1);
    // The registers hold the words as sent, the negative amplitude included, still as 0xFF9C.
    for (int i = 0; i < 19; ++i)
        QCOMPARE(r.drive()->value(kAxis, RegArea_Pn, kGainPn + i), words.at(i));
}

void tst_RippleSettingTable::failingWriteStopsTheSequence_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<QStringList>("writes");
    // The copy fails before register 4 was set, yet the closing 0 is written all the same.
    QTest::newRow("table copy") << 0xB6 << QStringList{"b6", "4=0"};
    // The refused 1 is the last command: 2 and 7 are not sent, and only the return of register 4
    // to 0 follows.
    QTest::newRow("store command") << 5 << QStringList{"b6", "4=200d", "5=1", "4=0"};
}

void tst_RippleSettingTable::failingWriteStopsTheSequence()
{
    QFETCH(int, failing);
    QFETCH(QStringList, writes);
    // Every register starts at 3, so the gain of 80 would show there if the drive had stored
    // anything.
    for (int i = 0; i < 19; ++i)
        r.drive()->setValue(kAxis, RegArea_Pn, kGainPn + i, 3);
    fillValid();
    gain->setText(QStringLiteral("80"));
    r.dialogs->messages.clear();
    r.drive()->setException(RegArea_Op, failing, 2);
    const int stores = r.launcher->ripples().value(0)->stores();
    const int from = r.drive()->frameCount();
    QVERIFY(!table->writeCompSetting());
    QStringList seen;
    // The copy's registers, b6 to c8 in hex, all begin with b or c; a run of them is folded into a
    // single "b6", so the expected list does not depend on how many words went out before the
    // failure.
    for (const QString &w : opWrites(from))
        if (!w.startsWith("b") && !w.startsWith("c"))
            seen << w;
        else if (seen.isEmpty() || seen.last() != "b6")
            seen << "b6";
    QCOMPARE(seen, writes);
    QCOMPARE(r.dialogs->shown(), QStringList{"错误: 写入失败！"});
    // A sequence cut short must not count as a store, and the gain register below must still hold
    // its 3.
    QCOMPARE(r.launcher->ripples().value(0)->stores(), stores);
    QCOMPARE(r.drive()->value(kAxis, RegArea_Pn, kGainPn), 3u);
}

// The test object has a QWidget member, so a QApplication must exist before it is built; this
// macro creates one first.
QTEST_MAIN(tst_RippleSettingTable)
#include "tst_RippleSettingTable.moc"
