#pragma once

// Checks a continuous trace batch by batch as it arrives: time stamps one step apart from 0
// without gap or repeat, and every sample equal to what the simulated drive recorded at that
// time, except the zero fillers the task adds after an overrun. Keeps counters only, so runs
// of any length cost no memory. GUI thread.

#include "oscilloscope/trace/TraceTaskBase.h"
#include "tests/support/SimTraceBuffer.h"

#include <QObject>

#include <cmath>
#include <memory>

class TraceCheck : public QObject
{
    Q_OBJECT
public:
    TraceCheck(TraceTaskBase *task, std::shared_ptr<SimTraceBuffer> buffer, double stepMs, int valueSlots,
               int ioSlots)
        : m_buffer(std::move(buffer)), m_step(stepMs), m_valueSlots(valueSlots), m_ioSlots(ioSlots)
    {
        connect(task, &TraceTaskBase::signal_traceOriData, this, &TraceCheck::batch);
        connect(task, &BaseTaskObj::signal_stateChanged, this, &TraceCheck::state);
    }

    qint64 samples = 0;      // time stamps received
    qint64 timeErrors = 0;   // stamps not at samples x step
    qint64 mismatches = 0;   // samples (any slot) that differ from the drive's and are no filler
    qint64 fillers = 0;      // all-zero samples after an overrun
    int batches = 0;
    QList<int> states;

public slots:
    void batch(const S_TraceOriData &b)
    {
        ++batches;
        for (int k = 0; k < b.time.size(); ++k) {
            const qint64 n = samples++;
            if (std::abs(b.time.at(k) - n * m_step) > m_step * 1e-6)
                ++timeErrors;
            bool zero = true;
            bool same = true;
            for (int s = 0; s < m_valueSlots; ++s) {
                const double v = b.values[s].value(k, -1e300);
                zero = zero && v == 0.0;
                same = same && v == double(m_buffer->recordedValue(s, n));
            }
            for (int s = 0; s < m_ioSlots; ++s) {
                const int io = b.ioBits[s].value(k, 2);
                zero = zero && io == 0;
                same = same && io == int(m_buffer->recordedIo(s, n));
            }
            if (!same) {
                if (zero)
                    ++fillers;
                else
                    ++mismatches;
            }
        }
    }
    void state(int, int, int s) { states.append(s); }

private:
    std::shared_ptr<SimTraceBuffer> m_buffer;
    double m_step;
    int m_valueSlots;
    int m_ioSlots;
};
