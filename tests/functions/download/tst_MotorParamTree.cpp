/*
 * Runs the motor parameter tree without the page around it: records go in, text is put into the
 * value column, and rows are applied back to the record. The paths covered are record to row text,
 * row text to record field, and record to ini and image bytes and back again. Loading a record
 * sets each row's text and its origin, typing changes only the row, and applying writes the row's
 * text into the record. Applying therefore has to follow loading and typing, and the rows must be
 * applied in ascending type order because one field is computed from another.
 */
#include "app/api/Theme.h"
#include "functions/download/motor/MotorParamTree.h"
#include "tests/support/DownloadFixtures.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

namespace {

// Parses the fixture image into a fresh record, so each test can change its own copy without
// affecting the others.
S_MotorParamFile usableRecord()
{
    S_MotorParamFile f;
    const QString error = parseMotorParamImage(f, fixtures::motorImage(true));
    Q_ASSERT(error.isEmpty());
    return f;
}

// The record's value the table names, for the store-direction checks.
quint64 field(const S_MotorParamFile &f, const QString &name)
{
    // Every value is widened to quint64, so one data column can hold the expected result for
    // fields of different widths.
    const QMap<QString, quint64> fields{
        {"ratedPower", f.ratedPower},
        {"phaseResistance", f.phaseResistance},
        {"phaseInductance", f.phaseInductance},
        {"poleCount", f.poleCount},
        {"inertia", f.inertia},
        {"voltageConstant", f.voltageConstant},
        {"ratedVoltage", f.ratedVoltage},
        {"ratedTorque", f.ratedTorque},
        {"maxTorque", f.maxTorque},
        {"ratedCurrent", f.ratedCurrent},
        {"maxCurrent", f.maxCurrent},
        {"ratedMaxSpeed", f.ratedMaxSpeed},
        {"vibrationFrequency", f.vibrationFrequency},
        {"overloadBaseCurrent", f.overloadBaseCurrent},
        {"motorDate", f.motorDate},
        {"encoderDate", f.encoderDate},
        {"encoderVersion", f.encoderVersion},
        {"resolutionAndPoint", f.resolutionAndPoint},
        {"multiTurnLimit", f.multiTurnLimit},
        {"offsetAngle", f.offsetAngle},
    };
    // Stops on a misspelt name, which value() would otherwise turn into a plausible 0.
    Q_ASSERT(fields.contains(name));
    return fields.value(name);
}

// A view with its rows indexed by type. The view owns the items and deletes them, so the map's
// pointers are valid only as long as the Tree lives.
struct Tree
{
    LineQTreeWidget view;
    QMap<int, MotorParamItem *> rows;

    Tree()
    {
        view.setColumnCount(4);
        view.setHeaderLabels({QString::fromUtf8("名称"), QString::fromUtf8("值"), QString::fromUtf8("单位"),
                              QString::fromUtf8("说明")});
        rows = createMotorParamRows(&view);
        view.setColumnWidth(0, 200);
        view.setColumnWidth(1, 150);
        // The last column keeps its own width instead of growing to fill the viewport.
        view.header()->setStretchLastSection(false);
        view.expandAll();
    }
    // Shows a record in every row. Only leaves get new flags, and they get them before the fill,
    // so a row is already editable or read-only when its value arrives. Groups keep the flags they
    // were created with.
    void load(const S_MotorParamFile &f, bool editable = true)
    {
        for (MotorParamItem *row : qAsConst(rows)) {
            if (MotorParamItem::isLeafType(row->type()))
                row->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled);
            fillMotorParamItem(row, f);
        }
    }
    // The type must be that of an existing row, 0 to 43: for another key the map returns a null
    // pointer, which is dereferenced here.
    QString value(int type) const { return rows.value(type)->text(1); }
    // Stores the text under the edit role, as the standard delegate does when an editor closes,
    // but without opening an editor.
    void type(int row, const QString &text) { rows.value(row)->setData(1, Qt::EditRole, text); }
    // Writes every row's text into the record, group rows included. A QMap iterates by key, which
    // puts row 14 before row 15, whose result depends on it.
    void applyAll(S_MotorParamFile &f) const
    {
        for (MotorParamItem *row : rows) // ascending type order
            applyMotorParamItem(row, f);
    }
};

// A row without a background yields a default brush, whose colour is black, so tests for "no
// colour" check isValid() on the data instead.
QColor background(const QTreeWidgetItem *row)
{
    return row->data(1, Qt::BackgroundRole).value<QBrush>().color();
}

} // namespace

// Each slot builds its own Tree and record, so the tests share no state and can run alone or in
// any order. A slot ending in _data feeds the slot of the same name.
class tst_MotorParamTree : public QObject
{
    Q_OBJECT
private slots:
    void rowsAndHierarchy()
    {
        Tree t;
        // Types run from 0 to 43. Seven of them (0, 1, 6, 27, 33, 34 and 39) are groups, which
        // leaves the 37 leaves counted below.
        QCOMPARE(t.rows.size(), 44);
        QCOMPARE(t.view.topLevelItemCount(), 2);
        QCOMPARE(t.view.topLevelItem(0)->type(), 0);
        QCOMPARE(t.view.topLevelItem(1)->type(), 33);
        // Parent type to child types, in display order; the list comparison fails on a changed
        // order too. Row 6 is missing here because its 20 children are checked by number only.
        const QMap<int, QList<int>> children{{0, {1, 6, 27}},       {1, {2, 3, 4, 5}},     {27, {28, 29, 30, 31, 32}},
                                             {33, {34, 39}},        {34, {35, 36, 37, 38}}, {39, {40, 41, 42, 43}}};
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            QList<int> got;
            for (int i = 0; i < t.rows.value(it.key())->childCount(); ++i)
                got << t.rows.value(it.key())->child(i)->type();
            QCOMPARE(got, it.value());
        }
        QCOMPARE(t.rows.value(6)->childCount(), 20);
        QCOMPARE(t.rows.value(16)->text(0), QString::fromUtf8("额定有效电流"));
        QCOMPARE(t.rows.value(16)->text(2), QStringLiteral("A"));
        QCOMPARE(t.rows.value(11)->text(2), QString::fromUtf8("10-4kg·m^2"));
        QCOMPARE(t.rows.value(24)->text(2), QStringLiteral(" "));
        QCOMPARE(t.rows.value(30)->text(2), QStringLiteral("0.1Second"));
        QCOMPARE(t.rows.value(8)->text(2), QString::fromUtf8("Ω"));
        // The path joins the names from the top-level row down: 33, then 34, then 35.
        QCOMPARE(motorParamRowPath(t.rows.value(35)), QString::fromUtf8("编码器/铭牌信息/名称"));
        int leaves = 0;
        for (int type = 0; type < 44; ++type)
            leaves += MotorParamItem::isLeafType(type) ? 1 : 0;
        QCOMPARE(leaves, 37);
        // 44 is the first type past the end, so it must not count as a leaf.
        QVERIFY(!MotorParamItem::isLeafType(44));
    }

    // Text -> field, the field again as shown after the next load, and whether the text is one
    // the editor may write.
    void conversions_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ratedTorque"); // set before, for row 15
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("fits");

        // A pair is two poles: 4.5 is stored as 9, and 9 / 2 is shown as a whole 4.
        QTest::newRow("pole pairs 4.5") << 10 << "4.5" << 0 << "poleCount" << quint64(9) << "4" << true;
        // Rated speed is the low byte, in units of 100 rpm: 3000 gives 30 = 0x1E, and the high
        // byte 0x02 stays. 3050 also gives 30, so it comes back as 3000.
        QTest::newRow("rated speed 3000") << 18 << "3000" << 0 << "ratedMaxSpeed" << quint64(0x021E) << "3000" << true;
        QTest::newRow("rated speed 3050") << 18 << "3050" << 0 << "ratedMaxSpeed" << quint64(0x021E) << "3000" << true;
        // Maximum speed is the high byte: 6000 gives 60 = 0x3C, beside the rated 0x1E already
        // there.
        QTest::newRow("max speed 6000") << 19 << "6000" << 0 << "ratedMaxSpeed" << quint64(0x3C1E) << "6000" << true;
        // The text is the effective current and the field the peak in tenths: 5.0 x 1.4142 x 10 =
        // 70.7, rounded to 71, which reads back as 5.02. Likewise 15 gives 212 and then 14.99.
        QTest::newRow("rated current 5.0 A") << 16 << "5.0" << 0 << "ratedCurrent" << quint64(71) << "5.02" << true;
        QTest::newRow("max current 15 A") << 17 << "15" << 0 << "maxCurrent" << quint64(212) << "14.99" << true;
        // The row shows the line value, twice the phase value in the field: 0.2 / 2 x 1000 = 100.
        // Inductance halves the same way but scales by 100: 1.5 / 2 x 100 = 75.
        QTest::newRow("line resistance") << 8 << "0.2" << 0 << "phaseResistance" << quint64(100) << "0.2" << true;
        QTest::newRow("line inductance") << 9 << "1.5" << 0 << "phaseInductance" << quint64(75) << "1.5" << true;
        QTest::newRow("inertia") << 11 << "1.25" << 0 << "inertia" << quint64(125) << "1.25" << true;
        QTest::newRow("voltage constant") << 12 << "123.4" << 0 << "voltageConstant" << quint64(1234) << "123.4"
                                          << true;
        QTest::newRow("rated torque") << 14 << "12.34" << 0 << "ratedTorque" << quint64(1234) << "12.34" << true;
        // The field is a percentage of the rated torque, which is held in hundredths: 3 / 1.00
        // gives 300, and so does 3.81 / 1.27. With a rated torque of 0 there is nothing to divide
        // by and the result is 0.
        QTest::newRow("max torque 300 %") << 15 << "3" << 100 << "maxTorque" << quint64(300) << "3" << true;
        QTest::newRow("max torque of 1.27") << 15 << "3.81" << 127 << "maxTorque" << quint64(300) << "3.81" << true;
        QTest::newRow("max torque, no rated torque") << 15 << "3" << 0 << "maxTorque" << quint64(0) << "0" << true;
        QTest::newRow("power letters") << 7 << "abc" << 0 << "ratedPower" << quint64(0) << "0" << false;
        // Keeps the low 16 bits: 70000 - 65536 = 4464.
        QTest::newRow("power 70000") << 7 << "70000" << 0 << "ratedPower" << quint64(4464) << "4464" << false;
        QTest::newRow("power negative") << 7 << "-5" << 0 << "ratedPower" << quint64(0) << "0" << false;
        QTest::newRow("power 65535") << 7 << "65535" << 0 << "ratedPower" << quint64(65535) << "65535" << true;
        QTest::newRow("power empty") << 7 << "" << 0 << "ratedPower" << quint64(0) << "0" << false;
        // Here a negative number wraps, unlike the power row, which stores 0: -100 becomes 65436,
        // shown as 65436 x 0.002 = 130.872.
        QTest::newRow("line resistance negative") << 8 << "-0.2" << 0 << "phaseResistance" << quint64(65436)
                                                  << "130.872" << false;
        QTest::newRow("line resistance 1e30") << 8 << "1e30" << 0 << "phaseResistance" << quint64(0) << "0" << false;
        // 400 poles do not fit the 8-bit field: 400 - 256 = 144, shown as 72 pairs.
        QTest::newRow("pole pairs 200") << 10 << "200" << 0 << "poleCount" << quint64(144) << "72" << false;
        QTest::newRow("rated voltage 380") << 13 << "380" << 0 << "ratedVoltage" << quint64(380) << "380" << true;
        // Year and month take one byte each. 2023 modulo 256 is 231, which is what the row shows
        // afterwards, and the text still counts as writable.
        QTest::newRow("date 2023-5") << 4 << "2023-5" << 0 << "motorDate" << quint64(231 * 256 + 5) << "231-5" << true;
        QTest::newRow("encoder date 24-12") << 37 << "24-12" << 0 << "encoderDate" << quint64(24 * 256 + 12)
                                            << "24-12" << true;
        QTest::newRow("date letters") << 4 << "ab-5" << 0 << "motorDate" << quint64(5) << "0-5" << false;
        // Only the part after the dash is stored, in 8 bits, so 3-7 comes back as 0-7 and 300
        // becomes 44.
        QTest::newRow("version 3-7") << 38 << "3-7" << 0 << "encoderVersion" << quint64(7) << "0-7" << true;
        QTest::newRow("version 0-300") << 38 << "0-300" << 0 << "encoderVersion" << quint64(44) << "0-44" << false;
        QTest::newRow("vibration 1200 Hz") << 23 << "1200" << 0 << "vibrationFrequency" << quint64(1200) << "1200"
                                           << true;
        // The field holds this number whole, so the refusal comes from a limit and not from a
        // changed value. The same goes for the base current of 300 below.
        QTest::newRow("vibration too high") << 23 << "6553600" << 0 << "vibrationFrequency" << quint64(6553600)
                                            << "6553600" << false;
        QTest::newRow("base current 300") << 28 << "300" << 0 << "overloadBaseCurrent" << quint64(300) << "300"
                                          << false;
        // Starts from 0x0217: the decimal point replaces the high byte (0x0317), the resolution
        // the low one (20 = 0x14, giving 0x0214). Each row must leave the other's byte alone.
        QTest::newRow("decimal point") << 40 << "3" << 0 << "resolutionAndPoint" << quint64(0x0317) << "3" << true;
        QTest::newRow("resolution") << 41 << "20" << 0 << "resolutionAndPoint" << quint64(0x0214) << "20" << true;
        QTest::newRow("multi-turn limit") << 42 << "1234" << 0 << "multiTurnLimit" << quint64(1234) << "1234" << true;
        QTest::newRow("offset angle") << 43 << "360" << 0 << "offsetAngle" << quint64(360) << "360" << true;
    }

    void conversions()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(int, ratedTorque);
        QFETCH(QString, name);
        QFETCH(quint64, stored);
        QFETCH(QString, shown);
        QFETCH(bool, fits);
        Tree t;
        S_MotorParamFile f = usableRecord();
        f.ratedTorque = uint16_t(ratedTorque);
        f.ratedMaxSpeed = 0x0214;      // rated 20, max 2 (x 100 rpm)
        f.resolutionAndPoint = 0x0217; // point 2, 23 bits
        f.motorDate = 0x0102;
        f.encoderDate = 0x0304;
        // Clears the maximum and sets the rated byte to 0x1E, so the expected 0x3C1E proves that
        // row 19 writes the high byte only.
        if (row == 19)
            f.ratedMaxSpeed = 0x001E;
        t.load(f);
        t.type(row, text);
        // Asked before applying, as the verdict concerns the typed text against the record as it
        // stands.
        QCOMPARE(motorParamItemFits(t.rows.value(row), f), fits);
        applyMotorParamItem(t.rows.value(row), f);
        QCOMPARE(field(f, name), stored);
        // Filling again replaces the typed text with what the field really holds, and makes that
        // the new origin.
        fillMotorParamItem(t.rows.value(row), f);
        QCOMPARE(t.value(row), shown);
        QCOMPARE(t.rows.value(row)->originText(), shown);
    }

    void dateWithoutTwoPartsKeepsTheField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no dash") << "20235";
        QTest::newRow("two dashes") << "2023-5-1";
        QTest::newRow("empty") << "";
    }

    void dateWithoutTwoPartsKeepsTheField()
    {
        // Text that does not split at the dash into exactly two parts leaves the field untouched,
        // whereas "ab-5" has two parts and does overwrite it. Such text in the date row still
        // counts as fitting.
        QFETCH(QString, text);
        Tree t;
        S_MotorParamFile f = usableRecord();
        f.motorDate = 0x1234;
        f.encoderVersion = 9;
        t.load(f);
        t.type(4, text);
        t.type(38, text);
        applyMotorParamItem(t.rows.value(4), f);
        applyMotorParamItem(t.rows.value(38), f);
        QCOMPARE(f.motorDate, uint16_t(0x1234));
        QCOMPARE(f.encoderVersion, uint8_t(9));
        QVERIFY(motorParamItemFits(t.rows.value(4), f));
    }

    void textRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("motor name") << 2 << "SGM7J-04A" << true;
        // 14 characters is the longest text accepted; 15 is refused.
        QTest::newRow("14 characters") << 3 << "ABCDEFGHIJKLMN" << true;
        QTest::newRow("15 characters") << 35 << "ABCDEFGHIJKLMNO" << false;
        QTest::newRow("not Latin-1") << 36 << QString::fromUtf8("电机") << false;
    }

    void textRows()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(bool, fits);
        Tree t;
        S_MotorParamFile f = usableRecord();
        t.load(f);
        t.type(row, text);
        QCOMPARE(motorParamItemFits(t.rows.value(row), f), fits);
        if (!fits)
            return;
        t.applyAll(f);
        QByteArray ini;
        // Building the ini also rewrites f.image from the fields, which is why the next step can
        // parse that image.
        QCOMPARE(buildMotorParamIni(f, ini), QString());
        S_MotorParamFile back;
        QCOMPARE(parseMotorParamImage(back, f.image), QString());
        t.load(back);
        QCOMPARE(t.value(row), text);
    }

    void unusableRecordEmptiesEveryRow()
    {
        // Shows a good record first, so that the empty rows afterwards prove old text and origins
        // were cleared, not just never set.
        Tree t;
        t.load(usableRecord());
        QVERIFY(!t.value(7).isEmpty());
        S_MotorParamFile bad;
        t.load(bad, false);
        for (MotorParamItem *row : qAsConst(t.rows)) {
            QCOMPARE(row->text(1), QString());
            QCOMPARE(row->originText(), QString());
            if (MotorParamItem::isLeafType(row->type()))
                QCOMPARE(background(row), themeColor(23));
        }
    }

    // An unchanged record survives the tree: every field shown and applied back gives the
    // same image, byte for byte.
    void unchangedRecordRoundTrips()
    {
        Tree t;
        // Poles come in pairs: the row shows pairs, so the count must be even.
        QByteArray image = fixtures::motorImage(true);
        // Byte 98 is the pole count. An odd 9 would be shown as 4 pairs and applied back as 8,
        // breaking the byte comparison.
        image[98] = char(8);
        // The patched byte makes the old checksum stale, so it is recomputed before parsing.
        image = fixtures::withMotorChecksum(image);
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, image), QString());
        t.load(f);
        S_MotorParamFile edited = f;
        t.applyAll(edited);
        // Group rows are asked too and must not object; the row path names the culprit on failure.
        for (MotorParamItem *row : qAsConst(t.rows))
            QVERIFY2(motorParamItemFits(row, edited), qPrintable(motorParamRowPath(row)));
        QByteArray ini;
        QCOMPARE(buildMotorParamIni(edited, ini), QString());
        QCOMPARE(edited.image, image);
    }

    // Row 15 is applied after row 14 and reads the torque row 14 has just stored.
    void maxTorqueUsesTheNewRatedTorque()
    {
        Tree t;
        S_MotorParamFile f = usableRecord();
        f.ratedTorque = 100;
        f.maxTorque = 300;
        t.load(f);
        QCOMPARE(t.value(15), QStringLiteral("3"));
        t.type(14, "2");
        t.type(15, "4");
        t.applyAll(f);
        // Row 14 stores 2 x 100 = 200, then row 15 stores 4 / 2.00 = 200 %. Computed from the old
        // torque of 100 it would have been 400.
        QCOMPARE(f.ratedTorque, uint16_t(200));
        QCOMPARE(f.maxTorque, uint16_t(200));
    }

    // The rated voltage is the 16-bit field of bytes 140-141, both ways.
    void ratedVoltageRoundTrips()
    {
        Tree t;
        S_MotorParamFile f = usableRecord();
        f.ratedVoltage = 380;
        t.load(f);
        QCOMPARE(t.value(13), QStringLiteral("380"));
        t.type(13, "400");
        t.applyAll(f);
        QByteArray ini;
        QCOMPARE(buildMotorParamIni(f, ini), QString());
        // Low byte first: 400 = 0x0190, so byte 140 holds 0x90 and byte 141 holds 0x01.
        QCOMPARE(quint8(f.image.at(140)), quint8(400 & 0xFF));
        QCOMPARE(quint8(f.image.at(141)), quint8(400 >> 8));
        S_MotorParamFile back;
        QCOMPARE(parseMotorParamIni(back, ini), QString());
        t.load(back);
        QCOMPARE(t.value(13), QStringLiteral("400"));
    }

    void multiTurnLimitReachesTheImage()
    {
        Tree t;
        S_MotorParamFile f = usableRecord();
        t.load(f);
        t.type(42, "4321");
        t.applyAll(f);
        QByteArray ini;
        QCOMPARE(buildMotorParamIni(f, ini), QString());
        // The shift binds tighter than the or: 0xE1 | 0x10 << 8 = 0x10E1 = 4321.
        QCOMPARE(quint8(f.image.at(78)) | quint8(f.image.at(79)) << 8, 4321);
        S_MotorParamFile back;
        QCOMPARE(parseMotorParamIni(back, ini), QString());
        QCOMPARE(back.multiTurnLimit, uint16_t(4321));
    }

    void backgrounds()
    {
        // Follows one leaf through its colours: 23 while read-only, 22 when editable and equal to
        // its origin, 21 once changed, and 22 again after the origin is restored.
        Tree t;
        QTreeWidgetItem *power = t.rows.value(7);
        // Before the first load: read-only, colour 23; groups keep the view's own.
        QCOMPARE(background(power), themeColor(23));
        QVERIFY(!t.rows.value(6)->data(1, Qt::BackgroundRole).isValid());
        t.load(usableRecord());
        QCOMPARE(background(power), themeColor(22));
        t.type(7, "777");
        QCOMPARE(background(power), themeColor(21));
        // Were the two colours equal, the checks around this line could not tell a changed row
        // from an unchanged one.
        QVERIFY(themeColor(21) != themeColor(22));
        t.rows.value(7)->restoreOrigin();
        QCOMPARE(background(power), themeColor(22));
        QCOMPARE(power->data(0, Qt::BackgroundRole), QVariant());
        // Editable with an empty origin (row 5 never shows a value): no colour.
        QVERIFY(!t.rows.value(5)->data(1, Qt::BackgroundRole).isValid());
        t.load(usableRecord(), false);
        QCOMPARE(background(power), themeColor(23));
    }

    void onlyTheValueColumnEdits()
    {
        // Qt's editable flag covers a whole row, not a cell, so the delegates on columns 0, 2 and
        // 3 have to block editing there. Column 1 has no delegate of its own and uses the view's
        // default.
        Tree t;
        t.load(usableRecord());
        t.view.resize(600, 900);
        t.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.view));
        QVERIFY(qobject_cast<DisableEditor *>(t.view.itemDelegateForColumn(0)));
        QVERIFY(qobject_cast<DisableEditor *>(t.view.itemDelegateForColumn(2)));
        QVERIFY(qobject_cast<DisableEditor *>(t.view.itemDelegateForColumn(3)));
        QVERIFY(!t.view.itemDelegateForColumn(1));
        for (int column : {0, 2, 3}) {
            t.view.editItem(t.rows.value(7), column);
            // Lets the event loop run, so an editor that did open would be found.
            QTest::qWait(20);
            QVERIFY(!t.view.findChild<QLineEdit *>());
        }
        // The counterpart to the loop: it shows that the row can be edited at all, so the missing
        // editors above are due to the column.
        t.view.editItem(t.rows.value(7), 1);
        QTRY_VERIFY(t.view.findChild<QLineEdit *>());
    }

    void gridLines()
    {
        Tree t;
        t.load(usableRecord());
        t.view.resize(700, 400);
        t.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.view));
        // The viewport is grabbed, not the whole widget, because visualItemRect() returns viewport
        // coordinates.
        const QImage image = t.view.viewport()->grab().toImage();
        const QColor line(79, 122, 150);
        // Edges and the separator left of the unit column in the first row, a group row, which
        // has no background of its own.
        const QRect first = t.view.visualItemRect(t.view.topLevelItem(0));
        // Last pixel of the value column. With a right edge of 549 and two last columns of 100
        // each, it would be 349. The 5 added below moves off this vertical line, so only a
        // horizontal one can match.
        const int separator = first.right() - t.view.columnWidth(3) - t.view.columnWidth(2);
        QCOMPARE(image.pixelColor(separator + 5, first.top()), line);
        QCOMPARE(image.pixelColor(separator, first.center().y()), line);
        QCOMPARE(image.pixelColor(separator + 5, first.bottom()), line);
        QCOMPARE(image.pixelColor(first.right(), first.center().y()), line);
        // Not a line inside the cell.
        QVERIFY(image.pixelColor(separator + 5, first.center().y()) != line);
    }
};

// Supplies main() with the application object that widgets need. The .moc include follows because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_MotorParamTree)
#include "tst_MotorParamTree.moc"
