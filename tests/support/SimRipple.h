#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>

#include <mutex>

// The drive's speed-ripple detection in position mode. Mode 0x1212 on operation 0 followed by
// command 4 and then 2 on operation 1 starts a run with the settings at operation 101..104
// (points, wait, speed, acceleration). Each read of the state (operation 99) is one poll:
// state 1 on the first, 2 on the second, 3 (operation 100 counting the identified points)
// until the set number of polls, then 4. The identified values, one signed 32-bit word per
// point, stand at operation 0xD00 onward: the sum of the configured harmonics, each with
// `order` cycles over the points. Mode 0 ends the run (state 0).
// Adds the registers it needs (operation 0, 1, 99..104, 0xD00..0xD00+499).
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

    explicit SimRipple(SimDrive &drive);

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
    bool m_running = false;
    bool m_armed = false; // command 4 seen under the mode
    int m_polls = 0;
    int m_runPolls = 0;
    int m_starts = 0;
};
