#pragma once

#include <QVector>

#include <complex>

struct S_FFTResult;

// The arithmetic of a frequency sweep, apart from the drive. Pure functions; any thread.
namespace SweepMath {

// The linear chirp of one sweep as 16-bit table words: sample k at t = k * dt with
// dt = g * T (T in microseconds), frequency f0 + k * (f1 - f0) / N * 0.5 and value
// A * sin(2 pi f t) + O truncated toward zero and saturated to 16 bits.
QVector<qint16> chirp(int samples, double basePeriodUs, int multiple, double f0, double f1, int amplitude,
                      int offset);

// The discrete Fourier transform of a whole sweep recording at its own length N (FFTW), so that
// a chirp of any length is analysed as recorded (the oscilloscope's routine repeats a window up
// to a power of two, which tears a chirp apart). `time` is in ms at a constant step; the sample
// rate is 1 / step and bin k lies at k x rate / N. The spectrum holds the N bins, unscaled and
// with a positive exponent as the oscilloscope's routine computes them; the
// lists hold the bins below half the rate whose level (|bin| / N, bin 0 halved) lies within
// 1e-6 .. 1e5 of the strongest, as dB against it, with the frequency and the phase in degrees.
// False for fewer than two samples, lengths that differ or a time span that is not positive.
bool transform(const QVector<double> &time, const QVector<double> &value, S_FFTResult &result);

// y / x with Smith's scaling; NaN in both parts when x has a NaN part or the scaled
// denominator is zero or NaN.
std::complex<double> divide(const std::complex<double> &y, const std::complex<double> &x);

struct Bode
{
    QVector<double> frequency; // Hz
    QVector<double> gain;      // dB
    QVector<double> phase;     // degrees, -(atan2 in degrees, fmod 360)
};

// Gain and phase of feedback over excitation at each frequency the excitation's transform
// lists, each from its own bin; the DC bin is left out. Both transforms must have the same
// length (checked by the caller).
Bode bode(const S_FFTResult &excitation, const S_FFTResult &feedback);

} // namespace SweepMath
