#include "oscilloscope/trace/TraceBatchHandOver.h"
#include "tests/support/LogCapture.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <thread>

// The trace batches' way from a run thread to the GUI thread. The test's own thread plays the
// GUI thread: "blocked" means it runs no events while a producer thread pushes.
class tst_TraceBatchHandOver : public QObject
{
    Q_OBJECT

private slots:
    void blockedReceiverGetsEverySampleInOrder_data();
    void blockedReceiverGetsEverySampleInOrder();
    void receiverKeepingPaceLosesNothing();
    void overflowDropsTheOldestAndSaysSo_data();
    void overflowDropsTheOldestAndSaysSo();
    void receiverRunningEventsKeepsTheOrder();
    void slowReceiverLetsOtherEventsRun();
    void pushInOwnThreadPassesOnAfterTheWaiting();
    void passOnWaitingTakesEverythingNow();
};

namespace {

// `n` samples from sample `first` on: times first*0.5 ms on, value slot 0 the sample number,
// value slot 1 its negative, IO slot 0 its lowest bit. Its vectors keep room for 4096 samples,
// as the task's batch keeps the room of its largest period.
S_TraceOriData batchOf(int first, int n)
{
    S_TraceOriData b;
    b.time.reserve(4096);
    b.values[0].reserve(4096);
    b.values[1].reserve(4096);
    b.ioBits[0].reserve(4096);
    for (int k = first; k < first + n; ++k) {
        b.time.append(k * 0.5);
        b.values[0].append(k);
        b.values[1].append(-k);
        b.ioBits[0].append(quint8(k & 1));
    }
    return b;
}

struct Received
{
    QList<S_TraceOriData> batches;

    int samples() const
    {
        int n = 0;
        for (const S_TraceOriData &b : batches)
            n += b.time.size();
        return n;
    }
    // Every sample from sample `first` on, each once and in order, with its own values.
    bool contiguousFrom(int first) const
    {
        int k = first;
        for (const S_TraceOriData &b : batches) {
            if (b.values[0].size() != b.time.size() || b.values[1].size() != b.time.size() ||
                b.ioBits[0].size() != b.time.size())
                return false;
            for (int i = 0; i < b.time.size(); ++i, ++k) {
                if (b.time.at(i) != k * 0.5 || b.values[0].at(i) != k || b.values[1].at(i) != -k ||
                    b.ioBits[0].at(i) != (k & 1))
                    return false;
            }
        }
        return true;
    }
};

// Pushes `count` batches of `size` samples from sample `first` on, from a thread of its own,
// and returns once all are pushed.
// A receiver slower than the trace: each batch takes it longer than a slice.
std::function<void(const S_TraceOriData &)> slowReceiver(Received &got)
{
    return [&got](const S_TraceOriData &b) {
        got.batches.append(b);
        QThread::msleep(TraceBatchHandOver::SliceMs + 10); // the receiver's cost, not a wait
    };
}

void pushFromThread(TraceBatchHandOver &h, int first, int count, int size)
{
    std::thread producer([&h, first, count, size] {
        for (int i = 0; i < count; ++i)
            h.push(batchOf(first + i * size, size));
    });
    producer.join();
}

} // namespace

void tst_TraceBatchHandOver::blockedReceiverGetsEverySampleInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::newRow("one batch") << 1 << 50;
    QTest::newRow("20 batches") << 20 << 400;
    QTest::newRow("2000 small batches") << 2000 << 3;
    QTest::newRow("empty batches among") << 30 << 0;
}

void tst_TraceBatchHandOver::blockedReceiverGetsEverySampleInOrder()
{
    QFETCH(int, count);
    QFETCH(int, size);
    Received got;
    TraceBatchHandOver h([&got](const S_TraceOriData &b) { got.batches.append(b); });
    pushFromThread(h, 0, count, size);

    // Nothing passed on while the receiving thread was busy, and one call waits for it.
    QCOMPARE(got.batches.size(), 0);
    QCOMPARE(h.waiting(), count);
    QCOMPARE(h.posts(), 1);

    QTRY_COMPARE(got.batches.size(), count);
    QCOMPARE(got.samples(), count * size);
    QVERIFY(got.contiguousFrom(0));
    for (const S_TraceOriData &b : qAsConst(got.batches)) {
        QCOMPARE(b.time.size(), size); // batch boundaries kept
        // A waiting batch held its samples, not the room the task keeps.
        QCOMPARE(b.time.capacity(), size);
        QCOMPARE(b.values[1].capacity(), size);
        QCOMPARE(b.ioBits[0].capacity(), size);
    }
    QCOMPARE(h.dropped(), qint64(0));
    QCOMPARE(h.waiting(), 0);

    // The next batch posts a call of its own. (A receiver busier than a slice per call could
    // have taken the waiting ones in more than one call.)
    const int postsBefore = h.posts();
    pushFromThread(h, count * size, 1, 5);
    QCOMPARE(h.posts(), postsBefore + 1);
    QTRY_COMPARE(got.samples(), count * size + 5);
    QVERIFY(got.contiguousFrom(0));
}

// The producer runs on while the receiver takes what waits: every sample arrives once and in
// order, and never more than one call is waiting.
void tst_TraceBatchHandOver::receiverKeepingPaceLosesNothing()
{
    constexpr int kBatches = 5000;
    constexpr int kSize = 7;
    Received got;
    TraceBatchHandOver h([&got](const S_TraceOriData &b) { got.batches.append(b); });
    int mostWaitingCalls = 0;
    std::thread producer([&h] {
        for (int i = 0; i < kBatches; ++i)
            h.push(batchOf(i * kSize, kSize));
    });
    QDeadlineTimer deadline(120000);
    while (got.batches.size() < kBatches && !deadline.hasExpired()) {
        // Woken by the hand-over's posted call: one is waiting while batches are.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        mostWaitingCalls = std::max(mostWaitingCalls, h.posts() - h.deliveries());
    }
    producer.join();
    QCOMPARE(got.batches.size(), kBatches);
    QVERIFY(got.contiguousFrom(0));
    QCOMPARE(h.dropped(), qint64(0));
    QVERIFY(mostWaitingCalls <= 1);
    QVERIFY(h.posts() <= kBatches);
}

void tst_TraceBatchHandOver::overflowDropsTheOldestAndSaysSo_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("kept"); // the newest batches kept
    QTest::newRow("three of ten fit") << 100 << 10 << 30 << 3;
    QTest::newRow("exactly at the limit") << 90 << 10 << 30 << 3;
    QTest::newRow("one sample over") << 89 << 10 << 30 << 2;
    QTest::newRow("a batch above the limit stays") << 10 << 4 << 30 << 1;
}

// A receiving thread that cannot keep pace: memory stays within the limit, the newest samples
// arrive in order, and the loss is counted and logged once.
void tst_TraceBatchHandOver::overflowDropsTheOldestAndSaysSo()
{
    QFETCH(int, limit);
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(int, kept);
    Received got;
    TraceBatchHandOver h([&got](const S_TraceOriData &b) { got.batches.append(b); });
    h.setLimit(limit);
    LogCapture log;
    pushFromThread(h, 0, count, size);
    QCOMPARE(h.waiting(), kept);
    QCOMPARE(h.posts(), 1);
    const qint64 lost = qint64(count - kept) * size;
    QCOMPARE(h.dropped(), lost);

    QTRY_COMPARE(got.batches.size(), kept);
    QVERIFY(got.contiguousFrom((count - kept) * size));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("%1 trace samples were dropped").arg(lost)), 1);
    // The receiver is told with the first batch after the gap.
    QCOMPARE(got.batches.first().lost, lost);
    for (int i = 1; i < got.batches.size(); ++i)
        QCOMPARE(got.batches.at(i).lost, qint64(0));

    // Once the receiver has taken them, the next batches pass on whole, without a new line.
    pushFromThread(h, count * size, 2, 3);
    QTRY_COMPARE(got.batches.size(), kept + 2);
    QVERIFY(got.contiguousFrom((count - kept) * size));
    QCOMPARE(h.dropped(), lost);
    QCOMPARE(log.count(QStringLiteral("trace samples were dropped")), 1);
    QCOMPARE(got.batches.at(kept).lost + got.batches.at(kept + 1).lost, qint64(0));
}

// A receiver that runs the events while it takes a batch (a dialog, a wait) while newer batches
// arrive: they come after the ones still being passed on, never between.
void tst_TraceBatchHandOver::receiverRunningEventsKeepsTheOrder()
{
    Received got;
    TraceBatchHandOver *handOver = nullptr;
    bool nested = false;
    TraceBatchHandOver h([&](const S_TraceOriData &b) {
        got.batches.append(b);
        if (nested)
            return;
        nested = true;
        pushFromThread(*handOver, 30, 3, 10);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    handOver = &h;
    pushFromThread(h, 0, 3, 10);
    QTRY_COMPARE(got.batches.size(), 6);
    QVERIFY(nested);
    QVERIFY(got.contiguousFrom(0));
    QCOMPARE(h.waiting(), 0);
}

// A receiver slower than the trace (each batch takes it longer than a slice): every call passes
// on one batch, and events that came meanwhile run between them.
void tst_TraceBatchHandOver::slowReceiverLetsOtherEventsRun()
{
    Received got;
    TraceBatchHandOver h(slowReceiver(got));
    pushFromThread(h, 0, 4, 10);
    QObject context;
    int batchesBeforeOtherEvent = -1;
    QMetaObject::invokeMethod(
        &context, [&] { batchesBeforeOtherEvent = got.batches.size(); }, Qt::QueuedConnection);
    QTRY_COMPARE(got.batches.size(), 4);
    QCOMPARE(batchesBeforeOtherEvent, 1);
    QVERIFY(got.contiguousFrom(0));
    QCOMPARE(h.deliveries(), 4);
    QCOMPARE(h.posts(), 4);
    QCOMPARE(h.dropped(), qint64(0));
}

// A batch pushed in the receivers' own thread passes on at once, after those still waiting.
void tst_TraceBatchHandOver::pushInOwnThreadPassesOnAfterTheWaiting()
{
    Received got;
    TraceBatchHandOver h([&got](const S_TraceOriData &b) { got.batches.append(b); });
    pushFromThread(h, 0, 4, 5);
    QCOMPARE(got.batches.size(), 0);
    h.push(batchOf(20, 5));
    QCOMPARE(got.batches.size(), 5);
    QVERIFY(got.contiguousFrom(0));
    // The call posted for the first four finds nothing left and passes nothing twice.
    QCoreApplication::processEvents();
    QCOMPARE(got.batches.size(), 5);
    QCOMPARE(h.deliveries(), 1);
}

// Asked to pass on what waits (a stop taking the last batches of a run), every waiting batch
// passes at once and in order, however slow the receiver; the call posted for them finds
// nothing left.
void tst_TraceBatchHandOver::passOnWaitingTakesEverythingNow()
{
    Received got;
    TraceBatchHandOver h(slowReceiver(got));
    pushFromThread(h, 0, 4, 10);
    QCOMPARE(h.waiting(), 4);
    h.passOnWaiting();
    QCOMPARE(got.batches.size(), 4);
    QVERIFY(got.contiguousFrom(0));
    QCOMPARE(h.waiting(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(got.batches.size(), 4);
    QCOMPARE(h.deliveries(), 1);
    QCOMPARE(h.dropped(), qint64(0));
}

QTEST_GUILESS_MAIN(tst_TraceBatchHandOver)
#include "tst_TraceBatchHandOver.moc"
