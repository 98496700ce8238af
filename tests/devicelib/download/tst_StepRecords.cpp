/*
 * Pins down how step and configuration records start out, copy, and travel to XML and back, and
 * what the built-in list of steps contains. Writing and reading both follow the order of a
 * record's properties, so the tests fix that order first and then rely on it. fromXmlText returns
 * an empty text on success and a message otherwise, which is why so many lines compare it with
 * QString(). Most reading tests start from a filled record, because a field that was skipped and
 * one that was reset look the same on a default one.
 */
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/S_DefaultSteps.h"
#include "devicelib/download/StepConfig.h"

#include <QtTest>

using namespace ZK_DLD;

namespace {

using Bytes = QList<uint8_t>;

// A step filled with values unlike the defaults, so a field lost in copying or in the XML shows up
// as a difference. fileData stays empty because it is not written to XML; filled, it would have no
// way back in a round trip.
S_StepConfig busyStep()
{
    S_StepConfig s;
    // Markup characters, quotes and non-ASCII text in one name test the escaping in both
    // directions.
    s.stepName = QString::fromUtf8("写入 <&> \"步骤\"");
    s.mainFunCode = 0x50;
    s.subFunCode = 0xFFFF;
    s.dataList = {0x50, 0x01, 0x00, 0xFF};
    s.maxDataFrameLen = 2816;
    s.maxWaitTime = 65535;
    s.isReconnect = true;
    s.requireInBoot = false;
    s.requireInApp = true;
    s.type = ReadEEPROM;
    s.flashErase.sectorSize = 128;
    s.flashErase.beginAddr = 0x98100000;
    // The largest 32-bit value, which does not survive a detour through a signed 32-bit number.
    s.flashErase.eraseSize = 0xFFFFFFFF;
    s.flashWrite.beginAddr = 1;
    s.flashWrite.filePath = QStringLiteral("/tmp/core 2.bin");
    s.writeEEPROM.beginAddr = 0x4100;
    s.writeEEPROM.fileType = Xml;
    s.writeEEPROM.filePath = QStringLiteral("a.ini");
    s.readEEPROM.beginAddr = 0x4000;
    s.readEEPROM.readLen = 1000;
    s.readEEPROM.fileType = Txt;
    s.readEEPROM.filePath = QStringLiteral("out.txt");
    s.axis = 3;
    return s;
}

} // namespace

class tst_StepRecords : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots, so the lookups by type name in defaults() find the
    // enums registered.
    void initTestCase() { registerMetaTypes(); }

    void defaults()
    {
        const S_StepConfig s;
        QCOMPARE(s.stepName, QStringLiteral("default"));
        QCOMPARE(int(s.mainFunCode), 0);
        QCOMPARE(int(s.subFunCode), 0);
        QVERIFY(s.dataList.isEmpty());
        QCOMPARE(s.maxDataFrameLen, 256);
        QCOMPARE(s.maxWaitTime, 500);
        QVERIFY(!s.isReconnect && s.requireInBoot && !s.requireInApp);
        QCOMPARE(s.type, WriteMemobusReg);
        QCOMPARE(s.flashErase.sectorSize, 64);
        QCOMPARE(s.flashErase.beginAddr + s.flashErase.eraseSize, 0u);
        QCOMPARE(s.flashWrite.beginAddr, 0u);
        QVERIFY(s.flashWrite.filePath.isEmpty());
        QCOMPARE(s.writeEEPROM.fileType, Prm);
        QCOMPARE(s.readEEPROM.readLen + s.readEEPROM.beginAddr, 0u);
        QCOMPARE(s.readEEPROM.fileType, Prm);
        QCOMPARE(s.axis, 0);
        QVERIFY(s.fileData.isEmpty());
        QCOMPARE(QMetaType::type("ZK_DLD::E_StepType"), qMetaTypeId<E_StepType>());
        QCOMPARE(QMetaType::type("ZK_DLD::E_FileType"), qMetaTypeId<E_FileType>());
        QCOMPARE(QMetaType::sizeOf(qMetaTypeId<E_StepType>()), 4);
    }

    void copyKeepsFileBytes()
    {
        S_StepConfig a = busyStep();
        a.fileData = QByteArray(5000, '\x5A');
        const S_StepConfig b(a);
        QCOMPARE(b, a);
        QCOMPARE(b.fileData.size(), 5000);
        S_StepConfig c;
        c = a;
        QCOMPARE(c.readEEPROM.filePath, QStringLiteral("out.txt"));
    }

    void propertiesAreDomNodesInFieldOrder()
    {
        const QMetaObject &m = S_StepConfig::staticMetaObject;
        QStringList names;
        // Starting at propertyOffset leaves inherited properties out. The order matters beyond
        // this test: the reader matches elements to fields by position, so moving a property would
        // shift the fields after it in files already written.
        for (int i = m.propertyOffset(); i < m.propertyCount(); ++i) {
            names << QString::fromLatin1(m.property(i).name());
            QCOMPARE(QString::fromLatin1(m.property(i).typeName()), QStringLiteral("QDomNode"));
        }
        // The extra parentheses are needed because the preprocessor would take the commas inside
        // the braces as separate macro arguments.
        QCOMPARE(names, (QStringList{"stepName", "mainFunCode", "subFunCode", "dataList", "maxDataFrameLen",
                                     "maxWaitTime", "isReconnect", "requireInBoot", "requireInApp", "type",
                                     "flashErase", "flashWrite", "writeEEPROM", "readEEPROM", "axis"}));
        // The virtual meta-object is the record's own.
        const XmlRecord &base = S_StepConfig();
        // Asked through the base reference, the virtual call still names the derived class.
        // Binding to the reference keeps the temporary alive until here.
        QCOMPARE(QString::fromLatin1(base.metaObject()->className()), QStringLiteral("ZK_DLD::S_StepConfig"));
    }

    void defaultStepXml()
    {
        const QDomDocument doc = S_StepConfig().toXml();
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("ZK_DLD::S_StepConfig"));
        QStringList tags;
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            tags << e.tagName();
        // Simple fields are tagged with their property name, nested records with their full class
        // name. The property flashErase therefore appears as ZK_DLD::S_StepKvx_FlashErase, still
        // in the place its property has.
        QCOMPARE(tags, (QStringList{"stepName", "mainFunCode", "subFunCode", "dataList", "maxDataFrameLen",
                                    "maxWaitTime", "isReconnect", "requireInBoot", "requireInApp", "type",
                                    "ZK_DLD::S_StepKvx_FlashErase", "ZK_DLD::S_StepConfig_FlashWrite",
                                    "ZK_DLD::S_StepConfig_WriteEEPROM", "ZK_DLD::S_StepConfig_ReadEEPROM", "axis"}));
        QCOMPARE(root.firstChildElement("stepName").text(), QStringLiteral("default"));
        QCOMPARE(root.firstChildElement("requireInBoot").text(), QStringLiteral("true"));
        QCOMPARE(root.firstChildElement("isReconnect").text(), QStringLiteral("false"));
        // An empty list still writes its element. Left out, it would move maxDataFrameLen and the
        // fields after it one place forward for a reader that goes by position.
        const QDomElement list = root.firstChildElement("dataList");
        QCOMPARE(list.attribute("type"), QStringLiteral("array"));
        QVERIFY(list.firstChild().isNull());
        const QDomElement erase = root.firstChildElement("ZK_DLD::S_StepKvx_FlashErase");
        QCOMPARE(erase.firstChildElement("sectorSize").text(), QStringLiteral("64"));

        const QByteArray text = S_StepConfig().toXmlText();
        QVERIFY(text.contains("<ZK_DLD::S_StepConfig>"));
        QVERIFY(text.contains("<dataList type=\"array\"/>"));
    }

    void byteListXml()
    {
        S_StepConfig s;
        s.dataList = {0x50, 0x01};
        s.mainFunCode = 0xD0;
        s.subFunCode = 0xFFFF;
        // Indent 0 puts no white space between elements, so neighbours can be matched as one
        // string. Numbers are written in decimal: 0x50 becomes 80, 0xD0 becomes 208 and 0xFFFF
        // becomes 65535.
        const QByteArray text = s.toXmlText(0);
        QVERIFY2(text.contains("<dataList type=\"array\"><item type=\"uint8_t\" index=\"0\">80</item>"
                               "<item type=\"uint8_t\" index=\"1\">1</item></dataList>"),
                 text.constData());
        QVERIFY(text.contains("<mainFunCode>208</mainFunCode><subFunCode>65535</subFunCode>"));
        // Written twice, the same text (attributes in a fixed order).
        QCOMPARE(s.toXmlText(0), text);
    }

    void everyRecordRoundTrips()
    {
        S_StepConfig s = busyStep();
        S_StepConfig back;
        QCOMPARE(back.fromXmlText(s.toXmlText()), QString());
        QCOMPARE(back, s);

        S_DefaultSteps defaults;
        for (const S_StepConfig &step : defaults.all()) {
            S_StepConfig r;
            // The receiver starts with the opposite value, so equality proves the flag was read
            // from the text and not left at its default.
            r.requireInBoot = !step.requireInBoot;
            QCOMPARE(r.fromXmlText(step.toXmlText()), QString());
            QCOMPARE(r, step);
        }

        ServoInfoConfig info;
        info.idOptionList_1 = QStringList{"A", "B"};
        info.idOptionList_9 = QStringList{QString::fromUtf8("九")};
        info.eepromSize = 0x8000;
        info.core2StartAddr = 0x98100000;
        info.core2Size = 0x100000;
        ServoInfoConfig info2;
        QCOMPARE(info2.fromXmlText(info.toXmlText()), QString());
        QCOMPARE(info2.idOptionList_1, info.idOptionList_1);
        QCOMPARE(info2.idOptionList_9, info.idOptionList_9);
        // A list never filled comes back empty instead of holding one empty string.
        QVERIFY(info2.idOptionList_5.isEmpty());
        QCOMPARE(info2.core2StartAddr, info.core2StartAddr);
        QCOMPARE(info2.core2Size, info.core2Size);
        QCOMPARE(info2.eepromSize, info.eepromSize);

        FileMapConfig map;
        map.name = QStringLiteral("core");
        // A negative key and both bool values. QMap keeps its keys sorted, so the items appear as
        // -3, 2, 7 however the map was filled.
        map.idOptionSwitch = {{-3, true}, {2, false}, {7, true}};
        map.relativePath = QStringLiteral("fw/");
        map.filePrefix = QStringLiteral("X_");
        map.fileSuffix = QStringLiteral(".bin");
        map.fileType = QStringLiteral("Bin");
        const QByteArray mapText = map.toXmlText(0);
        QVERIFY(mapText.contains("<idOptionSwitch type=\"map\"><item key=\"-3\" value=\"true\"/>"
                                 "<item key=\"2\" value=\"false\"/><item key=\"7\" value=\"true\"/></idOptionSwitch>"));
        FileMapConfig map2;
        QCOMPARE(map2.fromXmlText(mapText), QString());
        QCOMPARE(map2.idOptionSwitch, map.idOptionSwitch);
        QCOMPARE(map2.fileType, map.fileType);
        QCOMPARE(map2.filePrefix, map.filePrefix);

        S_FileMapConfig files;
        files.regular = QStringLiteral("^X_.*$");
        files.core1Path = QStringLiteral("c1.bin");
        files.xmlPath = QStringLiteral("esc.bin");
        files.prmPathList = QStringList{"a.prm", "b.prm"};
        files.iniPathList = QStringList{"m.ini"};
        S_FileMapConfig files2;
        QCOMPARE(files2.fromXmlText(files.toXmlText()), QString());
        QCOMPARE(files2.regular, files.regular);
        QCOMPARE(files2.prmPathList, files.prmPathList);
        QCOMPARE(files2.iniPathList, files.iniPathList);
        QCOMPARE(files2.xmlPath, files.xmlPath);

        ProcessConfig process;
        process.name = QStringLiteral("line 3");
        process.isQRScanner = true;
        ProcessConfig process2;
        QCOMPARE(process2.fromXmlText(process.toXmlText()), QString());
        QCOMPARE(process2.name, process.name);
        QVERIFY(process2.isQRScanner);
    }

    // Checked in both directions: neither the value nor a tag for it is written, and a password
    // element in the text read is ignored, so the one already in memory stays.
    void passwordNeverReachesXml()
    {
        ProcessConfig p;
        p.name = QStringLiteral("n");
        p.password = QStringLiteral("s3cret-Pw");
        const QByteArray text = p.toXmlText();
        QVERIFY(!text.contains("s3cret"));
        QVERIFY(!text.contains("password"));
        ProcessConfig q;
        q.password = QStringLiteral("keep");
        q.fromXmlText("<ZK_DLD::ProcessConfig><name>x</name><isQRScanner>true</isQRScanner>"
                      "<password>evil</password></ZK_DLD::ProcessConfig>");
        QCOMPARE(q.password, QStringLiteral("keep"));
    }

    void fileDataIsNotSerialised()
    {
        S_StepConfig s;
        s.fileData = QByteArray("\x01\x02SECRETBYTES", 13);
        const QByteArray text = s.toXmlText();
        QVERIFY(!text.contains("fileData"));
        QVERIFY(!text.contains("SECRETBYTES"));
        S_StepConfig r;
        // Reading leaves a field without a property alone; it does not clear it. File bytes loaded
        // earlier survive a fresh read of the step.
        r.fileData = "kept";
        r.fromXml(s.toXml());
        QCOMPARE(r.fileData, QByteArray("kept"));
    }

    // Reading rules, each on a copy of a busy step.
    void readingRules_data()
    {
        // In a row, xml is read over a busy step, field names the member to look at and expected
        // is its value as text. An expected value equal to the busy step's own means the field was
        // left untouched.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QByteArray head = "<ZK_DLD::S_StepConfig>";
        QTest::newRow("tag mismatch keeps the field")
            << head + "<name>x</name></ZK_DLD::S_StepConfig>" << "stepName" << QString::fromUtf8("写入 <&> \"步骤\"");
        QTest::newRow("bad number gives 0")
            << head + "<stepName>s</stepName><mainFunCode>abc</mainFunCode></ZK_DLD::S_StepConfig>"
            << "mainFunCode" << "0";
        QTest::newRow("hex is not read") << head + "<stepName>s</stepName><mainFunCode>0x50</mainFunCode>"
                                                   "</ZK_DLD::S_StepConfig>"
                                         << "mainFunCode" << "0";
        QTest::newRow("out of range gives 0") << head + "<stepName>s</stepName><mainFunCode>256</mainFunCode>"
                                                        "</ZK_DLD::S_StepConfig>"
                                              << "mainFunCode" << "0";
        // Six placeholders fill the places before isReconnect, the seventh property. Their names
        // match nothing, so the simple fields among them keep their values. The busy step has true
        // here, so false shows that the text was read and did not convert.
        QTest::newRow("bool that does not convert") << head + "<a/><b/><c/><d/><e/><f/><isReconnect>maybe</isReconnect>"
                                                              "</ZK_DLD::S_StepConfig>"
                                                    << "isReconnect" << "false";
        // Three children give three bytes: 7 is read, 300 becomes 0 rather than wrapping to 44,
        // and q is no number and becomes 0. The loose text adds nothing, and the four old bytes
        // are gone.
        QTest::newRow("list emptied first, children of any name")
            << head + "<a/><b/><c/><dataList><x>7</x><y>300</y><z>q</z>text</dataList></ZK_DLD::S_StepConfig>"
            << "dataList" << "7,0,0";
        QTest::newRow("list element without children empties the list")
            << head + "<a/><b/><c/><dataList type=\"array\"/></ZK_DLD::S_StepConfig>" << "dataList" << "";
        // Lists differ from simple fields here: a missing simple field keeps its value, a missing
        // list is emptied.
        QTest::newRow("missing list element empties the list") << head + "<stepName>s</stepName></ZK_DLD::S_StepConfig>"
                                                               << "dataList" << "";
        QTest::newRow("list read whatever the element's name")
            << head + "<a/><b/><c/><other><item>9</item></other></ZK_DLD::S_StepConfig>" << "dataList" << "9";
        // Ten placeholders lead up to flashErase, the eleventh property. Its sector size goes from
        // the busy step's 128 to 8.
        QTest::newRow("part read from its element")
            << head + "<a/><b/><c/><d/><e/><f/><g/><h/><i/><j/><ZK_DLD::S_StepKvx_FlashErase><sectorSize>8"
                      "</sectorSize></ZK_DLD::S_StepKvx_FlashErase></ZK_DLD::S_StepConfig>"
            << "sectorSize" << "8";
        // maxWaitTime stands where stepName is expected, and stepName where mainFunCode is.
        // Neither name fits its place, so both are skipped, although a field called stepName
        // exists.
        QTest::newRow("position decides, not the name")
            << head + "<maxWaitTime>9</maxWaitTime><stepName>late</stepName></ZK_DLD::S_StepConfig>" << "stepName"
            << QString::fromUtf8("写入 <&> \"步骤\"");
        // Nodes that are not elements do not count as fields.
        QTest::newRow("comment before the first field")
            << head + "<!-- edited by hand --><stepName>s</stepName><mainFunCode>80</mainFunCode></ZK_DLD::S_StepConfig>"
            << "mainFunCode" << "80";
        QTest::newRow("comment before the first field, name")
            << "<?xml version=\"1.0\"?><!-- top -->" + head + "<!-- c --><stepName>s</stepName></ZK_DLD::S_StepConfig>"
            << "stepName" << "s";
        // Four elements count here: stepName, mainFunCode, c and dataList. The comments and the
        // instruction take no place, so the list is still found fourth.
        QTest::newRow("comments and a processing instruction between fields")
            << head + "<stepName>s</stepName><!-- a --><?note x?><mainFunCode>81</mainFunCode><!-- b --><c/>"
                      "<dataList><!-- d --><item>5</item></dataList></ZK_DLD::S_StepConfig>"
            << "dataList" << "5";
        QTest::newRow("stray text between fields")
            << head + "<stepName>s</stepName>text<mainFunCode>82</mainFunCode></ZK_DLD::S_StepConfig>"
            << "mainFunCode" << "82";
        QTest::newRow("comment inside a part")
            << head + "<a/><b/><c/><d/><e/><f/><g/><h/><i/><j/><ZK_DLD::S_StepKvx_FlashErase><!-- kB -->"
                      "<sectorSize>16</sectorSize></ZK_DLD::S_StepKvx_FlashErase></ZK_DLD::S_StepConfig>"
            << "sectorSize" << "16";
    }

    void readingRules()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        S_StepConfig s = busyStep();
        // Every row reads without an error: a wrong name, number or bool is not a failure of the
        // text.
        QCOMPARE(s.fromXmlText(xml), QString());
        // A field name new to the table needs its own branch below; without one, got stays empty.
        QString got;
        if (field == QLatin1String("stepName"))
            got = s.stepName;
        else if (field == QLatin1String("mainFunCode"))
            got = QString::number(s.mainFunCode);
        else if (field == QLatin1String("isReconnect"))
            got = s.isReconnect ? "true" : "false";
        else if (field == QLatin1String("sectorSize"))
            got = QString::number(s.flashErase.sectorSize);
        else if (field == QLatin1String("dataList")) {
            QStringList parts;
            for (uint8_t b : s.dataList)
                parts << QString::number(b);
            got = parts.join(',');
        }
        QCOMPARE(got, expected);
    }

    void mapIsOnlyAddedTo()
    {
        FileMapConfig m;
        // Key 1 is in both and takes the value read, key 5 is missing from the text and stays, key
        // 9 is new. A list would have been emptied first.
        m.idOptionSwitch = {{1, false}, {5, true}};
        QCOMPARE(m.fromXmlText("<ZK_DLD::FileMapConfig><name>n</name><idOptionSwitch type=\"map\">"
                               "<item key=\"1\" value=\"true\"/><item key=\"9\" value=\"false\"/>"
                               "</idOptionSwitch></ZK_DLD::FileMapConfig>"),
                 QString());
        QCOMPARE(m.idOptionSwitch, (QMap<int, bool>{{1, true}, {5, true}, {9, false}}));
        // Only an element of the map's own name is read.
        QCOMPARE(m.fromXmlText("<r><name>n</name><other><item key=\"2\" value=\"true\"/></other></r>"), QString());
        // The root was called r and the read still succeeded, so the root's name is not checked.
        // The second element was not named idOptionSwitch, so key 2 stayed out.
        QVERIFY(!m.idOptionSwitch.contains(2));
    }

    void hostileTextIsRefusedAndChangesNothing()
    {
        S_StepConfig s = busyStep();
        // The copy is compared after all four attempts, so a refused text that had already changed
        // one field would show.
        const S_StepConfig before = s;
        QVERIFY(!s.fromXmlText("<!DOCTYPE a [<!ENTITY e \"x\">]><ZK_DLD::S_StepConfig><stepName>&e;</stepName>"
                               "</ZK_DLD::S_StepConfig>")
                     .isEmpty());
        // Expands to forty nested opening tags followed by one character, with nothing closed.
        QVERIFY(!s.fromXmlText(QByteArray(40, '<').replace('<', "<a>") + "x").isEmpty());
        QVERIFY(!s.fromXmlText("<unclosed>").isEmpty());
        QVERIFY(!s.fromXmlText(QByteArray()).isEmpty());
        QCOMPARE(s, before);
    }

    void eighteenDefaultSteps()
    {
        const S_DefaultSteps d;
        const QList<S_StepConfig> all = d.all();
        // Stops the test on a wrong count, so that the loop further down can index all by the
        // table's rows.
        QCOMPARE(all.size(), 18);
        struct Row
        {
            const char *name;
            int sub;
            Bytes data;
            int frame, wait;
            bool reconnect, boot, app;
            E_StepType type;
        };
        const Bytes z{0, 0};
        // The rows stand in the order of all(), so a new or moved step has to be entered at the
        // same place here. JumpBoot and Begin share sub-code 3 and differ in waiting time and
        // reconnect: the first makes the drive restart, the second does not. Reboot is the one
        // step that requires the application instead of the boot loader.
        const QList<Row> table{
            {"ReadID", 0, z, 256, 500, false, true, false, WriteMemobusReg},
            {"ReadVersion", 1, z, 256, 500, false, true, false, WriteMemobusReg},
            {"FlashCondition", 2, z, 256, 500, false, true, false, WriteMemobusReg},
            {"JumpBoot", 3, z, 256, 5000, true, true, false, WriteMemobusReg},
            {"Begin", 3, z, 256, 500, false, true, false, WriteMemobusReg},
            {"FlashErase", 4, {}, 256, 5000, false, true, false, FlashErase},
            {"FlashWrite", 5, {}, 2816, 500, false, true, false, FlashWrite},
            {"FlashWriteEnd", 10, z, 256, 500, false, true, false, WriteMemobusReg},
            {"Reboot", 12, z, 256, 5000, true, false, true, WriteMemobusReg},
            {"EEPROMWrite_prm", 15, z, 1024, 1000, false, true, false, WriteEEPROM},
            {"EEPROMWrite_ini", 15, z, 448, 500, false, true, false, WriteEEPROM},
            {"EEPROMWrite_xml", 15, z, 448, 500, false, true, false, WriteEEPROM},
            {"EEPROMRead_ini", 14, z, 448, 500, false, true, false, ReadEEPROM},
            {"EnterEscBridgeIIC", 22, escBridgeCodeBytes(), 256, 5000, false, true, false, WriteMemobusReg},
            {"PreUpdateIIC", 23, preUpdateList(g_DefaultPreUpdateCrc), 256, 5000, false, true, false, WriteMemobusReg},
            {"WriteXml", 24, z, 496, 5000, false, true, false, WriteEEPROM},
            {"FinishUpdate", 25, {0}, 256, 5000, false, true, false, WriteMemobusReg},
            {"ExitEscBridgeIIC", 26, escBridgeCodeBytes(), 496, 5000, false, true, false, WriteMemobusReg},
        };
        for (int i = 0; i < table.size(); ++i) {
            const Row &r = table.at(i);
            const S_StepConfig &s = all.at(i);
            QCOMPARE(s.stepName, QLatin1String(r.name));
            QCOMPARE(int(s.mainFunCode), 0x50);
            QCOMPARE(int(s.subFunCode), r.sub);
            QCOMPARE(s.dataList, r.data);
            QCOMPARE(s.maxDataFrameLen, r.frame);
            QCOMPARE(s.maxWaitTime, r.wait);
            QCOMPARE(s.isReconnect, r.reconnect);
            QCOMPARE(s.requireInBoot, r.boot);
            QCOMPARE(s.requireInApp, r.app);
            QCOMPARE(s.type, r.type);
            QCOMPARE(s.axis, 0);
            QVERIFY(s.fileData.isEmpty());
        }
        // Part settings, and the other parts as a default step has them.
        QCOMPARE(d.FlashErase.flashErase, ([] {
                     S_StepKvx_FlashErase e;
                     e.sectorSize = 64;
                     e.beginAddr = 1;
                     e.eraseSize = 0x8000;
                     return e;
                 }()));
        QCOMPARE(d.FlashWrite.flashWrite, S_StepConfig_FlashWrite());
        QCOMPARE(d.EEPROMWrite_prm.writeEEPROM.fileType, Prm);
        QCOMPARE(d.EEPROMWrite_ini.writeEEPROM.fileType, Ini);
        QCOMPARE(d.EEPROMWrite_xml.writeEEPROM.fileType, Xml);
        QCOMPARE(d.WriteXml.writeEEPROM.fileType, Xml);
        QCOMPARE(d.EEPROMRead_ini.readEEPROM.fileType, Ini);
        QCOMPARE(d.EEPROMRead_ini.readEEPROM.readLen, 0u);
        // A step leaves the parts it does not use at their defaults, so comparing with a fresh
        // part is enough.
        QCOMPARE(d.ReadID.flashErase, S_StepKvx_FlashErase());
        QCOMPARE(d.Reboot.writeEEPROM, S_StepConfig_WriteEEPROM());
        // Adds the flags as 0 or 1. The two that reconnect are JumpBoot and Reboot.
        int reconnect = 0;
        for (const S_StepConfig &s : all)
            reconnect += s.isReconnect;
        QCOMPARE(reconnect, 2);
    }
};

// Runs the tests on a core application without a GUI. The moc output is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_StepRecords)
#include "tst_StepRecords.moc"
