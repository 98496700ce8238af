// The continuous and triggered trace tasks against the simulated drive's recording on its
// manual clock: the tasks' steps are called here as their threads would call them.
#include "tests/oscilloscope/TraceRig.h"
#include "oscilloscope/trace/TraceBatchHandOver.h"
#include "tests/oscilloscope/TraceCheck.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <thread>

using tracerig::opWrites;
using tracerig::setting;
using tracerig::slotZeroReads;
using Spans = QList<QPair<int, int>>;

Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(SimFault)

namespace {

// Trace-area reads the drive logged from frame `from` on: (trace index, words).
Spans traceReads(const SimDrive &drive, int from)
{
    return slotZeroReads(drive, from, 1 << 16);
}

// Slot 0's reads of a 512-word ring.
bool slotZeroRead(const SimRequest &r)
{
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    return tracerig::isTraceRead(r) && DecodeVirtualAddr(r.busAddrs.first(), axis, area, index) && index < 512;
}

// A run step on a thread of its own, as the trace thread runs it; joined when it goes.
struct StepThread
{
    std::atomic_bool done{false};
    std::atomic_bool result{false};
    std::thread thread;

    explicit StepThread(TraceTask *task)
        : thread([this, task] {
              result = task->taskRunTask(-1, 300);
              done = true;
          })
    {
    }
    ~StepThread() { thread.join(); }
};

} // namespace

class tst_TraceTasks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startConfiguresThenStarts();
    void startFailures_data();
    void startFailures();
    void startWhileRunningSkipsConfiguration();
    void stopEndsTheDriveTrace();
    void spans_data();
    void spans();
    void oddWordWaits();
    void unchangedPointerEmitsNothing();
    void busyGuiThreadReceivesEverySampleInOrder();
    void overrunFillsWithZeros_data();
    void overrunFillsWithZeros();
    void passCounterWraps();
    void writerJustBehindReader_data();
    void writerJustBehindReader();
    void threeFailedReadsEndTheRun();
    void unansweredSpanReadIsTriedAgain_data();
    void unansweredSpanReadIsTriedAgain();
    void lateAnswersEndTheRun_data();
    void lateAnswersEndTheRun();
    void zeroFrameLengthEndsTheRun();

    void areas_data();
    void areas();
    void areaSpans_data();
    void areaSpans();
    void captureAroundTrigger_data();
    void captureAroundTrigger();
    void captureReadFailure_data();
    void captureReadFailure();
    void stateReadFailureKeepsState();
    void triggerStopAlwaysReportsZero();
    void triggerStartFailure();

private:
    bool startContinuous(const S_TraceSetting &s);
    void fault(const std::function<bool(const SimRequest &)> &filter, int frames = 1,
               SimFault kind = SimFault::Exception);

    std::unique_ptr<TraceRig> rigp;
    TraceTask *trace = nullptr;
    TriggerTraceTask *trigger = nullptr;
    std::unique_ptr<TraceRecorder> recorder;
};

void tst_TraceTasks::initTestCase()
{
    rigp.reset(new TraceRig(1));
    QVERIFY(rigp->online());
    trace = rigp->trace();
    trigger = rigp->trigger();
    QVERIFY(trace);
    QVERIFY(trigger);
    QCOMPARE(trace->period(), 300);
    QCOMPARE(trigger->period(), 300);
}

void tst_TraceTasks::cleanupTestCase()
{
    rigp.reset();
}

void tst_TraceTasks::init()
{
    rigp->buffer->setClock(SimTraceBuffer::ManualClock);
    rigp->buffer->skewWritePointer(0);
    rigp->drive->setFault(SimFault::None, 0);
    rigp->drive->setFaultFilter(nullptr);
    recorder.reset(new TraceRecorder);
    recorder->follow(trace);
    recorder->follow(trigger);
    rigp->drive->clearFrameLog();
}

void tst_TraceTasks::cleanup()
{
    rigp->drive->setFault(SimFault::None, 0);
    rigp->drive->setFaultFilter(nullptr);
    recorder.reset();
    trace->taskStopTask(-1);
    trigger->taskStopTask(-1);
    QCOMPARE(trace->getState(-1), 0);
    QCOMPARE(trigger->getState(-1), 0);
}

bool tst_TraceTasks::startContinuous(const S_TraceSetting &s)
{
    trace->slot_setTraceSetting(s);
    return trace->taskStartTask(-1);
}

void tst_TraceTasks::fault(const std::function<bool(const SimRequest &)> &filter, int frames, SimFault kind)
{
    rigp->drive->setFaultFilter(filter);
    rigp->drive->setFault(kind, frames, 150, CONDTION_ERROR);
}

void tst_TraceTasks::startConfiguresThenStarts()
{
    LogCapture log;
    QVERIFY(startContinuous(setting(3, 1, 0, 512)));
    QCOMPARE(trace->getState(-1), 5);
    QCOMPARE(recorder->states, QList<int>{5});
    QVERIFY(log.contains(QStringLiteral("Task_ContiTrace start!")));
    const QList<QPair<int, quint32>> writes = opWrites(*rigp->drive, 0);
    QVERIFY(writes.size() > 4);
    QCOMPARE(writes.at(0), qMakePair(6, 0u));
    QCOMPARE(writes.at(1), qMakePair(6, 0x200Au));
    QCOMPARE(writes.last(), qMakePair(7, 1u));
    // The configuration lies between: slot tables, then the setting registers.
    QCOMPARE(writes.at(2).first, 0x120);
    QCOMPARE(writes.at(writes.size() - 2).first, 0x20A);
    QVERIFY(rigp->buffer->status().recording);
    QVERIFY(!rigp->buffer->status().triggered);
    // The setting now holds what the drive read back.
    QCOMPARE(trace->traceSetting().TrcChNum, qint16(3));
    const TraceTask::Progress p = trace->progress();
    QCOMPARE(int(p.samplesPerSlot), 512);
    QCOMPARE(p.step, 0.5);
    QCOMPARE(int(p.readPtr), 0);
}

void tst_TraceTasks::startFailures_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("line");
    QTest::newRow("mode 0 refused") << 1 << QStringLiteral("failed 1");
    QTest::newRow("trace mode refused") << 2 << QStringLiteral("failed 2");
    QTest::newRow("configuration refused") << 3 << QStringLiteral("failed 3");
    QTest::newRow("read-back refused") << 4 << QStringLiteral("failed 4");
    QTest::newRow("mode read-back refused") << 5 << QStringLiteral("failed 5");
    QTest::newRow("trace start refused") << 7 << QStringLiteral("failed 7");
}

// A failed start leaves the drive out of trace mode and never tracing.
void tst_TraceTasks::startFailures()
{
    QFETCH(int, step);
    QFETCH(QString, line);
    switch (step) {
    case 1: fault(tracerig::writeOf(6, 0)); break;
    case 2: fault(tracerig::writeOf(6, 0x200A)); break;
    case 3: fault(tracerig::writeOf(0x100)); break;
    case 4: fault(tracerig::readOf(0x100)); break;
    case 5: fault(tracerig::readOf(6)); break;
    default: fault(tracerig::writeOf(7, 1)); break;
    }
    LogCapture log;
    QVERIFY(!startContinuous(setting(2, 1, 0, 512)));
    QVERIFY(log.contains(QStringLiteral("TraceTask::taskStartTask ") + line));
    if (step <= 2) // register 6 never reached the trace mode
        QVERIFY(log.contains(QStringLiteral("failed 6")));
    QCOMPARE(trace->getState(-1), 0);
    QCOMPARE(recorder->states, QList<int>{0});
    const QList<QPair<int, quint32>> writes = opWrites(*rigp->drive, 0);
    QCOMPARE(writes.last(), qMakePair(6, 0u));
    QCOMPARE(writes.contains(qMakePair(7, 1u)), step == 7);
    QVERIFY(!rigp->buffer->status().recording);
    QCOMPARE(rigp->drive->value(0, RegArea_Op, 6), 0u);
}

void tst_TraceTasks::startWhileRunningSkipsConfiguration()
{
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->buffer->advance(40);
    QVERIFY(trace->taskRunTask(-1, 300));
    QCOMPARE(int(trace->progress().readPtr), 40);
    rigp->drive->clearFrameLog();
    QVERIFY(trace->taskStartTask(-1));
    QVERIFY(opWrites(*rigp->drive, 0).isEmpty());
    QCOMPARE(int(trace->progress().readPtr), 0);
    QCOMPARE(trace->getState(-1), 5);
}

void tst_TraceTasks::stopEndsTheDriveTrace()
{
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->drive->clearFrameLog();
    recorder->states.clear();
    LogCapture log;
    QVERIFY(trace->taskStopTask(-1));
    QCOMPARE(opWrites(*rigp->drive, 0), (QList<QPair<int, quint32>>{{6, 0}}));
    QCOMPARE(recorder->states, QList<int>{0});
    QVERIFY(log.contains(QStringLiteral("Trace TASK STOPED!")));
    QVERIFY(!rigp->buffer->status().recording);
    // Registers 6 and 517 are read back.
    int reads = 0;
    for (const SimRequest &r : rigp->drive->frameLog())
        reads += tracerig::readOf(6)(r) || tracerig::readOf(0x205)(r);
    QCOMPARE(reads, 2);
    // Stopped already: nothing is written.
    rigp->drive->clearFrameLog();
    QVERIFY(trace->taskStopTask(-1));
    QCOMPARE(rigp->drive->frameCount(), 0);
}

void tst_TraceTasks::spans_data()
{
    QTest::addColumn<int>("ringWords");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<Spans>("spans");
    QTest::addColumn<int>("readPtr");
    // Across the ring's end one frame takes slot 0's tail with slot 1's head, after slot 0's head.
    QTest::newRow("wrap: 500 then 32 of 512") << 512 << 2000 << 500 << 32 << Spans{{0, 20}, {500, 32}} << 20;
    QTest::newRow("3000 new words, frame 2000") << 4096 << 2000 << 3000 << 0 << Spans{{0, 2000}, {2000, 1000}}
                                                << 3000;
    QTest::newRow("frame 100") << 512 << 100 << 250 << 0 << Spans{{0, 100}, {100, 100}, {200, 50}} << 250;
    QTest::newRow("up to the ring's end") << 512 << 2000 << 300 << 212 << Spans{{300, 212}} << 0;
}

void tst_TraceTasks::spans()
{
    QFETCH(int, ringWords);
    QFETCH(int, frame);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(Spans, spans);
    QFETCH(int, readPtr);
    S_TraceSetting s = setting(2, 1, 0, ringWords);
    s.MaxFrameLen = qint16(frame);
    QVERIFY(startContinuous(s));
    rigp->buffer->advance(first);
    int from = rigp->drive->frameCount();
    QVERIFY(trace->taskRunTask(-1, 300));
    if (second > 0) {
        rigp->buffer->advance(second);
        from = rigp->drive->frameCount();
        QVERIFY(trace->taskRunTask(-1, 300));
    }
    QCOMPARE(slotZeroReads(*rigp->drive, from, ringWords), spans);
    QCOMPARE(int(trace->progress().readPtr), readPtr);

    // Every sample arrived once, in order, with its drive value.
    const QVector<double> times = recorder->times();
    const QVector<double> values = recorder->values(1);
    QCOMPARE(times.size(), first + second);
    for (int k = 0; k < times.size(); ++k) {
        QCOMPARE(times.at(k), k * 0.5);
        QCOMPARE(values.at(k), double(rigp->buffer->recordedValue(1, k)));
    }
    QCOMPARE(recorder->batches.size(), second > 0 ? 2 : 1);
}

// 32-bit data: a lone word is left for the next period.
void tst_TraceTasks::oddWordWaits()
{
    QVERIFY(startContinuous(setting(2, 2, 0, 512)));
    rigp->buffer->advance(10); // 20 words
    QVERIFY(trace->taskRunTask(-1, 300));
    QCOMPARE(int(trace->progress().readPtr), 20);
    // The drive reports one word more than whole samples: 5 new words, 4 are read.
    rigp->buffer->advance(2);
    rigp->buffer->skewWritePointer(1);
    int from = rigp->drive->frameCount();
    QVERIFY(trace->taskRunTask(-1, 300));
    QCOMPARE(slotZeroReads(*rigp->drive, from, 512), (Spans{{20, 4}}));
    QCOMPARE(int(trace->progress().readPtr), 24);
    QCOMPARE(recorder->batches.size(), 2);
    QCOMPARE(recorder->batches.last().time.size(), 2);
    // Only the lone word is new: nothing is read or emitted.
    from = rigp->drive->frameCount();
    QVERIFY(!trace->taskRunTask(-1, 300));
    QVERIFY(slotZeroReads(*rigp->drive, from, 512).isEmpty());
    QCOMPARE(recorder->batches.size(), 2);
    QCOMPARE(int(trace->progress().readPtr), 24);
}

void tst_TraceTasks::unchangedPointerEmitsNothing()
{
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->buffer->advance(10);
    QVERIFY(trace->taskRunTask(-1, 300));
    const int from = rigp->drive->frameCount();
    QVERIFY(!trace->taskRunTask(-1, 300));
    QCOMPARE(recorder->batches.size(), 1);
    QVERIFY(slotZeroReads(*rigp->drive, from, 512).isEmpty());
}

// Run steps on a thread of their own, as the trace thread runs them, while the GUI thread runs
// no events: the batches wait in the task's hand-over with one call posted for all of them,
// and once the GUI thread runs its events they arrive whole and in order.
void tst_TraceTasks::busyGuiThreadReceivesEverySampleInOrder()
{
    constexpr int kSteps = 12;
    constexpr int kSamples = 40;
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    TraceBatchHandOver *handOver = trace->batchHandOver();
    const int postsBefore = handOver->posts();
    int stepsDone = 0;
    std::thread steps([this, &stepsDone] {
        for (int i = 0; i < kSteps; ++i) {
            rigp->buffer->advance(kSamples);
            stepsDone += trace->taskRunTask(-1, 300) ? 1 : 0;
        }
    });
    steps.join();
    QCOMPARE(stepsDone, kSteps);
    QCOMPARE(recorder->batches.size(), 0);
    QCOMPARE(handOver->waiting(), kSteps);
    QCOMPARE(handOver->posts(), postsBefore + 1);

    QTRY_COMPARE(recorder->batches.size(), kSteps);
    const QVector<double> times = recorder->times();
    const QVector<double> values = recorder->values(1);
    QCOMPARE(times.size(), kSteps * kSamples);
    QCOMPARE(values.size(), times.size());
    for (int k = 0; k < times.size(); ++k) {
        QCOMPARE(times.at(k), k * 0.5);
        QCOMPARE(values.at(k), double(rigp->buffer->recordedValue(1, k)));
    }
    QCOMPARE(handOver->dropped(), qint64(0));
}

void tst_TraceTasks::overrunFillsWithZeros_data()
{
    QTest::addColumn<int>("sampTime");
    QTest::addColumn<int>("lapse");
    QTest::addColumn<bool>("emitted"); // whether the lapped period found anything to read
    // The ring holds 512 samples; 100 were read before the reader was held up.
    QTest::newRow("1.4 rings") << 625 << 700 << true;
    QTest::newRow("2.9 rings") << 625 << 1500 << true;
    QTest::newRow("whole rings") << 625 << 1024 << false;
    // At 0.1 ms a time base summed sample by sample was 1e-7 ms off after 260 000 fillers.
    QTest::newRow("0.1 ms, 780 rings") << 125 << 400000 << true;
}

// The reader was held up longer than the ring lasts: the drive wrote over samples nobody
// read. Those were the older ones: zero samples stand for them, each at its own time, and
// every sample read keeps the time the drive recorded it at.
void tst_TraceTasks::overrunFillsWithZeros()
{
    QFETCH(int, sampTime);
    QFETCH(int, lapse);
    QFETCH(bool, emitted);
    const int ring = 512;
    const int first = 100;
    QVERIFY(startContinuous(setting(2, 1, 0, ring, quint16(sampTime))));
    const double step = trace->progress().step;
    rigp->buffer->advance(first);
    QVERIFY(trace->taskRunTask(-1, 300));
    rigp->buffer->advance(lapse);
    LogCapture log;
    QCOMPARE(trace->taskRunTask(-1, 300), emitted);
    rigp->buffer->advance(30);
    QVERIFY(trace->taskRunTask(-1, 300));
    QCOMPARE(log.count(QStringLiteral("Follow faild!")), 1);

    const int total = first + lapse + 30;
    const QVector<double> times = recorder->times();
    QCOMPARE(times.size(), total);
    // What the ring still held when the reader came back: the newest samples, a ring less the
    // one at the write pointer, which the drive may have begun writing over.
    const int kept = ring - 1;
    const int lostFrom = first;
    const int lostTo = first + lapse + (emitted ? 0 : 30) - kept;
    const QVector<double> slot0 = recorder->values(0);
    const QVector<double> slot1 = recorder->values(1);
    QCOMPARE(slot0.size(), total);
    QCOMPARE(slot1.size(), total);
    for (int k = 0; k < total; ++k) {
        QCOMPARE(times.at(k), k * step);
        const bool lost = k >= lostFrom && k < lostTo;
        QCOMPARE(slot0.at(k), lost ? 0.0 : double(rigp->buffer->recordedValue(0, k)));
        QCOMPARE(slot1.at(k), lost ? 0.0 : double(rigp->buffer->recordedValue(1, k)));
    }
    // Fillers only in the vectors a read fills; each batch counts the samples they stand for.
    qint64 counted = 0;
    for (const S_TraceOriData &b : recorder->batches) {
        QCOMPARE(b.values[2].size(), 0);
        counted += b.lost;
    }
    QCOMPARE(counted, qint64(lostTo - lostFrom));
}

// 65536 passes of a small ring: the time stamps run on across the drive's 16-bit counter.
void tst_TraceTasks::passCounterWraps()
{
    QVERIFY(startContinuous(setting(2, 1, 0, 8)));
    rigp->buffer->advance(8 * 65530 + 3);
    QVERIFY(trace->taskRunTask(-1, 300));
    LogCapture log;
    for (int period = 0; period < 10; ++period) {
        rigp->buffer->advance(7);
        QVERIFY(trace->taskRunTask(-1, 300));
    }
    QCOMPARE(log.count(QStringLiteral("Follow faild!")), 0);
    const TraceTask::Progress p = trace->progress();
    QVERIFY(p.passTotal > 65535);
    QVERIFY(p.passes < 10);
    const S_TraceOriData &last = recorder->batches.last();
    QCOMPARE(last.time.last(), (8 * 65530 + 3 + 70 - 1) * 0.5);
    QCOMPARE(last.values[0].last(), double(rigp->buffer->recordedValue(0, 8 * 65530 + 3 + 70 - 1)));
}

void tst_TraceTasks::writerJustBehindReader_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("gap"); // samples the writer stays short of the oldest unread one
    // The ring lasts 256 ms (128 ms of 32-bit samples): a period of half that or more reads
    // the slots in up to four groups, a shorter one in groups of eight.
    QTest::addColumn<int>("period");
    QTest::newRow("16 slots, one sample behind") << 16 << 1 << 2000 << 1 << 300;
    QTest::newRow("16 slots, one behind, groups of eight") << 16 << 1 << 2000 << 1 << 50;
    QTest::newRow("11 slots, 32-bit, frames of 120 words") << 11 << 2 << 120 << 1 << 300;
    QTest::newRow("12 slots, frames of 100 words, groups of eight") << 12 << 1 << 100 << 1 << 50;
    QTest::newRow("2 slots, 32-bit, frames of 150 words") << 2 << 2 << 150 << 1 << 300;
    QTest::newRow("3 slots, frames of 100 words, two behind") << 3 << 1 << 100 << 2 << 300;
    QTest::newRow("16 slots, passing the reader by 5") << 16 << 1 << 2000 << -5 << 300;
    QTest::newRow("16 slots, groups of eight, passing by 3") << 16 << 1 << 2000 << -3 << 50;
    QTest::newRow("2 slots, frames of 150 words, passing by 9") << 2 << 1 << 150 << -9 << 300;
}

// The drive's writer comes round to each word right after its read: the reader reads almost a
// whole ring each period, across the ring's end and, with short frames, in several spans. A
// word read before the writer reached it is shown; one it wrote over first is a counted filler.
void tst_TraceTasks::writerJustBehindReader()
{
    QFETCH(int, slotCount);
    QFETCH(int, dataLength);
    QFETCH(int, frame);
    QFETCH(int, gap);
    QFETCH(int, period);
    S_TraceSetting s = setting(slotCount, dataLength, 0, 512);
    s.MaxFrameLen = qint16(frame);
    QVERIFY(startContinuous(s));
    TraceCheck check(trace, rigp->buffer, s.sampleStepMs(), slotCount, slotCount, s.samplesPerSlot());
    rigp->buffer->holdWriterBehindReader(true, gap);
    rigp->buffer->advance(100);
    int wrapped = 0;
    int steps = 0;
    for (int step = 0; step < 30; ++step) {
        const int from = rigp->drive->frameCount();
        // A writer that passed the reader may stand on the reader's word: nothing new then.
        if (!trace->taskRunTask(-1, period))
            continue;
        ++steps;
        // A span across the ring's end: a slot-0 read starting beyond the first word.
        for (const auto &read : slotZeroReads(*rigp->drive, from, int(quint16(s.TrcBuffSize))))
            wrapped += read.first + read.second > int(quint16(s.TrcBuffSize)) ? 1 : 0;
    }
    rigp->buffer->holdWriterBehindReader(false);
    QVERIFY2(gap > 0 ? steps == 30 : steps >= 15, qPrintable(QString::number(steps)));
    const qint64 shown = qint64(trace->progress().timeBase / trace->progress().step + 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(check.samples, shown, 10000);
    const QByteArray text = QStringLiteral("%1 samples, %2 fillers, %3 lost, %4 later pass's, %5 differing")
                                .arg(check.samples)
                                .arg(check.fillers)
                                .arg(check.lost)
                                .arg(check.overwritten)
                                .arg(check.mismatches)
                                .toUtf8();
    QVERIFY2(check.samples > 5 * 512, text.constData());
    QVERIFY2(check.overwritten == 0 && check.mismatches == 0 && check.timeErrors == 0, text.constData());
    QVERIFY2(check.fillers == check.lost, text.constData());
    if (gap > 0) {
        QVERIFY2(check.lost == 0, text.constData());
    } else {
        // The writer passed unread samples every period.
        QVERIFY2(check.lost >= steps, text.constData());
    }
    // The spans across the ring's end took one read per slot.
    QVERIFY(wrapped > 0);
}

void tst_TraceTasks::threeFailedReadsEndTheRun()
{
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->buffer->advance(50);
    // Two failed attempts: the third succeeds. The fault hits slot 0's read of each attempt.
    fault(slotZeroRead, 2);
    QVERIFY(trace->taskRunTask(-1, 300));
    QCOMPARE(trace->getState(-1), 5);
    QCOMPARE(recorder->samples(), 50);

    rigp->buffer->advance(50);
    fault(slotZeroRead, 3);
    LogCapture log;
    QVERIFY(!trace->taskRunTask(-1, 300));
    QVERIFY(log.contains(QStringLiteral("Failed to read data three times!")));
    QCOMPARE(trace->getState(-1), 0);
    QCOMPARE(recorder->states.last(), 0);
    QCOMPARE(recorder->batches.size(), 1);
    // The thread keeps calling the step, which returns at once; the drive traces until stopped.
    const int frames = rigp->drive->frameCount();
    QVERIFY(!trace->taskRunTask(-1, 300));
    QCOMPARE(rigp->drive->frameCount(), frames);
    QVERIFY(rigp->buffer->status().recording);
}

void tst_TraceTasks::unansweredSpanReadIsTriedAgain_data()
{
    QTest::addColumn<SimFault>("kind");
    QTest::newRow("answer lost") << SimFault::NoAnswer;
    QTest::newRow("answer cut short") << SimFault::ShortAnswer;
    QTest::newRow("answer held until the read gave up") << SimFault::HeldAnswer;
}

// One span read whose answer never comes in time: its frame keeps the link until its own
// answer limit (and the grace after it) or its late answer, and the next attempt goes on the
// link only then, with all of its own time for the answers. The run goes on.
void tst_TraceTasks::unansweredSpanReadIsTriedAgain()
{
    QFETCH(SimFault, kind);
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->buffer->advance(50);
    const int from = rigp->drive->frameCount();
    SimFaultOff off{rigp->drive.get()};
    rigp->drive->setFaultFilter(slotZeroRead);
    rigp->drive->setFault(kind, 1);
    LogCapture log;
    {
        StepThread step(trace);
        if (kind == SimFault::HeldAnswer) {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("CommuNode::readTraceChannelData failed")) || step.done,
                                     20000);
            rigp->drive->releaseHeldAnswers();
        }
        QTRY_VERIFY_WITH_TIMEOUT(step.done, 20000);
        QVERIFY(step.result);
    }
    QVERIFY(!log.contains(QStringLiteral("Failed to read data three times!")));
    QCOMPARE(trace->getState(-1), 5);
    // The attempt that met the fault sent slot 0's read only; the next one sent both.
    QCOMPARE(traceReads(*rigp->drive, from), (Spans{{0, 50}, {0, 50}, {512, 50}}));
    QTRY_COMPARE(recorder->samples(), 50);
    const QVector<double> times = recorder->times();
    for (int k = 0; k < 50; ++k) {
        QCOMPARE(times.at(k), k * 0.5);
        QCOMPARE(recorder->values(0).at(k), double(rigp->buffer->recordedValue(0, k)));
        QCOMPARE(recorder->values(1).at(k), double(rigp->buffer->recordedValue(1, k)));
    }
}

void tst_TraceTasks::lateAnswersEndTheRun_data()
{
    QTest::addColumn<SimFault>("kind");
    QTest::addColumn<int>("lateMs");
    // Later than the frame's own answer limit, so later than any read waits for however late
    // the reading thread wakes.
    QTest::newRow("answers 1.2 s late") << SimFault::LateAnswer << 1200;
    QTest::newRow("no answers") << SimFault::NoAnswer << 0;
}

// Answers later than the trace read waits for: three attempts, each of which reached the drive.
void tst_TraceTasks::lateAnswersEndTheRun()
{
    QFETCH(SimFault, kind);
    QFETCH(int, lateMs);
    QVERIFY(startContinuous(setting(2, 1, 0, 512)));
    rigp->buffer->advance(50);
    const int from = rigp->drive->frameCount();
    {
        SimFaultOff off{rigp->drive.get()};
        rigp->drive->setFaultFilter(tracerig::isTraceRead);
        rigp->drive->setFault(kind, -1, lateMs);
        LogCapture log;
        QVERIFY(!trace->taskRunTask(-1, 300));
        QVERIFY(log.contains(QStringLiteral("Failed to read data three times!")));
        QCOMPARE(log.count(QStringLiteral("CommuNode::readTraceChannelData failed")), 3);
        QCOMPARE(trace->getState(-1), 0);
    }
    // Each attempt sent slot 0's read; slot 1's was withdrawn unsent when it gave up.
    QCOMPARE(traceReads(*rigp->drive, from), (Spans{{0, 50}, {0, 50}, {0, 50}}));
    // The late answers drain and the link takes requests again.
    QTRY_COMPARE_WITH_TIMEOUT(rigp->drive->answersInFlight(), 0, 10000);
    QVERIFY(rigp->node.commu->ReadRegisterCell(rigp->node.model()->getTraceRegCells().op0205,
                                               CommuIF::DFPriority_Normal, 5000));
}

void tst_TraceTasks::zeroFrameLengthEndsTheRun()
{
    S_TraceSetting s = setting(2, 1, 0, 512);
    s.MaxFrameLen = 0;
    QVERIFY(startContinuous(s));
    rigp->buffer->advance(50);
    LogCapture log;
    QVERIFY(!trace->taskRunTask(-1, 300));
    QVERIFY(log.contains(QStringLiteral("empty span!")));
    QCOMPARE(trace->getState(-1), 0);
}

void tst_TraceTasks::areas_data()
{
    QTest::addColumn<int>("ringWords");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("bounds");
    QTest::addColumn<bool>("late");
    QTest::newRow("1000 words, 50 %, trigger at 100") << 1000 << 50 << 100 << QList<int>{600, 99, 100, 599} << true;
    QTest::newRow("0 %, trigger at 0") << 1000 << 0 << 0 << QList<int>{0, 999, 0, 999} << false;
    QTest::newRow("100 %") << 1000 << 100 << 300 << QList<int>{300, 299, 300, 299} << false;
    QTest::newRow("50 %, trigger at 0") << 1000 << 50 << 0 << QList<int>{500, 999, 0, 499} << true;
    QTest::newRow("10 %, trigger at 950") << 1000 << 10 << 950 << QList<int>{850, 949, 950, 849} << true;
    QTest::newRow("0 %, trigger at 999") << 1000 << 0 << 999 << QList<int>{999, 998, 999, 998} << false;
}

void tst_TraceTasks::areas()
{
    QFETCH(int, ringWords);
    QFETCH(int, percent);
    QFETCH(int, position);
    QFETCH(QList<int>, bounds);
    QFETCH(bool, late);
    S_TraceSetting s = setting(2, 1, 0, ringWords);
    s.PreTrigPercent = qint16(percent);
    const TriggerTraceTask::Areas a = TriggerTraceTask::areas(s, quint16(position));
    QCOMPARE((QList<int>{a.headPre, a.tailPre, a.headLate, a.tailLate}), bounds);
    QCOMPARE(a.late, late);
}

void tst_TraceTasks::areaSpans_data()
{
    QTest::addColumn<int>("ringWords");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<Spans>("spans");
    QTest::newRow("990..9 of 1000") << 1000 << 2000 << 990 << 9 << Spans{{990, 10}, {0, 10}};
    QTest::newRow("600..0 of 1000") << 1000 << 2000 << 600 << 0 << Spans{{600, 400}, {0, 1}};
    QTest::newRow("0..4000, frame 2000") << 5000 << 2000 << 0 << 4000 << Spans{{0, 2000}, {2000, 2000}, {4000, 1}};
    QTest::newRow("one word") << 1000 << 2000 << 5 << 5 << Spans{{5, 1}};
    QTest::newRow("600..99, frame 300") << 1000 << 300 << 600 << 99 << Spans{{600, 300}, {900, 100}, {0, 100}};
    QTest::newRow("whole ring from 0") << 1000 << 2000 << 0 << 999 << Spans{{0, 1000}};
    QTest::newRow("frame length 0") << 1000 << 0 << 0 << 999 << Spans{};
}

void tst_TraceTasks::areaSpans()
{
    QFETCH(int, ringWords);
    QFETCH(int, frame);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(Spans, spans);
    S_TraceSetting s = setting(2, 1, 0, ringWords);
    s.MaxFrameLen = qint16(quint16(frame));
    QCOMPARE(TriggerTraceTask::areaSpans(s, start, end), spans);
}

void tst_TraceTasks::captureAroundTrigger_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("ringWords");
    QTest::newRow("16-bit, 50 %") << 1 << 50 << 3 << 1000;
    QTest::newRow("32-bit, 50 %") << 2 << 50 << 3 << 1000;
    QTest::newRow("16-bit, 0 %") << 1 << 0 << 3 << 1000;
    QTest::newRow("16-bit, 100 %") << 1 << 100 << 3 << 1000;
    // Shares whose word count pct x words / 100 is odd: 32-bit reads must still start on a sample.
    for (int dataLength : {1, 2}) {
        const char *width = dataLength == 1 ? "16-bit" : "32-bit";
        QTest::addRow("%s, 3 slots, 5460 words, 33 %%", width) << dataLength << 33 << 3 << 5460;
        QTest::addRow("%s, 3 slots, 5460 words, 70 %%", width) << dataLength << 70 << 3 << 5460;
        QTest::addRow("%s, 2 slots, 8192 words, 10 %%", width) << dataLength << 10 << 2 << 8192;
        QTest::addRow("%s, 6 slots, 2730 words, 50 %%", width) << dataLength << 50 << 6 << 2730;
        QTest::addRow("%s, 16 slots, 1024 words, 29 %%", width) << dataLength << 29 << 16 << 1024;
        QTest::addRow("%s, 5 slots, 3276 words, 99 %%", width) << dataLength << 99 << 5 << 3276;
        QTest::addRow("%s, 7 slots, 2340 words, 1 %%", width) << dataLength << 1 << 7 << 2340;
    }
}

void tst_TraceTasks::captureAroundTrigger()
{
    QFETCH(int, dataLength);
    QFETCH(int, percent);
    QFETCH(int, slotCount);
    QFETCH(int, ringWords);
    rigp->buffer->setGenerator(0, 0x10, SimTraceGenerator::sine(5000, 333));
    S_TraceSetting s = setting(slotCount, dataLength, 0, ringWords);
    s.PreTrigPercent = qint16(percent);
    s.TrigCondA = 1;
    s.TrigValChA = 0;
    s.TrigLevelA = 2500;
    trigger->slot_setTraceSetting(s);
    LogCapture log;
    QVERIFY(trigger->taskStartTask(-1));
    QVERIFY(log.contains(QStringLiteral("Task_Tigger start!")));
    QCOMPARE(trigger->getState(-1), 1);
    QVERIFY(rigp->buffer->status().triggered);
    QVERIFY(trigger->taskRunTask(-1, 300));
    QCOMPARE(trigger->getState(-1), 1);

    const int samples = ringWords / dataLength;
    // What the drive is told (register 512): whole samples.
    const int pre = samples * percent / 100;
    QCOMPARE(int(rigp->drive->value(0, RegArea_Op, 0x200)), pre);
    // Until the trigger: state 1; after it: 2; once the ring holds the rest: 3 and the batch.
    while (rigp->buffer->status().state == 1)
        rigp->buffer->advance(1);
    if (pre < samples) {
        QVERIFY(trigger->taskRunTask(-1, 300));
        QCOMPARE(trigger->getState(-1), 2);
        QVERIFY(recorder->batches.isEmpty());
        rigp->buffer->advance(samples);
    }
    const SimTraceBuffer::Status st = rigp->buffer->status();
    QCOMPARE(st.state, 3);
    const int from = rigp->drive->frameCount();
    QVERIFY(trigger->taskRunTask(-1, 300));
    QCOMPARE(trigger->getState(-1), 4);
    QCOMPARE(recorder->states, pre < samples ? (QList<int>{1, 2, 3, 4}) : (QList<int>{1, 3, 4}));
    QCOMPARE(recorder->batches.size(), 1);

    // The first read starts the pre-trigger share before the trigger word (the drive gives
    // the trigger position in samples).
    const int headPre = ((st.triggerPos - pre) * dataLength + ringWords) % ringWords;
    QCOMPARE(slotZeroReads(*rigp->drive, from, ringWords).first().first, headPre);

    const S_TraceOriData &batch = recorder->batches.first();
    QCOMPARE(batch.time.size(), samples);
    const double step = 0.5;
    const qint64 first = st.triggerSample - pre;
    for (int k = 0; k < samples; ++k) {
        QCOMPARE(batch.time.at(k), k * step);
        for (int slot = 0; slot < slotCount; ++slot)
            QCOMPARE(batch.values[slot].at(k), double(rigp->buffer->recordedValue(slot, first + k)));
    }
    if (pre < samples) {
        QVERIFY(batch.values[0].at(pre) >= 2500);
        if (pre > 0)
            QVERIFY(batch.values[0].at(pre - 1) < 2500);
    }
    // Exactly one batch per capture.
    QVERIFY(trigger->taskRunTask(-1, 300));
    QCOMPARE(recorder->batches.size(), 1);
}

void tst_TraceTasks::captureReadFailure_data()
{
    QTest::addColumn<bool>("position");
    QTest::newRow("buffer read") << false;
    QTest::newRow("trigger position") << true;
}

// A capture that cannot be read ends without data, also when the trigger position is missing.
void tst_TraceTasks::captureReadFailure()
{
    QFETCH(bool, position);
    S_TraceSetting s = setting(2, 1, 0, 1000);
    s.PreTrigPercent = 20;
    s.TrigCondA = 0;
    s.TrigValChA = 0;
    trigger->slot_setTraceSetting(s);
    QVERIFY(trigger->taskStartTask(-1));
    rigp->buffer->advance(2000);
    QCOMPARE(rigp->buffer->status().state, 3);
    if (position)
        fault(tracerig::readOf(0x204));
    else
        fault(tracerig::isTraceRead);
    LogCapture log;
    QVERIFY(!trigger->taskRunTask(-1, 300));
    QVERIFY(log.contains(QStringLiteral("Read Buffer Error!")));
    QCOMPARE(trigger->getState(-1), 0);
    QCOMPARE(recorder->states.last(), 0);
    QVERIFY(recorder->batches.isEmpty());
    QVERIFY(trigger->taskRunTask(-1, 300));
    QVERIFY(recorder->batches.isEmpty());
}

void tst_TraceTasks::stateReadFailureKeepsState()
{
    S_TraceSetting s = setting(2, 1, 0, 1000);
    s.TrigCondA = 0;
    s.TrigValChA = 0;
    trigger->slot_setTraceSetting(s);
    rigp->buffer->setTriggerMode(SimTraceBuffer::TriggerNever);
    QVERIFY(trigger->taskStartTask(-1));
    rigp->buffer->setTriggerMode(SimTraceBuffer::TriggerOnConditions);
    rigp->buffer->fireTrigger();
    rigp->buffer->advance(10);
    fault(tracerig::readOf(0x205));
    QVERIFY(trigger->taskRunTask(-1, 300));
    QCOMPARE(trigger->getState(-1), 1);
    QVERIFY(trigger->taskRunTask(-1, 300));
    QCOMPARE(trigger->getState(-1), 2);
}

void tst_TraceTasks::triggerStopAlwaysReportsZero()
{
    QVERIFY(trigger->taskStopTask(-1));
    QCOMPARE(recorder->states, QList<int>{0});
    QCOMPARE(rigp->drive->frameCount(), 0);

    trigger->slot_setTraceSetting(setting(2, 1, 0, 1000));
    QVERIFY(trigger->taskStartTask(-1));
    recorder->states.clear();
    rigp->drive->clearFrameLog();
    QVERIFY(trigger->taskStopTask(-1));
    QCOMPARE(recorder->states, (QList<int>{0, 0}));
    QCOMPARE(opWrites(*rigp->drive, 0), (QList<QPair<int, quint32>>{{6, 0}}));
}

void tst_TraceTasks::triggerStartFailure()
{
    fault(tracerig::writeOf(0x100));
    trigger->slot_setTraceSetting(setting(2, 1, 0, 1000));
    LogCapture log;
    QVERIFY(!trigger->taskStartTask(-1));
    QVERIFY(log.contains(QStringLiteral("TriggerTraceTask::taskStartTask failed 3")));
    QCOMPARE(trigger->getState(-1), 0);
    const QList<QPair<int, quint32>> writes = opWrites(*rigp->drive, 0);
    QVERIFY(!writes.contains(qMakePair(7, 1u)));
    QCOMPARE(writes.last(), qMakePair(6, 0u));
    QVERIFY(!rigp->buffer->status().recording);
}

QTEST_MAIN(tst_TraceTasks)
#include "tst_tracetasks.moc"
