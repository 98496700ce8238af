#pragma once

#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"

#include <mutex>

class TraceBatchHandOver;

// What the continuous and the triggered trace task share: the setting hand-over, the drive's
// trace configuration at start, the stop, and the batch they fill. Both work on the whole
// device (axis -1).
//
// Threads: lives in the GUI thread, where the setting hand-over, start and stop run; the run
// step runs on the task manager's trace thread. The task mutex serialises all four, so a new
// setting never lands in the middle of a read; no state is announced while it is held by a
// GUI-thread call, since receivers there may call back into the task. Batches filled on the
// trace thread reach signal_traceOriData in the GUI thread through a bounded hand-over.
class TraceTaskBase : public PlainTaskObj
{
    Q_OBJECT
public:
    // The current setting (after a start: as the drive read it back).
    S_TraceSetting traceSetting();
    // The batches' way to this object's thread: its limit and losses.
    TraceBatchHandOver *batchHandOver() const { return m_handOver; }

public slots:
    void slot_setTraceSetting(S_TraceSetting traceSet);

signals:
    // In this object's thread (GUI), every batch in the order the run steps filled them.
    void signal_traceOriData(S_TraceOriData oriTraceData);

protected:
    // `opMode` is the operation mode written to register 6; `name` prefixes the log lines.
    TraceTaskBase(const TaskContext &context, int taskId, quint32 opMode, const char *name);

    // Empties the progress; called with the task mutex held.
    virtual void resetProgress() = 0;

    // Puts the drive into the trace mode with the current setting and starts the trace; on
    // failure the drive is taken out of trace mode again. Takes the task mutex.
    bool configureDrive();
    // Takes the drive out of trace mode and reports state 0. Takes the task mutex.
    void stopDrive();
    // One 16-bit register read through the node (priority 1, 5000 ms); false when it failed.
    bool readRegister(RegisterCell *cell, quint32 *value);
    bool writeRegister(RegisterCell *cell, quint32 value);
    // Reads register 518 (write pointer in the low, completed passes in the high 16 bits) as one
    // 32-bit value (priority 0, 1000 ms, waited up to 2000 ms); false without a good answer.
    bool readPointerWord(quint32 *word);
    // Puts 0.0 and IO bit 0 into batch samples [first, last) of the filled vectors and counts
    // them lost: the drive wrote over them before they were read.
    void blankSamples(int first, int last);
    // Reads `count` words of every slot from `start` into the batch, stamped from timeBase; a
    // span past the ring's end goes on at its start.
    bool readSpan(int start, int count);
    // Passes the filled batch on towards signal_traceOriData and empties it.
    void handOverBatch();
    QByteArray logName(const char *operation) const;

    std::mutex m_lock;
    const S_TraceRegCells m_cells;
    S_TraceSetting m_setting;
    double m_timeBase = 0;
    S_TraceOriData m_batch;

private:
    TraceBatchHandOver *const m_handOver;
    const quint32 m_opMode;
    const char *const m_name;
};
