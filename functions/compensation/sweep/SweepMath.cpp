#include "functions/compensation/sweep/SweepMath.h"

#include "oscilloscope/model/FftCalc.h"

#include <cmath>
#include <limits>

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
        const double f = f0 + k * (f1 - f0) / samples * 0.5;
        const double v = std::trunc(amplitude * std::sin(6.283185307 * f * t) + offset);
        // Saturated: a wrapped word would be a step into a running axis.
        out.append(qint16(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
    }
    return out;
}

std::complex<double> divide(const std::complex<double> &y, const std::complex<double> &x)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a = y.real(), b = y.imag(), c = x.real(), d = x.imag();
    if (std::isnan(c) || std::isnan(d))
        return {nan, nan};
    double re, im;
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
        const long bin = std::lround(f * length / excitation.sampleRate);
        if (bin <= 0 || bin >= length)
            continue;
        const std::complex<double> h = divide(feedback.spectrum.at(int(bin)), excitation.spectrum.at(int(bin)));
        out.frequency.append(f);
        out.gain.append(20.0 * std::log10(std::abs(h)));
        out.phase.append(-std::fmod(std::atan2(h.imag(), h.real()) * 180.0 / 3.141592653589793, 360.0));
    }
    return out;
}

} // namespace SweepMath
