#pragma once

#include "oscilloscope/trace/TraceTaskBase.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QVector>

// The continuous trace task (task 33): puts the drive into continuous trace mode and, every
// period while the trace runs, copies what the drive recorded since the last period into one
// sample batch (signal_traceOriData). States of axis -1: 0 idle or ended, 5 tracing. A sample
// the drive may have written over before its read goes out as a filler counted lost: the write
// pointer is read again right after each span of a group of slots, and bounds that span.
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
    // Stands zero words in for samples [readTo, to) of slots first .. first + count - 1 and
    // gives them up; readTo becomes `to`.
    void skipTo(int first, int count, qint64 &readTo, qint64 to);
    // Samples [from, to) are shown as counted fillers.
    void giveUp(qint64 from, qint64 to);
    // Reads register 518 into the write pointer and passes; false without an answer.
    bool readWritePointer();
    // Gives up the samples [from, to) of the span just read that the drive may have written
    // over before they were read, after reading where its writer stands.
    void dropOverwritten(qint64 from, qint64 to);
    // Reads slots first .. first + count - 1, which the reads left at one place, up to sample
    // `target`, each span bounded by a pointer read right after it; false (state 0) when a
    // span could not be read.
    bool readSlots(int first, int count, qint64 target);
    // Decodes the samples all slots were read up to into the batch, the given-up ones as
    // fillers; false when the words do not decode.
    bool decodeRead(int slotCount);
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
    qint64 m_slotRead[16] = {}; // per slot: the sample its reads reached
    QList<quint32> m_pending[16]; // per slot: words read of samples from m_samples on
    QVector<QPair<qint64, qint64>> m_givenUp; // samples from m_samples on shown as fillers
    QElapsedTimer m_pointerRead; // since the pointer read after the last step's spans
};
