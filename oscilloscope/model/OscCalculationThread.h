#pragma once

#include "oscilloscope/model/OscSetting.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/model/FftCalc.h"

#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QThread>
#include <qcustomplot.h>

#include <array>

// What a run reads of one receive ring: `count` points from serial number `first` on (see
// SampleRing::read), oldest first.
struct S_RingSpan
{
    qint64 first = 0;
    int count = 0;
};

// The inputs of one device: spans 0-15 of its value rings, 16-31 of its IO rings, each in
// ascending channel-key order. The run reads the rings themselves, which the shared receive
// keeps alive while the model may replace it.
struct S_OscCalcInput
{
    static constexpr int BufferCount = 32;
    static constexpr int IoBase = 16;
    QSharedPointer<S_OscReceive> receive;
    std::array<S_RingSpan, BufferCount> spans;

    // The ring a span reads, or null.
    const SampleRing *ring(int span) const;
};

// The curves of one device, indexed like the inputs: time and fft by value channel, io by IO
// channel.
struct S_OscCalcResult
{
    static constexpr int CurveCount = 16;
    std::array<QCPGraphDataContainer, CurveCount> time;
    std::array<QCPGraphDataContainer, CurveCount> io;
    std::array<QCPGraphDataContainer, CurveCount> fft;
};

// Turns the newest raw samples of every chosen channel into time curves, IO step curves and
// spectra. The GUI thread hands over the setting and device sets (setOscSetting), names the
// ring spans to read while the thread is idle, and starts a run (startCalc); it reads the
// results only after finished(). The run reads the rings block by block under each ring's own
// lock while the GUI thread goes on pushing: nothing is copied on the GUI thread. The thread's own mutex is held for a whole run; every hand-over tries it
// for 5 ms, so the GUI never waits longer and never overlaps a run; a run waits for a
// hand-over to end.
// Threads: constructed and driven from the GUI thread; run() on the thread itself, which fills
// the curves of a large run with a short-lived helper thread per further usable core (seven
// at most).
class OscCalculationThread : public QThread
{
public:
    // Most points a run takes of one ring: the oldest of the newest asked for.
    static constexpr int InputCapacity = 500000;

    explicit OscCalculationThread(QObject *parent = nullptr);
    ~OscCalculationThread() override;

    void setOscSetting(const S_OscSetting &setting, const QMap<int, S_OscDeviceSet> &deviceSets);
    bool startCalc();

    // Only while idle. A device without an input gets empty curves.
    QMap<int, S_OscCalcInput> &inputs() { return m_inputs; }
    QMap<int, S_OscCalcResult> &results() { return m_results; }

protected:
    void run() override;

private:
    void calculateDevice(int device);

    QMutex m_mutex;
    const int m_lockTimeoutMs = 5;
    S_OscSetting m_setting;
    QMap<int, S_OscDeviceSet> m_deviceSets;
    QMap<int, S_OscCalcInput> m_inputs;
    QMap<int, S_OscCalcResult> m_results;
    S_FFTResult m_spectrum; // reused by every channel's transform
    // Two point buffers per curve, used in turn: a result shares its buffer with the plot
    // until the next run replaces it, so the buffer of the run before is free to refill.
    QMap<int, std::array<std::array<QVector<QCPGraphData>, 2>, S_OscCalcInput::BufferCount>> m_scratch;
    int m_parity = 0;
};

// Full-scale divisor of a trace setting's raw samples (IO format and data width).
double oscFullScaleDivisor(const S_TraceSetting &setting);
// The factor a value channel's raw samples are multiplied by before its scale.
double oscChannelFactor(const S_OscValueChannel &channel, const S_TraceSetting &setting);
