/*
 * Checks the packing of axis, area and register index into one 32-bit address, its unpacking and
 * its display text. Fixed rows pin single values, including out-of-range input, and a sampled
 * sweep then shows that both directions agree. The main function is written by hand because the
 * area name table must already be filled during static initialisation, before an application
 * object exists.
 */
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QtTest>

class tst_VirtualAddrCell : public QObject
{
    Q_OBJECT
private slots:
    void encode_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("area");
        QTest::addColumn<uint>("index");
        QTest::addColumn<uint>("addr");
        // 0x80002200 is the top bit, 0x2000 for area 0 and the index doubled, 0x100 to 0x200; the
        // axis adds 0x100000 per step, as in the row below.
        QTest::newRow("Pn 0x100") << 0 << 0 << 0x100u << 0x80002200u;
        QTest::newRow("EEPROM axis1") << 1 << 1 << 0x100u << 0x80100200u;
        QTest::newRow("Mon axis2") << 2 << 4 << 0x10u << 0x8021C020u;
        QTest::newRow("Info") << 0 << 3 << 0x20u << 0x80018040u;
        // For area 2, 0x2000 wraps to index 0, whereas 0x4000 comes out as 0x80028000, the same
        // address that index 0x14000 has in the decode rows.
        QTest::newRow("Op wraps to 0") << 0 << 2 << 0x2000u << 0x80004000u;
        QTest::newRow("Op high window") << 0 << 2 << 0x10000u << 0x80020000u;
        QTest::newRow("Op ORed") << 0 << 2 << 0x4000u << 0x80028000u;
        QTest::newRow("Op too large") << 0 << 2 << 0x2B001u << 0u;
        QTest::newRow("Trace too large") << 0 << 5 << 0x10001u << 0u;
        // An unknown area keeps only the axis bits: axis 3 gives 0x00300000 without the top bit.
        QTest::newRow("unknown area") << 3 << 7 << 5u << 0x00300000u;
        QTest::newRow("Trace axis1") << 1 << 5 << 0x10u << 0x80130020u;
        // Only the low 12 bits survive: 0x1234 becomes 0x234, doubled 0x468, plus 0x2000 for the
        // area.
        QTest::newRow("Pn index wraps") << 0 << 0 << 0x1234u << 0x80002468u;
        QTest::newRow("Trace 0x10000 wraps") << 0 << 5 << 0x10000u << 0x80030000u;
    }
    void encode()
    {
        QFETCH(int, axis);
        QFETCH(int, area);
        QFETCH(uint, index);
        QFETCH(uint, addr);
        QCOMPARE(EncodeVirtualAddr(quint8(axis), area, index), quint32(addr));
    }

    void decode_data()
    {
        QTest::addColumn<uint>("addr");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("index");
        QTest::newRow("Op high") << 0x80020000u << true << 0 << 2 << 0x10000;
        QTest::newRow("Op ORed") << 0x80028000u << true << 0 << 2 << 0x14000;
        QTest::newRow("Trace axis1") << 0x80130020u << true << 1 << 5 << 0x10;
        QTest::newRow("EEPROM axis1") << 0x80100200u << true << 1 << 1 << 0x100;
        QTest::newRow("Mon axis2") << 0x8021C020u << true << 2 << 4 << 0x10;
        QTest::newRow("window 7000") << 0x80007000u << false << 0 << -1 << -1;
        QTest::newRow("garbage axis3") << 0x12345678u << false << 3 << -1 << -1;
    }
    void decode()
    {
        QFETCH(uint, addr);
        QFETCH(bool, ok);
        QFETCH(int, axis);
        QFETCH(int, area);
        QFETCH(int, index);
        // A start value that no row expects: decoding writes the axis even when it fails, but then
        // leaves area and index at -1.
        quint8 a = 0xEE;
        uint ar = uint(-1);
        int ix = -1;
        QCOMPARE(DecodeVirtualAddr(addr, a, ar, ix), ok);
        QCOMPARE(int(a), axis);
        QCOMPARE(int(ar), area);   // untouched (-1) when decoding fails
        QCOMPARE(ix, index);
    }

    // Encoding then decoding is exact over the documented ranges.
    void roundTrip()
    {
        struct Range { int area; uint lo; uint hi; };
        // Area 2 has two ranges because the indexes between them do not come back as they went in.
        const Range ranges[] = {{0, 0, 0xFFF}, {1, 0, 0xFFF}, {3, 0, 0xFFF}, {4, 0, 0xFFF},
                                {2, 0, 0x17FF}, {2, 0x10000, 0x17FFF}, {5, 0, 0xFFFF}};
        for (const Range &r : ranges) {
            for (uint axis = 0; axis < 4; ++axis) {
                // The step gives at most 97 samples a range, and its + 1 keeps it from being 0:
                // 0xFFF / 97 + 1 is 43.
                for (uint i = r.lo; i <= r.hi; i += (r.hi - r.lo) / 97 + 1) {
                    quint8 a = 0;
                    uint ar = 99;
                    int ix = -1;
                    QVERIFY(DecodeVirtualAddr(EncodeVirtualAddr(quint8(axis), r.area, i), a, ar, ix));
                    QCOMPARE(uint(a), axis);
                    QCOMPARE(int(ar), r.area);
                    QCOMPARE(uint(ix), i);
                }
            }
        }
        // Operation indexes 0x1800..0x1FFF land in the undecoded window.
        quint8 a;
        uint ar;
        int ix;
        QVERIFY(!DecodeVirtualAddr(EncodeVirtualAddr(0, 2, 0x1800), a, ar, ix));
    }

    void text_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        // The index is upper-case hex of at least four digits; 0x12345 keeps all five. An unknown
        // area leaves its name empty but keeps the space.
        QTest::newRow("eeprom") << 0 << 1 << 0x10 << "Axis_A Pn0010";
        QTest::newRow("mon") << 1 << 4 << 0x123 << "Axis_B Mon0123";
        QTest::newRow("long op") << 0 << 2 << 0x12345 << "Axis_A Op12345";
        QTest::newRow("trace hex upper") << 3 << 5 << 0xabc << "Axis_D Trace0ABC";
        QTest::newRow("info") << 2 << 3 << 0x845 << "Axis_C Info0845";
        QTest::newRow("bad area") << 0 << 9 << 1 << "Axis_A 0001";
    }
    void text()
    {
        QFETCH(int, axis);
        QFETCH(int, area);
        QFETCH(int, index);
        QFETCH(QString, text);
        QCOMPARE(VirtualAddrCell(quint8(axis), area, index).toString(), text);
    }

    void cellCarriesEncodedAddress()
    {
        const VirtualAddrCell c(2, 4, 0x10, 4);
        QCOMPARE(c.addr, 0x8021C020u);
        QCOMPARE(int(c.dataLen), 4);
    }

    void areaNamesStayChinese()
    {
        // Install a translator-free app: the table must hold the source texts as written.
        QCOMPARE(g_RegAreaNames.size(), 6);
        QCOMPARE(g_RegAreaNames.value(0), QString::fromUtf8("Pn参数"));
        QCOMPARE(g_RegAreaNames.value(1), QString::fromUtf8("Pn参数_EEPROM"));
        QCOMPARE(g_RegAreaNames.value(2), QString::fromUtf8("操作参数"));
        QCOMPARE(g_RegAreaNames.value(3), QString::fromUtf8("信息参数"));
        QCOMPARE(g_RegAreaNames.value(4), QString::fromUtf8("监视参数"));
        QCOMPARE(g_RegAreaNames.value(5), QString::fromUtf8("轨迹数据"));
    }
};

// Static initialisers in this translation unit may use the table already.
static const int s_namesAtStaticInit = g_RegAreaNames.size();


int main(int argc, char **argv)
{
    // Initialisation order between translation units is not fixed, so a table built as a plain
    // global elsewhere could still be empty here. The exit code 2 reports that before any test
    // runs.
    if (s_namesAtStaticInit != 6)
        return 2;
    QCoreApplication app(argc, argv);
    tst_VirtualAddrCell t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_VirtualAddrCell.moc"
