#pragma once

#include "oscilloscope/trace/TraceTaskBase.h"

// The triggered trace task (task 35): arms the drive's triggered trace, follows its trace
// state (register 517) while the drive waits for and records around the trigger, and once
// the capture is complete reads the whole ring in time order, starting the pre-trigger share
// before the trigger point, and emits it as one batch. States of axis -1: 0 idle or ended,
// 1 pre-trigger recording, 2 trigger met, 3 capture complete, 4 batch sent.
//
// Threads: see TraceTaskBase. The run step holds the task mutex across all reads of a capture.
class TriggerTraceTask : public TraceTaskBase
{
    Q_OBJECT
public:
    explicit TriggerTraceTask(const TaskContext &context);

    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;

    // The word areas a capture with this trigger position (in words) reads, in order: the
    // pre-trigger area and, unless it is empty, the rest. Inclusive bounds in one slot ring.
    struct Areas
    {
        int headPre = 0;
        int tailPre = 0;
        int headLate = 0;
        int tailLate = 0;
        bool late = false;
    };
    static Areas areas(const S_TraceSetting &setting, quint16 triggerWords);
    // The spans (start, words) that read the area start..end, split at the ring's end and at
    // the frame length; empty when the area cannot be read.
    static QList<QPair<int, int>> areaSpans(const S_TraceSetting &setting, int start, int end);

protected:
    void resetProgress() override;

private:
    bool readArea(int start, int end);
    // Turns the batch's samples the drive's writer passed between the register 518 words
    // `before` and `after` into counted fillers; the batch starts at ring word `headPre`.
    void dropPassed(quint32 before, quint32 after, int headPre);

    quint16 m_samplesPerSlot = 0;
    quint16 m_triggerPos = 0;
};
