#pragma once

#include "tests/support/SimBehaviour.h"

#include <QHash>
#include <QVector>

#include <chrono>
#include <complex>
#include <mutex>

// The drive's table-run mode (operation mode 0x2007) with a simulated plant on its axis.
//
// Mode 0x2007 on an axis, then command 4 and command 2 start a run: the excitation table of
// that axis (words at operation index 0x10000 + k) is played for N samples (operation 0x10A
// of the axis) of g base periods each (0x103), and the trace slots below the channel count
// (0x100) record what their value codes (axis 0's tables 0x120 / 0x130) give: the excitation
// itself, a plant's response to it, or zeros. The recording is slot-major (slot s, sample j
// at trace index s * N + j) and served to consecutive 16-bit reads of the trace area. The
// table-run state (operation 0x302) reads 1 while the table plays and 2 after N * g * T;
// mode 0 makes the axis idle again (state 0). The recording answers reads inside it until the
// next trace recording starts (operation 7 written 1); other reads go on to the trace buffer.
//
// Knobs: the run's state forced to a stop code (100-106) or any other value, stuck at 1, a
// failing trace block, a refused start write, and a time scale that shortens the run.
//
// Threads: the hooks run in the driver's thread with the drive locked; knobs and record are
// guarded by their own lock.
class SimTableRun : public SimBehaviour
{
public:
    static constexpr int StateRegister = 0x302;
    static constexpr quint32 TableRunMode = 0x2007;
    static constexpr int TableStart = 0x10000;
    static constexpr int TableWords = 4096;

    // A resonant second-order low-pass with unit DC gain, discretised with the bilinear
    // transform (prewarped at the resonance), followed by a delay of whole samples. From rest
    // the response starts at zero; in steady state it is the one to the table repeated.
    struct Plant
    {
        double resonanceHz = 500;
        double damping = 0.1;
        int delaySamples = 0;
        bool steadyState = true;
    };

    // The plant's exact discrete response at `hz` for a sample period of `periodSec`.
    static std::complex<double> response(const Plant &plant, double hz, double periodSec);
    // The plant's answer to `input` before rounding.
    static QVector<double> exactAnswer(const Plant &plant, const QVector<qint16> &input, double periodSec);
    // The plant's answer to `input`, rounded and saturated to 16 bits.
    static QVector<qint16> simulate(const Plant &plant, const QVector<qint16> &input, double periodSec);

    // Codes of the drive's trace-value table.
    void setExcitationCode(int code);
    void setPlant(int code, const Plant &plant);
    // Every code without a plant of its own (and not the excitation) answers with this plant.
    void setDefaultPlant(const Plant &plant);
    // Base sampling period of the drive in microseconds (62.5 by default).
    void setBasePeriodUs(double us);
    // Runs last N * g * T / scale of wall-clock time.
    void setTimeScale(double scale);
    // -1: the normal states; otherwise the state register reads this once a run has started.
    void forceState(int state);
    void setStuck(bool stuck);
    // Trace reads that cover this trace index are answered with an exception (-1: none).
    void failTraceIndex(int index);
    // The write of command 2 that would start the run is refused with an exception.
    void failStartWrite(bool fail);

    struct Status
    {
        bool started = false; // a run was started since the drive came up
        int axis = -1;
        int samples = 0;
        int multiple = 1;
        int slotCount = 0;
        int runs = 0;
        QVector<qint16> table; // the excitation played (N words)
    };
    Status status() const;
    // What slot `slot` recorded in the last run.
    QVector<qint16> recorded(int slot) const;

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;
    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    using Clock = std::chrono::steady_clock;
    void start(SimDrive &drive, int axis);
    int stateNow() const;

    mutable std::mutex m_lock;
    int m_excitationCode = -1;
    QHash<int, Plant> m_plants;
    bool m_hasDefault = false;
    Plant m_default;
    bool m_serving = false; // the last run's recording is what the trace area holds
    double m_periodUs = 62.5;
    double m_scale = 1.0;
    int m_forced = -1;
    bool m_stuck = false;
    int m_failIndex = -1;
    bool m_failStart = false;

    int m_modeAxis = -1;  // axis whose mode is 0x2007
    bool m_armed = false; // command 4 seen
    bool m_running = false;
    Clock::time_point m_start;
    double m_durationMs = 0;
    Status m_status;
    QVector<qint16> m_ring; // slot-major
};
