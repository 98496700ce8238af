// The function catalogue, the database entry choice and the time divider.
#include "device/catalogue/FuncCatalogue.h"
#include "device/functions/TimeDivider.h"
#include "device/project/DatabaseChoice.h"

#include <QtTest>

// Checks the function table, its categories, the time divider and two DatabaseChoice helpers
// against fixed expected values, with no device connected. The data-driven tests come in pairs: Qt
// Test calls the _data slot to fill a table, then runs the slot of the same name once per row,
// which fetches the columns by name. Slots run in the order they are declared, and the translator
// test depends on being first. The later tests read the global maps or build their own input, so
// they hand no state to one another.
class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    // Runs first, so the tables are built while a catalog is installed.
    void textsIgnoreTranslators()
    {
        // Answers whatever it is asked with one fixed text, so a table entry that went through
        // translation could not keep its Chinese name.
        struct Shouting : QTranslator
        {
            // A QTranslator with nothing loaded counts as empty, and installTranslator reports
            // failure for an empty one; this override makes it count as filled.
            bool isEmpty() const override { return false; }
            QString translate(const char *, const char *, const char *, int) const override
            {
                return QStringLiteral("TRANSLATED");
            }
        } translator;
        QCoreApplication::installTranslator(&translator);
        // The control: it proves the translator is active, without which the two map checks below
        // would pass for no reason.
        QCOMPARE(QCoreApplication::translate("Func", "参数编辑"), QStringLiteral("TRANSLATED"));
        QCOMPARE(g_FuncInfoMap.value(11).name, QStringLiteral("参数编辑"));
        QCOMPARE(g_FuncCategoryMap.value(2), QStringLiteral("监视"));
        // An installed translator acts on the whole application, so it is taken out before the
        // next test runs.
        QCoreApplication::removeTranslator(&translator);
    }

    void rows_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dock");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("open");
        // Columns are id, key, name, dock, category and open, in the order declared above; the
        // streamed types must match those columns.
        QTest::newRow("trace") << 0 << "func/Trace" << "软件示波器" << 4 << 0 << false;
        QTest::newRow("replay") << 1 << "func/TraceReplay" << "波形回放" << 4 << 0 << false;
        QTest::newRow("virtual") << 2 << "func/Virtual" << "虚拟地址转换工具" << 4 << 0 << false;
        QTest::newRow("device info opens") << 10 << "func/DeviceInfo" << "驱动器信息" << 4 << 1 << true;
        QTest::newRow("right side") << 19 << "func/TrialPannel" << "试运行操作台" << 1 << 5 << false;
        QTest::newRow("home") << 18 << "func/Home" << "原点搜索" << 4 << 4 << false;
        QTest::newRow("home shares key") << 37 << "func/Home" << "编码器多圈值清零" << 4 << 4 << false;
        QTest::newRow("analysis") << 25 << "func/Analysis" << "扫频分析" << 4 << 6 << false;
        QTest::newRow("analysis shares key") << 26 << "func/Analysis" << "解析" << 4 << 6 << false;
        QTest::newRow("tuning") << 27 << "func/Tunning" << "调谐" << 1 << 6 << false;
        QTest::newRow("last") << 38 << "func/CurAdj" << "电流调零" << 4 << 3 << false;
        // Ids 4 to 8 are a gap in the table. For a missing id value() returns a default record, so
        // these rows expect empty texts and zeros. Category 0 is also a real category, which
        // leaves the empty key as the sign of a missing record.
        for (int id = 4; id <= 8; ++id)
            QTest::addRow("no record %d", id) << id << QString() << QString() << 0 << 0 << false;
        QTest::newRow("beyond") << 39 << QString() << QString() << 0 << 0 << false;
    }
    void rows()
    {
        QFETCH(int, id);
        // Looking up with value() inserts nothing, so asking for missing ids cannot change the
        // size that tableShape checks.
        const S_FuncInfo info = g_FuncInfoMap.value(id);
        QTEST(info.key, "key");
        QTEST(info.name, "name");
        QTEST(info.dockArea, "dock");
        QTEST(info.category, "category");
        QTEST(info.openOnBuild, "open");
        // Ties the icon to the key: a real record must have both, a missing one neither.
        QCOMPARE(info.icon.isEmpty(), info.key.isEmpty());
    }

    void tableShape()
    {
        // Ids run from 0 to 38, which is 39 numbers, less the gap of five at 4 to 8: 34 records.
        QCOMPARE(g_FuncInfoMap.size(), 34);
        QStringList open;
        QSet<int> sides;
        for (auto it = g_FuncInfoMap.begin(); it != g_FuncInfoMap.end(); ++it) {
            if (it.value().openOnBuild)
                open << QString::number(it.key());
            sides.insert(it.value().dockArea);
            QVERIFY(it.value().key.startsWith("func/"));
            QVERIFY(g_FuncCategoryMap.contains(it.value().category));
        }
        // Ids are collected as text, so a mismatch prints the ids that open by themselves. Device
        // info, id 10, must be the sole one.
        QCOMPARE(open, QStringList{"10"});
        QCOMPARE(sides, (QSet<int>{FuncDock_Right, FuncDock_Center}));
        // Keys repeat, ids do not: two pairs share a key.
        QMultiMap<QString, int> byKey;
        for (auto it = g_FuncInfoMap.begin(); it != g_FuncInfoMap.end(); ++it)
            byKey.insert(it.value().key, it.key());
        // QMultiMap returns the values of one key with the latest insertion first. 37 before 18
        // therefore also shows that the table is walked with 18 ahead of 37.
        QCOMPARE(byKey.values("func/Home"), (QList<int>{37, 18}));
        QCOMPARE(byKey.values("func/Analysis"), (QList<int>{26, 25}));
        // 34 records less one for each of the two shared keys leaves 32 different keys.
        QCOMPARE(byKey.uniqueKeys().size(), 32);
    }

    void categories()
    {
        // The position in this list is the category id, so inserting a name in the middle shifts
        // the ids after it.
        const QStringList names{"通用功能", "设备配置", "监视", "基本功能", "编码器设置",
                                "运行",     "性能调试", "故障诊断", "其他", "Num"};
        QCOMPARE(g_FuncCategoryMap.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(g_FuncCategoryMap.value(i), names.at(i));
        // Ten names fill ids 0 to 9; 10 is the first id past the end and gives an empty text.
        QCOMPARE(g_FuncCategoryMap.value(10), QString());
    }

    void metaType()
    {
        // Must come before the lookup by name, which finds a type only once it is registered under
        // that name.
        registerFuncCatalogueMetaTypes();
        QVERIFY(QMetaType::type("E_FuncName") != QMetaType::UnknownType);
        const QVariant v = QVariant::fromValue(FuncName_Watch);
        QCOMPARE(v.value<E_FuncName>(), FuncName_Watch);
    }

    // Work runs every ceil(period / 10) + 1 ticks of 10 ms.
    void dividerTicks_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QList<int>>("dueTicks");
        QTest::newRow("0 every tick") << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // 300 / 10 + 1 = 31, and the count then starts again, giving 62 and 93. The figures fit a
        // count that is compared before the tick is added: the 31st call finds 300 already
        // counted.
        QTest::newRow("300") << 300 << QList<int>{31, 62, 93};
        QTest::newRow("500") << 500 << QList<int>{51, 102};
        QTest::newRow("10") << 10 << QList<int>{2, 4, 6, 8, 10};
        // 305 / 10 rounds up to 31, plus 1 gives 32.
        QTest::newRow("305 rounds up") << 305 << QList<int>{32, 64, 96};
    }
    void dividerTicks()
    {
        QFETCH(int, period);
        QFETCH(QList<int>, dueTicks);
        // The braces matter: with parentheses around quint32(period) the line would declare a
        // function instead of an object.
        TimeDivider divider{quint32(period)};
        // The run stops at the last expected tick, so a row needs at least one entry, and a tick
        // due too early shows up as an extra element.
        const int ticks = dueTicks.last();
        QList<int> due;
        for (int tick = 1; tick <= ticks; ++tick)
            if (divider.isDue(10))
                due << tick;
        QCOMPARE(due, dueTicks);
    }

    void dividerPeriodChange()
    {
        TimeDivider divider(300);
        for (int i = 0; i < 20; ++i)
            QVERIFY(!divider.isDue(10));
        divider.setPeriod(300); // unchanged: the count goes on
        QCOMPARE(divider.elapsed(), 200u);
        // 20 calls are already made. The loop counts the calls that were not due, and the due call
        // itself is added in the comparison: 30 + 1 = 31.
        int tick = 20;
        while (!divider.isDue(10))
            ++tick;
        QCOMPARE(tick + 1, 31);
        // Leaves a partly filled count behind, so that the zero after the new period comes from
        // the change and not from the last due tick.
        for (int i = 0; i < 5; ++i)
            divider.isDue(10);
        divider.setPeriod(100); // new: counted from zero
        QCOMPARE(divider.elapsed(), 0u);
        int n = 1;
        while (!divider.isDue(10))
            ++n;
        // 100 / 10 + 1 = 11 calls, counted from the change of period.
        QCOMPARE(n, 11);
    }

    // Among the entries of the drive's family and bus variant, the largest model id wins.
    void chooseEntry_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("bus");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::newRow("largest id of TW ECAT") << 1 << 3 << true << "ZKTW_00000009";
        // Two entries share id 2 here; on a tie the one earlier in the list must win.
        QTest::newRow("TW AP") << 1 << 0 << true << "ZKTW_00000002";
        QTest::newRow("P4 only one") << 0 << 3 << true << "ZKP4_00000005";
        QTest::newRow("no such bus") << 0 << 2 << false << QString();
        QTest::newRow("no such family") << 2 << 3 << false << QString();
    }
    void chooseEntry()
    {
        QFETCH(int, family);
        QFETCH(int, bus);
        auto key = [](const char *name, int f, int b, quint32 id) {
            S_DatabaseKey k;
            k.name = QString::fromLatin1(name);
            k.family = f;
            k.busType = b;
            k.modelId = id;
            return k;
        };
        // The winning id 9 stands between 1 and 3, so taking the first or the last match would
        // fail. Id 6 is larger than 5 in family 0 but belongs to another bus, so it must not win
        // for bus 3.
        const QList<S_DatabaseKey> keys = {key("ZKTW_00000001", 1, 3, 1), key("ZKTW_00000009", 1, 3, 9),
                                           key("ZKTW_00000003", 1, 3, 3), key("ZKTW_00000002", 1, 0, 2),
                                           key("ZKTW_00000002b", 1, 0, 2), key("ZKP4_00000005", 0, 3, 5),
                                           key("ZKP4_00000006", 0, 1, 6)};
        // Starts empty and must stay so when nothing matches, since the rows with no match expect
        // an empty name.
        S_DatabaseKey chosen;
        QTEST(DatabaseChoice::chooseKey(keys, family, bus, &chosen), "found");
        QTEST(chosen.name, "name");
    }

    void trimToAxes_data()
    {
        QTest::addColumn<int>("axes");
        QTest::addColumn<QList<int>>("kept");
        // The options kept are 0 up to the number of axes, so option 0 survives in addition to one
        // per axis: 2 axes keep 0, 1 and 2.
        QTest::newRow("1 axis") << 1 << QList<int>{0, 1};
        QTest::newRow("2 axes") << 2 << QList<int>{0, 1, 2};
        QTest::newRow("4 axes") << 4 << QList<int>{0, 1, 2, 3, 4};
    }
    void trimToAxes()
    {
        QFETCH(int, axes);
        QFETCH(QList<int>, kept);
        S_DatabaseEntry entry;
        // Builds a register with two fields of five options each, at bits 12 to 15 and bits 0 to
        // 3, or with no field. The field key takes the length first and the start second.
        auto reg = [](quint32 index, bool withField) {
            S_RegDef def;
            def.RegNumber = index;
            if (withField) {
                S_BitOption opt;
                opt.Start = 12;
                opt.Length = 4;
                for (quint16 v = 0; v <= 4; ++v)
                    opt.ValueList.insert(v, S_LangText());
                def.BitOptionList.insert(S_BitOptionKey(4, 12), opt);
                S_BitOption low;
                low.Start = 0;
                low.Length = 4;
                for (quint16 v = 0; v <= 4; ++v)
                    low.ValueList.insert(v, S_LangText());
                def.BitOptionList.insert(S_BitOptionKey(4, 0), low);
            }
            return def;
        };
        // 0x58F and 0x5C0 lie directly outside the trimmed range 0x590 to 0x5BF, so an error of
        // one at either end is caught.
        for (quint32 index : {0x58Fu, 0x590u, 0x5A0u, 0x5BFu, 0x5C0u})
            entry.PnRegDef.insert(index, reg(index, true));
        entry.PnRegDef.insert(0x5A1, reg(0x5A1, false));
        DatabaseChoice::trimToAxes(entry, axes);
        for (quint32 index : {0x590u, 0x5A0u, 0x5BFu}) {
            const S_RegDef &def = entry.PnRegDef[index];
            // The expected options come from the data table as int and are copied to quint16, the
            // type of the option keys, to make the lists comparable.
            QCOMPARE(def.BitOptionList.value(S_BitOptionKey(4, 12)).ValueList.keys(),
                     QList<quint16>(kept.cbegin(), kept.cend()));
            // Other fields keep every option.
            QCOMPARE(def.BitOptionList.value(S_BitOptionKey(4, 0)).ValueList.size(), 5);
        }
        for (quint32 outside : {0x58Fu, 0x5C0u})
            QCOMPARE(entry.PnRegDef[outside].BitOptionList.value(S_BitOptionKey(4, 12)).ValueList.size(), 5);
        // In range without a field at bit 12: an empty field of 4 bits.
        const S_RegDef &bare = entry.PnRegDef[0x5A1];
        QVERIFY(bare.BitOptionList.contains(S_BitOptionKey(4, 12)));
        const S_BitOption empty = bare.BitOptionList.value(S_BitOptionKey(4, 12));
        QCOMPARE(empty.Length, 4u);
        QCOMPARE(empty.Start, 12u);
        QVERIFY(empty.ValueList.isEmpty());
    }
};

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
