// The frequency-sweep task 34 in the whole application over a simulated drive whose
// table-run mode drives a resonant plant: the chirp, the configuration frames, the Bode
// result against the plant's exact response, and every failure path against the frame log.
#include "functions/compensation/sweep/SweepMath.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "tasks/core/TaskManager.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/SimTableRun.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <atomic>
#include <cmath>

namespace {

constexpr int kExcitationCode = 0x50;
constexpr int kPlantCode = 0x51;
constexpr double kT = 62.5; // µs, the simulated drive's base period
// The start's writes of axis 0 as the drive's log names them (faultsweep::frameKey).
const QString kClearFrame = QStringLiteral("W a0 2:0=0x0");
const QString kModeFrame = QStringLiteral("W a0 2:0=0x2007");
const QString kArmFrame = QStringLiteral("W a0 2:1=0x4");
const QString kGoFrame = QStringLiteral("W a0 2:1=0x2");
const QString kStartFailed = QStringLiteral("激励功能启动失败 请检查相关寄存器错误！");

S_SweepSetting setting(int n, int f0 = 10, int f1 = 8000, int amplitude = 2000, int offset = 0)
{
    S_SweepSetting s;
    s.axis = 0;
    s.ctrlMode = 2;
    s.feedbackCode = kPlantCode;
    s.posLimit = 3;
    s.injectPos = 2;
    s.sampMultiple = 1;
    s.beginFreq = quint32(f0);
    s.endFreq = quint32(f1);
    s.amplitude = qint16(amplitude);
    s.offset = qint16(offset);
    s.closeUntune = true;
    s.closeEGear = false;
    s.closePosFilter = true;
    s.dataLen = n;
    return s;
}

QVector<double> values(const QCPGraphDataContainer &c)
{
    QVector<double> out;
    for (auto it = c.constBegin(); it != c.constEnd(); ++it)
        out << it->value;
    return out;
}

// Bin k of y over bin k of x, each by a direct sum with a negative exponent (no FFT).
std::complex<double> directRatio(const QVector<double> &y, const QVector<qint16> &x, int k)
{
    const int n = x.size();
    std::complex<long double> sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        const long double a = -2 * 3.141592653589793238462643383279L * ((qint64(k) * i) % n) / n;
        const std::complex<long double> w(std::cos(a), std::sin(a));
        sx += w * static_cast<long double>(x.at(i));
        sy += w * static_cast<long double>(y.at(i));
    }
    return std::complex<double>(sy / sx);
}

} // namespace

class tst_TABCMDTask : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    TABCMDTask *task = nullptr;
    std::shared_ptr<SimTableRun> sim;
    std::atomic<qint64> virtualMs{0};

    // Runs one sweep of axis 0; the failure text, or "timeout" when none came.
    QString sweep(int *reports = nullptr)
    {
        QSignalSpy spy(task, &TABCMDTask::signal_finished);
        const QString refused = task->startRun(0);
        if (!refused.isEmpty())
            return refused;
        if (!spy.wait(20000))
            return QStringLiteral("timeout");
        QTest::qWait(20); // a second report would arrive now
        if (reports)
            *reports = spy.count();
        return spy.first().first().toString();
    }
    // Operation registers of axis `axis` written since frame `from`, in order.
    QList<std::pair<int, quint32>> opWrites(int from, int axis = 0) const
    {
        QList<std::pair<int, quint32>> out;
        for (const SimAccess &a : r.drive()->accessesSince(from))
            if (a.write && a.area == RegArea_Op && a.axis == axis && a.index < 0x10000)
                out.append({a.index, a.value});
        return out;
    }
    int framesOf(int from, const QString &key) const { return faultsweep::framesWithKey(*r.drive(), from, key); }
    void faultAt(const QStringList &keys, SimFault fault, int frames)
    {
        faultsweep::faultAtKeys(*r.drive(), keys, fault, frames);
    }
    void faultsOff()
    {
        r.drive()->setFault(SimFault::None);
        r.drive()->setFaultFilter({});
    }
    // The point of `curve` nearest to bin k of an N-point transform.
    double atBin(const QCPGraphDataContainer &curve, int k, int n) const
    {
        const S_FFTResult &x = task->record(0)->excitationFFT;
        const double f = k * x.sampleRate / n;
        double best = 1e300, v = qQNaN();
        for (auto it = curve.constBegin(); it != curve.constEnd(); ++it)
            if (std::abs(it->key - f) < best) {
                best = std::abs(it->key - f);
                v = it->value;
            }
        return best < 1e-6 * f + 1e-9 ? v : qQNaN();
    }

private slots:
    void initTestCase();
    void init();
    void chirpSamples();
    void saturation();
    void configurationFrames();
    void shorterTableLeavesZeros();
    void bode_data();
    void bode();
    void singleFrequency();
    void failures_data();
    void failures();
    void unknownStateEndsRun();
    void startWriteOutcome_data();
    void startWriteOutcome();
    void unconfirmedEndIsKept();
    void oneSweepPerDevice();
    void tableLength_data();
    void tableLength();
    void refusedTableWriteFailsSweep();
};

void tst_TABCMDTask::initTestCase()
{
    // Only the codes set up here answer; every other feedback records nothing.
    QVERIFY(r.start(2, {}, [](SimLauncher::Options &o) { o.resonanceHz = 0; }));
    QVERIFY(r.stopMonitor());
    task = qobject_cast<TABCMDTask *>(r.plugin()->getTaskManager(0)->getTask(Task_TableRun));
    QVERIFY(task);
    QCOMPARE(task->basePeriodUs(), kT);
    QVERIFY(task->traceValueNames().contains(kPlantCode));
    QCOMPARE(task->record(1)->setting.dataLen, 4096);
    sim = r.launcher->tableRuns().value(0);
    QVERIFY(sim);
    sim->setExcitationCode(kExcitationCode);
    // Pauses pass in virtual time; the drive plays its table a hundred times faster.
    TABCMDTask::Clock clock;
    clock.sleep = [this](int ms) {
        virtualMs += ms;
        QThread::msleep(ulong(ms / 100));
    };
    clock.nowMs = [this] { return virtualMs.load(); };
    task->setClock(clock);
    sim->setTimeScale(100);
}

void tst_TABCMDTask::init()
{
    sim->setPlant(kPlantCode, SimTableRun::Plant());
    sim->forceState(-1);
    sim->setStuck(false);
    sim->failTraceIndex(-1);
    sim->failStartWrite(false);
}

void tst_TABCMDTask::chirpSamples()
{
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    const QCPGraphDataContainer &c = *task->record(0)->excitation;
    QCOMPARE(c.size(), 2048);
    QCOMPARE(values(c).mid(0, 3), (QVector<double>{0, 9, 21}));
    QCOMPARE((c.constEnd() - 1)->key, 127.9375);
    // The drive holds the same words.
    for (int k = 0; k < 2048; k += 97)
        QCOMPARE(qint16(quint16(r.drive()->value(0, RegArea_Op, 0x10000 + k))), qint16(values(c).at(k)));
}

void tst_TABCMDTask::saturation()
{
    const QVector<qint16> words = SweepMath::chirp(2048, kT, 1, 10, 8000, 32767, 1000);
    int clipped = 0;
    for (int k = 0; k < words.size(); ++k) {
        const double t = k * kT * 1e-6;
        const double f = 10 + k * (8000.0 - 10) / 2048 * 0.5;
        const double v = std::trunc(32767 * std::sin(6.283185307 * f * t) + 1000);
        // Above the top the word stays at the top instead of wrapping to a negative one.
        QCOMPARE(int(words.at(k)), int(qBound(-32768.0, v, 32767.0)));
        clipped += v > 32767 ? 1 : 0;
    }
    QVERIFY(clipped > 10);
    QCOMPARE(SweepMath::chirp(0, kT, 1, 10, 8000, 100, 0).size(), 0);
}

void tst_TABCMDTask::configurationFrames()
{
    S_SweepSetting s = setting(1000);
    s.axis = 1;
    s.sampMultiple = 2;
    const int from = r.drive()->frameCount();
    QCOMPARE(task->setSweepConfig(s), QString());
    // The configuration is written only; a read of the link's own may land between its frames.
    QList<SimRequest> log;
    for (const SimRequest &f : r.drive()->frameLog().mid(from))
        if (!f.values.isEmpty())
            log.append(f);
    // One listed write, four channel tables, the table's 16 blocks (1000 samples, then zeros).
    QCOMPARE(log.size(), 1 + 4 + 16);
    QList<SimAccess> written;
    for (const SimAccess &a : r.drive()->accessesSince(from))
        if (a.write)
            written.append(a);
    QList<std::pair<int, quint32>> listed;
    for (const SimAccess &a : written.mid(0, 8))
        listed.append({a.index, a.value});
    const QList<std::pair<int, quint32>> expected = {{0x300, 2}, {0x301, 3}, {0x303, 0x502}, {8, 0xFFFF},
                                                    {0x100, 3},   {0x101, 3}, {0x103, 2},     {0x10A, 1000}};
    QCOMPARE(listed, expected);
    for (const SimAccess &a : written.mid(0, 8))
        QCOMPARE(a.axis, 1);
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(r.drive()->value(0, RegArea_Op, 0x120 + i), 1u);
        QCOMPARE(r.drive()->value(0, RegArea_Op, 0x130 + i), i == 1 ? quint32(kPlantCode) : i == 2 ? 1u : 0u);
        QCOMPARE(r.drive()->value(0, RegArea_Op, 0x140 + i), 0u);
        QCOMPARE(r.drive()->value(0, RegArea_Op, 0x150 + i), 0u);
    }
    // The whole table in 16 blocks, each word once: the excitation, then zeros.
    for (int j = 0; j < 16; ++j) {
        const SimRequest &block = log.at(5 + j);
        QCOMPARE(block.count, 256);
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        QVERIFY(DecodeVirtualAddr(block.busAddrs.first(), axis, area, index));
        QCOMPARE(int(axis), 1);
        QCOMPARE(index, 0x10000 + 256 * j);
    }
    for (int k = 1000; k < 4096; k += 37)
        QCOMPARE(r.drive()->value(1, RegArea_Op, 0x10000 + k), 0u);
    // Keys follow g: sample k at k * T * g.
    QCOMPARE((task->record(1)->excitation->constEnd() - 1)->key, 999 * kT * 0.001 * 2);
}

void tst_TABCMDTask::shorterTableLeavesZeros()
{
    QCOMPARE(task->setSweepConfig(setting(4096)), QString());
    QVERIFY(r.drive()->value(0, RegArea_Op, 0x10000 + 4000) != 0);
    QCOMPARE(task->setSweepConfig(setting(1024)), QString());
    for (int k = 1024; k < 4096; k += 61)
        QCOMPARE(r.drive()->value(0, RegArea_Op, 0x10000 + k), 0u);
    QVERIFY(r.drive()->value(0, RegArea_Op, 0x10000 + 1000) != 0);
}

void tst_TABCMDTask::bode_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("plant");
    QTest::addColumn<bool>("steady");
    QTest::addColumn<int>("delay");
    QTest::addColumn<double>("dbTolerance");
    QTest::addColumn<double>("degTolerance");
    // From rest, the record's own spectrum ratio lies off the plant's transfer function by at
    // least this much somewhere from 20 Hz to 2 kHz (the start transient); 0 for other rows.
    QTest::addColumn<double>("transientDb");
    QTest::newRow("excitation 2048") << 2048 << false << true << 0 << 1e-9 << 1e-9 << 0.0;
    QTest::newRow("excitation 4096") << 4096 << false << true << 0 << 1e-9 << 1e-9 << 0.0;
    QTest::newRow("plant steady 2048") << 2048 << true << true << 0 << 0.05 << 0.5 << 0.0;
    QTest::newRow("plant steady 4096") << 4096 << true << true << 0 << 0.05 << 0.5 << 0.0;
    QTest::newRow("plant delayed 2048") << 2048 << true << true << 3 << 0.05 << 0.5 << 0.0;
    QTest::newRow("plant from rest 1024") << 1024 << true << false << 0 << 0.1 << 1.0 << 0.2;
    QTest::newRow("plant from rest 2048") << 2048 << true << false << 0 << 0.1 << 1.0 << 0.1;
    QTest::newRow("plant from rest 4096") << 4096 << true << false << 0 << 0.1 << 1.0 << 0.1;
    // Lengths that are no power of two are analysed as recorded.
    for (int n : {1024, 1025, 1500, 2047, 2500, 3000, 3333, 4095}) {
        QTest::addRow("excitation %d", n) << n << false << true << 0 << 1e-9 << 1e-9 << 0.0;
        QTest::addRow("plant steady %d", n) << n << true << true << 0 << 0.1 << 1.0 << 0.0;
    }
    QTest::newRow("plant delayed 3000") << 3000 << true << true << 3 << 0.1 << 1.0 << 0.0;
    QTest::newRow("plant from rest 3000") << 3000 << true << false << 0 << 0.1 << 1.0 << 0.05;
}

void tst_TABCMDTask::bode()
{
    QFETCH(int, n);
    QFETCH(bool, plant);
    QFETCH(bool, steady);
    QFETCH(int, delay);
    QFETCH(double, dbTolerance);
    QFETCH(double, degTolerance);
    QFETCH(double, transientDb);
    SimTableRun::Plant p;
    p.steadyState = steady;
    p.delaySamples = delay;
    sim->setPlant(kPlantCode, p);
    S_SweepSetting s = setting(n);
    s.feedbackCode = quint32(plant ? kPlantCode : kExcitationCode);
    QCOMPARE(task->setSweepConfig(s), QString());
    const int from = r.drive()->frameCount();
    int reports = 0;
    QCOMPARE(sweep(&reports), QString());
    QCOMPARE(reports, 1);
    // Start-up and the reset at the end, in that order.
    const QList<std::pair<int, quint32>> w = opWrites(from);
    QCOMPARE(w.mid(0, 4), (QList<std::pair<int, quint32>>{{0, 0}, {0, 0x2007}, {1, 4}, {1, 2}}));
    QCOMPARE(w.mid(w.size() - 2), (QList<std::pair<int, quint32>>{{1, 0}, {0, 0}}));

    S_SweepAxisRecord *rec = task->record(0);
    QMutexLocker lock(&rec->lock);
    QCOMPARE(rec->feedback->size(), n);
    QVERIFY(rec->gain->size() > 100);
    const double ts = kT * 1e-6;
    const double fs = rec->excitationFFT.sampleRate;
    QVERIFY(std::abs(fs - 1 / ts) < 1e-6 * fs); // bin k lies at k / (N T)
    // What an exact analysis of this record gives. In steady state that is the plant's transfer
    // function. A record from rest also holds the plant's start transient, so there it is the
    // ratio of the spectra of the plant's unrounded answer and the table; what the task then
    // adds is only the rounding of the recorded words.
    const QVector<qint16> table = sim->status().table;
    QCOMPARE(table.size(), n);
    const QVector<double> exact = SimTableRun::exactAnswer(p, table, ts);
    auto reference = [&](double f) -> std::complex<double> {
        if (!plant)
            return 1;
        if (steady)
            return SimTableRun::response(p, f, ts);
        return directRatio(exact, table, int(std::lround(f * n * ts)));
    };
    for (double target : {100.0, 300.0, 500.0, 700.0, 1000.0}) {
        const int k = int(std::lround(target * n * ts));
        const double fk = k / (n * ts);
        const std::complex<double> h = reference(fk);
        const double gain = atBin(*rec->gain, k, n);
        const double phase = atBin(*rec->phase, k, n);
        const double expGain = 20 * std::log10(std::abs(h));
        const double expPhase = std::arg(h) * 180 / M_PI;
        const QString where = QString("%1 Hz: %2 dB / %3 deg, expected %4 / %5")
                                  .arg(fk).arg(gain).arg(phase).arg(expGain).arg(expPhase);
        QVERIFY2(std::abs(gain - expGain) <= dbTolerance, qPrintable(where));
        QVERIFY2(std::abs(std::remainder(phase - expPhase, 360.0)) <= degTolerance, qPrintable(where));
        if (plant && delay > 0) {
            // The delay alone accounts for -360 f d T.
            const std::complex<double> undelayed = SimTableRun::response({p.resonanceHz, p.damping, 0, true}, fk, ts);
            const double shift = std::remainder(expPhase - std::arg(undelayed) * 180 / M_PI, 360.0);
            QVERIFY(std::abs(std::remainder(shift + 360 * fk * delay * ts, 360.0)) < 1e-6);
        }
    }
    // Every plotted point from 20 Hz to 2 kHz, where the plant's answer stands well above the
    // rounding of its 16-bit words: within 0.1 dB / 1 degree of the reference.
    double worstDb = 0, worstDeg = 0, worstDbAt = 0, worstDegAt = 0, transient = 0;
    int checked = 0;
    for (auto g = rec->gain->constBegin(), ph = rec->phase->constBegin(); g != rec->gain->constEnd(); ++g, ++ph) {
        if (g->key < 20 || g->key > 2000)
            continue;
        QCOMPARE(ph->key, g->key);
        const std::complex<double> h = reference(g->key);
        if (plant)
            transient = std::max(transient, std::abs(20 * std::log10(std::abs(h) / std::abs(SimTableRun::response(p, g->key, ts)))));
        const double db = std::abs(g->value - 20 * std::log10(std::abs(h)));
        const double deg = std::abs(std::remainder(ph->value - std::arg(h) * 180 / M_PI, 360.0));
        if (db > worstDb) {
            worstDb = db;
            worstDbAt = g->key;
        }
        if (deg > worstDeg) {
            worstDeg = deg;
            worstDegAt = g->key;
        }
        ++checked;
    }
    QVERIFY(checked >= int(1980 * n * ts) - 1);
    qInfo("N %d: worst %.4f dB (at %.0f Hz) / %.4f deg (at %.0f Hz) over %d points, 20 Hz to 2 kHz; "
          "record off the transfer function by %.4f dB",
          n, worstDb, worstDbAt, worstDeg, worstDegAt, checked, transient);
    if (steady)
        QVERIFY(transient < 1e-9);
    else
        QVERIFY2(transient >= transientDb, qPrintable(QString::number(transient)));
    const double bandDb = plant ? std::max(dbTolerance, 0.1) : dbTolerance;
    const double bandDeg = plant ? std::max(degTolerance, 1.0) : degTolerance;
    QVERIFY2(worstDb <= bandDb && worstDeg <= bandDeg,
             qPrintable(QString("%1 dB / %2 deg").arg(worstDb).arg(worstDeg)));
    if (plant) {
        auto peak = std::max_element(rec->gain->constBegin(), rec->gain->constEnd(),
                                     [](const QCPGraphData &a, const QCPGraphData &b) { return a.value < b.value; });
        QVERIFY2(std::abs(peak->key - 494.97) <= fs / n * 1.01, qPrintable(QString::number(peak->key)));
    }
}

void tst_TABCMDTask::singleFrequency()
{
    QCOMPARE(task->setSweepConfig(setting(2048, 500, 500)), QString());
    QCOMPARE(sweep(), QString());
    S_SweepAxisRecord *rec = task->record(0);
    QMutexLocker lock(&rec->lock);
    const double ts = kT * 1e-6;
    const std::complex<double> h = SimTableRun::response(SimTableRun::Plant(), 500.0, ts);
    const double gain = atBin(*rec->gain, 64, 2048);
    QVERIFY2(std::abs(gain - 20 * std::log10(std::abs(h))) < 0.05, qPrintable(QString::number(gain)));
    QVERIFY(std::abs(std::remainder(atBin(*rec->phase, 64, 2048) - std::arg(h) * 180 / M_PI, 360.0)) < 0.5);
}

void tst_TABCMDTask::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("start write") << "start" << 0 << "激励功能启动失败 请检查相关寄存器错误！";
    QTest::newRow("stuck") << "stuck" << 0 << "执行等待超时！";
    QTest::newRow("state 100") << "state" << 100 << "旋转量/移动量限制检测";
    QTest::newRow("state 101") << "state" << 101 << "扭矩限制检测";
    QTest::newRow("state 102") << "state" << 102 << "伺服断电";
    QTest::newRow("state 103") << "state" << 103 << "超行程";
    QTest::newRow("state 104") << "state" << 104 << "主电路电源OFF";
    QTest::newRow("state 105") << "state" << 105 << "发生警报";
    QTest::newRow("state 106") << "state" << 106 << "HWBB状态";
    QTest::newRow("state 0 forever") << "state" << 0 << "执行等待超时！";
    QTest::newRow("trace block") << "trace" << 2048 + 600 << "采样结果错误！";
    QTest::newRow("every trace block") << "nobuffer" << 0 << "采样结果错误！";
    // A feedback the axis never moved: no response, not a flat success.
    QTest::newRow("nothing recorded") << "silent" << 0 << "采样失败！";
}

void tst_TABCMDTask::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, value);
    QFETCH(QString, text);
    S_SweepSetting s = setting(2048);
    if (fault == "silent")
        s.feedbackCode = kPlantCode + 1;
    QCOMPARE(task->setSweepConfig(s), QString());
    if (fault == "start")
        sim->failStartWrite(true);
    else if (fault == "stuck")
        sim->setStuck(true);
    else if (fault == "state")
        sim->forceState(value);
    else if (fault == "trace")
        sim->failTraceIndex(value);
    const int from = r.drive()->frameCount();
    const qint64 before = virtualMs.load();
    if (fault == "nobuffer")
        r.drive()->setAxisException(0, RegArea_Trace, 2048, 2); // every block at axis 0 from index N
    QString result;
    if (fault == "nobuffer") {
        // Every read of the trace area refused.
        r.drive()->setFault(SimFault::Exception, -1, 0, 2);
        r.drive()->setFaultFilter([](const SimRequest &q) {
            quint8 a = 0;
            uint area = 0;
            int i = 0;
            return q.subFunction == 1 && !q.busAddrs.isEmpty() && DecodeVirtualAddr(q.busAddrs.first(), a, area, i)
                   && area == RegArea_Trace;
        });
    }
    result = sweep();
    if (fault == "nobuffer") {
        r.drive()->setFault(SimFault::None);
        r.drive()->setFaultFilter({});
        r.drive()->setAxisException(0, RegArea_Trace, 2048, 0);
    }
    QCOMPARE(result, text);
    // Every exit after the mode switch resets the axis: command 0, then mode 0, last.
    const QList<std::pair<int, quint32>> w = opWrites(from);
    QVERIFY(w.size() >= 4);
    QCOMPARE(w.mid(w.size() - 2), (QList<std::pair<int, quint32>>{{1, 0}, {0, 0}}));
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0u);
    if (text == "执行等待超时！") {
        // Not before the wait limit: 5000 ms plus the table's own N * g * T.
        QVERIFY(virtualMs.load() - before > 5000 + 128);
    }
    // A failed trace block shortens the feedback curve.
    if (fault == "trace")
        QCOMPARE(task->record(0)->feedback->size(), 2048 - 500);
    if (fault == "silent") {
        QCOMPARE(task->record(0)->feedback->size(), 2048);
        for (const QCPGraphData &p : *task->record(0)->feedback)
            QCOMPARE(p.value, 0.0);
    }
}

void tst_TABCMDTask::unknownStateEndsRun()
{
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    sim->forceState(7);
    QCOMPARE(sweep(), QString("未知状态：7"));
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0u);
}

void tst_TABCMDTask::startWriteOutcome_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("frames");
    // Whether the drive took the write (the sweep then goes on), and whether it began a run.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("began");
    const int requestLost = int(SimFault::RequestLost);
    const int answerLost = int(SimFault::NoAnswer);
    const int refused = int(SimFault::Exception);
    // The axis is idle before the start: a lost clearing write leaves what it asked for.
    QTest::newRow("clear request lost") << QStringList{kClearFrame} << requestLost << 1 << true << true;
    for (const QString &frame : {kModeFrame, kArmFrame, kGoFrame})
        QTest::newRow(qPrintable(frame + QStringLiteral(" request lost"))) << QStringList{frame} << requestLost << 1
                                                                           << false << false;
    for (const QString &frame : {kClearFrame, kModeFrame, kArmFrame, kGoFrame}) {
        QTest::newRow(qPrintable(frame + QStringLiteral(" answer lost"))) << QStringList{frame} << answerLost << 1
                                                                          << true << true;
        QTest::newRow(qPrintable(frame + QStringLiteral(" refused"))) << QStringList{frame} << refused << 1 << false
                                                                      << false;
    }
    // The read-back unanswered too: not known whether the drive runs the sweep, so it is ended
    // and told as failed.
    QTest::newRow("go and its read-back answer lost") << QStringList{kGoFrame, QStringLiteral("R a0 2:1")} << answerLost
                                                      << 2 << false << true;
}

// A start write without the drive's answer is read back: the sweep goes on where the drive took
// it; where not, where the drive refused it or where the read-back went unanswered too, the
// start fails at once and its end sequence leaves the mode. The write itself is never sent
// again, and the drive ends idle, shown idle, either way.
void tst_TABCMDTask::startWriteOutcome()
{
    QFETCH(QStringList, keys);
    QFETCH(int, fault);
    QFETCH(int, frames);
    QFETCH(bool, taken);
    QFETCH(bool, began);
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0u);
    QCOMPARE(r.drive()->value(0, RegArea_Op, 1), 0u);
    const int from = r.drive()->frameCount();
    const int runs = sim->status().runs;
    faultAt(keys, SimFault(fault), frames);
    const QString result = sweep();
    faultsOff();
    // The faulted write went once; a clearing write meets its like again only in the end.
    QCOMPARE(framesOf(from, keys.first()), keys.first() == kClearFrame ? 2 : 1);
    QCOMPARE(result, taken ? QString() : kStartFailed);
    QCOMPARE(sim->status().runs - runs, began ? 1 : 0);
    if (taken)
        QVERIFY(!task->record(0)->gain->isEmpty());
    const QList<std::pair<int, quint32>> w = opWrites(from);
    QCOMPARE(w.mid(w.size() - 2), (QList<std::pair<int, quint32>>{{1, 0}, {0, 0}}));
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0u);
    QCOMPARE(r.drive()->value(0, RegArea_Op, 1), 0u);
    // Idle only once the drive confirmed the end: nothing left for a stop, nothing named.
    QVERIFY(!task->isBusy());
    QCOMPARE(task->ownRunAxes(), QList<int>());
    QVERIFY(!r.plugin()->getTaskManager(0)->hasRunningTask());
}

// A start the drive did not take, and its end never confirmed: the run names the axis, the task
// keeps it for the next stop (the close question lists it), and that stop ends it.
void tst_TABCMDTask::unconfirmedEndIsKept()
{
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    TaskManager *manager = r.plugin()->getTaskManager(0);
    faultAt({kGoFrame, QStringLiteral("W a0 2:1=0x0"), kClearFrame}, SimFault::RequestLost, -1);
    const QString result = sweep();
    faultsOff();
    // Armed, never started: the drive holds the mode and command 4.
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0x2007u);
    QCOMPARE(r.drive()->value(0, RegArea_Op, 1), 4u);
    QCOMPARE(result, kStartFailed + QStringLiteral("\n轴 0 - 表执行: 结束指令未得到驱动器应答"));
    QCOMPARE(task->heldAxes(), QList<int>{0});
    QStringList running;
    QVERIFY(manager->hasRunningTask(&running));
    QCOMPARE(running, QStringList{QStringLiteral("轴 0 - 表执行")});
    // The next stop: the end sequence on the pool, confirmed by the drive.
    const int from = r.drive()->frameCount();
    task->requestOwnRunStop(false);
    QVERIFY(task->waitOwnRun(QDeadlineTimer(60000)));
    QCOMPARE(opWrites(from), (QList<std::pair<int, quint32>>{{1, 0}, {0, 0}}));
    QCOMPARE(r.drive()->value(0, RegArea_Op, 0), 0u);
    QCOMPARE(task->ownRunAxes(), QList<int>());
    QVERIFY(!manager->hasRunningTask());
    // A sweep after it runs as usual.
    QCOMPARE(sweep(), QString());
}

void tst_TABCMDTask::oneSweepPerDevice()
{
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    sim->setStuck(true); // keeps the first sweep going for a while
    QSignalSpy spy(task, &TABCMDTask::signal_finished);
    QCOMPARE(task->startRun(0), QString());
    QVERIFY(task->isBusy());
    QCOMPARE(task->startRun(0), QString("任务正在执行！"));
    QCOMPARE(task->startRun(1), QString("任务正在执行！"));
    const int from = r.drive()->frameCount();
    S_SweepSetting other = setting(1024);
    other.axis = 1;
    QCOMPARE(task->setSweepConfig(other), QString("任务正在执行！"));
    QVERIFY(spy.wait(20000));
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!task->isBusy());
    // The refused configuration wrote nothing on axis 1.
    for (const SimAccess &a : r.drive()->accessesSince(from))
        QVERIFY(a.axis != 1);
    sim->setStuck(false);
    QCOMPARE(sweep(), QString());
}

void tst_TABCMDTask::tableLength_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("4096, the whole table") << 4096 << true;
    QTest::newRow("4097") << 4097 << false;
    QTest::newRow("5000") << 5000 << false;
    QTest::newRow("8191") << 8191 << false;
}

void tst_TABCMDTask::tableLength()
{
    QFETCH(int, n);
    QFETCH(bool, accepted);
    QCOMPARE(task->setSweepConfig(setting(1024)), QString());
    const int before = task->record(0)->excitation->size();
    const int from = r.drive()->frameCount();
    const QString result = task->setSweepConfig(setting(n));
    int highest = -1;
    for (const SimAccess &a : r.drive()->accessesSince(from))
        if (a.write && a.area == RegArea_Op)
            highest = qMax(highest, a.index);
    if (accepted) {
        QCOMPARE(result, QString());
        QCOMPARE(highest, 0x10FFF);
        QCOMPARE(sweep(), QString());
        return;
    }
    // Refused before anything reaches the drive; the axis keeps its last configuration.
    QCOMPARE(result, QString("采样点数 %1 超出激励表长度 4096！").arg(n));
    QCOMPARE(highest, -1);
    QCOMPARE(task->record(0)->setting.dataLen, 1024);
    QCOMPARE(task->record(0)->excitation->size(), before);
    QCOMPARE(sweep(), QString());
}

void tst_TABCMDTask::refusedTableWriteFailsSweep()
{
    // One block of the excitation table refused by the drive.
    r.drive()->setAxisException(0, RegArea_Op, 0x10000 + 300, 2);
    const QString refused = task->setSweepConfig(setting(2048));
    r.drive()->setAxisException(0, RegArea_Op, 0x10000 + 300, 0);
    QCOMPARE(refused, QString("激励功能启动失败 请检查相关寄存器错误！"));
    // The sweep fails without starting the axis.
    const int from = r.drive()->frameCount();
    const int runs = sim->status().runs;
    QCOMPARE(sweep(), QString("激励功能启动失败 请检查相关寄存器错误！"));
    QCOMPARE(opWrites(from), (QList<std::pair<int, quint32>>{}));
    QCOMPARE(sim->status().runs, runs);
    // A configuration the drive takes whole clears the failure.
    QCOMPARE(task->setSweepConfig(setting(2048)), QString());
    QCOMPARE(sweep(), QString());
}

QTEST_MAIN(tst_TABCMDTask)
#include "tst_TABCMDTask.moc"
