#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>

#include <mutex>

class SimTraceBuffer;

// The drive's speed-ripple detection in position mode. Mode 0x1212 on operation 0 followed by
// command 4 and then 2 on operation 1 starts a run with the settings at operation 101..104
// (points, wait, speed, acceleration). Each read of the state (operation 99) is one poll:
// state 1 on the first, 2 on the second, 3 (operation 100 counting the identified points)
// until the set number of polls, then 4. The identified values, one signed 32-bit word per
// point, stand at operation 0xD00 onward: the sum of the configured harmonics, each with
// `order` cycles over the points. Mode 0 ends the run (state 0).
// With percentHarmonics the amplitudes are percent of rated torque, turned into raw values
// with the drive's own torque scale from its PnF0A, PnE15 and PnF09.
// The store sequence of the compensation table (operation 4 := 0x200D, then 5 := 1, 2, 7)
// copies operation 0xB6..0xC8 into PnFA0..PnFB2 of the axis.
// `constantSpeed` sets a trace buffer up for a run at constant speed (see Profile).
// Adds the registers it needs (operation 0, 1, 4, 5, 99..104, 0xB6..0xC8, 0xD00..0xD00+499;
// PnFA0..PnFB2).
//
// Threads: the hooks run in the driver's thread with the drive locked; the knobs are guarded
// by their own lock.
class SimRipple : public SimBehaviour
{
public:
    static constexpr int StateIndex = 99;
    static constexpr int ResultIndex = 0xD00;
    static constexpr int MaxPoints = 500;

    struct Harmonic
    {
        double order = 0;     // cycles over all points
        double amplitude = 0; // in result units
        double phaseDeg = 0;  // of a cosine
    };

    static constexpr int TableIndex = 0xB6; // operation copy of PnFA0..PnFB2
    static constexpr int TableWords = 19;

    // An axis turning at constant speed, as the triggered trace records it: electrical angle
    // (0xC4) a ramp 0..65535 per electrical period, speed feedback (0x82) around the speed in
    // counts (0x1000000 = the axis's maximum speed) with a small ripple so that it rises
    // through that level once per period, torque command (0x81) the harmonics of the angle in
    // percent divided by the drive's torque scale. PnF06 and Pn304 are set to match.
    struct Profile
    {
        int axis = 0;
        int polePairs = 5;
        int rpm = 60;
        int maxSpeed = 6000;
        double samplePeriodUs = 500; // of the recording
        // Electrical periods the recording's ring holds at most; < 1 gives one wrap only.
        double periodScale = 1;
        QList<Harmonic> harmonics; // order per electrical period, amplitude in percent
    };
    static void constantSpeed(SimDrive &drive, SimTraceBuffer &trace, const Profile &profile);
    // Raw torque to percent with the drive's PnF0A/PnE15/PnF09 of the axis.
    static double torqueScale(SimDrive &drive, int axis);

    explicit SimRipple(SimDrive &drive);

    void setPercentHarmonics(bool on);
    int stores() const;

    // Polls of the state until the drive reports the end; -1: never (stuck in state 3).
    void setPollsUntilEnd(int polls);
    void setHarmonics(const QList<Harmonic> &harmonics);
    // State polls and starts since the drive was made.
    int polls() const;
    int starts() const;

    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    void fillResults(SimDrive &drive, int axis, int points) const;

    mutable std::mutex m_lock;
    int m_pollsUntilEnd = 4;
    QList<Harmonic> m_harmonics;
    bool m_percent = false;
    int m_storeStep = 0; // 0x200D seen: 1, then 1 -> 2 -> 3 -> 4 on 1, 2, 7
    int m_stores = 0;
    bool m_running = false;
    bool m_armed = false; // command 4 seen under the mode
    int m_polls = 0;
    int m_runPolls = 0;
    int m_starts = 0;
};
