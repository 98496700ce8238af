/*
 * Generates the excitation samples of a frequency sweep and turns recorded signals into a
 * frequency response. transform() brings each recording into the frequency domain; bode() then
 * divides the feedback spectrum by the excitation spectrum, bin by bin, through divide(). No
 * results are kept between calls, but FFTW's planner is shared by the whole process, so making and
 * destroying a plan both happen under its lock.
 */
#include "functions/compensation/sweep/SweepMath.h"

#include "functions/compensation/FftwPlanner.h"
#include "oscilloscope/model/FftCalc.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace SweepMath {

QVector<qint16> chirp(int samples, double basePeriodUs, int multiple, double f0, double f1, int amplitude,
                      int offset)
{
    QVector<qint16> out;
    if (samples < 1)
        return out;
    out.reserve(samples);
    const double dt = 1.0 / (1e6 / basePeriodUs / multiple);
    for (int k = 0; k < samples; ++k) {
        const double t = k * dt;
        // The 0.5 belongs to the phase f * t, whose slope is the momentary frequency and grows
        // twice as fast as f. With f0 = 10 and f1 = 1000, f ends near 505 while the signal itself
        // reaches about 1000 Hz.
        const double f = f0 + k * (f1 - f0) / samples * 0.5;
        const double v = std::trunc(amplitude * std::sin(6.283185307 * f * t) + offset);
        // Saturated: a wrapped word would be a step into a running axis.
        out.append(qint16(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
    }
    return out;
}

bool transform(const QVector<double> &time, const QVector<double> &value, S_FFTResult &result)
{
    result = S_FFTResult();
    const int n = value.size();
    if (n < 2 || time.size() != n)
        return false;
    const double spanMs = time.last() - time.first();
    if (!(spanMs > 0) || !std::isfinite(spanMs))
        return false;

    // Memory from fftw_malloc must go back through fftw_free, not through the default delete of
    // unique_ptr.
    struct Free
    {
        void operator()(void *p) const { fftw_free(p); }
    };
    std::unique_ptr<double, Free> in(static_cast<double *>(fftw_malloc(sizeof(double) * size_t(n))));
    std::unique_ptr<fftw_complex, Free> out(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * size_t(n / 2 + 1))));
    if (!in || !out)
        return false;
    fftw_plan plan = nullptr;
    {
        // FFTW's planner is not thread-safe but fftw_execute is, so the lock is released before
        // the transform runs.
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        plan = fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
    }
    if (!plan)
        return false;
    std::copy(value.constBegin(), value.constEnd(), in.get());
    fftw_execute(plan);
    {
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        fftw_destroy_plan(plan);
    }

    result.pointCount = n;
    // n samples span n - 1 steps: 2048 samples over 255.875 ms give 8000 Hz and bins 3.90625 Hz
    // apart.
    result.sampleRate = (n - 1) * 1000.0 / spanMs;
    result.freqStep = result.sampleRate / n;
    result.spectrum.resize(n);
    // With the positive exponent of the oscilloscope's routine (FFTW's forward transform of real
    // samples, conjugated), so that the Bode's phase convention holds for either.
    for (int k = 0; k <= n / 2; ++k)
        result.spectrum[k] = {out.get()[k][0], -out.get()[k][1]};
    // A real transform yields just n / 2 + 1 bins; the rest mirror them. For n = 8, bin 5 is the
    // conjugate of bin 3.
    for (int k = n / 2 + 1; k < n; ++k)
        result.spectrum[k] = std::conj(result.spectrum.at(n - k));

    // Bins strictly below half the rate.
    const int bins = (n + 1) / 2;
    auto level = [&](int k) { return std::abs(result.spectrum.at(k)) / n * (k == 0 ? 0.5 : 1.0); };
    double strongest = 0;
    for (int k = 0; k < bins; ++k)
        strongest = std::max(strongest, level(k));
    // An all-zero recording would divide 0 by 0. With this floor each ratio is 0, the lists stay
    // empty and the call still succeeds.
    if (strongest == 0)
        strongest = 1e-7;
    for (int k = 0; k < bins; ++k) {
        const double ratio = level(k) / strongest;
        if (ratio < 1e-6 || ratio > 1e5)
            continue;
        result.frequency.append(k * result.sampleRate / n);
        result.amplitude.append(20 * std::log10(ratio));
        result.phase.append(std::arg(result.spectrum.at(k)) * 180 / 3.141592653589793);
    }
    return true;
}

std::complex<double> divide(const std::complex<double> &y, const std::complex<double> &x)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a = y.real(), b = y.imag(), c = x.real(), d = x.imag();
    if (std::isnan(c) || std::isnan(d))
        return {nan, nan};
    double re, im;
    // Dividing by the larger part keeps |r| at most 1 and avoids squaring c and d, which could
    // overflow. For 1 / (3 + 4i), r = 0.75 and den = 6.25 give 0.12 - 0.16i.
    if (std::abs(c) >= std::abs(d)) {
        const double r = d / c;
        const double den = c + d * r;
        if (den == 0 || std::isnan(den))
            return {nan, nan};
        re = (a + b * r) / den;
        im = (b - a * r) / den;
    } else {
        const double r = c / d;
        const double den = c * r + d;
        if (den == 0 || std::isnan(den))
            return {nan, nan};
        re = (a * r + b) / den;
        im = (b * r - a) / den;
    }
    return {re, im};
}

Bode bode(const S_FFTResult &excitation, const S_FFTResult &feedback)
{
    Bode out;
    const int length = excitation.spectrum.size();
    if (length == 0 || feedback.spectrum.size() != length || !(excitation.sampleRate > 0))
        return out;
    for (double f : excitation.frequency) {
        // Inverts k * rate / N; rounding absorbs the floating-point error that truncation could
        // turn into the bin below.
        const long bin = std::lround(f * length / excitation.sampleRate);
        if (bin <= 0 || bin >= length)
            continue;
        const std::complex<double> h = divide(feedback.spectrum.at(int(bin)), excitation.spectrum.at(int(bin)));
        out.frequency.append(f);
        out.gain.append(20.0 * std::log10(std::abs(h)));
        // The minus undoes the conjugation of the spectra: feedback lagging by 90 degrees gives h
        // = +i and is listed as -90.
        out.phase.append(-std::fmod(std::atan2(h.imag(), h.real()) * 180.0 / 3.141592653589793, 360.0));
    }
    return out;
}

} // namespace SweepMath
