// The oscilloscope's calculation thread: scaling, offsets, IO stacking, the newest-first
// spectrum input, failure paths and the lock that refuses a second start.
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/FftCalc.h"
#include "tests/support/LogCapture.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

S_OscValueChannel valueChannel(double xOff = 0, double yOff = 0, double scale = 1)
{
    S_OscValueChannel ch;
    ch.xOffset = xOff;
    ch.yOffset = yOff;
    ch.scale = scale;
    return ch;
}

constexpr int kRingCapacity = 200001;

SampleRing *ringOf(S_OscCalcInput &in, int span)
{
    if (!in.receive)
        in.receive.reset(new S_OscReceive(kRingCapacity));
    return span < S_OscCalcInput::IoBase ? in.receive->valueRings.at(span)
                                         : in.receive->ioRings.at(span - S_OscCalcInput::IoBase);
}

// The points as all that a run reads of ring `span` (0-15 value, 16-31 IO) of the device.
void put(OscCalculationThread &calc, int device, int span, const QVector<S_RingPoint> &points)
{
    S_OscCalcInput &in = calc.inputs()[device];
    SampleRing *ring = ringOf(in, span);
    ring->reset();
    // One locked push for the whole block: millions of single locked pushes crawl under TSan.
    std::vector<double> keys, values;
    keys.reserve(size_t(points.size()));
    values.reserve(size_t(points.size()));
    for (const S_RingPoint &p : points) {
        keys.push_back(p.key);
        values.push_back(p.value);
    }
    ring->push(keys.data(), values.data(), points.size());
    in.spans[size_t(span)] = S_RingSpan{ring->oldestSerial(), ring->count()};
}

QVector<S_RingPoint> ramp(int n, double t0, double step, double v0, double dv)
{
    QVector<S_RingPoint> out;
    for (int i = 0; i < n; ++i)
        out.append({t0 + i * step, v0 + i * dv});
    return out;
}

bool runOnce(OscCalculationThread &calc)
{
    if (!calc.startCalc())
        return false;
    return calc.wait(10000);
}

} // namespace

class tst_OscCalcThread : public QObject
{
    Q_OBJECT
private slots:
    void divisor_data();
    void divisor();
    void factor_data();
    void factor();
    void timeCurveScaledAndOffset();
    void ioCurvesStacked();
    void largeRunFillsEveryCurve();
    void curvesFollowChangingLengths_data();
    void curvesFollowChangingLengths();
    void spectrumOfToneNewestFirst();
    void shortCurveRepeatsOldestPoint();
    void onePointCurve();
    void freqOffClearsSpectra();
    void badWindows_data();
    void badWindows();
    void secondDeviceGetsCurves();
    void deviceWithoutInputStaysEmpty();
    void secondStartWhileRunningRefused();
    void runReadsRingsTheOwnerFills_data();
    void runReadsRingsTheOwnerFills();
};

void tst_OscCalcThread::divisor_data()
{
    QTest::addColumn<int>("merge");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("divisor");
    QTest::newRow("merge 16-bit") << 0 << 1 << 16384.0;
    QTest::newRow("merge 32-bit") << 0 << 2 << 16777216.0;
    QTest::newRow("merge other") << 0 << 3 << 65535.0;
    QTest::newRow("no merge 16-bit") << 1 << 1 << 32768.0;
    QTest::newRow("no merge 32-bit") << 1 << 2 << 16777216.0;
    QTest::newRow("no merge other") << 1 << 0 << 65535.0;
    QTest::newRow("unknown format") << 2 << 1 << 65535.0;
    QTest::newRow("negative format") << -1 << 2 << 65535.0;
}

void tst_OscCalcThread::divisor()
{
    QFETCH(int, merge);
    QFETCH(int, length);
    QFETCH(double, divisor);
    S_TraceSetting s;
    s.UploadFormat = merge;
    s.DataLength = length;
    QCOMPARE(oscFullScaleDivisor(s), divisor);
}

void tst_OscCalcThread::factor_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("maxSpeed");
    QTest::addColumn<int>("maxTorque");
    QTest::addColumn<int>("merge");
    QTest::addColumn<double>("factor");
    QTest::newRow("speed full scale") << 0xE701 << 16384 << 300 << 0 << 1.0;
    QTest::newRow("speed no merge") << 0xE701 << 6000 << 300 << 1 << 6000.0 / 32768;
    QTest::newRow("torque") << 0xE702 << 6000 << 300 << 0 << 300.0 / 16384;
    QTest::newRow("speed read unsigned") << 0xE701 << -1 << 0 << 0 << 65535.0 / 16384;
    QTest::newRow("plain") << 0 << 6000 << 300 << 0 << 1.0;
    QTest::newRow("other code") << 0xE703 << 6000 << 300 << 0 << 1.0;
}

void tst_OscCalcThread::factor()
{
    QFETCH(int, base);
    QFETCH(int, maxSpeed);
    QFETCH(int, maxTorque);
    QFETCH(int, merge);
    QFETCH(double, factor);
    S_OscValueChannel ch;
    ch.BaseValue = base;
    ch.maxSpeed = qint16(maxSpeed);
    ch.maxTorque = qint16(maxTorque);
    S_TraceSetting s;
    s.UploadFormat = merge;
    QCOMPARE(oscChannelFactor(ch, s), factor);
}

void tst_OscCalcThread::timeCurveScaledAndOffset()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(0x10, valueChannel(2.5, 10, 2));
    S_OscValueChannel torque = valueChannel(0, -1, 1);
    torque.BaseValue = 0xE702;
    torque.maxTorque = 8192; // half of the 16-bit merge full scale
    set.valueChannels.insert(0x20, torque);
    calc.setOscSetting(S_OscSetting(), {{0, set}});
    put(calc, 0, 0, ramp(5, 100.0, 0.5, 1.0, 1.0));
    put(calc, 0, 1, ramp(3, 7.0, 1.0, 4.0, 2.0));
    QVERIFY(runOnce(calc));

    const QCPGraphDataContainer &a = calc.results()[0].time[0];
    QCOMPARE(a.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE((a.constBegin() + i)->key, 2.5 + i * 0.5);
        QCOMPARE((a.constBegin() + i)->value, 2.0 * (1.0 + i) + 10);
    }
    const QCPGraphDataContainer &b = calc.results()[0].time[1];
    QCOMPARE(b.size(), 3);
    QCOMPARE((b.constBegin() + 2)->key, 2.0);
    QCOMPARE((b.constBegin() + 2)->value, 0.5 * 8.0 - 1);
    QVERIFY(calc.results()[0].fft[0].isEmpty()); // freqOn 0 by default
}

void tst_OscCalcThread::ioCurvesStacked()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    for (quint32 key : {0x101u, 0x201u, 0x301u}) {
        S_OscIOChannel io;
        io.yOffset = key == 0x301u ? 0.25 : 0.0;
        io.xOffset = 1.0;
        set.ioChannels.insert(key, io);
    }
    calc.setOscSetting(S_OscSetting(), {{0, set}});
    for (int i = 0; i < 3; ++i)
        put(calc, 0, 16 + i, {{10, 1.0}, {11, 1.0}, {12, 0.0}});
    QVERIFY(runOnce(calc));
    const double expected[3] = {1, 3, 5.25};
    for (int i = 0; i < 3; ++i) {
        const QCPGraphDataContainer &c = calc.results()[0].io[i];
        QCOMPARE(c.size(), 3);
        QCOMPARE(c.constBegin()->key, 1.0);
        QCOMPARE(c.constBegin()->value, expected[i]);
        QCOMPARE((c.constBegin() + 2)->value, expected[i] - 1);
    }
}

// Enough points for the fills to run side by side: every curve gets its own scale and offsets,
// and a result the plot still holds keeps its points through the next two runs.
void tst_OscCalcThread::largeRunFillsEveryCurve()
{
    constexpr int kCurves = 8;
    constexpr int kPoints = 200000;
    OscCalculationThread calc;
    S_OscDeviceSet set;
    for (int c = 0; c < kCurves; ++c) {
        set.valueChannels.insert(quint32(c + 1) << 16, valueChannel(c, 100.0 * c, 1.0 + c));
        S_OscIOChannel io;
        io.xOffset = 0.5 * c;
        set.ioChannels.insert((quint32(c + 1) << 16) | 1, io);
    }
    S_OscSetting setting;
    setting.freqOn = 1;
    setting.fftWindow = 1024;
    calc.setOscSetting(setting, {{0, set}});
    QVector<QCPGraphDataContainer> held;
    for (int run = 0; run < 3; ++run) {
        for (int c = 0; c < kCurves; ++c) {
            put(calc, 0, c, ramp(kPoints, 1000.0 + run, 0.1, run + c, 0.5));
            put(calc, 0, 16 + c, ramp(kPoints, 50.0, 0.1, 0, 0));
        }
        QVERIFY(runOnce(calc));
        for (int c = 0; c < kCurves; ++c) {
            const QCPGraphDataContainer &time = calc.results()[0].time[c];
            QCOMPARE(time.size(), kPoints);
            for (int i : {0, kPoints / 2, kPoints - 1}) {
                const QCPGraphData &p = *(time.constBegin() + i);
                QCOMPARE(p.key, (1000.0 + run + i * 0.1) - (1000.0 + run) + c);
                QCOMPARE(p.value, (1.0 + c) * (run + c + i * 0.5) + 100.0 * c);
            }
            const QCPGraphDataContainer &io = calc.results()[0].io[c];
            QCOMPARE(io.size(), kPoints);
            QCOMPARE((io.constBegin() + kPoints - 1)->key, (50.0 + (kPoints - 1) * 0.1) - 50.0 + 0.5 * c);
            QCOMPARE((io.constBegin() + kPoints - 1)->value, 2.0 * c);
            QVERIFY(!calc.results()[0].fft[c].isEmpty());
        }
        if (run == 0)
            held = QVector<QCPGraphDataContainer>(calc.results()[0].time.begin(), calc.results()[0].time.end());
    }
    // The first run's curves, shared with "the plot" all along, are still the first run's.
    for (int c = 0; c < kCurves; ++c) {
        QCOMPARE(held[c].size(), kPoints);
        QCOMPARE((held[c].constBegin() + 1)->value, (1.0 + c) * (c + 0.5) + 100.0 * c);
    }
}

void tst_OscCalcThread::curvesFollowChangingLengths_data()
{
    QTest::addColumn<QList<int>>("lengths");
    // Runs use two point buffers in turn: every other run refills the same buffer, longer,
    // shorter or within what it held before.
    QTest::newRow("growing") << QList<int>{1000, 3000, 5000, 7000, 9000};
    QTest::newRow("shrinking") << QList<int>{9000, 7000, 5000, 3000, 1000};
    QTest::newRow("regrowing within a buffer") << QList<int>{6000, 6000, 2000, 2000, 5000, 5000, 6000, 1};
    QTest::newRow("empty between") << QList<int>{4000, 0, 0, 4000, 3999, 4001};
    // Rings hand their points over in blocks: the refill crosses block ends.
    QTest::newRow("over several blocks")
        << QList<int>{3 * SampleRing::ReadBlock + 7, 10, SampleRing::ReadBlock + 5, 10, 3 * SampleRing::ReadBlock};
}

// Each run's curves hold exactly its points, however long the run before in the same buffer
// was; the curves of the run before, still shared with "the plot", keep their points.
void tst_OscCalcThread::curvesFollowChangingLengths()
{
    QFETCH(QList<int>, lengths);
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(quint32(1) << 16, valueChannel(2.0, 10.0, 3.0));
    S_OscIOChannel io;
    io.xOffset = 0.25;
    set.ioChannels.insert((quint32(1) << 16) | 1, io);
    calc.setOscSetting(S_OscSetting(), {{0, set}});
    const auto check = [](const QCPGraphDataContainer &time, const QCPGraphDataContainer &io, int n, int run) {
        if (time.size() != n || io.size() != n)
            return QStringLiteral("run %1: %2 and %3 points, not %4").arg(run).arg(time.size()).arg(io.size()).arg(n);
        for (int i = 0; i < n; ++i) {
            const QCPGraphData &t = *(time.constBegin() + i);
            const QCPGraphData &b = *(io.constBegin() + i);
            if (t.key != i * 0.5 + 2.0 || t.value != 3.0 * (run + i) + 10.0 || b.key != i * 0.5 + 0.25
                || b.value != double((i + run) % 2))
                return QStringLiteral("run %1: point %2 differs").arg(run).arg(i);
        }
        return QString();
    };
    QCPGraphDataContainer shownTime, shownIo;
    int shownRun = -1;
    for (int run = 0; run < lengths.size(); ++run) {
        const int n = lengths.at(run);
        QVector<S_RingPoint> bits;
        for (int i = 0; i < n; ++i)
            bits.append({100.0 + i * 0.5, double((i + run) % 2)});
        put(calc, 0, 0, ramp(n, 100.0, 0.5, run, 1.0));
        put(calc, 0, 16, bits);
        QVERIFY(runOnce(calc));
        const QString fresh = check(calc.results()[0].time[0], calc.results()[0].io[0], n, run);
        QVERIFY2(fresh.isEmpty(), qPrintable(fresh));
        if (shownRun >= 0) {
            const QString kept = check(shownTime, shownIo, lengths.at(shownRun), shownRun);
            QVERIFY2(kept.isEmpty(), qPrintable(kept));
        }
        shownTime = calc.results()[0].time[0];
        shownIo = calc.results()[0].io[0];
        shownRun = run;
    }
}

void tst_OscCalcThread::spectrumOfToneNewestFirst()
{
    // 2000 points at 1 ms; the newest 1024 hold a 125 Hz tone of amplitude 3, the older ones
    // a constant 50 that must not reach the spectrum.
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    S_OscSetting s;
    s.freqOn = 2;
    s.fftWindow = 1024;
    calc.setOscSetting(s, {{0, set}});
    QVector<S_RingPoint> pts;
    for (int i = 0; i < 2000; ++i) {
        const int k = i - (2000 - 1024);
        pts.append({double(i), k < 0 ? 50.0 : 3.0 * std::sin(2 * kPi * 125.0 * k / 1000.0)});
    }
    put(calc, 0, 0, pts);
    QVERIFY(runOnce(calc));
    const QCPGraphDataContainer &f = calc.results()[0].fft[0];
    QVERIFY(!f.isEmpty());
    double peakKey = 0, peak = 0, dc = -1;
    for (auto it = f.constBegin(); it != f.constEnd(); ++it) {
        if (it->key == 0)
            dc = it->value;
        if (it->value > peak) {
            peak = it->value;
            peakKey = it->key;
        }
    }
    // N-based rate over 1023 ms spans: 1024 / 1.023 s, bin step rate / 1024.
    const double step = 1024 / 1.023 / 1024;
    QCOMPARE(peakKey, std::round(125.0 / step) * step);
    QVERIFY2(std::abs(peak - 3.0) < 0.05, qPrintable(QString::number(peak)));
    QVERIFY(dc < 1e-6); // no bin 0 kept, or one near zero: the constant 50 is outside the window
}

void tst_OscCalcThread::shortCurveRepeatsOldestPoint()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    S_OscSetting s;
    s.freqOn = 2;
    s.fftWindow = 8;
    calc.setOscSetting(s, {{0, set}});
    put(calc, 0, 0, {{0, 1}, {1, 4}, {2, -2}});
    QVERIFY(runOnce(calc));

    // Reference input built by hand: newest first, the oldest repeated to the window.
    const QVector<double> t{2, 1, 0, 0, 0, 0, 0, 0};
    const QVector<double> v{-2, 4, 1, 1, 1, 1, 1, 1};
    S_FFTResult ref;
    QVERIFY(calcFFT(false, 0, 8, t, v, ref));
    const QCPGraphDataContainer &f = calc.results()[0].fft[0];
    QCOMPARE(f.size(), ref.frequency.size());
    for (int k = 0; k < f.size(); ++k) {
        QCOMPARE((f.constBegin() + k)->key, ref.frequency[k]);
        QCOMPARE((f.constBegin() + k)->value, ref.amplitude[k]);
    }
}

void tst_OscCalcThread::onePointCurve()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel(4.0, 0, 1));
    S_OscSetting s;
    s.freqOn = 2;
    calc.setOscSetting(s, {{0, set}});
    put(calc, 0, 0, {{123.0, 7.0}});
    QVERIFY(runOnce(calc));
    QCOMPARE(calc.results()[0].time[0].size(), 1);
    QCOMPARE(calc.results()[0].time[0].constBegin()->key, 4.0);
    QCOMPARE(calc.results()[0].time[0].constBegin()->value, 7.0);
}

void tst_OscCalcThread::freqOffClearsSpectra()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    S_OscSetting s;
    s.freqOn = 2;
    calc.setOscSetting(s, {{0, set}});
    put(calc, 0, 0, ramp(300, 0, 1, 0, 1));
    QVERIFY(runOnce(calc));
    QVERIFY(!calc.results()[0].fft[0].isEmpty());
    s.freqOn = 0;
    calc.setOscSetting(s, {{0, set}});
    QVERIFY(runOnce(calc));
    QVERIFY(calc.results()[0].fft[0].isEmpty());
    QCOMPARE(calc.results()[0].time[0].size(), 300);
}

void tst_OscCalcThread::badWindows_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("errors");
    QTest::newRow("zero") << 0 << 2;
    QTest::newRow("negative") << -5 << 2;
    QTest::newRow("one") << 1 << 0;
}

void tst_OscCalcThread::badWindows()
{
    QFETCH(int, window);
    QFETCH(int, errors);
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    set.valueChannels.insert(2, valueChannel());
    S_OscSetting s;
    s.freqOn = 2;
    s.fftWindow = window;
    calc.setOscSetting(s, {{0, set}});
    put(calc, 0, 0, ramp(10, 0, 1, 0, 1));
    put(calc, 0, 1, ramp(10, 0, 1, 0, 1));
    LogCapture log;
    QVERIFY(runOnce(calc));
    QCOMPARE(log.count(QStringLiteral("Error1!")), errors);
    for (int j = 0; j < 2; ++j) {
        QVERIFY(calc.results()[0].fft[j].isEmpty());
        QCOMPARE(calc.results()[0].time[j].size(), 10);
    }
}

void tst_OscCalcThread::secondDeviceGetsCurves()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    set.ioChannels.insert(0x101, S_OscIOChannel());
    calc.setOscSetting(S_OscSetting(), {{0, set}, {1, set}});
    put(calc, 1, 0, ramp(4, 0, 1, 9, 0));
    put(calc, 1, 16, ramp(4, 0, 1, 1, 0));
    QVERIFY(runOnce(calc));
    QCOMPARE(calc.results()[1].time[0].size(), 4);
    QCOMPARE(calc.results()[1].time[0].constBegin()->value, 9.0);
    QCOMPARE(calc.results()[1].io[0].size(), 4);
    QVERIFY(calc.results()[0].time[0].isEmpty());
}

void tst_OscCalcThread::deviceWithoutInputStaysEmpty()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    calc.setOscSetting(S_OscSetting(), {{3, set}, {4, S_OscDeviceSet()}});
    QVERIFY(runOnce(calc));
    QVERIFY(calc.results().contains(3));
    QVERIFY(calc.results()[3].time[0].isEmpty());
    // The run names no input of its own.
    QVERIFY(calc.inputs().isEmpty());
}

void tst_OscCalcThread::secondStartWhileRunningRefused()
{
    OscCalculationThread calc;
    S_OscDeviceSet set;
    for (quint32 k = 1; k <= 16; ++k)
        set.valueChannels.insert(k, valueChannel());
    S_OscSetting s;
    s.freqOn = 2;
    s.fftWindow = 16384;
    calc.setOscSetting(s, {{0, set}});
    for (int j = 0; j < 16; ++j)
        put(calc, 0, j, ramp(200000, 0, 0.1, 0, 1));
    QVERIFY(calc.startCalc());
    QVERIFY(!calc.startCalc());
    QVERIFY(calc.wait(20000));
    QCOMPARE(calc.results()[0].time[15].size(), 200000);
    QVERIFY(calc.startCalc());
    QVERIFY(calc.wait(20000));
}

void tst_OscCalcThread::runReadsRingsTheOwnerFills_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("before");  // points in the ring when the span is named
    QTest::addColumn<int>("span");    // the newest this many
    QTest::addColumn<int>("during");  // pushed while the run reads
    // The pushes drop only points older than the span: the curve is exactly the span.
    QTest::newRow("writer behind the span") << 300001 << 200000 << 100000 << 150000;
    // The pushes lap the ring: whatever they overwrote before the run got to it is left out.
    QTest::newRow("writer laps the ring") << 100001 << 100000 << 100000 << 250000;
}

// The GUI thread goes on pushing while a run reads the same rings: the run never sees a point
// half written, keeps the points in order, and shows only points of the span it was given.
void tst_OscCalcThread::runReadsRingsTheOwnerFills()
{
    QFETCH(int, capacity);
    QFETCH(int, before);
    QFETCH(int, span);
    QFETCH(int, during);
    OscCalculationThread calc;
    S_OscDeviceSet set;
    set.valueChannels.insert(1, valueChannel());
    set.ioChannels.insert(0x101, S_OscIOChannel());
    calc.setOscSetting(S_OscSetting(), {{0, set}});
    S_OscCalcInput &in = calc.inputs()[0];
    in.receive.reset(new S_OscReceive(capacity));
    SampleRing *value = in.receive->valueRings.at(0);
    SampleRing *io = in.receive->ioRings.at(0);
    // Serial i holds key i and value i (IO: i odd). The owner pushes in blocks, as the trace
    // feed hands them over; small ones while the run reads, so the two keep crossing.
    auto push = [&](int from, int n) {
        std::vector<double> keys(static_cast<size_t>(n)), bits(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            keys[size_t(i)] = from + i;
            bits[size_t(i)] = (from + i) & 1;
        }
        value->push(keys.data(), keys.data(), n);
        io->push(keys.data(), bits.data(), n);
    };
    push(0, before);
    in.spans[0] = S_RingSpan{value->oldestSerial() + before - span, span};
    in.spans[S_OscCalcInput::IoBase] = S_RingSpan{io->oldestSerial() + before - span, span};
    QVERIFY(calc.startCalc());
    constexpr int kBlock = 16;
    for (int i = before; i < before + during; i += kBlock)
        push(i, std::min(kBlock, before + during - i));
    QVERIFY(calc.wait(20000));

    const QCPGraphDataContainer &time = calc.results()[0].time[0];
    const QCPGraphDataContainer &bits = calc.results()[0].io[0];
    const bool exact = before + during - (capacity - 1) <= before - span;
    if (exact) {
        QCOMPARE(time.size(), span);
        QCOMPARE(bits.size(), span);
    }
    QVERIFY(time.size() <= span);
    if (time.isEmpty())
        return;
    const double first = time.constBegin()->value;
    QVERIFY(first >= before - span);
    // Checked point by point in plain code; the first wrong point is named.
    double last = first - 1;
    QString wrong;
    for (auto p = time.constBegin(); p != time.constEnd() && wrong.isEmpty(); ++p) {
        if (!(p->value > last && p->value < before) || p->key != p->value - first)
            wrong = QStringLiteral("value point %1: %2").arg(p->key).arg(p->value);
        last = p->value;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    if (exact)
        QCOMPARE(last, double(before - 1));
    // IO: keys count on from the first point read, each value the parity of its serial.
    double lastKey = -1;
    for (auto p = bits.constBegin(); p != bits.constEnd() && wrong.isEmpty(); ++p) {
        const bool valueRight = exact ? p->value == double((before - span + qRound64(p->key)) & 1)
                                      : (p->value == 0.0 || p->value == 1.0);
        if (!(p->key > lastKey) || !valueRight)
            wrong = QStringLiteral("IO point %1: %2").arg(p->key).arg(p->value);
        lastKey = p->key;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

QTEST_GUILESS_MAIN(tst_OscCalcThread)
#include "tst_osccalcthread.moc"
