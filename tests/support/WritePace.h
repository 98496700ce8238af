#pragma once

// Paces a feed by what a save has written instead of by the clock. Tests that push points into
// rings while a save of those rings runs on another thread use it: a starved writer then meets
// no more pushes per written byte than a quick one, so the outcome does not depend on how the
// machine shares its cores. Owner thread only (the test's).

#include <QElapsedTimer>

class WritePace
{
public:
    // `step`: bytes the process writes per feed step.
    explicit WritePace(qint64 step);

    // Feed steps due since the last call: one per `step` bytes written by this process (its
    // write calls, /proc/self/io). Where the kernel keeps no such count, one per millisecond.
    int due();

    // Bytes this process has handed to write calls so far; -1 when unknown.
    static qint64 bytesWritten();

private:
    qint64 progress() const;

    qint64 m_step;
    bool m_byBytes;
    QElapsedTimer m_clock;
    qint64 m_fed = 0;
};
