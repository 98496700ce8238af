// The oscilloscope's shared pieces: colour palette, ordered hash, receive rings, channel keys.
#include "oscilloscope/model/OscColorMap.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceChannelKey.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for its namesake, which then runs once per row and reads its columns through QFETCH.
// Each test builds its own rings or hash, so no state passes from one to the next; only the
// palette is a shared global.
class tst_OscRecords : public QObject
{
    Q_OBJECT
private slots:
    void paletteOrderAndColours();
    void paletteLookups();
    void orderedHashKeepsPlace();
    void ringDropsOldest_data();
    void ringDropsOldest();
    void ringOfOneKeepsNothing();
    void ringNewestPoints();
    void ringReadBySerial_data();
    void ringReadBySerial();
    void ringBatchPush();
    void receiveResetKeepsCapacity();
    void channelKeys_data();
    void channelKeys();
};

void tst_OscRecords::paletteOrderAndColours()
{
    // The order counts as much as the names: colours are also picked by position, so moving an
    // entry would give channels other colours.
    const QStringList names{"赤色", "青绿色", "深紫罗兰色", "道奇蓝", "铅丹色", "国防色", "板岩暗蓝灰色", "薄绿色",
                            "蜜饯色", "深天蓝", "绯色", "黄绿色", "丹色", "杜若色", "牡丹色", "琥珀色"};
    QCOMPARE(g_OscColorMap.keys(), names);
    QCOMPARE(g_OscColorMap.keys().at(3), QStringLiteral("道奇蓝"));
    QCOMPARE(g_OscColorMap.value(QStringLiteral("赤色")), QColor(237, 25, 65));
    QCOMPARE(g_OscColorMap.value(QStringLiteral("琥珀色")), QColor(183, 111, 64));
    for (const QString &n : names)
        QCOMPARE(g_OscColorMap.value(n).alpha(), 255);
    // Position 1 is the second name, 青绿色, and the reverse lookup in paletteLookups uses the same
    // colour. Positions end at 15, so 16 must give an invalid colour and not wrap round to the
    // first.
    QCOMPARE(oscPaletteColor(1), QColor(0, 174, 157));
    QVERIFY(!oscPaletteColor(16).isValid());
}

void tst_OscRecords::paletteLookups()
{
    // Lookup from colour back to name; the second argument comes back when no entry has that
    // colour.
    QCOMPARE(g_OscColorMap.key(QColor(0, 174, 157), QStringLiteral("none")), QStringLiteral("青绿色"));
    QCOMPARE(g_OscColorMap.key(QColor(1, 2, 3), QStringLiteral("none")), QStringLiteral("none"));
    QVERIFY(!g_OscColorMap.value(QStringLiteral("紫色")).isValid());
}

void tst_OscRecords::orderedHashKeepsPlace()
{
    OrderedHash<QString, QColor> h;
    h.insert(QStringLiteral("a"), Qt::red);
    h.insert(QStringLiteral("b"), Qt::green);
    h.insert(QStringLiteral("c"), Qt::green);
    // Inserting a key that is already there replaces its value but leaves it in place: "a" turns
    // blue and stays first, ahead of "b" and "c".
    h.insert(QStringLiteral("a"), Qt::blue);
    QCOMPARE(h.keys(), QStringList({"a", "b", "c"}));
    QCOMPARE(h.value(QStringLiteral("a")), QColor(Qt::blue));
    QCOMPARE(h.indexOf(QStringLiteral("c")), 2);
    // "b" and "c" are both green. The reverse lookup returns the earlier one in insertion order.
    QCOMPARE(h.key(QColor(Qt::green)), QStringLiteral("b"));
}

void tst_OscRecords::ringDropsOldest_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("pushed");
    QTest::addColumn<int>("held");
    QTest::newRow("not full") << 10 << 5 << 5;
    QTest::newRow("capacity - 1 points") << 10 << 9 << 9;
    // A pushed ring holds at most capacity - 1 points, so 25 pushes into 10 leave 9 and drop the
    // first 16.
    QTest::newRow("full drops the oldest") << 10 << 25 << 9;
    QTest::newRow("default size") << 500000 << 600000 << 499999;
}

void tst_OscRecords::ringDropsOldest()
{
    QFETCH(int, capacity);
    QFETCH(int, pushed);
    QFETCH(int, held);
    SampleRing ring(capacity);
    QCOMPARE(ring.count(), 0);
    // Head 0 with tail -1 is the empty state; receiveResetKeepsCapacity looks for the same tail
    // after a reset.
    QCOMPARE(ring.head(), 0);
    QCOMPARE(ring.tail(), -1);
    // Keys rise by 0.5 while values fall by 1, so every point is distinct and a swapped key and
    // value would show.
    for (int i = 0; i < pushed; ++i)
        ring.push(i * 0.5, -i);
    QCOMPARE(ring.count(), held);
    QCOMPARE(ring.capacity(), capacity);
    // Oldest first, and the newest is the last pushed.
    QCOMPARE(ring.at(0).key, (pushed - held) * 0.5);
    // With 25 pushes into 10, at(0) has key (25 - 9) * 0.5 = 8 and at(8) has value -24.
    QCOMPARE(ring.at(held - 1).value, double(-(pushed - 1)));
    for (int i = 1; i < held; ++i)
        QVERIFY(ring.at(i).key > ring.at(i - 1).key);
}

void tst_OscRecords::ringOfOneKeepsNothing()
{
    // The message goes to standard output: read it back through a pipe.
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    // Empties what stdio still buffers to the real output; otherwise earlier test text would end
    // up in the pipe and spoil the comparison.
    fflush(stdout);
    // Keeps a second descriptor to the real output, the only way back once dup2 has replaced it.
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    // Capacity 1 leaves room for 1 - 1 = 0 points, so both pushes store nothing and one message is
    // expected for each.
    SampleRing ring(1);
    ring.push(1.0, 2.0);
    ring.push(3.0, 4.0);
    // Must come before the output is restored: the messages may still sit in the stdio buffer and
    // would then miss the pipe.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // After the restore this is the last write end. With it closed, read returns 0 if nothing was
    // printed, where it would otherwise wait forever.
    close(fds[1]);
    char buffer[128] = {};
    const ssize_t n = read(fds[0], buffer, sizeof(buffer) - 1);
    close(fds[0]);
    // A failed read returns -1, and QByteArray takes a negative length to mean "up to the
    // terminating zero", so the length is held at 0 or above.
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), QByteArray("Queue is empty\nQueue is empty\n"));
    QCOMPARE(ring.count(), 0);

    SampleRing none(0);
    none.push(1.0, 1.0);
    QCOMPARE(none.count(), 0);
}

void tst_OscRecords::ringNewestPoints()
{
    SampleRing ring(8);
    // Keys 0 to 12 go into a ring that holds 7, which leaves 6 to 12.
    for (int i = 0; i < 13; ++i)
        ring.push(i, 10 * i);
    S_RingPoint out[8];
    QCOMPARE(ring.copyNewest(3, out), 3);
    QCOMPARE(out[0].key, 10.0);
    QCOMPARE(out[2].key, 12.0);
    // A request beyond the count is cut to the 7 points held, so eight slots in out are enough.
    // The copy runs oldest first: key 6 in front, key 12 with value 120 at the end.
    QCOMPARE(ring.copyNewest(100, out), 7);
    QCOMPARE(out[0].key, 6.0);
    QCOMPARE(out[6].value, 120.0);
}

void tst_OscRecords::ringReadBySerial_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("before");  // pushed before the span is named
    QTest::addColumn<int>("span");    // the newest this many
    QTest::addColumn<bool>("reset");  // the ring emptied after naming
    QTest::addColumn<int>("after");   // pushed after naming
    QTest::addColumn<int>("handed");
    QTest::addColumn<int>("firstSerial");
    QTest::addColumn<int>("blocks");
    QTest::newRow("whole ring") << 100 << 50 << 50 << false << 0 << 50 << 0 << 1;
    // Serials 16 to 24 are held. The span crosses the end of the storage, so it arrives in two
    // calls.
    QTest::newRow("newest of a wrapped ring: two blocks") << 10 << 25 << 9 << false << 0 << 9 << 16 << 2;
    QTest::newRow("newest three") << 10 << 25 << 3 << false << 0 << 3 << 22 << 1;
    // The span is fixed at serials 15 to 19 before the 30 later pushes, so none of those may
    // appear.
    QTest::newRow("newer points are not handed") << 100 << 20 << 5 << false << 30 << 5 << 15 << 1;
    // 13 pushes in all leave serials 4 to 12. Of the named 0 to 8, only 4 to 8 remain, so 5 are
    // handed.
    QTest::newRow("oldest dropped after naming") << 10 << 9 << 9 << false << 4 << 5 << 4 << 1;
    QTest::newRow("every one dropped after naming") << 10 << 9 << 9 << false << 20 << 0 << -1 << 0;
    QTest::newRow("reset after naming") << 10 << 5 << 5 << true << 0 << 0 << -1 << 0;
    // Serials carry on across a reset. If they restarted at 0, the refilled points would pass for
    // the named 0 to 4.
    QTest::newRow("reset and refilled") << 10 << 5 << 5 << true << 8 << 0 << -1 << 0;
    // No wrap here: the three calls come from the ReadBlock limit on the size of one call.
    QTest::newRow("longer than a block") << 40000 << 39999 << 39999 << false << 0 << 39999 << 0 << 3;
    QTest::newRow("empty ring") << 10 << 0 << 0 << false << 3 << 0 << -1 << 0;
    QTest::newRow("ring without capacity") << 0 << 5 << 5 << false << 0 << 0 << -1 << 0;
}

// What a reader on another thread gets of a span named by serial numbers: the points still
// held, oldest first, never one stored after the span nor one stored after a reset.
void tst_OscRecords::ringReadBySerial()
{
    QFETCH(int, capacity);
    QFETCH(int, before);
    QFETCH(int, span);
    QFETCH(bool, reset);
    QFETCH(int, after);
    QFETCH(int, handed);
    QFETCH(int, firstSerial);
    QFETCH(int, blocks);
    SampleRing ring(capacity);
    // Counts every push, across the reset too, and is stored as the key, so each point read back
    // shows which push it came from.
    int serial = 0;
    for (; serial < before; ++serial)
        ring.push(serial, 2.0 * serial);
    const int k = std::min(span, ring.count());
    // Serial of the first point in the span. For 25 pushes into 10 and a span of 3: 16 + 9 - 3 =
    // 22.
    const qint64 first = ring.oldestSerial() + ring.count() - k;
    if (reset)
        ring.reset();
    for (int i = 0; i < after; ++i, ++serial)
        ring.push(serial, 2.0 * serial);

    QVector<S_RingPoint> got;
    int calls = 0;
    const int n = ring.read(first, k, [&](const S_RingPoint *points, int size) {
        // On failure QVERIFY returns from the lambda only; the checks after the read still run.
        QVERIFY(size > 0 && size <= SampleRing::ReadBlock);
        ++calls;
        for (int i = 0; i < size; ++i)
            got.append(points[i]);
    });
    QCOMPARE(n, handed);
    QCOMPARE(got.size(), handed);
    QCOMPARE(calls, blocks);
    // Rows that hand nothing skip this loop, so their firstSerial of -1 is only a filler.
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).key, double(firstSerial + i));
        QCOMPARE(got.at(i).value, 2.0 * (firstSerial + i));
    }
}

// A batch push stores what one push per point would, under one lock.
void tst_OscRecords::ringBatchPush()
{
    SampleRing one(8), batch(8);
    QVector<double> times;
    QVector<quint8> bits;
    for (int i = 0; i < 13; ++i) {
        times << i;
        bits << quint8(i & 1);
        one.push(i, i & 1);
    }
    batch.push(times.constData(), bits.constData(), times.size());
    QCOMPARE(batch.count(), one.count());
    QCOMPARE(batch.oldestSerial(), one.oldestSerial());
    // 13 pushes less the 7 held: the oldest serial is 6, although the whole batch was longer than
    // the ring.
    QCOMPARE(batch.oldestSerial(), qint64(6));
    for (int i = 0; i < one.count(); ++i) {
        QCOMPARE(batch.at(i).key, one.at(i).key);
        QCOMPARE(batch.at(i).value, one.at(i).value);
    }
    S_RingPoint stored[3] = {{1, 2}, {3, 4}, {5, 6}};
    SampleRing file(3);
    // Unlike push, append fills a ring to its full capacity, 3 of 3. Once full, a further append
    // leaves the count alone.
    file.append(stored, 3);
    QCOMPARE(file.count(), 3);  // a stored ring keeps its oldest points
    QCOMPARE(file.at(2).value, 6.0);
    file.append(stored, 1);
    QCOMPARE(file.count(), 3);
}

void tst_OscRecords::receiveResetKeepsCapacity()
{
    S_OscReceive receive(100);
    QCOMPARE(receive.valueRings.size(), 16);
    QCOMPARE(receive.ioRings.size(), 16);
    // One ring from each list, including the last IO ring, so a reset that stopped early or missed
    // a list would be noticed.
    receive.valueRings.at(3)->push(1, 1);
    receive.ioRings.at(15)->push(1, 1);
    receive.reset();
    QCOMPARE(receive.valueRings.at(3)->count(), 0);
    QCOMPARE(receive.ioRings.at(15)->tail(), -1);
    QCOMPARE(receive.ioRings.at(15)->capacity(), 100);
}

void tst_OscRecords::channelKeys_data()
{
    // The rows fix the key layout: index in the upper 16 bits, axis in bits 8 to 15, and a low
    // byte of 1 for IO or 0 for a value. IO, axis 2, bit 5 gives 0x00050201.
    QTest::addColumn<bool>("io");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("index");
    QTest::addColumn<quint32>("key");
    QTest::newRow("value, axis 0, register 0x10") << false << 0 << 0x10 << 0x00100000u;
    QTest::newRow("value, axis 1, register 0x10") << false << 1 << 0x10 << 0x00100100u;
    QTest::newRow("value, axis 3, register 0xFFFF") << false << 3 << 0xFFFF << 0xFFFF0300u;
    QTest::newRow("IO, axis 2, bit 5") << true << 2 << 5 << 0x00050201u;
    QTest::newRow("IO, axis 0, bit 0xFF") << true << 0 << 0xFF << 0x00FF0001u;
}

void tst_OscRecords::channelKeys()
{
    QFETCH(bool, io);
    QFETCH(int, axis);
    QFETCH(int, index);
    QFETCH(quint32, key);
    QCOMPARE(TraceChannelKey::make(io, axis, index), key);
    QCOMPARE(TraceChannelKey::isIo(key), io);
    QCOMPARE(TraceChannelKey::axis(key), axis);
    QCOMPARE(TraceChannelKey::index(key), index);
    // Slot order: 0x08 axis 0 < 0x10 axis 0 < 0x10 axis 1.
    QVERIFY(TraceChannelKey::value(0, 0x08) < TraceChannelKey::value(0, 0x10));
    // 0x00100000 against 0x00100100: the index lies above the axis, so the axis decides only
    // between equal indexes.
    QVERIFY(TraceChannelKey::value(0, 0x10) < TraceChannelKey::value(1, 0x10));
}

// Runs without an application object, so tests added here cannot rely on one or on its event loop.
QTEST_APPLESS_MAIN(tst_OscRecords)
#include "tst_oscrecords.moc"
