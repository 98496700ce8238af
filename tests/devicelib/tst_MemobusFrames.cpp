/*
 * Pins the byte layout of Memobus requests and the way answers are judged, without any device or
 * port. Frame objects are built with literal arguments, encodeFrame is compared with hand-written
 * hex, and decodeFrame is fed answers made by the helpers below. Data-driven tests cover the
 * accept and reject rules for answers, the CRC is compared with a bitwise calculation, and the
 * last test feeds pseudo-random bytes to four frame types. A frame decodes against its own
 * request, so its constructor arguments decide which length, width and count count as correct.
 */
#include "devicelib/protocol/DFMemobus.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/DFWriteCon42.h"
#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// fromHex skips characters that are not hex digits, so the spaces inside the literals only group
// bytes.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// Takes a copy, so the caller's array stays without the CRC and can be reused for another variant.
QByteArray withCrc(QByteArray b)
{
    MemobusAppendCRC16MB(b);
    return b;
}

// Wraps bytes as the transport would deliver them. The times 7 and 3 are fixed so that answerCheck
// can find them again in the result; a nonzero status stands for a failed exchange.
CommuIF::S_CommuPkgRx rx(const QByteArray &bytes, quint8 status = 0)
{
    CommuIF::S_CommuPkgRx p;
    p.status = status;
    p.queueWaitMs = 7;
    p.answerMs = 3;
    p.bytes = bytes;
    return p;
}

// A normal read answer: header echo, values big-endian, CRC.
QByteArray readAnswer(quint8 sub, quint8 dataLen, const QList<quint32> &values)
{
    QByteArray b = hex("0142FF00");
    b.append(char(sub));
    // The low nibble is the value width in 16-bit words plus one: width 2 gives 0x12, width 4
    // gives 0x13.
    b.append(char(0x10 | (dataLen / 2 + 1)));
    b.append(char(values.size() >> 8));
    b.append(char(values.size()));
    // Most significant byte first: 0x12345678 at width 4 is shifted by 24, 16, 8 and 0, giving 12
    // 34 56 78. The whole answer is 8 header bytes, the values and 2 CRC bytes, so three 2-byte
    // values make 16.
    for (quint32 v : values)
        for (int i = dataLen - 1; i >= 0; --i)
            b.append(char(v >> (8 * i)));
    return withCrc(b);
}

} // namespace

class tst_MemobusFrames : public QObject
{
    Q_OBJECT
private slots:
    void crc()
    {
        QCOMPARE(MemobusCRC16MB(hex("0142FF0001120003800180 0A")), hex("DC41"));
        // The CRC is sent low byte first, hence 37 4B for 0x4B37.
        QCOMPARE(MemobusCRC16MB(QByteArray("123456789")), hex("374B")); // check value 0x4B37
        QByteArray f = hex("0142FF0001120003800180 0A");
        MemobusAppendCRC16MB(f);
        QVERIFY(MemobusCheckCRC16MB(f));
        f[3] = char(f[3] ^ 1);
        QVERIFY(!MemobusCheckCRC16MB(f));
        // One byte cannot hold a CRC, so the check must refuse it before looking at the last two
        // bytes.
        QVERIFY(!MemobusCheckCRC16MB(QByteArray(1, 'x')));

        // The table-driven CRC agrees with the bitwise definition at every length and alignment.
        auto bitwise = [](const QByteArray &d) {
            quint16 c = 0xFFFF;
            for (char ch : d) {
                c ^= quint8(ch);
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
            }
            return c;
        };
        // The fixed seed makes a failure repeatable.
        QRandomGenerator rng(7);
        QByteArray buf(80, Qt::Uninitialized);
        for (int i = 0; i < buf.size(); ++i)
            buf[i] = char(rng.bounded(256));
        // Offsets 0 to 7 shift the start address through each position in an 8-byte word. Length 0
        // is included, where both sides must return the start value 0xFFFF.
        for (int off = 0; off < 8; ++off)
            for (int len = 0; len + off <= buf.size(); ++len)
                QCOMPARE(MemobusCRC16(buf.constData() + off, len), bitwise(buf.mid(off, len)));
    }

    void encodeExamples()
    {
        DFReadCon42 rd(1, 0, 3, 5, 2, 3, 0, 500);
        const CommuIF::S_CommuPkgTx tx = rd.encodeFrame();
        QCOMPARE(tx.bytes, hex("0142FF0001120003800180 0ADC41"));
        // The transmit package carries the frame's own pointer as its id, so it identifies the
        // frame only while that object lives.
        QCOMPARE(tx.id, static_cast<void *>(&rd));
        QCOMPARE(int(tx.priority), 0);
        QCOMPARE(int(tx.maxWaitTime), 500);

        // The 2-byte value 42 goes out as 00 2A and is followed by two zero bytes before the CRC.
        // The 4-byte values in encodeLayouts get no such filler.
        DFWriteInv42 wr(1, 2, {VirtualAddrCell(0, 0, 1)}, {42});
        QCOMPARE(wr.encodeFrame().bytes, hex("0142FF0004120001800020 02002A0000B681"));
    }

    void encodeLayouts()
    {
        // Consecutive write of two 4-byte values; the caller's addr field is ignored.
        DFWriteCon42 wc(1, 1, 2, 0x10, 4, 2, {0x01020304u, 0xA0B0C0D0u});
        QByteArray expect = hex("0142FF00021300 02");
        expect += hex("80104020") + hex("01020304A0B0C0D0");
        QCOMPARE(wc.encodeFrame().bytes, withCrc(expect));

        VirtualAddrCell stale(0, 4, 1);
        stale.addr = 0xDEADBEEF;
        // The address on the wire is computed from axis, area and register, and the register
        // number is doubled whatever the value width. Axis 3, area 3, register 0x845 gives
        // 0x80000000 + 0x300000 + 0x18000 + 0x108A = 0x8031908A. The stale 0xDEADBEEF must not
        // reach the frame.
        DFReadInv42 ri(1, 4, {stale, VirtualAddrCell(3, 3, 0x845)});
        QCOMPARE(ri.encodeFrame().bytes, withCrc(hex("0142FF0003130002") + hex("8001C002") + hex("80319 08A")));
        QCOMPARE(ri.addrList.first().addr, 0xDEADBEEFu); // only the listed write stores addresses back

        VirtualAddrCell s2(1, 0, 2);
        s2.addr = 0;
        DFWriteInv42 wi(1, 4, {s2}, {0x11223344u});
        QCOMPARE(wi.encodeFrame().bytes, withCrc(hex("0142FF0004130001") + hex("80102004") + hex("11223344")));
        // encodeFrame has to run first, as it replaces the 0 set above with the computed address.
        QCOMPARE(wi.addrList.first().addr, 0x80102004u);

        // A generic frame has no address or count: slave, function, a two-byte field sent high
        // byte first, then the payload as given.
        DFMemobus mb(1, 0x50, 0x0102, {0xAA, 0xBB});
        QCOMPARE(mb.encodeFrame().bytes, withCrc(hex("50")).left(0) + withCrc(hex("01500102AABB")));
    }

    // Qt Test runs answerCheck once per row. The rows fix the order of the checks: transport
    // status, minimum length, CRC, exception, then exact length. The request asks for three 2-byte
    // values, so only 16 bytes fit.
    void answerCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("values");

        const QByteArray good = readAnswer(1, 2, {1, 2, 3});
        QByteArray badCrc = good;
        // Inverting the last byte leaves the length right, so only the CRC can be the cause.
        badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0xFF);
        QTest::newRow("accepted") << good << 0 << 0 << 3;
        QTest::newRow("status wins") << good << 1 << 0x1001 << 0;
        QTest::newRow("3 bytes") << hex("014200") << 0 << 4 << 0;
        QTest::newRow("flushed unsent") << QByteArray() << 0 << 4 << 0;
        QTest::newRow("bad crc") << badCrc << 0 << 0x1002 << 0;
        // An exception answer has the top bit of the function set, 0x42 becoming 0xC2, and carries
        // its code in byte 5 counted from 0.
        QTest::newRow("exception 2") << withCrc(hex("01C2FF0001 02")) << 0 << 2 << 0;
        QTest::newRow("exception 0x10") << withCrc(hex("01C2FF0001 10 00")) << 0 << 0x10 << 0;
        QTest::newRow("exception w/o byte 5 -> length") << withCrc(hex("01C2FF")) << 0 << 4 << 0;
        // Both this row and the next get a fresh CRC, so it is the length that rejects them: 17
        // and 14 bytes instead of 16.
        QTest::newRow("one byte too long") << withCrc(good.left(good.size() - 2) + '\0') << 0 << 4 << 0;
        QTest::newRow("one value short") << withCrc(good.left(good.size() - 4)) << 0 << 4 << 0;
    }
    void answerCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(int, values);
        // decodeFrame is called without encodeFrame, and the result must still hold the computed
        // address: register 5 doubled is 0x0A.
        DFReadCon42 f(1, 0, 3, 5, 2, 3, 2, 100);
        QSignalSpy spy(&f, &BaseDataFrame::signal_DataFrameReceived);
        const S_RegResult rs = f.decodeFrame(rx(answer, quint8(status)));
        // valid is true on the error rows too, so callers must read errorCode to learn whether the
        // exchange succeeded.
        QVERIFY(rs.valid);
        QCOMPARE(rs.errorCode, code);
        QCOMPARE(f.errorCode, code);
        QCOMPARE(rs.valueList.size(), values);
        QCOMPARE(rs.frameType, 1);
        QCOMPARE(rs.priority, 2);
        QCOMPARE(int(rs.queueWaitMs), 7);
        QCOMPARE(int(rs.answerMs), 3);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(rs.time).hasMatch());
        QVERIFY(!f.rxTime.isNull());
        QCOMPARE(rs.addrList.size(), 1);
        QCOMPARE(rs.addrList.first().addr, 0x8001800Au);
        QCOMPARE(int(rs.addrList.first().dataLen), 0);
        // The signal fires exactly once per decode, for failures as well, so a listener is not
        // left waiting.
        QCOMPARE(spy.count(), 1);
        if (values)
            QCOMPARE(rs.valueList, (QList<quint32>{1, 2, 3}));
    }

    void readValues()
    {
        DFReadInv42 f(1, 4, {VirtualAddrCell(0, 4, 1), VirtualAddrCell(1, 4, 2)});
        // The values come back as unsigned 32-bit numbers, so 0xFFFFFFFE has to survive the 4-byte
        // path unchanged.
        const S_RegResult rs = f.decodeFrame(rx(readAnswer(3, 4, {0xFFFFFFFEu, 0x12345678u})));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, (QList<quint32>{0xFFFFFFFEu, 0x12345678u}));
        QCOMPARE(rs.addrList.size(), 2);
        QCOMPARE(rs.addrList.at(1).axis, quint8(1));
    }

    void writeAnswers()
    {
        DFWriteInv42 f(1, 2, {VirtualAddrCell(0, 0, 1), VirtualAddrCell(0, 0, 2)}, {5, 6});
        // Fills in the addresses that the result is checked for below; register 2 doubled gives
        // 0x80002004.
        f.encodeFrame();
        S_RegResult ok = f.decodeFrame(rx(withCrc(hex("0142FF000412 0002"))));
        QCOMPARE(ok.errorCode, 0);
        // A write answer holds no values. The result repeats the ones requested, even when the
        // exchange failed, so they do not prove that the device took them.
        QCOMPARE(ok.valueList, (QList<quint32>{5, 6}));
        QCOMPARE(ok.addrList.at(1).addr, 0x80002004u);

        S_RegResult lost = f.decodeFrame(rx(QByteArray(), 1));
        QCOMPARE(lost.errorCode, 0x1001);
        QCOMPARE(lost.valueList, (QList<quint32>{5, 6}));

        DFWriteCon42 c(1, 0, 0, 3, 2, 1, {9});
        // A write answer is exactly 10 bytes. One extra byte gives code 4 even with a valid CRC.
        QCOMPARE(c.decodeFrame(rx(withCrc(hex("0142FF000212000100")))).errorCode, 4); // 11 bytes
        QCOMPARE(c.decodeFrame(rx(withCrc(hex("0142FF0002120001")))).errorCode, 0);
    }

    void genericFrame()
    {
        DFMemobus f(1, 0x50, 1, {});
        const QByteArray ans = withCrc(hex("01500001AA"));
        S_RegResult rs = f.decodeFrame(rx(ans));
        QCOMPARE(rs.errorCode, 0);
        // rawBytes keeps the full answer, header and CRC included: 5 + 2 = 7 bytes.
        QCOMPARE(rs.rawBytes.size(), ans.size());
        QCOMPARE(ByteListToArray(rs.rawBytes), ans);
        QVERIFY(rs.addrList.isEmpty());
        rs = f.decodeFrame(rx(withCrc(hex("01D000"))));
        QCOMPARE(rs.errorCode, 0); // exception without byte 5 -> 0, no length rule for generic frames
        // Byte 5 is the 07 here, so it becomes the error code, and the raw bytes are withheld.
        rs = f.decodeFrame(rx(withCrc(hex("01D000010107"))));
        QCOMPARE(rs.errorCode, 7);
        QVERIFY(rs.rawBytes.isEmpty());
    }

    // Which bytes a driver may take as the answer of the packet in flight.
    void answerBelongs_data()
    {
        QTest::addColumn<int>("kind"); // 0 generic (0x50), 1 listed read of two 2-byte values, 2 listed write
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("belongs");
        // 8 header bytes, two 2-byte values and the CRC make 14 bytes, so index 12 is the first
        // CRC byte.
        const QByteArray read2 = readAnswer(3, 2, {1, 2});
        QTest::newRow("read: its answer") << 1 << read2 << true;
        // With a known answer length, a CRC error does not disown the answer. It is accepted as
        // belonging, and decodeFrame can then report 0x1002.
        QTest::newRow("read: bad CRC, judged by the frame") << 1 << QByteArray(read2).replace(12, 1, "\x77") << true;
        QTest::newRow("read: exception") << 1 << withCrc(hex("01C2FF000302")) << true;
        // An exception to a listed read must be exactly 8 bytes and repeat the sub-function in
        // byte 4; this one has 9.
        QTest::newRow("read: exception, long") << 1 << withCrc(hex("01C2FF00030200")) << false;
        QTest::newRow("read: exception of sub 1") << 1 << withCrc(hex("01C2FF000102")) << false;
        QTest::newRow("read: one value") << 1 << readAnswer(3, 2, {1}) << false;
        QTest::newRow("read: one byte long") << 1 << withCrc(read2.left(12) + hex("00")) << false;
        QTest::newRow("read: other slave") << 1 << QByteArray(read2).replace(0, 1, "\x02") << false;
        QTest::newRow("read: function 0x43") << 1 << QByteArray(read2).replace(1, 1, "\x43") << false;
        QTest::newRow("read: sub-function 1") << 1 << readAnswer(1, 2, {1, 2}) << false;
        QTest::newRow("read: five stray bytes") << 1 << withCrc(hex("014207")) << false;
        QTest::newRow("read: nothing") << 1 << QByteArray() << false;
        QTest::newRow("write: its answer") << 2 << withCrc(hex("0142FF0004120002")) << true;
        QTest::newRow("write: read answer") << 2 << read2 << false;
        // A generic request has no expected length, so the slave number and a valid CRC decide,
        // and the function byte may differ from the one sent. This is why a bad CRC is refused
        // here but not for reads.
        QTest::newRow("generic: refusal D0") << 0 << withCrc(hex("01D005")) << true;
        QTest::newRow("generic: refusal 85 34") << 0 << withCrc(hex("018534")) << true;
        QTest::newRow("generic: a 0x42 answer") << 0 << read2 << true;
        QTest::newRow("generic: bad CRC") << 0 << hex("01D0050000") << false;
        QTest::newRow("generic: other slave") << 0 << withCrc(hex("02D005")) << false;
        QTest::newRow("generic: two bytes") << 0 << hex("0100") << false;
    }
    void answerBelongs()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, answer);
        QFETCH(bool, belongs);
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        const QList<VirtualAddrCell> addrs{VirtualAddrCell(0, 0, 1), VirtualAddrCell(0, 0, 2)};
        std::unique_ptr<BaseDataFrame> f;
        if (kind == 0)
            f.reset(new DFMemobus(1, 0x50, 1, {1, 2, 3}));
        else if (kind == 1)
            f.reset(new DFReadInv42(1, 2, addrs));
        else
            f.reset(new DFWriteInv42(1, 2, addrs, {5, 6}));
        const CommuIF::S_CommuPkgTx tx = f->encodeFrame();
        // 0 tells MemobusAnswerBelongs that the length is unknown; 14 is two 2-byte values plus
        // 10, and 10 is a write confirmation.
        QCOMPARE(tx.answerLength, kind == 0 ? 0 : kind == 1 ? 14 : 10);
        QCOMPARE(MemobusAnswerBelongs(tx.bytes, tx.answerLength, answer), belongs);
        QLoggingCategory::setFilterRules(QString());
    }

    void promiseCarriesResult()
    {
        DFReadCon42 f(1, 0, 4, 1, 2, 1);
        auto fut = f.future();
        // A zero wait must report timeout, which shows that the future can be handed out before
        // any answer exists.
        QCOMPARE(fut.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        // decodeFrame only returns the result and leaves the promise alone. Setting a promise
        // twice throws, so exactly one place may do it.
        f.promise.set_value(f.decodeFrame(rx(readAnswer(1, 2, {77}))));
        QCOMPARE(f.future().get().valueList, QList<quint32>{77}); // same shared future again
        QCOMPARE(fut.get().valueList, QList<quint32>{77});
    }

    void unpack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<quint32>>("values");
        QTest::newRow("w2") << hex("0001FFFF00") << 0 << 2 << 2 << QList<quint32>{1, 0xFFFF};
        QTest::newRow("w4") << hex("AA12345678FF") << 1 << 4 << 1 << QList<quint32>{0x12345678};
        // Only width 1 extends the sign: 0x80 becomes 0xFFFFFF80 while 0x7F stays. The w2 row
        // keeps 0xFFFF as it is.
        QTest::newRow("w1 sign-extends") << hex("80 7F 00") << 0 << 1 << 2 << QList<quint32>{0xFFFFFF80u, 0x7F};
        QTest::newRow("w3 zeros") << hex("01020304") << 0 << 3 << 1 << QList<quint32>{0};
        // At least one byte must follow the values, as the CRC does in a real answer. Four bytes
        // for two 2-byte values leave none, so the list is empty.
        QTest::newRow("no spare byte") << hex("00010002") << 0 << 2 << 2 << QList<quint32>{};
        QTest::newRow("count 0") << hex("0001") << 0 << 2 << 0 << QList<quint32>{};
        QTest::newRow("negative count") << hex("0001") << 0 << 2 << -1 << QList<quint32>{};
        // 4 times 0x7FFFFFFF wraps to -4 in 32 bits, which would pass a plain size comparison. The
        // count has to be refused before anything is reserved or read.
        QTest::newRow("huge count") << hex("0001") << 0 << 4 << 0x7FFFFFFF << QList<quint32>{};
    }
    void unpack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(QList<quint32>, values);
        QCOMPARE(MemobusUnpackBE(bytes, offset, width, count), values);
    }

    void helpers()
    {
        QCOMPARE(MemobusPackBE(0x11223344u, 4), (QList<quint8>{0x11, 0x22, 0x33, 0x44}));
        // A narrow width keeps the low bytes and drops the high ones.
        QCOMPARE(MemobusPackBE(0x11223344u, 2), (QList<quint8>{0x33, 0x44}));
        QVERIFY(MemobusPackBE(5, 0).isEmpty());
        // Reads take 10 bytes plus count times width: 10 + 3 * 2 = 16 and 10 + 11 * 4 = 54. Writes
        // stay at 10 even for a count of 99, and an unknown function or sub-function gives 0.
        QCOMPARE(Memobus42AnswerLength(0x42, 1, 3, 2), 16);
        QCOMPARE(Memobus42AnswerLength(0x42, 3, 11, 4), 54);
        QCOMPARE(Memobus42AnswerLength(0x42, 2, 99, 4), 10);
        QCOMPARE(Memobus42AnswerLength(0x42, 4, 1, 2), 10);
        QCOMPARE(Memobus42AnswerLength(0x42, 0x11, 1, 2), 12);
        QCOMPARE(Memobus42AnswerLength(0x42, 5, 1, 2), 0);
        QCOMPARE(Memobus42AnswerLength(0x50, 1, 3, 2), 0);

        int out = 0;
        // Start bit first, then width: 0xABCD shifted right by 4 is 0xABC, and its low 8 bits are
        // 0xBC.
        FunGetBitField(0xABCD, 4, 8, &out);
        QCOMPARE(out, 0xBC);
        // Shifting a 32-bit value by 32 is undefined in C++, so a full-width mask needs its own
        // handling.
        FunGetBitField(0xFFFFFFFFu, 0, 32, &out);
        QCOMPARE(out, -1);
        FunGetBitField(0x10, 36, 1, &out); // start counts modulo 32
        QCOMPARE(out, 1);
        int t = 0x0F0F;
        // The value is cut to the field width, 0x1A becoming 0xA, so bits outside 4 to 7 stay
        // untouched. A width above 32, as below, replaces the whole word.
        FunSetBitField(&t, 4, 4, 0x1A);
        QCOMPARE(t, 0x0FAF);
        FunSetBitField(&t, 0, 40, 0x1234);
        QCOMPARE(t, 0x1234);
    }

    void errorTexts()
    {
        QCOMPARE(g_MemobusErrorTexts.size(), 14);
        QCOMPARE(g_MemobusErrorTexts.value(0), QString::fromUtf8("无错误"));
        QCOMPARE(g_MemobusErrorTexts.value(2), QString::fromUtf8("内存地址错误"));
        QCOMPARE(g_MemobusErrorTexts.value(0x10), QString::fromUtf8("轴指定错误"));
        QCOMPARE(g_MemobusErrorTexts.value(0x1001), QString::fromUtf8("下位机超时未响应"));
        QCOMPARE(g_MemobusErrorTexts.value(0x1002), QString::fromUtf8("CRC校验错误"));
        QCOMPARE(g_MemobusErrorTexts.value(0x1003), QString::fromUtf8("设备号不一致"));
        // An unlisted code yields an empty text instead of a failure, so a display has to cope
        // with that.
        QVERIFY(g_MemobusErrorTexts.value(0x55).isEmpty());
    }

    // Hostile answers of every length, many with a valid CRC: an error code, never a crash
    // or a read past the answer (the ASan build runs this too).
    void hostileAnswers()
    {
        QRandomGenerator rng(1234);
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        // Every length up to 64, where header and exception limits lie, then steps of 97 up to
        // 8988.
        for (int len = 0; len <= 9000; len += (len < 64 ? 1 : 97)) {
            QByteArray b(len, Qt::Uninitialized);
            for (int i = 0; i < len; ++i)
                b[i] = char(rng.bounded(256));
            // About half the inputs get a valid CRC without changing their length; otherwise
            // nearly all would stop at the CRC check and the later steps would go untested.
            if (len >= 2 && rng.bounded(2)) {
                b.chop(2);
                MemobusAppendCRC16MB(b);
            }
            // Width 0 to 5 and any 16-bit count, so the request itself may be one that no answer
            // can satisfy.
            DFReadCon42 rc(1, 0, 0, 0, quint8(rng.bounded(6)), quint16(rng.bounded(0x10000)));
            DFReadInv42 ri(1, 4, QList<VirtualAddrCell>() << VirtualAddrCell(0, 0, 1));
            DFWriteInv42 wi(1, 2, {VirtualAddrCell(0, 0, 1)}, {});
            DFMemobus mb(1, 0x42, 0, {});
            // The casts give the braced list a single element type, which the range loop needs to
            // deduce it.
            for (BaseDataFrame *f : {static_cast<BaseDataFrame *>(&rc), static_cast<BaseDataFrame *>(&ri),
                                     static_cast<BaseDataFrame *>(&wi), static_cast<BaseDataFrame *>(&mb)}) {
                const S_RegResult rs = f->decodeFrame(rx(b));
                QVERIFY(rs.valid);
                if (len < 4)
                    QCOMPARE(rs.errorCode, 4);
                else // any exception byte, or the CRC error
                    QVERIFY2(rs.errorCode <= 0xFF || rs.errorCode == 0x1002, qPrintable(QString::number(rs.errorCode)));
            }
        }
        // A lying count in a well-formed answer is judged by the request, not by the answer.
        QByteArray lie = readAnswer(1, 2, {1});
        // The low count byte now claims 127 values while the frame still carries one. The CRC is
        // rebuilt so that the count is the only false part, and the 12 bytes still match a request
        // for one 2-byte value.
        lie[7] = char(0x7F);
        lie.chop(2);
        MemobusAppendCRC16MB(lie);
        DFReadCon42 f(1, 0, 0, 0, 2, 1);
        const S_RegResult rs = f.decodeFrame(rx(lie));
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, QList<quint32>{1});
        QLoggingCategory::setFilterRules(QString());
    }
};

QTEST_GUILESS_MAIN(tst_MemobusFrames)
#include "tst_MemobusFrames.moc"
