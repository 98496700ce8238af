#pragma once

#include "oscilloscope/model/OscSetting.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/model/FftCalc.h"

#include <QMap>
#include <QMutex>
#include <QThread>
#include <qcustomplot.h>

#include <array>
#include <memory>

// One input buffer of the calculation: up to `capacity` points, `count` valid, oldest first.
// The storage is shared by copies of the record and left uninitialised until written.
struct S_PointBuffer
{
    int capacity = 0;
    int count = 0;
    S_RingPoint *points = nullptr;
    std::shared_ptr<S_RingPoint> storage;
};

// The inputs of one device: buffers 0-15 for its value channels, 16-31 for its IO channels,
// each in ascending channel-key order.
struct S_OscCalcInput
{
    static constexpr int BufferCount = 32;
    static constexpr int IoBase = 16;
    std::array<S_PointBuffer, BufferCount> buffers;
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
// spectra. The GUI thread hands over the setting and device sets (setOscSetting), fills the
// inputs while the thread is idle, and starts a run (startCalc); it reads the results only
// after finished(). The thread's own mutex is held for a whole run; every hand-over tries it
// for 5 ms, so the GUI never waits longer and never overlaps a run; a run waits for a
// hand-over to end.
// Threads: constructed and driven from the GUI thread; run() on the thread itself, which fills
// the curves of a large run with up to three short-lived helper threads.
class OscCalculationThread : public QThread
{
public:
    static constexpr int InputCapacity = 500000;

    explicit OscCalculationThread(QObject *parent = nullptr);
    ~OscCalculationThread() override;

    void setOscSetting(const S_OscSetting &setting, const QMap<int, S_OscDeviceSet> &deviceSets);
    bool startCalc();
    // Gives the device full-capacity input buffers unless it has them; false when the memory
    // could not be had (the device's buffers then stay empty). Only while idle.
    bool ensureInput(int device);

    QMap<int, S_OscCalcInput> &inputBuffers() { return m_inputs; }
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
