#include "tests/support/LogCapture.h"
#include "tests/support/NodeRig.h"

#include "devicelib/master/DriverMaster.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

S_TraceSetting baseSetting(int channels, int dataLength, int uploadFormat)
{
    S_TraceSetting s;
    s.TrcChNum = qint16(channels);
    s.DataLength = dataLength;
    s.UploadFormat = uploadFormat;
    s.SampMultiple = 8;
    s.TrcBuffSize = 512;
    s.SampTime = 625;
    return s;
}

int traceIndex(quint32 bus)
{
    quint8 axis = 0;
    uint area = 0;
    int index = -1;
    if (!DecodeVirtualAddr(bus, axis, area, index) || area != RegArea_Trace)
        return -1;
    return index;
}

// A span the retry tests poke: its words say which ring generation and slot they come from.
constexpr int kSpanStart = 400;
constexpr int kSpanWords = 8;

quint16 spanWord(int generation, int slot, int k)
{
    return quint16(generation * 0x2000 + slot * 0x100 + k);
}

int pendingFrames()
{
    int n = -1;
    QMetaObject::invokeMethod(DriverMaster::getInstance().data(), "iPendingFrameCount", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, n));
    return n;
}

// One trace read on a thread of its own, as a trace task's thread makes it; joined when it goes.
struct ReadThread
{
    std::atomic_bool done{false};
    bool read = false; // once done
    std::thread thread;

    ReadThread(CommuNode *node, const S_TraceSetting &s, double *timeBase, S_TraceOriData *out)
        : thread([this, node, s, timeBase, out] {
              read = node->readTraceChannelData(s, kSpanStart, kSpanWords, timeBase, out);
              done = true;
          })
    {
    }
    ~ReadThread() { thread.join(); }
};

} // namespace

class tst_NodeTrace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void configRoundTrip_data();
    void configRoundTrip();
    void emptyTriggersReadBackUnchanged();
    void everyPercentRoundTrips_data();
    void everyPercentRoundTrips();
    void channelData_data();
    void channelData();
    void knownWords_data();
    void knownWords();
    void refusedSettings_data();
    void refusedSettings();
    void channelOfOtherLengthFails();
    void everyChannelRefusedFails_data();
    void everyChannelRefusedFails();
    void lateAnswersFailTheBatch();
    void answersThatKeepComingAreNotLate();
    void givenUpBatchSendsNoMore_data();
    void givenUpBatchSendsNoMore();
    void retryBehindALateFrameGetsItsOwnWords();
    void heldBackHostStillReads_data();
    void heldBackHostStillReads();
    void stopLimitEndsAWaitForTheLink();

private:
    void pokeSpan(int channels, int generation);
    // The drive holds its answer to the next trace read of `slot` at the span until released.
    void holdOnce(int slot);
    void checkSpan(const S_TraceOriData &out, int channels, int generation);
    QList<int> traceSlotsSince(int from) const;

    std::unique_ptr<NodeRig> rigp;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimTraceBuffer> trace;
    CommuNode *cn = nullptr;
};

void tst_NodeTrace::initTestCase()
{
    rigp.reset(new NodeRig(1));
    drive = rig::plugDrive(*rigp->harness, QStringLiteral("SN-TRACE"), 1, &trace);
    cn = rigp->commu;
    QTRY_COMPARE_WITH_TIMEOUT(cn->getCommuState(), int(CommuState_Online), 10000);
}

void tst_NodeTrace::cleanupTestCase()
{
    trace.reset();
    drive.reset();
    rigp.reset();
}

void tst_NodeTrace::init()
{
    drive->setLatencyMs(0);
    drive->releaseHeldAnswers();
    drive->setFault(SimFault::None);
    drive->setFaultFilter(nullptr);
    trace->clearPokes();
    drive->clearFrameLog();
}

void tst_NodeTrace::pokeSpan(int channels, int generation)
{
    for (int j = 0; j < channels; ++j) {
        for (int k = 0; k < kSpanWords; ++k)
            trace->pokeWord(kSpanStart + j * 512 + k, spanWord(generation, j, k));
    }
}

void tst_NodeTrace::holdOnce(int slot)
{
    const int index = kSpanStart + slot * 512;
    drive->setFaultFilter([index](const SimRequest &r) { return traceIndex(r.busAddrs.value(0)) == index; });
    drive->setFault(SimFault::HeldAnswer, 1);
}

void tst_NodeTrace::checkSpan(const S_TraceOriData &out, int channels, int generation)
{
    QCOMPARE(out.time.size(), kSpanWords);
    for (int j = 0; j < channels; ++j) {
        QVector<double> expected;
        for (int k = 0; k < kSpanWords; ++k)
            expected.append(spanWord(generation, j, k));
        QCOMPARE(out.values[j], expected);
    }
}

QList<int> tst_NodeTrace::traceSlotsSince(int from) const
{
    QList<int> out;
    const QList<SimRequest> frames = drive->frameLog();
    for (int i = from; i < frames.size(); ++i) {
        const int index = traceIndex(frames.at(i).busAddrs.value(0));
        if (index >= 0)
            out.append((index - kSpanStart) / 512);
    }
    return out;
}

void tst_NodeTrace::configRoundTrip_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<quint32>("modeCode");
    QTest::addColumn<int>("preTrigger");
    QTest::newRow("16-bit") << 1 << 0 << 1u << 51;
    QTest::newRow("32-bit") << 2 << 0 << 2u << 25;
    QTest::newRow("16-bit, IO merged") << 1 << 1 << 3u << 51;
    QTest::newRow("32-bit, IO merged") << 2 << 1 << 4u << 25;
}

void tst_NodeTrace::configRoundTrip()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(quint32, modeCode);
    QFETCH(int, preTrigger);
    S_TraceSetting s = baseSetting(3, dataLength, uploadFormat);
    for (int i = 0; i < 16; ++i) {
        s.ValChAxis[i] = qint16(i % 2);
        s.ValChIndex[i] = qint16(0x100 + i);
        s.IoChAxis[i] = qint16(i % 3);
        s.IoChIndex[i] = qint16(40 + i);
    }
    s.MultiTrigMode = 0x10002;
    s.PreTrigPercent = 10;
    s.TrigCondA = 2;
    s.TrigValChA = 3;
    s.TrigIoChA = -1;
    s.TrigLevelA = -1234;
    s.TrigCondB = 1;
    s.TrigValChB = -1;
    s.TrigIoChB = 1;
    s.TrigLevelB = 99;

    QVERIFY(cn->writeTraceConfigBlock(s));
    QCOMPARE(drive->value(0, RegArea_Op, 0x100), 3u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x101), modeCode);
    QCOMPARE(drive->value(0, RegArea_Op, 0x103), 8u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x10A), 512u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x200), quint32(preTrigger));
    QCOMPARE(drive->value(0, RegArea_Op, 0x208), 2u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x201), 0x032Fu);
    QCOMPARE(drive->value(0, RegArea_Op, 0x202), quint32(-1234));
    QCOMPARE(drive->value(0, RegArea_Op, 0x209), 0x111Fu);
    QCOMPARE(drive->value(0, RegArea_Op, 0x20A), 99u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x130 + 5), 0x105u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x150 + 15), 55u);

    // Four table writes of 16 words, then one listed write per register in a fixed order.
    const QList<SimRequest> frames = drive->frameLog();
    QCOMPARE(frames.size(), 14);
    const QList<int> tables{0x120, 0x130, 0x140, 0x150};
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(int(frames.at(t).subFunction), 2);
        QCOMPARE(frames.at(t).count, 16);
        QCOMPARE(frames.at(t).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Op, uint(tables.at(t))));
    }
    const QList<int> order{0x100, 0x101, 0x103, 0x10A, 0x200, 0x208, 0x201, 0x202, 0x209, 0x20A};
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(int(frames.at(4 + i).subFunction), 4);
        QCOMPARE(frames.at(4 + i).count, 1);
        QCOMPARE(frames.at(4 + i).busAddrs.first(), EncodeVirtualAddr(0, RegArea_Op, uint(order.at(i))));
    }

    S_TraceSetting back;
    back.DataLength = 7;
    back.UploadFormat = 7;
    QVERIFY(cn->readTraceConfigBlock(back));
    QCOMPARE(back.TrcChNum, qint16(3));
    QCOMPARE(back.DataLength, dataLength);
    QCOMPARE(back.UploadFormat, uploadFormat);
    QCOMPARE(back.SampMultiple, qint16(8));
    QCOMPARE(back.TrcBuffSize, qint16(512));
    QCOMPARE(back.MultiTrigMode, 2);
    QCOMPARE(back.PreTrigPercent, qint16(10));
    QCOMPARE(back.TrigCondA, 2);
    QCOMPARE(back.TrigValChA, qint16(3));
    QCOMPARE(back.TrigIoChA, qint16(-1));
    QCOMPARE(back.TrigLevelA, -1234);
    QCOMPARE(back.TrigCondB, 1);
    QCOMPARE(back.TrigValChB, qint16(-1));
    QCOMPARE(back.TrigIoChB, qint16(1));
    QCOMPARE(back.TrigLevelB, 0);
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(back.ValChAxis[i], s.ValChAxis[i]);
        QCOMPARE(back.ValChIndex[i], s.ValChIndex[i]);
        QCOMPARE(back.IoChAxis[i], s.IoChAxis[i]);
        QCOMPARE(back.IoChIndex[i], s.IoChIndex[i]);
    }
}

void tst_NodeTrace::emptyTriggersReadBackUnchanged()
{
    S_TraceSetting s = baseSetting(2, 2, 0);
    s.TrcBuffSize = 1; // not one whole 32-bit sample per ring: no pre-trigger position
    s.PreTrigPercent = 50;
    QVERIFY(cn->writeTraceConfigBlock(s));
    QCOMPARE(drive->value(0, RegArea_Op, 0x201), 0u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x209), 0u);
    QCOMPARE(drive->value(0, RegArea_Op, 0x200), 0u);

    drive->setValue(0, RegArea_Op, 0x200, 5);
    S_TraceSetting back;
    back.TrigCondA = 5;
    back.TrigValChA = 7;
    back.TrigLevelB = 42;
    back.PreTrigPercent = 33;
    LogCapture log;
    QVERIFY(cn->readTraceConfigBlock(back));
    QCOMPARE(log.count(QStringLiteral("???")), 2);
    QCOMPARE(back.TrigCondA, 5);
    QCOMPARE(back.TrigValChA, qint16(7));
    QCOMPARE(back.TrigLevelB, 42);
    QCOMPARE(back.DataLength, 2);
    QCOMPARE(back.TrcBuffSize, qint16(1));
    QCOMPARE(back.PreTrigPercent, qint16(0));
}

// Every whole pre-trigger percentage through the drive's register 512 and its read-back, for the
// slot sizes the oscilloscope makes of a 16384-word buffer (16 to 2 slots) and both widths.
void tst_NodeTrace::everyPercentRoundTrips_data()
{
    QTest::addColumn<int>("ringWords");
    QTest::addColumn<int>("dataLength");
    for (int ringWords : {8192, 5460, 2730, 2340, 1024, 512, 200})
        for (int dataLength : {1, 2})
            QTest::addRow("%d words, %d-bit", ringWords, 16 * dataLength) << ringWords << dataLength;
}

void tst_NodeTrace::everyPercentRoundTrips()
{
    QFETCH(int, ringWords);
    QFETCH(int, dataLength);
    const int samples = ringWords / dataLength;
    for (int percent = 0; percent <= 100; ++percent) {
        S_TraceSetting s = baseSetting(2, dataLength, 0);
        s.TrcBuffSize = qint16(ringWords);
        s.PreTrigPercent = qint16(percent);
        QVERIFY(cn->writeTraceConfigBlock(s));
        const QString where = QStringLiteral("%1 %").arg(percent);
        QVERIFY2(drive->value(0, RegArea_Op, 0x200) == quint32(samples * percent / 100), qPrintable(where));
        S_TraceSetting back;
        QVERIFY(cn->readTraceConfigBlock(back));
        QVERIFY2(back.PreTrigPercent == percent, qPrintable(where + QStringLiteral(" read back as %1").arg(back.PreTrigPercent)));
    }
}

void tst_NodeTrace::channelData_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::newRow("16-bit") << 1 << 0 << 3 << 100 << 200;
    QTest::newRow("32-bit") << 2 << 0 << 3 << 100 << 200;
    QTest::newRow("16-bit, IO merged") << 1 << 1 << 3 << 100 << 200;
    QTest::newRow("32-bit, IO merged") << 2 << 1 << 3 << 100 << 200;
    QTest::newRow("16 channels, 16-bit") << 1 << 0 << 16 << 0 << 512;
    QTest::newRow("16 channels, 32-bit merged") << 2 << 1 << 16 << 310 << 202;
}

void tst_NodeTrace::channelData()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(int, channels);
    QFETCH(int, start);
    QFETCH(int, count);
    const S_TraceSetting s = baseSetting(channels, dataLength, uploadFormat);
    QVERIFY(cn->writeTraceConfigBlock(s));
    const int mode = int(drive->value(0, RegArea_Op, 0x101));
    drive->clearFrameLog();

    S_TraceOriData out;
    double timeBase = 7.0;
    QVERIFY(cn->readTraceChannelData(s, start, count, &timeBase, &out));

    const QList<SimRequest> frames = drive->frameLog();
    QCOMPARE(frames.size(), channels);
    for (int j = 0; j < channels; ++j) {
        QCOMPARE(int(frames.at(j).subFunction), 1);
        QCOMPARE(frames.at(j).count, count);
        QCOMPARE(frames.at(j).dataLen, 2);
        QCOMPARE(traceIndex(frames.at(j).busAddrs.first()), start + j * 512);
    }

    const double f = 625 / 10.0 * 8 / 1000.0; // 0.5 ms
    const int samples = count / dataLength;
    const int first = start / dataLength;
    QCOMPARE(out.time.size(), samples);
    for (int k = 0; k < samples; ++k)
        QCOMPARE(out.time.at(k), 7.0 + k * f);
    const int valueChannels = uploadFormat == 1 ? channels - 1 : channels;
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(out.values[c].size(), c < valueChannels ? samples : 0);
        QCOMPARE(out.ioBits[c].size(), c < channels ? samples : 0);
    }
    for (int c = 0; c < valueChannels; ++c) {
        for (int k = 0; k < samples; ++k)
            QCOMPARE(out.values[c].at(k), double(SimTraceBuffer::sampleValue(mode, c, first + k)));
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < samples; ++k)
            QCOMPARE(out.ioBits[c].at(k), quint8(SimTraceBuffer::sampleIo(c, first + k)));
    }
    QCOMPARE(timeBase, 7.0 + samples * f);

    // A second batch appends behind the first.
    QVERIFY(cn->readTraceChannelData(s, start, dataLength * 2, &timeBase, &out));
    QCOMPARE(out.time.size(), samples + 2);
    QCOMPARE(out.time.at(samples), 7.0 + samples * f);
}

void tst_NodeTrace::knownWords_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<QList<int>>("words");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<int>>("io");
    QTest::newRow("16-bit") << 1 << QList<int>{0x8005, 0x4000, 0xFFFF} << QList<double>{5, -16384, -1}
                            << QList<int>{1, 0, 1};
    QTest::newRow("32-bit") << 2 << QList<int>{0x0001, 0x8000, 0xFFFF, 0x7FFF} << QList<double>{1, -1}
                            << QList<int>{1, 0};
}

void tst_NodeTrace::knownWords()
{
    QFETCH(int, dataLength);
    QFETCH(QList<int>, words);
    QFETCH(QList<double>, values);
    QFETCH(QList<int>, io);
    const S_TraceSetting s = baseSetting(1, dataLength, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    for (int i = 0; i < words.size(); ++i)
        trace->pokeWord(20 + i, quint16(words.at(i)));
    S_TraceOriData out;
    double timeBase = 0;
    QVERIFY(cn->readTraceChannelData(s, 20, words.size(), &timeBase, &out));
    QCOMPARE(out.values[0].size(), values.size());
    for (int k = 0; k < values.size(); ++k) {
        QCOMPARE(out.values[0].at(k), values.at(k));
        QCOMPARE(int(out.ioBits[0].at(k)), io.at(k));
    }
}

void tst_NodeTrace::refusedSettings_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("dataLength");
    QTest::newRow("no channel") << 0 << 1;
    QTest::newRow("17 channels") << 17 << 1;
    QTest::newRow("negative channels") << -3 << 1;
    QTest::newRow("data length 0") << 2 << 0;
    QTest::newRow("data length 3") << 2 << 3;
}

void tst_NodeTrace::refusedSettings()
{
    QFETCH(int, channels);
    QFETCH(int, dataLength);
    S_TraceSetting s = baseSetting(channels, dataLength, 0);
    S_TraceOriData out;
    double timeBase = 3.0;
    LogCapture log;
    const int from = drive->frameCount();
    QVERIFY(!cn->readTraceChannelData(s, 0, 10, &timeBase, &out));
    QVERIFY(log.contains(QStringLiteral("error!")));
    QCOMPARE(timeBase, 3.0);
    QVERIFY(out.time.isEmpty());
    QCOMPARE(drive->frameCount(), from);
    // Nothing asked for: nothing to refuse.
    QVERIFY(cn->readTraceChannelData(s, 0, 0, &timeBase, &out));
}

void tst_NodeTrace::channelOfOtherLengthFails()
{
    const S_TraceSetting s = baseSetting(3, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    S_TraceOriData out;
    double timeBase = 1.0;
    LogCapture log;
    // The last channel's span runs past the buffer: the drive refuses that one read.
    QVERIFY(!cn->readTraceChannelData(s, 500, 20, &timeBase, &out));
    QVERIFY(log.contains(QStringLiteral("error!")));
    QCOMPARE(timeBase, 1.0);
    QVERIFY(out.time.isEmpty());
}

void tst_NodeTrace::everyChannelRefusedFails_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("fault");
    QTest::newRow("one channel past the buffer") << 1 << 500 << int(SimFault::None);
    QTest::newRow("every channel past the buffer") << 3 << 1600 << int(SimFault::None);
    QTest::newRow("wrong CRC on every channel") << 2 << 0 << int(SimFault::WrongCrc);
    // Three bytes are no answer: the reads time out, and the link stays and takes the next request.
    QTest::newRow("short answer on every channel") << 2 << 0 << int(SimFault::ShortAnswer);
}

void tst_NodeTrace::everyChannelRefusedFails()
{
    QFETCH(int, channels);
    QFETCH(int, start);
    QFETCH(int, fault);
    const S_TraceSetting s = baseSetting(channels, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    drive->setFault(SimFault(fault));
    S_TraceOriData out;
    double timeBase = 1.0;
    LogCapture log;
    // No channel carries a word: no samples, and the time base must not move on.
    const QUuid link = cn->getUuid();
    const bool ok = cn->readTraceChannelData(s, start, 20, &timeBase, &out);
    drive->setFault(SimFault::None);
    QVERIFY(!ok);
    QCOMPARE(timeBase, 1.0);
    QVERIFY(out.time.isEmpty());
    if (SimFault(fault) != SimFault::ShortAnswer) {
        QVERIFY(log.contains(QStringLiteral("error!")));
        return;
    }
    QVERIFY(log.contains(QStringLiteral("CommuNode::readTraceChannelData failed")));
    QVERIFY(log.contains(QStringLiteral("answer dropped")));
    // A missed answer leaves the link in step rather than replacing it: a request queued behind
    // the timed-out channels goes out on the same link once they are done, and is answered.
    int word = -1;
    drive->setValue(0, RegArea_Pn, 0x103, 0x1357);
    QVERIFY(cn->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x103, 2), &word, CommuIF::DFPriority_Normal, 10000));
    QCOMPARE(word, 0x1357);
    QCOMPARE(cn->getUuid(), link);
    QCOMPARE(cn->getCommuState(), int(CommuState_Online));
    QVERIFY(cn->readTraceChannelData(s, start, 20, &timeBase, &out));
    QCOMPARE(out.time.size(), 20);
}

void tst_NodeTrace::lateAnswersFailTheBatch()
{
    const S_TraceSetting s = baseSetting(2, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    // Each answer comes later than the answers' time after its own frame.
    drive->setLatencyMs(150);
    S_TraceOriData out;
    double timeBase = 1.0;
    LogCapture log;
    const int from = drive->frameCount();
    QVERIFY(!cn->readTraceChannelData(s, 0, 10, &timeBase, &out));
    QVERIFY(log.contains(QStringLiteral("CommuNode::readTraceChannelData failed")));
    // The answers already on their way still arrive and change nothing (a slot not yet sent when
    // the batch was given up is never sent); the next batch, sent once they are in, succeeds.
    drive->setLatencyMs(0);
    QTRY_COMPARE_WITH_TIMEOUT(drive->answersInFlight(), 0, 10000);
    QVERIFY(drive->frameCount() - from >= 1);
    QCOMPARE(timeBase, 1.0);
    QVERIFY(out.time.isEmpty());
    QVERIFY(cn->readTraceChannelData(s, 0, 10, &timeBase, &out));
    QCOMPARE(out.time.size(), 10);
}

// A slow link (or a host slow to send each next frame): every frame is answered within the
// answers' time of its own, the batch as a whole takes several times that. Nothing was lost.
void tst_NodeTrace::answersThatKeepComingAreNotLate()
{
    const S_TraceSetting s = baseSetting(4, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    drive->setLatencyMs(60);
    S_TraceOriData out;
    double timeBase = 1.0;
    const bool read = cn->readTraceChannelData(s, 0, 10, &timeBase, &out);
    drive->setLatencyMs(0);
    QVERIFY(read);
    QCOMPARE(out.time.size(), 10);
}

void tst_NodeTrace::givenUpBatchSendsNoMore_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("lateSlot");
    QTest::newRow("4 slots, first answer held") << 4 << 0;
    QTest::newRow("4 slots, third answer held") << 4 << 2;
    QTest::newRow("16 slots, first answer held") << 16 << 0;
    QTest::newRow("16 slots, last answer held") << 16 << 15;
}

void tst_NodeTrace::givenUpBatchSendsNoMore()
{
    QFETCH(int, channels);
    QFETCH(int, lateSlot);
    const S_TraceSetting s = baseSetting(channels, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    pokeSpan(channels, 0);
    holdOnce(lateSlot);
    const int from = drive->frameCount();
    S_TraceOriData out;
    double timeBase = 1.0;
    LogCapture log;
    QVERIFY(!cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    QVERIFY(log.contains(QStringLiteral("CommuNode::readTraceChannelData failed")));
    QVERIFY(out.time.isEmpty());
    // The ring moves on before the next attempt.
    pokeSpan(channels, 1);
    // Disarmed: a slot not yet sent when the batch was given up never met the fault.
    drive->setFault(SimFault::None);
    drive->releaseHeldAnswers();
    // Once the held answer is in, a link still holding the rest of the batch sends it straight
    // on: the drive would have answers on their way until the last of them.
    QTRY_COMPARE_WITH_TIMEOUT(drive->answersInFlight(), 0, 10000);

    QVERIFY(cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    checkSpan(out, channels, 1);
    QCOMPARE(timeBase, 1.0 + kSpanWords * 0.5);
    // The given-up batch went out in slot order up to the held slot at most, nothing after it;
    // then the retry, every slot once.
    const QList<int> sent = traceSlotsSince(from);
    const int given = sent.size() - channels;
    QVERIFY2(given >= 0 && given <= lateSlot + 1,
             qPrintable(QStringLiteral("%1 slots sent, %2 of them by the given-up batch").arg(sent.size()).arg(given)));
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i), i < given ? i : i - given);
}

void tst_NodeTrace::retryBehindALateFrameGetsItsOwnWords()
{
    const int channels = 4;
    const S_TraceSetting s = baseSetting(channels, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    pokeSpan(channels, 0);
    holdOnce(0);
    const int from = drive->frameCount();
    S_TraceOriData out;
    double timeBase = 1.0;
    QVERIFY(!cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    const int pendingBefore = pendingFrames();
    pokeSpan(channels, 1);
    drive->setFault(SimFault::None);
    // The next attempt, made at once as the trace task makes it, waits behind the held frame on
    // the link: its time for the answers starts only once its first frame goes out.
    ReadThread retry(cn, s, &timeBase, &out);
    QTRY_VERIFY_WITH_TIMEOUT(pendingFrames() >= pendingBefore + channels || retry.done, 10000);
    // The held answer (the old words) then arrives: it is its own frame's, never the attempt's.
    drive->releaseHeldAnswers();
    QTRY_VERIFY_WITH_TIMEOUT(retry.done, 10000);
    QVERIFY(retry.read);
    checkSpan(out, channels, 1);
    QCOMPARE(timeBase, 1.0 + kSpanWords * 0.5);
    // The given-up batch sent its held slot only; the attempt every slot, once.
    QCOMPARE(traceSlotsSince(from), (QList<int>{0, 0, 1, 2, 3}));
}

void tst_NodeTrace::heldBackHostStillReads_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::newRow("300 ms") << 300;
    QTest::newRow("1.5 s") << 1500;
}

// The driver's thread held back, as on a starved machine, takes the read's requests up late:
// the drive was asked nothing meanwhile, and the answers' time starts when the first goes out.
void tst_NodeTrace::heldBackHostStillReads()
{
    QFETCH(int, heldMs);
    const int channels = 4;
    const S_TraceSetting s = baseSetting(channels, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    pokeSpan(channels, 1);
    const int from = drive->frameCount();
    QMetaObject::invokeMethod(
        DriverMaster::getInstance().data(),
        [heldMs] { std::this_thread::sleep_for(std::chrono::milliseconds(heldMs)); }, Qt::QueuedConnection);
    S_TraceOriData out;
    double timeBase = 1.0;
    QVERIFY(cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    checkSpan(out, channels, 1);
    QCOMPARE(timeBase, 1.0 + kSpanWords * 0.5);
    QCOMPARE(traceSlotsSince(from), (QList<int>{0, 1, 2, 3}));
}

// A read waiting for the link to carry its first frame (the master's thread busy) still ends
// with the stop phase's limit: it fails, and its frames, still queued, are never sent.
void tst_NodeTrace::stopLimitEndsAWaitForTheLink()
{
    const int channels = 4;
    const S_TraceSetting s = baseSetting(channels, 1, 0);
    QVERIFY(cn->writeTraceConfigBlock(s));
    pokeSpan(channels, 0);
    holdOnce(0);
    const int from = drive->frameCount();
    S_TraceOriData out;
    double timeBase = 1.0;
    QVERIFY(!cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    drive->setFault(SimFault::None);
    // The master's thread takes nothing up until the read has ended (a stopping link would give
    // up the held frame at once).
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    QMetaObject::invokeMethod(DriverMaster::getInstance().data(), [opened] { opened.wait(); }, Qt::QueuedConnection);
    cn->limitWaits(QDeadlineTimer(50));
    QVERIFY(!cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    cn->clearWaitLimit();
    gate.set_value();
    QCOMPARE(timeBase, 1.0);
    drive->releaseHeldAnswers();
    // The link is in step again once the held answer is in; nothing of the cut attempt went out.
    pokeSpan(channels, 1);
    const int before = drive->frameCount();
    QVERIFY(cn->readTraceChannelData(s, kSpanStart, kSpanWords, &timeBase, &out));
    checkSpan(out, channels, 1);
    QCOMPARE(traceSlotsSince(from), (QList<int>{0, 0, 1, 2, 3}));
    QCOMPARE(traceSlotsSince(before), (QList<int>{0, 1, 2, 3}));
}

QTEST_GUILESS_MAIN(tst_NodeTrace)
#include "tst_NodeTrace.moc"
