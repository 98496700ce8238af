#include "oscilloscope/trace/TraceTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>

namespace {
constexpr quint32 kModeContinuous = 0x200A;
constexpr int kReadAttempts = 3;
// How old the pointer read after a step's spans may be to start the next step.
constexpr qint64 kFreshPointerMs = 2;
} // namespace

TraceTask::TraceTask(const TaskContext &context)
    : TraceTaskBase(context, Task_ContinuousTrace, kModeContinuous, "TraceTask")
{
}

void TraceTask::resetProgress()
{
    m_step = 0;
    m_samplesPerSlot = 0;
    m_writePtr = 0;
    m_passes = 0;
    m_passTotal = 0;
    m_readPtr = 0;
    m_samples = 0;
    m_timeBase = 0;
    m_batch.clear();
    m_batchFirst = 0;
    m_pointerRead.invalidate();
    m_samplesPerSlot = quint16(m_setting.samplesPerSlot());
    m_step = m_setting.sampleStepMs();
}

TraceTask::Progress TraceTask::progress()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return Progress{m_writePtr, m_passes, m_passTotal, m_readPtr, m_timeBase, m_step, m_samplesPerSlot};
}

bool TraceTask::taskStartTask(int axis)
{
    Q_UNUSED(axis)
    if (getState(-1) == 0 && !configureDrive()) {
        setState(-1, 0);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        resetProgress();
    }
    setState(-1, 5);
    qDebug() << "Task_ContiTrace start!";
    std::lock_guard<std::mutex> lock(m_lock);
    readRegister(m_cells.op0205, nullptr);
    return true;
}

bool TraceTask::taskStopTask(int axis)
{
    Q_UNUSED(axis)
    if (getState(-1) > 0)
        stopDrive();
    return true;
}

bool TraceTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(axis)
    Q_UNUSED(periodMs)
    if (getState(-1) <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // A step that follows right on the last one's spans, with the writer already ahead of
    // them, starts from the pointer read after them: one request less while behind.
    const bool fresh =
        m_pointerRead.isValid() && m_pointerRead.elapsed() < kFreshPointerMs && writerSample() > m_samples;
    m_pointerRead.invalidate();
    if (!fresh && !readWritePointer())
        return false;
    if (m_writePtr == m_readPtr)
        return false;

    const int dataLength = std::max(1, int(m_setting.DataLength));
    const int frameSamples = quint16(m_setting.MaxFrameLen) / dataLength;
    if (m_samplesPerSlot == 0 || frameSamples < 1) {
        // No span can be read (no frame length or ring): the reader would never move.
        qDebug() << "TraceTask::taskRunTask" << "empty span!";
        setState(-1, 0);
        return false;
    }
    // The drive's time stamp, in samples since the start: this period reads up to it.
    const qint64 stamp = writerSample();
    if (stamp <= m_samples)
        return false; // a lone word of a 32-bit sample, or a pointer behind the reader
    // The time the reads reach, were the reader not behind the writer by more than the ring.
    resync(stamp, m_samples + stamp - std::max(m_samples, std::min(stamp, firstReadable())));

    // Each span is read once, oldest first, in one frame per slot (a span across the ring's
    // end included), and is bounded by a pointer read right after it: only what the writer
    // may have reached before that read is given up.
    while (m_samples < stamp) {
        // Samples the writer has certainly come round to are filled, not read.
        fillTo(std::min(stamp, firstReadable()));
        if (m_samples >= stamp)
            break;
        const qint64 from = m_samples;
        const int n = int(std::min<qint64>(stamp - from, frameSamples));
        const int start = int(from % m_samplesPerSlot) * dataLength;
        bool read = false;
        for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
            read = readSpan(start, n * dataLength);
        if (!read) {
            qDebug() << "Failed to read data three times!";
            setState(-1, 0);
            return false;
        }
        // Stamps from the sample count: a time base summed step by step drifts.
        m_samples += n;
        m_timeBase = double(m_samples) * m_step;
        m_readPtr = quint16((m_samples % m_samplesPerSlot) * dataLength);
        dropOverwritten(from, m_samples);
    }
    handOverBatch();
    m_batchFirst = m_samples;
    return true;
}

qint64 TraceTask::writerSample() const
{
    const int dataLength = std::max(1, int(m_setting.DataLength));
    return m_passTotal * m_samplesPerSlot + m_writePtr / dataLength;
}

qint64 TraceTask::firstReadable() const
{
    // Samples the writer has begun: a 32-bit one half written counts, and so does the one at
    // the pointer, whose words it may have put into some slots already. Sample s is gone once
    // sample s + samplesPerSlot is begun.
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const qint64 begun = m_passTotal * m_samplesPerSlot + (m_writePtr + dataLength - 1) / dataLength + 1;
    return begun - m_samplesPerSlot;
}

bool TraceTask::readWritePointer()
{
    quint32 word = 0;
    if (!readPointerWord(&word))
        return false;
    m_writePtr = quint16(word & 0xFFFF);
    const quint16 passes = quint16(word >> 16);
    // The drive's pass counter is 16 bits wide: count on across its wrap.
    m_passTotal += quint16(passes - m_passes);
    m_passes = passes;
    return true;
}

void TraceTask::dropOverwritten(qint64 from, qint64 to)
{
    if (from >= to || m_samplesPerSlot == 0)
        return;
    // The drive kept recording while the span was read, and a word it came round to before
    // its read holds a later pass's sample under an earlier time stamp. The writer's position
    // read right after the span bounds what it can have written over; unknown, the whole span
    // counts as written over.
    const bool known = readWritePointer();
    if (known)
        m_pointerRead.start();
    const qint64 overwrittenTo = known ? std::min(to, firstReadable()) : to;
    // Each such sample becomes a filler at its own time, counted with the lost ones.
    if (overwrittenTo > from)
        blankSamples(int(from - m_batchFirst), int(overwrittenTo - m_batchFirst));
}

void TraceTask::resync(qint64 stamp, qint64 reached)
{
    if (stamp == reached)
        return;
    qDebug() << "TraceTask::taskRunTask" << " Follow faild!"
             << " Servo real time stamp : " << double(stamp) * m_step
             << " Current Timebase : " << double(reached) * m_step << " writePtr : " << m_writePtr
             << " rsvdBuffer : " << m_passes << " readptr: " << m_readPtr << " timeStep : " << m_step
             << " dataLength : " << m_setting.DataLength << " BufferSampPoint : " << m_samplesPerSlot
             << " real sum : " << (m_passTotal * quint16(m_setting.TrcBuffSize) + m_writePtr);
}

void TraceTask::fillTo(qint64 stamp)
{
    // One zero sample for each sample time the drive wrote and nobody read, each at its own
    // time, so the time axis runs on without a gap or a repeated stamp.
    // Only the vectors a read fills, so that every filled vector keeps the length of time.
    const int slotCount = std::min(16, std::max(0, int(m_setting.TrcChNum)));
    const int valueSlots = m_setting.UploadFormat == 1 ? slotCount - 1 : slotCount;
    for (; m_step > 0 && m_samples < stamp; ++m_samples, ++m_batch.lost) {
        m_batch.time.append(double(m_samples) * m_step);
        for (int i = 0; i < slotCount; ++i) {
            if (i < valueSlots)
                m_batch.values[i].append(0.0);
            m_batch.ioBits[i].append(0);
        }
    }
    m_timeBase = double(m_samples) * m_step;
}
