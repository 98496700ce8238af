/*
 * Checks the trace format helpers as plain functions, with no device or event loop. Each test
 * builds an S_TraceSetting, passes literal words or codes to TraceFormat and compares the result
 * with values worked out by hand. Decoding appends to an S_TraceOriData and moves a caller-owned
 * time base forward, so the tests look at both, and on refused input they check that neither has
 * changed. Trigger words and format codes are run in both directions, encode then decode. The last
 * test covers how S_TraceOriData behaves when it is copied and then cleared.
 */
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/records/TraceFormat.h"

#include <QtTest>

namespace {

// Fields not set here keep the defaults that defaults() pins. The sample step is SampTime *
// SampMultiple in units of 0.1 us: 625 * 8 = 5000, so 0.5 ms, which timeStamps() relies on.
S_TraceSetting setting(int slotCount, int dataLength, int uploadFormat)
{
    S_TraceSetting s;
    s.TrcChNum = qint16(slotCount);
    s.DataLength = dataLength;
    s.UploadFormat = uploadFormat;
    s.SampTime = 625;
    s.SampMultiple = 8; // 0.5 ms
    return s;
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row. The
// QFETCH names and types must match the columns, and locals start afresh for every row.
class tst_TraceFormat : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void decodeWords_data();
    void decodeWords();
    void notMergedIoWordFillsOnlyItsSlots();
    void timeStamps_data();
    void timeStamps();
    void refusedSpans_data();
    void refusedSpans();
    void triggerWords_data();
    void triggerWords();
    void foreignTriggerWords_data();
    void foreignTriggerWords();
    void formatCodes_data();
    void formatCodes();
    void fullScale_data();
    void fullScale();
    void preTriggerSamples_data();
    void preTriggerSamples();
    void clearKeepsEmittedCopy();
};

void tst_TraceFormat::defaults()
{
    const S_TraceSetting s;
    QCOMPARE(s.AskInterval, qint16(50));
    // Compared as quint16 because the field is a signed 16-bit type that can carry unsigned sizes;
    // preTriggerSamples() has such a case with 40000.
    QCOMPARE(quint16(s.MaxFrameLen), quint16(2000));
    QCOMPARE(s.TrcChNum, qint16(2));
    QCOMPARE(s.DataLength, 1);
    QCOMPARE(s.UploadFormat, 0);
    QCOMPARE(s.SampMultiple, qint16(8));
    QCOMPARE(s.TrcBuffSize, qint16(512));
    QCOMPARE(quint16(s.MaxTrcBuffSize), quint16(0x4000));
    QCOMPARE(s.SampTime, qint16(125));
    QCOMPARE(s.SampLlim, qint16(0));
    QCOMPARE(s.SampUlim, qint16(0));
    QCOMPARE(s.TrigValChA, qint16(-1));
    QCOMPARE(s.TrigIoChA, qint16(-1));
    QCOMPARE(s.TrigValChB, qint16(-1));
    QCOMPARE(s.TrigIoChB, qint16(-1));
    QCOMPARE(s.PreTrigPercent, qint16(0));
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(s.ValChAxis[i], qint16(0));
        QCOMPARE(s.ValChIndex[i], qint16(0));
        QCOMPARE(s.IoChAxis[i], qint16(0));
        QCOMPARE(s.IoChIndex[i], qint16(0));
    }
    // With DataLength 1 a sample takes one word, so the 512-word buffer gives 512 samples.
    QCOMPARE(s.samplesPerSlot(), 512);
    // 125 * 8 = 1000 units of 0.1 us, which is 0.1 ms.
    QCOMPARE(s.sampleStepMs(), 0.1);
}

// One slot, the words as the drive holds them, and what slot 0 decodes to.
void tst_TraceFormat::decodeWords_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    // Each entry carries one 16-bit word, although the element type is quint32. A 32-bit sample
    // therefore takes two entries.
    QTest::addColumn<QList<quint32>>("words");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<int>>("io");
    // IO in every word: 15-bit values, bit 15 the IO bit.
    QTest::newRow("16-bit merged 0xFFFF") << 1 << 0 << QList<quint32>{0xFFFF} << QList<double>{-1} << QList<int>{1};
    // With bit 15 taken by IO, bit 14 is the sign: 0x4000 - 0x8000 = -16384. In the row above,
    // 0xFFFF splits into IO 1 and 0x7FFF, which sign-extends to -1.
    QTest::newRow("16-bit merged 0x4000") << 1 << 0 << QList<quint32>{0x4000} << QList<double>{-16384}
                                          << QList<int>{0};
    QTest::newRow("16-bit merged 0x3FFF, 0x8005") << 1 << 0 << QList<quint32>{0x3FFF, 0x8005}
                                                  << QList<double>{16383, 5} << QList<int>{0, 1};
    // Not merged: whole 16-bit values (slot 0 of two; slot 1 is the IO word, here 0).
    QTest::newRow("16-bit not merged 0x8000") << 1 << 1 << QList<quint32>{0x8000} << QList<double>{-32768}
                                              << QList<int>{0};
    QTest::newRow("16-bit not merged 0x7FFF") << 1 << 1 << QList<quint32>{0x7FFF} << QList<double>{32767}
                                              << QList<int>{0};
    // 32-bit: low word first; 31-bit values with the IO bit in bit 31.
    QTest::newRow("32-bit merged") << 2 << 0 << QList<quint32>{0x0001, 0x8000, 0xFFFF, 0x7FFF}
                                   << QList<double>{1, -1} << QList<int>{1, 0};
    // The words join to 0x40000000. Bit 30 is the sign of the 31-bit value, so it reads as
    // 0x40000000 - 0x80000000 = -1073741824, with IO 0.
    QTest::newRow("32-bit merged 0x40000000") << 2 << 0 << QList<quint32>{0x0000, 0x4000}
                                              << QList<double>{-1073741824} << QList<int>{0};
    // Here bit 31 is the sign and not IO: 0x80000001 gives -2147483647, where the merged row above
    // reads the same two words as value 1 with IO 1.
    QTest::newRow("32-bit not merged") << 2 << 1 << QList<quint32>{0x0001, 0x8000, 0x5678, 0x1234}
                                       << QList<double>{-2147483647, 0x12345678} << QList<int>{0, 0};
    // A trailing half sample is no sample.
    QTest::newRow("32-bit odd word") << 2 << 0 << QList<quint32>{0x0002, 0x0000, 0xAAAA} << QList<double>{2}
                                     << QList<int>{0};
}

void tst_TraceFormat::decodeWords()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(QList<quint32>, words);
    QFETCH(QList<double>, values);
    QFETCH(QList<int>, io);
    const S_TraceSetting s = setting(2, dataLength, uploadFormat);
    // The second slot must be as long as the first, or decodeSpan refuses the span. Its zeros are
    // ordinary samples when merged and the IO word when not merged.
    QList<quint32> second;
    for (int i = 0; i < words.size(); ++i)
        second.append(0);
    S_TraceOriData out;
    double timeBase = 0;
    QVERIFY(TraceFormat::decodeSpan(s, {words, second}, &timeBase, &out));
    // The sizes are compared first because a failed QCOMPARE leaves the function, so the at()
    // calls below can't run past the end.
    QCOMPARE(out.time.size(), values.size());
    QCOMPARE(out.values[0].size(), values.size());
    for (int k = 0; k < values.size(); ++k) {
        QCOMPARE(out.values[0].at(k), values.at(k));
        QCOMPARE(int(out.ioBits[0].at(k)), io.at(k));
    }
}

// When not merged, the last recorded slot holds IO bits for all slots, so five slots give four
// value lists but five IO lists. Both sample widths must agree.
void tst_TraceFormat::notMergedIoWordFillsOnlyItsSlots()
{
    for (int dataLength : {1, 2}) {
        const S_TraceSetting s = setting(5, dataLength, 1);
        const bool wide = dataLength == 2;
        QList<QList<quint32>> words;
        // Value slot i: sample 0 is i + 1, sample 1 is i - 16.
        for (int slot = 0; slot < 4; ++slot) {
            // 0xFFF0 + slot is slot - 16 as a signed 16-bit number. The wide form needs 0xFFFF as
            // its high word to stay negative; with 0 there it would decode to 65520 + slot.
            words.append(wide ? QList<quint32>{quint32(slot + 1), 0, quint32(0xFFF0 + slot), 0xFFFF}
                              : QList<quint32>{quint32(slot + 1), quint32(0xFFF0 + slot)});
        }
        // IO word: sample 0 has bits 0, 2, 4 and 7 (beyond the slots), sample 1 bits 1 and 3.
        words.append(wide ? QList<quint32>{0x95, 0, 0x0A, 0} : QList<quint32>{0x95, 0x0A});
        S_TraceOriData out;
        double timeBase = 0;
        QVERIFY(TraceFormat::decodeSpan(s, words, &timeBase, &out));
        QCOMPARE(out.time.size(), 2);
        for (int i = 0; i < 16; ++i) {
            // Slots beyond the recorded ones must stay empty, not be padded with zeros. Bit 7 of
            // the first IO word must therefore leave no trace.
            QCOMPARE(out.values[i].size(), i < 4 ? 2 : 0);
            QCOMPARE(out.ioBits[i].size(), i < 5 ? 2 : 0);
        }
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(out.values[i].at(0), double(i + 1));
            QCOMPARE(out.values[i].at(1), double(i - 16));
        }
        // 0x95 is 1001 0101 in binary, so bits 0 to 4 read 1, 0, 1, 0, 1. 0x0A gives the opposite
        // pattern for the second sample.
        const QList<int> first{1, 0, 1, 0, 1};
        const QList<int> next{0, 1, 0, 1, 0};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(int(out.ioBits[i].at(0)), first.at(i));
            QCOMPARE(int(out.ioBits[i].at(1)), next.at(i));
        }
    }
}

void tst_TraceFormat::timeStamps_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("samples");
    QTest::newRow("16-bit, 4 words") << 1 << 4 << 4;
    QTest::newRow("32-bit, 6 words") << 2 << 6 << 3;
    // The fifth word is half a sample. It adds no time stamp and must not advance the time base
    // either: two samples move it from 10.0 to 11.0.
    QTest::newRow("32-bit, 5 words") << 2 << 5 << 2;
}

void tst_TraceFormat::timeStamps()
{
    QFETCH(int, dataLength);
    QFETCH(int, words);
    QFETCH(int, samples);
    const S_TraceSetting s = setting(2, dataLength, 0);
    QList<quint32> w;
    for (int i = 0; i < words; ++i)
        w.append(quint32(i));
    S_TraceOriData out;
    // Decoding appends, so a batch can be gathered over several spans. The lists are filled to
    // equal length here, as they would be after one earlier sample.
    out.time.append(-1.0); // an earlier span stays in front
    out.values[0].append(9);
    out.values[1].append(9);
    out.ioBits[0].append(0);
    out.ioBits[1].append(0);
    double timeBase = 10.0;
    QVERIFY(TraceFormat::decodeSpan(s, {w, w}, &timeBase, &out));
    QCOMPARE(out.time.size(), 1 + samples);
    for (int k = 0; k < samples; ++k)
        QCOMPARE(out.time.at(1 + k), 10.0 + k * 0.5);
    // The time base ends one step past the last sample, ready for the next span. Three samples are
    // stamped 10.0, 10.5 and 11.0 and leave it at 11.5.
    QCOMPARE(timeBase, 10.0 + samples * 0.5);
    QCOMPARE(out.values[1].size(), 1 + samples);
    QCOMPARE(out.values[2].size(), 0);
}

void tst_TraceFormat::refusedSpans_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<int>("givenSlots");
    QTest::addColumn<bool>("unequal");
    // Each row breaks a single rule and keeps the others, so a refusal can only come from that
    // rule. The 17-slot row, for example, also supplies 17 word lists, leaving the limit of 16
    // slots as the reason.
    QTest::newRow("fewer slots than recorded") << 3 << 1 << 0 << 2 << false;
    QTest::newRow("more slots than recorded") << 2 << 1 << 0 << 3 << false;
    QTest::newRow("unequal lengths") << 2 << 1 << 0 << 2 << true;
    QTest::newRow("17 slots") << 17 << 1 << 0 << 17 << false;
    QTest::newRow("data length 3") << 2 << 3 << 0 << 2 << false;
    QTest::newRow("upload format 2") << 2 << 1 << 2 << 2 << false;
}

void tst_TraceFormat::refusedSpans()
{
    QFETCH(int, slotCount);
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(int, givenSlots);
    QFETCH(bool, unequal);
    const S_TraceSetting s = setting(slotCount, dataLength, uploadFormat);
    QList<QList<quint32>> words;
    for (int i = 0; i < givenSlots; ++i)
        words.append(QList<quint32>{1, 2, 3, 4});
    // Leaves the last slot with three words against four in the first.
    if (unequal)
        words.last().removeLast();
    S_TraceOriData out;
    double timeBase = 2.0;
    QVERIFY(!TraceFormat::decodeSpan(s, words, &timeBase, &out));
    // A refused span must leave no partial result: a shifted time base would put every later span
    // at the wrong time.
    QCOMPARE(timeBase, 2.0);
    QVERIFY(out.time.isEmpty());
    QVERIFY(out.values[0].isEmpty());
}

void tst_TraceFormat::triggerWords_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<int>("valueSlot");
    QTest::addColumn<int>("ioSlot");
    QTest::addColumn<quint32>("word");
    // From the top, the nibbles are kind (0 value, 1 IO), slot, condition and a fixed F. 0x034F is
    // thus value slot 3 with condition 4, and 0x121F below is IO slot 2 with condition 1.
    QTest::newRow("value slot 3, above level") << 4 << 3 << -1 << 0x034Fu;
    QTest::newRow("IO slot 2, rising") << 1 << -1 << 2 << 0x121Fu;
    QTest::newRow("value slot 15, below level") << 5 << 15 << -1 << 0x0F5Fu;
    // The fixed F keeps this word apart from 0, which means no channel, although kind, slot and
    // condition are all zero.
    QTest::newRow("value slot 0, at once") << 0 << 0 << -1 << 0x000Fu;
    QTest::newRow("IO slot 15, both edges") << 3 << -1 << 15 << 0x1F3Fu;
    // Without a channel the condition is dropped: condition 2 still encodes to 0, and 0 does not
    // decode.
    QTest::newRow("no channel") << 2 << -1 << -1 << 0x0u;
}

void tst_TraceFormat::triggerWords()
{
    QFETCH(int, condition);
    QFETCH(int, valueSlot);
    QFETCH(int, ioSlot);
    QFETCH(quint32, word);
    QCOMPARE(quint32(TraceFormat::triggerWord(condition, qint16(valueSlot), qint16(ioSlot))), word);
    // Start values that no row uses, so an output left unwritten on success, or written on
    // failure, shows up.
    qint32 c = -7;
    qint16 v = 99;
    qint16 io = 99;
    const bool decoded = TraceFormat::decodeTriggerWord(word, c, v, io);
    QCOMPARE(decoded, word != 0);
    if (decoded) {
        QCOMPARE(c, condition);
        QCOMPARE(int(v), valueSlot);
        QCOMPARE(int(io), ioSlot);
    } else {
        QCOMPARE(c, -7);
        QCOMPARE(v, qint16(99));
    }
}

void tst_TraceFormat::foreignTriggerWords_data()
{
    QTest::addColumn<quint32>("word");
    // This and the next row each differ in one nibble from 0x034F, which decodes, so that nibble
    // alone causes the refusal.
    QTest::newRow("low nibble not F") << 0x034Eu;
    QTest::newRow("kind 2") << 0x234Fu;
    QTest::newRow("zero") << 0u;
}

void tst_TraceFormat::foreignTriggerWords()
{
    QFETCH(quint32, word);
    qint32 c = 1;
    qint16 v = 2;
    qint16 io = 3;
    QVERIFY(!TraceFormat::decodeTriggerWord(word, c, v, io));
    QCOMPARE(c, 1);
    QCOMPARE(v, qint16(2));
    QCOMPARE(io, qint16(3));
}

void tst_TraceFormat::formatCodes_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<quint32>("code");
    // The valid codes follow dataLength + 2 * uploadFormat, giving 1 to 4. Code 0 stands for any
    // unknown combination.
    QTest::newRow("16-bit merged") << 1 << 0 << 1u;
    QTest::newRow("32-bit merged") << 2 << 0 << 2u;
    QTest::newRow("16-bit not merged") << 1 << 1 << 3u;
    QTest::newRow("32-bit not merged") << 2 << 1 << 4u;
    QTest::newRow("data length 0") << 0 << 0 << 0u;
    QTest::newRow("upload format 5") << 1 << 5 << 0u;
}

void tst_TraceFormat::formatCodes()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(quint32, code);
    S_TraceSetting s = setting(2, dataLength, uploadFormat);
    QCOMPARE(TraceFormat::formatCode(s), code);
    // 7 is valid for neither field, so it shows whether applyFormatCode wrote them. Code 0 must
    // return false and leave both at 7.
    S_TraceSetting back = setting(2, 7, 7);
    QCOMPARE(TraceFormat::applyFormatCode(code, back), code != 0);
    QCOMPARE(back.DataLength, code ? dataLength : 7);
    QCOMPARE(back.UploadFormat, code ? uploadFormat : 7);
}

void tst_TraceFormat::fullScale_data()
{
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<qint64>("scale");
    // For 16-bit samples the scale is the magnitude of the lowest value: 0x4000 for the 15-bit
    // merged range, 0x8000 for the full one. The 32-bit scale is 0x1000000 whether merged or not,
    // so it doesn't follow the value range.
    QTest::newRow("merged 16-bit") << 0 << 1 << qint64(0x4000);
    QTest::newRow("merged 32-bit") << 0 << 2 << qint64(0x1000000);
    QTest::newRow("not merged 16-bit") << 1 << 1 << qint64(0x8000);
    QTest::newRow("not merged 32-bit") << 1 << 2 << qint64(0x1000000);
    // An unknown format yields 0, so a caller that divides by the scale has to check for it first.
    QTest::newRow("unknown") << 3 << 1 << qint64(0);
}

void tst_TraceFormat::fullScale()
{
    QFETCH(int, uploadFormat);
    QFETCH(int, dataLength);
    QFETCH(qint64, scale);
    QCOMPARE(TraceFormat::fullScale(uploadFormat, dataLength), scale);
}

void tst_TraceFormat::preTriggerSamples_data()
{
    QTest::addColumn<int>("buffer");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("percent");
    QTest::addColumn<quint32>("samples");
    QTest::newRow("16-bit, 50 %") << 1000 << 1 << 50 << 500u;
    // The buffer size counts words, so 1000 words hold 500 wide samples, and half of those is 250.
    QTest::newRow("32-bit, 50 %") << 1000 << 2 << 50 << 250u;
    // 512 * 10 / 100 is 51.2; the fraction is cut off, not rounded.
    QTest::newRow("truncated") << 512 << 1 << 10 << 51u;
    QTest::newRow("0 %") << 512 << 1 << 0 << 0u;
    QTest::newRow("100 %") << 4096 << 2 << 100 << 2048u;
    QTest::newRow("buffer above 32767 words") << 40000 << 1 << 50 << 20000u;
    QTest::newRow("no whole 32-bit sample") << 1 << 2 << 50 << 0u;
}

void tst_TraceFormat::preTriggerSamples()
{
    QFETCH(int, buffer);
    QFETCH(int, dataLength);
    QFETCH(int, percent);
    QFETCH(quint32, samples);
    S_TraceSetting s = setting(2, dataLength, 0);
    // 40000 doesn't fit qint16 and is stored as -25536. preTriggerSamples has to read the field
    // back as unsigned to arrive at 20000.
    s.TrcBuffSize = qint16(quint16(buffer));
    s.PreTrigPercent = qint16(percent);
    QCOMPARE(TraceFormat::preTriggerSamples(s), samples);
}

// Qt lists share their data on copy. Clearing the batch must therefore leave a copy already handed
// out intact, yet keep room so that the next batch needn't grow its lists again.
void tst_TraceFormat::clearKeepsEmittedCopy()
{
    S_TraceOriData batch;
    batch.time.reserve(100);
    for (int i = 0; i < 50; ++i) {
        batch.time.append(i);
        batch.values[3].append(-i);
        batch.ioBits[15].append(quint8(i & 1));
    }
    // From here both objects share the same list data, so clear() can't empty it in place and has
    // to give the batch storage of its own.
    const S_TraceOriData emitted = batch;
    batch.clear();
    QVERIFY(batch.time.isEmpty());
    QVERIFY(batch.values[3].isEmpty());
    QVERIFY(batch.time.capacity() >= 50);
    QCOMPARE(emitted.time.size(), 50);
    QCOMPARE(emitted.values[3].at(49), -49.0);
    QCOMPARE(int(emitted.ioBits[15].at(49)), 1);
    // Unshared: emptied in place.
    const double *data = batch.time.constData();
    batch.time.append(1.0);
    batch.clear();
    QCOMPARE(batch.time.constData(), data);
}

// Runs without an application object, which is enough because no test needs an event loop. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(tst_TraceFormat)
#include "tst_TraceFormat.moc"
