#pragma once

#include "oscilloscope/trace/TraceTaskBase.h"

#include <QElapsedTimer>

// The continuous trace task (task 33): puts the drive into continuous trace mode and, every
// period while the trace runs, copies what the drive recorded since the last period into one
// sample batch (signal_traceOriData). States of axis -1: 0 idle or ended, 5 tracing. A sample
// the drive may have written over before its read goes out as a filler counted lost: the write
// pointer is read again right after each span, and bounds that span.
//
// Threads: see TraceTaskBase. The run step holds the task mutex for all reads of a period.
class TraceTask : public TraceTaskBase
{
    Q_OBJECT
public:
    explicit TraceTask(const TaskContext &context);

    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;

    // Progress, for tests and diagnostics (taken under the task mutex).
    struct Progress
    {
        quint16 writePtr = 0;
        quint16 passes = 0;      // as the drive reports it (16 bits)
        qint64 passTotal = 0;    // passes counted on past 65535
        quint16 readPtr = 0;
        double timeBase = 0;
        double step = 0;
        quint16 samplesPerSlot = 0;
    };
    Progress progress();

protected:
    void resetProgress() override;

private:
    // Logs a time stamp of the drive (in samples) other than the one the read will reach.
    void resync(qint64 stamp, qint64 reached);
    // Appends zero samples up to sample `stamp`.
    void fillTo(qint64 stamp);
    // Reads register 518 into the write pointer and passes; false without an answer.
    bool readWritePointer();
    // Turns the samples [from, to) of the span just read that the drive may have written over
    // before they were read into counted fillers, after reading where its writer stands.
    void dropOverwritten(qint64 from, qint64 to);
    // The drive's time stamp in samples, from the pointer last read.
    qint64 writerSample() const;
    // The oldest sample the pointer last read leaves in the ring unwritten over.
    qint64 firstReadable() const;

    double m_step = 0;
    quint16 m_samplesPerSlot = 0;
    quint16 m_writePtr = 0;
    quint16 m_passes = 0;
    qint64 m_passTotal = 0;
    quint16 m_readPtr = 0;
    qint64 m_samples = 0; // read and filled since the start; the time base is this many steps
    qint64 m_batchFirst = 0; // the sample the batch starts with
    QElapsedTimer m_pointerRead; // since the pointer read after the last step's spans
};
