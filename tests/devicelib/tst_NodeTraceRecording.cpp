// The simulated drive's trace recording, read through the node's register and trace calls:
// what the task layer relies on from a drive.
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/records/TraceFormat.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"


namespace {

// Builds the setting block the tests start from. Slots 0 to slotCount - 1 take part in the
// recording, but all 16 channel entries are filled, so a test can raise the slot count without
// adding channels. ringWords counts 16-bit words per slot, so a ring of 512 holds 512 samples with
// dataLength 1 and 256 with dataLength 2. It must fit a qint16.
S_TraceSetting recordSetting(int slotCount, int dataLength, int uploadFormat, int ringWords)
{
    S_TraceSetting s;
    s.TrcChNum = qint16(slotCount);
    s.DataLength = dataLength;
    s.UploadFormat = uploadFormat;
    // The sample step is SampTime x SampMultiple: 625 x 8 = 5000 stands for the 0.5 ms that
    // continuousFormats checks on the time axis. Changing one factor alone shifts that
    // expectation.
    s.SampMultiple = 8;
    s.TrcBuffSize = qint16(ringWords);
    s.SampTime = 625; // the simulated drive's base period: 0.5 ms samples
    for (int i = 0; i < 16; ++i) {
        s.ValChAxis[i] = 0;
        // Value slot i records index 0x10 + i of axis 0 and IO slot i records index i. The tests
        // rely on this when they install a generator at (0, 0x10) for slot 0 or an IO pattern at
        // (0, 1) for slot 1.
        s.ValChIndex[i] = qint16(0x10 + i);
        s.IoChAxis[i] = 0;
        s.IoChIndex[i] = qint16(i);
    }
    return s;
}

// Fault filter that picks out reads of recorded samples. Only the first address of a request
// decides. The isEmpty() test has to come before first(), which must not be called on an empty
// list. The decoded axis and index are not used.
bool isTraceRead(const SimRequest &r)
{
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    return r.subFunction == 1 && !r.busAddrs.isEmpty() && DecodeVirtualAddr(r.busAddrs.first(), axis, area, index)
           && area == RegArea_Trace;
}

} // namespace

// All tests share one rig and one simulated drive. init() and cleanup() reset clock, trigger mode,
// link model and faults between tests, but not generators or IO patterns. A test that depends on
// particular values therefore installs its own before it starts recording.
class tst_NodeTraceRecording : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void continuousFormats_data();
    void continuousFormats();
    void generatorsAreExact_data();
    void generatorsAreExact();
    void writePointerWrapsWithPasses();
    void modeWriteStopsRecording();
    void startNeedsTraceMode();
    void triggerConditions_data();
    void triggerConditions();
    void manualAndNeverTrigger();
    void triggeredCaptureAroundTrigger_data();
    void triggeredCaptureAroundTrigger();
    void wallClockRecords();
    void linkModelTiming_data();
    void linkModelTiming();
    void stallHoldsAnswers();
    void faultsHitOnlyFilteredFrames();

private:
    bool startRecording(const S_TraceSetting &s, quint32 mode);
    bool readPointer(quint16 *writePtr, quint16 *passes);
    QList<double> readSlotValues(const S_TraceSetting &s, int start, int words, int slot);

    // Owns the node behind cn, so cn must not be used once the rig is reset.
    std::unique_ptr<NodeRig> rigp;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimTraceBuffer> trace;
    CommuNode *cn = nullptr;
};

void tst_NodeTraceRecording::initTestCase()
{
    rigp.reset(new NodeRig(1));
    drive = rigp->plugOnline(QStringLiteral("SN-REC"), &trace);
    QVERIFY(drive);
    cn = rigp->commu;
}

// The shared handles are given up before the rig that created the drive goes away.
void tst_NodeTraceRecording::cleanupTestCase()
{
    trace.reset();
    drive.reset();
    rigp.reset();
}

// Under the manual clock samples appear only through advance(), which makes exact counts possible.
// Setting clock and trigger mode here also undoes what wallClockRecords and manualAndNeverTrigger
// change, even when they end early on a failed check.
void tst_NodeTraceRecording::init()
{
    trace->setClock(SimTraceBuffer::ManualClock);
    trace->setTriggerMode(SimTraceBuffer::TriggerOnConditions);
    drive->clearFrameLog();
}

// Runs after failed tests too, so a recording or fault left by an early return does not reach the
// next one. Writing 0 to register 6 ends a running recording.
void tst_NodeTraceRecording::cleanup()
{
    cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), 0, CommuIF::DFPriority_Normal, 5000);
    drive->setLinkModel(SimLinkModel());
    drive->setFault(SimFault::None, 0);
    drive->setFaultFilter(nullptr);
}

// The order is mode to register 6, then the setting block, then 1 to register 7 to start. The &&
// chain stops at the first failed write, so the start is not sent after a rejected block. True
// means only that the writes went through: with mode 0 or a ring of 0 words it still returns true
// while nothing records.
bool tst_NodeTraceRecording::startRecording(const S_TraceSetting &s, quint32 mode)
{
    return cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), int(mode), CommuIF::DFPriority_Normal, 5000)
           && cn->writeTraceConfigBlock(s)
           && cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 7, 2), 1, CommuIF::DFPriority_Normal, 5000);
}

// Write position and pass count come from one 32-bit value, the position in the low half and the
// passes in the high half. Reading them together keeps them a matching pair; two reads could fall
// on either side of a wrap. After 532 words in a 512-word ring the value is 0x00010014: position
// 20, pass 1. On failure the outputs are left untouched.
bool tst_NodeTraceRecording::readPointer(quint16 *writePtr, quint16 *passes)
{
    QSharedPointer<RegTaskFuture> f =
        cn->ReadRegisterInv42({VirtualAddrCell(0, RegArea_Op, 0x206, 4)}, 4, CommuIF::DFPriority_High, 1000);
    if (!f || !f->WaitFinished(2000))
        return false;
    const S_RegResult r = f->getResult();
    if (!r.ok() || r.valueList.size() != 1)
        return false;
    *writePtr = quint16(r.valueList.first() & 0xFFFF);
    *passes = quint16(r.valueList.first() >> 16);
    return true;
}

// Gives one slot's values from a fresh read. A failed read yields an empty list, so callers
// compare the size before they index into it.
QList<double> tst_NodeTraceRecording::readSlotValues(const S_TraceSetting &s, int start, int words, int slot)
{
    S_TraceOriData out;
    double t = 0;
    if (!cn->readTraceChannelData(s, start, words, &t, &out))
        return {};
    return out.values[slot].toList();
}

// With upload format 0 each of the four slots carries values and IO bits. With format 1 one slot
// is given over to IO, leaving three value slots while IO bits still arrive for four.
void tst_NodeTraceRecording::continuousFormats_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::newRow("16-bit, IO in every word") << 1 << 0;
    QTest::newRow("32-bit, IO in every word") << 2 << 0;
    QTest::newRow("16-bit, IO slot") << 1 << 1;
    QTest::newRow("32-bit, IO slot") << 2 << 1;
}

void tst_NodeTraceRecording::continuousFormats()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    const S_TraceSetting s = recordSetting(4, dataLength, uploadFormat, 512);
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(100);

    quint16 wp = 0;
    quint16 passes = 0;
    QVERIFY(readPointer(&wp, &passes));
    // The pointer counts words, not samples: 100 samples move it to 100 in the 16-bit rows and to
    // 200 in the 32-bit rows. Both stay below the 512-word ring, so there is no wrap and word 0
    // still holds sample 0.
    QCOMPARE(int(wp), 100 * dataLength);
    QCOMPARE(int(passes), 0);

    S_TraceOriData out;
    double t = 0;
    QVERIFY(cn->readTraceChannelData(s, 0, wp, &t, &out));
    QCOMPARE(out.time.size(), 100);
    QCOMPARE(out.time.at(99), 99 * 0.5);
    const int valueSlots = uploadFormat == 1 ? 3 : 4;
    // Going through all 16 slots also proves that slots outside the recording stay empty.
    for (int slot = 0; slot < 16; ++slot) {
        QCOMPARE(out.values[slot].size(), slot < valueSlots ? 100 : 0);
        QCOMPARE(out.ioBits[slot].size(), slot < 4 ? 100 : 0);
    }
    for (int k = 0; k < 100; ++k) {
        for (int slot = 0; slot < valueSlots; ++slot)
            QCOMPARE(out.values[slot].at(k), double(trace->recordedValue(slot, k)));
        for (int slot = 0; slot < 4; ++slot)
            QCOMPARE(bool(out.ioBits[slot].at(k)), trace->recordedIo(slot, k));
    }
    // The default generators are not flat: a comparison against them means something.
    QVERIFY(out.values[0].at(0) != out.values[0].at(50));
    QVERIFY(out.values[0].at(10) != out.values[1].at(10));
}

void tst_NodeTraceRecording::generatorsAreExact_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<QList<double>>("expected");
    // Amplitude 10000, period 100 samples, offset 0 unless named.
    QTest::newRow("sine") << int(SimTraceGenerator::Sine) << 1 << QList<int>{0, 25, 50, 75, 125}
                          << QList<double>{0, 10000, 0, -10000, 10000};
    // The ramp climbs by 2 x 10000 / 100 = 200 per sample: sample 50 is -10000 + 50 x 200 = 0,
    // sample 99 is 9800, and sample 100 starts the next period at -10000.
    QTest::newRow("ramp") << int(SimTraceGenerator::Ramp) << 1 << QList<int>{0, 50, 99, 100}
                          << QList<double>{-10000, 0, 9800, -10000};
    // The first half period, samples 0 to 49, is high and the second half, 50 to 99, is low.
    QTest::newRow("square") << int(SimTraceGenerator::Square) << 1 << QList<int>{0, 49, 50, 99}
                            << QList<double>{10000, 10000, -10000, -10000};
    QTest::newRow("constant 0x2000") << int(SimTraceGenerator::Constant) << 1 << QList<int>{0, 77}
                                     << QList<double>{8192, 8192};
    QTest::newRow("32-bit sine") << int(SimTraceGenerator::Sine) << 2 << QList<int>{25, 75}
                                 << QList<double>{10000, -10000};
}

void tst_NodeTraceRecording::generatorsAreExact()
{
    QFETCH(int, kind);
    QFETCH(int, dataLength);
    QFETCH(QList<int>, samples);
    QFETCH(QList<double>, expected);
    SimTraceGenerator g;
    g.kind = SimTraceGenerator::Kind(kind);
    g.amplitude = 10000;
    g.periodSamples = 100;
    // The constant is carried by the offset alone: 0x2000 reads back as 8192 although the
    // amplitude is still 10000.
    g.offset = kind == SimTraceGenerator::Constant ? 0x2000 : 0;
    trace->setGenerator(1, 0x33, g);
    S_TraceSetting s = recordSetting(2, dataLength, 0, 512);
    // Slot 1 is pointed at axis 1, index 0x33, where the generator under test sits. This also
    // shows that a slot follows its configured axis and index rather than its own number.
    s.ValChAxis[1] = 1;
    s.ValChIndex[1] = 0x33;
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(200);
    // 200 samples take at most 400 words, so the 512-word ring has not wrapped and list index
    // equals sample number.
    const QList<double> values = readSlotValues(s, 0, 200 * dataLength, 1);
    QCOMPARE(values.size(), 200);
    for (int i = 0; i < samples.size(); ++i)
        QCOMPARE(values.at(samples.at(i)), expected.at(i));
    // Puts the generator of the neighbouring index in place of the test's own. A failed check
    // returns before this line, which does not disturb the next row because each row installs its
    // generator before recording.
    trace->setGenerator(1, 0x33, trace->generator(1, 0x34));
}

// The continuous task's wrap case: 500 words written, then 32 more in a 512-word ring.
void tst_NodeTraceRecording::writePointerWrapsWithPasses()
{
    const S_TraceSetting s = recordSetting(2, 1, 0, 512);
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(500);
    quint16 wp = 0;
    quint16 passes = 0;
    QVERIFY(readPointer(&wp, &passes));
    QCOMPARE(int(wp), 500);
    QCOMPARE(int(passes), 0);
    trace->advance(32);
    QVERIFY(readPointer(&wp, &passes));
    // 500 + 32 = 532 words, and 532 - 512 leaves the pointer at 20 after one full pass.
    QCOMPARE(int(wp), 20);
    QCOMPARE(int(passes), 1);
    // Words 500..511 hold samples 500..511, words 0..19 samples 512..531.
    const QList<double> tail = readSlotValues(s, 500, 12, 0);
    // The newest 32 samples lie across the ring's end, so they take two reads: 12 words up to the
    // end and 20 from word 0.
    const QList<double> head = readSlotValues(s, 0, 20, 0);
    QCOMPARE(tail.size(), 12);
    QCOMPARE(head.size(), 20);
    for (int k = 0; k < 12; ++k)
        QCOMPARE(tail.at(k), double(trace->recordedValue(0, 500 + k)));
    for (int k = 0; k < 20; ++k)
        QCOMPARE(head.at(k), double(trace->recordedValue(0, 512 + k)));
    // Many passes later the counter keeps counting (16 bits wide).
    trace->advance(512 * 10);
    QVERIFY(readPointer(&wp, &passes));
    // 532 + 5120 = 5652 words = 11 x 512 + 20. Ten whole passes raise the counter and leave the
    // position where it was.
    QCOMPARE(int(passes), 11);
    QCOMPARE(int(wp), 20);
}

// The stop must hold: the second advance(40) adds nothing, and the pointer still reads 40, so the
// recorded part can be located after the stop.
void tst_NodeTraceRecording::modeWriteStopsRecording()
{
    const S_TraceSetting s = recordSetting(2, 1, 0, 512);
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(40);
    QVERIFY(trace->status().recording);
    QVERIFY(cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), 0, CommuIF::DFPriority_Normal, 5000));
    QVERIFY(!trace->status().recording);
    trace->advance(40);
    quint16 wp = 0;
    quint16 passes = 0;
    QVERIFY(readPointer(&wp, &passes));
    QCOMPARE(int(wp), 40);
}

void tst_NodeTraceRecording::startNeedsTraceMode()
{
    const S_TraceSetting s = recordSetting(2, 1, 0, 512);
    // Here startRecording succeeds as a series of writes; only the drive's status tells that
    // nothing was started.
    QVERIFY(startRecording(s, 0));
    QVERIFY(!trace->status().recording);
    // A configuration the drive cannot record is not started either.
    S_TraceSetting bad = s;
    bad.TrcBuffSize = 0;
    QVERIFY(startRecording(bad, 0x200A));
    QVERIFY(!trace->status().recording);
}

// Value slot 0 runs a ramp of -1000 .. 990 in steps of 10 (period 200 samples); IO slot 1 is
// high for samples 0..4 of every 10.
void tst_NodeTraceRecording::triggerConditions_data()
{
    // multi is 0 for A alone, 1 for A AND B, 2 for A OR B. Conditions are 0 at once, 1 rising, 2
    // falling, 3 either edge, 4 above the level, 5 below it. A slot of -1 means that source is not
    // used. No row fires before its pre-trigger samples are recorded.
    QTest::addColumn<int>("multi");
    QTest::addColumn<int>("condA");
    QTest::addColumn<int>("valueSlotA");
    QTest::addColumn<int>("ioSlotA");
    QTest::addColumn<int>("levelA");
    QTest::addColumn<int>("condB");
    QTest::addColumn<int>("valueSlotB");
    QTest::addColumn<int>("ioSlotB");
    QTest::addColumn<int>("levelB");
    QTest::addColumn<int>("pre");
    QTest::addColumn<qint64>("fired");
    QTest::newRow("at once, after the pre-trigger part") << 0 << 0 << 0 << -1 << 0 << 0 << -1 << -1 << 0 << 30 << qint64(30);
    QTest::newRow("rising through 0") << 0 << 1 << 0 << -1 << 0 << 0 << -1 << -1 << 0 << 5 << qint64(100);
    // The ramp falls only at its period's end, from 990 at sample 199 to -1000 at sample 200.
    QTest::newRow("falling through 0") << 0 << 2 << 0 << -1 << 0 << 0 << -1 << -1 << 0 << 5 << qint64(200);
    QTest::newRow("both edges") << 0 << 3 << 0 << -1 << 0 << 0 << -1 << -1 << 0 << 5 << qint64(100);
    // Above is strict: sample 150 is exactly 500 and does not fire, sample 151 is 510 and does.
    QTest::newRow("above 500") << 0 << 4 << 0 << -1 << 500 << 0 << -1 << -1 << 0 << 5 << qint64(151);
    // Samples 0 to 9 are already below -900 but fall into the 20 pre-trigger samples, so the
    // condition is first met at the next period's start, sample 200.
    QTest::newRow("below -900, after the pre-trigger part") << 0 << 5 << 0 << -1 << -900 << 0 << -1 << -1 << 0 << 20
                                                            << qint64(200);
    QTest::newRow("IO rising") << 0 << 1 << -1 << 1 << 0 << 0 << -1 << -1 << 0 << 3 << qint64(10);
    QTest::newRow("IO falling") << 0 << 2 << -1 << 1 << 0 << 0 << -1 << -1 << 0 << 3 << qint64(5);
    // The falling edge at sample 5 lies within the 7 pre-trigger samples and is passed over; the
    // rising edge at 10 fires.
    QTest::newRow("IO both edges") << 0 << 3 << -1 << 1 << 0 << 0 << -1 << -1 << 0 << 7 << qint64(10);
    QTest::newRow("A only ignores B") << 0 << 4 << 0 << -1 << 500 << 1 << -1 << 1 << 0 << 3 << qint64(151);
    // Both conditions must hold on the same sample. The IO edge at 150 meets a value of exactly
    // 500, which is not above the level; the next edge, at 155, meets 550.
    QTest::newRow("A AND B on one sample") << 1 << 4 << 0 << -1 << 500 << 3 << -1 << 1 << 0 << 3 << qint64(155);
    QTest::newRow("A OR B") << 2 << 4 << 0 << -1 << 500 << 1 << -1 << 1 << 0 << 3 << qint64(10);
    // Without a channel A contributes nothing. If its condition 0 counted as met, the trigger
    // would come at sample 3 instead of at the falling IO edge at 5.
    QTest::newRow("A without channel, B in OR") << 2 << 0 << -1 << -1 << 0 << 2 << -1 << 1 << 0 << 3 << qint64(5);
}

void tst_NodeTraceRecording::triggerConditions()
{
    QFETCH(int, multi);
    QFETCH(int, condA);
    QFETCH(int, valueSlotA);
    QFETCH(int, ioSlotA);
    QFETCH(int, levelA);
    QFETCH(int, condB);
    QFETCH(int, valueSlotB);
    QFETCH(int, ioSlotB);
    QFETCH(int, levelB);
    QFETCH(int, pre);
    QFETCH(qint64, fired);
    trace->setGenerator(0, 0x10, SimTraceGenerator::ramp(1000, 200));
    trace->setIoPattern(0, 1, SimIoPattern{10, 5, 0});
    S_TraceSetting s = recordSetting(2, 1, 0, 1000);
    // A pre count of 30 becomes 3 percent, which gives 30 samples again. A count of 5 becomes 0
    // percent, and the branch below then sets it directly.
    s.PreTrigPercent = qint16(pre / 10); // register 512 = trunc(1000 x % / 100)
    s.MultiTrigMode = multi;
    s.TrigCondA = condA;
    s.TrigValChA = qint16(valueSlotA);
    s.TrigIoChA = qint16(ioSlotA);
    s.TrigLevelA = levelA;
    s.TrigCondB = condB;
    s.TrigValChB = qint16(valueSlotB);
    s.TrigIoChB = qint16(ioSlotB);
    s.TrigLevelB = levelB;
    if (pre % 10) {
        // Pre-trigger counts that no percentage gives: set register 512 directly after the block.
        QVERIFY(cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), 0x2000, CommuIF::DFPriority_Normal, 5000));
        QVERIFY(cn->writeTraceConfigBlock(s));
        // This write belongs between the block and the start: the block sets register 512 from the
        // percentage and would overwrite an earlier value.
        QVERIFY(cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0x200, 2), pre, CommuIF::DFPriority_Normal, 5000));
        QVERIFY(cn->WriteOneParamBlock(VirtualAddrCell(0, RegArea_Op, 7, 2), 1, CommuIF::DFPriority_Normal, 5000));
    } else {
        QVERIFY(startRecording(s, 0x2000));
    }
    QCOMPARE(trace->status().preSamples, pre);
    // The states are 1 waiting for the trigger, 2 triggered and still recording, 3 capture
    // complete.
    QCOMPARE(trace->status().state, 1);
    trace->advance(fired); // samples 0 .. fired-1: not yet
    QCOMPARE(trace->status().state, 1);
    // Checking the state on both sides of this single sample pins the trigger to exactly sample
    // number fired.
    trace->advance(1);
    const SimTraceBuffer::Status st = trace->status();
    QCOMPARE(st.state, 2);
    QCOMPARE(st.triggerSample, fired);
    QCOMPARE(st.triggerPos, int(fired % 1000));
    // The capture ends once the ring holds the rest after the trigger.
    trace->advance(1000 - pre - 2);
    // The trigger sample counts towards the 1000 - pre samples that follow the pre-trigger part.
    // With pre 5 that is 995: one from advance(1) and 993 from the line above make 994, so one is
    // still due.
    QCOMPARE(trace->status().state, 2);
    trace->advance(1);
    QCOMPARE(trace->status().state, 3);
    QVERIFY(!trace->status().recording);
    trace->advance(100);
    // The extra 100 samples are not recorded. For a trigger at 100 with pre 5 the total stays 100
    // + 995 = 1095.
    QCOMPARE(trace->status().samples, fired + 1000 - pre);
}

void tst_NodeTraceRecording::manualAndNeverTrigger()
{
    S_TraceSetting s = recordSetting(2, 1, 0, 1000);
    s.PreTrigPercent = 10;
    // Condition 0 would fire as soon as the pre-trigger part is full. That the state is still 1
    // after 5000 samples, five passes of the ring, is therefore due to TriggerNever.
    s.TrigCondA = 0;
    s.TrigValChA = 0;
    trace->setTriggerMode(SimTraceBuffer::TriggerNever);
    QVERIFY(startRecording(s, 0x2000));
    trace->advance(5000);
    QCOMPARE(trace->status().state, 1);
    QVERIFY(trace->status().recording);
    trace->fireTrigger();
    trace->advance(1);
    QCOMPARE(trace->status().state, 2);
    // fireTrigger() takes effect on the next recorded sample, number 5000, whose ring position is
    // 5000 % 1000 = 0.
    QCOMPARE(trace->status().triggerSample, qint64(5000));
    // Register 517 and 516 read what the recording reports.
    int state = 0;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0x205, 2), &state, CommuIF::DFPriority_Normal, 5000));
    QCOMPARE(state, 2);
    int position = 0;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0x204, 2), &position, CommuIF::DFPriority_Normal,
                                  5000));
    QCOMPARE(position, 0);
}

void tst_NodeTraceRecording::triggeredCaptureAroundTrigger_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("ringWords");
    QTest::addColumn<int>("percent");
    QTest::newRow("16-bit, 50 %") << 1 << 1000 << 50;
    QTest::newRow("32-bit, 50 %") << 2 << 1000 << 50;
    QTest::newRow("16-bit, 0 %") << 1 << 1000 << 0;
    // The whole ring is pre-trigger part here.
    QTest::newRow("16-bit, 100 %") << 1 << 1000 << 100;
}

// Reads the ring from the pre-trigger start, wrapping once, as the triggered task does, and
// finds the samples the drive recorded around its trigger.
void tst_NodeTraceRecording::triggeredCaptureAroundTrigger()
{
    QFETCH(int, dataLength);
    QFETCH(int, ringWords);
    QFETCH(int, percent);
    trace->setGenerator(0, 0x10, SimTraceGenerator::sine(5000, 333));
    S_TraceSetting s = recordSetting(3, dataLength, 0, ringWords);
    s.PreTrigPercent = qint16(percent);
    s.TrigCondA = 1;
    s.TrigValChA = 0;
    s.TrigLevelA = 2500;
    QVERIFY(startRecording(s, 0x2000));
    trace->advance(3000);
    const SimTraceBuffer::Status st = trace->status();
    QCOMPARE(st.state, 3);
    int position = 0;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0x204, 2), &position, CommuIF::DFPriority_Normal,
                                  5000));
    QCOMPARE(position, st.triggerPos);
    const int samples = ringWords / dataLength;
    const int pre = int(TraceFormat::preTriggerSamples(s));
    const int trigWord = position * dataLength;
    // Adding ringWords before the modulo keeps the start from going negative when the trigger lies
    // near the ring's beginning. In the 16-bit 50 % row the sine first rises through 2500 after
    // 500 samples at sample 694, so head = 694 - 500 = 194: words 194 to 999 are read first, then
    // 0 to 193.
    const int head = (trigWord - pre * dataLength + ringWords) % ringWords;
    S_TraceOriData out;
    double t = 0;
    QVERIFY(cn->readTraceChannelData(s, head, ringWords - head, &t, &out));
    // The second read appends to the same out and carries on from t, so the samples end up in
    // recording order. With head 0 the first read has already covered the ring.
    if (head > 0)
        QVERIFY(cn->readTraceChannelData(s, 0, head, &t, &out));
    QCOMPARE(out.time.size(), samples);
    const qint64 first = st.triggerSample - pre;
    for (int k = 0; k < samples; ++k) {
        for (int slot = 0; slot < 3; ++slot)
            QCOMPARE(out.values[slot].at(k), double(trace->recordedValue(slot, first + k)));
    }
    // If the pre-trigger part fills the ring, index pre lies past the last sample.
    if (pre < samples)
        QVERIFY(out.values[0].at(pre) >= 2500);
}

void tst_NodeTraceRecording::wallClockRecords()
{
    trace->setClock(SimTraceBuffer::WallClock);
    const S_TraceSetting s = recordSetting(2, 1, 0, 512);
    QVERIFY(startRecording(s, 0x200A));
    // The ring fills by itself, nothing advanced by hand; its pace against the wall clock is
    // what bench_tracelink's link figures rest on.
    quint16 wp = 0;
    quint16 passes = 0;
    QVERIFY(readPointer(&wp, &passes));
    const int first = passes * 512 + wp;
    // Passes x 512 + position counts all words written, so the comparison holds across a wrap. 100
    // samples last 50 ms nominally; the long limit only leaves room for a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(readPointer(&wp, &passes) && passes * 512 + wp >= first + 100, 30000);
}

void tst_NodeTraceRecording::linkModelTiming_data()
{
    QTest::addColumn<bool>("fullSpeed");
    QTest::newRow("full speed") << true;
    QTest::newRow("high speed") << false;
}

// 16 slots of 500 words: each request 14 bytes, each answer 1010 bytes.
void tst_NodeTraceRecording::linkModelTiming()
{
    QFETCH(bool, fullSpeed);
    const SimLinkModel model = fullSpeed ? SimLinkModel::fullSpeed() : SimLinkModel::highSpeed();
    const S_TraceSetting s = recordSetting(16, 1, 0, 1024);
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(500);
    // The model is set once the samples exist, so the setup writes are not slowed by it, and
    // clearing the statistics afterwards keeps them out of the account.
    drive->setLinkModel(model);
    // A read at the lowest priority, answered only after everything sent before it: what it
    // alone adds to the link's account.
    int word = 0;
    auto flush = [&] {
        return cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), &word, CommuIF::DFPriority_Low, 30000);
    };
    drive->clearLinkStats();
    QVERIFY(flush());
    // Measures the cost of the flush read by itself, to be subtracted from the combined account
    // below.
    const SimLinkStats alone = drive->linkStats();
    QCOMPARE(alone.frames, qint64(1));
    drive->clearLinkStats();
    S_TraceOriData out;
    double t = 0;
    // The read waits 100 ms for all 16 answers. A starved machine may miss that: the frames
    // already on their way are answered, those not yet taken up are never sent. The
    // accounting per frame is the same either way.
    const bool read = cn->readTraceChannelData(s, 0, 500, &t, &out);
    QVERIFY(flush());
    const SimLinkStats stats = drive->linkStats();
    // One frame is the flush read; the others are slot requests, at most one for each of the 16
    // slots.
    const qint64 sent = stats.frames - 1;
    QVERIFY2(sent >= 1 && sent <= 16, qPrintable(QString::number(sent)));
    if (read) {
        QCOMPARE(sent, qint64(16));
        QCOMPARE(out.time.size(), 500);
    }
    QCOMPARE(stats.bytes, sent * (14 + 1010) + alone.bytes);
    // Each answer held for the model's time (how long the run then takes is bench_tracelink's).
    QCOMPARE(stats.busyUs, sent * model.delayUs(14, 1010) + alone.busyUs);
    // Fixed figures, so a change in the model itself shows up too. At full speed 16 answers take
    // about 16 x 1853 us = 29.6 ms, well inside the 100 ms wait.
    QCOMPARE(model.delayUs(14, 1010), fullSpeed ? qint64(1853) : qint64(176));
}

void tst_NodeTraceRecording::stallHoldsAnswers()
{
    // A held answer is not lost, and the drive answers as before once the stall ended (how long
    // it holds is bench_waits' BM_StallHoldsAnswer).
    const int held = drive->frameCount();
    drive->stall(150);
    // -1 keeps an unwritten result from passing as the register's value; it is set again before
    // the second read for the same reason.
    int state = -1;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), &state, CommuIF::DFPriority_Normal, 5000));
    QCOMPARE(quint32(state), drive->value(0, RegArea_Op, 6));
    state = -1;
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 6, 2), &state, CommuIF::DFPriority_Normal, 5000));
    QCOMPARE(quint32(state), drive->value(0, RegArea_Op, 6));
    QCOMPARE(drive->frameCount(), held + 2); // nothing sent twice
}

void tst_NodeTraceRecording::faultsHitOnlyFilteredFrames()
{
    const S_TraceSetting s = recordSetting(2, 1, 0, 512);
    QVERIFY(startRecording(s, 0x200A));
    trace->advance(50);
    drive->setFaultFilter(isTraceRead);
    // The fault is spent on one frame. The two slots are fetched with a request each, so a single
    // failed answer is enough to fail the whole read, and the repeat then succeeds.
    drive->setFault(SimFault::Exception, 1, 0, CONDTION_ERROR);
    quint16 wp = 0;
    quint16 passes = 0;
    QVERIFY(readPointer(&wp, &passes)); // not a trace-area read: untouched
    // Must exist before the failing read, whose log line it is meant to catch.
    LogCapture log;
    S_TraceOriData out;
    double t = 0;
    QVERIFY(!cn->readTraceChannelData(s, 0, 50, &t, &out));
    QVERIFY(log.contains(QStringLiteral("error!")));
    QVERIFY(cn->readTraceChannelData(s, 0, 50, &t, &out));
    // Exactly 50 entries show that the failed read added none to out.
    QCOMPARE(out.time.size(), 50);

    // Two bad answers cover both slots of one read, so the next read gets through.
    drive->setFault(SimFault::WrongCrc, 2);
    QVERIFY(!cn->readTraceChannelData(s, 0, 50, &t, &out));
    QVERIFY(cn->readTraceChannelData(s, 0, 50, &t, &out));
    // out is still the one from above: 50 samples from the first good read and 50 from this one,
    // with nothing from the failed reads.
    QCOMPARE(out.time.size(), 100);
}

QTEST_GUILESS_MAIN(tst_NodeTraceRecording)
#include "tst_NodeTraceRecording.moc"
