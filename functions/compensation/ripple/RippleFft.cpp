/*
 * Turns torque samples into a harmonic spectrum and condenses it into a table of the strongest
 * orders. spectrum() fills three parallel arrays with one entry per bin, which peaks() ranks;
 * angleWraps() finds the stretch of whole periods, and torqueScale() and fullScale() supply
 * conversion values. No results are kept between calls, and the planner lock is held for making
 * and destroying plans but not for the transform.
 */
#include "functions/compensation/ripple/RippleFft.h"

#include "functions/compensation/FftwPlanner.h"

#include <fftw3.h>

#include <QtGlobal>

#include <cmath>
#include <memory>

namespace RippleFft {

namespace {

constexpr double kMaxOrder = 20;
// An exact harmonic computed with rounding noise above its integer stays that harmonic.
constexpr double kOrderNoise = 1e-9;

struct FftwFree
{
    void operator()(void *p) const { fftw_free(p); }
};
struct PlanFree
{
    void operator()(fftw_plan p) const
    {
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        fftw_destroy_plan(p);
    }
};

} // namespace

double torqueScale(double f0a, double e15, double f09)
{
    // The smaller of the two ratings counts. With f0a 0.5, e15 1 and f09 2: 0.5 * 200 / 2 + 1 =
    // 51, times 0.5 * 100 gives 2550 * 2^-24. f09 is a divisor and must not be 0.
    const double lesser = f0a < e15 ? f0a : e15;
    double v = lesser * 200;
    v = v / f09;
    v = v + 1;
    v = v * 0.5;
    v = v * 100;
    return v * std::ldexp(1.0, -24);
}

void spectrum(const QVector<double> &samples, double periodSamples, int repeat, QVector<double> &orders,
              QVector<double> &amplitudes, QVector<double> &phases)
{
    orders.clear();
    amplitudes.clear();
    phases.clear();
    const int n = samples.size();
    if (n <= 0 || repeat <= 0)
        return;
    const int a = repeat * n;
    std::unique_ptr<double, FftwFree> in(static_cast<double *>(fftw_malloc(sizeof(double) * size_t(a))));
    std::unique_ptr<fftw_complex, FftwFree> out(
        static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * size_t(a / 2 + 1))));
    if (!in || !out)
        return;
    for (int r = 0; r < repeat; ++r)
        std::copy(samples.constBegin(), samples.constEnd(), in.get() + size_t(r) * size_t(n));
    // Declared after the buffers, so the plan is destroyed before they are freed. FFTW_ESTIMATE
    // does not overwrite the arrays while planning, which is why the input may be filled
    // beforehand.
    std::unique_ptr<std::remove_pointer<fftw_plan>::type, PlanFree> plan;
    {
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        plan.reset(fftw_plan_dft_r2c_1d(a, in.get(), out.get(), FFTW_ESTIMATE));
    }
    if (!plan)
        return;
    fftw_execute(plan.get());

    // Example: 1000 samples, 250 per period, repeated 4 times give a = 4000 and a step of 0.0625,
    // so order 1 is bin 16. Bin 0, the mean, is left out.
    const double step = periodSamples / a;
    const int bins = a / 2;
    orders.reserve(bins);
    amplitudes.reserve(bins);
    phases.reserve(bins);
    for (int i = 1; i <= bins; ++i) {
        const double re = out.get()[i][0];
        const double im = out.get()[i][1];
        double phase = std::fmod(std::atan2(im, re) * 180 / M_PI, 360);
        if (phase < 0)
            phase += 360;
        orders.append(i * step);
        amplitudes.append(2 * std::sqrt(im * im + re * re) / a);
        phases.append(phase);
    }
}

RipplePeakTable peaks(const QVector<double> &orders, const QVector<double> &amplitudes, const QVector<double> &phases)
{
    RipplePeakTable t{};
    const int bins = qMin(orders.size(), qMin(amplitudes.size(), phases.size()));
    for (int i = 0; i < bins; ++i) {
        if (orders.at(i) > kMaxOrder)
            continue;
        for (int k = 0; k < int(t.size()); ++k) {
            // Keeps the table sorted by falling amplitude: weaker entries move down and the last
            // drops out. The strict comparison leaves the earlier bin ahead on a tie and keeps
            // zero amplitudes out.
            if (t[size_t(k)].amplitude < amplitudes.at(i)) {
                for (int m = int(t.size()) - 1; m > k; --m)
                    t[size_t(m)] = t[size_t(m - 1)];
                t[size_t(k)] = {orders.at(i), amplitudes.at(i), phases.at(i)};
                break;
            }
        }
    }
    for (S_RipplePeak &p : t)
        p.order = double(qint32(std::ceil(p.order - kOrderNoise)));
    // The weaker of two equal orders gives way: a strong 2.0 and a weaker 1.5 both round up to 2,
    // and the weaker becomes 1. One pushed to 0 is cleared below but keeps its place, so a gap can
    // precede weaker peaks.
    for (int j = int(t.size()) - 1; j >= 0; --j)
        for (int k = 0; k < j; ++k)
            if (t[size_t(k)].order == t[size_t(j)].order)
                t[size_t(j)].order -= 1;
    for (S_RipplePeak &p : t)
        if (p.order <= 0)
            p = S_RipplePeak{};
    return t;
}

quint32 fullScale(int ioMerge, int dataLength)
{
    if (ioMerge == 0 && dataLength == 1)
        return 0x4000;
    if (ioMerge == 1 && dataLength == 1)
        return 0x8000;
    if ((ioMerge == 0 || ioMerge == 1) && dataLength == 2)
        return 0x1000000;
    return 0xFFFF;
}

void angleWraps(const QVector<double> &angle, int &first, int &last)
{
    first = 0;
    last = 0;
    bool seen = false;
    for (int i = 1; i < angle.size(); ++i) {
        // The absolute difference catches wraps in both directions: 65000 to 3000 is a jump of
        // 62000. The index recorded is that of the sample after the jump; a single wrap gives
        // first == last, hence no whole period.
        if (std::fabs(angle.at(i - 1) - angle.at(i)) <= 32768)
            continue;
        if (!seen)
            first = i;
        seen = true;
        last = i;
    }
}

} // namespace RippleFft
