#pragma once

#include <QVector>

#include <array>

// One of the six strongest ripple components.
struct S_RipplePeak
{
    double order = 0;
    double amplitude = 0;
    double phase = 0;
};

using RipplePeakTable = std::array<S_RipplePeak, 6>;

// Harmonic analysis of torque ripple samples. Plain functions, no state.
//
// Thread: any (FFTW plans are made under fftwPlannerLock).
namespace RippleFft {

// Raw torque to percent from PnF0A/10, PnE15/10 and PnF09/10, in the drive's order of operations.
double torqueScale(double f0a, double e15, double f09);

// Tiles the samples `repeat` times, transforms them once and returns one entry per bin from 1
// on: order = bin × periodSamples / (repeat × n), amplitude, phase in [0, 360).
void spectrum(const QVector<double> &samples, double periodSamples, int repeat, QVector<double> &orders,
              QVector<double> &amplitudes, QVector<double> &phases);

// The six strongest bins up to order 20, orders rounded up to whole harmonics, colliding orders
// moved down and orders at or below 0 cleared.
RipplePeakTable peaks(const QVector<double> &orders, const QVector<double> &amplitudes, const QVector<double> &phases);

// Full-scale count of a trace value for the trace's IO-merge flag and data length.
quint32 fullScale(int ioMerge, int dataLength);

// Wraps of the electrical angle (a jump of more than half a turn between neighbours): the index
// of the first and of the last; both 0 without any. Samples first .. last - 1 make whole periods.
void angleWraps(const QVector<double> &angle, int &first, int &last);

} // namespace RippleFft
