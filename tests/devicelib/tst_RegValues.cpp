/*
 * Checks how raw register words turn into numbers and text and back, from the bare conversion
 * functions up to the cells that store them. Data tables cover FunLoadInt, FunStoreInt, the bit
 * field names and FormatRegValue. RegValueCell is then tested as a single value slot, and
 * RegisterCell as a drive slot and an edit slot with history and snapshots. In a RegisterCell the
 * value setters store silently; setting the state afterwards is what emits the signal and can add
 * to the history. Refused input is checked through the captured log as well as through the value
 * left behind.
 */
#include "tests/support/LogCapture.h"
#include "tests/devicelib/RegDefFixtures.h"
#include "devicelib/registers/RegValueCell.h"
#include "devicelib/registers/RegisterCell.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

class tst_RegValues : public QObject
{
    Q_OBJECT
private slots:
    void loadInt_data()
    {
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("-1") << quint64(0xFFFF) << 16u << qint64(-1) << true;
        QTest::newRow("min16") << quint64(0x8000) << 16u << qint64(-32768) << true;
        QTest::newRow("max16") << quint64(0x7FFF) << 16u << qint64(32767) << true;
        // Bits above the width clear the flag, yet the value is still read from the low 16 bits:
        // 0xFFFF gives -1.
        QTest::newRow("too wide") << quint64(0x1FFFF) << 16u << qint64(-1) << false;
        // Widths below 2 or above 64 are refused: the result is 0, the flag is false and an error
        // is logged.
        QTest::newRow("1 bit") << quint64(5) << 1u << qint64(0) << false;
        QTest::newRow("65 bits") << quint64(5) << 65u << qint64(0) << false;
        // The sign bit follows the given width and not a byte boundary. With 15 bits it is 0x4000,
        // so the value is 0x4000 - 0x8000 = -16384.
        QTest::newRow("15 bit negative") << quint64(0x4000) << 15u << qint64(-16384) << true;
        QTest::newRow("32 bit") << quint64(0xFFFFFFFE) << 32u << qint64(-2) << true;
        // At full width there are no spare bits above the sign, and shifting a 64-bit word by 64
        // is undefined in C++, so this width is an edge of its own.
        QTest::newRow("64 bit min") << (quint64(1) << 63) << 64u << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("64 bit -1") << ~quint64(0) << 64u << qint64(-1) << true;
    }
    void loadInt()
    {
        QFETCH(quint64, raw);
        QFETCH(uint, bits);
        QFETCH(qint64, value);
        QFETCH(bool, ok);
        LogCapture log;
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the next checks.
        bool isOk = !ok;
        QCOMPARE(FunLoadInt(raw, bits, &isOk), value);
        QCOMPARE(isOk, ok);
        // The log message belongs to bad widths. A raw word that is too wide is reported through
        // the flag and does not log this error.
        QCOMPARE(log.contains(QStringLiteral("FunLoadInt Error1")), bits < 2 || bits > 64);
    }

    void storeInt_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<QString>("error");
        QTest::newRow("-1/16") << qint64(-1) << 16u << quint64(0xFFFF) << QString();
        QTest::newRow("min16") << qint64(-32768) << 16u << quint64(0x8000) << QString();
        // One past the largest signed 16-bit value, 32767. The value is not clipped: the result is
        // 0 with Error2, as it is for one below the smallest.
        QTest::newRow("over16") << qint64(32768) << 16u << quint64(0) << QStringLiteral("Error2");
        QTest::newRow("under16") << qint64(-32769) << 16u << quint64(0) << QStringLiteral("Error2");
        QTest::newRow("-1/32") << qint64(-1) << 32u << quint64(0xFFFFFFFF) << QString();
        QTest::newRow("-1/64") << qint64(-1) << 64u << ~quint64(0) << QString();
        QTest::newRow("min64") << std::numeric_limits<qint64>::min() << 64u << (quint64(1) << 63) << QString();
        QTest::newRow("positive") << qint64(1234) << 16u << quint64(1234) << QString();
        // The value 1 is harmless here; it is the width that is refused, with a different error
        // from the range check.
        QTest::newRow("bad width") << qint64(1) << 1u << quint64(0) << QStringLiteral("Error1");
    }
    void storeInt()
    {
        QFETCH(qint64, value);
        QFETCH(uint, bits);
        QFETCH(quint64, raw);
        QFETCH(QString, error);
        LogCapture log;
        bool ok = false;
        QCOMPARE(FunStoreInt(value, bits, &ok), raw);
        QCOMPARE(ok, error.isEmpty());
        // The table holds just the tail of the message, which tells a bad width from a value out
        // of range.
        if (!error.isEmpty())
            QVERIFY(log.contains(QStringLiteral("FunStoreInt ") + error));
        // Every accepted value loads back.
        if (ok)
            QCOMPARE(FunLoadInt(raw, bits), value);
    }

    void bitOptionKey_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("start");
        QTest::addColumn<QString>("name");
        QTest::newRow("bit") << 1u << 5u << "Bit_5";
        // The name depends on the length. Four bits are named by their nibble index, 8 / 4 = 2,
        // and eight bits by the two nibbles they cover, 2~3. Sixteen bits count in words, 16 / 16
        // = 1. A length without its own form shows first and last bit, so 3 bits from bit 2 give
        // 2-4.
        QTest::newRow("nibble") << 4u << 8u << "2";
        QTest::newRow("byte") << 8u << 8u << "2~3";
        QTest::newRow("short") << 16u << 16u << "Short_1";
        QTest::newRow("long") << 32u << 0u << "LONG_0";
        QTest::newRow("other") << 3u << 2u << "Bit_2-4";
    }
    void bitOptionKey()
    {
        QFETCH(uint, length);
        QFETCH(uint, start);
        QFETCH(QString, name);
        QCOMPARE(S_BitOptionKey(length, start).getName(), name);
    }
    // Keys are ordered by start bit alone and the length is ignored. A map therefore cannot hold
    // two fields that begin at the same bit: the second insert replaces the value of the first,
    // and a lookup with another length still finds it.
    void bitOptionKeyComparesByStart()
    {
        QMap<S_BitOptionKey, int> m;
        m.insert(S_BitOptionKey(4, 4), 1);
        QVERIFY(m.contains(S_BitOptionKey(2, 4)));
        m.insert(S_BitOptionKey(1, 4), 2);
        QCOMPARE(m.size(), 1);
        QCOMPARE(m.value(S_BitOptionKey(8, 4)), 2);
    }

    void formatRegValue_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("withSign");
        QTest::addColumn<uint>("raw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // In these rows format 2 gives decimal text, and format 1 gives upper-case hex padded to
        // two digits per byte.
        QTest::newRow("signed 16") << 2 << 2 << true << 0xFFFEu << "-2" << -2.0;
        QTest::newRow("unsigned 16") << 2 << 2 << false << 0xFFFEu << "65534" << 65534.0;
        // A two-byte register formats its low word only: 0x12340005 shows 5. The raw member still
        // returns the full 32 bits, as the raw comparison in the test function demands.
        QTest::newRow("16 uses low word") << 2 << 2 << false << 0x12340005u << "5" << 5.0;
        QTest::newRow("signed min16") << 2 << 2 << true << 0x8000u << "-32768" << -32768.0;
        QTest::newRow("unsigned 32") << 4 << 2 << false << 0xFFFFFFFFu << "4294967295" << 4294967295.0;
        QTest::newRow("signed 32") << 4 << 2 << true << 0x80000000u << "-2147483648" << -2147483648.0;
        // A decimal register of length 0 yields 0 for both text and value, although the raw word
        // is 7.
        QTest::newRow("dec odd length") << 0 << 2 << false << 7u << "0" << 0.0;
        QTest::newRow("hex 32") << 4 << 1 << false << 0x1Au << "0000001A" << 26.0;
        QTest::newRow("hex 16") << 2 << 1 << false << 0xabcu << "0ABC" << 2748.0;
        QTest::newRow("bit 16") << 2 << 3 << false << 0x5u << "0005" << 5.0;
        // Text and value are independent here: the text is empty while the value still carries the
        // raw 5.
        QTest::newRow("nbl 8 bytes") << 8 << 0 << false << 0x5u << "" << 5.0;
    }
    void formatRegValue()
    {
        QFETCH(int, length);
        QFETCH(int, format);
        QFETCH(bool, withSign);
        QFETCH(uint, raw);
        QFETCH(QString, text);
        QFETCH(double, value);
        const S_RegValue v = FormatRegValue(makeRegDef(0, 1, length, format, withSign), raw);
        QCOMPARE(v.raw, quint32(raw));
        QCOMPARE(v.text, text);
        QCOMPARE(v.value, value);
    }

    void formatBitOptions()
    {
        S_RegDef d = makeRegDef(0, 1, 2, 1);
        addBitOption(d, 0, 4);
        // The last argument leaves this field without value names, so its text is the bare digit.
        addBitOption(d, 4, 4, false);
        addBitOption(d, 8, 4);
        // The word splits by nibble: 1 at bit 0 and A at bit 8 have names and get the H form,
        // while 3 at bit 4 belongs to the nameless field.
        const auto texts = FormatRegBitOptions(d, 0x0A31);
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.value(S_BitOptionKey(4, 0)), QStringLiteral("1H :开"));
        QCOMPARE(texts.value(S_BitOptionKey(4, 4)), QStringLiteral("3"));
        QCOMPARE(texts.value(S_BitOptionKey(4, 8)), QStringLiteral("AH :十"));
        // A field with names falls back to the bare digit when the current value has none, here 7.
        QCOMPARE(FormatRegBitOptions(d, 0x0007).value(S_BitOptionKey(4, 0)), QStringLiteral("7"));
    }

    void valueCellConstruction()
    {
        const S_RegDef d = makeRegDef(0, 1, 2, 2, true, 3, -5);
        RegValueCell c(1, &d);
        QCOMPARE(c.getAxis(), 1);
        QCOMPARE(c.getCount(), 3);
        QCOMPARE(c.getRegState(), 0);
        QCOMPARE(c.getRegValue(), 0xFFFFFFFBu);          // low 32 bits of the default
        // The default fills element 0 only; the other elements of the array start at 0.
        QCOMPARE(c.getRegValueAt(1), 0u);
        // The signed 16-bit reading takes the low word 0xFFFB of the stored 0xFFFFFFFB, which is
        // -5 again.
        QCOMPARE(c.getRegDouble(), -5.0);
        QCOMPARE(c.getRegValueAt(3), 0u);
        QCOMPARE(c.getRegValueAt(-1), 0u);
        QCOMPARE(c.setRegRawValue(5, 9), 2);              // out of range: nothing stored
        // The return value is 2 here as well as for the refused index above, so it does not tell
        // whether a word was stored.
        QCOMPARE(c.setRegRawValue(2, 9), 2);
        QCOMPARE(c.getRegValueAt(2), 9u);

        // A cell without a definition answers its getters with zero or empty text. RegisterCell
        // hands out an empty cell like this for an index outside its history or snapshots.
        const RegValueCell empty;
        QCOMPARE(empty.getCount(), 0);
        QCOMPARE(empty.getRegValue(), 0u);
        QCOMPARE(empty.getRegDouble(), 0.0);
        QCOMPARE(empty.getRegText(), QString());
        QCOMPARE(empty.getRegBitText(0, 4), QString());

        RegValueCell copy(c);
        c.setRegRawValue(0, 1);
        QCOMPARE(copy.getRegValue(), 0xFFFFFFFBu);       // copies are independent
        copy = c;
        QCOMPARE(copy.getRegValue(), 1u);
    }

    void arrayTexts_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("text");
        // An array in decimal format reads as text, two characters per word with the high byte
        // first: 0x4142 gives AB. The zero low byte of 0x4500 is kept, so the text is six
        // characters long.
        QTest::newRow("packed text") << 2 << 2 << QStringLiteral("ABCDE") + QChar(0);
        QTest::newRow("hex words") << 1 << 2 << QStringLiteral("414243444500");
        // The padding follows the register length, so a four-byte element takes eight digits even
        // when its value fits in four.
        QTest::newRow("hex long words") << 1 << 4 << QStringLiteral("000041420000434400004500");
    }
    void arrayTexts()
    {
        QFETCH(int, format);
        QFETCH(int, length);
        QFETCH(QString, text);
        const S_RegDef d = makeRegDef(2, 8, length, format, false, 3);
        RegValueCell c(0, &d);
        c.setRegValue(QList<quint32>{0x4142, 0x4344, 0x4500});
        QCOMPARE(c.getRegText(), text);
    }

    void setters()
    {
        const S_RegDef s16 = makeRegDef(0, 1, 2, 2, true);
        const S_RegDef u16 = makeRegDef(0, 1, 2, 2, false);
        const S_RegDef s32 = makeRegDef(0, 1, 4, 2, true);
        RegValueCell a(0, &s16), b(0, &u16), c(0, &s32);
        // Fractions are cut towards zero, so -1.7 becomes -1, and the signed register stores it in
        // its own width as 0xFFFF.
        a.setRegValue(-1.7);
        QCOMPARE(a.getRegValue(), 0xFFFFu);
        QCOMPARE(a.getRegText(), QStringLiteral("-1"));
        b.setRegValue(-1.7);
        // An unsigned register keeps all 32 bits of the converted -1. The text still reads 65535,
        // because formatting uses the low word.
        QCOMPARE(b.getRegValue(), 0xFFFFFFFFu);
        QCOMPARE(b.getRegText(), QStringLiteral("65535"));
        c.setRegValue(-100000.9);
        QCOMPARE(c.getRegDouble(), -100000.0);
        {
            LogCapture log;
            // The refused value does not leave the old one in place: 0xFFFF from the earlier call
            // is overwritten with 0.
            a.setRegValue(40000.0);                      // out of the signed 16-bit range
            QCOMPARE(a.getRegValue(), 0u);
            QVERIFY(log.contains(QStringLiteral("FunStoreInt Error2")));
        }
        b.setRegValue(std::numeric_limits<double>::infinity()); // saturates, no undefined conversion
        QCOMPARE(b.getRegValue(), 0xFFFFFFFFu);

        // Setting a number on a signed register of eight bytes is not supported. It logs an error
        // and replaces the 5 stored before with 0.
        const S_RegDef s8 = makeRegDef(0, 1, 8, 2, true);
        RegValueCell odd(0, &s8);
        odd.setRegRawValue(0, 5);
        LogCapture log;
        odd.setRegValue(3.0);
        QCOMPARE(odd.getRegValue(), 0u);
        QVERIFY(log.contains(QStringLiteral("RegValueCell::setRegValue")));
    }

    void listAndTextSetters()
    {
        const S_RegDef d = makeRegDef(0, 1, 2, 1, false, 3);
        RegValueCell c(0, &d);
        {
            LogCapture log;
            // A list has to match the element count. Two values for three elements are refused as
            // a whole, so element 1 stays 0 and does not become 2.
            c.setRegValue(QList<quint32>{1, 2});
            QVERIFY(log.contains(QStringLiteral("array num error!")));
            QCOMPARE(c.getRegValueAt(1), 0u);
        }
        c.setRegValue(QStringLiteral("1F40H"));
        QCOMPARE(c.getRegValue(), 0x1F40u);
        LogCapture log;
        // The hex suffix must be an upper-case H. Unlike a number out of range, refused text
        // leaves the stored word as it was.
        c.setRegValue(QStringLiteral("1F40h"));
        QVERIFY(log.contains(QStringLiteral("RegValueCell::setRegValue Error!")));
        QCOMPARE(c.getRegValue(), 0x1F40u);
    }

    void bitValues()
    {
        S_RegDef d = makeRegDef(0, 1, 2, 1);
        addBitOption(d, 4, 4);
        addBitOption(d, 0, 4, false);
        RegValueCell c(0, &d);
        c.setRegRawValue(0, 0x0012);
        QCOMPARE(c.getRegBitValue(4, 4), 1u);
        QCOMPARE(c.getRegBitText(4, 4), QStringLiteral("1H :开"));
        QCOMPARE(c.getRegBitText(4, 2), QStringLiteral("1H :开"));  // found by start, read with the asked length
        QCOMPARE(c.getRegBitText(0, 4), QStringLiteral("2"));       // no value names
        QCOMPARE(c.getRegBitText(8, 4), QStringLiteral("0"));       // no option
        // Only bits 4 to 7 are replaced: 0x0012 becomes 0x00A2, and the text of the whole register
        // follows at once.
        c.setRegBitValue(4, 4, 0xA);
        QCOMPARE(c.getRegValue(), 0x00A2u);
        QCOMPARE(c.getRegText(), QStringLiteral("00A2"));
        c.setRegBitValue(8, 4, 0xF);                                // unknown field: nothing changes
        QCOMPARE(c.getRegValue(), 0x00A2u);
    }

    void cellFresh()
    {
        // Both slots start from the definition's default, with state 0 and no history.
        const RegisterCell cell(1, makeRegDef(0, 0x100, 2, 2, false, 1, 42));
        for (int mode : {0, 1}) {
            QCOMPARE(cell.getRegState(mode), 0);
            QCOMPARE(cell.getRegValue(mode), 42u);
        }
        QCOMPARE(cell.getLastChangedMode(), 0);
        QCOMPARE(cell.getHistorySize(), 0);
        QCOMPARE(cell.getSnapshotSize(), 0);
        QCOMPARE(cell.getAxis(), 1);
        QCOMPARE(cell.getRegDef().RegNumber, 0x100u);
    }

    void cellVirtualAddr()
    {
        const RegisterCell pn(1, makeRegDef(0, 0x100, 2, 2));
        const VirtualAddrCell e = pn.getVirtualAddr(true);
        QCOMPARE(e.area, 1);
        // Written out as a literal, so this check does not depend on EncodeVirtualAddr, which the
        // other register's check uses for its expected address.
        QCOMPARE(e.addr, 0x80100200u);
        QCOMPARE(e.dataLen, quint16(0));
        // The flag changes the area reported for a register of area 0: 1 when true, 0 when false.
        QCOMPARE(pn.getVirtualAddr(false).area, 0);
        const RegisterCell op(0, makeRegDef(2, 0x10, 2, 2));
        QCOMPARE(op.getVirtualAddr(true).area, 2);
        QCOMPARE(op.getVirtualAddr(true).addr, EncodeVirtualAddr(0, 2, 0x10));
    }

    void cellModes()
    {
        RegisterCell cell(0, makeRegDef(0, 1, 2, 2));
        QSignalSpy spy(&cell, &RegisterCell::signal_regCellChanged);
        cell.setRegValue(1, 7.0);
        cell.setRegValue(2, 9.0);                      // any mode but 1 is the drive value
        QCOMPARE(spy.count(), 0);                      // value setters never signal
        QCOMPARE(cell.getRegValue(1), 7u);
        QCOMPARE(cell.getRegValue(0), 9u);
        // The state is set after the value, since this call is what emits the signal with the mode
        // as its argument. Listeners would not hear of a value stored without it.
        cell.setRegState(1, 6);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(cell.getLastChangedMode(), 1);
        QCOMPARE(cell.getRegState(1), 6);
        QCOMPARE(cell.getRegState(0), 0);
        // Mode 3 lands in the drive slot like other modes than 1, but the last changed mode keeps
        // the number the caller passed and is not reduced to 0.
        cell.setRegState(3, 5);
        QCOMPARE(cell.getRegState(0), 5);
        QCOMPARE(cell.getLastChangedMode(), 3);
    }

    void cellHistory()
    {
        RegisterCell cell(0, makeRegDef(0, 1, 2, 2));
        cell.setRegValue(0, 1.0);
        cell.setRegState(0, 2);
        QCOMPARE(cell.getHistorySize(), 1);
        cell.setRegState(0, 2);                        // same value again
        QCOMPARE(cell.getHistorySize(), 1);
        // The new value waits in the slot through the failing states and enters the history at
        // state 4 below.
        cell.setRegValue(0, 2.0);
        cell.setRegState(0, 3);                        // failures never enter the history
        cell.setRegState(0, 5);
        cell.setRegState(1, 2);                        // nor does the edit slot
        QCOMPARE(cell.getHistorySize(), 1);
        cell.setRegState(0, 4);                        // a successful write does
        QCOMPARE(cell.getHistorySize(), 2);
        // Nine more values on top of the two already held make eleven, one over the limit of ten,
        // so the oldest value 1 drops out and entry 0 is 2.
        for (int v = 3; v <= 11; ++v) {
            cell.setRegValue(0, double(v));
            cell.setRegState(0, 2);
        }
        QCOMPARE(cell.getHistorySize(), 10);
        QCOMPARE(cell.getHistory(0).getRegValue(), 2u);  // the first value is gone, oldest first
        QCOMPARE(cell.getHistory(9).getRegValue(), 11u);
        QCOMPARE(cell.getHistory(9).getRegState(), 2);
        LogCapture log;
        // An index outside the list, at either end, logs an error and returns an empty cell with
        // no definition.
        QCOMPARE(cell.getHistory(10).getCount(), 0);
        QCOMPARE(cell.getHistory(-1).getRegDef(), nullptr);
        QCOMPARE(log.count(QStringLiteral("RegisterCell::getHistory out of range!")), 2);
    }

    // Answers stored from another thread enter the history there and then, in order: the
    // cell's own thread does not have to run its events for it, and no value is skipped.
    void cellHistoryFromAnotherThread()
    {
        RegisterCell cell(0, makeRegDef(0, 1, 2, 2));
        std::thread writer([&cell] {
            // Value and state go in with one call, so no other store can slip between them and
            // each of the three values gets its own entry.
            for (quint32 v = 1; v <= 3; ++v)
                cell.setRegRawValueAndState(0, v, 2);
        });
        // No events are processed between the join and the checks, so entries that needed the
        // event loop of this thread would be missing.
        writer.join();
        QCOMPARE(cell.getHistorySize(), 3);
        QCOMPARE(cell.getHistory(0).getRegValue(), 1u);
        QCOMPARE(cell.getHistory(2).getRegValue(), 3u);
    }

    void cellSnapshots()
    {
        RegisterCell cell(0, makeRegDef(0, 1, 2, 2));
        // Snapshots need no state change, unlike the history. Eleven are taken and ten are kept.
        for (int v = 1; v <= 11; ++v) {
            cell.setRegValue(0, double(v));
            cell.takeSnapshot();
        }
        QCOMPARE(cell.getSnapshotSize(), 10);
        // Snapshots run newest first, the reverse of the history: index 0 holds 11 and index 9
        // holds 2, while 1 has dropped out.
        QCOMPARE(cell.getSnapshot(0).getRegValue(), 11u);
        QCOMPARE(cell.getSnapshot(9).getRegValue(), 2u);
        LogCapture log;
        QCOMPARE(cell.getSnapshot(10).getCount(), 0);
        QVERIFY(log.contains(QStringLiteral("RegisterCell::getSnapshot out of range!")));
    }

    void cellLimitsAndOptions()
    {
        S_RegDef d = makeRegDef(0, 1, 2, 2, true, 1, 10);
        d.LowerLimit = -100;
        d.UpperLimit = 0x8000;
        addBitOption(d, 0, 1);
        addBitOption(d, 4, 4, false);
        RegisterCell cell(0, d);
        // The index picks lower limit, upper limit and default, in that order. Index 3 gives empty
        // text and 0.
        QCOMPARE(cell.getLimitText(0), QStringLiteral("-100"));
        QCOMPARE(cell.getLimitValue(0), -100.0);
        QCOMPARE(cell.getLimitText(1), QStringLiteral("-32768"));   // shown through the register's own format
        QCOMPARE(cell.getLimitText(2), QStringLiteral("10"));
        QCOMPARE(cell.getLimitText(3), QString());
        QCOMPARE(cell.getLimitValue(3), 0.0);
        // A named value shows the number with its name. A value without a name, or a field without
        // names, shows the number alone.
        QCOMPARE(cell.getBitOptionText(0, 1, 1), QStringLiteral("1 << 开 >> "));
        QCOMPARE(cell.getBitOptionText(0, 1, 7), QStringLiteral("7"));
        QCOMPARE(cell.getBitOptionText(4, 4, 1), QStringLiteral("1"));
        cell.setRegRawValue(0, 0x00F0);
        // Works out what the word would be with the field replaced, without touching the cell:
        // 0x00F0 with 3 in bits 4 to 7 gives 0x0030.
        QCOMPARE(cell.getRegValueWithBits(4, 4, 0x3), 0x0030u);
        QCOMPARE(cell.getRegValue(0), 0x00F0u);                      // nothing stored
        // The field text follows the register's format. This register is decimal, so F reads 15,
        // where a hex register would show a hex digit.
        QCOMPARE(cell.getRegBitText(0, 4, 4), QStringLiteral("15"));
    }
};

QTEST_GUILESS_MAIN(tst_RegValues)
#include "tst_RegValues.moc"
