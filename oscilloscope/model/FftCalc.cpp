#include "oscilloscope/model/FftCalc.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// In-place iterative radix-2 transform with a positive exponent (phases are the negated ones of
// the usual forward transform; magnitudes are the same).
void transform(QVector<std::complex<double>> &x, int stages)
{
    const int length = x.size();
    if (length < 2)
        return;
    // Scratch kept per thread: large buffers would otherwise be mapped and faulted in anew on
    // every call.
    thread_local std::vector<int> rev;
    rev.assign(size_t(length), 0);
    for (int j = 1; j < length; ++j) {
        rev[j] = ((j & 1) << (stages - 1)) | (rev[j >> 1] >> 1);
        if (j < rev[j])
            std::swap(x[j], x[rev[j]]);
    }
    // Products written out in real arithmetic: std::complex's operator* checks for infinities
    // through a library call on every butterfly.
    std::complex<double> *data = x.data();
    for (int m = 2; m <= length; m <<= 1) {
        const double wmRe = std::cos(2 * kPi / m);
        const double wmIm = std::sin(2 * kPi / m);
        const int half = m / 2;
        for (int b0 = 0; b0 < length; b0 += m) {
            double wRe = 1.0;
            double wIm = 0.0;
            for (int k = 0; k < half; ++k) {
                const std::complex<double> v = data[b0 + k + half];
                const std::complex<double> t(wRe * v.real() - wIm * v.imag(), wRe * v.imag() + wIm * v.real());
                const std::complex<double> u = data[b0 + k];
                data[b0 + k] = u + t;
                data[b0 + k + half] = u - t;
                const double nextRe = wRe * wmRe - wIm * wmIm;
                wIm = wRe * wmIm + wIm * wmRe;
                wRe = nextRe;
            }
        }
    }
}

} // namespace

bool calcFFT(bool dbMode, int start, int end, const QVector<double> &time, const QVector<double> &value,
             S_FFTResult &result)
{
    result.sampleRate = 0.0;
    result.freqStep = 0.0;
    result.pointCount = 0;
    result.frequency.clear();
    result.amplitude.clear();
    result.phase.clear();

    if (time.isEmpty() || value.isEmpty() || time.size() != value.size())
        return false;
    // Widened so that extreme bounds cannot overflow the check.
    if (static_cast<long long>(end) - static_cast<long long>(start) < 1)
        return false;
    const int last = value.size() - 1;
    if (start < 0 || end > last) {
        start = 0;
        end = last;
    }

    const int count = end - start + 1;
    result.pointCount = count;
    result.sampleRate = count / (std::abs(time[end] - time[start]) / 1000.0);
    result.freqStep = result.sampleRate / count;

    int length = 1;
    int stages = 0;
    while (length < count) {
        length <<= 1;
        ++stages;
    }

    // The caller's previous spectrum buffer is reused when it has one: fresh large buffers cost
    // a page fault per page on first touch.
    QVector<std::complex<double>> x;
    x.swap(result.spectrum);
    x.resize(length);
    for (int n = 0; n < count; ++n)
        x[n] = std::complex<double>(value[start + n], 0.0);
    // Cyclic repetition of start..end-1; with count == 1 the window is one sample and length is 1.
    const int period = count > 1 ? count - 1 : 1;
    for (int n = count; n < length; ++n)
        x[n] = std::complex<double>(value[start + (n - count) % period], 0.0);

    transform(x, stages);
    result.spectrum = x;

    // x stays shared with the raw spectrum; dividing by the power of two `length` is exact, so
    // the phases below can be taken from the raw bins.
    thread_local std::vector<double> mag;
    mag.assign(size_t(length), 0.0);
    const std::complex<double> *raw = x.constData();
    for (int j = 0; j < length; ++j) {
        const std::complex<double> v = raw[j] / static_cast<double>(length);
        mag[j] = std::sqrt(v.real() * v.real() + v.imag() * v.imag());
    }
    mag[0] *= 0.5;

    const int half = length / 2;
    double ref = 0.0;
    if (dbMode) {
        ref = mag[0];
        for (int k = 1; k < half; ++k)
            if (mag[k] > ref)
                ref = mag[k];
        if (ref == 0.0)
            ref = 1e-7;
    }

    result.frequency.reserve(half);
    result.amplitude.reserve(half);
    result.phase.reserve(half);
    for (int k = 0; k < half; ++k) {
        double amplitude;
        if (dbMode) {
            const double r = mag[k] / ref;
            if (r < 1e-6 || r > 100000.0)
                continue;
            amplitude = 20.0 * std::log10(r);
        } else {
            if (!(mag[k] > 1e-6))
                continue;
            amplitude = 2.0 * mag[k];
        }
        result.frequency.append(static_cast<double>(k) / length * result.sampleRate);
        result.amplitude.append(amplitude);
        result.phase.append(std::atan2(raw[k].imag(), raw[k].real()) * 180.0 / kPi);
    }
    return true;
}
