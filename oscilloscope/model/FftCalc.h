#pragma once

#include <QVector>

#include <complex>

// Thread: any (pure function, no state). Called from the oscilloscope's calculation thread and
// from the frequency-sweep analysis.

struct S_FFTResult
{
    double sampleRate = 0.0;   // Hz, from the span of the time vector (ms)
    double freqStep = 0.0;     // sampleRate / pointCount
    int pointCount = 0;        // samples used (end - start + 1)
    QVector<std::complex<double>> spectrum;  // raw transform of the extended input, not normalised
    QVector<double> frequency; // Hz, one per kept bin
    QVector<double> amplitude; // linear, or dB against the largest bin
    QVector<double> phase;     // degrees, -180..180
};

// Single-sided spectrum of value[start..end] (inclusive). The window is extended to the next power
// of two by repeating it cyclically (never zero-padded). Returns false for empty or mismatched
// vectors or a range shorter than two samples; an out-of-range bound selects the whole vector.
// A result passed in again is refilled in the memory it already holds.
bool calcFFT(bool dbMode, int start, int end, const QVector<double> &time, const QVector<double> &value,
             S_FFTResult &result);
