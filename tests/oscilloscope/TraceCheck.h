#pragma once

// Checks a continuous trace batch by batch as it arrives: time stamps one step apart from 0
// without gap or repeat, and every sample equal to what the simulated drive recorded at that
// time, except the zero fillers the task adds after an overrun and slots the drive had
// already written over when they were read (a later pass's sample at that ring position).
// Keeps counters only, so runs of any length cost no memory. GUI thread.

#include "oscilloscope/trace/TraceTaskBase.h"
#include "tests/support/SimTraceBuffer.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <memory>

class TraceCheck : public QObject
{
    Q_OBJECT
public:
    // `ringSamples`: samples per slot in the drive's ring, 0 when no overwrite is expected.
    TraceCheck(TraceTaskBase *task, std::shared_ptr<SimTraceBuffer> buffer, double stepMs, int valueSlots,
               int ioSlots, int ringSamples = 0)
        : m_buffer(std::move(buffer)), m_step(stepMs), m_valueSlots(valueSlots), m_ioSlots(ioSlots),
          m_ringSamples(ringSamples)
    {
        connect(task, &TraceTaskBase::signal_traceOriData, this, &TraceCheck::batch);
        connect(task, &BaseTaskObj::signal_stateChanged, this, &TraceCheck::state);
    }

    qint64 samples = 0;      // time stamps received
    qint64 timeErrors = 0;   // stamps not at samples x step
    qint64 mismatches = 0;   // samples (any slot) that differ from the drive's and are no filler
    qint64 fillers = 0;      // all-zero samples after an overrun
    qint64 overwritten = 0;  // samples with a slot read after the drive had written over it
    qint64 lost = 0;         // samples the batches count as lost
    int batches = 0;
    QList<int> states;

public slots:
    void batch(const S_TraceOriData &b)
    {
        ++batches;
        lost += b.lost;
        const int slotCount = std::max(m_valueSlots, m_ioSlots);
        for (int k = 0; k < b.time.size(); ++k) {
            const qint64 n = samples++;
            if (std::abs(b.time.at(k) - n * m_step) > m_step * 1e-6)
                ++timeErrors;
            bool zero = true;
            bool same = true;
            for (int s = 0; s < slotCount; ++s) {
                const double v = value(b, s, k);
                const int io = ioBit(b, s, k);
                zero = zero && v == 0.0 && io == 0;
                same = same && slotIs(s, v, io, n);
            }
            if (same)
                continue;
            if (zero) {
                ++fillers;
                continue;
            }
            // Overwritten when every differing slot holds a later pass's sample.
            bool lapped = m_ringSamples > 0;
            for (int s = 0; s < slotCount && lapped; ++s) {
                const double v = value(b, s, k);
                const int io = ioBit(b, s, k);
                if (slotIs(s, v, io, n))
                    continue;
                bool later = false;
                for (int pass = 1; pass <= kPassesChecked && !later; ++pass)
                    later = slotIs(s, v, io, n + qint64(pass) * m_ringSamples);
                lapped = later;
            }
            if (lapped)
                ++overwritten;
            else
                ++mismatches;
        }
    }
    void state(int, int, int s) { states.append(s); }

private:
    std::shared_ptr<SimTraceBuffer> m_buffer;
    double m_step;
    int m_valueSlots;
    int m_ioSlots;
    int m_ringSamples;
    // Enough for a run step held up for seconds (under a sanitizer).
    static constexpr int kPassesChecked = 64;

    double value(const S_TraceOriData &b, int s, int k) const
    {
        return s < m_valueSlots ? b.values[s].value(k, -1e300) : 0.0;
    }
    int ioBit(const S_TraceOriData &b, int s, int k) const { return s < m_ioSlots ? b.ioBits[s].value(k, 2) : 0; }

    // Whether slot `s` holds the drive's sample `n`.
    bool slotIs(int s, double v, int io, qint64 n) const
    {
        return (s >= m_valueSlots || v == double(m_buffer->recordedValue(s, n)))
               && (s >= m_ioSlots || io == int(m_buffer->recordedIo(s, n)));
    }
};
