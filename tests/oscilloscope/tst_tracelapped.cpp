// Continuous traces whose ring the reader cannot outrun: the drive comes round to words before
// the period's reads reach them. Every sample shown is the drive's at its time stamp or a
// filler counted as lost; none is a later pass's under an earlier stamp. One drive at the
// heaviest settings the trace window accepts, one whose answers hold the reader back within a
// period, two drives on one master, and two behind one hub.
#include "tests/oscilloscope/TraceCheck.h"
#include "tests/oscilloscope/TraceRig.h"

#include <memory>
#include <vector>

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeconds = 2;
#else
constexpr int kDefaultSeconds = 3;
#endif

int runSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("ZK_TRACE_RUN_SECONDS", &ok);
    return ok && s > 0 ? qMin(s, 10) : kDefaultSeconds;
}

// A second node on the rig's master with its own drive, trace buffer and task manager.
struct SecondDrive
{
    QPointer<ZKServoNode> node;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimTraceBuffer> buffer;
    std::unique_ptr<TaskManager> manager;

    // Plugged at `ports` on USB bus 1, without a place when empty.
    SecondDrive(TraceRig &rig, int device, quint16 sampTime, const QList<quint8> &ports = {})
    {
        node = rig.node.master->builtServoNode(device + 1, 1, rig::entryTW());
        drive = rig::plugDrive(*rig.node.harness, QStringLiteral("SN-TRACE-%1").arg(device), 1, &buffer, false);
        drive->setValue(0, RegArea_Op, 0x104, sampTime);
        drive->setValue(0, RegArea_Op, 0x10B, 0x4000);
        if (!ports.isEmpty())
            rig.node.harness->bus()->setPlace(drive.get(), 1, ports);
        TaskDeviceParts parts;
        parts.commuNode = node->getCommuNode();
        parts.servoModel = node->getServoModel();
        manager.reset(new TaskManager(device, nullptr, parts, rig.registry));
        rig.node.harness->bus()->plug(drive);
    }
    ~SecondDrive()
    {
        manager.reset();
        drive.reset();
    }
    TraceTask *trace() const { return qobject_cast<TraceTask *>(manager->getTask(Task_ContinuousTrace)); }
};

S_TraceSetting heavySetting(int slotCount, int dataLength, quint16 sampTime, int multiple, int askInterval)
{
    S_TraceSetting s = tracerig::setting(slotCount, dataLength, 0, (0x4000 / slotCount) & ~1, sampTime, multiple);
    s.MaxTrcBuffSize = 0x4000;
    s.AskInterval = qint16(askInterval);
    return s;
}

QString summary(const TraceCheck &c)
{
    return QStringLiteral("%1 samples, %2 fillers, %3 counted lost, %4 from a later pass, %5 differing, %6 time errors")
        .arg(c.samples)
        .arg(c.fillers)
        .arg(c.lost)
        .arg(c.overwritten)
        .arg(c.mismatches)
        .arg(c.timeErrors);
}

// What every run shows: the drive's samples at their stamps, or fillers counted as lost; the
// reader fell behind (else the row shows nothing).
void verifyShown(const TraceCheck &c)
{
    const QByteArray text = summary(c).toUtf8();
    QVERIFY2(c.samples > 0, text.constData());
    QVERIFY2(c.overwritten == 0, text.constData());
    QVERIFY2(c.mismatches == 0, text.constData());
    QVERIFY2(c.timeErrors == 0, text.constData());
    QVERIFY2(c.fillers == c.lost, text.constData());
    QVERIFY2(c.lost > 0, text.constData());
}

// The traces of several drives run side by side with one setting until each drive recorded
// runSeconds() of samples or its trace ended, then stopped. Every drive must have traced the
// whole run: no span read ran out of time three times.
struct TraceRun
{
    QVector<TraceTask *> tasks;
    QVector<TaskManager *> managers;
    QVector<std::shared_ptr<SimTraceBuffer>> buffers;
    std::vector<std::unique_ptr<TraceCheck>> checks;

    template <class Drive>
    void add(Drive &drive)
    {
        tasks.append(drive.trace());
        managers.append(drive.manager.get());
        buffers.append(drive.buffer);
    }

    void run(const S_TraceSetting &s)
    {
        for (int d = 0; d < tasks.size(); ++d) {
            tasks[d]->slot_setTraceSetting(s);
            tasks[d]->setPeriod(s.AskInterval);
            checks.push_back(std::make_unique<TraceCheck>(tasks[d], buffers[d], s.sampleStepMs(), 16, 16,
                                                          s.samplesPerSlot()));
        }
        for (TaskManager *m : qAsConst(managers))
            QCOMPARE(m->startTask(-1, Task_ContinuousTrace), QString());
        const qint64 runSamples = qint64(runSeconds() * 1000 / s.sampleStepMs());
        auto done = [&] {
            for (int d = 0; d < tasks.size(); ++d) {
                if (checks[d]->samples < runSamples && tasks[d]->getState(-1) != 0)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(done(), runSeconds() * 4000 + 30000);
        for (int d = 0; d < tasks.size(); ++d)
            QVERIFY2(checks[d]->samples >= runSamples, qPrintable(summary(*checks[d])));
        for (TaskManager *m : qAsConst(managers))
            QCOMPARE(m->stopTask(-1, Task_ContinuousTrace), QString());
    }
};

} // namespace

class tst_TraceLapped : public QObject
{
    Q_OBJECT
private slots:
    void heavySettings_data();
    void heavySettings();
    void heldBackWithinPeriod();
    void twoDrivesOnOneMaster();
    void linkWithRoomForAFraction_data();
    void linkWithRoomForAFraction();
    void drivesBehindOneHub();
    void triggeredCaptureWrittenOver();
};

void tst_TraceLapped::heavySettings_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("sampTime");
    QTest::addColumn<int>("multiple");
    QTest::newRow("16 slots, 16-bit, 62.5 us") << 16 << 1 << 625 << 1;
    QTest::newRow("16 slots, 32-bit, 125 us") << 16 << 2 << 625 << 2;
}

void tst_TraceLapped::heavySettings()
{
    QFETCH(int, slotCount);
    QFETCH(int, dataLength);
    QFETCH(int, sampTime);
    QFETCH(int, multiple);
    TraceRig rig(1, quint16(sampTime));
    QVERIFY(rig.online());
    SimLinkModel model = SimLinkModel::fullSpeed();
    model.catchUp = true;
    rig.drive->setLinkModel(model);
    const S_TraceSetting s = heavySetting(slotCount, dataLength, quint16(sampTime), multiple, 50);
    TraceTask *task = rig.trace();
    task->slot_setTraceSetting(s);
    task->setPeriod(s.AskInterval);
    TraceCheck check(task, rig.buffer, s.sampleStepMs(), slotCount, slotCount, s.samplesPerSlot());
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    const qint64 runSamples = qint64(runSeconds() * 1000 / s.sampleStepMs());
    QTRY_VERIFY2_WITH_TIMEOUT(check.samples >= runSamples || task->getState(-1) == 0, qPrintable(summary(check)),
                              runSeconds() * 4000 + 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    verifyShown(check);
}

// The first span read of a period answered 70 ms late, the ring holding 51 ms: the drive writes
// over the rest of the period's words while the reader waits.
void tst_TraceLapped::heldBackWithinPeriod()
{
    TraceRig rig(1, 125);
    QVERIFY(rig.online());
    rig.drive->setLinkModel(SimLinkModel::fullSpeed());
    const S_TraceSetting s = tracerig::setting(2, 1, 0, 512, 125, 8);
    TraceTask *task = rig.trace();
    task->slot_setTraceSetting(s);
    task->setPeriod(20);
    TraceCheck check(task, rig.buffer, s.sampleStepMs(), 2, 2, s.samplesPerSlot());
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    QTRY_VERIFY_WITH_TIMEOUT(check.batches >= 2, 30000);
    rig.drive->setFaultFilter(tracerig::isTraceRead);
    rig.drive->setFault(SimFault::LateAnswer, 1, 70);
    QTRY_VERIFY_WITH_TIMEOUT(check.lost > 0, 30000);
    const qint64 until = check.samples + 2000;
    QTRY_VERIFY_WITH_TIMEOUT(check.samples >= until || task->getState(-1) == 0, 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    verifyShown(check);
}

void tst_TraceLapped::twoDrivesOnOneMaster()
{
    TraceRig rig(1, 625);
    QVERIFY(rig.online());
    SecondDrive second(rig, 1, 625);
    QVERIFY(rig::waitOnline(second.node->getCommuNode()));
    SimLinkModel model = SimLinkModel::fullSpeed();
    model.catchUp = true;
    rig.drive->setLinkModel(model);
    second.drive->setLinkModel(model);
    const S_TraceSetting s = heavySetting(16, 1, 625, 1, 50);
    TraceTask *tasks[] = {rig.trace(), second.trace()};
    std::unique_ptr<TraceCheck> checks[2];
    const std::shared_ptr<SimTraceBuffer> buffers[] = {rig.buffer, second.buffer};
    for (int d = 0; d < 2; ++d) {
        tasks[d]->slot_setTraceSetting(s);
        tasks[d]->setPeriod(s.AskInterval);
        checks[d].reset(new TraceCheck(tasks[d], buffers[d], s.sampleStepMs(), 16, 16, s.samplesPerSlot()));
    }
    QCOMPARE(rig.manager->startTask(-1, Task_ContinuousTrace), QString());
    QCOMPARE(second.manager->startTask(-1, Task_ContinuousTrace), QString());
    const qint64 runSamples = qint64(runSeconds() * 1000 / s.sampleStepMs());
    auto done = [&](int d) { return checks[d]->samples >= runSamples || tasks[d]->getState(-1) == 0; };
    QTRY_VERIFY_WITH_TIMEOUT(done(0) && done(1), runSeconds() * 4000 + 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_ContinuousTrace), QString());
    QCOMPARE(second.manager->stopTask(-1, Task_ContinuousTrace), QString());
    for (int d = 0; d < 2; ++d) {
        qInfo().noquote() << "drive" << d << summary(*checks[d]);
        verifyShown(*checks[d]);
    }
}

void tst_TraceLapped::linkWithRoomForAFraction_data()
{
    QTest::addColumn<int>("drives");
    QTest::addColumn<double>("bytesPerSecond");
    // 16 slots at 10 kS/s ask for 320 kB/s a drive.
    QTest::newRow("one drive, a link of 150 kB/s") << 1 << 150e3;
    QTest::newRow("two drives, links of 150 kB/s") << 2 << 150e3;
}

// The link carries only part of what the drives record: every drive keeps a share of its
// samples, each with all its slots, and shows the rest as counted fillers.
void tst_TraceLapped::linkWithRoomForAFraction()
{
    QFETCH(int, drives);
    QFETCH(double, bytesPerSecond);
    TraceRig rig(1, 125);
    QVERIFY(rig.online());
    std::vector<std::unique_ptr<SecondDrive>> more;
    for (int d = 1; d < drives; ++d) {
        more.push_back(std::make_unique<SecondDrive>(rig, d, 125));
        QVERIFY(rig::waitOnline(more.back()->node->getCommuNode()));
    }
    SimLinkModel model = SimLinkModel::rated(1000, bytesPerSecond);
    model.catchUp = true;
    TraceRun traces;
    rig.drive->setLinkModel(model);
    traces.add(rig);
    for (const auto &m : more) {
        m->drive->setLinkModel(model);
        traces.add(*m);
    }
    traces.run(heavySetting(16, 1, 125, 8, 50));
    if (QTest::currentTestFailed())
        return;
    for (int d = 0; d < drives; ++d) {
        const TraceCheck &c = *traces.checks[d];
        qInfo().noquote() << "drive" << d << summary(c);
        verifyShown(c);
        // A sample with a slot missing would count as differing: the kept ones are whole, and
        // a twentieth of them at least (a reader whose slots skip spans of their own keeps
        // less than that).
        QVERIFY2(c.samples - c.lost >= c.samples / 20, qPrintable(summary(c)));
    }
}

// Two drives behind one full-speed hub, each reading 16 slots at 10 kS/s over the link they
// share: a span's frames, from the first to the last, go while no other drive's trace frames do
// (but for a span the host held up past a waiting reader's bound), every drive keeps samples,
// and every sample shown is the drive's or a counted filler.
void tst_TraceLapped::drivesBehindOneHub()
{
    constexpr int kDrives = 2;
    TraceRig rig(1, 125, 0x4000, {2, 1});
    QVERIFY(rig.online());
    std::vector<std::unique_ptr<SecondDrive>> more;
    for (int d = 1; d < kDrives; ++d) {
        more.push_back(std::make_unique<SecondDrive>(rig, d, 125, QList<quint8>{2, quint8(d + 1)}));
        QVERIFY(rig::waitOnline(more.back()->node->getCommuNode()));
    }
    SimLinkModel model = SimLinkModel::fullSpeed();
    model.catchUp = true;
    model.shared = std::make_shared<SimSharedLink>();
    TraceRun traces;
    QVector<std::shared_ptr<SimDrive>> drives{rig.drive};
    traces.add(rig);
    for (const auto &m : more) {
        drives.append(m->drive);
        traces.add(*m);
    }
    for (const std::shared_ptr<SimDrive> &drive : qAsConst(drives))
        drive->setLinkModel(model);
    traces.run(heavySetting(16, 1, 125, 8, 50));
    if (QTest::currentTestFailed())
        return;

    // Each drive's spans: its trace reads between two reads of its write pointer, by when the
    // drive received the first and the last of them. A reader waits half a second at most for
    // its turn: spans that took a fifth of a second or more are left out.
    constexpr qint64 kHeldUpNs = 200 * 1000 * 1000;
    const auto isPointerRead = tracerig::readOf(0x206);
    QVector<QVector<qint64>> traceReads(kDrives);
    QVector<QVector<QPair<qint64, qint64>>> spans(kDrives);
    for (int d = 0; d < kDrives; ++d) {
        qint64 first = -1, last = -1;
        for (const SimRequest &r : drives[d]->frameLog()) {
            if (tracerig::isTraceRead(r)) {
                traceReads[d].append(r.atNs);
                if (first < 0)
                    first = r.atNs;
                last = r.atNs;
            } else if (isPointerRead(r) && first >= 0) {
                if (last - first < kHeldUpNs)
                    spans[d].append({first, last});
                first = last = -1;
            }
        }
    }
    for (int d = 0; d < kDrives; ++d) {
        QVERIFY(!spans[d].isEmpty());
        for (int o = 0; o < kDrives; ++o) {
            if (o == d)
                continue;
            int within = 0;
            for (const QPair<qint64, qint64> &span : qAsConst(spans[d])) {
                for (qint64 at : qAsConst(traceReads[o]))
                    within += at > span.first && at < span.second ? 1 : 0;
            }
            QVERIFY2(within == 0, qPrintable(QStringLiteral("%1 trace reads of drive %2 went within the %3 spans "
                                                            "of drive %4")
                                                 .arg(within)
                                                 .arg(o)
                                                 .arg(spans[d].size())
                                                 .arg(d)));
        }
    }
    for (int d = 0; d < kDrives; ++d) {
        const TraceCheck &c = *traces.checks[d];
        qInfo().noquote() << "drive" << d << summary(c);
        const QByteArray text = summary(c).toUtf8();
        QVERIFY2(c.overwritten == 0, text.constData());
        QVERIFY2(c.mismatches == 0, text.constData());
        QVERIFY2(c.timeErrors == 0, text.constData());
        QVERIFY2(c.fillers == c.lost, text.constData());
        QVERIFY2(c.samples > c.lost, text.constData());
    }
}

// A triggered capture of a drive that takes up writing again while it is read: the samples its
// writer passed are counted fillers, every other one is the drive's at its place in the capture.
void tst_TraceLapped::triggeredCaptureWrittenOver()
{
    TraceRig rig(1, 625);
    QVERIFY(rig.online());
    SimLinkModel model = SimLinkModel::fullSpeed();
    model.catchUp = true;
    rig.drive->setLinkModel(model);
    rig.buffer->setTriggerMode(SimTraceBuffer::TriggerNever);
    rig.buffer->writeOnWhileRead(true);
    S_TraceSetting s = tracerig::setting(16, 1, 0, 1024, 625, 1);
    s.MaxTrcBuffSize = 0x4000;
    s.PreTrigPercent = 50;
    s.TrigCondA = 0;
    s.TrigValChA = 0;
    TriggerTraceTask *task = rig.trigger();
    task->slot_setTraceSetting(s);
    TraceRecorder recorder;
    recorder.follow(task);
    QCOMPARE(rig.manager->startTask(-1, Task_TriggerTrace), QString());
    rig.buffer->fireTrigger();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.batches.isEmpty(), 30000);
    QCOMPARE(rig.manager->stopTask(-1, Task_TriggerTrace), QString());
    const S_TraceOriData b = recorder.batches.first();
    const SimTraceBuffer::Status st = rig.buffer->status();
    const int ringSamples = st.ringSamples;
    QCOMPARE(b.time.size(), ringSamples);
    const qint64 firstSample = st.triggerSample - st.preSamples;
    auto holds = [&](int k, qint64 n) {
        for (int slot = 0; slot < 16; ++slot) {
            if (b.values[slot].value(k) != double(rig.buffer->recordedValue(slot, n))
                || b.ioBits[slot].value(k) != quint8(rig.buffer->recordedIo(slot, n)))
                return false;
        }
        return true;
    };
    qint64 fillers = 0, later = 0, wrong = 0;
    for (int k = 0; k < b.time.size(); ++k) {
        if (holds(k, firstSample + k))
            continue;
        bool zero = true;
        for (int slot = 0; slot < 16; ++slot)
            zero = zero && b.values[slot].value(k) == 0.0 && b.ioBits[slot].value(k) == 0;
        if (zero) {
            ++fillers;
            continue;
        }
        bool laterPass = false;
        for (int pass = 1; pass <= 64 && !laterPass; ++pass) {
            for (int slot = 0; slot < 16 && !laterPass; ++slot)
                laterPass = b.values[slot].value(k) == double(rig.buffer->recordedValue(slot, firstSample + k + qint64(pass) * ringSamples))
                            && b.values[slot].value(k) != double(rig.buffer->recordedValue(slot, firstSample + k));
        }
        ++(laterPass ? later : wrong);
    }
    const QByteArray text = QStringLiteral("%1 samples, %2 fillers, %3 counted lost, %4 from a later pass, %5 differing")
                                .arg(b.time.size())
                                .arg(fillers)
                                .arg(b.lost)
                                .arg(later)
                                .arg(wrong)
                                .toUtf8();
    QVERIFY2(later == 0 && wrong == 0, text.constData());
    QVERIFY2(fillers == b.lost && fillers > 0, text.constData());
}

QTEST_MAIN(tst_TraceLapped)
#include "tst_tracelapped.moc"
