// The register table item: text and state colour from its cell, nothing before the first
// refresh, nothing once the cell is gone.
#include "app/api/Theme.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "devicelib/registers/RegisterCell.h"
#include "tests/devicelib/RegDefFixtures.h"

#include <QtTest>

class tst_RegTableWidgetItem : public QObject
{
    Q_OBJECT
private:
    static S_RegDef def()
    {
        S_RegDef d = makeRegDef(RegArea_Pn, 0xE73, 2, DisplayDEC);
        // Limits 0 to 1000 contain the values used below, 321 and 654.
        d.LowerLimit = 0;
        d.UpperLimit = 1000;
        return d;
    }
private slots:
    void stateColour_data();
    void stateColour();
    void emptyUntilRefreshed();
    void followsTheCellSignal();
    void goneCellDoesNothing();
};

void tst_RegTableWidgetItem::stateColour_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("colour"); // palette index; -1: background unchanged
    // Position is the state: states 2 and 4 expect palette index 15, states 3 and 5 expect 16, and
    // state 10 keeps the background as it was.
    const int expected[] = {12, 12, 15, 16, 15, 16, 11, 11, 11, 11, -1};
    for (int s = 0; s <= 10; ++s)
        QTest::addRow("state %d", s) << s << expected[s];
    QTest::newRow("negative") << -1 << -1;
}

void tst_RegTableWidgetItem::stateColour()
{
    QFETCH(int, state);
    QFETCH(int, colour);
    RegisterCell cell(0, def());
    cell.setRegRawValueAndState(0, 321, 2);
    RegTableWidgetItem item(nullptr, &cell);
    // A colour set beforehand shows whether the refresh left the background alone or painted it.
    const QColor marker(1, 2, 3);
    item.setBackground(marker);
    cell.setRegState(0, state);
    // Called directly, so the check does not depend on when the cell's signal arrives.
    item.slot_stateChanged();
    QCOMPARE(item.text(), QStringLiteral("321"));
    QCOMPARE(item.background().color(), colour < 0 ? marker : themeColor(colour));
}

void tst_RegTableWidgetItem::emptyUntilRefreshed()
{
    RegisterCell cell(0, def());
    cell.setRegRawValueAndState(0, 321, 2);
    // The cell already holds 321 here, and building the item must not copy it into the text.
    RegTableWidgetItem item(nullptr, &cell);
    QVERIFY(item.text().isEmpty());
    QCOMPARE(item.cell(), &cell);
}

void tst_RegTableWidgetItem::followsTheCellSignal()
{
    RegisterCell cell(0, def());
    RegTableWidgetItem item(nullptr, &cell);
    cell.setRegRawValueAndState(0, 654, 2);
    // QTRY_COMPARE keeps processing events until the text matches or its timeout ends, so delayed
    // delivery passes too.
    QTRY_COMPARE(item.text(), QStringLiteral("654"));
    cell.setRegState(0, 3);
    QTRY_COMPARE(item.background().color(), themeColor(16));
}

void tst_RegTableWidgetItem::goneCellDoesNothing()
{
    auto *cell = new RegisterCell(0, def());
    RegTableWidgetItem item(nullptr, cell);
    // The item outlives its cell; the slot must notice that instead of following a dangling
    // pointer.
    delete cell;
    item.slot_stateChanged();
    QVERIFY(item.text().isEmpty());
    QCOMPARE(item.cell(), nullptr);
}

QTEST_MAIN(tst_RegTableWidgetItem)
#include "tst_RegTableWidgetItem.moc"
