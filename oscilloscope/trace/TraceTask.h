#pragma once

#include "oscilloscope/trace/TraceLinkTurns.h"
#include "oscilloscope/trace/TraceTaskBase.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QVector>

#include <atomic>
#include <memory>

// The continuous trace task (task 33): puts the drive into continuous trace mode and, every
// period while the trace runs, copies what the drive recorded since the last period into one
// sample batch (signal_traceOriData). States of axis -1: 0 idle or ended, 5 tracing. The write
// pointer is read again right after each span of a group of slots and bounds it: a sample the
// drive may have written over before its read goes out as a filler counted lost, in all slots
// alike, and no slot reads it. A reader that falls behind reads all slots over the same spans
// and skips the samples it could not read before the writer comes round to them, judged by how
// far the writer moved during the spans read before, so that what it reads is kept. Drives
// behind one hub read their spans in turns (TraceLinkTurns); a reader that waited for its
// turn reads the writer's position again and reads up to it.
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
    // Stands zero words in for the samples before `to` that the first `slotCount` slots have
    // not read and gives them up; no slot's reads then stand before `to`.
    void skipTo(int slotCount, qint64 to);
    // Samples [from, to) are shown as counted fillers.
    void giveUp(qint64 from, qint64 to);
    // Reads register 518 into the write pointer and passes; false without an answer.
    bool readWritePointer();
    // Gives up the samples [from, to) of the span just read that the drive may have written
    // over before they were read, after reading where its writer stands; returns how many.
    qint64 dropOverwritten(qint64 from, qint64 to);
    // Reads slots first .. first + count - 1 of `slotCount`, which the reads left at one
    // place, up to sample `target` (all slots, after a wait for the hub's link, up to where
    // the writer then stands), each span bounded by a pointer read right after it; with
    // all slots behind the writer, samples it would reach before their read are skipped
    // first. False (state 0) when a span could not be read; false alone when the pointer
    // could not be read again after a wait.
    bool readSlots(int first, int count, int slotCount, qint64 target);
    // Reads slots first .. end - 1 of `slotCount` up to sample `target`, those the reads left
    // at one place together; false (state 0) when a span could not be read.
    bool readGroup(int first, int end, int slotCount, qint64 target);
    // Whether the writer overtook the reader lately.
    bool behind() const;
    // How far the writer moves, at most, while a span of `samples` samples is read in
    // `frames` frames with the pointer after it; 0 before any span was measured.
    qint64 spanCost(qint64 samples, int frames) const;
    // Takes in that the writer moved `moved` samples while `samples` of each slot were read in
    // `frames` frames with the pointer after them.
    void noteSpanMove(qint64 moved, qint64 samples, int frames);
    // Whether samples `lag` behind the writer, read in a span of `samples` of every slot, are
    // read before the writer comes round to them.
    bool spanFits(qint64 lag, qint64 samples) const;
    // The fewest of `unread` samples, the oldest `lag` behind the writer, to skip so that a
    // span of at most `most` of the rest fits; `unread` when none does.
    qint64 fittingSkip(qint64 lag, qint64 unread, qint64 most) const;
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
    // How far the writer moves while a span is read: per frame, a part and a part per sample.
    struct LinkFit
    {
        double perFrame = 0;
        double perSample = 0;
        double p[2][2] = {};
        qint64 spans = 0; // spans measured
    };
    LinkFit m_fit;
    int m_slotCount = 1; // slots of the setting
    QElapsedTimer m_behind; // since the writer last overtook the reader
    bool m_spanDropped = false; // the writer overtook the last span read
    QList<quint32> m_pending[16]; // per slot: words read of samples from m_samples on
    QVector<QPair<qint64, qint64>> m_givenUp; // samples from m_samples on shown as fillers
    QElapsedTimer m_pointerRead; // since the pointer read after the last step's spans
    QElapsedTimer m_pointerAt; // since the last pointer read
    std::shared_ptr<TraceLinkTurns> m_turns; // of the hub the drive hangs from; null: none
    std::atomic_bool m_stopping{false}; // a stop is under way: no step reads on, no turn is waited for
};
