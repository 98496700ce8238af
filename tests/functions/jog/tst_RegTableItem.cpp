// The register table item inside the application: state colours per theme, the edit path to
// the drive's EEPROM address, refused input and failed writes.
#include "app/api/Theme.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QTableWidget>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
constexpr int kIndex = 0x454; // limits 0 and 1000

} // namespace

// Most tests edit one item in a real table, bound to a register cell of the rig's drive, and
// compare the drive's access log with the item's text and background. Some build short-lived items
// on cells of their own to reach states the shared one does not have.
class tst_RegTableItem : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    QTableWidget *table = nullptr;
    // Owned by the table once setItem() has taken it, so cleanupTestCase() deletes the table
    // alone.
    RegTableWidgetItem *item = nullptr;

    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    RegisterCell *cell() const { return r.cell(kAxis, kIndex); }
    // Values written to the register since frame `from`, with the area they went to.
    QStringList writes(int from) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from))
            if (a.write && a.index == kIndex)
                out << QStringLiteral("%1:%2.%3=%4").arg(a.axis).arg(a.area).arg(a.index, 0, 16).arg(a.value);
        return out;
    }
    void setTheme(const QString &theme) { r.settings()->setValue("App/Qss", theme); }

private slots:
    void initTestCase()
    {
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
        QVERIFY(cell());
        // The edit rows are chosen around these limits. If the register definition changes, the
        // test stops here and not in rows that no longer fit.
        QCOMPARE(cell()->getRegDef().LowerLimit, 0);
        QCOMPARE(cell()->getRegDef().UpperLimit, 1000);
        table = new QTableWidget(1, 1);
        item = new RegTableWidgetItem(r.commu(), cell());
        table->setItem(0, 0, item);
    }
    void cleanupTestCase() { delete table; }

    // Each row starts from a successful read of 100. The refusal is lifted first, since a leftover
    // one would make this read fail; the text is waited for because the item follows the cell
    // later than the blocking read returns.
    void init()
    {
        drive()->setAxisException(kAxis, RegArea_Pn, kIndex, 0);
        drive()->setValue(kAxis, RegArea_Pn, kIndex, 100);
        QVERIFY(r.commu()->ReadRegCellListBlock({cell()}, true, CommuIF::DFPriority_Normal, 5000));
        QTRY_COMPARE(item->text(), QStringLiteral("100"));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("colour"); // invalid: background unchanged
        const QColor none;
        const struct
        {
            const char *theme;
            QColor none, ok, failed, edit;
        } themes[] = {
            {"Dark", QColor(98, 98, 98), QColor(52, 88, 57), QColor(118, 50, 50), QColor(72, 70, 98)},
            {"Light", QColor(190, 190, 190), QColor(153, 190, 156), QColor(210, 161, 161), QColor(168, 165, 200)},
            {"Normal", QColor(220, 220, 220), QColor(182, 220, 189), QColor(255, 195, 195), QColor(202, 199, 240)},
        };
        for (const auto &t : themes) {
            // The position is the register state: 0 and 1 have the neutral colour, 2 and 4
            // success, 3 and 5 failure, 6 to 9 the edit colour. In the Dark theme, state 3 gives
            // 118, 50, 50.
            const QColor byState[] = {t.none, t.none, t.ok, t.failed, t.ok, t.failed, t.edit, t.edit, t.edit, t.edit};
            for (int s = 0; s <= 9; ++s)
                QTest::addRow("%s state %d", t.theme, s) << QString::fromLatin1(t.theme) << s << byState[s];
            // The states just outside 0 to 9 have no colour. The invalid QColor tells the test to
            // expect the background it set itself.
            QTest::addRow("%s state 10", t.theme) << QString::fromLatin1(t.theme) << 10 << none;
            QTest::addRow("%s state -1", t.theme) << QString::fromLatin1(t.theme) << -1 << none;
        }
    }
    void colours()
    {
        QFETCH(QString, theme);
        QFETCH(int, state);
        QFETCH(QColor, colour);
        setTheme(theme);
        // A separate cell lets the test set any state without touching the drive. It is declared
        // before the item and is therefore destroyed after it.
        RegisterCell own(kAxis, cell()->getRegDef());
        own.setRegRawValueAndState(0, 321, state);
        RegTableWidgetItem probe(nullptr, &own);
        // A colour that no theme uses, so an unchanged background cannot be mistaken for a
        // repainted one.
        const QColor marker(1, 2, 3);
        probe.setBackground(marker);
        probe.slot_stateChanged();
        QCOMPARE(probe.text(), QStringLiteral("321"));
        QCOMPARE(probe.background().color(), colour.isValid() ? colour : marker);
    }

    void themeChangeRecoloursWithoutRead()
    {
        setTheme(QStringLiteral("Dark"));
        item->slot_stateChanged();
        // The read in init() left the cell in the success state, so both colours compared here are
        // the success colours of their themes.
        QCOMPARE(item->background().color(), QColor(52, 88, 57));
        const int from = drive()->frameCount();
        setTheme(QStringLiteral("Light"));
        item->slot_stateChanged();
        QCOMPARE(item->background().color(), QColor(153, 190, 156));
        QCOMPARE(item->text(), QStringLiteral("100"));
        // Compares the total frame count, so a read of any register would show, not just one of
        // this cell.
        QCOMPARE(drive()->frameCount(), from);
    }

    void edit_data()
    {
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("written"); // empty: nothing goes to the drive
        QTest::newRow("negative") << QVariant("-5") << QString();
        QTest::newRow("fraction") << QVariant("1.5") << QString();
        QTest::newRow("not a number") << QVariant("abc") << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("above the limit") << QVariant("1001") << QString();
        // 65537 is 65536 + 1. Cut to 16 bits it would be 1, which lies within the limits, so the
        // range check has to come before any narrowing.
        QTest::newRow("above 16 bits, low half within limits") << QVariant("65537") << QString();
        QTest::newRow("upper limit") << QVariant("1000") << QStringLiteral("1000");
        QTest::newRow("lower limit") << QVariant("0") << QStringLiteral("0");
        QTest::newRow("unsigned number variant") << QVariant(uint(250)) << QStringLiteral("250");
    }
    void edit()
    {
        QFETCH(QVariant, input);
        QFETCH(QString, written);
        const int from = drive()->frameCount();
        item->setData(Qt::EditRole, input);
        if (written.isEmpty()) {
            QVERIFY(writes(from).isEmpty());
            // Gives queued updates time to arrive, so the old text is checked after anything the
            // refused input might have set off.
            QTest::qWait(50);
            QCOMPARE(item->text(), QStringLiteral("100"));
            QCOMPARE(drive()->value(kAxis, RegArea_Pn, kIndex), 100u);
            return;
        }
        // Through the EEPROM address, and shown from the drive's answer.
        QCOMPARE(writes(from), QStringList{QStringLiteral("%1:%2.454=%3").arg(kAxis).arg(RegArea_PnEEPROM).arg(written)});
        // The write went to the EEPROM area, yet the value is read back under the plain parameter
        // area, so the drive has taken it over there as well.
        QCOMPARE(drive()->value(kAxis, RegArea_Pn, kIndex), written.toUInt());
        QTRY_COMPARE(item->text(), written);
        QCOMPARE(item->background().color(), themeColor(15));
    }

    void refusedWriteShowsFailureColour()
    {
        drive()->setAxisException(kAxis, RegArea_Pn, kIndex, 2);
        const int from = drive()->frameCount();
        item->setData(Qt::EditRole, QStringLiteral("500"));
        // The write does go out, because 500 is within the limits; it is the drive that refuses
        // it. The item then keeps 100 and shows the failure only by its colour.
        QCOMPARE(writes(from).size(), 1);
        QTRY_COMPARE(item->background().color(), themeColor(16));
        QCOMPARE(item->text(), QStringLiteral("100"));
        QCOMPARE(drive()->value(kAxis, RegArea_Pn, kIndex), 100u);
    }

    void otherRolesArePlain()
    {
        const int from = drive()->frameCount();
        // 500 would be a valid edit, so only the role keeps it from being written to the drive.
        item->setData(Qt::ToolTipRole, QStringLiteral("500"));
        QCOMPARE(item->toolTip(), QStringLiteral("500"));
        QCOMPARE(drive()->frameCount(), from);
    }

    void goneNodeOrCellDoesNothing()
    {
        auto *own = new RegisterCell(kAxis, cell()->getRegDef());
        RegTableWidgetItem noNode(nullptr, cell());
        RegTableWidgetItem goneCell(r.commu(), own);
        // Deleted while the item still refers to it: the item has to notice that its cell is gone
        // before using it.
        delete own;
        const int from = drive()->frameCount();
        // 500 is accepted when node and cell exist, so silence on the link here comes from the
        // missing one and not from a rejected value.
        noNode.setData(Qt::EditRole, QStringLiteral("500"));
        goneCell.setData(Qt::EditRole, QStringLiteral("500"));
        QTest::qWait(50);
        QCOMPARE(drive()->frameCount(), from);
    }
};

QTEST_MAIN(tst_RegTableItem)
#include "tst_RegTableItem.moc"
