// The compare tree: rows and sub-rows per register, value columns of each compare kind, the
// marking of differing values, the no-value text, and the rows without difference.
#include "functions/parameters/compare/PnCompareModel.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/TestApplication.h"

#include "devicelib/registers/RegValueFormat.h"

#include <QtTest>

namespace {

S_DatabaseEntry entry()
{
    return SimDriveDatabase::sampleEntry(1, 3, 0xB001);
}

QStringList headers(const QAbstractItemModel &m)
{
    QStringList h;
    for (int c = 0; c < m.columnCount(); ++c)
        h << m.headerData(c, Qt::Horizontal).toString();
    return h;
}

// Register values enter the compare data as unsigned numbers in a QVariant, next to which the
// no-value text can stand in the same list.
QVariant raw(uint v)
{
    return QVariant(v);
}

// A missing value is a text and not an invalid QVariant, so it takes part in comparisons and is
// displayed like other values.
QVariant null()
{
    return pnCompareNullText();
}

} // namespace

// The tests share one application object and one set of register definitions; each builds its own
// model from them. The marking colour 230, 216, 190 expected in most tests belongs to the Normal
// theme, so a test that switches the theme has to switch back.
class tst_PnCompareModel : public QObject
{
    Q_OBJECT
private:
    TestApplication app;
    QMap<uint, S_RegDef> defs;

    // Searches the top level only, by the id in column 0. A register without a row gives an
    // invalid index, for which background() returns an invalid colour, so a check that a cell is
    // not marked would pass on it too.
    QModelIndex rowOf(const PnCompareModel &m, const QString &id) const
    {
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.index(r, 0).data().toString() == id)
                return m.index(r, 0);
        return {};
    }
    static QColor background(const QModelIndex &i, int column)
    {
        return i.siblingAtColumn(column).data(Qt::BackgroundRole).value<QColor>();
    }

private slots:
    void initTestCase()
    {
        defs = entry().PnRegDef;
        // The tests need a register with bit fields, 0x000, and one without, 0x100.
        QVERIFY(defs.contains(0x000) && defs.contains(0x100));
        app.setTheme(QStringLiteral("Normal"));
    }

    // Mode 0, two axes, only axis B's right value differs.
    void pairMarksOnlyTheDifferingAxis()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Pair;
        d.pairHeaders = QStringList{"索引", "名称", "单位", "左值_轴A", "右值_轴A", "左值_轴B", "右值_轴B"};
        // The first list is the left side and the second the right side, each with one value per
        // axis. Axis A has 0x0010 on both sides, axis B has 0x0101 on the left and 0x0111 on the
        // right. The columns, in contrast, are grouped by axis: 3 and 4 for A, 5 and 6 for B.
        d.pairMap.insert(0x000, S_PnComparePair{{raw(0x0010), raw(0x0101)}, {raw(0x0010), raw(0x0111)}});
        d.pairMap.insert(0x100, S_PnComparePair{{raw(400), raw(400)}, {raw(400), raw(400)}});
        QVERIFY(m.buildCompare(d));
        QCOMPARE(headers(m), d.pairHeaders);
        QCOMPARE(m.rowCount(), 2);

        const QColor marked(230, 216, 190);
        const QModelIndex pn000 = rowOf(m, QStringLiteral("Pn000"));
        QVERIFY(pn000.isValid());
        // Both cells of the differing axis are marked, the left value as well as the right one;
        // columns 3 and 4 of axis A stay plain.
        for (int c = 3; c < 7; ++c)
            QCOMPARE(background(pn000, c) == marked, c >= 5);
        QCOMPARE(m.rowCount(pn000), defs.value(0x000).BitOptionList.size());
        for (int r = 0; r < m.rowCount(pn000); ++r) {
            const QModelIndex sub = m.index(r, 0, pn000);
            // Sub-rows take the marking of the whole register. 0x0101 and 0x0111 differ in one hex
            // digit only, yet the fields that are equal are marked in columns 5 and 6 too.
            for (int c = 3; c < 7; ++c)
                QCOMPARE(background(sub, c) == marked, c >= 5);
        }
        // Values in the register's format, fields on the sub-rows.
        QCOMPARE(pn000.siblingAtColumn(6).data().toString(), FormatRegValue(defs.value(0x000), 0x0111).text);
        const QMap<S_BitOptionKey, QString> fields = FormatRegBitOptions(defs.value(0x000), 0x0111);
        // The map is ordered by its key, and sub-row 1 shows the second entry in that order.
        QCOMPARE(m.index(1, 6, pn000).data().toString(), fields.values().at(1));

        const QModelIndex pn100 = rowOf(m, QStringLiteral("Pn100"));
        QCOMPARE(m.rowCount(pn100), 0);
        QCOMPARE(pn100.siblingAtColumn(3).data().toString(), QStringLiteral("400"));
        // equalRows() returns top-level row numbers. Pn100 has 400 in all four places, so it is
        // the only row listed.
        QCOMPARE(m.equalRows(), QList<int>{pn100.row()});
    }

    // Mode 1 against a missing reference: every axis differs, the reference shows "NULL".
    void referenceNull()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Ref;
        // The value lists follow the order of refAxes: the second value belongs to axis C, not B.
        // Three fixed columns, two axes and one reference make the six columns checked below.
        d.refAxes = {0, 2};
        d.refHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A", "当前值_轴C", "出厂值"};
        d.refMap.insert(0x100, S_PnCompareRef{{raw(400), raw(400)}, null()});
        // Axis A has 0 like the reference and stays plain, axis C has 3 and is marked. The
        // reference cell itself is not marked, even though one axis differs from it.
        d.refMap.insert(0x10A, S_PnCompareRef{{raw(0), raw(3)}, raw(0)});
        m.buildCompare(d);
        QCOMPARE(m.columnCount(), 6);
        QCOMPARE(headers(m), d.refHeaders);
        const QColor marked(230, 216, 190);
        const QModelIndex pn100 = rowOf(m, QStringLiteral("Pn100"));
        QCOMPARE(background(pn100, 3), marked);
        QCOMPARE(background(pn100, 4), marked);
        QCOMPARE(pn100.siblingAtColumn(5).data().toString(), QStringLiteral("NULL"));
        // The reference column gets no difference colour, so the magenta of a missing value stays
        // visible there.
        QCOMPARE(background(pn100, 5), QColor(Qt::magenta));
        const QModelIndex pn10a = rowOf(m, QStringLiteral("Pn10A"));
        QVERIFY(background(pn10a, 3) != marked);
        QCOMPARE(background(pn10a, 4), marked);
        QVERIFY(background(pn10a, 5) != marked);
        // One differing axis is enough to keep a register out of the list, as Pn10A shows.
        QVERIFY(m.equalRows().isEmpty());
    }

    void axesOfOneAxisDriveNeverDiffer()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Axis;
        d.axisHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A"};
        for (uint index : {0x000u, 0x00Au, 0x100u})
            d.axisMap.insert(index, {int(index) + 1});
        m.buildCompare(d);
        QCOMPARE(m.columnCount(), 4);
        QCOMPARE(m.equalRows(), (QList<int>{0, 1, 2}));
    }

    void axesMarkDifferencesFromAxisA()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Axis;
        d.axisHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A", "当前值_轴B", "当前值_轴C"};
        // Axis C with 500 is marked against the 400 of axis A. Axis B matches and stays plain, and
        // so does axis A, being the side compared against. The row still counts as different.
        d.axisMap.insert(0x100, {400, 400, 500});
        d.axisMap.insert(0x10A, {1, 1, 1});
        m.buildCompare(d);
        const QColor marked(230, 216, 190);
        const QModelIndex pn100 = rowOf(m, QStringLiteral("Pn100"));
        QVERIFY(background(pn100, 3) != marked);
        QVERIFY(background(pn100, 4) != marked);
        QCOMPARE(background(pn100, 5), marked);
        QCOMPARE(m.equalRows(), QList<int>{rowOf(m, QStringLiteral("Pn10A")).row()});
    }

    // Equality of a number and the no-value text, in both orders, and of two texts.
    void nullEquality()
    {
        // Numbers and text meet inside QVariant, whose comparison of mixed types may convert one
        // side. The marking relies on a number never equalling the no-value text, whichever side
        // it is on.
        QVERIFY(raw(5) != null());
        QVERIFY(null() != raw(5));
        QVERIFY(null() == null());
        QVERIFY(raw(5) == raw(5));

        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Pair;
        d.pairHeaders = QStringList{"索引", "名称", "单位", "左值_轴A", "右值_轴A"};
        d.pairMap.insert(0x100, S_PnComparePair{{raw(400)}, {null()}});
        // Two missing values are equal: the cell keeps its magenta and the row counts as one
        // without difference.
        d.pairMap.insert(0x10A, S_PnComparePair{{null()}, {null()}});
        m.buildCompare(d);
        const QColor marked(230, 216, 190);
        // The colour goes in after the value: a differing "NULL" ends marked, not magenta.
        const QModelIndex pn100 = rowOf(m, QStringLiteral("Pn100"));
        QCOMPARE(pn100.siblingAtColumn(4).data().toString(), QStringLiteral("NULL"));
        QCOMPARE(background(pn100, 4), marked);
        const QModelIndex pn10a = rowOf(m, QStringLiteral("Pn10A"));
        QCOMPARE(background(pn10a, 3), QColor(Qt::magenta));
        QCOMPARE(m.equalRows(), QList<int>{pn10a.row()});
    }

    // Short value lists never reach past their end.
    void shortRightSideIsNull()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Pair;
        d.pairHeaders = QStringList{"索引", "名称", "单位", "左值_轴A", "右值_轴A", "左值_轴B", "右值_轴B"};
        // The left side has values for axes A and B, the right side only for A. The missing right
        // value of axis B becomes "NULL" and differs from 2, so the row is not equal.
        d.pairMap.insert(0x100, S_PnComparePair{{raw(1), raw(2)}, {raw(1)}});
        m.buildCompare(d);
        const QModelIndex pn100 = rowOf(m, QStringLiteral("Pn100"));
        QCOMPARE(pn100.siblingAtColumn(6).data().toString(), QStringLiteral("NULL"));
        QVERIFY(m.equalRows().isEmpty());
    }

    void rowsOnlyForDefinedRegisters()
    {
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Axis;
        d.axisHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A"};
        d.axisMap.insert(0x00A, {1});
        d.axisMap.insert(0x10A, {1});
        // There is no definition for 0x7777, so its value is dropped without a row. The other two
        // come out in ascending order of the register.
        d.axisMap.insert(0x7777, {1});
        m.buildCompare(d);
        QStringList ids;
        for (int r = 0; r < m.rowCount(); ++r)
            ids << m.index(r, 0).data().toString();
        QCOMPARE(ids, (QStringList{"Pn00A", "Pn10A"}));
        // Name and unit are taken from the register definition; the compare data holds values
        // only.
        QCOMPARE(m.index(0, 1).data().toString(), defs.value(0x00A).Names.getName());
        QCOMPARE(m.index(0, 2).data().toString(), defs.value(0x00A).Unit);

        // An unknown mode builds nothing; rows go with clearRows.
        m.clearRows();
        QCOMPARE(m.rowCount(), 0);
        // The data still holds values for defined registers and the rows were cleared before, so a
        // count of 0 shows that the mode alone stopped the build.
        d.mode = 7;
        m.buildCompare(d);
        QCOMPARE(m.rowCount(), 0);
    }

    void differenceColourOfTheTheme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("Dark") << "Dark" << QColor(98, 84, 66);
        QTest::newRow("Light") << "Light" << QColor(200, 188, 165);
        QTest::newRow("Normal") << "Normal" << QColor(230, 216, 190);
    }
    void differenceColourOfTheTheme()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, colour);
        // The theme has to be set before buildCompare, because the colour is stored in the rows
        // while they are built.
        app.setTheme(theme);
        PnCompareModel m(defs);
        S_PnCompareData d;
        d.mode = PnCompare_Axis;
        d.axisHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A", "当前值_轴B"};
        // Axis B has 2 against 1 on axis A, which makes column 4 the marked cell.
        d.axisMap.insert(0x100, {1, 2});
        m.buildCompare(d);
        QCOMPARE(background(m.index(0, 0), 4), colour);
        // A later theme change does not recolour the built rows.
        app.setTheme(theme == QLatin1String("Dark") ? QStringLiteral("Light") : QStringLiteral("Dark"));
        QCOMPARE(background(m.index(0, 0), 4), colour);
        // The application object is a member shared with the other tests, and they expect the
        // Normal colour.
        app.setTheme(QStringLiteral("Normal"));
    }

    void resetAnnounced()
    {
        PnCompareModel m(defs);
        // The spies are attached before the first change so that clearing the still empty model is
        // counted as well.
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        S_PnCompareData d;
        d.mode = PnCompare_Axis;
        d.axisHeaders = QStringList{"索引", "名称", "单位", "当前值_轴A"};
        d.axisMap.insert(0x000, {1});
        m.clearRows();
        m.buildCompare(d);
        // Two calls give two resets in total and no single row insertions. A view or helper on
        // this model therefore has to react to modelReset, and indexes taken before a build must
        // not be used after it.
        QCOMPARE(resets.count(), 2);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(m.rowCount(), 1);
    }
};

QTEST_MAIN(tst_PnCompareModel)
#include "tst_PnCompareModel.moc"
