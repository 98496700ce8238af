// The compensation table model in the whole application over a simulated drive: its colours,
// the edit rule, the 255 register transfers with failures, the length clamp and the files.
#include "app/api/Theme.h"
#include "functions/compensation/poscor/PosCorModel.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Index of the table length. Each entry takes two indexes, so row k has its position at kFirst + 2
// + 4k and its value at kFirst + 4 + 4k; the last value is at 0x15000 + 508 = 0x151FC.
constexpr uint kFirst = 0x15000;

} // namespace

class tst_PosCorModel : public QObject
{
    Q_OBJECT
private:
    // Members are destroyed in reverse order. The model is given raw pointers to the table and the
    // box and works with the rig's application, so it must stay declared after all three.
    ParamAppRig r;
    std::unique_ptr<QTableWidget> table;
    std::unique_ptr<QSpinBox> box;
    std::unique_ptr<PosCorModel> model;

    QColor cellColour(int row, int column) const { return table->item(row, column)->background().color(); }
    int cellValue(int row, int column) const { return table->item(row, column)->data(Qt::DisplayRole).toInt(); }
    // Every cell in one colour.
    bool allIn(const QColor &c) const
    {
        for (int i = 0; i < 127; ++i)
            for (int col = 0; col < 2; ++col)
                if (cellColour(i, col) != c)
                    return false;
        return true;
    }
    // Fills the drive with a pattern that the tests can recompute: seed 11 gives row 10 the
    // position 110 - 3000 = -2890 and the value -110. The casts keep negative numbers as their
    // 32-bit pattern.
    void putDriveTable(int len, int seed)
    {
        r.drive()->setValue(0, RegArea_Op, int(kFirst), quint32(len));
        for (int k = 0; k < 127; ++k) {
            r.drive()->setValue(0, RegArea_Op, int(kFirst + 2 + 4 * k), quint32(seed * k - 3000));
            r.drive()->setValue(0, RegArea_Op, int(kFirst + 4 + 4 * k), quint32(-seed * k));
        }
    }
    // Keeps only accesses inside the table's index range, in the order they were made, so other
    // traffic since the mark cannot disturb the counts and the order checks.
    QList<SimAccess> tableAccesses(int from) const
    {
        QList<SimAccess> out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.area == RegArea_Op && a.index >= int(kFirst) && a.index <= 0x151FC)
                out << a;
        return out;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newModel();
    void editRule_data();
    void editRule();
    void clear();
    void readFromDrive();
    void readWithOneFailingRegister_data();
    void readWithOneFailingRegister();
    void lengthBeyondRowsIsClampedOnWrite();
    void writeToDrive();
    void writeWithOneFailingRegister();
    void saveAndLoad();
    void loadRefusedLeavesTable();
};

// The application and the drive start once and serve all tests, so register values carry over from
// one test to the next. A test that depends on them writes its own first.
void tst_PosCorModel::initTestCase()
{
    QVERIFY(r.start(1));
    QVERIFY(r.stopMonitor());
}

// Runs before every test and every data row, so each begins with new widgets and a new model in
// its starting state.
void tst_PosCorModel::init()
{
    table.reset(new QTableWidget(127, 2));
    box.reset(new QSpinBox);
    model.reset(new PosCorModel(0, r.app(), 0, table.get(), box.get()));
}

void tst_PosCorModel::cleanup()
{
    // The model goes first because it works on the two widgets.
    model.reset();
    box.reset();
    table.reset();
    // The drive outlives the test, so the registers that tests here make fail are set back to 0,
    // the value for no exception. A test that makes another register fail has to add it here.
    r.drive()->setAxisException(0, RegArea_Op, int(kFirst + 2 * 100), 0);
    r.drive()->setAxisException(0, RegArea_Op, int(kFirst), 0);
    r.drive()->setAxisException(0, RegArea_Op, 0x151FC, 0);
}

void tst_PosCorModel::newModel()
{
    QCOMPARE(table->rowCount(), 127);
    QCOMPARE(table->verticalHeaderItem(0)->text(), QString("0"));
    QCOMPARE(table->verticalHeaderItem(126)->text(), QString("126"));
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), 127);
    QCOMPARE(box->value(), 127);
    QCOMPARE(model->table().tableLen, 127);
    // State 4 with colour 12 in every cell is the starting point that the failure tests below
    // compare against.
    QCOMPARE(model->colorState(), 4);
    QVERIFY(allIn(themeColor(12)));
    QCOMPARE(cellValue(126, 1), 0);
}

void tst_PosCorModel::editRule_data()
{
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("value");
    QTest::newRow("integer") << QVariant(QString("123")) << true << 123;
    QTest::newRow("negative") << QVariant(QString("-77")) << true << -77;
    QTest::newRow("letters") << QVariant(QString("12a")) << false << 0;
    QTest::newRow("empty") << QVariant(QString()) << false << 0;
    // 3000000000 is above 2147483647, the largest value a table entry can hold.
    QTest::newRow("beyond int32") << QVariant(QString("3000000000")) << false << 0;
}

void tst_PosCorModel::editRule()
{
    QFETCH(QVariant, edit);
    QFETCH(bool, taken);
    QFETCH(int, value);
    // Setting the edit role is what an item delegate does on commit, so the rule is exercised
    // without opening an editor.
    table->item(5, 1)->setData(Qt::EditRole, edit);
    QCOMPARE(cellValue(5, 1), value);
    QCOMPARE(cellColour(5, 1), taken ? themeColor(11) : themeColor(12));
    // Only the edited cell changes colour; the table's state stays.
    QCOMPARE(cellColour(5, 0), themeColor(12));
    QCOMPARE(cellColour(6, 1), themeColor(12));
    QCOMPARE(model->colorState(), 4);
    // Copies the cells into the model's table. After a refused edit the cell still holds its
    // earlier 0, and that is what arrives there.
    model->updateFromTable();
    QCOMPARE(model->table().corList.at(5), value);
}

void tst_PosCorModel::clear()
{
    // Gives the table something to lose: the 9 must be gone after clearing.
    table->item(3, 0)->setData(Qt::EditRole, QString("9"));
    model->clearTable();
    QCOMPARE(box->value(), 0);
    QCOMPARE(model->table().tableLen, 0);
    QCOMPARE(model->colorState(), 0);
    QVERIFY(allIn(themeColor(24)));
    QCOMPARE(cellValue(3, 0), 0);
    // 255 zeros cover the length as well as both lists.
    QCOMPARE(model->table().toList(), QList<int>() << QVector<int>(255, 0).toList());
}

void tst_PosCorModel::readFromDrive()
{
    putDriveTable(50, 11);
    // Marks the place in the frame log, so only accesses made by the call below are counted.
    const int from = r.drive()->frameCount();
    QVERIFY(model->readConfig());
    const QList<SimAccess> reads = tableAccesses(from);
    QCOMPARE(reads.size(), 255);
    for (int i = 0; i < 255; ++i) {
        // The registers are read in rising order: i = 0 is the length, 1 the position of row 0, 2
        // its value.
        QCOMPARE(reads.at(i).index, int(kFirst + 2 * i));
        QVERIFY(!reads.at(i).write);
    }
    QCOMPARE(box->value(), 50);
    QCOMPARE(cellValue(10, 0), 11 * 10 - 3000);
    QCOMPARE(cellValue(10, 1), -110);
    QCOMPARE(cellValue(126, 1), -11 * 126);
    // A complete read ends in the same state and colour as clearing does.
    QCOMPARE(model->colorState(), 0);
    QVERIFY(allIn(themeColor(24)));
}

void tst_PosCorModel::readWithOneFailingRegister_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("length") << int(kFirst);
    // Entry 100 of the 255 is the value of row 49, as 2 + 2 * 49 = 100.
    QTest::newRow("middle") << int(kFirst + 2 * 100);
    QTest::newRow("last") << 0x151FC;
}

void tst_PosCorModel::readWithOneFailingRegister()
{
    QFETCH(int, index);
    putDriveTable(30, 5);
    r.drive()->setAxisException(0, RegArea_Op, index, 2);
    const int from = r.drive()->frameCount();
    QVERIFY(!model->readConfig());
    QCOMPARE(tableAccesses(from).size(), 255); // every register was still asked
    // Nothing read is shown when any register fails: the box keeps 127 instead of 30, row 10 keeps
    // 0 instead of -2950, and state and colour stay as in a new model.
    QCOMPARE(box->value(), 127);
    QCOMPARE(cellValue(10, 0), 0);
    QCOMPARE(model->colorState(), 4);
    QVERIFY(allIn(themeColor(12)));
}

void tst_PosCorModel::lengthBeyondRowsIsClampedOnWrite()
{
    putDriveTable(200, 3);
    QVERIFY(model->readConfig());
    // The read keeps the drive's 200 in the model, while the spin box stops at its maximum of 127.
    // The write then sends 127, so the length in the drive ends within the rows that exist.
    QCOMPARE(model->table().tableLen, 200);
    QCOMPARE(box->value(), 127);
    const int from = r.drive()->frameCount();
    QVERIFY(model->writeConfig());
    const QList<SimAccess> writes = tableAccesses(from);
    QCOMPARE(writes.size(), 255);
    QCOMPARE(writes.first().value, 127u);
    QCOMPARE(r.drive()->value(0, RegArea_Op, int(kFirst)), 127u);
}

void tst_PosCorModel::writeToDrive()
{
    box->setValue(12);
    table->item(0, 0)->setData(Qt::EditRole, QString("-5"));
    table->item(126, 1)->setData(Qt::EditRole, QString("2147483647"));
    const int from = r.drive()->frameCount();
    // No updateFromTable() comes before this call, so writeConfig() has to collect the box and the
    // cells by itself.
    QVERIFY(model->writeConfig());
    const QList<SimAccess> writes = tableAccesses(from);
    QCOMPARE(writes.size(), 255);
    for (int i = 0; i < 255; ++i) {
        QCOMPARE(writes.at(i).index, int(kFirst + 2 * i));
        QVERIFY(writes.at(i).write);
    }
    QCOMPARE(writes.at(0).value, 12u);
    QCOMPARE(writes.at(1).value, quint32(-5));
    // Entry 254 is the value of row 126, as 2 + 2 * 126 = 254. It carries the largest number the
    // edit rule accepts.
    QCOMPARE(writes.at(254).value, 2147483647u);
    QCOMPARE(model->colorState(), 3);
    QVERIFY(allIn(themeColor(13)));
}

void tst_PosCorModel::writeWithOneFailingRegister()
{
    // The failing register is entry 100, the value of row 49. The edited position of row 60 is
    // entry 1 + 2 * 60 = 121, so it is reached only if writing goes on after the failure.
    r.drive()->setAxisException(0, RegArea_Op, int(kFirst + 2 * 100), 2);
    table->item(60, 0)->setData(Qt::EditRole, QString("8"));
    const int from = r.drive()->frameCount();
    QVERIFY(!model->writeConfig());
    int attempted = 0;
    // Counts requests by their function code, so the one the drive refuses is counted as an
    // attempt too.
    for (const SimRequest &req : r.drive()->frameLog().mid(from))
        attempted += req.function == 0x42 ? 1 : 0;
    QCOMPARE(attempted, 255);
    // Those after the failure were still written.
    QCOMPARE(r.drive()->value(0, RegArea_Op, int(kFirst + 2 * 121)), 8u);
    QCOMPARE(model->colorState(), 4);
    // After a failed write the edited cell keeps its edit colour, so it still shows as different
    // from the drive.
    QCOMPARE(cellColour(60, 0), themeColor(11));
}

void tst_PosCorModel::saveAndLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zkposcor");
    box->setValue(77);
    for (int i = 0; i < 127; ++i) {
        table->item(i, 0)->setData(Qt::EditRole, QString::number(i * 3 - 100));
        table->item(i, 1)->setData(Qt::EditRole, QString::number(-i));
    }
    QVERIFY(model->saveAsFile(path));
    // Copied after the save, which has taken over the widgets' contents, and before the clear, so
    // the load has to bring back every entry.
    const S_PosCorTable saved = model->table();
    model->clearTable();
    QVERIFY(model->loadFromFile(path));
    QVERIFY(model->table() == saved);
    QCOMPARE(box->value(), 77);
    QCOMPARE(cellValue(126, 0), 126 * 3 - 100);
    // A load gives all cells the colour of an edited one, unlike a read from the drive, which
    // gives state 0.
    QCOMPARE(model->colorState(), 1);
    QVERIFY(allIn(themeColor(11)));
}

void tst_PosCorModel::loadRefusedLeavesTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("short.zkposcor");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 1000 of 1028 bytes: both counts are there, but the value list lacks its last 28 bytes, which
    // is seven entries.
    f.write(PosCorFile::encode(S_PosCorTable()).left(1000));
    // Closing flushes the buffer, so the load below sees all 1000 bytes.
    f.close();
    model->clearTable();
    // An edit after the clear gives the table contents that neither a default nor a cleared table
    // has, so a refused load that reset anything would be noticed.
    table->item(1, 1)->setData(Qt::EditRole, QString("4"));
    QVERIFY(!model->loadFromFile(path));
    QCOMPARE(model->colorState(), 0);
    QCOMPARE(cellValue(1, 1), 4);
    QCOMPARE(box->value(), 0);
}

QTEST_MAIN(tst_PosCorModel)
#include "tst_PosCorModel.moc"
