/*
 * Loads one fixture database into a manager that the tests share, then compares its maps, parsed
 * fields and captured log with literal values. The load has to come first, because the later tests
 * look entries up by a key of family, bus type and model ID and only read what they find. Each
 * usable file appears four times, once per bus variant, so many checks compare variants of one
 * file. Tests of failing folders and of the sample database build managers of their own, and the
 * tests for name parsing, key order and text search need no loaded data.
 */
#include "tests/support/LogCapture.h"
#include "devicelib/database/ZKDatabaseManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class tst_DatabaseLoader : public QObject
{
    Q_OBJECT
private:
    // When ZK_TEST_DATA is unset the variable reads as an empty string, so the root becomes
    // "/database-fixture" and the check in initTestCase reports the failure.
    static QString fixtureRoot() { return qEnvironmentVariable("ZK_TEST_DATA") + QStringLiteral("/database-fixture"); }

    // Fills just the three fields that lookups need. The name and text fields keep their defaults,
    // yet find() still reaches entries whose stored keys have them filled, as fileKeyAndHeader
    // shows.
    static S_DatabaseKey key(int family, int bus, quint32 modelId)
    {
        S_DatabaseKey k;
        k.family = family;
        k.busType = bus;
        k.modelId = modelId;
        return k;
    }

    // The conversions file, as its AP entry.
    const S_DatabaseEntry &conversions(int bus = 0)
    {
        // The iterator is used without a check against end(), so the key must exist.
        // fileKeyAndHeader verifies that for 0xB001 on all four bus types.
        return m_db->getDatabaseMap().find(key(1, bus, 0xB001)).value();
    }

    // Owned by the test object through its QObject parent. The tests that use it leave its maps as
    // loaded, so their order does not matter.
    ZKDatabaseManager *m_db = nullptr;
    // The log of the one shared load, kept here because the capture object is local to
    // initTestCase.
    QStringList m_log;

private slots:
    // QtTest runs this slot before the others and skips them if it fails, so no test meets a null
    // or half-loaded manager.
    void initTestCase()
    {
        // The capture has to exist before the manager is built, or the first messages of the load
        // would not reach m_log.
        LogCapture log;
        m_db = new ZKDatabaseManager(fixtureRoot(), this);
        // An empty string is the success result; failures return a readable message instead.
        QCOMPARE(m_db->loadDatabase(), QString());
        m_log = log.lines();
    }

    void missingFolders_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");
        // The %1 stays open here because each row gets a temporary folder of its own;
        // missingFolders fills it with the real root.
        QTest::newRow("no root") << QStringLiteral("/missing") << QStringLiteral("数据库路径不存在！  路径:%1")
                                 << QStringLiteral("Database path is not exist!");
        // An empty suffix makes the root the temporary folder itself. It exists but is empty, so
        // the first check passes and the one for Param fails.
        QTest::newRow("no Param") << QString() << QStringLiteral("Database/Param路径不存在！  路径:%1/Param")
                                  << QStringLiteral("Database/Param path is not exist!");
    }
    void missingFolders()
    {
        QFETCH(QString, sub);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        QTemporaryDir tmp;
        // For the first row this names a folder below the temporary one that nobody creates.
        const QString root = tmp.path() + sub;
        LogCapture log;
        ZKDatabaseManager db(root);
        QCOMPARE(db.loadDatabase(), expected.arg(root));
        QVERIFY(log.contains(logLine));
        // A refused load must leave both maps empty, not partly filled.
        QVERIFY(db.getDatabaseMap().isEmpty());
        QVERIFY(db.getSeriesMap().isEmpty());
    }

    void emptyOrUnusableParam()
    {
        QTemporaryDir tmp;
        // Creates Param and a series folder below it, so both path checks pass and the error can
        // come only from finding no usable file.
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("Param/series")));
        ZKDatabaseManager empty(tmp.path());
        QCOMPARE(empty.loadDatabase(), QStringLiteral("无可用数据库！"));

        // The content is valid JSON and the extension is right, so the file can be refused only
        // for its name, the same one that parseName rejects.
        QFile bad(tmp.path() + QStringLiteral("/Param/series/ZKTWX_00010001.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{}");
        // Closing flushes the buffered bytes, so the next manager sees the finished file.
        bad.close();
        ZKDatabaseManager onlyBadNames(tmp.path());
        QCOMPARE(onlyBadNames.loadDatabase(), QStringLiteral("无可用数据库！"));
        QVERIFY(onlyBadNames.getDatabaseMap().isEmpty());
        QVERIFY(onlyBadNames.getSeriesMap().isEmpty());
    }

    void entryMap()
    {
        const auto &map = m_db->getDatabaseMap();
        // P4: 00000005 and 00012345; TW: 00000001 (replaced by 04000001), 00000003, 0000B001,
        // 00010001 and 01234567; four variants each. The broken file and deeper folders add nothing.
        QCOMPARE(map.size(), 7 * 4);
        // Collects the model IDs in map order, for one family and one bus, so the comparison below
        // checks the sorting as well as the content.
        QList<quint32> tw;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().family == 1 && it.key().busType == 0)
                tw.append(it.key().modelId);
        // 0x04000001 comes first because the order ignores that high bit and treats it as 1, ahead
        // of 3 and 0xB001. It also shows that the later file's key was stored along with its
        // value; otherwise 0x1 would stand here.
        QCOMPARE(tw, (QList<quint32>{0x04000001, 0x3, 0xB001, 0x10001, 0x01234567}));
        // 0x2 belongs to the file with the JSON read error and 0x9 to the one in a deeper folder;
        // logLines checks how each appears in the log.
        QVERIFY(!map.contains(key(1, 0, 0x2)));
        QVERIFY(!map.contains(key(1, 0, 0x9)));
    }

    void fileKeyAndHeader()
    {
        const QStringList buses{QStringLiteral("AP"), QStringLiteral("PN"), QStringLiteral("M3"), QStringLiteral("ECAT")};
        for (int bus = 0; bus < 4; ++bus) {
            // The key and the header of one entry differ on purpose: the key carries the bus of
            // its variant, the header carries what the file says.
            auto it = m_db->getDatabaseMap().find(key(1, bus, 0xB001));
            QVERIFY(it != m_db->getDatabaseMap().end());
            QCOMPARE(it.key().name, QStringLiteral("ZKTW_0000B001"));
            QCOMPARE(it.key().busName, buses.at(bus));
            QCOMPARE(it.key().familyCode, QStringLiteral("TW"));
            QCOMPARE(it.key().modelIdText, QStringLiteral("0000B001"));
            // The version is kept in the header alone; code that holds just a key cannot tell it.
            QVERIFY(it.key().Version.isEmpty());
            const S_DatabaseKey &h = it.value().header;
            QCOMPARE(h.name, QStringLiteral("ZKTW_0000B001"));
            QCOMPARE(h.family, 1);
            QCOMPARE(h.modelId, 0xB001u);
            QCOMPARE(h.Version, QStringLiteral("V2.3.1"));
            QVERIFY(h.valid);
            QCOMPARE(h.familyCode, QStringLiteral("TW"));
            QCOMPARE(h.modelIdText, QStringLiteral("0000B001"));
            // The header stays at bus 0 with no bus name in all four variants, so the bus must be
            // read from the key.
            QCOMPARE(h.busType, 0);
            QVERIFY(h.busName.isEmpty());
        }
    }

    // The index leads from family code to bus name to a list of file names, and those names follow
    // the order of the entry map.
    void seriesIndex()
    {
        const auto index = m_db->getSeriesMap();
        QCOMPARE(index.keys(), (QStringList{QStringLiteral("P4"), QStringLiteral("TW")}));
        // The last name keeps all ten digits although its model ID uses the first eight,
        // 0x01234567. The replaced ZKTW_00000001 is absent, since names come from the surviving
        // entries.
        const QStringList tw{QStringLiteral("ZKTW_04000001"), QStringLiteral("ZKTW_00000003"),
                             QStringLiteral("ZKTW_0000B001"), QStringLiteral("ZKTW_00010001"),
                             QStringLiteral("ZKTW_0123456789")};
        for (const QString &bus : {QStringLiteral("AP"), QStringLiteral("ECAT"), QStringLiteral("M3"), QStringLiteral("PN")}) {
            QCOMPARE(index.value(QStringLiteral("TW")).value(bus), tw);
            QCOMPARE(index.value(QStringLiteral("P4")).value(bus),
                     (QStringList{QStringLiteral("ZKP4_00000005"), QStringLiteral("ZKP4_SD_00012345")}));
        }
        // Exactly the four buses looked up above, so no further bus name has slipped in.
        QCOMPARE(index.value(QStringLiteral("TW")).size(), 4);
    }

    void laterFileReplacesEqualKey()
    {
        // a-series is read before B-series (name order without case), so 04000001 wins.
        const S_DatabaseEntry &e = m_db->getDatabaseMap().find(key(1, 2, 0x1)).value();
        // The search used 0x1, but the header belongs to 04000001, because the two IDs count as
        // equal keys.
        QCOMPARE(e.header.Version, QStringLiteral("second"));
        QCOMPARE(e.header.modelIdText, QStringLiteral("04000001"));
        // Register 2 is present and register 1 is not, so the later file replaces the whole entry
        // and the tables are not merged.
        QVERIFY(e.OpeRegDef.contains(2));
        QVERIFY(!e.OpeRegDef.contains(1));
    }

    // A JSON document whose top level is an array still counts as loaded. The header is valid
    // because that comes from the file name, while the version and the tables stay empty.
    void topLevelArrayGivesEmptyEntries()
    {
        for (int bus = 0; bus < 4; ++bus) {
            const S_DatabaseEntry &e = m_db->getDatabaseMap().find(key(1, bus, 0x3)).value();
            QVERIFY(e.header.valid);
            QVERIFY(e.header.Version.isEmpty());
            QVERIFY(e.PnRegDef.isEmpty() && e.OpeRegDef.isEmpty() && e.GroupDefine.isEmpty());
            QVERIFY(e.WarnErrorTable.isEmpty() && e.TraceValueTable.isEmpty());
        }
    }

    void logLines()
    {
        // Matches within a single line, so a text split over two log lines is not found.
        auto has = [this](const QString &part) {
            for (const QString &l : m_log)
                if (l.contains(part))
                    return true;
            return false;
        };
        QVERIFY(has(QStringLiteral("ZKDatabaseManager::loadDatabase Find in")));
        QVERIFY(has(QStringLiteral("FindingSeries:")));
        // These names fail by a wrong family, by lower case and by too few digits, and each has to
        // be reported.
        for (const char *bad : {"ZKTWX_00010001.json", "zktw_00010001.json", "ZKTW_1234.json"})
            QVERIFY2(has(QStringLiteral("\"%1\" 文件名称格式错误!").arg(QLatin1String(bad))), bad);
        QVERIFY(has(QStringLiteral("ZKTW_00000002.json\" Json Read Error:")));
        // A file that cannot be parsed leaves two traces, the read error and a false result.
        QVERIFY(has(QStringLiteral("\"ZKTW_00000002.json\"  Result : false")));
        QVERIFY(has(QStringLiteral("\"ZKTW_0000B001.json\"  Result : true")));
        // The extension is accepted in upper case too, unlike the family code in the name.
        QVERIFY(has(QStringLiteral("\"ZKP4_00000005.JSON\"  Result : true")));
        // Files with another extension are passed over silently, and a file below a series folder
        // is not even looked at.
        QVERIFY(!has(QStringLiteral("notes.txt")));
        QVERIFY(!has(QStringLiteral("ZKTW_00000009")));
        // Series folders in name order without regard to case.
        int a = -1, b = -1;
        // A plain character comparison would put "B" before "a", so finding a-series first proves
        // that case is ignored. The -1 start values make the final check fail if either folder was
        // not logged.
        for (int i = 0; i < m_log.size(); ++i) {
            if (m_log.at(i).contains(QStringLiteral("FindingSeries:")) && m_log.at(i).contains(QStringLiteral("a-series")))
                a = i;
            if (m_log.at(i).contains(QStringLiteral("FindingSeries:")) && m_log.at(i).contains(QStringLiteral("B-series")))
                b = i;
        }
        QVERIFY(a >= 0 && b > a);
    }

    void parseName_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("family");
        QTest::addColumn<uint>("modelId");
        QTest::addColumn<QString>("idText");
        // QtTest stores a plain string literal as QString, so these cells fit the QString columns.
        QTest::newRow("TW") << "ZKTW_0000B001" << true << 1 << 0xB001u << "0000B001";
        QTest::newRow("P4 with series") << "ZKP4_SD_00012345" << true << 0 << 0x12345u << "00012345";
        // Ten digits follow the prefix and the first eight count: text "01234567", number
        // 0x01234567.
        QTest::newRow("long run") << "ZKTW_0123456789" << true << 1 << 0x01234567u << "01234567";
        // The text keeps the case of the file name while the number is the same for either case.
        QTest::newRow("lower-case hex") << "ZKTW_0000b00a" << true << 1 << 0xB00Au << "0000b00a";
        // Rejected names leave family at 0, which is also the value for P4, so a caller has to
        // look at valid before using family.
        QTest::newRow("family ZKTWX") << "ZKTWX_00010001" << false << 0 << 0u << "";
        QTest::newRow("lower case") << "zktw_00010001" << false << 0 << 0u << "";
        QTest::newRow("short id") << "ZKTW_1234" << false << 0 << 0u << "";
        QTest::newRow("no family") << "00010001" << false << 0 << 0u << "";
    }
    void parseName()
    {
        QFETCH(QString, base);
        QFETCH(bool, valid);
        QFETCH(int, family);
        QFETCH(uint, modelId);
        QFETCH(QString, idText);
        S_DatabaseKey k;
        k.parseName(base);
        // The name is stored even when parsing fails, so that a bad name can still be reported.
        QCOMPARE(k.name, base);
        QCOMPARE(k.valid, valid);
        QCOMPARE(k.family, family);
        QCOMPARE(k.modelId, quint32(modelId));
        QCOMPARE(k.modelIdText, idText);
        QCOMPARE(k.familyCode, valid ? (family ? QStringLiteral("TW") : QStringLiteral("P4")) : QString());
    }

    void findHelpers()
    {
        // Matches are taken greedily and do not overlap: "baaca" gives "aa" and then "a", not
        // three single letters.
        QCOMPARE(RegExpFindAll(QStringLiteral("a+"), QStringLiteral("baaca")), (QStringList{"aa", "a"}));
        // The prefix is part of the returned text, and "x0012" is left out because it lacks that
        // prefix.
        QCOMPARE(FindHexIds(QStringLiteral("x0012 y00FF"), QStringLiteral("y"), 2, 4), (QStringList{"y00FF"}));
        // With a first length of 8 and a second of 4 nothing can match, although the text has
        // eight hexadecimal digits.
        QVERIFY(FindHexIds(QStringLiteral("00000000"), QString(), 8, 4).isEmpty());
        // An empty match consumes no text, so a search has to step on by itself or it would repeat
        // the same position forever.
        QCOMPARE(RegExpFindAll(QStringLiteral("x*"), QStringLiteral("ab")).size(), 2); // empty matches end
    }

    void keyOrder()
    {
        // Family is compared before bus, and bus before model ID, so a larger value in a later
        // field cannot outweigh a smaller one in an earlier field.
        QVERIFY(key(0, 3, 9) < key(1, 0, 0));
        QVERIFY(key(1, 0, 9) < key(1, 1, 0));
        QVERIFY(key(1, 1, 0x04000001) == key(1, 1, 0x00000001));
        // The right-hand ID is 0x07FFFFFF. Without its bit 26 it equals 0x03FFFFFF, so neither key
        // is less than the other and a map treats them as one.
        QVERIFY(!(key(1, 1, 0x03FFFFFF) < key(1, 1, 0x04000000 | 0x03FFFFFF)));
    }

    // Register conversions on loaded definitions.
    void registerDefinitions()
    {
        const S_DatabaseEntry &e = conversions();
        // 522 is 0x20A. This register has regular values in most fields, while 0x20B and 0x520
        // below collect the odd and absent ones.
        const S_RegDef d = e.PnRegDef.value(522);
        QCOMPARE(d.area, 0);
        QCOMPARE(d.RegNumber, 522u);
        QCOMPARE(d.ID, QStringLiteral("Pn20A"));       // the duplicate "20a" of the second table is dropped
        QCOMPARE(d.Group, 12);
        QCOMPARE(d.Unit, QStringLiteral("Hz"));
        QCOMPARE(d.DataLength(), 2);                     // "1" is stored as 2
        QCOMPARE(int(d.NumOfArray), 1);
        QVERIFY(!d.AxisCommon() && !d.NeedReboot() && d.WithSign() && !d.ReadOnly());
        QCOMPARE(d.DisplayFormate(), int(DisplayDEC));
        QCOMPARE(d.Decimals(), 2);                       // hexadecimal A, low three bits
        QCOMPARE(d.E2Deivce(), 2);
        QCOMPARE(d.LowerLimit, qint64(-100));
        // 32768 does not fit a signed 16-bit value and the default below does not fit a signed
        // 32-bit one, so the limits have to stay 64 bits wide.
        QCOMPARE(d.UpperLimit, qint64(32768));
        QCOMPARE(d.Default, qint64(4294967295LL));
        QCOMPARE(d.descriptor & 0x01FFF007u, 0u);        // unused bits stay clear
        QCOMPARE(d.Names.getName(), QStringLiteral("速度环增益"));
        QCOMPARE(d.Names.getMark(), QStringLiteral("Pn20A"));
        QCOMPARE(d.Names.names.value(QStringLiteral("english")), QStringLiteral("Speed gain"));
        // Four different codes, so a mix-up between buses would show. accessLevelPerVariant checks
        // which of them each variant uses.
        QCOMPARE(d.AccessLevel_AP, 1);
        QCOMPARE(d.AccessLevel_PN, 2);
        QCOMPARE(d.AccessLevel_M3, 3);
        QCOMPARE(d.AccessLevel_ECAT, 4);

        // Bit options: a later field with the same start replaces the earlier; repeated values too.
        QCOMPARE(d.BitOptionList.size(), 2);
        // The lookup succeeds with 4 in both places although the surviving field has Length 2, so
        // the key need not agree with the stored length.
        const S_BitOption opt4 = d.BitOptionList.value(S_BitOptionKey(4, 4));
        QCOMPARE(opt4.Length, 2u);
        QCOMPARE(opt4.Names.getName(), QStringLiteral("后者"));
        const S_BitOption opt0 = d.BitOptionList.value(S_BitOptionKey(1, 0));
        QCOMPARE(opt0.ValueList.value(0).getName(), QStringLiteral("速度控制"));
        // Option values are looked up as numbers, here 0xA, not by their text.
        QCOMPARE(opt0.ValueList.value(0xA).getName(), QStringLiteral("位置控制"));

        const S_RegDef h = e.PnRegDef.value(0x20B);
        QCOMPARE(h.Group, 0);                            // a JSON number is not a string
        QCOMPARE(int(h.NumOfArray), 8);
        QCOMPARE(h.DataLength(), 4);
        QVERIFY(h.AxisCommon() && h.NeedReboot() && h.WithSign() && h.ReadOnly());
        QCOMPARE(h.DisplayFormate(), int(DisplayHEX));
        QCOMPARE(h.Decimals(), 3);
        QCOMPARE(h.E2Deivce(), 4);
        QCOMPARE(h.LowerLimit, qint64(0));               // "0XFF": upper-case X is no hexadecimal marker
        QCOMPARE(h.UpperLimit, qint64(0));               // "1.5"
        QCOMPARE(h.Default, qint64(0x1A));
        QVERIFY(h.Names.getName().isEmpty());            // no "chinese" text
        // A code that is not recognised, or is not a string, falls back to level 1.
        QCOMPARE(h.AccessLevel_AP, 1);                   // codes are case-sensitive
        QCOMPARE(h.AccessLevel_PN, 1);                   // not a string
        QCOMPARE(h.Unit, QString());

        // A sparse definition: no usable length gives 0 bytes, whereas the element count still
        // becomes 1.
        const S_RegDef m = e.PnRegDef.value(0x520);
        QCOMPARE(m.DataLength(), 0);
        QCOMPARE(int(m.NumOfArray), 1);
        QVERIFY(m.AxisCommon());                         // missing flags set their bits
        QCOMPARE(m.DisplayFormate(), int(DisplayBIT));
        QCOMPARE(m.E2Deivce(), 3);
        QCOMPARE(m.Default, qint64(-5));

        // Both tables feed the same map, so registers of the second one stand beside those of the
        // first.
        QCOMPARE(e.PnRegDef.value(0x300).ID, QStringLiteral("Pn300"));   // second Pn-bound table
        QCOMPARE(e.PnRegDef.value(0x700).area, 0);                       // "opeRegDef" is not "OpeRegDef"
        QVERIFY(!e.OpeRegDef.contains(0x700));
        // Each map gives its registers an area number of its own, which tells apart equal IDs such
        // as 0 in several maps.
        QCOMPARE(e.OpeRegDef.value(0).area, 2);
        QCOMPARE(e.OpeRegDef.value(0).E2Deivce(), 1);
        QCOMPARE(e.InfoRegDef.value(5).area, 3);
        QCOMPARE(e.InfoRegDef.value(5).E2Deivce(), 0);
        QCOMPARE(e.UnRegDef.value(0).area, 4);
        QCOMPARE(e.TraceDef.value(0).area, 5);
    }

    void groups()
    {
        const S_DatabaseEntry &e = conversions();
        QCOMPARE(e.GroupDefine.size(), 2);
        // 12 is the number that register 522 refers to in its Group field.
        QCOMPARE(e.GroupDefine.value(12).Names.getName(), QStringLiteral("增益类"));
        // Group 0 is named "no number" in the fixture, and 0 is also what register 0x20B gets when
        // its group is not a string.
        QCOMPARE(e.GroupDefine.value(0).Names.getName(), QStringLiteral("无编号"));
    }

    void accessLevelPerVariant_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<int>("level");
        QTest::newRow("AP") << 0 << 1;
        QTest::newRow("PN") << 1 << 2;
        QTest::newRow("M3") << 2 << 3;
        QTest::newRow("ECAT") << 3 << 4;
    }
    void accessLevelPerVariant()
    {
        QFETCH(int, bus);
        QFETCH(int, level);
        const S_DatabaseEntry &e = conversions(bus);
        // Register 522 has levels 1 to 4 for AP, PN, M3 and ECAT, and each variant copies its own
        // into accessLevel. Bus 2, for example, takes the M3 value 3.
        QCOMPARE(e.PnRegDef.value(522).accessLevel, level);
        QCOMPARE(e.TraceValueTable.value(1).userLevel, level);
        // For this trace bit only the ECAT level differs, so the other three variants share the
        // value 1.
        QCOMPARE(e.TraceBitTable.value(1).userLevel, bus == 3 ? 4 : 1);
    }

    void traceTables()
    {
        const S_DatabaseEntry &e = conversions();
        const auto &tv = e.TraceValueTable;
        QCOMPARE(tv.size(), 4);
        // "MAXTRQC" scales by the maximum speed, "OSVELCC" by the maximum torque.
        QCOMPARE(tv.value(1).BaseValue, TraceScale::SpeedCode);
        // Compared by name and by number, so a changed constant fails here as well.
        QCOMPARE(tv.value(1).BaseValue, 0xE701);
        QCOMPARE(tv.value(2).BaseValue, TraceScale::TorqueCode);
        QCOMPARE(tv.value(2).BaseValue, 0xE702);
        QCOMPARE(tv.value(3).BaseValue, 0);              // comparisons are case-sensitive
        QCOMPARE(tv.value(4).BaseValue, 0);
        // Only entry 2 gives false; an absent, empty or "0" setting still leaves averaging
        // selected.
        QCOMPARE(tv.value(1).AvrgSel, true);             // missing
        QCOMPARE(tv.value(2).AvrgSel, false);
        QCOMPARE(tv.value(3).AvrgSel, true);             // "0"
        QCOMPARE(tv.value(4).AvrgSel, true);             // empty
        QCOMPARE(int(tv.value(1).VxSftL), 4);
        QCOMPARE(int(tv.value(1).VxSftR), 15);
        QCOMPARE(tv.value(1).Group, 2);
        QCOMPARE(tv.value(2).Group, 0);
        QCOMPARE(tv.value(1).Unit, QStringLiteral("min-1"));
        QCOMPARE(tv.value(1).Names.getName(), QStringLiteral("电机转速"));

        const auto &tb = e.TraceBitTable;
        QCOMPARE(tb.size(), 2);
        // 255 must come back as 255; a signed 8-bit field would return -1.
        QCOMPARE(int(tb.value(255).SelNo), 255);
        QCOMPARE(tb.value(255).Names.getName(), QStringLiteral("后"));
        QCOMPARE(tb.value(255).UserLevel_AP, 3);
    }

    void alarmTable_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("stopOverload");
        // 0x0B has bits 0, 1 and 3 set. Comparing the whole value also proves that no other flag
        // is on.
        QTest::newRow("warning, no EEPROM, no reset") << 0x100u << 0x0B << 15;
        QTest::newRow("NOTRESET") << 0x101u << 0x0B << 3;
        QTest::newRow("encoder invalid, 0x01") << 0x102u << 0x10 << 4;
        QTest::newRow("later replaces") << 0x103u << 0x20 << 0;
    }
    void alarmTable()
    {
        QFETCH(uint, code);
        QFETCH(int, flags);
        QFETCH(int, stopOverload);
        const auto &alarms = conversions().WarnErrorTable;
        // Four entries remain because a repeated code overwrites the earlier alarm, which the row
        // for 0x103 and the text "new" confirm.
        QCOMPARE(alarms.size(), 4);
        const S_AlarmDef a = alarms.value(code);
        QCOMPARE(uint(a.SelNo), code);
        QCOMPARE(int(a.alarmFlags), flags);
        QCOMPARE(int(a.stopOverload), stopOverload);
        // These two texts must have no language entries at all, not just empty ones.
        QVERIFY(a.extraText1.names.isEmpty() && a.extraText2.names.isEmpty());
    }
    void alarmTexts()
    {
        const auto &alarms = conversions().WarnErrorTable;
        QCOMPARE(alarms.value(0x100).IDName, QStringLiteral("A.100"));
        QCOMPARE(alarms.value(0x100).ENUMName, QStringLiteral("ALM_100"));
        QCOMPARE(alarms.value(0x100).Names.getMark(), QStringLiteral("A.100"));
        QCOMPARE(alarms.value(0x103).IDName, QStringLiteral("new"));
    }

    // The four variants of a file keep sharing what they do not change.
    void variantsShareTables()
    {
        const S_DatabaseEntry &ap = conversions(0);
        const S_DatabaseEntry &pn = conversions(1);
        // Equal begin iterators mean that both maps share one block of data. References and
        // cbegin() matter here, because a non-const begin() could detach a map and give it a copy.
        QVERIFY(ap.GroupDefine.cbegin() == pn.GroupDefine.cbegin());
        QVERIFY(ap.WarnErrorTable.cbegin() == pn.WarnErrorTable.cbegin());
        // Registers whose level differs are separate nodes, but their texts stay one copy.
        QVERIFY(ap.PnRegDef.cbegin() != pn.PnRegDef.cbegin());
        // This compares addresses, not characters: the copies returned by value() still point to
        // the same string buffer.
        QCOMPARE(ap.PnRegDef.value(522).ID.constData(), pn.PnRegDef.value(522).ID.constData());
        // A table whose levels agree in every variant stays one table.
        QVERIFY(ap.OpeRegDef.cbegin() == pn.OpeRegDef.cbegin());
    }

    void sampleDatabaseLoads()
    {
        ZKDatabaseManager db(qEnvironmentVariable("ZK_SAMPLE_DATABASE"));
        QCOMPARE(db.loadDatabase(), QString());
        // Two files times four bus variants.
        QCOMPARE(db.getDatabaseMap().size(), 8);
        QCOMPARE(db.getSeriesMap().value(QStringLiteral("TW")).value(QStringLiteral("AP")),
                 QStringList{QStringLiteral("ZKTW_0000B001")});
        QCOMPARE(db.getSeriesMap().value(QStringLiteral("P4")).value(QStringLiteral("ECAT")),
                 QStringList{QStringLiteral("ZKP4_0000A001")});
        for (auto it = db.getDatabaseMap().cbegin(); it != db.getDatabaseMap().cend(); ++it) {
            const S_DatabaseEntry &e = it.value();
            // These are lower bounds, so the sample database can grow without breaking the test.
            QVERIFY(e.PnRegDef.size() > 200);
            QVERIFY(e.OpeRegDef.contains(0x202) && e.OpeRegDef.value(0x202).DataLength() == 4);
            QCOMPARE(int(e.OpeRegDef.value(0x120).NumOfArray), 16);
            QVERIFY(e.UnRegDef.contains(0x701) && e.UnRegDef.contains(0x702));
            QVERIFY(e.TraceDef.contains(0));
            QVERIFY(e.WarnErrorTable.size() >= 100);
            QVERIFY(e.TraceValueTable.size() >= 64);
            // A length of 0 is what a definition without a usable length gets, as 0x520 does in
            // the fixture, so this loop finds such registers and prints their ID.
            for (const S_RegDef &d : e.PnRegDef)
                QVERIFY2(d.DataLength() == 2 || d.DataLength() == 4, qPrintable(d.ID));
        }
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it.
QTEST_GUILESS_MAIN(tst_DatabaseLoader)
#include "tst_DatabaseLoader.moc"
