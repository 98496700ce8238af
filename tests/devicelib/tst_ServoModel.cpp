/*
 * Checks how a ServoModel builds one cell per register and axis from a table of definitions, finds
 * those cells by axis, area and index, and stores drive answers in them. The tests push answers in
 * through setRegResult and then read value, state and change signals back from the cells, because
 * the cells hold the result. Most work on the small table from entry(), whose register numbers,
 * gaps and counts the expectations rely on; one loads a real database instead. Every test builds
 * its own models, so no register state passes from one test to the next.
 */
#include "tests/support/LogCapture.h"
#include "tests/devicelib/RegDefFixtures.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/database/ZKDatabaseManager.h"

#include <QSignalSpy>
#include <QtTest>

class tst_ServoModel : public QObject
{
    Q_OBJECT
private:
    // Pn 0x100 plain, Pn 0x101 axis-common; Op 0x100 plain, 0x101 array of 16, 0x102 plain,
    // 0x104 array of 2, 0x105 axis-common; Mon 0x0, 0x16, 0x1, 0x99; Info 0x5; Trace 0.
    static S_DatabaseEntry entry()
    {
        // Changing this table changes expectations elsewhere: resetSignalsEveryCell counts 15
        // registers per axis (2 Pn, 5 Op, 6 Mon, 1 Info, 1 Trace), and arraysAndWalk depends on
        // which Op register follows which.
        S_DatabaseEntry e;
        e.PnRegDef.insert(0x100, makeRegDef(0, 0x100, 2, 2));
        // The sixth argument is the number of array elements and the last one marks the register
        // as axis-common, so this is a single value shared by the axes.
        e.PnRegDef.insert(0x101, makeRegDef(0, 0x101, 2, 2, false, 1, 0, true));
        e.OpeRegDef.insert(0x100, makeRegDef(2, 0x100, 2, 2));
        e.OpeRegDef.insert(0x101, makeRegDef(2, 0x101, 2, 2, false, 16));
        e.OpeRegDef.insert(0x102, makeRegDef(2, 0x102, 2, 2));
        // Index 0x103 must stay undefined in this area: the walk steps from 0x102 straight to this
        // array, and failedReadAndIgnoredAreas uses 0x103 as its unknown register.
        e.OpeRegDef.insert(0x104, makeRegDef(2, 0x104, 2, 2, false, 2));
        e.OpeRegDef.insert(0x105, makeRegDef(2, 0x105, 2, 2, false, 1, 0, true));
        // The fifth argument makes the value signed, which the negative speed row of monitorTexts
        // needs.
        S_RegDef speed = makeRegDef(4, 0x0, 2, 2, true);
        speed.descriptor |= 1u << 9;                   // one decimal
        e.UnRegDef.insert(0x0, speed);
        e.UnRegDef.insert(0x16, makeRegDef(4, 0x16, 4, 2));
        e.UnRegDef.insert(0x1, makeRegDef(4, 0x1, 2, 1));
        e.UnRegDef.insert(0x99, makeRegDef(4, 0x99, 2, 2));
        e.UnRegDef.insert(0x301, makeRegDef(4, 0x301, 2, 2));
        e.UnRegDef.insert(0x302, makeRegDef(4, 0x302, 2, 2));
        e.InfoRegDef.insert(0x5, makeRegDef(3, 0x5, 2, 2));
        e.TraceDef.insert(0x0, makeRegDef(5, 0x0, 2, 2));
        return e;
    }

    // Gives n consecutive values, so each array element can be told from its neighbours:
    // range(100, 16) runs from 100 to 115.
    static QList<quint32> range(quint32 from, int n)
    {
        QList<quint32> v;
        for (int i = 0; i < n; ++i)
            v.append(from + quint32(i));
        return v;
    }

private slots:
    void lookups_data()
    {
        QTest::addColumn<int>("axes");
        for (int n = 1; n <= 4; ++n)
            QTest::addRow("%d axes", n) << n;
    }
    void lookups()
    {
        QFETCH(int, axes);
        ServoModel model(axes, entry());
        QCOMPARE(model.getAxisNum(), axes);
        for (int axis = 0; axis < axes; ++axis) {
            RegisterCell *pn = model.getRegisterCell(quint8(axis), 0, 0x100);
            QVERIFY(pn);
            QCOMPARE(pn->getAxis(), axis);
            // Areas 0 and 1 lead to the same cell, not to two cells with equal content, so a
            // change made through either is seen through both.
            QCOMPARE(model.getRegisterCell(quint8(axis), 1, 0x100), pn);
            QCOMPARE(model.getRegisterCell(VirtualAddrCell(quint8(axis), 1, 0x100)), pn);
            QCOMPARE(model.getRegisterCell(quint8(axis), 2, 0x100)->getRegDef().area, 2);
            QVERIFY(model.getRegisterCell(quint8(axis), 3, 0x5));
            QVERIFY(model.getRegisterCell(quint8(axis), 5, 0x0));
        }
        // Axes count from 0, so the number of axes is itself the first invalid axis; a failed
        // lookup gives null.
        QVERIFY(!model.getRegisterCell(quint8(axes), 0, 0x100));
        QVERIFY(!model.getRegisterCell(0, 0, 0x103));
        QVERIFY(!model.getRegisterCell(0, 6, 0x100));
        const ServoModel::RegisterMap map = model.getRegisterMap();
        // Area 1 has no key of its own because its lookups end at the cells of area 0.
        QCOMPARE(map.keys(), (QList<int>{0, 2, 3, 4, 5}));
        QCOMPARE(map.value(2).value(0x101).size(), axes);
        // The list under a register number is ordered by axis, so its position 0 is the cell of
        // axis 0.
        QCOMPARE(map.value(2).value(0x101).at(0), model.getRegisterCell(0, 2, 0x101));
        const S_TraceRegCells trace = model.getTraceRegCells();
        QCOMPARE(trace.op0100, model.getRegisterCell(0, 2, 0x100));
        QCOMPARE(trace.op0101, model.getRegisterCell(0, 2, 0x101));
        QCOMPARE(trace.trace0000, model.getRegisterCell(0, 5, 0));
        QVERIFY(!trace.op0006 && !trace.op020A);
    }

    void emptyTablesAndNoAxes()
    {
        // With no axes there are no cells even though the tables are full, so lookups and the
        // trace cells must come back null.
        ServoModel none(0, entry());
        QVERIFY(!none.getRegisterCell(0, 0, 0x100));
        const S_TraceRegCells t = none.getTraceRegCells();
        const RegisterCell *const *p = &t.op0006;
        for (int i = 0; i < 25; ++i)
            QVERIFY(!p[i]);
        // Empty tables still leave the five area keys in the map; only the areas themselves are
        // empty.
        ServoModel empty(2, S_DatabaseEntry());
        QCOMPARE(empty.getRegisterMap().keys(), (QList<int>{0, 2, 3, 4, 5}));
    }

    void singleValue()
    {
        ServoModel model(2, entry());
        RegisterCell *a0 = model.getRegisterCell(0, 2, 0x100);
        RegisterCell *a1 = model.getRegisterCell(1, 2, 0x100);
        QSignalSpy spy0(a0, &RegisterCell::signal_regCellChanged);
        QSignalSpy spy1(a1, &RegisterCell::signal_regCellChanged);
        // The value must already be stored when the change signal arrives.
        quint32 seen = 0;
        connect(a0, &RegisterCell::signal_regCellChanged, this, [&] { seen = a0->getRegValue(0); });
        model.setRegResult(2, 0, 0x100, 2, {5});
        QCOMPARE(a0->getRegValue(0), 5u);
        QCOMPARE(a0->getRegState(0), 2);
        QCOMPARE(seen, 5u);
        // Value and state both changed, yet they arrive as one signal; storing them in two steps
        // would show up here as a second one.
        QCOMPARE(spy0.count(), 1);
        QCOMPARE(spy1.count(), 0);
        QCOMPARE(a1->getRegValue(0), 0u);

        model.setRegResult(2, 1, 0x105, 2, {9});       // axis-common: every axis
        QCOMPARE(model.getRegisterCell(0, 2, 0x105)->getRegValue(0), 9u);
        QCOMPARE(model.getRegisterCell(1, 2, 0x105)->getRegState(0), 2);

        // Two rules meet here: area 1 is redirected to the Pn cells, and 0x101 is axis-common, so
        // an answer for axis 1 also reaches axis 0.
        model.setRegResult(1, 1, 0x101, 2, {7});       // EEPROM area goes to the Pn cells
        QCOMPARE(model.getRegisterCell(0, 0, 0x101)->getRegValue(0), 7u);
        QCOMPARE(model.getRegisterCell(1, 0, 0x101)->getRegValue(0), 7u);
    }

    void arraysAndWalk()
    {
        ServoModel model(2, entry());
        RegisterCell *arr = model.getRegisterCell(0, 2, 0x101);
        RegisterCell *next = model.getRegisterCell(0, 2, 0x102);
        QSignalSpy spyArr(arr, &RegisterCell::signal_regCellChanged);
        QSignalSpy spyNext(next, &RegisterCell::signal_regCellChanged);

        // Sixteen values fill the array exactly, which gives one signal for the whole array and
        // leaves the next register untouched.
        model.setRegResult(2, 0, 0x101, 2, range(100, 16));
        QCOMPARE(arr->getRegValueAt(0, 15), 115u);
        QCOMPARE(spyArr.count(), 1);
        QCOMPARE(spyNext.count(), 0);

        // Values 200 to 215 go to the array and 216 is left over for 0x102.
        model.setRegResult(2, 0, 0x101, 2, range(200, 17));
        QCOMPARE(arr->getRegValueAt(0, 0), 200u);
        QCOMPARE(next->getRegValue(0), 216u);          // the 17th value goes to the next register
        QCOMPARE(next->getRegState(0), 2);
        QCOMPARE(spyNext.count(), 1);

        // Into an array with too few values left: refused and marked as failed, not as read.
        LogCapture log;
        // The 1 is stored in 0x102, then the walk goes on to the next defined register, 0x104,
        // with one value left for two elements. That array keeps its old content, while the value
        // stored before it stays in place.
        model.setRegResult(2, 0, 0x102, 2, {1, 2});
        RegisterCell *arr2 = model.getRegisterCell(0, 2, 0x104);
        QCOMPARE(next->getRegValue(0), 1u);
        QCOMPARE(next->getRegState(0), 2);
        QCOMPARE(arr2->getRegValueAt(0, 0), 0u);
        QCOMPARE(arr2->getRegState(0), 3);
        QVERIFY(log.contains(QStringLiteral("array num error!")));

        // A walk past the last register stops.
        model.setRegResult(2, 0, 0x104, 2, {1, 2, 3, 4});
        // 1 and 2 fill the array, 3 moves on to the axis-common 0x105 and so reaches both axes,
        // and 4 finds no register left.
        QCOMPARE(arr2->getRegValueAt(0, 1), 2u);
        QCOMPARE(model.getRegisterCell(0, 2, 0x105)->getRegValue(0), 3u);
        QCOMPARE(model.getRegisterCell(1, 2, 0x105)->getRegValue(0), 3u);
    }

    void failedReadAndIgnoredAreas()
    {
        ServoModel model(2, entry());
        model.setRegResult(2, 0, 0x100, 2, {5});
        // A failed read brings no values: it only sets state 3, and the 5 from the last good read
        // stays readable. For a plain register the other axis keeps its state; for the axis-common
        // 0x105 below, the failure is marked on both.
        model.setRegResult(2, 0, 0x100, 3, {});
        RegisterCell *cell = model.getRegisterCell(0, 2, 0x100);
        QCOMPARE(cell->getRegState(0), 3);
        QCOMPARE(cell->getRegValue(0), 5u);
        QCOMPARE(model.getRegisterCell(1, 2, 0x100)->getRegState(0), 0);
        model.setRegResult(2, 0, 0x105, 3, {});
        QCOMPARE(model.getRegisterCell(1, 2, 0x105)->getRegState(0), 3);

        RegisterCell *trace = model.getRegisterCell(0, 5, 0);
        QSignalSpy spy(trace, &RegisterCell::signal_regCellChanged);
        // Lookups do find trace cells, but setRegResult stores nothing in them. The calls that
        // follow name an area, a register or an axis the model lacks, and must simply have no
        // effect.
        model.setRegResult(5, 0, 0, 2, {1});
        model.setRegResult(7, 0, 0, 2, {1});
        model.setRegResult(2, 0, 0x103, 2, {1});      // unknown register
        model.setRegResult(2, 9, 0x100, 2, {1});      // unknown axis
        model.setRegResult(2, 9, 0x100, 3, {});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(trace->getRegValue(0), 0u);
    }

    // Answers applied out of their order: a cell keeps the latest drive answer it took, for a
    // plain register, an array and a failed read alike; an answer without a number (0) and
    // the host's own state changes always go in.
    void laterAnswerIsKept_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<uint>("index");
        QTest::addColumn<int>("words");
        QTest::newRow("plain") << 2 << 0x100u << 1;
        QTest::newRow("axis-common") << 0 << 0x101u << 1;
        QTest::newRow("array of 2") << 2 << 0x104u << 2;
    }
    void laterAnswerIsKept()
    {
        QFETCH(int, area);
        QFETCH(uint, index);
        QFETCH(int, words);
        ServoModel model(2, entry());
        RegisterCell *cell = model.getRegisterCell(0, area, index);
        QVERIFY(cell);
        // Answer number 7 is the mark the next calls are measured against: 5 and 6 are older and
        // leave both value and state alone.
        model.setRegResult(area, 0, index, 2, range(50, words), 7);
        model.setRegResult(area, 0, index, 2, range(10, words), 5); // older: dropped
        QCOMPARE(cell->getRegValue(0), 50u);
        // The pointer form takes a word count ahead of the answer number, so a failure passes null
        // and 0 words.
        model.setRegResult(area, 0, index, 3, nullptr, 0, 6); // an older failure: dropped too
        QCOMPARE(cell->getRegState(0), 2);
        model.setRegResult(area, 0, index, 2, range(20, words), 0); // unnumbered: stored
        QCOMPARE(cell->getRegValue(0), 20u);
        // An equal number is accepted, not only a higher one, so only strictly older answers are
        // dropped.
        model.setRegResult(area, 0, index, 2, range(30, words), 7); // the same answer again
        QCOMPARE(cell->getRegValue(0), 30u);
        model.setRegResult(area, 0, index, 3, nullptr, 0, 8); // a later failure
        QCOMPARE(cell->getRegState(0), 3);
        model.resetRegState(); // the host's own change
        QCOMPARE(cell->getRegState(0), 0);
        // Neither the failure nor the reset clears values, so the second word is still 31 from the
        // last stored range, 30 and 31.
        if (words > 1)
            QCOMPARE(cell->getRegValueAt(0, 1), 31u);
    }

    // A list call uses a caller's cell as is only where its model would find that very cell at
    // the cell's address; any other cell is looked up.
    void cellsArePlacedInTheirModel()
    {
        S_DatabaseEntry e = entry();
        // Filed under another number than its own: looking its address up finds nothing.
        e.OpeRegDef.insert(0x200, makeRegDef(2, 0x201, 2, 2));
        ServoModel model(2, e);
        // Built from the same tables, this model has a cell at every address the first one has, so
        // only the owning model can tell the two sets apart.
        ServoModel other(2, e);
        int placed = 0;
        const ServoModel::RegisterMap map = model.getRegisterMap();
        for (auto area = map.cbegin(); area != map.cend(); ++area) {
            for (auto reg = area->cbegin(); reg != area->cend(); ++reg) {
                for (RegisterCell *cell : *reg) {
                    const QString where = QStringLiteral("area %1 reg %2 axis %3")
                                              .arg(area.key()).arg(reg.key(), 0, 16).arg(cell->getAxis());
                    const bool misfiled = area.key() == 2 && reg.key() == 0x200;
                    QVERIFY2(cell->placedIn() == (misfiled ? nullptr : &model), qPrintable(where));
                    QVERIFY2(cell->placedIn() != &other, qPrintable(where));
                    placed += cell->placedIn() ? 1 : 0;
                }
            }
        }
        // The misfiled register is present in the map but placed nowhere, hence the minus one: 2 +
        // 5 + 6 + 1 + 1 = 15 per axis, 30 in all.
        QCOMPARE(placed, 2 * (e.PnRegDef.size() + e.OpeRegDef.size() - 1 + e.UnRegDef.size() + e.InfoRegDef.size()
                              + e.TraceDef.size()));
        QCOMPARE(other.getRegisterCell(1, 0, 0x101)->placedIn(), &other);
        RegisterCell loose(0, makeRegDef(2, 0x100, 2, 2));
        QVERIFY(!loose.placedIn());
    }

    // A caller that stores a word straight into a cell (takesAnswerAlone) must change exactly
    // what storing it through the model would: that cell, and no other.
    void answerAloneMatchesModelStore()
    {
        // The model is a temporary that ends with this statement, so only the keys and list sizes
        // of this map may be used, not its cell pointers.
        const ServoModel::RegisterMap layout = ServoModel(2, entry()).getRegisterMap();
        int alone = 0;
        int shared = 0;
        for (auto area = layout.cbegin(); area != layout.cend(); ++area) {
            for (auto reg = area->cbegin(); reg != area->cend(); ++reg) {
                for (int axis = 0; axis < reg->size(); ++axis) {
                    const QString where = QStringLiteral("area %1 reg %2 axis %3")
                                              .arg(area.key()).arg(reg.key(), 0, 16).arg(axis);
                    // A fresh model for each target is needed because touched cells are recognised
                    // by a state other than 0; leftovers from an earlier store would be counted
                    // too.
                    ServoModel model(2, entry());
                    RegisterCell *target = model.getRegisterCell(quint8(axis), area.key(), reg.key());
                    QVERIFY2(target, qPrintable(where));
                    model.setRegResult(area.key(), quint8(axis), reg.key(), 2, {0xABCD});
                    QList<RegisterCell *> touched;
                    for (const auto &a : model.getRegisterMap())
                        for (const auto &list : a)
                            for (RegisterCell *c : list)
                                if (c->getRegState(0) != 0)
                                    touched.append(c);
                    // The state check matters for arrays: one word is too few, so the array is the
                    // only cell touched, but with state 3. An axis-common register touches a cell
                    // on each axis, and a trace register touches none.
                    const bool onlyTarget = touched == QList<RegisterCell *>{target} && target->getRegState(0) == 2
                                            && target->getRegValue(0) == 0xABCDu;
                    QVERIFY2(ServoModel::takesAnswerAlone(target) == onlyTarget, qPrintable(where));
                    ++(onlyTarget ? alone : shared);
                }
            }
        }
        // Both kinds are in the fixture: plain registers, and axis-common, array and trace ones.
        QVERIFY(alone >= 2 * 8);
        // The five per axis are Pn 0x101, Op 0x101, 0x104 and 0x105, and the trace register.
        QVERIFY(shared >= 2 * 5);
        QVERIFY(!ServoModel::takesAnswerAlone(nullptr));
    }

    void resetSignalsEveryCell()
    {
        ServoModel model(2, entry());
        const ServoModel::RegisterMap map = model.getRegisterMap();
        QList<QSharedPointer<QSignalSpy>> spies;
        int cells = 0;
        for (const auto &area : map)
            for (const auto &list : area)
                for (RegisterCell *c : list) {
                    // The state is set before the spy is attached, so the spy counts only the
                    // reset, and the reset has a real change to make.
                    c->setRegState(0, 2);
                    spies.append(QSharedPointer<QSignalSpy>::create(c, &RegisterCell::signal_regCellChanged));
                    ++cells;
                }
        QCOMPARE(cells, 2 * 15);
        model.resetRegState();
        for (const auto &spy : spies) {
            // Exactly one signal also for axis-common cells, which must not be reset once per
            // axis.
            QCOMPARE(spy->count(), 1);
            QCOMPARE(spy->at(0).at(0).toInt(), 0);
        }
        QCOMPARE(model.getRegisterCell(1, 4, 0x16)->getRegState(0), 0);
    }

    void monitorTexts_data()
    {
        QTest::addColumn<uint>("index");
        QTest::addColumn<uint>("raw");
        QTest::addColumn<QString>("text");
        // The raw value counts tenths and the text has two decimals: 1234 becomes 123.40, and
        // 0xFFFB is -5 as a signed 16-bit word, shown as -0.50.
        QTest::newRow("speed with decimals") << 0x0u << 1234u << "123.40";
        QTest::newRow("negative speed") << 0x0u << 0xFFFBu << "-0.50";
        // The raw value counts tenths of a second: 37230 is 3723 s, that is 3600 + 2 * 60 + 3.
        QTest::newRow("running time") << 0x16u << 37230u << "1h2m3s";
        QTest::newRow("one hour") << 0x16u << 36000u << "1h0m0s";
        QTest::newRow("cell text") << 0x1u << 0x1Au << "001A";
        // Being defined in the table is not enough to get a text: this register has a cell, but
        // the model returns an empty string for it.
        QTest::newRow("unlisted") << 0x99u << 5u << "";
        QTest::newRow("odd in even range") << 0x301u << 5u << "";
        QTest::newRow("even in even range") << 0x302u << 5u << "5";
    }
    void monitorTexts()
    {
        QFETCH(uint, index);
        QFETCH(uint, raw);
        QFETCH(QString, text);
        ServoModel model(1, entry());
        RegisterCell *cell = model.getRegisterCell(0, 4, index);
        QVERIFY(cell);
        // The raw value goes straight into the cell, so this test depends on the formatting alone
        // and not on setRegResult.
        cell->setRegRawValue(0, raw);
        QCOMPARE(model.getMonitorText(cell), text);
    }
    void monitorTextOtherAreas()
    {
        ServoModel model(1, entry());
        QCOMPARE(model.getMonitorText(model.getRegisterCell(0, 3, 0x5)), QString());
        QCOMPARE(model.getMonitorText(nullptr), QString());
    }

    void modelFromSampleDatabase()
    {
        // The database path comes from the environment variable ZK_SAMPLE_DATABASE. loadDatabase
        // reports success with an empty text, and that must be checked before the first entry is
        // taken.
        ZKDatabaseManager db(qEnvironmentVariable("ZK_SAMPLE_DATABASE"));
        QCOMPARE(db.loadDatabase(), QString());
        const S_DatabaseEntry &e = db.getDatabaseMap().first();
        ServoModel model(4, e);
        const S_TraceRegCells t = model.getTraceRegCells();
        const RegisterCell *const *p = &t.op0006;
        for (int i = 0; i < 25; ++i)
            QVERIFY2(p[i], qPrintable(QString::number(i)));
        QCOMPARE(t.op0202->getRegDef().DataLength(), 4);
        QCOMPARE(t.op0120->getRegDef().NumOfArray, quint16(16));
        for (int axis = 0; axis < 4; ++axis) {
            QVERIFY(model.getRegisterCell(quint8(axis), 4, 0x701));
            QVERIFY(model.getRegisterCell(quint8(axis), 0, 0x530));
            QVERIFY(model.getRegisterCell(quint8(axis), 2, 0x15000));
        }
    }

    void cellsReleasedWithModel()
    {
        // A QPointer becomes null when its object is destroyed, so it can be tested after the
        // model has gone out of scope. The cell outlives its model until events are processed,
        // which QTRY_VERIFY does while it waits.
        QPointer<RegisterCell> cell;
        {
            ServoModel model(1, entry());
            cell = model.getRegisterCell(0, 0, 0x100);
        }
        QVERIFY(cell);                                  // released by the event loop, not at once
        QTRY_VERIFY(!cell);
    }
};

QTEST_GUILESS_MAIN(tst_ServoModel)
#include "tst_ServoModel.moc"
