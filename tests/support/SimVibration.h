#pragma once

#include "tests/support/SimTuning.h"

#include <QList>
#include <QMap>

#include <mutex>

// What the drive does in its two vibration suppression modes:
// - type-A notch 0x1204 (channel B: operation 4 mode, 5 command): operation 0x0A0 holds the
//   choice (1 manual, 0 automatic); command 8 makes the detection result (operation 0x0A1)
//   busy (0) for N polls, then the script's outcome: 1 detected (frequency and gain into
//   operation 0x0A2/0x0A3), 2 timed out, 3 out of range, 4 nothing found. Command 1 applies
//   operation 0x0A2/0x0A3 to Pn161/Pn162 and switches the filter on (Pn160 bit 0).
// - EasyFFT 0x1206 (channel A: operation 0 mode, 1 command): command 4 switches the servo
//   (monitor 0x51B 7 <-> 0) once the status was read N more times; commands 2 (forward) and 3
//   (reverse) start an analysis with the amplitude in operation 0x062: the analysis state
//   (operation 0x061) is busy (1) for N polls, then the script's outcome: 0 finished
//   (resonance and notch frequencies into operation 0x410-0x412, notch settings into Pn408,
//   Pn409, Pn40C), 2 no vibration, 3 execution error. The servo can be dropped at any time.
// Command 7 under either mode logs an EEPROM save. The scripts are SimTuning scripts by mode.
//
// Threads: the hooks run in the driver's thread with the drive locked; knobs and state are
// guarded by their own lock.
class SimVibration : public SimBehaviour
{
public:
    static constexpr quint32 NotchA = 0x1204;
    static constexpr quint32 Fft = 0x1206;
    static constexpr int Choice = 0x0A0;    // operation registers of the type-A notch
    static constexpr int Detection = 0x0A1;
    static constexpr int NotchFreq = 0x0A2;
    static constexpr int NotchGain = 0x0A3;
    static constexpr int FftState = 0x061;  // operation registers of EasyFFT
    static constexpr int Amplitude = 0x062;
    static constexpr int Resonance = 0x410;
    static constexpr int Notch1 = 0x411;
    static constexpr int Notch2 = 0x412;
    static constexpr int ServoStatus = 0x51B; // monitor register
    static constexpr quint32 ServoOn = 7;
    static constexpr quint32 DetectionBusy = 0;
    static constexpr quint32 FftBusy = 1;

    struct FftResult
    {
        quint32 resonance = 420;
        quint32 notch1 = 420;
        quint32 notch2 = 0;
    };
    struct Analysis
    {
        int axis = 0;
        quint32 amplitude = 0;
        bool forward = true;
        bool operator==(const Analysis &o) const
        {
            return axis == o.axis && amplitude == o.amplitude && forward == o.forward;
        }
    };

    SimVibration();

    void setScript(quint32 mode, const SimTuning::Script &script);
    // What a detection finds (Hz, %).
    void setDetected(quint32 freq, quint32 gain);
    void setFftResult(const FftResult &result);
    // Reads of the servo status a switch takes to show.
    void setServoPolls(int polls);
    // The axis's servo goes off now (an alarm, a cut enable).
    void dropServo(SimDrive &drive, int axis);

    QList<SimTuning::Save> saves() const;
    QList<Analysis> analyses() const;

    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    struct Axis
    {
        int detectionPolls = -1; // polls left of a running detection; -1 when none runs
        int analysisPolls = -1;  // the same for an analysis
        bool servoOn = false;
        int servoPolls = -1;     // reads left before a pending switch shows; -1 when none
    };
    void finishDetection(SimDrive &drive, int axis, Axis &a);
    void finishAnalysis(SimDrive &drive, int axis, Axis &a);

    mutable std::mutex m_lock;
    QMap<quint32, SimTuning::Script> m_scripts;
    QMap<int, Axis> m_axes;
    quint32 m_detectedFreq = 380;
    quint32 m_detectedGain = 120;
    FftResult m_fft;
    int m_servoPolls = 1;
    QList<SimTuning::Save> m_saves;
    QList<Analysis> m_analyses;
};
