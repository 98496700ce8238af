// Continuous traces through the task manager on the wall clock, with the link's timing
// modelled: long runs without overrun, a stall, link loss.
#include "tests/oscilloscope/TraceCheck.h"
#include "tests/oscilloscope/TraceRig.h"
#include "tests/support/LogCapture.h"


#include <algorithm>

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Instrumented code cannot keep the drive's pace: the runs check the data, not the timing.
constexpr bool kTimed = false;
constexpr int kDefaultSeconds = 10;
#else
constexpr bool kTimed = true;
constexpr int kDefaultSeconds = 60;
#endif

int runSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("ZK_TRACE_RUN_SECONDS", &ok);
    return ok && s > 0 ? s : kDefaultSeconds;
}

} // namespace

class tst_TraceRuns : public QObject
{
    Q_OBJECT
private slots:
    void longRuns_data();
    void longRuns();
    void stallLeavesFillers();
    void linkLossEndsTheRun();
    void managerStopsTheTrace();
};

void tst_TraceRuns::longRuns_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("sampTime");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<int>("askInterval");
    QTest::newRow("16 slots, 16-bit, 10 kS/s") << 16 << 1 << 125 << 8 << 50;
    // The ring holds 64 ms here and each slot is read whole: at 50 ms between reads the drive
    // comes round to the last slots' oldest words before they are read (the link benchmark
    // shows the share), so this trace asks every 25 ms.
    QTest::newRow("8 slots, 32-bit, 62.5 us") << 8 << 2 << 625 << 1 << 25;
}

// Over the full-speed link every sample of the run is read and is the drive's; unless the
// machine held the trace thread longer than the ring lasts, none is a filler. How much of the
// link the trace takes and how many words the drive wrote over first are bench_tracelink's.
void tst_TraceRuns::longRuns()
{
    QFETCH(int, slotCount);
    QFETCH(int, dataLength);
    QFETCH(int, sampTime);
    QFETCH(int, multiple);
    QFETCH(int, askInterval);
    TraceRig rig(1, quint16(sampTime));
    QVERIFY(rig.online());
    SimLinkModel model = SimLinkModel::fullSpeed();
    model.catchUp = true;
    rig.drive->setLinkModel(model);
    S_TraceSetting s = tracerig::setting(slotCount, dataLength, 0, 0x4000 / slotCount, quint16(sampTime), multiple);
    s.MaxTrcBuffSize = 0x4000;
    s.AskInterval = qint16(askInterval);
    TraceTask *task = rig.trace();
    task->slot_setTraceSetting(s);
    task->setPeriod(s.AskInterval);
    TraceCheck check(task, rig.buffer, s.sampleStepMs(), slotCount, slotCount, s.samplesPerSlot());
    LogCapture log;
    rig.drive->clearLinkStats();
    rig.drive->clearFrameLog();
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    const int seconds = runSeconds();
    // The run lasts `seconds` of the drive's recording, and every sample of it is read (lost
    // ones as fillers): the host's pace is bench_tracelink's figure, not a bound here.
    const qint64 runSamples = qint64(seconds * 1000 / s.sampleStepMs());
    // Both waits end well inside the test function's own time limit, and the second also when
    // the run ended by itself, so a failure says where the run stood.
    auto where = [&] {
        return QStringLiteral("drive %1, read %2 of %3 samples, %4 fillers, states %5, %6 overruns")
            .arg(rig.buffer->status().samples)
            .arg(check.samples)
            .arg(runSamples)
            .arg(check.fillers)
            .arg(check.states.size())
            .arg(log.count(QStringLiteral("Follow faild!")));
    };
    // A run that ended by itself (three failed reads on a starved machine) stops the drive's
    // recording: both waits end then, and the check below says where it stood.
    QTRY_VERIFY2_WITH_TIMEOUT(rig.buffer->status().samples >= runSamples || task->getState(-1) == 0,
                              qPrintable(where()), seconds * 2000 + 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(check.samples >= runSamples || task->getState(-1) == 0, qPrintable(where()),
                              seconds * 1000 + 20000);
    QVERIFY2(check.samples >= runSamples, qPrintable(where()));
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    const SimLinkStats link = rig.drive->linkStats();
    // How old, at most, a sample was when a pointer read after its read bounded it: from a
    // ring's worth on the reader cannot tell it from a later pass's and gives it up.
    const SimTraceBuffer::Status drive = rig.buffer->status();
    const qint64 oldest = drive.longestCheckSamples;
    const double ringMs = s.samplesPerSlot() * s.sampleStepMs();
    qInfo().noquote() << QStringLiteral("%1 s: %2 samples in %3 batches, link busy %4 ms, %5 fillers, %6 differing, "
                                        "%7 overwritten, oldest sample when checked %8 ms of a %9 ms ring")
                             .arg(seconds)
                             .arg(check.samples)
                             .arg(check.batches)
                             .arg(link.busyUs / 1000)
                             .arg(check.fillers)
                             .arg(check.mismatches)
                             .arg(check.overwritten)
                             .arg(double(oldest) * s.sampleStepMs())
                             .arg(ringMs);
    QCOMPARE(check.timeErrors, qint64(0));
    QCOMPARE(check.mismatches, qint64(0));
    QVERIFY(check.samples <= rig.buffer->status().samples); // nothing read the drive never recorded
    QVERIFY(oldest > 0);
    // Every sample bounded before the drive came round: none given up. (A 32-bit sample
    // half written at the pointer read counts as begun, hence the one sample of margin.)
    if (kTimed && oldest < drive.ringSamples - 1) {
        QCOMPARE(log.count(QStringLiteral("Follow faild!")), 0);
        QCOMPARE(check.fillers, qint64(0));
    }
    QCOMPARE(check.states.first(), 5);
    QCOMPARE(check.states.count(0), 1);
}

// A write-pointer answer 150 ms late holds the reader up past a 102 ms ring: zero samples
// fill the lost time and the stamps run on. Only the pointer read is late: the span reads
// wait 100 ms for their answers, and a stall of them would race their three attempts. Two
// slots, not sixteen: a batch of sixteen reads missed its 100 ms three times over on a busy
// machine and ended the run before the stall.
void tst_TraceRuns::stallLeavesFillers()
{
    TraceRig rig(1, 125);
    QVERIFY(rig.online());
    rig.drive->setLinkModel(SimLinkModel::fullSpeed());
    S_TraceSetting s = tracerig::setting(2, 1, 0, 1024, 125, 8);
    TraceTask *task = rig.trace();
    task->slot_setTraceSetting(s);
    task->setPeriod(50);
    TraceCheck check(task, rig.buffer, s.sampleStepMs(), 2, 2);
    LogCapture log;
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    // Late only once the run follows the ring.
    QTRY_VERIFY_WITH_TIMEOUT(check.batches >= 2, 30000);
    rig.drive->setFaultFilter(tracerig::readOf(0x206));
    rig.drive->setFault(SimFault::LateAnswer, 1, 150);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Follow faild!")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(check.fillers > 0, 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    QCOMPARE(check.timeErrors, qint64(0));
    QCOMPARE(check.states.first(), 5);
    QCOMPARE(check.states.count(0), 1);
}

void tst_TraceRuns::linkLossEndsTheRun()
{
    TraceRig rig(1);
    QVERIFY(rig.online());
    TraceTask *task = rig.trace();
    task->slot_setTraceSetting(tracerig::setting(2, 1, 0, 512));
    task->setPeriod(50);
    TraceRecorder recorder;
    recorder.follow(task);
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.batches.isEmpty(), 20000);
    rig.node.harness->bus()->unplug(rig.drive);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(-1), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states.last(), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->getThreadStates().trace.running, 20000);
}

void tst_TraceRuns::managerStopsTheTrace()
{
    TraceRig rig(1);
    QVERIFY(rig.online());
    TraceTask *task = rig.trace();
    const S_TraceSetting s = tracerig::setting(3, 2, 1, 600);
    task->slot_setTraceSetting(s);
    task->setPeriod(50);
    TraceCheck check(task, rig.buffer, s.sampleStepMs(), 2, 3, s.samplesPerSlot());
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    QCOMPARE(rig.manager->startTask(-1, Task_TriggerTrace), QStringLiteral("跟踪任务正在执行!"));
    QTRY_VERIFY_WITH_TIMEOUT(check.samples > 600, 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    QCOMPARE(task->getState(-1), 0);
    QVERIFY(!rig.buffer->status().recording);
    QCOMPARE(rig.drive->value(0, RegArea_Op, 6), 0u);
    QCOMPARE(check.mismatches, qint64(0));
    QCOMPARE(check.timeErrors, qint64(0));
}

QTEST_MAIN(tst_TraceRuns)
#include "tst_traceruns.moc"
