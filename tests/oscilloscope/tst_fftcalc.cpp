/*
 * Checks calcFFT() against a direct Fourier sum and against signals whose spectrum is known
 * beforehand: pure tones, a constant and silence. The helpers build time stamps and the reference
 * sum; the tests pass these with a window of samples and look at the rates, the raw spectrum and
 * the kept frequency, amplitude and phase lists. The remaining tests pin down the edges: which
 * bounds are refused, which select the whole vector, what a failed call leaves in the result, and
 * that a reused result carries nothing over from the run before.
 */
#include "oscilloscope/model/FftCalc.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stamps are in milliseconds and start at 0, so n of them span (n - 1) * stepMs; the expected
// sample rates divide by 1000 for that reason.
QVector<double> times(int n, double stepMs = 1.0)
{
    QVector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = i * stepMs;
    return t;
}

// Straight DFT with the routine's positive exponent, as the reference.
QVector<std::complex<double>> naiveDft(const QVector<double> &x)
{
    const int n = x.size();
    QVector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum;
        // The product starts with 2 * kPi, so j * k / n is worked out in double; grouped as
        // integers it would lose the fraction.
        for (int j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0, 2 * kPi * j * k / n);
        out[k] = sum;
    }
    return out;
}

} // namespace

class tst_FftCalc : public QObject
{
    Q_OBJECT
private slots:
    void transformMatchesDirectSumOfCyclicExtension_data();
    void transformMatchesDirectSumOfCyclicExtension();
    void pureToneGivesOneBin_data();
    void pureToneGivesOneBin();
    void constantSignal();
    void dbModeRelativeToLargestBin();
    void allZeroInDbModeKeepsNothing();
    void rejectsBadInput_data();
    void rejectsBadInput();
    void outOfRangeBoundSelectsWholeVector();
    void singleSampleWithEndPastLast();
    void reusedResultMatchesFresh();
    void equalTimeStampsDoNotCrash();
};

// length is the next power of two at or above count, the size the spectrum must have: 5 samples
// give 8 bins, while 8 samples need no extension.
void tst_FftCalc::transformMatchesDirectSumOfCyclicExtension_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 4;
    QTest::newRow("5") << 5 << 8;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("13") << 13 << 16;
    QTest::newRow("100") << 100 << 128;
}

void tst_FftCalc::transformMatchesDirectSumOfCyclicExtension()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QVector<double> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = std::sin(0.7 * i) * 3.0 + (i % 3) - 0.25 * i;
    // Extension repeats value[0..count-2]: the last sample is never repeated.
    QVector<double> extended = v;
    // For count 5 and length 8 this appends v[0], v[1], v[2]. The modulus is count - 1, which is
    // why count must be at least 2 here.
    for (int n = count; n < length; ++n)
        extended.append(v[(n - count) % (count - 1)]);

    S_FFTResult r;
    QVERIFY(calcFFT(false, 0, count - 1, times(count), v, r));
    QCOMPARE(r.pointCount, count);
    QCOMPARE(r.spectrum.size(), length);
    const auto ref = naiveDft(extended);
    for (int k = 0; k < length; ++k) {
        // The bound is relative for large bins and absolute for those near zero, where a purely
        // relative one would fail on rounding alone.
        QVERIFY2(std::abs(r.spectrum[k] - ref[k]) < 1e-9 * (1 + std::abs(ref[k])), qPrintable(QString::number(k)));
    }
    QCOMPARE(r.frequency.size(), r.amplitude.size());
    QCOMPARE(r.frequency.size(), r.phase.size());
    QVERIFY(r.frequency.size() <= length / 2);
    // The rate is the number of points, not of intervals, over the time spanned: 100 points at 1
    // ms span 99 ms and give about 1010.1 Hz, hence a step of about 10.1 Hz.
    const double rate = count / ((count - 1) / 1000.0);
    QCOMPARE(r.sampleRate, rate);
    QCOMPARE(r.freqStep, rate / count);
}

void tst_FftCalc::pureToneGivesOneBin_data()
{
    QTest::addColumn<bool>("useSine");
    QTest::addColumn<double>("expectedPhase");
    QTest::newRow("cosine") << false << 0.0;
    // The positive exponent flips the usual -90 degrees of a sine.
    QTest::newRow("sine") << true << 90.0;
}

void tst_FftCalc::pureToneGivesOneBin()
{
    QFETCH(bool, useSine);
    QFETCH(double, expectedPhase);
    // 64 is a power of two, so nothing is appended, and the tone makes exactly 4 cycles in it.
    // Both are needed for a single bin: a fractional cycle count would leak into the neighbours.
    const int n = 64;
    const int bin = 4;
    const double amplitude = 3.0;
    QVector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double arg = 2 * kPi * bin * i / n;
        v[i] = amplitude * (useSine ? std::sin(arg) : std::cos(arg));
    }
    S_FFTResult r;
    QVERIFY(calcFFT(false, 0, n - 1, times(n, 0.5), v, r));
    QCOMPARE(r.frequency.size(), 1);
    QVERIFY(std::abs(r.amplitude[0] - amplitude) < 1e-9);
    // At 0.5 ms the 64 points span 31.5 ms, so the rate is about 2031.7 Hz and bin 4 lies near 127
    // Hz.
    QVERIFY(std::abs(r.frequency[0] - bin / double(n) * r.sampleRate) < 1e-9);
    QVERIFY(std::abs(r.phase[0] - expectedPhase) < 1e-6);

    S_FFTResult db;
    QVERIFY(calcFFT(true, 0, n - 1, times(n, 0.5), v, db));
    QCOMPARE(db.frequency.size(), 1);
    // In dB mode the largest bin is the reference, so a lone tone reads 0 dB whatever its
    // amplitude.
    QVERIFY(std::abs(db.amplitude[0]) < 1e-9);
}

// Bin 0 is scaled by 1 / N, the tone bins by 2 / N: here the sum has magnitude 40 and 40 / 16
// gives 2.5, while the tone of amplitude 3 over 64 points sums to 96 and 96 * 2 / 64 gives 3. The
// sign is lost, as amplitudes are magnitudes.
void tst_FftCalc::constantSignal()
{
    const QVector<double> v(16, -2.5);
    S_FFTResult r;
    QVERIFY(calcFFT(false, 0, 15, times(16), v, r));
    QCOMPARE(r.frequency, QVector<double>{0.0});
    QVERIFY(std::abs(r.amplitude[0] - 2.5) < 1e-12);
    S_FFTResult db;
    QVERIFY(calcFFT(true, 0, 15, times(16), v, db));
    QCOMPARE(db.frequency, QVector<double>{0.0});
    QVERIFY(std::abs(db.amplitude[0]) < 1e-12);
}

void tst_FftCalc::dbModeRelativeToLargestBin()
{
    const int n = 128;
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 4.0 * std::cos(2 * kPi * 3 * i / n) + 0.4 * std::cos(2 * kPi * 10 * i / n);
    S_FFTResult r;
    QVERIFY(calcFFT(true, 0, n - 1, times(n), v, r));
    QCOMPARE(r.amplitude.size(), 2);
    QVERIFY(std::abs(r.amplitude[0]) < 1e-9);
    // 20 * log10(0.4 / 4.0) = -20 for the weaker tone.
    QVERIFY(std::abs(r.amplitude[1] - (-20.0)) < 1e-9);
    for (double a : r.amplitude)
        QVERIFY(a >= -120.0 - 1e-9);
}

// With no non-zero bin there is no reference for dB. The call still succeeds and reports its point
// count; just the lists stay empty.
void tst_FftCalc::allZeroInDbModeKeepsNothing()
{
    S_FFTResult r;
    QVERIFY(calcFFT(true, 0, 31, times(32), QVector<double>(32, 0.0), r));
    QVERIFY(r.frequency.isEmpty());
    QVERIFY(r.amplitude.isEmpty());
    QVERIFY(r.phase.isEmpty());
    QCOMPARE(r.pointCount, 32);
}

void tst_FftCalc::rejectsBadInput_data()
{
    QTest::addColumn<QVector<double>>("time");
    QTest::addColumn<QVector<double>>("value");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("empty time") << QVector<double>{} << QVector<double>{1, 2} << 0 << 1;
    QTest::newRow("empty value") << QVector<double>{0, 1} << QVector<double>{} << 0 << 1;
    QTest::newRow("sizes differ") << QVector<double>{0, 1, 2} << QVector<double>{1, 2} << 0 << 1;
    QTest::newRow("start equals end") << times(4) << QVector<double>{1, 2, 3, 4} << 2 << 2;
    QTest::newRow("end before start") << times(4) << QVector<double>{1, 2, 3, 4} << 3 << 1;
    QTest::newRow("zero window") << times(4) << QVector<double>{1, 2, 3, 4} << 0 << 0;
    // Here end - start does not fit in an int, so the bounds have to be compared rather than
    // subtracted.
    QTest::newRow("extreme bounds") << times(4) << QVector<double>{1, 2, 3, 4}
                                    << std::numeric_limits<int>::max() << std::numeric_limits<int>::min();
}

void tst_FftCalc::rejectsBadInput()
{
    QFETCH(QVector<double>, time);
    QFETCH(QVector<double>, value);
    QFETCH(int, start);
    QFETCH(int, end);
    S_FFTResult r;
    // Every field gets a value beforehand, so the checks can tell a field that a failed call
    // resets from one it leaves alone.
    r.sampleRate = 7;
    r.freqStep = 7;
    r.pointCount = 7;
    r.frequency = {1};
    r.amplitude = {1};
    r.phase = {1};
    const QVector<std::complex<double>> marker{{9.0, 9.0}};
    r.spectrum = marker;
    QVERIFY(!calcFFT(false, start, end, time, value, r));
    QCOMPARE(r.sampleRate, 0.0);
    QCOMPARE(r.freqStep, 0.0);
    QCOMPARE(r.pointCount, 0);
    QVERIFY(r.frequency.isEmpty() && r.amplitude.isEmpty() && r.phase.isEmpty());
    // The spectrum is the exception: a refused call resets the rates, count and lists but does not
    // touch it.
    QVERIFY(r.spectrum == marker);
}

// Bounds are inclusive indices. If one lies outside the vector, the whole vector is used instead
// of a clamped window: 3 to 10 over ten samples gives 10 points, not 7. Bounds that fit, such as 2
// to 5, give exactly their 4 points.
void tst_FftCalc::outOfRangeBoundSelectsWholeVector()
{
    QVector<double> v(10);
    for (int i = 0; i < 10; ++i)
        v[i] = i * i;
    S_FFTResult part;
    QVERIFY(calcFFT(false, 3, 10, times(10), v, part));  // end past the last index
    QCOMPARE(part.pointCount, 10);
    S_FFTResult whole;
    QVERIFY(calcFFT(false, 0, 9, times(10), v, whole));
    QVERIFY(part.spectrum == whole.spectrum);
    S_FFTResult negative;
    QVERIFY(calcFFT(false, -4, 5, times(10), v, negative));  // negative start, end in range
    QCOMPARE(negative.pointCount, 10);
    S_FFTResult inner;
    QVERIFY(calcFFT(false, 2, 5, times(10), v, inner));
    QCOMPARE(inner.pointCount, 4);
    QCOMPARE(inner.spectrum.size(), 4);
    QCOMPARE(inner.sampleRate, 4 / (3 / 1000.0));
}

void tst_FftCalc::singleSampleWithEndPastLast()
{
    S_FFTResult r;
    // End 1 passes the start-before-end check and then, being past index 0, selects the whole
    // one-sample vector. This is how a single sample gets through, although 0 to 0 is refused. The
    // span is 0 ms, so the rate is infinite.
    QVERIFY(calcFFT(false, 0, 1, QVector<double>{5.0}, QVector<double>{2.0}, r));
    QCOMPARE(r.pointCount, 1);
    QVERIFY(std::isinf(r.sampleRate));
    QCOMPARE(r.spectrum.size(), 1);
    QCOMPARE(r.spectrum[0], std::complex<double>(2.0, 0.0));
    QVERIFY(r.frequency.isEmpty());
}

void tst_FftCalc::equalTimeStampsDoNotCrash()
{
    S_FFTResult r;
    QVERIFY(calcFFT(false, 0, 3, QVector<double>(4, 1.0), QVector<double>{1, 2, 3, 4}, r));
    QVERIFY(std::isinf(r.sampleRate));
    QVERIFY(!r.frequency.isEmpty());
}

// A result object handed in again (larger, then smaller, then dB) gives what a fresh one gives.
void tst_FftCalc::reusedResultMatchesFresh()
{
    S_FFTResult kept;
    // The padded sizes go 1024, 64, 512, 1, so the kept buffers have to shrink and grow again.
    // Passing n as the end bound selects the whole vector and lets the one-sample run through.
    const QList<QPair<int, bool>> runs{{1000, false}, {64, false}, {300, true}, {1, false}};
    for (const auto &run : runs) {
        const int n = run.first;
        QVector<double> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = std::sin(i * 0.37) * 5 + i % 3;
        const QVector<double> t = times(n, 0.25);
        S_FFTResult fresh;
        const bool ok = calcFFT(run.second, 0, n, t, v, fresh);
        QCOMPARE(calcFFT(run.second, 0, n, t, v, kept), ok);
        QCOMPARE(kept.spectrum, fresh.spectrum);
        QCOMPARE(kept.frequency, fresh.frequency);
        QCOMPARE(kept.amplitude, fresh.amplitude);
        QCOMPARE(kept.phase, fresh.phase);
        QCOMPARE(kept.pointCount, fresh.pointCount);
    }
}

// No application object is created; the tests call a plain function and need no event loop.
QTEST_APPLESS_MAIN(tst_FftCalc)
#include "tst_fftcalc.moc"
